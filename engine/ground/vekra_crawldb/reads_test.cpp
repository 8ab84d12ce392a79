#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "tests/support/sql_rows.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

namespace pages = vekra_crawldb::pages;
namespace links = vekra_crawldb::links;
namespace stages = vekra_crawldb::stages;
using V = std::vector<std::string>;

// A small crawl with the awkward rows real crawls hold: a content type in
// capitals, a text status, a NULL URL, a page found only as a resource.
core::sqlite::Db crawl() {
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir("reads") / "crawl.sqlite").string(), true);
  db.exec(vekra_crawldb::CRAWLER_SCHEMA);
  db.exec(vekra_crawldb::RENDERED);
  db.exec("INSERT INTO urls(url, kind, depth, state) VALUES('a', 'html', 0, 'fetched'), ('b', 'html', 1, 'fetched'),"
          "('c', 'resource', 1, 'fetched'), ('d', 'html', 2.5, 'queued'), ('e', NULL, 1, 'queued'),"
          "('s', 'html', 1, 'skipped')");
  db.exec("UPDATE urls SET reason='sample' WHERE url='s'");
  db.exec("INSERT INTO responses(url, status, content_type, body_hash, fetched_at) VALUES"
          "('b', 200, 'TEXT/HTML; charset=utf-8', 'hb', 2.0), ('a', 200, 'text/html', '', 1.0),"
          "('c', 200, 'text/html', 'hc', 3.0), ('x', 'n/a', 'text/html', 'hx', 4.0), (NULL, 200, 'text/html', '', 5.0),"
          "('r', 404, 'text/plain', '', 6.0)");
  db.exec("INSERT INTO links(src, dst, anchor, rel) VALUES('a', 'b', 'one', ''), ('a', 'b', 'two', 'nofollow'),"
          "('b', 'a', 'home', NULL), ('c', 'b', 'img', 'ugc')");
  db.exec("INSERT INTO rendered(url, state, body) VALUES('a', 'rendered', x'00'), ('b', 'failed', NULL)");
  return db;
}

using vekra_test::rows_of;

// Which rows count as HTML pages and in what order each reader gives them.
TEST(CrawlReads, HtmlPagesWhateverTheCaseOfTheirType) {
  auto db = crawl();
  EXPECT_EQ(pages::html_urls(db), (V{"b", "a", "c"}));  // table order; a text status is no 200
  EXPECT_EQ(pages::html_count(db), 4);                     // the NULL URL is a row all the same
  EXPECT_EQ(pages::html_by_fetch_time(db), (V{"a", "b"}));  // c was found as a resource
  EXPECT_EQ(pages::html_bodies(db), (std::vector<std::pair<std::string, std::string>>{{"b", "hb"}, {"c", "hc"}}));
  const auto t = pages::tally(db);
  EXPECT_EQ(t.answered, 6);
  EXPECT_EQ(t.html, 4);
  EXPECT_EQ(std::get<double>(t.last_fetched), 6.0);
  EXPECT_EQ(pages::unanswered_count(db), 2);  // the 404 and the text status
  EXPECT_EQ(pages::commonest_status(db), core::sqlite::Value(200));
}

// The queue as a resume and the progress read it.
TEST(CrawlReads, TheQueueWithItsKindsAndDepths) {
  auto db = crawl();
  auto q = vekra_crawldb::crawler::queued_urls(db);
  ASSERT_EQ(q.size(), 2u);
  std::sort(q.begin(), q.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
  EXPECT_EQ(q[0].url, "d");
  EXPECT_TRUE(q[0].html);
  EXPECT_EQ(q[0].depth, 0);  // a depth that is no whole number counts as 0
  EXPECT_FALSE(q[1].html);
  EXPECT_EQ(vekra_crawldb::crawler::waiting(db), 2);
  EXPECT_EQ(vekra_crawldb::crawler::waiting_in_sample(db), 3);
  EXPECT_EQ(vekra_crawldb::crawler::second_found_from(db), std::nullopt);  // b has no discovered_from
  int64_t html_done = 0;
  for (const auto& g : vekra_crawldb::crawler::groups(db))
    if (g.html && g.state == "fetched") html_done += g.n;
  EXPECT_EQ(html_done, 2);
}

// A page's links each way, their totals, and the followed ones.
TEST(CrawlReads, LinksOfAPageAndTheFollowedPairs) {
  auto db = crawl();
  EXPECT_EQ(links::into_count(db, "b"), 3);
  EXPECT_EQ(links::out_of_count(db, "a"), 2);
  auto in = links::into(db, "a");
  ASSERT_TRUE(in.step());
  EXPECT_EQ(in.text(0), "b");
  EXPECT_EQ(in.int64(3), 200);  // the source's status
  EXPECT_FALSE(in.step());
  V followed;
  for (auto st = links::followed_pairs(db); st.step();) followed.push_back(st.text(0) + ">" + st.text(1));
  EXPECT_EQ(followed, (V{"a>b", "c>b"}));  // nofollow left out, and so is a NULL rel
}

// What the check groups read of the links, the resources, the sitemap dates
// and the external checks: self-links and non-plain links left out of the
// plain pairs, the least source in byte order, the links into chosen
// targets with their row ids, each resource once.
TEST(CrawlReads, WhatTheCheckGroupsReadOfLinksAndResources) {
  auto db = crawl();
  db.exec("INSERT INTO links(src, dst, rel) VALUES('b', 'b', ''), ('Z', 'a', ''), ('c', 'a', '')");
  auto rows = [](core::sqlite::Stmt st) {
    V out = rows_of(std::move(st));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(rows(links::plain_pairs(db)), (V{"a Z", "a c", "b a"}));
  EXPECT_EQ(rows(links::first_sources(db)), (V{"a Z", "b a"}));  // 'Z' sorts before 'b' and 'c'
  using Into = links::Into;
  EXPECT_EQ(
      links::into_each(db, {"a", "nowhere", "b"}),
      (std::vector<Into>{
          {3, "b", "a"}, {6, "Z", "a"}, {7, "c", "a"}, {1, "a", "b"}, {2, "a", "b"}, {4, "c", "b"}, {5, "b", "b"}}));
  EXPECT_TRUE(links::into_each(db, {}).empty());

  db.exec("INSERT INTO resources(page, url) VALUES('a', 'i.png'), ('b', 'i.png'), ('a', 's.css'), ('a', NULL)");
  EXPECT_EQ(rows(pages::resource_urls(db)), (V{"NULL", "i.png", "s.css"}));
  db.exec("INSERT INTO sitemap_lastmod(sitemap, url, lastmod) VALUES('m', 'a', '2026-01-02'), ('n', 'a', 'soon')");
  EXPECT_EQ(rows(pages::sitemap_lastmods(db)), (V{"a 2026-01-02", "a soon"}));

  db.exec(
      "INSERT INTO external(url, status, final_url, final_status, hops, error) VALUES"
      "('https://z.test/', 404, '', 404, 0, ''), ('https://b.test/', 0, '', 0, 0, 'dns'),"
      "('https://B.test/', 301, 'https://c.test/', 200, 1, '')");
  V by_url;
  for (auto st = links::external_by_url(db); st.step();) by_url.push_back(st.text(0) + " " + st.text(3));
  EXPECT_EQ(by_url, (V{"https://B.test/ 200", "https://b.test/ 0", "https://z.test/ 404"}));
}

// The targets on hosts under a domain, each once: the domain right after a
// dot and right before a slash.
TEST(CrawlReads, TargetsUnderADomain) {
  auto db = crawl();
  db.exec("INSERT INTO links(src, dst) VALUES('a', 'https://shop.d.test/x'), ('b', 'https://shop.d.test/x'),"
          "('a', 'https://d.test/'), ('a', 'https://evild.test/'), ('a', 'https://d.test.cdn.net/'),"
          "('a', 'https://a.b.d.test/y?q'), ('a', NULL)");
  V got;
  for (auto st = links::targets_under(db, "d.test"); st.step();) got.push_back(st.text(0));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (V{"https://a.b.d.test/y?q", "https://shop.d.test/x"}));
}

// What the later stages left, and the settings as stored.
TEST(CrawlReads, StagesAndSettingsAsStored) {
  auto db = crawl();
  EXPECT_EQ(stages::rendered_count(db), 1);
  EXPECT_EQ(stages::rendered_body(db, "a"), std::string(1, '\0'));
  EXPECT_EQ(stages::rendered_body(db, "b"), std::nullopt);
  db.exec("INSERT INTO probes(url, status, purpose, body) VALUES('k', 200, 'indexnow key file', 'key'),"
          "('k', 'none', 'indexnow key file', NULL), ('m', 200, 'mobile', 'x')");
  const auto answers = stages::probe_answers(db, "indexnow key file");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].body, "key");
  EXPECT_EQ(answers[1].status, std::nullopt);  // a text status is none
  db.exec("INSERT INTO settings VALUES('start', 'https://s.test/'), ('render', NULL)");
  const auto values = vekra_crawldb::settings::values(db);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(values[1].second.is_null());
  EXPECT_EQ(vekra_crawldb::settings::all(db).at("render"), "");
  const auto texts = vekra_crawldb::settings::texts(db);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].second, "https://s.test/");
  EXPECT_EQ(texts[1].second, std::nullopt);  // NULL is none, not ""
  db.exec("INSERT INTO settings VALUES(NULL, 'x')");  // a key that is no text is no key
  EXPECT_EQ(vekra_crawldb::settings::texts(db).size(), 2u);
  EXPECT_EQ(vekra_crawldb::settings::values(db).size(), 2u);
  db.exec("DELETE FROM settings WHERE key IS NULL");
  EXPECT_EQ(vekra_crawldb::settings::count(db), 2);
  db.exec("INSERT INTO settings VALUES('rps', ' 40')");
  EXPECT_EQ(vekra_crawldb::settings::text_of(db, vekra_crawldb::settings::RPS), " 40");
  EXPECT_EQ(vekra_crawldb::settings::get(db, vekra_crawldb::settings::RPS), std::nullopt);
}

// What the tracker sending reads: the checks that judged the crawl, in both
// forms of checks_run (with its state column and the older counts only), the
// tickets' states, and the URLs left queued or being fetched (held ones are
// a re-crawl's own and not counted).
TEST(CrawlReads, JudgedChecksTicketStatesAndUnfetchedUrls) {
  auto db = crawl();
  EXPECT_TRUE(stages::judged_checks(db).empty());  // no checks_run yet
  db.exec("CREATE TABLE checks_run(check_id TEXT, findings INT, pages_judged INT)");
  db.exec("INSERT INTO checks_run VALUES('A', 2, 0), ('B', 0, 5), ('C', 0, 0), (7, 1, 1)");
  EXPECT_EQ(stages::judged_checks(db), (std::set<std::string>{"7", "A", "B"}));
  db.exec("DROP TABLE checks_run");
  db.exec("CREATE TABLE checks_run(check_id TEXT, state TEXT)");
  db.exec(
      "INSERT INTO checks_run VALUES('F', 'found'), ('K', 'clean'), ('P', 'partial'), ('N', 'not_checkable'),"
      "('S', NULL)");
  EXPECT_EQ(stages::judged_checks(db), (std::set<std::string>{"F", "K", "P"}));
  db.exec("DROP TABLE checks_run");
  db.exec("CREATE TABLE checks_run(check_id TEXT)");
  EXPECT_TRUE(stages::judged_checks(db).empty());  // neither form: nothing judged

  db.exec(vekra_crawldb::TICKETS);
  db.exec("INSERT INTO tickets(key, state) VALUES('T-1', 'open'), ('T-2', 'fixed')");
  EXPECT_EQ(stages::ticket_states(db), (std::map<std::string, std::string>{{"T-1", "open"}, {"T-2", "fixed"}}));

  EXPECT_EQ(vekra_crawldb::crawler::unfetched(db), 2);  // d and e are queued
  db.exec("INSERT INTO urls(url, kind, depth, state) VALUES('f', 'html', 1, 'fetching'), ('h', 'html', 1, 'held')");
  EXPECT_EQ(vekra_crawldb::crawler::unfetched(db), 3);
  EXPECT_EQ(vekra_crawldb::crawler::waiting(db), 4);  // the crawler's own count holds the held URL
}

// What the crawl pack lists, in the orders it keeps: the renderer's tries,
// the plain inlinks as two passes, the answers by URL with or without the
// later render columns, the check runs of an older table, tickets,
// templates and each page's template.
TEST(CrawlReads, WhatTheCrawlPackLists) {
  auto db = crawl();
  EXPECT_EQ(stages::rendered_tried(db), 2);  // the failed render counts as tried
  EXPECT_EQ(stages::rendered_count(db), 1);

  // Counts per target less the links with a rel (NULL included) give the
  // plain counts.
  std::map<std::string, int64_t> net, plain;
  for (auto st = links::target_counts(db); st.step();) net[st.text(0)] = st.int64(1);
  for (auto st = links::ruled_targets(db); st.step();)
    if (--net[st.text(0)] == 0) net.erase(st.text(0));
  for (auto st = links::plain_counts(db); st.step();) plain[st.text(0)] = st.int64(1);
  EXPECT_EQ(net, plain);
  EXPECT_EQ(net, (std::map<std::string, int64_t>{{"b", 1}}));

  auto listed = [&](bool with_render) {
    V out;
    for (auto st = pages::records(db, with_render); st.step();) {
      EXPECT_EQ(st.column_count(), 13);
      out.push_back((st.is_null(0) ? "NULL" : st.text(0)) + " " + (st.is_null(11) ? "-" : st.text(11)));
    }
    return out;
  };
  db.exec("ALTER TABLE responses ADD COLUMN render_need TEXT; ALTER TABLE responses ADD COLUMN render_why TEXT");
  db.exec("UPDATE responses SET render_need='yes', render_why='script' WHERE url='b'");
  EXPECT_EQ(listed(false), (V{"NULL -", "a -", "b -", "c -", "r -", "x -"}));
  EXPECT_EQ(listed(true), (V{"NULL -", "a -", "b yes", "c -", "r -", "x -"}));

  EXPECT_THROW(stages::check_runs(db), core::sqlite::Error);
  db.exec(vekra_crawldb::CHECKS_RUN);  // an older table: no state or grp
  db.exec(
      "INSERT INTO checks_run(check_id, title, needs, findings) VALUES('B', 'b', 'raw HTML', 2), ('A', 'a', NULL, 0)");
  V runs;
  for (auto st = stages::check_runs(db); st.step();) {
    EXPECT_EQ(st.column_count(), 10);
    runs.push_back(st.text(0) + "|" + st.text(1) + "|" + (st.is_null(7) ? "NULL" : st.text(7)) + "|" + st.text(8) +
                   "|" + st.text(9));
  }
  EXPECT_EQ(runs, (V{"A|a|NULL||", "B|b|raw HTML||"}));
  db.exec("ALTER TABLE checks_run ADD COLUMN state TEXT; UPDATE checks_run SET state='found' WHERE check_id='B'");
  auto st = stages::check_runs(db);
  ASSERT_TRUE(st.step() && st.step());
  EXPECT_EQ(st.text(8), "found");

  db.exec(vekra_crawldb::TICKETS_SCHEMA);
  db.exec(
      "INSERT INTO tickets(key, severity, urls, state) VALUES('T-1', 'review', 3, 'open'), "
      "('T-2', 'fail', 1, 'open'), ('T-3', 'fail', 9, 'open'), ('T-4', 'fail', 5, 'fixed')");
  V keys;
  for (auto t = stages::tickets_by_state(db); t.step();) keys.push_back(t.text(0));
  EXPECT_EQ(keys, (V{"T-4", "T-3", "T-2", "T-1"}));
  db.exec("INSERT INTO templates VALUES('few', 'h1', 2, '/a'), ('many', 'h2', 7, '/b')");
  V names;
  for (auto t = stages::templates_by_pages(db); t.step();) names.push_back(t.text(0) + " " + t.text(3));
  EXPECT_EQ(names, (V{"many /b", "few /a"}));
  db.exec("INSERT INTO url_templates(url, template) VALUES('b', 'many'), ('a', 'few')");
  V of;
  for (auto t = stages::url_templates(db); t.step();) of.push_back(t.text(0) + " " + t.text(1));
  EXPECT_EQ(of, (V{"b many", "a few"}));
}

// What the tickets and the alerts read of other stages' tables: check texts
// and findings in table order, the failing findings' URLs, a page's answer
// as compared, the URLs' states, and the watched pages' links and findings
// through a temporary table that goes with its object.
TEST(CrawlReads, WhatTheTicketsAndTheAlertsRead) {
  auto db = crawl();
  db.exec(vekra_crawldb::CHECKS_SCHEMA);
  db.exec(
      "INSERT INTO checks_run(check_id, title, acceptance, source, needs) VALUES('B', 'b', 'ok', 'crawl', NULL),"
      "('A', 'a', NULL, 'crawl', 'raw HTML')");
  db.exec(
      "INSERT INTO findings VALUES('B', 'b', 'e1', 'fail'), ('A', 'a', 'e2', 'review'), ('A', 'b', 'e3', 'fail'),"
      "('A', NULL, 'e4', 'fail'), (NULL, 'c', 'e5', 'review')");
  EXPECT_EQ(rows_of(stages::check_texts(db)), (V{"B b ok crawl NULL", "A a NULL crawl raw HTML"}));
  EXPECT_EQ(rows_of(stages::findings(db)),
            (V{"B b e1 fail", "A a e2 review", "A b e3 fail", "A NULL e4 fail", "NULL c e5 review"}));
  EXPECT_EQ(rows_of(stages::failing_urls(db)), (V{"b", "b", "NULL"}));
  EXPECT_EQ(rows_of(vekra_crawldb::crawler::url_states(db)), (V{"a fetched NULL", "b fetched NULL", "c fetched NULL",
                                                                "d queued NULL", "e queued NULL", "s skipped sample"}));

  db.exec("UPDATE responses SET title='T', size=12 WHERE url='b'");
  for (int twice = 0; twice < 2; ++twice) {  // asked again on the same connection
    auto b = pages::compared(db, "b");
    ASSERT_TRUE(b->step());
    EXPECT_EQ(b->int64(0), 200);
    EXPECT_EQ(b->text(2), "TEXT/HTML; charset=utf-8");
    EXPECT_EQ(b->text(3), "T");
    EXPECT_EQ(b->int64(7), 12);
    EXPECT_FALSE(b->step());
  }
  EXPECT_FALSE(pages::compared(db, "q")->step());  // not answered

  {
    vekra_crawldb::Watched w(db, {"a", "c", "zz"});
    EXPECT_EQ(rows_of(w.plain_links_out()), (V{"a b"}));  // rel NULL and rel ugc are no plain links
    std::map<std::string, int64_t> per;
    for (auto st = w.findings_per_check(); st.step();) per[st.is_null(0) ? "NULL" : st.text(0)] = st.int64(1);
    EXPECT_EQ(per, (std::map<std::string, int64_t>{{"A", 1}, {"NULL", 1}}));
    vekra_crawldb::Watched again(db, {"b"});  // lays the list anew
    EXPECT_EQ(rows_of(again.findings_per_check()), (V{"A 1", "B 1"}));
  }
  EXPECT_FALSE(db.table_exists("alert_watch"));
}

// The outside data of one source, or of one source and kind.
TEST(CrawlReads, SourceRowsBySourceAndKind) {
  auto db = crawl();
  db.exec("CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
  db.exec("INSERT INTO source_rows VALUES('gsc', 'page', 'https://s.test/', '{}', 1), ('gsc', 'query_page', 'q', '[]', 1),"
          "('backlinks', 'page', NULL, '{\"rating\": 3}', 1)");
  V keys;
  for (auto st = vekra_crawldb::source_rows::of(db, "gsc", "page"); st.step();) keys.push_back(st.text(0));
  EXPECT_EQ(keys, V{"https://s.test/"});
  auto all = vekra_crawldb::source_rows::of(db, "backlinks");
  ASSERT_TRUE(all.step());
  EXPECT_TRUE(all.is_null(0));
  EXPECT_EQ(all.text(1), "{\"rating\": 3}");
  EXPECT_FALSE(all.step());
}

// A source and kind's row ids in table order, the ids of the keys several
// rows share (NULL and "" as one key, a blob apart from a text of the same
// bytes), and the rows read back by id across runs and gaps, with and
// without the index that gives the keys in order.
TEST(CrawlReads, SourceRowIdsAndRowsById) {
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed" : "no index");
    auto db = crawl();
    db.exec("CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
    if (indexed) db.exec("CREATE INDEX source_rows_kind ON source_rows(source, kind, key)");
    db.exec(
        "INSERT INTO source_rows(rowid, source, kind, key, data) VALUES"
        "(1, 'gsc', 'q', 'b', '1'), (2, 'gsc', 'q', 'a', '2'), (3, 'gsc', 'q', 'c', NULL),"
        "(4, 'ga4', 'q', 'a', '4'), (5, 'gsc', 'p', 'a', '5'),"  // another source, another kind
        "(6, 'gsc', 'q', 'a', '6'), (7, 'gsc', 'q', NULL, '7'), (9, 'gsc', 'q', '', '9'),"
        "(10, 'gsc', 'q', CAST('d' AS BLOB), '10'), (11, 'gsc', 'q', 'd', '11'), (12, 'gsc', 'q', 'e', '12'),"
        "(20, 'gsc', 'q', 'f', '20'), (21, 'gsc', 'q', 'b', '21'), (22, 'gsc', 'q', 'g', '22')");
    auto ids = vekra_crawldb::source_rows::ids(db, "gsc", "q");
    EXPECT_EQ(ids.all, (std::vector<int64_t>{1, 2, 3, 6, 7, 9, 10, 11, 12, 20, 21, 22}));
    EXPECT_EQ(ids.shared, (std::vector<int64_t>{1, 2, 6, 7, 9, 21}));
    EXPECT_TRUE(vekra_crawldb::source_rows::ids(db, "gsc", "none").all.empty());
    auto one = vekra_crawldb::source_rows::ids(db, "gsc", "p");
    EXPECT_EQ(one.all, std::vector<int64_t>{5});
    EXPECT_TRUE(one.shared.empty());

    V rows;
    for (vekra_crawldb::source_rows::ById s(db, ids.all); s.step();)
      rows.push_back(std::to_string(s.rowid()) + " " + (s.null_key() ? "NULL" : std::string(s.key())) + " " +
                     (s.null_data() ? "NULL" : std::string(s.data())));
    EXPECT_EQ(rows, (V{"1 b 1", "2 a 2", "3 c NULL", "6 a 6", "7 NULL 7", "9  9", "10 d 10", "11 d 11", "12 e 12",
                       "20 f 20", "21 b 21", "22 g 22"}));
    V picked;
    for (vekra_crawldb::source_rows::ById s(db, {3, 7, 22}); s.step();) picked.push_back(std::to_string(s.rowid()));
    EXPECT_EQ(picked, (V{"3", "7", "22"}));
    vekra_crawldb::source_rows::ById none(db, {});
    EXPECT_FALSE(none.step());
  }
}

// What the check library counts findings, run checks and tickets from, as
// stored and through the views that hide chosen checks: the views are laid
// only when a run or a ticket names a hidden check, leave out the NULL ids
// too, take a quote in an id, and stay on their own connection.
TEST(CrawlReads, CheckResultsAndTheViewsThatHideChecks) {
  const auto dir = vekra_test::fresh_dir("hidden_checks");
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  db.exec(vekra_crawldb::CHECKS_SCHEMA);
  db.exec(vekra_crawldb::TICKETS);
  db.exec("ALTER TABLE checks_run ADD COLUMN state TEXT");
  db.exec(
      "INSERT INTO findings(check_id, url) VALUES('A', '/x'), ('A', '/y'), ('B', '/x'), (NULL, '/z'), "
      "('O''LD', '/x')");
  db.exec(
      "INSERT INTO checks_run(check_id, state, needs) VALUES('A', 'found', NULL), ('B', 'cant', 'raw HTML'), "
      "('O''LD', 'found', '')");
  db.exec(
      "INSERT INTO tickets(key, check_id, state) VALUES('T-1', 'A', 'open'), ('T-2', NULL, NULL), "
      "('T-3', 'O''LD', 'open')");
  using Count = std::pair<std::optional<std::string>, int64_t>;
  using Run = stages::RunState;
  using Ticket = stages::TicketCheck;
  auto per_check = [&] {
    auto v = stages::findings_per_check(db);
    std::sort(v.begin(), v.end());
    return v;
  };
  auto ids = [&] {
    auto v = stages::finding_check_ids(db);
    std::sort(v.begin(), v.end());
    return v;
  };
  auto urls = [&] {
    V out;
    auto st = stages::finding_urls(db);
    while (st.step()) out.push_back((st.is_null(0) ? "NULL" : st.text(0)) + " " + st.text(1));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(per_check(), (std::vector<Count>{{std::nullopt, 1}, {"A", 2}, {"B", 1}, {"O'LD", 1}}));
  EXPECT_EQ(ids(), (V{"", "A", "B", "O'LD"}));
  EXPECT_EQ(urls(), (V{"A /x", "A /y", "B /x", "NULL /z", "O'LD /x"}));
  EXPECT_EQ(stages::run_states(db),
            (std::vector<Run>{{"A", "found", ""}, {"B", "cant", "raw HTML"}, {"O'LD", "found", ""}}));
  EXPECT_EQ(stages::ticket_checks(db),
            (std::vector<Ticket>{{"A", "open"}, {std::nullopt, std::nullopt}, {"O'LD", "open"}}));

  EXPECT_FALSE(stages::hide_checks(db, {}));
  EXPECT_FALSE(stages::hide_checks(db, {"Z"}));  // no run or ticket names it
  EXPECT_EQ(ids().size(), 4u);
  EXPECT_TRUE(stages::hide_checks(db, {"O'LD", "Z"}));
  EXPECT_EQ(per_check(), (std::vector<Count>{{"A", 2}, {"B", 1}}));
  EXPECT_EQ(ids(), (V{"A", "B"}));
  EXPECT_EQ(urls(), (V{"A /x", "A /y", "B /x"}));
  EXPECT_EQ(stages::run_states(db), (std::vector<Run>{{"A", "found", ""}, {"B", "cant", "raw HTML"}}));
  EXPECT_EQ(stages::ticket_checks(db), (std::vector<Ticket>{{"A", "open"}}));
  EXPECT_EQ(stages::findings_count(db), 3);
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM main.findings"), 5);  // the stored rows stay
  auto other = core::sqlite::open_ro((dir / "crawl.sqlite").string());
  EXPECT_EQ(stages::findings_count(other), 5);

  // An older crawl: checks_run without state or needs, no tickets table; a
  // table without check_id gives no run checks.
  auto old = core::sqlite::open_rw((vekra_test::fresh_dir("old_checks") / "crawl.sqlite").string(), true);
  old.exec("CREATE TABLE checks_run(check_id TEXT, title TEXT); CREATE TABLE findings(check_id TEXT, url TEXT)");
  old.exec("INSERT INTO checks_run VALUES('A', 't'), ('O''LD', 't'), (7, 't')");
  EXPECT_EQ(stages::run_states(old), (std::vector<Run>{{"A", "", ""}, {"O'LD", "", ""}, {"7", "", ""}}));
  EXPECT_TRUE(stages::hide_checks(old, {"O'LD"}));
  EXPECT_EQ(stages::run_states(old), (std::vector<Run>{{"A", "", ""}, {"7", "", ""}}));
  EXPECT_THROW(stages::ticket_checks(old), core::Error);
  old.exec("DROP VIEW temp.checks_run; DROP TABLE checks_run; CREATE TABLE checks_run(title TEXT)");
  EXPECT_TRUE(stages::run_states(old).empty());
}

// The agent server's findings pages read through the index, check by check,
// are the pages the one sorted read gave before the index: the same rows in
// the same order for every filter, limit and offset (a null and an empty
// check, one id the prefix of another, rows of one check and page written
// out of evidence order), with and without the views that hide checks.
TEST(CrawlReads, FindingsPagedThroughTheIndexAreTheSortedPages) {
  namespace agent = vekra_crawldb::agent;
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir("findings_pages") / "crawl.sqlite").string(), true);
  db.exec(vekra_crawldb::CHECKS_SCHEMA);
  db.exec(vekra_crawldb::TICKETS_SCHEMA);
  db.exec("INSERT INTO checks_run(check_id) VALUES('A1'), ('OLD')");
  db.exec(
      "INSERT INTO findings VALUES('A10', '/x', 'e3', 'fail'), ('A1', '/y', 'e2', 'fail'), ('A1', '/x', 'z', 'fail'),"
      "('A1', '/x', 'a', 'review'), (NULL, '/x', 'n', 'fail'), ('', '/y', 'empty', 'fail'), ('B', '/z', 'b', 'fail'),"
      "('A1', '/x', 'm', 'fail'), ('OLD', '/x', 'o', 'fail'), ('B', '/x', 'b2', 'fail'), ('A10', '/a', 'e4', 'x'),"
      "('A1', NULL, 'nu', 'fail')");
  db.exec("INSERT INTO url_templates(url, template) VALUES('/x', 'blog'), ('/z', 'blog'), ('/y', 'shop')");
  auto text = [](const std::vector<core::sqlite::Row>& rows) {
    std::string out;
    for (const auto& r : rows) {
      for (const auto& v : r)
        out += (std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string("<null>")) + ",";
      out += ";";
    }
    return out;
  };
  const std::vector<agent::FindingFilter> filters = {
      {}, {"A1", "", ""}, {"", "/x", ""}, {"", "", "blog"}, {"A1", "/x", "blog"}, {"none", "", ""}};
  // Every page of every filter, by the sorted read of the table (the
  // connection has no index yet).
  auto pages = [&] {
    std::vector<std::string> out;
    for (const auto& f : filters) {
      const auto per = agent::findings_per_check(db, f);
      for (int64_t limit : {1, 2, 3, 5, 50})
        for (int64_t offset = 0; offset <= 14; ++offset)
          out.push_back(text(agent::findings(db, f, limit, offset)) + "|" +
                        text(agent::findings(db, f, per, limit, offset)));
    }
    return out;
  };
  ASSERT_FALSE(vekra_crawldb::has_table(db, "findings_by_check"));
  const auto sorted = pages();
  EXPECT_TRUE(stages::hide_checks(db, {"OLD"}));
  const auto sorted_hidden = pages();
  db.exec("DROP VIEW temp.findings; DROP VIEW temp.checks_run; DROP VIEW temp.tickets");

  vekra_crawldb::results::index_findings(db);
  ASSERT_TRUE(vekra_crawldb::has_table(db, "findings_by_check"));
  EXPECT_EQ(pages(), sorted);
  EXPECT_TRUE(stages::hide_checks(db, {"OLD"}));
  EXPECT_EQ(pages(), sorted_hidden);
  EXPECT_NE(sorted, sorted_hidden);
  EXPECT_EQ(text(agent::findings(db, {"A1", "", ""}, 10, 0)),
            "A1,<null>,nu,fail,;A1,/x,z,fail,;A1,/x,a,review,;"
            "A1,/x,m,fail,;A1,/y,e2,fail,;");

  // A whole run's rows are stored again under the index made once after them.
  db.exec("DROP VIEW temp.findings; DROP VIEW temp.checks_run; DROP VIEW temp.tickets");
  vekra_crawldb::results::clear(db);
  EXPECT_FALSE(vekra_crawldb::has_table(db, "findings_by_check"));
}

TEST(CrawlReads, FindingIdsFoundBySeekingAreTheDistinctIdsInOrder) {
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir("finding_ids") / "crawl.sqlite").string(), true);
  db.exec(vekra_crawldb::CHECKS_SCHEMA);
  db.exec(vekra_crawldb::TICKETS_SCHEMA);
  db.exec("INSERT INTO checks_run(check_id) VALUES('A1'), ('OLD')");
  // Ids that begin one another, the empty id, NULL, a number stored as
  // text, a blob (after every text) and ids met more than once.
  db.exec(
      "INSERT INTO findings VALUES('A10', '/x', 'e', 'fail'), ('A1', '/y', 'e', 'fail'), (NULL, '/x', 'n', 'fail'),"
      "('', '/y', 'e', 'fail'), ('B', '/z', 'b', 'fail'), ('A1', '/x', 'm', 'fail'), ('OLD', '/x', 'o', 'fail'),"
      "('A1 ', '/x', 'b', 'fail'), (7, '/a', 'e', 'x'), (x'41', '/a', 'e', 'x'), (NULL, '/y', 'n', 'fail')");
  using Ids = std::vector<std::optional<std::string>>;
  auto scanned = [&] {
    Ids out;
    for (auto s = stages::finding_ids_in_order(db); s.step();)
      out.push_back(s.is_null(0) ? std::nullopt : std::optional<std::string>(s.text(0)));
    return out;
  };
  const Ids all = {std::nullopt, "", "7", "A1", "A1 ", "A10", "B", "OLD", "A"};
  EXPECT_EQ(scanned(), all);
  // Without the index (read as before), with it (by seeks), each also
  // through the views that hide a check.
  for (bool indexed : {false, true}) {
    if (indexed) vekra_crawldb::results::index_findings(db);
    ASSERT_EQ(vekra_crawldb::has_table(db, "findings_by_check"), indexed);
    EXPECT_EQ(stages::finding_ids(db), all) << indexed;
    EXPECT_TRUE(stages::hide_checks(db, {"OLD", "A1"}));
    Ids hidden = all;  // the views' NOT IN keeps no NULL id either
    std::erase(hidden, std::nullopt);
    std::erase(hidden, std::optional<std::string>("OLD"));
    std::erase(hidden, std::optional<std::string>("A1"));
    EXPECT_EQ(scanned(), hidden) << indexed;
    EXPECT_EQ(stages::finding_ids(db), hidden) << indexed;
    db.exec("DROP VIEW temp.findings; DROP VIEW temp.checks_run; DROP VIEW temp.tickets");
  }
  db.exec("DELETE FROM findings");
  EXPECT_EQ(stages::finding_ids(db), Ids{});
}

}  // namespace

// What the check base loads of the crawler's and the later stages' tables:
// each reader's rows in its order, none when the crawl has no such table,
// and an older rendered table's missing columns read as NULL (its audit as
// 0).
TEST(CrawlReads, WhatTheCheckBaseLoads) {
  using Reader = std::optional<core::sqlite::Stmt> (*)(core::sqlite::Db&);
  struct Case {
    const char* table;
    Reader read;
    const char* rows;  // put in an order other than the reader's
    V want;
  };
  const std::vector<Case> cases = {
      {"probes",
       stages::probe_rows,
       "INSERT INTO probes VALUES('z', 200, NULL, 'lang', 'text/html', x'6869'), ('a', NULL, 'b', 'robots', NULL, "
       "NULL)",
       {"z 200 NULL lang text/html hi", "a NULL b robots NULL NULL"}},
      {"urls",
       pages::states_by_url,
       "INSERT INTO urls(url, state, reason, discovered_from) VALUES('z', 'fetched', NULL, 'sitemap'),"
       "('a', 'failed', 'timeout', 'link'), ('m', 'skipped', '', 'sitemap')",
       {"a failed timeout 0", "m skipped  0", "z fetched NULL 0"}},
      {"urls",
       pages::found_in_sitemaps,
       "INSERT INTO urls(url, discovered_from) VALUES('z', 'sitemap'), ('a', 'link'), ('m', 'sitemap'), ('n', NULL)",
       {"m", "z"}},
      {"sitemap_entries",
       pages::sitemap_listings,
       "INSERT INTO sitemap_entries VALUES('s2', 'z'), ('s1', 'a'), ('s1', 'z')",
       {"z s2", "a s1", "z s1"}},
      {"sitemaps",
       pages::sitemap_files,
       "INSERT INTO sitemaps VALUES('s2', 200, 'text/xml', 10, 'urlset', 2, '', 'robots.txt'),"
       "('s1', NULL, NULL, NULL, 'index', NULL, 'timed out', 'guess')",
       // A table without the later entity_locs reads NULL there.
       {"s2 200 10 urlset 2  robots.txt NULL", "s1 NULL NULL index NULL timed out guess NULL"}},
      {"rendered",
       stages::renders_by_url,
       "INSERT INTO rendered(url, state, console_errors, final_url) VALUES('z', 'rendered', 2, 'z/'),"
       "('a', 'failed', NULL, NULL)",
       {"a failed NULL NULL 0", "z rendered 2 z/ 0"}},
      {"lighthouse",
       stages::lighthouse_by_url,
       "INSERT INTO lighthouse(url, family, state) VALUES('z', 'home', 'ok'), ('a', NULL, 'error')",
       {"a NULL error", "z home ok"}},
      {"crux",
       stages::crux_by_url,
       "INSERT INTO crux(key, kind, metrics) VALUES('z', 'url', '{\"lcp\": 1}'), ('o', 'origin', '{}'),"
       "('a', 'url', NULL)",
       {"a NULL", "z {\"lcp\": 1}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    auto db = crawl();
    db.exec(vekra_crawldb::LIGHTHOUSE_SCHEMA);
    db.exec(std::string("DELETE FROM ") + c.table);
    auto empty = c.read(db);
    ASSERT_TRUE(empty);
    EXPECT_EQ(rows_of(std::move(*empty)), V{});
    db.exec(c.rows);
    auto full = c.read(db);
    ASSERT_TRUE(full);
    EXPECT_EQ(rows_of(std::move(*full)), c.want);
    db.exec(std::string("DROP TABLE ") + c.table);
    EXPECT_FALSE(c.read(db));
  }

  auto db = crawl();
  db.exec("DROP TABLE rendered; CREATE TABLE rendered(url TEXT PRIMARY KEY, state TEXT, body BLOB)");
  db.exec("INSERT INTO rendered VALUES('b', 'rendered', x'00'), ('a', 'failed', NULL)");
  EXPECT_EQ(rows_of(std::move(*stages::renders_by_url(db))), (V{"a failed NULL NULL 0", "b rendered NULL NULL 0"}));
  EXPECT_THROW(stages::rendered_audit(db, "b"), core::sqlite::Error);  // no audit column yet
  db.exec("ALTER TABLE rendered ADD COLUMN audit TEXT");
  db.exec("INSERT INTO rendered(url, state, audit) VALUES('c', 'rendered', '{\"n\": 1}'), ('d', 'rendered', '')");
  EXPECT_EQ(rows_of(std::move(*stages::renders_by_url(db))),
            (V{"a failed NULL NULL 0", "b rendered NULL NULL 0", "c rendered NULL NULL 1", "d rendered NULL NULL 0"}));

  // The per-page reads, asked again on the same connection.
  db.exec(vekra_crawldb::LIGHTHOUSE_SCHEMA);
  db.exec("INSERT INTO lighthouse(url, report) VALUES('b', x'0102'), ('a', NULL)");
  using Got = std::optional<std::string>;
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_EQ(stages::rendered_body(db, "b"), Got(std::string(1, '\0')));
    EXPECT_EQ(stages::rendered_body(db, "a"), std::nullopt);  // NULL body
    EXPECT_EQ(stages::rendered_body(db, "q"), std::nullopt);  // no row
    EXPECT_EQ(stages::rendered_audit(db, "c"), Got("{\"n\": 1}"));
    EXPECT_EQ(stages::rendered_audit(db, "d"), Got(""));
    EXPECT_EQ(stages::rendered_audit(db, "a"), std::nullopt);
    EXPECT_EQ(stages::lighthouse_report(db, "b"), Got("\x01\x02"));
    EXPECT_EQ(stages::lighthouse_report(db, "a"), std::nullopt);
    EXPECT_EQ(stages::lighthouse_report(db, "q"), std::nullopt);
  }

  // Whether a source left any row, and all links in table order.
  EXPECT_FALSE(vekra_crawldb::source_rows::any(db, "gsc"));  // no table
  db.exec("CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
  EXPECT_FALSE(vekra_crawldb::source_rows::any(db, "gsc"));
  db.exec("INSERT INTO source_rows VALUES('gsc', 'page', NULL, NULL, NULL)");
  EXPECT_TRUE(vekra_crawldb::source_rows::any(db, "gsc"));
  EXPECT_FALSE(vekra_crawldb::source_rows::any(db, "ga4"));
  EXPECT_EQ(rows_of(links::in_table_order(db)), (V{"a b ", "a b nofollow", "b a NULL", "c b ugc"}));
}
