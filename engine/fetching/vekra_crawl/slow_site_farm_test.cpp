// Whole crawls against sites that are slow in hostile ways, run as the
// crawler process a user starts: URLs that stall while the rest of the site
// answers, a site that asks to be left alone for an hour, a robots.txt that
// trickles, sitemaps that trickle or stall. The test time scale shrinks the
// crawler's waits and time-outs; the tests judge what was stored, asked and
// said, and bound each crawl only by the runner's generous time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/farm/engine.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace h = vekra_test::farm::handlers;
using vekra_test::farm::Exchange;
using vekra_test::farm::Farm;
using vekra_test::farm::FarmOptions;

FarmOptions server_only() {
  FarmOptions o;
  o.nginx = false;
  return o;
}

core::process::Result crawl(const Farm& farm, const std::string& start, const fs::path& out, const std::string& scale,
                            const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"vekra_crawl", start, out.string(), "--rps", "50"};
  argv.insert(argv.end(), args.begin(), args.end());
  return vekra_test::farm::engine(
      farm, argv, {.env = {{"VEKRA_TEST_TIME_SCALE", scale}, {"VEKRA_ACCEPT_LANGUAGE", "0"}}, .timeout = 240});
}

int64_t count(core::sqlite::Db& db, const std::string& sql) { return db.scalar<int64_t>(sql).value_or(-1); }

std::string setting(core::sqlite::Db& db, const std::string& key) {
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key).value_or("");
}

std::string home_linking(const std::vector<std::string>& paths) {
  std::string home = "<html><head><title>Home</title></head><body><h1>Home</h1>";
  for (const auto& p : paths) home += "<a href=\"" + p + "\">" + p + "</a>";
  return home + "</body></html>";
}

h::Headers text_plain() { return {{"Content-Type", "text/plain"}}; }

// The files the crawl's early probes ask for, answered as missing.
void no_probe_files(vekra_test::farm::TestServer& s) {
  for (const char* p : {"/llms.txt", "/.well-known/ard.json", "/.well-known/ai-catalog.json"}) s.on(p, h::status(404, ""));
}

// An answer whose head comes a short line at a time, each well within the
// read time-out, and never ends.
void head_trickle(Exchange& x) {
  if (!x.send("HTTP/1.1 200 OK\r\n")) return;
  for (int i = 0; i < 2000; ++i)
    if (!x.send("X-Line-" + std::to_string(i) + ": x\r\n") || !x.pause(std::chrono::milliseconds(100))) return;
}

}  // namespace

// Seven URLs that never answer (one stalls after its headers, one trickles
// its body a byte at a time, one its head a line at a time) on a site that
// answers everything else: each fails on its own after its tries (the
// trickling ones at their first, as too slow), the
// rest of the site is crawled, and the crawl is not stopped as unreachable
// nor held by back-offs.
TEST(SlowSiteFarm, StallingUrlsFailOneByOneWhileTheSiteIsCrawledOn) {
  const fs::path dir = vekra_test::fresh_dir("stalling-urls");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  std::vector<std::string> paths, hanging;
  for (int i = 1; i <= 12; ++i) paths.push_back("/p" + std::to_string(i));
  for (int i = 1; i <= 6; ++i) hanging.push_back("/hang" + std::to_string(i));
  std::vector<std::string> all = paths;
  all.insert(all.end(), hanging.begin(), hanging.end());
  s.on("/robots.txt", h::status(404, "", text_plain()));
  for (const auto& p : paths) s.on(p, h::status(200, "<html><head><title>" + p + "</title></head></html>"));
  for (std::size_t i = 0; i + 2 < hanging.size(); ++i) s.on(hanging[i], [](Exchange& x) { x.hold(); });
  s.on(hanging[4], h::stall("<html><head>", 5000));
  s.on(hanging[5], h::trickle("<html>" + std::string(5000, ' ') + "</html>", 1, std::chrono::milliseconds(200)));
  s.on("/heads", head_trickle);
  all.push_back("/heads");
  s.on("/", h::status(200, home_linking(all)));
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  // Idle time 2 s, a request's limit 6 s.
  auto r = crawl(farm, start, out, "0.05");
  ASSERT_EQ(r.code, 0) << r.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(setting(db, "stopped"), "") << r.out;
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), 13);
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state IN ('queued', 'fetching')"), 0);
  const std::string base = start.substr(0, start.size() - 1);
  // A try that went on a kept connection and got no answer begun is sent
  // once more on a new connection (the kept one may have died): each try
  // is one request on a connection of its own, and at most one more on a
  // kept one.
  std::map<std::string, int> fresh, kept;
  std::set<int> conns;
  for (const auto& q : s.requests()) ++(conns.insert(q.connection).second ? fresh : kept)[q.path];
  // The trickling URL is given up on as too slow at its first try: asking
  // again would only trickle again.
  const std::string trickling = hanging.back();
  hanging.pop_back();
  {
    SCOPED_TRACE(trickling);
    EXPECT_EQ(db.scalar<std::string>("SELECT state FROM urls WHERE url=?", base + trickling), "failed");
    const auto reason = db.scalar<std::string>("SELECT reason FROM urls WHERE url=?", base + trickling).value_or("");
    EXPECT_EQ(reason.rfind("TooSlow: the body of " + base + trickling + " came at less than 1,024 bytes a second", 0),
              0u)
        << reason;
    // The reason whole, and the one try it had.
    EXPECT_TRUE(reason.ends_with("bytes in all): given up, not asked again")) << reason;
    EXPECT_EQ(db.scalar<int64_t>("SELECT tries FROM urls WHERE url=?", base + trickling), 1);
    EXPECT_EQ(s.hits(trickling), 1);
  }
  {
    const auto reason = db.scalar<std::string>("SELECT state || ' ' || tries || ' ' || reason FROM urls WHERE url=?",
                                               base + "/heads")
                            .value_or("");
    EXPECT_EQ(reason.rfind("failed 1 TooSlow: the head of the answer of " + base +
                               "/heads came at less than 1,024 bytes a second",
                           0),
              0u)
        << reason;
    EXPECT_EQ(s.hits("/heads"), 1);
  }
  for (const auto& p : hanging) {
    SCOPED_TRACE(p);
    // The stored tries are every request sent: the three tries and those
    // sent again.
    EXPECT_EQ(db.scalar<std::string>("SELECT state || ' ' || tries FROM urls WHERE url=?", base + p),
              "failed " + std::to_string(fresh[p] + kept[p]));
    const auto reason = db.scalar<std::string>("SELECT reason FROM urls WHERE url=?", base + p).value_or("");
    EXPECT_EQ(reason.rfind("ReadTimeout: ", 0), 0u) << reason;
    EXPECT_EQ(fresh[p], 3);
    EXPECT_LE(kept[p], 3);
  }
  // A slow URL sets off no back-off of the whole crawl and no access report.
  EXPECT_EQ(r.out.find("@WAIT"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("@BLOCK"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("No response from"), std::string::npos) << r.out;
}

// The tries stored with a URL (and named in its finding) are the requests
// the server saw for it: a try sent on a kept connection that stays silent
// past its wait is sent once more on a new connection, and that request is
// one of the tries too. The retry budget still counts the crawl's own
// tries: three for a URL that never answers, two retries in the ledger.
TEST(SlowSiteFarm, TheStoredTriesAreEveryRequestSentForTheUrl) {
  const fs::path dir = vekra_test::fresh_dir("tries-sent");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  struct Row {
    const char* path;
    vekra_test::farm::Handler handler;
    const char* state;
    int retries;  // the budget's retries, in the ledger
  };
  const std::vector<Row> rows = {
      {"/silent", [](Exchange& x) { x.hold(); }, "failed", 2},
      {"/silent-too", [](Exchange& x) { x.hold(); }, "failed", 2},
      {"/head-then-silent", h::stall("<html><head>", 900), "failed", 2},
      {"/busy", h::status(503, "busy"), "fetched", 2},
      {"/fine", h::status(200, "<title>Fine</title>"), "fetched", 0},
  };
  std::vector<std::string> paths;
  for (int i = 1; i <= 16; ++i) paths.push_back("/p" + std::to_string(i));
  for (const auto& p : paths) s.on(p, h::status(200, "<html><head><title>" + p + "</title></head></html>"));
  std::vector<std::string> linked = paths;
  for (const auto& r : rows) {
    s.on(r.path, r.handler);
    linked.push_back(r.path);
  }
  s.on("/robots.txt", h::status(404, "", text_plain()));
  no_probe_files(s);
  s.on("/", h::status(200, home_linking(linked)));
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  auto r = crawl(farm, start, out, "0.05");
  ASSERT_EQ(r.code, 0) << r.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  const std::string base = start.substr(0, start.size() - 1);
  int sent_again = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const int hits = s.hits(row.path);
    EXPECT_EQ(db.scalar<std::string>("SELECT state || ' ' || tries FROM urls WHERE url=?", base + row.path),
              std::string(row.state) + " " + std::to_string(hits));
    EXPECT_EQ(count(db, "SELECT count(*) FROM ledger_events WHERE state='retry' AND url='" + base + row.path + "'"),
              row.retries);
    sent_again += hits - (row.retries + 1);
  }
  // The silent URLs' tries went on kept connections at least once, or the
  // rows above showed nothing.
  EXPECT_GT(sent_again, 0);
}

// While one URL keeps its request waiting, the crawl asks for the rest of
// the site: the slow URL answers once every other page was asked for (or
// after 20 s, well inside its 25 s time-out), and is stored from that one
// request.
TEST(SlowSiteFarm, OtherUrlsGoOnWhileOneIsSlow) {
  const fs::path dir = vekra_test::fresh_dir("slow-one");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  std::vector<std::string> paths{"/slow"};
  for (int i = 1; i <= 60; ++i) paths.push_back("/p" + std::to_string(i));
  s.on("/", h::status(200, home_linking(paths)));
  s.on("/robots.txt", h::status(404, "", text_plain()));
  no_probe_files(s);
  for (std::size_t i = 1; i < paths.size(); ++i) s.on(paths[i], h::status(200, "<title>" + paths[i] + "</title>"));
  auto all_asked = std::make_shared<std::atomic<bool>>(false);
  s.on("/slow", [&s, all_asked](Exchange& x) {
    for (int i = 0; i < 400 && !*all_asked; ++i) {
      *all_asked = s.hits("/p60") > 0 && s.hits("/p1") > 0;
      if (!*all_asked && !x.pause(std::chrono::milliseconds(50))) return;
    }
    x.respond(200, "<title>Slow</title>", {{"Content-Type", "text/html"}});
  });
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  auto r = crawl(farm, start, out, "1");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(*all_asked) << "the crawl waited for the slow URL";
  EXPECT_EQ(s.hits("/slow"), 1);
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), 62);
  EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url LIKE '%/slow'"), "Slow");
}

// A site that stops taking connections still stops the crawl as
// unreachable, after the failed connections in a row.
TEST(SlowSiteFarm, ASiteThatRefusesConnectionsStillStopsTheCrawl) {
  const fs::path dir = vekra_test::fresh_dir("refusing-site");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  std::vector<std::string> paths;
  for (int i = 1; i <= 30; ++i) paths.push_back("/p" + std::to_string(i));
  s.on("/robots.txt", h::status(404, "", text_plain()));
  s.on("/", h::status(200, home_linking(paths)));
  for (const auto& p : paths) s.on(p, h::reset());
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  auto r = crawl(farm, start, out, "0.01");
  ASSERT_EQ(r.code, 0) << r.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  const std::string stopped = setting(db, "stopped");
  EXPECT_EQ(stopped.rfind("by the site after ", 0), 0u) << stopped << "\n" << r.out;
  EXPECT_NE(r.out.find("@WAIT\t0"), std::string::npos) << r.out;
}

// A site that answers 429 and asks (Retry-After) to come back in an hour:
// once that is said nothing more is asked, neither the start URL again nor
// any sitemap, and the crawl stops saying so and when to resume. The same
// holds for the date form of the header, and when the sitemaps say it.
TEST(SlowSiteFarm, ALongRetryAfterStopsTheCrawlAndNothingMoreIsAsked) {
  struct Case {
    const char* name;
    bool from_sitemaps;  // the sitemaps are read first, and say it
    bool date;           // the header is an HTTP date an hour ahead
  } cases[] = {{"retry-after-page", false, false}, {"retry-after-date", false, true}, {"retry-after-sitemap", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = vekra_test::fresh_dir(c.name);
    Farm farm(dir / "farm", server_only());
    auto& s = farm.server();
    auto stamp = [] {
      const std::time_t t = std::time(nullptr) + 3600;
      char buf[64];
      std::tm tm{};
      gmtime_r(&t, &tm);
      std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
      return std::string(buf);
    };
    const std::string later = c.date ? stamp() : std::string("3600");
    s.on("/robots.txt", h::status(200, "User-agent: *\nAllow: /\n", text_plain()));
    vekra_test::farm::Handler busy = h::retry_after(429, later);
    if (c.from_sitemaps) {
      s.on("/", h::status(200, home_linking({"/a"})));
      s.on("/sitemap_index.xml", busy);
      s.on("/sitemap.xml", busy);
    } else {
      s.otherwise(busy);
    }
    const std::string start = farm.server_url("site.test", "/");
    const fs::path out = dir / "crawl";
    auto r = crawl(farm, start, out, "0.01", c.from_sitemaps ? std::vector<std::string>{"--from-sitemaps"}
                                                             : std::vector<std::string>{});
    ASSERT_EQ(r.code, 0) << r.out;
    // The first answer that asked to wait is the last request.
    const auto reqs = s.requests();
    std::size_t first = reqs.size();
    for (std::size_t i = 0; i < reqs.size(); ++i)
      if (reqs[i].path != "/robots.txt" && reqs[i].path.rfind("/.well-known/", 0) != 0 && reqs[i].path != "/llms.txt" &&
          (c.from_sitemaps ? reqs[i].path.find("sitemap") != std::string::npos
                           : reqs[i].headers.get("accept").value_or("").find("text/html") != std::string::npos)) {
        first = i;
        break;
      }
    ASSERT_LT(first, reqs.size());
    EXPECT_EQ(reqs.size(), first + 1) << "asked after the site said to wait: " << reqs.back().target;
    auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
    const std::string stopped = setting(db, "stopped");
    EXPECT_EQ(stopped.rfind("by the site after 0 fetched: ", 0), 0u) << stopped;
    EXPECT_NE(stopped.find("asked to be asked again in "), std::string::npos) << stopped;
    EXPECT_NE(stopped.find("resume the crawl after "), std::string::npos) << stopped;
    EXPECT_NE(r.out.find("stopped: site.test answered 429 and asked to be asked again in "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Vekra does not solve challenges"), std::string::npos) << r.out;
    EXPECT_NE(setting(db, "sitemaps_not_read"), "");
    // The start URL stays queued for the resume.
    EXPECT_EQ(db.scalar<std::string>("SELECT state FROM urls WHERE url=?", start), "queued");
  }
}

// A robots.txt that trickles until the request's limit ends it: the access
// report names robots.txt, not the site's address.
TEST(SlowSiteFarm, ATricklingRobotsTxtIsNamedInTheAccessReport) {
  const fs::path dir = vekra_test::fresh_dir("robots-trickling");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  s.on("/", h::status(200, home_linking({"/a"})));
  s.on("/robots.txt", h::trickle("User-agent: *\nAllow: /\n" + std::string(100000, '#'), 1,
                                 std::chrono::milliseconds(100)));
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  // A request's limit 3 s, three tries.
  auto r = crawl(farm, start, out, "0.05");
  ASSERT_EQ(r.code, 0) << r.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(setting(db, "robots_status"), "failed: ReadTimeout");
  const core::Json access = core::json::parse(setting(db, "access"));
  EXPECT_EQ(access["code"], "robots_unreachable");
  EXPECT_EQ(access["head"], "robots.txt could not be read");
  EXPECT_NE(access["text"].get<std::string>().find("robots.txt"), std::string::npos) << access;
  EXPECT_EQ(r.out.find("No response from"), std::string::npos) << r.out;
  EXPECT_EQ(s.hits("/"), 0);
}

// Sitemaps that trickle a byte at a time (one its head a line at a time),
// and an index of many children of
// which two in three send their headers and then nothing (never three in a
// row, so the index is not left for them): each is given up after its idle
// time and asked once, the whole reading ends at its limit with what it has,
// the crawl says what was cut and crawls on.
TEST(SlowSiteFarm, SlowSitemapsAreCutAndTheCrawlGoesOn) {
  const fs::path dir = vekra_test::fresh_dir("slow-sitemaps");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  const std::string b = farm.server_url("site.test", "");
  constexpr int CHILDREN = 400;
  std::string index = "<sitemapindex><sitemap><loc>" + b + "/good.xml</loc></sitemap>";
  for (int i = 0; i < CHILDREN; ++i) index += "<sitemap><loc>" + b + "/child" + std::to_string(i) + ".xml</loc></sitemap>";
  index += "</sitemapindex>";
  s.on("/robots.txt", h::status(200,
                                "User-agent: *\nAllow: /\nSitemap: " + b + "/trickle.xml\nSitemap: " + b +
                                    "/heads.xml\nSitemap: " + b + "/index.xml\n",
                                text_plain()));
  s.on("/", h::status(200, home_linking({"/a"})));
  s.on("/a", h::status(200, "<title>A</title>"));
  s.on("/listed", h::status(200, "<title>Listed</title>"));
  const std::string urlset = "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                             "<url><loc>" + b + "/listed</loc></url></urlset>";
  s.on("/trickle.xml", h::trickle(urlset + std::string(100000, ' '), 1, std::chrono::milliseconds(50)));
  s.on("/heads.xml", head_trickle);
  s.on("/index.xml", h::status(200, index, {{"Content-Type", "application/xml"}}));
  s.on("/good.xml", h::status(200, urlset, {{"Content-Type", "application/xml"}}));
  no_probe_files(s);
  const std::string empty_set =
      "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"></urlset>";
  s.otherwise([empty_set](Exchange& x) {
    const std::string path = x.request().path;
    const auto digits = path.find_first_of("0123456789");
    if (path.starts_with("/child") && digits != std::string::npos && std::stoi(path.substr(digits)) % 3 == 2) {
      x.respond(200, empty_set, {{"Content-Type", "application/xml"}});
      return;
    }
    x.send_head(200, {{"Content-Type", "application/xml"}, {"Content-Length", "100000"}});
    x.hold();
  });
  const std::string start = b + "/";
  const fs::path out = dir / "crawl";
  // Idle time 2 s, the reading's limit 36 s.
  auto r = crawl(farm, start, out, "0.02");
  ASSERT_EQ(r.code, 0) << r.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(setting(db, "stopped"), "");
  // The pages, the one a sitemap listed included.
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), 3);
  EXPECT_EQ(s.hits("/trickle.xml"), 1);
  const auto trickled = db.scalar<std::string>("SELECT error FROM sitemaps WHERE url=?", b + "/trickle.xml").value_or("");
  EXPECT_EQ(trickled.rfind("too slow: ", 0), 0u) << trickled;
  EXPECT_EQ(s.hits("/heads.xml"), 1);
  const auto heads = db.scalar<std::string>("SELECT error FROM sitemaps WHERE url=?", b + "/heads.xml").value_or("");
  EXPECT_EQ(heads.rfind("too slow: ", 0), 0u) << heads;
  // Each stalled child was asked once, and not all of them were reached.
  const int64_t asked = count(db, "SELECT count(*) FROM sitemaps WHERE url LIKE '%/child%'");
  EXPECT_GT(asked, 0);
  EXPECT_LT(asked, CHILDREN);
  for (int i = 0; i < CHILDREN; ++i) EXPECT_LE(s.hits("/child" + std::to_string(i) + ".xml"), 1) << i;
  EXPECT_EQ(count(db,
                  "SELECT count(*) FROM sitemaps WHERE url LIKE '%/child%' AND error NOT LIKE 'ReadTimeout: %' "
                  "AND error<>''"),
            0);
  EXPECT_GT(count(db, "SELECT count(*) FROM sitemaps WHERE url LIKE '%/child%' AND error LIKE 'ReadTimeout: %'"),
            asked / 2);
  const std::string unread = setting(db, "sitemaps_not_read");
  EXPECT_EQ(unread.rfind("the sitemap reading stopped at its limit of ", 0), 0u) << unread;
  EXPECT_EQ(unread.find("left the index"), std::string::npos) << unread;
  EXPECT_NE(unread.find(std::to_string(CHILDREN - asked) + " sitemaps found were not read"), std::string::npos) << unread;
  EXPECT_NE(r.out.find("@NOTE\tsitemap\tThe sitemap reading stopped at its limit of "), std::string::npos) << r.out;
}

// A sitemap index whose children all send their headers and then nothing
// (1,000 and 5,000 of them), the crawl seeded from the sitemaps: after a few
// children in a row stalled the rest of the index is left, so the reading
// ends long before its limit; the note says how many were not read, and the
// pages the readable sitemap lists are crawled.
TEST(SlowSiteFarm, AnIndexOfStallingChildrenIsLeftAfterAFewInARow) {
  for (int children : {1000, 5000}) {
    SCOPED_TRACE(std::to_string(children) + " children");
    const fs::path dir = vekra_test::fresh_dir("stalling-children-" + std::to_string(children));
    Farm farm(dir / "farm", server_only());
    auto& s = farm.server();
    const std::string b = farm.server_url("site.test", "");
    std::string index = "<sitemapindex><sitemap><loc>" + b + "/good.xml</loc></sitemap>";
    for (int i = 0; i < children; ++i)
      index += "<sitemap><loc>" + b + "/child" + std::to_string(i) + ".xml</loc></sitemap>";
    index += "</sitemapindex>";
    s.on("/robots.txt", h::status(200, "User-agent: *\nAllow: /\nSitemap: " + b + "/index.xml\n", text_plain()));
    s.on("/", h::status(200, home_linking({"/a"})));
    s.on("/a", h::status(200, "<title>A</title>"));
    s.on("/listed", h::status(200, "<title>Listed</title>"));
    s.on("/index.xml", h::status(200, index, {{"Content-Type", "application/xml"}}));
    s.on("/good.xml", h::status(200,
                                "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                                "<url><loc>" +
                                    b + "/listed</loc></url></urlset>",
                                {{"Content-Type", "application/xml"}}));
    no_probe_files(s);
    s.otherwise([](Exchange& x) {
      x.send_head(200, {{"Content-Type", "application/xml"}, {"Content-Length", "100000"}});
      x.hold();
    });
    const fs::path out = dir / "crawl";
    // Idle time 2 s, the reading's limit 36 s: more than the three stalls
    // cost, far less than the children would.
    auto r = crawl(farm, b + "/", out, "0.02", {"--from-sitemaps"});
    ASSERT_EQ(r.code, 0) << r.out;
    auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
    EXPECT_EQ(setting(db, "stopped"), "");
    EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), 3);
    EXPECT_EQ(db.scalar<std::string>("SELECT state FROM urls WHERE url=?", b + "/listed"), "fetched");
    // Three children asked, each once; none after them.
    EXPECT_EQ(count(db, "SELECT count(*) FROM sitemaps WHERE url LIKE '%/child%'"), 3);
    EXPECT_EQ(count(db, "SELECT count(*) FROM sitemaps WHERE url LIKE '%/child%' AND error LIKE 'ReadTimeout: %'"), 3);
    int hit = 0;
    for (int i = 0; i < children; ++i) hit += s.hits("/child" + std::to_string(i) + ".xml");
    EXPECT_EQ(hit, 3);
    const std::string unread = setting(db, "sitemaps_not_read");
    EXPECT_EQ(unread, "the sitemap reading left the index " + b +
                          "/index.xml after 3 sitemaps of it in a row stalled: " + std::to_string(children - 3) +
                          " sitemaps it lists were not read, and the crawl goes on with the URLs of those read");
    EXPECT_NE(r.out.find("@NOTE\tsitemap\tThe sitemap reading left the index "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("stopped at its limit"), std::string::npos) << r.out;
  }
}

namespace {

// An answer sent as raw bytes: `early` at once, then a silence while the
// server works, then `rest` in pieces of `piece` bytes every `gap`.
vekra_test::farm::Handler flushed_early(std::string early, std::chrono::milliseconds silence, std::string rest,
                                        std::size_t piece, std::chrono::milliseconds gap) {
  return [=](Exchange& x) {
    if (!x.send(early) || !x.pause(silence)) return;
    for (std::size_t at = 0; at < rest.size(); at += piece)
      if (!x.send(std::string_view(rest).substr(at, piece)) || (at + piece < rest.size() && !x.pause(gap))) return;
  };
}

std::string page_of(const std::string& title, std::size_t size) {
  const std::string head = "<html><head><title>" + title + "</title></head><body>";
  const std::string tail = "<p>end</p></body></html>";
  return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

std::string head_of(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string chunk(std::string_view bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + std::string(bytes) + "\r\n";
}

}  // namespace

// A sound slow page whose server sends something at once (an early hint, or
// its head and the start of its body) and then works for a while before the
// rest comes at a few kilobytes a second is read whole: the least speed is
// judged as curl's --speed-limit 1024 --speed-time judges it, given up only
// when the speed stayed below 1,024 bytes a second for the whole window,
// whatever came before the silence. A body or a head that trickles is still
// given up. The time scale is 0.2: a read time-out of 5 s, a window of 6 s;
// each silence is 3 s or 4 s (15 s or 20 s unscaled), each rest comes at
// 1.5 or 4 KB a second.
TEST(SlowSiteFarm, APageFlushedEarlyThenMadeSlowlyIsReadWholeAndATrickleIsStillGivenUp) {
  using std::chrono::milliseconds;
  const fs::path dir = vekra_test::fresh_dir("flushed-early");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  struct Shape {
    std::string path;
    std::size_t size;  // the page's body
    std::function<vekra_test::farm::Handler(const std::string&)> handler;
  };
  const std::string hint = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload; as=style\r\n\r\n";
  const std::vector<Shape> whole = {
      {"/hint", 9000,
       [&](const std::string& b) { return flushed_early(hint, milliseconds(3000), head_of(b.size()) + b, 150, milliseconds(100)); }},
      {"/early-head", 10000,
       [](const std::string& b) {
         return flushed_early(head_of(b.size()) + b.substr(0, 1024), milliseconds(3000), b.substr(1024), 150,
                              milliseconds(100));
       }},
      {"/early-head-longer", 20000,
       [](const std::string& b) {
         return flushed_early(head_of(b.size()) + b.substr(0, 1024), milliseconds(4000), b.substr(1024), 400,
                              milliseconds(100));
       }},
      {"/early-chunk", 10000,
       [](const std::string& b) {
         std::string rest;
         for (std::size_t at = 1024; at < b.size(); at += 150) rest += chunk(b.substr(at, 150));
         return flushed_early("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                  chunk(b.substr(0, 1024)),
                              milliseconds(3000), rest + "0\r\n\r\n", 160, milliseconds(100));
       }},
      {"/head-then-body", 9000,
       [](const std::string& b) { return flushed_early(head_of(b.size()), milliseconds(3000), b, 150, milliseconds(100)); }},
  };
  std::vector<std::string> paths;
  for (const Shape& w : whole) {
    s.on(w.path, w.handler(page_of(w.path, w.size)));
    paths.push_back(w.path);
  }
  // Given up: a body that trickles after its early bytes, and a head that
  // trickles.
  const std::string slow = page_of("/trickle", 20000);
  s.on("/trickle", flushed_early(head_of(slow.size()) + slow.substr(0, 1024), milliseconds(1000), slow.substr(1024),
                                 30, milliseconds(100)));
  s.on("/heads", head_trickle);
  paths.push_back("/trickle");
  paths.push_back("/heads");
  s.on("/robots.txt", h::status(404, "", text_plain()));
  no_probe_files(s);
  s.on("/", h::status(200, home_linking(paths)));
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  auto r = crawl(farm, start, out, "0.2");
  ASSERT_EQ(r.code, 0) << r.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  const std::string base = start.substr(0, start.size() - 1);
  for (const Shape& w : whole) {
    SCOPED_TRACE(w.path);
    EXPECT_EQ(db.scalar<std::string>("SELECT state || ' ' || tries FROM urls WHERE url=?", base + w.path), "fetched 1");
    EXPECT_EQ(db.scalar<int64_t>("SELECT size FROM responses WHERE url=?", base + w.path), w.size);
    EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url=?", base + w.path), w.path);
    EXPECT_EQ(s.hits(w.path), 1);
  }
  for (const auto& [path, part] : std::vector<std::pair<std::string, std::string>>{
           {"/trickle", "the body of "}, {"/heads", "the head of the answer of "}}) {
    SCOPED_TRACE(path);
    const auto said =
        db.scalar<std::string>("SELECT state || ' ' || tries || ' ' || reason FROM urls WHERE url=?", base + path)
            .value_or("");
    EXPECT_EQ(said.rfind("failed 1 TooSlow: " + part + base + path + " came at less than 1,024 bytes a second", 0), 0u)
        << said;
    EXPECT_EQ(s.hits(path), 1);
  }
}

// Over HTTP/1.1 a kept connection carries one request at a time, so the
// site files the crawl's start asks after the first (llms.txt, whose answer
// tells the protocol) go side by side, each on a connection of its own, as
// connections opened at once would: a server that answers the two agent
// manifests and the Markdown form of "/" only once all three were asked
// answers all three, each seeing the others asked, and their rows are
// stored as they came.
TEST(SlowSiteFarm, TheSiteFilesOfTheStartAreAskedSideBySideOverHttp11) {
  const fs::path dir = vekra_test::fresh_dir("files-side-by-side");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  const std::vector<std::string> files = {"/.well-known/ard.json", "/.well-known/ai-catalog.json"};
  auto markdown_asked = std::make_shared<std::atomic<bool>>(false);
  auto all_asked = [&s, files, markdown_asked] {
    for (const auto& f : files)
      if (s.hits(f) == 0) return false;
    return markdown_asked->load();
  };
  // Each answers once all were asked (or after 10 s, well inside the 20 s
  // its request may wait), and counts whether all were.
  auto together = std::make_shared<std::atomic<int>>(0);
  auto once_all_asked = [all_asked, together](Exchange& x, const std::string& body, const std::string& type) {
    bool all = false;
    for (int i = 0; i < 200 && !(all = all_asked()); ++i)
      if (!x.pause(std::chrono::milliseconds(50))) return;
    if (all) ++*together;
    x.respond(200, body, {{"Content-Type", type}});
  };
  for (const auto& f : files)
    s.on(f, [once_all_asked, f](Exchange& x) { once_all_asked(x, "file " + f, "application/json"); });
  s.on("/llms.txt", h::status(200, "# Site", text_plain()));
  s.on("/", [once_all_asked, markdown_asked](Exchange& x) {
    if (x.request().headers.get("accept").value_or("") == "text/markdown") {
      *markdown_asked = true;
      once_all_asked(x, "# Home", "text/markdown");
      return;
    }
    x.respond(200, "<html><head><title>Home</title></head></html>", {{"Content-Type", "text/html"}});
  });
  s.on("/robots.txt", h::status(200, "User-agent: *\nAllow: /\n", text_plain()));
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  auto r = crawl(farm, start, out, "1");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(together->load(), 3);
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  const std::string base = start.substr(0, start.size() - 1);
  EXPECT_EQ(db.scalar<std::string>("SELECT status || ' ' || cast(body AS TEXT) FROM probes WHERE url=?",
                                   base + "/llms.txt"),
            "200 # Site");
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(db.scalar<std::string>("SELECT status || ' ' || cast(body AS TEXT) FROM probes WHERE url=?", base + f),
              "200 file " + f);
  }
  EXPECT_EQ(db.scalar<std::string>("SELECT status || ' ' || content_type FROM probes WHERE purpose='markdown version'"),
            "200 text/markdown");
  // Each on a connection of its own.
  std::set<int> conns;
  for (const auto& q : s.requests())
    if (q.path.starts_with("/.well-known/") || (q.path == "/" && q.headers.get("accept").value_or("") == "text/markdown"))
      conns.insert(q.connection);
  EXPECT_EQ(conns.size(), 3u);
}
