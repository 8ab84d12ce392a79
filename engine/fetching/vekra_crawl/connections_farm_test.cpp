// The connections of a whole crawl (in this process) against the farm's
// scriptable HTTPS server, which speaks HTTP/1.1 only: robots.txt, the
// probes and the sitemaps go on the connections the pages use, however
// long the link pass keeps them apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/sqlite.h"
#include "tests/farm/farm.h"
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
using vekra_test::farm::TestServer;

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

}  // namespace
}  // namespace vekra_crawl
