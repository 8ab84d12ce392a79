/*
 * Checks that typed settings are stored in the expected text and read back, on a new database for
 * each test. What put wrote is compared as raw text as well as through get, so a slip shared by
 * both would still show.
 */
#include <gtest/gtest.h>

#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

namespace settings = vekra_crawldb::settings;

core::sqlite::Db fresh() {
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir("settings") / "crawl.sqlite").string(), true);
  db.exec(vekra_crawldb::SETTINGS);
  return db;
}

std::optional<std::string> stored(core::sqlite::Db& db, std::string_view key) {
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key);
}

// Numbers are stored in the text earlier crawls hold, and read back only
// when the whole text is the number.
TEST(CrawlSettings, NumbersKeepTheirStoredText) {
  auto db = fresh();
  struct Case {
    double value;
    std::string text;
  };
  for (const Case& c : {Case{3.0, "3.0"}, Case{40, "40.0"}, Case{0.5, "0.5"},
                        Case{1798427657.6423197, "1798427657.6423197"}}) {
    settings::put(db, settings::RPS, c.value);
    EXPECT_EQ(stored(db, "rps"), c.text);
    EXPECT_EQ(settings::get(db, settings::RPS), c.value);
  }
  settings::put(db, settings::MAX_PAGES, 5000);
  EXPECT_EQ(stored(db, "max_pages"), "5000");
  EXPECT_EQ(settings::get(db, settings::MAX_PAGES), 5000);

  // Text another writer left: what is no number reads as none.
  for (const char* text : {"", "fast", "3.0x", " 3"}) {
    // The texts fail in different ways: "fast" has no digits, "3.0x" leaves characters over, and "
    // 3" starts with a space that from_chars does not skip.
    SCOPED_TRACE(text);
    // Written by SQL, since put takes only numbers for these two keys.
    db.run("INSERT OR REPLACE INTO settings VALUES('rps', ?)", std::string(text));
    db.run("INSERT OR REPLACE INTO settings VALUES('max_pages', ?)", std::string(text));
    EXPECT_EQ(settings::get(db, settings::RPS), std::nullopt);
    EXPECT_EQ(settings::get(db, settings::MAX_PAGES), std::nullopt);
  }
  settings::erase(db, settings::RPS);
  // Checked on the raw row: the last text, " 3", already read as none through get, so get could
  // not show that the key is gone.
  EXPECT_EQ(stored(db, "rps"), std::nullopt);
}

TEST(CrawlSettings, TextAndFlagsReplaceAndErase) {
  auto db = fresh();
  EXPECT_EQ(settings::get(db, settings::START), std::nullopt);
  settings::put(db, settings::START, "https://a.test/");
  settings::put(db, settings::START, "https://b.test/");
  EXPECT_EQ(settings::get(db, settings::START), "https://b.test/");
  // The second put replaced the row instead of adding one.
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM settings"), 1);

  EXPECT_FALSE(settings::get(db, settings::LINKS_DONE));
  settings::put(db, settings::LINKS_DONE);
  EXPECT_EQ(stored(db, "links_done"), "1");
  EXPECT_TRUE(settings::get(db, settings::LINKS_DONE));
  settings::erase(db, settings::LINKS_DONE);
  EXPECT_FALSE(settings::get(db, settings::LINKS_DONE));

  // A key named at run time.
  const std::string name = "source_gsc_file";
  // Text holds only a view, so name must stay alive while the key is used.
  settings::put(db, settings::Text{name}, "gsc.csv");
  EXPECT_EQ(stored(db, "source_gsc_file"), "gsc.csv");
}

}  // namespace
