#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

using V = std::vector<std::string>;

core::sqlite::Db fresh(const std::string& name) {
  return core::sqlite::open_rw((vekra_test::fresh_dir(name) / "crawl.sqlite").string(), true);
}

// A query's rows, each its columns joined by "|" (NULL as "NULL"), with the
// stored type of a value that is no text after it ("3:integer").
V rows_of(core::sqlite::Db& db, const std::string& sql) {
  V out;
  for (auto st = db.prepare(sql); st.step();) {
    std::string row;
    for (int i = 0; i < st.column_count(); ++i) {
      row += i ? "|" : "";
      switch (st.type(i)) {
        case core::sqlite::Type::Null:
          row += "NULL";
          break;
        case core::sqlite::Type::Integer:
          row += st.text(i) + ":integer";
          break;
        case core::sqlite::Type::Float:
          row += st.text(i) + ":real";
          break;
        default:
          row += st.text(i);
      }
    }
    out.push_back(row);
  }
  return out;
}

// A run's results: a connection left query-only by the checks' reads and a
// checks_run made before its later columns still take the rows; a run of
// some checks replaces only their rows, a whole run every row.
TEST(CrawlWrites, CheckResultsReplacedWholeOrByCheck) {
  auto db = fresh("writes_results");
  db.exec(vekra_crawldb::FINDINGS);
  db.exec(
      "CREATE TABLE checks_run(check_id TEXT, title TEXT, acceptance TEXT, source TEXT, pages_judged INTEGER, "
      "pages_not_checkable INTEGER, findings INTEGER, ran_at REAL)");
  db.exec("PRAGMA query_only=ON");
  namespace results = vekra_crawldb::results;
  results::open_for_writing(db);
  EXPECT_EQ(db.columns_of("checks_run"),
            (V{"check_id", "title", "acceptance", "source", "pages_judged", "pages_not_checkable", "findings", "ran_at",
               "needs", "tier", "grp", "state"}));

  {
    core::sqlite::Transaction tx(db, core::sqlite::Begin::Immediate);
    results::clear(db);
    // The writer keeps the check and the severity bound from one finding
    // to the next: each changes here alone, then both, then the check alone.
    results::FindingWriter findings(db);
    findings.add("A", "https://s.test/x", "title \"x\" it's", "fail");
    findings.add("A", "https://s.test/é", "", "review");
    findings.add("B", "https://s.test/x", "two\nlines", "advisory");
    findings.add("C", "https://s.test/y", "z", "advisory");
    results::add_check_run(
        db, {"A", "Title A", "Fail: x", "https://ref.test/a", "raw HTML", 10, 2, 2, 1.5, "1", "Links", "found"});
    results::add_check_run(db, {"B", "Title B", "", "", "", 0, 0, 1, 2.0, "", "", "cant"});
    tx.commit();
  }
  const V b_finding{"B|https://s.test/x|two\nlines|advisory", "C|https://s.test/y|z|advisory"};
  const V b_run{"B|Title B|||0:integer|0:integer|1:integer|2.0:real||||cant"};
  EXPECT_EQ(rows_of(db, "SELECT * FROM findings"),
            (V{"A|https://s.test/x|title \"x\" it's|fail", "A|https://s.test/é||review", b_finding[0], b_finding[1]}));
  EXPECT_EQ(rows_of(db, "SELECT * FROM checks_run"),
            (V{"A|Title A|Fail: x|https://ref.test/a|10:integer|2:integer|2:integer|1.5:real|raw HTML|1|Links|found",
               b_run[0]}));

  results::clear_check(db, "A");
  EXPECT_EQ(rows_of(db, "SELECT * FROM findings"), b_finding);
  EXPECT_EQ(rows_of(db, "SELECT * FROM checks_run"), b_run);
  results::clear_check(db, "D");  // a check without rows
  EXPECT_EQ(rows_of(db, "SELECT * FROM checks_run"), b_run);
  results::clear(db);
  EXPECT_EQ(rows_of(db, "SELECT * FROM findings"), V{});
  EXPECT_EQ(rows_of(db, "SELECT * FROM checks_run"), V{});
}

// The tickets step's and the alerts' rows in the one tickets table: a key
// written again keeps its check, template and first time and opens again;
// each writer closes only the open keys of its own kind it did not write.
TEST(CrawlWrites, TicketsOfBothWritersKeyedAndClosedApart) {
  auto db = fresh("writes_tickets");
  db.exec(vekra_crawldb::TICKETS_SCHEMA);
  db.exec(vekra_crawldb::ALERTS_SCHEMA);
  namespace tickets = vekra_crawldb::tickets;
  tickets::upsert(db, "A|t-home", "A", "t-home", "fail", 3, 1.0);
  tickets::upsert(db, "B|t-post", "B", "t-post", "review", 1, 1.0);
  tickets::upsert(db, "ALERT-gone|site", "ALERT-gone", "site", "fail", 1, 1.0);
  tickets::upsert(db, "ALERT-new|t-home", "ALERT-new", "t-home", "review", 2, 1.0);
  db.exec("UPDATE tickets SET state='closed' WHERE key='A|t-home'");
  tickets::upsert(db, "A|t-home", "Z", "other", "review", 4, 2.5);
  const auto all = [&] {
    return rows_of(db,
                   "SELECT key, check_id, template, severity, urls, state, first_seen, "
                   "last_seen FROM tickets ORDER BY key");
  };
  EXPECT_EQ(all(), (V{"ALERT-gone|site|ALERT-gone|site|fail|1:integer|open|1.0:real|1.0:real",
                      "ALERT-new|t-home|ALERT-new|t-home|review|2:integer|open|1.0:real|1.0:real",
                      "A|t-home|A|t-home|review|4:integer|open|1.0:real|2.5:real",
                      "B|t-post|B|t-post|review|1:integer|open|1.0:real|1.0:real"}));

  const auto states = [&] { return rows_of(db, "SELECT key || ' ' || state FROM tickets ORDER BY key"); };
  tickets::close_unseen(db, {"A|t-home", "ALERT-neither"});
  EXPECT_EQ(states(), (V{"ALERT-gone|site open", "ALERT-new|t-home open", "A|t-home open", "B|t-post closed"}));
  for (int twice = 0; twice < 2; ++twice) {  // again on the same connection
    tickets::close_unseen_alerts(db, {"ALERT-new|t-home", "ALERT-new|t-home", "B|t-post"});
    EXPECT_EQ(states(), (V{"ALERT-gone|site closed", "ALERT-new|t-home open", "A|t-home open", "B|t-post closed"}));
  }
  EXPECT_FALSE(db.table_exists("alert_seen"));
  tickets::close_unseen_alerts(db, {});
  EXPECT_EQ(states(), (V{"ALERT-gone|site closed", "ALERT-new|t-home closed", "A|t-home open", "B|t-post closed"}));
}

// The page templates: a URL or a name written again is replaced, and a
// clear removes both tables' rows.
TEST(CrawlWrites, PageTemplatesReplacedByUrlAndName) {
  auto db = fresh("writes_templates");
  db.exec(vekra_crawldb::TICKETS_SCHEMA);
  namespace tickets = vekra_crawldb::tickets;
  tickets::add_url_template(db, "https://s.test/a", "t-post", "h1");
  tickets::add_url_template(db, "https://s.test/b", "t-post", "h2");
  tickets::add_url_template(db, "https://s.test/a", "home", "h3");
  tickets::add_template(db, "t-post", "h2", 1, "https://s.test/b");
  tickets::add_template(db, "home", "h3", 1, "https://s.test/a");
  tickets::add_template(db, "t-post", "h1", 2, "https://s.test/a");
  EXPECT_EQ(rows_of(db, "SELECT * FROM url_templates ORDER BY url"),
            (V{"https://s.test/a|home|h3", "https://s.test/b|t-post|h2"}));
  EXPECT_EQ(rows_of(db, "SELECT * FROM templates ORDER BY name"),
            (V{"home|h3|1:integer|https://s.test/a", "t-post|h1|2:integer|https://s.test/a"}));
  tickets::clear_templates(db);
  EXPECT_EQ(rows_of(db, "SELECT count(*) FROM url_templates"), V{"0:integer"});
  EXPECT_EQ(rows_of(db, "SELECT count(*) FROM templates"), V{"0:integer"});
}

// A crawl's alert rows are replaced as a whole, in event order, and another
// crawl's rows stay.
TEST(CrawlWrites, AlertRowsReplacedPerCrawl) {
  auto db = fresh("writes_alerts");
  db.exec(vekra_crawldb::ALERTS_SCHEMA);
  namespace alerts = vekra_crawldb::alerts;
  alerts::replace(db, "c1", {{"c1", "gone", "https://s.test/a", "200", "404", "was 200", "fail", 5}});
  alerts::replace(db, "c2", {{"c2", "title", "https://s.test/b", "None", "New", "changed", "review", 6.25}});
  alerts::replace(
      db, "c1", {{"c1", "z-rule", "site", "1", "2", "", "review", 7}, {"c1", "a-rule", "site", "", "", "", "fail", 8}});
  EXPECT_EQ(rows_of(db, "SELECT * FROM alerts"),
            (V{"c2|title|https://s.test/b|None|New|changed|review|6.25:real", "c1|z-rule|site|1|2||review|7.0:real",
               "c1|a-rule|site||||fail|8.0:real"}));
  alerts::replace(db, "c1", {});
  EXPECT_EQ(rows_of(db, "SELECT crawl_id FROM alerts"), V{"c2"});
}

// Clarity's rows replace the Clarity rows only, stamped with the pull's time
// where the table has the column; a table made before it keeps four columns.
TEST(CrawlWrites, ClarityRowsWithAndWithoutTheirTime) {
  struct Case {
    const char* label;
    const char* table;  // nullptr: the writer makes it
    V rows;
  };
  const Case cases[] = {
      {"made by the writer",
       nullptr,
       {"clarity|page|https://s.test/|{\"sessions\":3}|4.5:real", "clarity|device|Mobile|{}|4.5:real",
        "gsc|page|https://s.test/|{}|1.0:real"}},
      {"made with fetched_at",
       "CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)",
       {"clarity|page|https://s.test/|{\"sessions\":3}|4.5:real", "clarity|device|Mobile|{}|4.5:real",
        "gsc|page|https://s.test/|{}|1.0:real"}},
      {"made before fetched_at",
       "CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT)",
       {"clarity|page|https://s.test/|{\"sessions\":3}", "clarity|device|Mobile|{}", "gsc|page|https://s.test/|{}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto db = fresh("writes_clarity");
    if (c.table) {
      db.exec(c.table);
      const bool timed = db.columns_of("source_rows").size() == 5;
      db.exec(timed ? "INSERT INTO source_rows VALUES('clarity', 'page', 'old', '{}', 1), "
                      "('gsc', 'page', 'https://s.test/', '{}', 1)"
                    : "INSERT INTO source_rows VALUES('clarity', 'page', 'old', '{}'), "
                      "('gsc', 'page', 'https://s.test/', '{}')");
    }
    {
      vekra_crawldb::clarity::Rows rows(db, 4.5);
      rows.add("page", "https://s.test/", "{\"sessions\":3}");
      rows.add("device", "Mobile", "{}");
    }
    if (!c.table) db.exec("INSERT INTO source_rows VALUES('gsc', 'page', 'https://s.test/', '{}', 1)");
    EXPECT_EQ(rows_of(db, "SELECT * FROM source_rows ORDER BY source, rowid"), c.rows);
  }
}

}  // namespace
