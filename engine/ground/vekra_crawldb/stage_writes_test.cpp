#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

namespace pages = vekra_crawldb::pages;
namespace stages = vekra_crawldb::stages;
using V = std::vector<std::string>;
using Counts = std::vector<std::pair<std::string, int64_t>>;

core::sqlite::Db crawl(const char* name) {
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir(name) / "crawl.sqlite").string(), true);
  db.exec(vekra_crawldb::CRAWLER_SCHEMA);
  return db;
}

// A query's rows, each its columns joined by " | ".
V rows_of(core::sqlite::Db& db, const std::string& sql) {
  V out;
  auto st = db.prepare(sql);
  while (st.step()) {
    std::string row;
    for (int i = 0; i < st.column_count(); ++i) row += (i ? " | " : "") + st.text(i);
    out.push_back(row);
  }
  return out;
}

// Each column's stored form (SQLite's quote(): the type shows, a blob as
// X'..', NULL as NULL), so a text written where a blob was stored is caught.
V stored(core::sqlite::Db& db, const std::string& table) {
  std::string cols;
  for (const auto& c : db.columns_of(table)) cols += (cols.empty() ? "quote(" : " || ' ' || quote(") + c + ")";
  return rows_of(db, "SELECT " + cols + " FROM " + table + " ORDER BY rowid");
}

// The extra requests' rows: every column as stored, a body of none as NULL
// and bytes as a blob; clearing touches only the purposes named (a quote in
// one is a value, not SQL), and the counts group by purpose.
TEST(StageWrites, ProbesRowsAreStoredAsWrittenAndClearedByPurpose) {
  auto db = crawl("stage-probes");
  stages::put_probe(db, "https://s.test/robots.txt", 200, "", "host variant robots.txt", "text/plain",
                    std::string_view("User-agent: *"));
  stages::put_probe(db, "https://s.test/k.txt", -1, "", "indexnow key file", "", std::nullopt);
  stages::put_probe(db, "https://s.test/i.png", 301, "https://s.test/j.png", "image license", "image/png",
                    std::string_view("\0\x01", 2));
  stages::put_probe(db, "https://s.test/q", 0, "", "it's mine", "", std::string_view(""));
  db.exec("INSERT INTO probes(url, status, purpose) VALUES('t', 1, 'tls'), ('n', 1, NULL)");
  EXPECT_EQ(
      stored(db, "probes"),
      (V{"'https://s.test/robots.txt' 200 '' 'host variant robots.txt' 'text/plain' X'557365722D6167656E743A202A'",
         "'https://s.test/k.txt' -1 '' 'indexnow key file' '' NULL",
         "'https://s.test/i.png' 301 'https://s.test/j.png' 'image license' 'image/png' X'0001'",
         "'https://s.test/q' 0 '' 'it''s mine' '' X''", "'t' 1 NULL 'tls' NULL NULL", "'n' 1 NULL NULL NULL NULL"}));
  EXPECT_EQ(stages::probe_counts(db), (Counts{{"", 1},
                                              {"host variant robots.txt", 1},
                                              {"image license", 1},
                                              {"indexnow key file", 1},
                                              {"it's mine", 1},
                                              {"tls", 1}}));

  stages::clear_probes(db, {});
  EXPECT_EQ(stages::probe_counts(db).size(), 6u);
  stages::clear_probes(db, {"indexnow key file", "it's mine", "image license') OR ('1'='1"});
  EXPECT_EQ(stages::probe_counts(db),
            (Counts{{"", 1}, {"host variant robots.txt", 1}, {"image license", 1}, {"tls", 1}}));

  // The insert is kept prepared: a thousand rows in one transaction.
  core::sqlite::Transaction tx(db);
  for (int i = 0; i < 1000; ++i) stages::put_probe(db, "u" + std::to_string(i), i, "", "mobile", "", std::nullopt);
  tx.commit();
  EXPECT_EQ(stages::probe_answers(db, "mobile").size(), 1000u);
}

// The renderer's rows as it stores them, a second render replacing the
// first, and what the renderer and the extra requests read back: the pages
// already rendered, the summary's sums (none on an empty table), the states,
// and the pages with outside resources (none for an older table).
TEST(StageWrites, RenderedRowsAndWhatIsReadOfThem) {
  auto db = crawl("stage-rendered");
  EXPECT_EQ(stages::outside_resources(db), std::nullopt);  // no table yet
  db.exec(vekra_crawldb::RENDERED);
  EXPECT_EQ(stages::outside_resources(db), std::nullopt);  // made before the column
  vekra_crawldb::add_later_columns(db, vekra_crawldb::RENDERED_LATER_COLUMNS);
  const auto none = stages::rendered_tally(db);
  EXPECT_EQ(none.rendered, 0);
  EXPECT_EQ(none.avg_ms, std::nullopt);
  EXPECT_EQ(none.same_host_requests, std::nullopt);
  EXPECT_EQ(none.console_errors, std::nullopt);

  stages::RenderedRow a{.url = "a", .state = "failed", .wait_mode = "load", .ms = 9};
  a.rendered_at = 1.5;
  a.ext_resources = "[]";
  stages::put_rendered(db, a);
  a.state = "rendered";
  a.ms = 120;
  a.console_errors = 2;
  a.same_host_requests = 5;
  a.third_party_requests = 1;
  a.blocked_requests = 3;
  a.body_hash = "h";
  a.body = std::string("\x28\xb5\0z", 4);
  a.final_url = "a/";
  a.asks = "x";
  a.cookie_hosts = "c.test";
  a.audit = "{\"v\":1}";
  a.ext_resources = "[[\"https://cdn.test/a.js\",\"script\"]]";
  stages::put_rendered(db, a);  // replaces the failed try
  stages::put_rendered(db, {.url = "b", .state = "rendered", .wait_mode = "idle", .ms = 81, .ext_resources = "[]"});
  stages::put_rendered(db, {.url = "c", .state = "timeout", .wait_mode = "load", .ms = 30000});
  EXPECT_EQ(stored(db, "rendered"),
            (V{"'a' 'rendered' 'load' 120 2 5 1 3 'h' X'28B5007A' 1.5 'a/' 'x' 'c.test' '{\"v\":1}' "
               "'[[\"https://cdn.test/a.js\",\"script\"]]'",
               "'b' 'rendered' 'idle' 81 0 0 0 0 '' NULL 0.0 '' '' '' NULL '[]'",
               "'c' 'timeout' 'load' 30000 0 0 0 0 '' NULL 0.0 '' '' '' NULL ''"}));

  EXPECT_EQ(stages::rendered_urls(db), (std::set<std::string>{"a", "b"}));
  const auto t = stages::rendered_tally(db);
  EXPECT_EQ(t.rendered, 2);
  EXPECT_EQ(t.avg_ms, 100.5);
  EXPECT_EQ(t.same_host_requests, 5);
  EXPECT_EQ(t.console_errors, 2);
  EXPECT_EQ(stages::rendered_states(db), (Counts{{"rendered", 2}, {"timeout", 1}}));
  auto st = stages::outside_resources(db);
  ASSERT_TRUE(st);
  V out;
  while (st->step()) out.push_back(st->text(0) + " " + st->text(1));
  EXPECT_EQ(out, (V{"a [[\"https://cdn.test/a.js\",\"script\"]]"}));  // "[]" and "" are no list of resources
}

// The Lighthouse stage's rows: a measured page with its report blob, a
// failed one with NULL, a later run replacing an earlier one; the field data
// rows likewise; the pages measured without an error.
TEST(StageWrites, LighthouseAndFieldDataRows) {
  auto db = crawl("stage-lighthouse");
  db.exec(vekra_crawldb::LIGHTHOUSE_SCHEMA);
  stages::put_lighthouse(db, {.url = "a", .family = "f", .state = "error: timed out", .ms = 45000, .ran_at = 1.0});
  stages::put_lighthouse(db, {"a", "f", "ok", "a/", "12.1.0", "mobile", 800, std::string("\0r", 2), 2.25});
  stages::put_lighthouse(db, {.url = "b", .family = "imported", .state = "ok", .report = std::string(), .ran_at = 3.0});
  stages::put_lighthouse(db, {.url = "c", .family = "f", .state = "error: no page", .ran_at = 4.0});
  EXPECT_EQ(stored(db, "lighthouse"),
            (V{"'a' 'f' 'ok' 'a/' '12.1.0' 'mobile' 800 X'0072' 2.25", "'b' 'imported' 'ok' '' '' '' 0 X'' 3.0",
               "'c' 'f' 'error: no page' '' '' '' 0 NULL 4.0"}));
  EXPECT_EQ(stages::lighthouse_ok_urls(db), (V{"a", "b"}));

  stages::put_crux(db, "origin", "origin", "PHONE", "{}", "error: 404", 1.0);
  stages::put_crux(db, "origin", "origin", "PHONE", "{\"lcp\":2100}", "ok", 2.0);
  stages::put_crux(db, "https://s.test/", "url", "DESKTOP", "{}", "none", 3.0);
  EXPECT_EQ(stored(db, "crux"), (V{"'origin' 'origin' 'PHONE' '{\"lcp\":2100}' 'ok' 2.0",
                                   "'https://s.test/' 'url' 'DESKTOP' '{}' 'none' 3.0"}));
}

// What the extra requests and the renderer read of the crawler's tables: the
// pages by URL, every 200 answer whatever its type, a body still in
// bodies_raw (none once the table is gone), the resources by page; and the
// renderer's page events in the crawler's ledger.
TEST(StageWrites, PageTablesAsTheLaterStagesReadThem) {
  auto db = crawl("stage-pages");
  db.exec(
      "INSERT INTO responses(url, status, content_type, body_hash) VALUES"
      "('c', 200, 'text/html', 'hc'), ('a', 200, 'TEXT/HTML; charset=utf-8', 'ha'), ('x', 200, "
      "'application/xhtml+xml', 'hx'), ('b', 404, 'text/html', ''), ('p', 200, 'image/png', NULL)");
  EXPECT_EQ(pages::html_by_url(db), (V{"a", "c"}));
  V answers;
  for (auto st = pages::ok_answers(db); st.step();)
    answers.push_back(st.text(0) + " " + st.text(1) + " " + (st.is_null(2) ? "NULL" : st.text(2)));
  EXPECT_EQ(answers,
            (V{"a TEXT/HTML; charset=utf-8 ha", "c text/html hc", "p image/png NULL", "x application/xhtml+xml hx"}));

  db.exec("INSERT INTO bodies_raw VALUES('ha', x'3c6800'), ('hn', NULL)");
  EXPECT_EQ(pages::raw_body(db, "ha"), std::string("<h\0", 3));
  EXPECT_EQ(pages::raw_body(db, "hn"), std::nullopt);
  EXPECT_EQ(pages::raw_body(db, "hz"), std::nullopt);
  db.exec("DROP TABLE bodies_raw");
  EXPECT_EQ(pages::raw_body(db, "ha"), std::nullopt);

  db.exec("INSERT INTO resources VALUES('b', 'z.png'), ('a', 'y.png'), ('b', 'a.png'), ('a', 'y.png')");
  V res;
  for (auto st = pages::resources_by_page(db); st.step();) res.push_back(st.text(0) + " " + st.text(1));
  EXPECT_EQ(res, (V{"a y.png", "a y.png", "b a.png", "b z.png"}));

  vekra_crawldb::crawler::ledger_event(db, 5.5, "a", "rendered", "120 ms");
  vekra_crawldb::crawler::ledger_note(db, 6.0, "speed", "3");
  EXPECT_EQ(stored(db, "ledger_events"), (V{"5.5 'a' 'rendered' '120 ms'", "6.0 '' 'speed' '3'"}));
}

}  // namespace
