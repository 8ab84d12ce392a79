#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sqlite.h"
#include "tests/support/sql_rows.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

namespace rows = vekra_crawldb::source_rows;
namespace settings = vekra_crawldb::settings;
using V = std::vector<std::string>;

// A crawl with rows of two sources, one row without a key, and the probes
// of the crawler and of the other stages beside the sources' own.
core::sqlite::Db crawl() {
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir("sources_write") / "crawl.sqlite").string(), true);
  db.exec(vekra_crawldb::CRAWLER_SCHEMA);
  db.exec(vekra_crawldb::SOURCES_SCHEMA);
  db.exec(
      "INSERT INTO source_rows VALUES('gsc', 'page', 'https://s.test/', '{}', 1), ('gsc', 'query', 'q', '{}', 1),"
      "('gsc', 'page_month', 'https://s.test/', '{}', NULL), ('bing', 'ai_query', 'a', '{}', 2),"
      "('bing', 'ai_topic', NULL, '{}', 2), ('bing', 'ai_query', 'b', '{}', 2), ('bing', 'page', 'p', '{}', 2),"
      "('bing', 'AI_DAY', 'd', '{}', 2), ('bing', 'aiXday', 'e', '{}', 2)");
  db.exec("INSERT INTO source_pages VALUES('https://s.test/', 'Search Console'), ('https://s.test/b', 'Backlinks')");
  db.exec(
      "INSERT INTO probes(url, status, purpose) VALUES('k', 200, 'indexnow key file'), ('c', 404, 'ai cited url'),"
      "('l', 301, 'search console page')");
  return db;
}

using vekra_test::rows_of;

// What each writer removes and adds, with the columns each leaves NULL and
// the rows of the other sources and kinds left as they were.
TEST(SourceRowsWrites, EachWriterTouchesOnlyItsRows) {
  auto db = crawl();
  rows::clear(db, "bing", "ai_query");
  EXPECT_EQ(rows::count(db, "bing", "ai_query"), 0);
  EXPECT_EQ(rows::count(db, "bing", "page"), 1);
  rows::clear(db, "gsc");
  EXPECT_EQ(rows_of(db, "SELECT source, kind FROM source_rows WHERE source='gsc'"), V{});
  rows::clear_pages(db, "Search Console");
  EXPECT_EQ(rows_of(db, "SELECT url, source FROM source_pages"), V{"https://s.test/b Backlinks"});

  rows::put(db, "gsc", "inspection", "https://s.test/\xC3\xA9", "{\"a\": 1}", 1798427657.5);
  {
    rows::Rows four(db);
    four.add("gsc", "page_month", "https://s.test/", "{\"2026-01\": [1, 2]}");
    four.add("gsc", "page_month", "https://s.test/x", "{}");
    rows::Pages listed(db, "Search Console");
    listed.add("https://s.test/");
    listed.add("https://s.test/x");
  }
  EXPECT_EQ(
      rows_of(db,
              "SELECT source, kind, key, data, quote(fetched_at) FROM source_rows WHERE source='gsc' ORDER BY rowid"),
      (V{"gsc inspection https://s.test/\xC3\xA9 {\"a\": 1} 1798427657.5",
         "gsc page_month https://s.test/ {\"2026-01\": [1, 2]} NULL", "gsc page_month https://s.test/x {} NULL"}));
  EXPECT_EQ(rows_of(db, "SELECT url, source FROM source_pages WHERE source='Search Console'"),
            (V{"https://s.test/ Search Console", "https://s.test/x Search Console"}));

  // A table from before the fetch time takes the four-column rows.
  db.exec("DROP TABLE source_rows; CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT)");
  rows::Rows(db).add("ga4", "views", "https://s.test/", "{}");
  EXPECT_EQ(rows_of(db, "SELECT * FROM source_rows"), V{"ga4 views https://s.test/ {}"});
}

// The counts a status line is made of: LIKE in SQL's sense, kinds as stored.
TEST(SourceRowsWrites, CountsByKind) {
  auto db = crawl();
  EXPECT_EQ(rows::count(db, "bing", "ai_query"), 2);
  EXPECT_EQ(rows::count(db, "bing", "none"), 0);
  EXPECT_EQ(rows::kind_counts(db, "bing", "ai_%"),
            (std::map<std::string, int64_t>{{"AI_DAY", 1}, {"aiXday", 1}, {"ai_query", 2}, {"ai_topic", 1}}));
  EXPECT_TRUE(rows::kind_counts(db, "gsc", "ai_%").empty());
}

// Staged rows reach source_rows only when published, in the order they were
// added and with their own times; the table is gone after, also when the
// pull left it to the destructor, and a second pull starts empty.
TEST(SourceRowsWrites, StagedRowsPublishInTheirOrder) {
  auto db = crawl();
  {
    rows::Staged staged(db);
    staged.add("page", "z", "{}", 3);
    staged.add("page", "a", "{\"x\": null}", 1);
    staged.add("query_page", "q|z", "{}", 2);
    EXPECT_EQ(rows::count(db, "gsc", "query_page"), 0);
    rows::clear(db, "gsc");
    staged.publish("gsc");
    staged.drop();
    EXPECT_FALSE(db.table_exists("gsc_staged"));
  }
  EXPECT_EQ(
      rows_of(db, "SELECT source, kind, key, data, fetched_at FROM source_rows WHERE source='gsc' ORDER BY rowid"),
      (V{"gsc page z {} 3.0", "gsc page a {\"x\": null} 1.0", "gsc query_page q|z {} 2.0"}));
  {
    rows::Staged left(db);
    left.add("page", "left", "{}", 4);
  }
  EXPECT_FALSE(db.table_exists("gsc_staged"));
  rows::Staged again(db);
  again.publish("gsc");
  EXPECT_EQ(rows::count(db, "gsc", "page"), 2);
}

// Each source's probes rows: its purpose only, NULL where it stores nothing.
TEST(SourceRowsWrites, ProbesOfThePagesTheSourcesAsked) {
  auto db = crawl();
  vekra_crawldb::stages::clear_probes(db, {rows::CITED_PURPOSE});
  rows::put_cited_probe(db, "https://s.test/cited", 0);
  vekra_crawldb::stages::clear_probes(db, {rows::SEARCH_CONSOLE_PURPOSE});
  rows::put_listed_probe(db, "https://s.test/old", 301, "https://s.test/new");
  rows::put_listed_probe(db, "https://s.test/gone", 404, "");
  EXPECT_EQ(
      rows_of(db, "SELECT url, status, quote(redirect_to), purpose, quote(content_type), quote(body) FROM probes"),
      (V{"k 200 NULL indexnow key file NULL NULL", "https://s.test/cited 0 NULL ai cited url NULL NULL",
         "https://s.test/old 301 'https://s.test/new' search console page NULL NULL",
         "https://s.test/gone 404 '' search console page NULL NULL"}));
}

// A data source's keys, named at run time, and the reader of them all.
TEST(SourceRowsWrites, TheKeysOfADataSource) {
  auto db = crawl();
  const settings::SourceKeys gsc("gsc");
  EXPECT_EQ(gsc.status().name, settings::SOURCE_GSC.name);
  settings::put(db, gsc.status(), "imported");
  settings::put(db, gsc.file(), "a.csv, b.csv");
  settings::put(db, gsc.failed(), "inspection");
  settings::put(db, gsc.capped());
  settings::put(db, settings::SourceKeys("ga4").file(), "c.csv");
  settings::put(db, settings::START, "https://s.test/");
  db.exec("INSERT INTO settings VALUES('SOURCE-x', 3), ('sources', NULL), ('source', 'no'), (7, 'seven')");
  EXPECT_EQ(rows_of(db, "SELECT key, value FROM settings WHERE key<>'start' ORDER BY rowid"),
            (V{"source_gsc imported", "source_gsc_file a.csv, b.csv", "source_gsc_failed inspection",
               "source_gsc_capped 1", "source_ga4_file c.csv", "SOURCE-x 3", "sources NULL", "source no", "7 seven"}));

  // LIKE 'source_%': any case, any one character after "source", as stored.
  V seen;
  for (const auto& [key, value] : settings::source_values(db))
    seen.push_back(key + "=" +
                   (std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                    : std::holds_alternative<int64_t>(value)   ? std::to_string(std::get<int64_t>(value))
                                                               : "NULL"));
  EXPECT_EQ(seen, (V{"source_gsc=imported", "source_gsc_file=a.csv, b.csv", "source_gsc_failed=inspection",
                     "source_gsc_capped=1", "source_ga4_file=c.csv", "SOURCE-x=3", "sources=NULL"}));

  settings::erase(db, gsc);
  EXPECT_EQ(rows_of(db, "SELECT key FROM settings WHERE key LIKE 'source!_%' ESCAPE '!'"), V{"source_ga4_file"});
}

}  // namespace
