// The connections of a whole crawl (in this process) against the farm's
// scriptable HTTPS server, which speaks HTTP/1.1 only: robots.txt, the
// probes and the sitemaps go on the connections the pages use, however
// long the link pass keeps them apart; a server that sends an answer
// nobody asked for on a kept connection costs no page its own body; and
// kept connections that die silently on the way lose none of them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/farm/relay.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/options.h"
#include "vekra_crawl/run.h"

namespace vekra_crawl {
namespace {

namespace fs = std::filesystem;
using vekra_test::farm::Exchange;
using vekra_test::farm::Farm;
using vekra_test::farm::FarmOptions;
using vekra_test::farm::SilentRelay;
using vekra_test::farm::TestServer;
using namespace std::chrono_literals;

constexpr int PAGES = 16;
constexpr int RPS = 40;
// The idle time of the crawl's own pool: the link pass (PAGES at RPS, at
// least 0.375 s by the pace) keeps robots.txt and the sitemaps far more
// than this apart.
constexpr double POOL_IDLE = 0.05;

TEST(CrawlConnectionsFarm, RobotsProbesAndSitemapsRideThePagesConnections) {
  const fs::path dir = vekra_test::fresh_dir("crawl_connections");
  FarmOptions fo;
  fo.nginx = false;
  Farm farm(dir / "farm", fo);
  TestServer s(farm.ca().issue("crawl-connections", {"site.test"}));
  s.on("/robots.txt", [](Exchange& ex) {
    ex.respond(200, "User-agent: *\nDisallow:\n", {{"Content-Type", "text/plain"}});
  });
  const std::string sitemap_url = s.url("site.test", "/sitemap.xml");
  s.on("/sitemap.xml", [](Exchange& ex) {
    ex.respond(200, "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"></urlset>",
               {{"Content-Type", "application/xml"}});
  });
  s.otherwise([](Exchange& ex) {
    const std::string& path = ex.request().path;
    int n = -1;
    if (path == "/") n = 0;
    else if (path.starts_with("/p/")) n = std::atoi(path.c_str() + 3);
    if (n < 0 || n >= PAGES) {
      ex.respond(404, "not here", {{"Content-Type", "text/plain"}});
      return;
    }
    std::string body = "<!DOCTYPE html><html><head><title>P" + std::to_string(n) + "</title></head><body>";
    for (int k = 1; k <= 3; ++k) body += "<a href=\"/p/" + std::to_string((n + k) % PAGES) + "\">next</a>";
    ex.respond(200, body + "</body></html>", {{"Content-Type", "text/html"}});
  });

  CommandLine cl =
      parse_command_line({s.url("site.test", "/"), (dir / "crawl").string(), "--rps", std::to_string(RPS)});
  Process proc(system_env(), POOL_IDLE);
  proc.opts = cl.opts;
  core::Loop loop;
  Crawl crawl(proc, cl.run, loop);
  crawl.prepare_request = [&farm](core::http::Request& r) { farm.prepare(r); };
  vekra_test::OutCapture out;
  ASSERT_EQ(loop.run(crawl.main()), 0);

  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  // The home page and its PAGES pages.
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'").value_or(0),
            PAGES + 1);

  // The connections that carried the pages below the home page (the home
  // page is asked by the probes too), and where robots.txt and the
  // sitemap went.
  std::set<int> page_conns, all_conns;
  std::map<std::string, std::set<int>> one_off;
  for (const auto& r : s.requests()) {
    all_conns.insert(r.connection);
    if (r.path.starts_with("/p/")) page_conns.insert(r.connection);
    if (r.path == "/robots.txt" || r.path == "/sitemap.xml") one_off[r.path].insert(r.connection);
  }
  ASSERT_TRUE(one_off.contains("/robots.txt"));
  ASSERT_TRUE(one_off.contains("/sitemap.xml")) << "the sitemap step asks " << sitemap_url;
  for (const auto& [path, conns] : one_off)
    for (int c : conns) EXPECT_TRUE(page_conns.contains(c)) << path << " came on connection " << c << ", no page's";
  // The four workers' connections at most, and one more for the language
  // probe after the fetching closed them.
  EXPECT_LE(all_conns.size(), 5u);
}

// A page answered exactly, then, 20 ms later on the same connection, a
// whole second answer nobody asked for: by then the next request has gone
// out on that connection. Every page is stored with its own body, over
// plain HTTP and over TLS, and the unasked answer is stored for none.
TEST(CrawlConnectionsFarm, AnUnaskedAnswerOnAKeptConnectionIsStoredForNoPage) {
  using namespace std::chrono_literals;
  constexpr int N = 40;
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain HTTP");
    const fs::path dir = vekra_test::fresh_dir(tls ? "crawl_unasked_tls" : "crawl_unasked");
    FarmOptions fo;
    fo.nginx = false;
    Farm farm(dir / "farm", fo);
    TestServer secure(farm.ca().issue("crawl-unasked", {"site.test"}));
    TestServer& s = tls ? secure : farm.server();
    auto page = [](const std::string& title, const std::string& links) {
      return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + links + "</body></html>";
    };
    auto whole = [](const std::string& body) {
      return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body;
    };
    s.on("/robots.txt", [](Exchange& ex) { ex.respond(404, "", {{"Content-Type", "text/plain"}}); });
    std::string links;
    for (int n = 1; n <= N; ++n) links += "<a href=\"/p/" + std::to_string(n) + "\">" + std::to_string(n) + "</a>";
    s.on("/", [=](Exchange& ex) { ex.respond(200, page("Home", links), {{"Content-Type", "text/html"}}); });
    s.otherwise([=](Exchange& ex) {
      const std::string& path = ex.request().path;
      const int n = path.starts_with("/p/") ? std::atoi(path.c_str() + 3) : 0;
      if (n < 1 || n > N) {
        ex.respond(404, "not here", {{"Content-Type", "text/plain"}});
        return;
      }
      ex.send(whole(page("P" + std::to_string(n), "")));
      if (n != 3) return;
      ex.pause(20ms);
      ex.send(whole(page("Unasked", "")));
    });

    CommandLine cl = parse_command_line({s.url("site.test", "/"), (dir / "crawl").string(), "--rps", "50"});
    Process proc(system_env(), POOL_IDLE);
    proc.opts = cl.opts;
    core::Loop loop;
    Crawl crawl(proc, cl.run, loop);
    crawl.prepare_request = [&farm](core::http::Request& r) { farm.prepare(r); };
    vekra_test::OutCapture out;
    ASSERT_EQ(loop.run(crawl.main()), 0);

    auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
    std::vector<std::string> wrong;
    int pages = 0;
    const std::string base = s.url("site.test", "/p/");
    for (int n = 1; n <= N; ++n) {
      const auto title = db.scalar<std::string>("SELECT title FROM responses WHERE url=?", base + std::to_string(n));
      if (title) ++pages;
      if (title != "P" + std::to_string(n)) wrong.push_back(std::to_string(n) + ": " + title.value_or("(none)"));
    }
    EXPECT_EQ(pages, N);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pages with another body, the first " << wrong.front();
    EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM responses WHERE title='Unasked'").value_or(-1), 0);
  }
}

// Between the server and the crawler, a relay that drops connections idle
// for 0.3 s without a word (as NAT gateways and firewalls do, with longer
// timers). Requests sent on such a connection get no answer: each is sent
// again on a new connection, so the sitemap is read and its pages added,
// every probe is answered, and no page is retried or failed.
TEST(CrawlConnectionsFarm, ConnectionsThatDieSilentlyLoseNothing) {
  const fs::path dir = vekra_test::fresh_dir("crawl_connections_silent");
  FarmOptions fo;
  fo.nginx = false;
  Farm farm(dir / "farm", fo);
  TestServer s(farm.ca().issue("crawl-silent", {"site.test"}));
  SilentRelay relay(s.port(), 300ms);
  const std::string base = "https://site.test:" + std::to_string(relay.port());
  constexpr int LINKED = 4, LISTED = 4;
  s.on("/robots.txt", [](Exchange& ex) {
    ex.respond(200, "User-agent: *\nDisallow:\n", {{"Content-Type", "text/plain"}});
  });
  s.on("/llms.txt", [](Exchange& ex) { ex.respond(200, "# Site\n", {{"Content-Type", "text/plain"}}); });
  s.on("/sitemap.xml", [base](Exchange& ex) {
    std::string body = "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (int i = 0; i < LISTED; ++i) body += "<url><loc>" + base + "/s/" + std::to_string(i) + "</loc></url>";
    ex.respond(200, body + "</urlset>", {{"Content-Type", "application/xml"}});
  });
  s.otherwise([](Exchange& ex) {
    const std::string& path = ex.request().path;
    if (path != "/" && !path.starts_with("/p/") && !path.starts_with("/s/")) {
      ex.respond(404, "not here", {{"Content-Type", "text/plain"}});
      return;
    }
    std::string body = "<!DOCTYPE html><html><head><title>" + path + "</title></head><body>";
    if (path == "/")
      for (int k = 0; k < LINKED; ++k) body += "<a href=\"/p/" + std::to_string(k) + "\">page</a>";
    ex.respond(200, body + "</body></html>", {{"Content-Type", "text/html"}});
  });

  CommandLine cl = parse_command_line({base + "/", (dir / "crawl").string(), "--rps", "3"});
  Process proc(system_env());
  proc.opts = cl.opts;
  core::Loop loop;
  Crawl crawl(proc, cl.run, loop);
  crawl.prepare_request = [&farm](core::http::Request& r) { farm.prepare(r); };
  vekra_test::OutCapture out;
  ASSERT_EQ(loop.run(crawl.main()), 0);

  EXPECT_GT(relay.swallowed(), 0) << "no request went on a silent connection: the test shows nothing";
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  auto count = [&](const std::string& sql) { return db.scalar<int64_t>(sql).value_or(-1); };
  EXPECT_EQ(count("SELECT count(*) FROM urls WHERE discovered_from='sitemap' AND state='fetched'"), LISTED);
  EXPECT_EQ(count("SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), 1 + LINKED + LISTED);
  EXPECT_EQ(count("SELECT count(*) FROM urls WHERE state<>'fetched'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ledger_events WHERE state IN ('retry','failed')"), 0);
  EXPECT_EQ(count("SELECT status FROM probes WHERE url LIKE '%/llms.txt'"), 200);
  // Every probe of the site over https was answered (the plain-http form
  // of the start URL cannot be: the server speaks TLS alone).
  EXPECT_EQ(count("SELECT count(*) FROM probes WHERE url LIKE 'https:%' AND (status=0 OR purpose LIKE '%failed%')"), 0);
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='accept_language'").value_or("").find("fail"),
            std::string::npos);
  // Each page asked once by the crawl itself: no answer was lost and asked
  // again as the URL's retry.
  for (int i = 0; i < LISTED; ++i) EXPECT_EQ(s.hits("/s/" + std::to_string(i)), 1) << i;
  EXPECT_EQ(s.hits("/sitemap.xml"), 1);
}

}  // namespace
}  // namespace vekra_crawl
