#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "core/fs.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

using namespace vekra_crawldb;

// Every owner's statements, as each owner runs them.
void create_everything(core::sqlite::Db& db) {
  for (std::string_view script : {CRAWLER_SCHEMA, VIA, RENDERED, LIGHTHOUSE_SCHEMA, CHECKS_SCHEMA, FINDINGS_BY_CHECK,
                                  TICKETS_SCHEMA, ALERTS_SCHEMA, SOURCES_SCHEMA})
    db.exec(script);
  add_later_columns(db, CRAWLER_LATER_COLUMNS);
  add_later_columns(db, RENDERED_LATER_COLUMNS);
  add_later_columns(db, CHECKS_RUN_LATER_COLUMNS);
}

std::string dump(core::sqlite::Db& db) {
  std::string out;
  auto s = db.prepare("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name");
  while (s.step()) out += s.text(0) + " " + s.text(1) + ": " + s.text(2) + "\n";
  return out;
}

// The statements SQLite keeps are the stored form earlier crawls were
// written in and every reader relies on: a changed space or column fails
// here before it reaches a crawl.
TEST(CrawlTables, StoredStatementsAreTheCrawlFormat) {
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir("schema") / "crawl.sqlite").string(), true);
  create_everything(db);
  create_everything(db);  // every statement may run again at the next open
  const std::string got = dump(db);
  const auto golden = vekra_test::source_dir() / "engine/ground/vekra_crawldb/testdata/schema.txt";
  if (vekra_test::rebaseline()) {
    core::fs::write_atomic(golden, got);
    GTEST_SKIP() << "wrote " << golden;
  }
  EXPECT_EQ(got, core::fs::read_text(golden));
}

// The register names every table and index the owners create, each once,
// and each entry's statement makes the object it names.
TEST(CrawlTables, RegisterNamesEachObjectOnce) {
  std::set<std::string> names;
  for (const auto& d : DEFINITIONS) {
    EXPECT_TRUE(names.insert(std::string(d.name)).second) << d.name << " is registered twice";
    EXPECT_FALSE(d.owner.empty()) << d.name;
  }

  auto one = core::sqlite::open_rw((vekra_test::fresh_dir("register") / "crawl.sqlite").string(), true);
  for (const auto& d : DEFINITIONS) {
    one.exec(d.create);
    EXPECT_TRUE(one.scalar<std::string>("SELECT name FROM sqlite_master WHERE name=?", std::string(d.name)))
        << d.name << ": its statement makes something else";
  }

  auto all = core::sqlite::open_rw((vekra_test::fresh_dir("owners") / "crawl.sqlite").string(), true);
  create_everything(all);
  std::set<std::string> made;
  auto s = all.prepare("SELECT name FROM sqlite_master WHERE sql IS NOT NULL");
  while (s.step()) made.insert(s.text(0));
  EXPECT_EQ(made, names);
}

// A database written before a later column gets it once, as SQLite appends
// it to the stored statement, and keeps its rows.
TEST(CrawlTables, LaterColumnsJoinOlderTablesOnce) {
  using Add = void (*)(core::sqlite::Db&);
  const Add crawler = [](core::sqlite::Db& db) { add_later_columns(db, CRAWLER_LATER_COLUMNS); };
  const Add rendered = [](core::sqlite::Db& db) { add_later_columns(db, RENDERED_LATER_COLUMNS); };
  const Add checks = [](core::sqlite::Db& db) { add_later_columns(db, CHECKS_RUN_LATER_COLUMNS); };
  struct Case {
    std::string_view old_create;
    std::string table;
    Add add;
    std::string stored;
  };
  const Case cases[] = {
      {"CREATE TABLE links(src TEXT, dst TEXT, anchor TEXT, rel TEXT)", "links", crawler,
       "CREATE TABLE links(src TEXT, dst TEXT, anchor TEXT, rel TEXT, pos TEXT)"},
      {"CREATE TABLE external(url TEXT PRIMARY KEY, status INT, final_url TEXT, final_status INT, hops INT, "
       "error TEXT)",
       "external", crawler,
       "CREATE TABLE external(url TEXT PRIMARY KEY, status INT, final_url TEXT, final_status INT, hops INT, "
       "error TEXT, content_type TEXT, ms INT)"},
      {"CREATE TABLE rendered(url TEXT PRIMARY KEY, state TEXT)", "rendered", rendered,
       "CREATE TABLE rendered(url TEXT PRIMARY KEY, state TEXT, final_url TEXT, asks TEXT, cookie_hosts TEXT, "
       "audit TEXT, ext_resources TEXT)"},
      {"CREATE TABLE checks_run(check_id TEXT, title TEXT)", "checks_run", checks,
       "CREATE TABLE checks_run(check_id TEXT, title TEXT, needs TEXT, tier TEXT, grp TEXT, state TEXT)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    auto db = core::sqlite::open_rw((vekra_test::fresh_dir("later") / "crawl.sqlite").string(), true);
    db.exec(c.old_create);
    db.exec("INSERT INTO " + c.table + "(" + db.columns_of(c.table)[0] + ") VALUES('kept')");
    if (c.add == crawler) {
      // The crawler's columns go to three tables: the others are there too.
      db.exec(LINKS);
      db.exec(RESPONSES);
      db.exec(EXTERNAL);
    }
    c.add(db);
    c.add(db);
    EXPECT_EQ(db.scalar<std::string>("SELECT sql FROM sqlite_master WHERE name=?", c.table), c.stored);
    EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM " + c.table), 1);
  }
}

}  // namespace
