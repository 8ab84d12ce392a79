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

// Every owner's statements, as each owner runs them (the link figures as
// the crawler's finish makes them).
void create_everything(core::sqlite::Db& db) {
  for (std::string_view script : {CRAWLER_SCHEMA, LINK_COUNTS, VIA, RENDERED, LIGHTHOUSE_SCHEMA, CHECKS_SCHEMA,
                                  FINDINGS_BY_CHECK, PAGE_FINGERPRINTS, TICKETS_SCHEMA, ALERTS_SCHEMA, SOURCES_SCHEMA})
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
      {"CREATE TABLE sitemaps(url TEXT PRIMARY KEY, status INT, content_type TEXT, size INT, kind TEXT, n_urls INT, "
       "error TEXT, source TEXT)",
       "sitemaps", crawler,
       "CREATE TABLE sitemaps(url TEXT PRIMARY KEY, status INT, content_type TEXT, size INT, kind TEXT, n_urls INT, "
       "error TEXT, source TEXT, entity_locs TEXT)"},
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
      // The crawler's columns go to four tables: the others are there too.
      db.exec(LINKS);
      db.exec(RESPONSES);
      db.exec(EXTERNAL);
      db.exec(SITEMAPS);
    }
    c.add(db);
    c.add(db);
    EXPECT_EQ(db.scalar<std::string>("SELECT sql FROM sqlite_master WHERE name=?", c.table), c.stored);
    EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM " + c.table), 1);
  }
}

}  // namespace

namespace {

using namespace vekra_crawldb;

core::sqlite::Db fresh(const std::string& name) {
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir(name) / "crawl.sqlite").string(), true);
  db.exec("PRAGMA synchronous=OFF");  // test data: no fsync per statement
  return db;
}

// The later columns of the tables the database holds, as their owners add them.
void add_later_columns_present(core::sqlite::Db& db) {
  const auto add = [&](const auto& list) {
    for (const auto& c : list)
      if (has_table(db, c.table)) add_later_column(db, c);
  };
  add(CRAWLER_LATER_COLUMNS);
  add(RENDERED_LATER_COLUMNS);
  add(CHECKS_RUN_LATER_COLUMNS);
}

}  // namespace

// What the owners make, in every form a version of them wrote, is theirs:
// all of it, a part of it, and tables from before their later columns, the
// later columns then appended in whatever order they came.
TEST(CrawlTables, EveryFormTheOwnersWroteIsTheirs) {
  auto all = fresh("owners-all");
  create_everything(all);
  EXPECT_EQ(unknown_object(all), "");
  EXPECT_EQ(own_sql(all), "");

  const std::string old_checks_run =
      "CREATE TABLE checks_run(check_id TEXT, title TEXT, acceptance TEXT, source TEXT, pages_judged INTEGER, "
      "pages_not_checkable INTEGER, findings INTEGER, ran_at REAL)";
  const std::string old_rendered =
      "CREATE TABLE rendered(url TEXT PRIMARY KEY, state TEXT, wait_mode TEXT, ms INT, console_errors INT, "
      "same_host_requests INT, third_party_requests INT, blocked_requests INT, body_hash TEXT, body BLOB, "
      "rendered_at REAL)";
  const std::string old_external =
      "CREATE TABLE external(url TEXT PRIMARY KEY, status INT, final_url TEXT, final_status INT, hops INT, error TEXT)";
  const char* later_in_another_order =
      "CREATE TABLE checks_run(check_id TEXT, title TEXT, acceptance TEXT, source TEXT, needs TEXT, pages_judged "
      "INTEGER, pages_not_checkable INTEGER, findings INTEGER, ran_at REAL, state TEXT, grp TEXT)";
  for (const std::string& script :
       {std::string(CRAWLER_SCHEMA), std::string(SETTINGS) + ";" + std::string(RESPONSES),
        old_checks_run + ";" + old_rendered + ";" + old_external, std::string(later_in_another_order)}) {
    SCOPED_TRACE(script.substr(0, 60));
    auto db = fresh("owners-part");
    db.exec(script);
    add_later_columns_present(db);
    EXPECT_EQ(unknown_object(db), "");
    auto before_later = fresh("owners-before-later");
    before_later.exec(script);
    EXPECT_EQ(unknown_object(before_later), "");
  }
  // A crawl whose link index the crawler dropped for its bulk writes.
  auto no_index = fresh("owners-no-index");
  no_index.exec(CRAWLER_SCHEMA);
  no_index.exec("DROP INDEX links_dst");
  EXPECT_EQ(unknown_object(no_index), "");
}

// Anything else in a crawl database is named: SQL of the file's own first
// of all, and tables or indexes no owner makes or wrote in that form.
TEST(CrawlTables, WhatNoOwnerMakesIsNamed) {
  struct Case {
    const char* sql;
    const char* unknown;
    const char* own_sql;
  } cases[] = {
      {"DROP TABLE settings; CREATE VIEW settings(key, value) AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
       "SELECT n + 1 FROM c) SELECT n, n FROM c",
       R"(a view named "settings")", R"(a view named "settings")"},
      {"CREATE TRIGGER on_checks AFTER INSERT ON checks_run BEGIN DELETE FROM tickets; END",
       R"(a trigger named "on_checks" on "checks_run")", R"(a trigger named "on_checks" on "checks_run")"},
      {"ALTER TABLE tickets RENAME TO tickets_kept; CREATE VIEW tickets AS SELECT * FROM tickets_kept; "
       "CREATE TRIGGER takes INSTEAD OF INSERT ON tickets BEGIN SELECT 1; END",
       R"(a table named "tickets_kept")", R"(a view named "tickets")"},
      {"CREATE TABLE evil(x)", R"(a table named "evil")", ""},
      {"CREATE INDEX responses_title ON responses(title)", R"(an index named "responses_title")", ""},
      {"ALTER TABLE responses ADD COLUMN extra TEXT", R"(the table "responses" in a form Vekra never wrote)", ""},
      {"DROP TABLE settings; CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT DEFAULT (load_extension('x')))",
       R"(the table "settings" in a form Vekra never wrote)", ""},
      {"DROP INDEX links_dst; CREATE INDEX links_dst ON links(src)",
       R"(the index "links_dst" in a form Vekra never wrote)", ""},
      {"DROP TABLE checks_run; CREATE TABLE checks_run(check_id TEXT, title TEXT, acceptance TEXT, source TEXT, "
       "needs TEXT, pages_judged INTEGER, pages_not_checkable INTEGER, findings INTEGER, ran_at REAL, tier INT)",
       R"(the table "checks_run" in a form Vekra never wrote)", ""},
      {"DROP TABLE links; CREATE TABLE links(src TEXT, dst TEXT, anchor TEXT, pos TEXT)",
       R"(the table "links" in a form Vekra never wrote)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto db = fresh("not-owners");
    create_everything(db);
    db.exec(c.sql);
    EXPECT_EQ(unknown_object(db), c.unknown);
    EXPECT_EQ(own_sql(db), c.own_sql);
  }
}
