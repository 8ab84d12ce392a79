#include <gtest/gtest.h>

#include <map>

#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

namespace crawler = vekra_crawldb::crawler;

// A crawl in the middle of things: one URL in each state.
core::sqlite::Db crawl() {
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir("crawler") / "crawl.sqlite").string(), true);
  db.exec(vekra_crawldb::CRAWLER_SCHEMA);
  for (auto [url, state, reason] : {std::tuple{"q", "queued", ""}, {"f", "fetching", ""}, {"h", "held", ""},
                                   {"d", "fetched", ""}, {"x", "failed", "timeout"}, {"s", "skipped", "sample"},
                                   {"e", "skipped", "excluded"}})
    db.run("INSERT INTO urls(url, kind, depth, state, reason, tries) VALUES(?, 'html', 1, ?, ?, 2)", url, state,
           reason);
  db.run("INSERT INTO links(src, dst) VALUES('x', 'd'), ('x', 'q'), ('d', 'x')");
  return db;
}

std::map<std::string, std::string> states(core::sqlite::Db& db) {
  std::map<std::string, std::string> out;
  for (const auto& row : db.query("SELECT url, state FROM urls"))
    out[std::get<std::string>(row[0])] = std::get<std::string>(row[1]);
  return out;
}

// A refetch fetches only the chosen URLs, with their old links gone, and
// gives the waiting ones back afterwards.
TEST(CrawlerOperations, RefetchQueuesOnlyTheChosenThenReleasesTheRest) {
  auto db = crawl();
  crawler::hold_waiting(db);
  crawler::queue_again(db, "x", true);
  crawler::queue_again(db, "d", false);
  EXPECT_EQ(states(db), (std::map<std::string, std::string>{{"q", "held"}, {"f", "held"}, {"h", "held"},
                                                             {"d", "queued"}, {"x", "queued"},
                                                             {"s", "skipped"}, {"e", "skipped"}}));
  EXPECT_EQ(db.scalar<int64_t>("SELECT tries FROM urls WHERE url='x'"), 0);
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM urls WHERE url='x' AND reason IS NULL"), 1);
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM links WHERE src='x'"), 0);
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM links WHERE src='d'"), 1);  // kept: drop_links false
  crawler::release_held(db);
  EXPECT_EQ(crawler::queued(db), 5);
}

// What a refetch may choose: failed fetches, and answers in a status range
// with both ends included.
TEST(CrawlerOperations, RefetchChoicesByStateAndStatus) {
  auto db = crawl();
  db.run("INSERT INTO responses(url, status) VALUES('a', 399), ('b', 400), ('c', 499), ('d', 500), ('e', 599), "
         "('f', 600), ('g', NULL), (NULL, 404)");
  using V = std::vector<std::string>;
  EXPECT_EQ(crawler::failed_urls(db), V{"x"});
  EXPECT_EQ(crawler::urls_answered(db, 400, 499), (V{"b", "c"}));
  EXPECT_EQ(crawler::urls_answered(db, 500, 599), (V{"d", "e"}));
}

// A resume queues what a stop interrupted and, for a sample crawl, what the
// sample left out; its notes go to the ledger with no URL.
TEST(CrawlerOperations, ResumeQueuesTheInterruptedAndTheSampleLeftOut) {
  auto db = crawl();
  crawler::queue_interrupted(db);
  EXPECT_EQ(crawler::queued(db), 3);
  EXPECT_EQ(crawler::queue_sample_skips(db), 1);
  EXPECT_EQ(db.scalar<std::string>("SELECT state || '/' || reason FROM urls WHERE url='s'"), "queued/");
  EXPECT_EQ(db.scalar<std::string>("SELECT state FROM urls WHERE url='e'"), "skipped");  // not the sample's
  crawler::set_aside(db, "q", "excluded (Resume With Changes)");
  EXPECT_EQ(crawler::queued(db), 3);
  EXPECT_EQ(crawler::done(db), 2);

  crawler::ledger_note(db, 12.5, "speed", "40 per second");
  const auto rows = db.query("SELECT ts, url, state, reason FROM ledger_events");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<double>(rows[0][0]), 12.5);
  EXPECT_EQ(std::get<std::string>(rows[0][1]), "");
  EXPECT_EQ(std::get<std::string>(rows[0][2]), "speed");
  EXPECT_EQ(std::get<std::string>(rows[0][3]), "40 per second");
}

// What a resume counts its URL account again from: the columns as stored (a
// NULL depth, a text status), a fetched URL without an answer left out, the
// failed ones with their kind and depth.
TEST(CrawlerOperations, AccountRowsKeepTheStoredColumns) {
  auto db = crawl();
  db.run("UPDATE urls SET depth=NULL, discovered_from='sitemap' WHERE url='q'");
  db.run("INSERT INTO urls(url, kind, depth, state) VALUES('r', 'image', 2, 'fetched')");
  db.run(
      "INSERT INTO responses(url, status, content_type) VALUES('d', 200, 'text/html'), ('r', 'odd', NULL), "
      "('q', 404, 'text/html')");
  auto shown = [](core::sqlite::Stmt s) {
    std::vector<std::string> out;
    while (s.step()) {
      std::string row;
      for (int i = 0; i < s.column_count(); ++i) {
        if (i) row += '|';
        row += s.is_null(i)                               ? "NULL"
               : s.type(i) == core::sqlite::Type::Integer ? std::to_string(s.int64(i))
                                                          : s.text(i);
      }
      out.push_back(row);
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(shown(crawler::url_rows(db)), (V{"q|html|NULL|sitemap", "f|html|1|NULL", "h|html|1|NULL", "d|html|1|NULL",
                                             "x|html|1|NULL", "s|html|1|NULL", "e|html|1|NULL", "r|image|2|NULL"}));
  // q has an answer but is not fetched; r's status is kept as its text.
  EXPECT_EQ(shown(crawler::fetched_with_answers(db)), (V{"d|html|1|200|text/html", "r|image|2|odd|NULL"}));
  EXPECT_EQ(shown(crawler::failed_rows(db)), V{"x|html|1"});
}

}  // namespace
