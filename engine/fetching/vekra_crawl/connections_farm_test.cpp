// The connections of a whole crawl (in this process) against the farm's
// scriptable HTTPS server, which speaks HTTP/1.1 only: robots.txt, the
// probes and the sitemaps go on the connections the pages use, however
// long the link pass keeps them apart; a server that sends an answer
// nobody asked for on a kept connection costs no page its own body; and
// kept connections that die silently on the way lose none of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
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

// One crawl in this process over the farm's servers, as the job would start
// it: its exit code and the lines it printed.
struct Ran {
  int exit;
  std::string out;
};
Ran run_crawl(Farm& farm, const std::vector<std::string>& args, double keep_idle = POOL_IDLE) {
  CommandLine cl = parse_command_line(args);
  Process proc(system_env(), keep_idle);
  proc.opts = cl.opts;
  core::Loop loop;
  Crawl crawl(proc, cl.run, loop);
  crawl.prepare_request = [&farm](core::http::Request& r) { farm.prepare(r); };
  vekra_test::OutCapture out;
  const int exit = loop.run(crawl.main());
  return {exit, out.text()};
}

// The page a "/p/N" request of a site of `pages` pages asks for, or 0 once
// any other request was answered 404.
int page_asked(Exchange& ex, int pages) {
  const std::string& path = ex.request().path;
  const int n = path.starts_with("/p/") ? std::atoi(path.c_str() + 3) : 0;
  if (n >= 1 && n <= pages) return n;
  ex.respond(404, "not here", {{"Content-Type", "text/plain"}});
  return 0;
}

// One case's farm without nginx, in a fresh folder, and the site's
// server: the farm's own plain HTTP one, or an HTTPS one of the case's
// for these host names.
struct CaseSite {
  fs::path dir;
  Farm farm;
  TestServer secure;
  TestServer& s;
  CaseSite(const std::string& name, bool tls, const std::vector<std::string>& hosts = {"site.test"})
      : dir(vekra_test::fresh_dir(name)),
        farm(dir / "farm", without_nginx()),
        secure(farm.ca().issue(name, hosts)),
        s(tls ? secure : farm.server()) {}
  static FarmOptions without_nginx() {
    FarmOptions fo;
    fo.nginx = false;
    return fo;
  }
};

// A whole 200 answer with Content-Length, as raw bytes for Exchange::send.
std::string whole_answer(const std::string& body, const std::string& type) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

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

  const Ran ran = run_crawl(farm, {s.url("site.test", "/"), (dir / "crawl").string(), "--rps", std::to_string(RPS)});
  ASSERT_EQ(ran.exit, 0);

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
  // The four workers' connections at most, one each for the three site
  // files asked side by side after the first (over HTTP/1.1), and one more
  // for the language probe after the fetching closed them.
  EXPECT_LE(all_conns.size(), 8u);
}

// Over HTTP/2 (the farm's nginx): robots.txt, the site's other files (its
// llms.txt and the probes' files, asked before the first page) and the pages
// all ride the one connection robots.txt opened, none on an HTTP/1.1
// connection of its own.
TEST(CrawlConnectionsFarm, OverHttp2TheStartsFilesAndThePagesShareRobotsTxtsConnection) {
  const fs::path dir = vekra_test::fresh_dir("crawl_connections_h2");
  FarmOptions fo;
  fo.http_directives = "log_format conns '$connection $server_protocol $https $request_uri';";
  fo.site_directives = "access_log " + (dir / "conns.log").string() + " conns;";
  std::string home = "<!DOCTYPE html><html><head><title>Home</title></head><body>";
  for (int n = 1; n <= PAGES; ++n) {
    home += "<a href=\"/p/" + std::to_string(n) + ".html\">" + std::to_string(n) + "</a>";
    fo.site_files["p/" + std::to_string(n) + ".html"] =
        "<!DOCTYPE html><html><head><title>P" + std::to_string(n) + "</title></head><body>page</body></html>";
  }
  fo.site_files["index.html"] = home + "</body></html>";
  fo.site_files["robots.txt"] = "User-agent: *\nDisallow:\n";
  fo.site_files["llms.txt"] = "# The site\n";
  Farm farm(dir / "farm", fo);
  const Ran ran = run_crawl(farm, {farm.https_url("site.test", "/"), (dir / "crawl").string(), "--rps",
                                   std::to_string(RPS)});
  ASSERT_EQ(ran.exit, 0) << ran.out;

  // Each request over TLS: its connection, protocol and path, in order.
  struct Seen {
    std::string connection, protocol, path;
  };
  std::vector<Seen> secure;
  for (const auto& line : core::text::splitlines(core::fs::read_file(dir / "conns.log"))) {
    const auto f = core::text::split(line);
    if (f.size() == 4 && f[2] == "on") secure.push_back({f[0], f[1], f[3]});
  }
  ASSERT_FALSE(secure.empty());
  ASSERT_EQ(secure.front().path, "/robots.txt");
  const std::string robots_conn = secure.front().connection;
  int pages = 0, files = 0;
  for (const Seen& r : secure) {
    const bool page = r.path.starts_with("/p/");
    if (!page && pages > 0) continue;  // after the fetching, its connections may be closed
    EXPECT_EQ(r.protocol, "HTTP/2.0") << r.path;
    EXPECT_EQ(r.connection, robots_conn) << r.path << " came on a connection of its own";
    (page ? pages : files)++;
  }
  EXPECT_EQ(pages, PAGES);
  EXPECT_GE(files, 3);  // robots.txt, llms.txt and the home page at least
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
    CaseSite site(tls ? "crawl_unasked_tls" : "crawl_unasked", tls);
    const fs::path& dir = site.dir;
    Farm& farm = site.farm;
    TestServer& s = site.s;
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

    const Ran ran = run_crawl(farm, {s.url("site.test", "/"), (dir / "crawl").string(), "--rps", "50"});
    ASSERT_EQ(ran.exit, 0);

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

// Servers that send answers nobody asked for on kept connections, each in
// its own way; some behind a link that delays each direction. Whatever the
// way, every page is stored with its own body and its own links, no page
// is stored twice or failed, and the crawl says once for each origin that
// did it that its pages were fetched again. (A URL linked only from an
// unasked answer may have been queued meanwhile: it is the site's.)
TEST(CrawlConnectionsFarm, PagesAnsweredOutOfStepAreFetchedAgainWithTheirOwnBodies) {
  auto page = [](int n, const std::string& host_links) {
    return "<!DOCTYPE html><html><head><title>P" + std::to_string(n) + "</title></head><body>" + host_links +
           "</body></html>";
  };
  auto whole = [](const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  // How one page's answer goes: `n` the page, `k` the answers on its
  // connection before it, `own` its exact answer, `other` another page's.
  using Answer = std::function<void(Exchange&, int n, int k, const std::string& own, const std::string& other)>;
  const Answer one_late = [](Exchange& ex, int n, int k, const std::string& own, const std::string& other) {
    if (k % 7 == 6) {
      ex.send(other);
      ex.pause(std::chrono::milliseconds(20 + 40 * (n % 8)));
    }
    ex.send(own);
  };
  const Answer slow_then_stray = [](Exchange& ex, int, int, const std::string& own, const std::string& other) {
    ex.pause(1200ms);
    ex.send(own);
    ex.pause(50ms);
    ex.send(other);
  };
  struct Case {
    const char* name;
    bool tls;
    int pages;
    int delay_ms;     // each way, through a relay; 0: none
    bool two_names;   // every other page on www. of the same server
    Answer answer;
    bool sampled = false;  // a sampled crawl (its sample holds every page)
  } cases[] = {
      {"one answer late: every 7th answer of a connection comes after another page's", false, 40, 0, false, one_late},
      {"an unasked answer 10 ms after each, behind a round trip of 50 ms", false, 24, 25, false,
       [](Exchange& ex, int, int, const std::string& own, const std::string& other) {
         ex.send(own);
         ex.pause(10ms);
         ex.send(other);
       }},
      {"an unasked answer 50 ms after each, behind a round trip of 200 ms", false, 16, 100, false,
       [](Exchange& ex, int, int, const std::string& own, const std::string& other) {
         ex.send(own);
         ex.pause(50ms);
         ex.send(other);
       }},
      {"an unasked answer 50 ms after each answer of 1.2 s", false, 6, 0, false, slow_then_stray},
      {"the same over TLS", true, 6, 0, false, slow_then_stray},
      {"an unasked answer right behind every answer, on two names of one port", false, 24, 0, true,
       [](Exchange& ex, int, int, const std::string& own, const std::string& other) { ex.send(own + other); }},
      {"one answer late, in a sampled crawl", false, 40, 0, false, one_late, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseSite site("crawl_out_of_step", c.tls, {"site.test", "www.site.test"});
    const fs::path& dir = site.dir;
    Farm& farm = site.farm;
    TestServer& s = site.s;
    std::optional<vekra_test::farm::DelayRelay> relay;
    if (c.delay_ms) relay.emplace(s.port(), std::chrono::milliseconds(c.delay_ms));
    const int port = relay ? relay->port() : s.port();
    const std::string scheme = c.tls ? "https://" : "http://";
    auto url = [&](int n) {
      const std::string host = c.two_names && n % 2 ? "www.site.test" : "site.test";
      return scheme + host + ":" + std::to_string(port) + "/p/" + std::to_string(n);
    };
    std::string links;
    for (int n = 1; n <= c.pages; ++n) links += "<a href=\"" + url(n) + "\">" + std::to_string(n) + "</a>";
    s.on("/robots.txt", [](Exchange& ex) { ex.respond(404, "", {{"Content-Type", "text/plain"}}); });
    s.on("/", [=](Exchange& ex) { ex.respond(200, page(0, links), {{"Content-Type", "text/html"}}); });
    auto lock = std::make_shared<std::mutex>();
    auto answers = std::make_shared<std::map<int, int>>();  // by connection
    const int pages = c.pages;
    s.otherwise([=, &url, answer = c.answer](Exchange& ex) {
      const int n = page_asked(ex, pages);
      if (n == 0) return;
      int k = 0;
      {
        std::lock_guard g(*lock);
        k = (*answers)[ex.request().connection]++;
      }
      // Each page links the next, so a body under the wrong URL shows in
      // the links too.
      const int next = n % pages + 1;
      answer(ex, n, k, whole(page(n, "<a href=\"" + url(next) + "\">next</a>")),
             whole(page(1000 + n, "<a href=\"/elsewhere\">no</a>")));
    });

    std::vector<std::string> args{scheme + "site.test:" + std::to_string(port) + "/", (dir / "crawl").string(),
                                  "--rps", "50"};
    if (c.sampled) args.insert(args.end(), {"--sample", "100"});
    const Ran ran = run_crawl(farm, args);
    ASSERT_EQ(ran.exit, 0);

    auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
    std::vector<std::string> wrong;
    for (int n = 1; n <= c.pages; ++n) {
      const auto title = db.scalar<std::string>("SELECT title FROM responses WHERE url=?", url(n));
      const auto link = db.scalar<std::string>("SELECT group_concat(dst) FROM links WHERE src=?", url(n));
      if (title != "P" + std::to_string(n) || !link || !link->ends_with("/p/" + std::to_string(n % c.pages + 1)))
        wrong.push_back(std::to_string(n) + ": " + title.value_or("(none)") + " " + link.value_or("(no link)"));
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pages with another body, the first " << wrong.front();
    EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM urls WHERE state<>'fetched'").value_or(-1), 0);
    // Each page's answer stored once, its links with it.
    EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM responses WHERE url LIKE '%/p/%'").value_or(-1), c.pages);
    EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM links WHERE src LIKE '%/p/%'").value_or(-1), c.pages);
    // Said once for each name whose pages were fetched again (an unasked
    // answer right behind a connection's first puts no page in doubt).
    const std::string text = ran.out;
    for (const char* host : {"site.test", "www.site.test"}) {
      const std::string said = std::string("@NOTE\tconnections\t") + host + ":" + std::to_string(port) +
                               " sent answers nobody asked for on a kept connection: its ";
      std::size_t times = 0;
      for (auto at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++times;
      if (c.two_names) EXPECT_LE(times, 1u) << host << " in:\n" << text;
      else EXPECT_EQ(times, std::string(host) == "site.test" ? 1u : 0u) << host << " in:\n" << text;
    }
  }
}

// Servers whose kept connections end, slip or send notices in the ways
// sound and unsound servers do, some at the crawl's page limit: every page
// is stored once with its own body, none is held or failed, a notice (a
// 408 closing an idle connection, an idle TLS connection's close_notify)
// asks no page again, and what the crawl says it fetched again is what the
// server was asked again.
TEST(CrawlConnectionsFarm, NoticesAndSlipsLoseNoPageAndStoreNoOtherBody) {
  auto page = [](int n) {
    return "<!DOCTYPE html><html><head><title>P" + std::to_string(n) + "</title></head><body></body></html>";
  };
  auto whole = [](const std::string& body, const std::string& more = "") {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + more + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  auto chunked = [](const std::string& body) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) +
           "\r\n" + body + "\r\n0\r\n\r\n";
  };
  const std::string timeout408 =
      "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: "
      "7\r\n\r\ntimeout";
  // An HTTP/1.0-style error page: its body ends where the connection does.
  const std::string timeout408_to_close =
      "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: text/html\r\n\r\n"
      "<html><head><title>408</title></head><body>Request Timeout</body></html>";
  struct Seen {
    int pages = 0;                     // page requests so far
    bool slipped = false;              // the one late answer was given
    std::map<int, int> by_connection;  // answers by connection
  };
  // How one page's answer goes: `seen` what the server saw before it, `k`
  // the answers on its connection before it.
  using Answer = std::function<void(Exchange&, Seen & seen, int n, int k)>;
  // One answer late on some connections' second answer: another page's
  // body at once, the asked answer 0.3 s later, saying "Connection: close"
  // as every second answer on a connection does. At the crawl's own pace
  // the connection sits idle when the asked answer comes.
  const Answer late_then_close = [=](Exchange& ex, Seen&, int n, int k) {
    if (k == 1 && n % 3 == 0) {
      ex.send(whole(page(1000 + n)));
      ex.pause(300ms);
    }
    ex.send(whole(page(n), k == 1 ? "Connection: close\r\n" : ""));
    if (k == 1) ex.close_after();
  };
  struct Case {
    const char* name;
    bool tls;
    int pages;
    int delay_ms;  // each way, through a relay; 0: none
    bool limit;    // --max: the home page and the pages
    const char* rps;
    int idle_close_ms;  // the server closes connections idle this long (0: never)
    const std::string* notice;  // ... with this first (null: nothing)
    int asked_twice_at_most;
    Answer answer;
  } cases[] = {
      {"the last page answered late at the page limit", false, 20, 0, true, "50", 0, nullptr, 20,
       [&](Exchange& ex, Seen& seen, int n, int k) {
         if (!seen.slipped && k > 0 && seen.pages >= 16) {
           seen.slipped = true;
           ex.send(whole(page(1000 + n)));
           ex.pause(500ms);
         }
         ex.send(whole(page(n)));
       }},
      {"a 408 closing idle connections, with a page limit and one page of 1 s", false, 20, 0, true, "10", 250, &timeout408, 1,
       [&](Exchange& ex, Seen&, int n, int) {
         if (n == 5) ex.pause(1000ms);
         ex.send(whole(page(n)));
       }},
      {"a 408 closing idle connections", false, 20, 0, false, "10", 250, &timeout408, 1,
       [&](Exchange& ex, Seen&, int n, int) { ex.send(whole(page(n))); }},
      {"TLS connections closed idle with close_notify", true, 20, 0, false, "10", 250, nullptr, 1,
       [&](Exchange& ex, Seen&, int n, int) { ex.send(whole(page(n))); }},
      {"a late answer saying Connection: close", false, 24, 0, false, "50", 0, nullptr, 24,
       [&](Exchange& ex, Seen&, int n, int k) {
         if (k % 4 == 3) {
           ex.send(whole(page(1000 + n)));
           ex.pause(50ms);
           ex.send(whole(page(n), "Connection: close\r\n"));
           ex.close_after();
           return;
         }
         ex.send(whole(page(n)));
       }},
      {"another page's chunked answer before every 5th, in the same write", false, 30, 0, false, "50", 0, nullptr, 30,
       [&](Exchange& ex, Seen&, int n, int k) {
         if (k % 5 == 4) ex.send(chunked(page(1000 + n)) + whole(page(n)));
         else ex.send(chunked(page(n)));
       }},
      {"a 408 whose body ends at its close", false, 12, 0, false, "3", 250, &timeout408_to_close, 1,
       [&](Exchange& ex, Seen&, int n, int) { ex.send(whole(page(n))); }},
      {"a 408 over TLS", true, 12, 0, false, "3", 250, &timeout408, 1,
       [&](Exchange& ex, Seen&, int n, int) { ex.send(whole(page(n))); }},
      {"the last page answered 0.5 s late at the page limit", false, 20, 0, true, "50", 0, nullptr, 20,
       [&](Exchange& ex, Seen& seen, int n, int k) {
         if (k > 0 && seen.pages == 20) {
           ex.send(whole(page(1000 + n)));
           ex.pause(500ms);
         }
         ex.send(whole(page(n)));
       }},
      {"a late answer saying Connection: close, the asked answer behind it in the same write", false, 24, 0, false,
       "50", 0, nullptr, 24,
       [&](Exchange& ex, Seen&, int n, int k) {
         if (k % 4 == 3) {
           ex.send(whole(page(1000 + n), "Connection: close\r\n") + whole(page(n)));
           ex.close_after();
           return;
         }
         ex.send(whole(page(n)));
       }},
      {"a late answer saying Connection: close at the default pace", false, 15, 0, false, "3", 0, nullptr, 15,
       late_then_close},
      {"a late answer saying Connection: close at the default pace over TLS", true, 15, 0, false, "3", 0, nullptr, 15,
       late_then_close},
      {"a late answer saying Connection: close at the default pace behind 100 ms", false, 15, 100, false, "3", 0,
       nullptr, 15, late_then_close},
      {"a sound server saying Connection: close on every 20th answer, then resetting 20 ms later", false, 100, 0,
       false, "50", 0, nullptr, 5,
       [&](Exchange& ex, Seen&, int n, int k) {
         if (k % 20 == 19) {
           ex.send(whole(page(n), "Connection: close\r\n"));
           ex.pause(20ms);
           ex.reset();
           return;
         }
         ex.send(whole(page(n)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseSite site("crawl_notices_slips", c.tls);
    const fs::path& dir = site.dir;
    Farm& farm = site.farm;
    TestServer& s = site.s;
    if (c.idle_close_ms) s.idle_close(std::chrono::milliseconds(c.idle_close_ms), c.notice ? *c.notice : "");
    std::optional<vekra_test::farm::DelayRelay> relay;
    if (c.delay_ms) relay.emplace(s.port(), std::chrono::milliseconds(c.delay_ms));
    const int port = relay ? relay->port() : s.port();
    const std::string base = std::string(c.tls ? "https://" : "http://") + "site.test:" + std::to_string(port);
    std::string links;
    for (int n = 1; n <= c.pages; ++n)
      links += "<a href=\"/p/" + std::to_string(n) + "\">" + std::to_string(n) + "</a>";
    s.on("/robots.txt", [](Exchange& ex) { ex.respond(404, "", {{"Content-Type", "text/plain"}}); });
    s.on("/", [=](Exchange& ex) {
      ex.respond(200, "<!DOCTYPE html><html><head><title>Home</title></head><body>" + links + "</body></html>",
                 {{"Content-Type", "text/html"}});
    });
    auto lock = std::make_shared<std::mutex>();
    auto seen = std::make_shared<Seen>();
    const int pages = c.pages;
    s.otherwise([=, answer = c.answer](Exchange& ex) {
      const int n = page_asked(ex, pages);
      if (n == 0) return;
      int k = 0;
      Seen now;
      {
        std::lock_guard g(*lock);
        k = seen->by_connection[ex.request().connection]++;
        ++seen->pages;
        now = *seen;
        if (!seen->slipped && k > 0 && seen->pages >= 16) seen->slipped = true;
      }
      answer(ex, now, n, k);
    });

    std::vector<std::string> args{base + "/", (dir / "crawl").string(), "--rps", c.rps};
    if (c.limit) args.insert(args.end(), {"--max", std::to_string(c.pages + 1)});
    const Ran ran = run_crawl(farm, args, core::http::kKeepIdle);
    ASSERT_EQ(ran.exit, 0);

    auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
    auto count = [&](const std::string& sql) { return db.scalar<int64_t>(sql).value_or(-1); };
    std::vector<std::string> wrong;
    int asked = 0;
    for (int n = 1; n <= c.pages; ++n) {
      const auto title =
          db.scalar<std::string>("SELECT title FROM responses WHERE url=?", base + "/p/" + std::to_string(n));
      if (title != "P" + std::to_string(n)) wrong.push_back(std::to_string(n) + ": " + title.value_or("(none)"));
      asked += s.hits("/p/" + std::to_string(n));
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pages with another body or none, the first " << wrong.front()
                               << "\n"
                               << ran.out;
    EXPECT_EQ(count("SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), c.pages + 1) << ran.out;
    EXPECT_EQ(count("SELECT count(*) FROM urls WHERE state<>'fetched'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM responses WHERE title LIKE 'P1___'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM responses WHERE url LIKE '%/p/%'"), c.pages);
    EXPECT_LE(asked - c.pages, c.asked_twice_at_most);
    // What the crawl says it fetched again is what the server was asked
    // again (none said when none was).
    const std::string said = "@NOTE\tconnections\tsite.test:" + std::to_string(port) +
                             " sent answers nobody asked for on a kept connection: its ";
    const auto at = ran.out.find(said);
    long again_said = 0;
    if (at != std::string::npos) again_said = std::atol(ran.out.c_str() + at + said.size());
    // A sound server is asked again at most 5% of its pages (one for a
    // small site), and nothing is said of it.
    if (c.asked_twice_at_most <= 1 || c.asked_twice_at_most * 20 <= c.pages) {
      EXPECT_EQ(at, std::string::npos) << ran.out;
    } else {
      // The home page may be among them (robots.txt came first on its
      // connection). A connection's last answer asked again to compare is
      // asked, not fetched again, when it agrees.
      EXPECT_NE(at, std::string::npos) << ran.out;
      EXPECT_GE(again_said, 1) << ran.out;
      EXPECT_LE(again_said, asked - c.pages + 1) << ran.out;
    }
  }
}

// Sound servers beside servers whose kept connections go out of step, in
// one table. A sound server keeps its name and its speed: every page keeps
// its own answer, nothing is said of its connections, it is never asked
// one connection a request, and it is asked again at most 3 pages and 5%
// of them more, whatever it does to a repeated request (a 429, a 503, a
// reset, another first answer), however often it closes, and however its
// pages change at every ask. Out of step, every page ends with its own
// body, failed, or among the pages the crawl says are in doubt.
TEST(CrawlConnectionsFarm, SoundServersKeepTheirPagesAndOutOfStepOnesEndRightOrSaid) {
  constexpr int N = 60;
  auto page = [](int n, const std::string& token) {
    return "<!DOCTYPE html><html><head><title>P" + std::to_string(n) + "</title></head><body><p>" + token +
           "</p></body></html>";
  };
  auto whole = [](const std::string& body, const std::string& more = "") {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + more + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  const std::string closing = "Connection: close\r\n";
  // What one page's request sees: the page, the answers on its connection
  // before it, how often its path was asked (1 the first time), and by
  // connection the page whose answer it owes (0: none).
  struct Ask {
    int n = 0, k = 0, hit = 0;
    int& owed;
  };
  using Answer = std::function<void(Exchange&, Ask&)>;
  // A body that changes at every ask, as a time stamp does.
  auto token = std::make_shared<std::atomic<int>>(0);
  auto own = [=](int n, const std::string& more = "") { return whole(page(n, "t" + std::to_string(++*token)), more); };
  auto other = [=](int n) { return whole(page(1000 + n, "other")); };
  // Sound: closes every `every`th answer of a connection.
  auto closes_every = [=](int every) {
    return [=](Exchange& ex, Ask& a) {
      const bool last = a.k % every == every - 1;
      ex.send(own(a.n, last ? closing : ""));
      if (last) ex.close_after();
    };
  };
  // Sound: closes every 5th answer; a repeated request gets `repeat`.
  auto repeat_gets = [=](const std::function<void(Exchange&)>& repeat) {
    return [=](Exchange& ex, Ask& a) {
      if (a.hit > 1) return repeat(ex);
      closes_every(5)(ex, a);
    };
  };
  // One answer late from a connection's third answer: another page's
  // answer to it, then each request the answer of the one before, the
  // connection's 5th closing it with the 4th page's answer.
  const Answer late_until_close = [=](Exchange& ex, Ask& a) {
    if (a.k < 2) return ex.send(own(a.n)), void();
    const int was = a.owed;
    a.owed = a.n;
    if (a.k == 2) return ex.send(other(a.n)), void();
    if (a.k < 4) return ex.send(own(was)), void();
    ex.send(own(was, closing));
    ex.close_after();
  };
  struct Case {
    const char* name;
    bool sound;
    Answer answer;
  } cases[] = {
      {"sound: closes every 10th answer", true, closes_every(10)},
      {"sound: a page asked again gets 429", true,
       repeat_gets([](Exchange& ex) { ex.respond(429, "slow down", {{"Content-Type", "text/plain"}}); })},
      {"sound: a page asked again gets 503", true,
       repeat_gets([](Exchange& ex) { ex.respond(503, "busy", {{"Content-Type", "text/plain"}}); })},
      {"sound: a page asked again is reset", true, repeat_gets([](Exchange& ex) { ex.reset(); })},
      {"sound: a page's first answer differs from the later ones", true,
       [=](Exchange& ex, Ask& a) {
         const bool last = a.k % 5 == 4;
         const std::string more = last ? closing : "";
         ex.send(a.hit == 1 ? whole(page(a.n, "first visit, with a banner of its own"), more) : own(a.n, more));
         if (last) ex.close_after();
       }},
      {"sound: pages that change at every ask, closing every 5th answer", true, closes_every(5)},
      {"sound: closes every 3rd answer, and resets 20 ms later", true,
       [=](Exchange& ex, Ask& a) {
         if (a.k % 3 != 2) return ex.send(own(a.n)), void();
         ex.send(own(a.n, closing));
         ex.pause(20ms);
         ex.reset();
       }},
      {"a new connection's first answer is another page's, its own right behind", false,
       [=](Exchange& ex, Ask& a) {
         if (a.k == 0 && a.n % 2 == 0) {
           ex.send(other(a.n));
           ex.pause(30ms);
         }
         ex.send(own(a.n));
       }},
      {"one answer late until the connection closes, its pages changing at every ask", false, late_until_close},
      {"every closing answer has another page's answer before it", false,
       [=](Exchange& ex, Ask& a) {
         if (a.k % 5 != 4) return ex.send(own(a.n)), void();
         ex.send(other(a.n));
         ex.pause(20ms);
         ex.send(own(a.n, closing));
         ex.close_after();
       }},
      {"a late HTTP/1.0 answer without Content-Length", false,
       [=](Exchange& ex, Ask& a) {
         if (a.k != 3) return ex.send(own(a.n)), void();
         ex.send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page(1000 + a.n, "late"));
         ex.pause(20ms);
         ex.send(own(a.n));
         ex.close_after();
       }},
      {"one answer late until the close, the last page's own answer behind it, the first repeat reset", false,
       [=](Exchange& ex, Ask& a) {
         if (a.hit == 2 && a.k == 0) return ex.reset();
         if (a.k < 4) return late_until_close(ex, a);
         ex.send(own(a.owed, closing) + "");
         ex.pause(30ms);
         ex.send(own(a.n));
         ex.close_after();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseSite site("crawl_sound_or_not", false);
    const fs::path& dir = site.dir;
    TestServer& s = site.s;
    const std::string base = s.url("site.test", "");
    std::string links;
    for (int n = 1; n <= N; ++n) links += "<a href=\"/p/" + std::to_string(n) + "\">" + std::to_string(n) + "</a>";
    s.on("/robots.txt", [](Exchange& ex) { ex.respond(404, "", {{"Content-Type", "text/plain"}}); });
    s.on("/", [=](Exchange& ex) {
      ex.respond(200, "<!DOCTYPE html><html><head><title>Home</title></head><body>" + links + "</body></html>",
                 {{"Content-Type", "text/html"}});
    });
    auto lock = std::make_shared<std::mutex>();
    auto answers = std::make_shared<std::map<int, int>>();  // by connection
    auto owed = std::make_shared<std::map<int, int>>();     // by connection
    auto hits = std::make_shared<std::map<int, int>>();     // by page
    s.otherwise([=, answer = c.answer](Exchange& ex) {
      const int n = page_asked(ex, N);
      if (n == 0) return;
      int k = 0, hit = 0;
      {
        std::lock_guard g(*lock);
        k = (*answers)[ex.request().connection]++;
        hit = ++(*hits)[n];
      }
      int owes = 0;
      {
        std::lock_guard g(*lock);
        owes = (*owed)[ex.request().connection];
      }
      Ask a{n, k, hit, owes};
      answer(ex, a);
      std::lock_guard g(*lock);
      (*owed)[ex.request().connection] = owes;
    });

    const Ran ran = run_crawl(site.farm, {base + "/", (dir / "crawl").string(), "--rps", "50"}, core::http::kKeepIdle);
    ASSERT_EQ(ran.exit, 0) << ran.out;

    auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
    std::vector<std::string> wrong;
    int asked = 0, failed = 0, not_200 = 0;
    for (int n = 1; n <= N; ++n) {
      const std::string url = base + "/p/" + std::to_string(n);
      const auto title = db.scalar<std::string>("SELECT title FROM responses WHERE url=?", url);
      const auto status = db.scalar<int64_t>("SELECT status FROM responses WHERE url=?", url);
      if (db.scalar<std::string>("SELECT state FROM urls WHERE url=?", url) == "failed") ++failed;
      else if (status != 200) ++not_200;
      else if (title != "P" + std::to_string(n)) wrong.push_back(url + ": " + title.value_or("(none)"));
      asked += s.hits("/p/" + std::to_string(n));
    }
    const std::string host = "site.test:" + std::to_string(s.port());
    const std::string note = "@NOTE\tconnections\t" + host;
    // The pages the crawl says it could not trust.
    long doubted = 0;
    std::smatch m;
    if (std::regex_search(ran.out, m, std::regex(" ([0-9]+) pages? in doubt"))) doubted = std::stol(m[1]);
    if (c.sound) {
      EXPECT_TRUE(wrong.empty()) << wrong.size() << " pages with another body, the first " << wrong.front();
      EXPECT_EQ(failed + not_200, 0) << ran.out;
      EXPECT_EQ(ran.out.find(note), std::string::npos) << ran.out;
      EXPECT_EQ(ran.out.find("in doubt"), std::string::npos) << ran.out;
      EXPECT_LE(asked - N, 3 + N / 20) << ran.out;
    } else {
      EXPECT_LE(static_cast<long>(wrong.size()), doubted)
          << wrong.size() << " pages with another body, the first " << (wrong.empty() ? "" : wrong.front())
          << "\n" << ran.out;
      EXPECT_EQ(not_200, 0) << ran.out;
      // What the note says is kept for the crawl's result too.
      if (doubted > 0) {
        EXPECT_NE(db.scalar<std::string>("SELECT value FROM settings WHERE key='pages_in_doubt'").value_or("").find(
                      std::to_string(doubted) + " page"),
                  std::string::npos);
      }
    }
  }
}

// A server one answer late for one of robots.txt (reached through a
// redirect on the same connection), the sitemap and the llms.txt probe
// when it comes on a kept connection: it first sends a 404 nobody asked
// for, then, as long after as it takes to answer, the asked answer. That
// request is asked again on a new connection and the crawl uses its
// answer: the rules keep /private/ out, the sitemap's pages are fetched,
// the probe finds llms.txt. (Once found, the origin goes one request a
// connection: each crawl shows one of them.)
TEST(CrawlConnectionsFarm, RobotsSitemapsAndProbesAnsweredOutOfStepAreAskedAgain) {
  constexpr int LISTED = 3;
  for (const std::string late_path : {"/rules.txt", "/sitemap.xml", "/llms.txt"}) {
    SCOPED_TRACE(late_path);
    const fs::path dir = vekra_test::fresh_dir("crawl_one_late_one_offs");
    FarmOptions fo;
    fo.nginx = false;
    Farm farm(dir / "farm", fo);
    TestServer& s = farm.server();
    const std::string base = s.url("site.test", "");
    const std::string stray =
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n\r\nnot here";
    auto lock = std::make_shared<std::mutex>();
    auto answers = std::make_shared<std::map<int, int>>();  // by connection
    s.otherwise([=](Exchange& ex) {
      const std::string& path = ex.request().path;
      int k = 0;
      {
        std::lock_guard g(*lock);
        k = (*answers)[ex.request().connection]++;
      }
      std::string type = "text/html", body;
      if (path == "/robots.txt") {
        ex.pause(60ms);
        ex.send("HTTP/1.1 301 Moved Permanently\r\nLocation: /rules.txt\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      if (path == "/rules.txt") {
        type = "text/plain";
        body = "User-agent: *\nDisallow: /private/\n";
      } else if (path == "/sitemap.xml") {
        type = "application/xml";
        body = "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
        for (int i = 0; i < LISTED; ++i) body += "<url><loc>" + base + "/s/" + std::to_string(i) + "</loc></url>";
        body += "</urlset>";
      } else if (path == "/llms.txt") {
        type = "text/plain";
        body = "# Site\n";
      } else if (path == "/" || path.starts_with("/p/") || path.starts_with("/s/")) {
        body = "<!DOCTYPE html><html><head><title>" + path + "</title></head><body>";
        if (path == "/")
          for (const char* to : {"/p/0", "/p/1", "/p/2", "/private/0"})
            body += std::string("<a href=\"") + to + "\">a</a>";
        body += "</body></html>";
      } else {
        ex.pause(60ms);
        ex.respond(404, "not here", {{"Content-Type", "text/plain"}});
        return;
      }
      if (k > 0 && path == late_path) ex.send(stray);
      // Every answer takes as long to begin, so the asked one comes after
      // the unasked 404 as it would on any connection.
      ex.pause(60ms);
      ex.send("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n" + body);
    });

    const Ran ran = run_crawl(farm, {base + "/", (dir / "crawl").string(), "--rps", std::to_string(RPS)});
    ASSERT_EQ(ran.exit, 0);

    // It went on a kept connection first, got the unasked 404, and was
    // asked again. A sitemap whose answer is used at once may go on a new
    // connection of its own instead, where the kept one's wait for a late
    // answer is the longer (a machine slow enough to stretch the answers'
    // starts): then no unasked answer comes before it, and what the crawl
    // stored must still be right, with nothing said.
    const int hits = s.hits(late_path);
    const bool kept = hits == 2;
    if (late_path != "/sitemap.xml") {
      EXPECT_TRUE(kept) << hits << ": the test shows nothing unless it came on a kept connection";
    }
    EXPECT_TRUE(hits == 1 || hits == 2) << hits;
    auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
    auto count = [&](const std::string& sql) { return db.scalar<int64_t>(sql).value_or(-1); };
    EXPECT_EQ(s.hits("/private/0"), 0);
    EXPECT_NE(db.scalar<std::string>("SELECT value FROM settings WHERE key='robots_txt'").value_or("").find("/private/"),
              std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM urls WHERE discovered_from='sitemap' AND state='fetched'"), LISTED);
    EXPECT_EQ(count("SELECT status FROM probes WHERE url LIKE '%/llms.txt'"), 200);
    // The switch to one connection a request is said once, whether or not
    // a page had to be fetched again, as a note the screens show.
    const std::string said = "site.test:" + std::to_string(s.port()) + " sent answers nobody asked for";
    if (!kept) {
      EXPECT_EQ(ran.out.find(said), std::string::npos) << ran.out;
      continue;
    }
    EXPECT_NE(ran.out.find("@NOTE\tconnections\t" + said), std::string::npos) << ran.out;
    const auto at = ran.out.find(said);
    EXPECT_NE(at, std::string::npos) << ran.out;
    if (at != std::string::npos) {
      EXPECT_EQ(ran.out.find(said, at + 1), std::string::npos) << ran.out;
    }
  }
}

// A server that sends a permissive robots.txt nobody asked for before the
// one asked: on the connection's first request, both in one write; or
// as the connection is made, before anything is asked (on the first
// connection, or on every one). The robots.txt whose connection is out of
// step is asked again on a new one (or the fetch of robots.txt fails and
// says why), and the rules of the asked answer keep /private/ out in every
// crawl; no page keeps the stray robots.txt as its body.
TEST(CrawlConnectionsFarm, ARobotsTxtNobodyAskedForIsNeverTaken) {
  auto robots = [](const std::string& rules) { return whole_answer(rules, "text/plain"); };
  const std::string real = robots("User-agent: *\nDisallow: /private/\n");
  const std::string open = robots("User-agent: *\nDisallow:\n");
  struct Case {
    const char* name;
    int runs;
    bool in_one_write;     // the stray and the asked answer in one write, to the first robots.txt request
    bool first_spoken;     // the stray as the first connection is made
    bool every_spoken;     // ... as every connection is made
    int asked_after_ms;    // the asked robots.txt this long after its request
  } cases[] = {
      {"before the asked one in one write", 1, true, false, false, 0},
      {"spoken first on the first connection", 10, false, true, false, 0},
      {"spoken first on the first connection, the asked one 30 ms after", 2, false, true, false, 30},
      {"spoken first on every connection, the asked one 30 ms after", 2, false, false, true, 30},
  };
  for (const Case& c : cases) {
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE(std::string(c.name) + ", crawl " + std::to_string(run + 1));
      CaseSite site("crawl_robots_first_slip", false);
      const fs::path& dir = site.dir;
      Farm& farm = site.farm;
      TestServer& s = site.s;
      auto asked = std::make_shared<std::atomic<int>>(0);
      s.on("/robots.txt", [=](Exchange& ex) {
        if (c.asked_after_ms) ex.pause(std::chrono::milliseconds(c.asked_after_ms));
        if ((*asked)++ == 0 && c.in_one_write) ex.send(open + real);
        else ex.send(real);
      });
      if (c.first_spoken || c.every_spoken) {
        auto connections = std::make_shared<std::atomic<int>>(0);
        s.on_connect([=](Exchange& ex) {
          if ((*connections)++ == 0 || c.every_spoken) ex.send(open);
        });
      }
      s.otherwise([](Exchange& ex) {
        const std::string& path = ex.request().path;
        std::string body = "<!DOCTYPE html><html><head><title>" + path + "</title></head><body>";
        if (path == "/")
          for (const char* to : {"/p/0", "/p/1", "/private/0"}) body += std::string("<a href=\"") + to + "\">a</a>";
        ex.respond(200, body + "</body></html>", {{"Content-Type", "text/html"}});
      });

      const Ran ran =
          run_crawl(farm, {s.url("site.test", "/"), (dir / "crawl").string(), "--rps", std::to_string(RPS)});
      EXPECT_EQ(s.hits("/private/0"), 0) << ran.out;
      if (c.every_spoken) {
        // Nothing can be told for its own there: the crawl fails, or keeps
        // no page with another body.
        if (ran.exit == 0) {
          auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
          EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM responses WHERE url LIKE '%/p/%' AND "
                                       "coalesce(title,'') NOT LIKE '/p/%'")
                        .value_or(-1),
                    0);
        } else {
          EXPECT_NE(ran.out.find("before anything was asked"), std::string::npos) << ran.out;
        }
        continue;
      }
      ASSERT_EQ(ran.exit, 0) << ran.out;
      if (c.in_one_write) {
        EXPECT_EQ(s.hits("/robots.txt"), 2);
      } else {
        EXPECT_GE(s.hits("/robots.txt"), 1);
        EXPECT_LE(s.hits("/robots.txt"), 2);
      }
      auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
      EXPECT_NE(
          db.scalar<std::string>("SELECT value FROM settings WHERE key='robots_txt'").value_or("").find("/private/"),
          std::string::npos);
      EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM urls WHERE url LIKE '%/p/%' AND state='fetched'").value_or(-1),
                2);
    }
  }
}

// An origin whose connections each carry one request (its server closes
// after every answer, or it sent an answer nobody asked for and the crawl
// gave it a connection a request) is still asked at the crawl's permits at
// once, over plain HTTP as over TLS: each page's answer waits, up to a
// while, for another page request to be in the server at the same time,
// and most of them find one.
TEST(CrawlConnectionsFarm, AnOriginOneConnectionARequestIsAskedSeveralAtOnce) {
  constexpr int N = 16;
  struct Case {
    const char* name;
    bool tls;
    bool slip;  // keep-alive, but page 1 is first followed by an answer nobody asked for
  };
  const Case cases[] = {
      {"plain HTTP, every answer closes", false, false},
      {"plain HTTP, one a connection after a slip", false, true},
      {"TLS, every answer closes", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaseSite site("crawl_one_each_at_once", c.tls);
    const fs::path& dir = site.dir;
    Farm& farm = site.farm;
    TestServer& s = site.s;
    auto page = [](int n, const std::string& links) {
      return "<!DOCTYPE html><html><head><title>P" + std::to_string(n) + "</title></head><body>" + links +
             "</body></html>";
    };
    std::string links;
    for (int n = 1; n <= N; ++n) links += "<a href=\"/p/" + std::to_string(n) + "\">" + std::to_string(n) + "</a>";
    struct Seen {
      std::atomic<int> in_server{0}, most{0}, beside{0};
      std::atomic<bool> slipped{false};
    };
    auto seen = std::make_shared<Seen>();
    const bool closes = !c.slip;
    s.on("/robots.txt", [=](Exchange& ex) {
      if (closes) ex.close_after();
      ex.respond(404, "", {{"Content-Type", "text/plain"}});
    });
    s.on("/", [=](Exchange& ex) {
      if (closes) ex.close_after();
      ex.respond(200, page(0, links), {{"Content-Type", "text/html"}});
    });
    s.otherwise([=](Exchange& ex) {
      const std::string& path = ex.request().path;
      const int n = path.starts_with("/p/") ? std::atoi(path.c_str() + 3) : 0;
      if (closes) ex.close_after();
      if (n < 1 || n > N) {
        ex.respond(404, "not here", {{"Content-Type", "text/plain"}});
        return;
      }
      const std::string body = page(n, "");
      if (c.slip && n == 1 && !seen->slipped.exchange(true)) {
        const std::string whole = whole_answer(body, "text/html");
        ex.send(whole + whole);
        return;
      }
      const int now = ++seen->in_server;
      for (int most = seen->most; now > most && !seen->most.compare_exchange_weak(most, now);) {
      }
      bool beside = now > 1;
      for (int k = 0; k < 50 && !beside && ex.pause(10ms); ++k) beside = seen->in_server > 1;
      if (beside) ++seen->beside;
      ex.respond(200, body, {{"Content-Type", "text/html"}});
      --seen->in_server;
    });

    const Ran ran = run_crawl(farm, {s.url("site.test", "/"), (dir / "crawl").string(), "--rps", "50"});
    ASSERT_EQ(ran.exit, 0);
    auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
    EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM urls WHERE url LIKE '%/p/%' AND state='fetched'").value_or(-1),
              N);
    // Connections opened one at a time would have had no page request
    // beside another, ever.
    EXPECT_GE(seen->most.load(), 2);
    EXPECT_GE(seen->beside.load(), N / 2) << "of " << N << " page answers";
  }
}

// The crawl's start against a server that closes a connection idle for
// 0.4 s, whose robots.txt takes 0.4 s (so a wait for a late answer after
// an answer would last 0.65 s): robots.txt, the first site file and the
// first page request go on robots.txt's connection, one after the other,
// and the other three site files (over HTTP/1.1) side by side on
// connections of their own meanwhile, so no wait leaves robots.txt's idle.
TEST(CrawlConnectionsFarm, TheStartGoesOnRobotsTxtsConnectionWithoutWaits) {
  CaseSite site("crawl_start_one_connection", false);
  const fs::path& dir = site.dir;
  Farm& farm = site.farm;
  TestServer& s = site.s;
  s.idle_close(400ms);
  s.on("/robots.txt", [](Exchange& ex) {
    ex.pause(400ms);
    ex.respond(200, "User-agent: *\nDisallow:\n", {{"Content-Type", "text/plain"}});
  });
  s.otherwise([](Exchange& ex) {
    const std::string& path = ex.request().path;
    if (path != "/" && !path.starts_with("/p/")) {
      ex.respond(404, "not here", {{"Content-Type", "text/plain"}});
      return;
    }
    std::string body = "<!DOCTYPE html><html><head><title>" + path + "</title></head><body>";
    if (path == "/") body += "<a href=\"/p/1\">1</a><a href=\"/p/2\">2</a>";
    ex.respond(200, body + "</body></html>", {{"Content-Type", "text/html"}});
  });

  const Ran ran = run_crawl(farm, {s.url("site.test", "/"), (dir / "crawl").string(), "--rps", std::to_string(RPS)});
  ASSERT_EQ(ran.exit, 0);
  const std::vector<vekra_test::farm::RecordedRequest> seen = s.requests();
  // robots.txt, llms.txt, the two manifests, "/" asked for Markdown, then
  // "/" as the first page.
  ASSERT_GE(seen.size(), 6u);
  std::string order;
  for (std::size_t i = 0; i < 6; ++i) order += " " + seen[i].path + "#" + std::to_string(seen[i].connection);
  EXPECT_EQ(seen[0].path, "/robots.txt") << order;
  EXPECT_EQ(seen[1].path, "/llms.txt") << order;
  EXPECT_EQ(seen[5].path, "/") << order;
  for (std::size_t i : {1, 5}) EXPECT_EQ(seen[i].connection, seen[0].connection) << order;
  std::set<int> side_by_side;
  for (std::size_t i = 2; i < 5; ++i) side_by_side.insert(seen[i].connection);
  EXPECT_EQ(side_by_side.size(), 3u) << order;
  EXPECT_FALSE(side_by_side.contains(seen[0].connection)) << order;
}

// A site file whose kept connection turns out of step after its answer
// (an answer nobody asked for follows it) is asked again, and its row
// holds the answer asked again: the stray is stored nowhere.
TEST(CrawlConnectionsFarm, ASiteFileAnsweredOnASlippedConnectionIsAskedAgain) {
  CaseSite site("crawl_start_file_slip", false);
  const fs::path& dir = site.dir;
  Farm& farm = site.farm;
  TestServer& s = site.s;
  auto whole = [](const std::string& body) { return whole_answer(body, "text/plain"); };
  auto asked = std::make_shared<std::atomic<int>>(0);
  s.on("/robots.txt", [](Exchange& ex) { ex.respond(404, "", {{"Content-Type", "text/plain"}}); });
  s.on("/llms.txt", [=](Exchange& ex) {
    if ((*asked)++ > 0) {
      ex.respond(200, "# asked again", {{"Content-Type", "text/plain"}});
      return;
    }
    ex.send(whole("# first"));
    ex.pause(20ms);
    ex.send(whole("# stray"));
  });
  s.otherwise([](Exchange& ex) {
    const std::string& path = ex.request().path;
    if (path != "/") {
      ex.respond(404, "not here", {{"Content-Type", "text/plain"}});
      return;
    }
    ex.respond(200, "<!DOCTYPE html><html><head><title>Home</title></head><body></body></html>",
               {{"Content-Type", "text/html"}});
  });

  const Ran ran = run_crawl(farm, {s.url("site.test", "/"), (dir / "crawl").string(), "--rps", std::to_string(RPS)});
  ASSERT_EQ(ran.exit, 0);
  EXPECT_EQ(s.hits("/llms.txt"), 2);
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM probes WHERE purpose LIKE 'llms.txt%'").value_or(-1), 1);
  EXPECT_EQ(db.scalar<std::string>("SELECT CAST(body AS TEXT) FROM probes WHERE purpose='llms.txt'").value_or(""),
            "# asked again");
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM probes WHERE CAST(body AS TEXT)='# stray'").value_or(-1), 0);
}

// URLs whose answer always breaks off after its head (a reset): each is
// that URL's failure, asked three times and failed with a sentence; the
// crawl neither stops as if the site were unreachable nor waits between
// requests, and every other page is fetched.
TEST(CrawlConnectionsFarm, AnAnswerThatAlwaysBreaksAfterItsHeadFailsItsUrlAlone) {
  constexpr int GOOD = 8, BROKEN = 8;
  const fs::path dir = vekra_test::fresh_dir("crawl_broken_answers");
  FarmOptions fo;
  fo.nginx = false;
  Farm farm(dir / "farm", fo);
  TestServer& s = farm.server();
  s.on("/robots.txt", [](Exchange& ex) { ex.respond(404, "", {{"Content-Type", "text/plain"}}); });
  // The broken ones first, so that their failures come one after another.
  std::string links;
  for (int i = 0; i < BROKEN; ++i) links += "<a href=\"/broken/" + std::to_string(i) + "\">b</a>";
  for (int i = 0; i < GOOD; ++i) links += "<a href=\"/p/" + std::to_string(i) + "\">p</a>";
  s.on("/", [=](Exchange& ex) {
    ex.respond(200, "<!DOCTYPE html><html><head><title>Home</title></head><body>" + links + "</body></html>",
               {{"Content-Type", "text/html"}});
  });
  const auto broken = vekra_test::farm::handlers::reset("<html><head>");
  s.otherwise([=](Exchange& ex) {
    const std::string& path = ex.request().path;
    if (path.starts_with("/broken/")) return broken(ex);
    if (!path.starts_with("/p/")) return ex.respond(404, "not here", {{"Content-Type", "text/plain"}});
    ex.respond(200, "<!DOCTYPE html><html><head><title>" + path + "</title></head><body></body></html>",
               {{"Content-Type", "text/html"}});
  });

  const Ran ran = run_crawl(farm, {s.url("site.test", "/"), (dir / "crawl").string(), "--rps", "50"});
  ASSERT_EQ(ran.exit, 0);

  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  auto count = [&](const std::string& sql) { return db.scalar<int64_t>(sql).value_or(-1); };
  EXPECT_EQ(count("SELECT count(*) FROM urls WHERE url LIKE '%/p/%' AND state='fetched'"), GOOD);
  EXPECT_EQ(count("SELECT count(*) FROM urls WHERE url LIKE '%/broken/%' AND state='failed' AND reason LIKE "
                  "'ProtocolError: the answer of % broke off after its head (%'"),
            BROKEN);
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").value_or(""), "");
  for (int i = 0; i < BROKEN; ++i) EXPECT_EQ(s.hits("/broken/" + std::to_string(i)), 3) << i;
  // No back-off held the other requests.
  EXPECT_EQ(ran.out.find("@WAIT"), std::string::npos);
}

// A server that sends an answer nobody asked for behind every answer, on
// every connection: each sitemap answer is in doubt wherever it comes. The
// sitemap is asked again on a new connection and read, not given up: its
// URLs are added and fetched, and no page keeps the stray as its body.
TEST(CrawlConnectionsFarm, ASitemapInDoubtOnEveryConnectionIsAskedAgainAndRead) {
  CaseSite site("crawl_sitemap_every_stray", false);
  const fs::path& dir = site.dir;
  Farm& farm = site.farm;
  TestServer& s = site.s;
  const std::string base = s.url("site.test", "");
  constexpr int LISTED = 3;
  const std::string stray = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nstray";
  s.otherwise([=](Exchange& ex) {
    const std::string& path = ex.request().path;
    std::string type = "text/html", body;
    if (path == "/robots.txt") {
      type = "text/plain";
      body = "User-agent: *\nDisallow:\n";
    } else if (path == "/sitemap.xml") {
      type = "application/xml";
      body = "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
      for (int i = 0; i < LISTED; ++i) body += "<url><loc>" + base + "/s/" + std::to_string(i) + "</loc></url>";
      body += "</urlset>";
    } else if (path == "/" || path.starts_with("/s/")) {
      body = "<!DOCTYPE html><html><head><title>" + path + "</title></head><body></body></html>";
    } else {
      ex.send(whole_answer("not here", "text/plain").replace(9, 6, "404 Not Found") + stray);
      return;
    }
    ex.send(whole_answer(body, type) + stray);
  });

  const Ran ran = run_crawl(farm, {base + "/", (dir / "crawl").string(), "--rps", std::to_string(RPS)});
  ASSERT_EQ(ran.exit, 0) << ran.out;
  EXPECT_EQ(ran.out.find("were not added"), std::string::npos) << ran.out;
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  auto count = [&](const std::string& sql) { return db.scalar<int64_t>(sql).value_or(-1); };
  EXPECT_EQ(count("SELECT count(*) FROM urls WHERE discovered_from='sitemap' AND state='fetched'"), LISTED) << ran.out;
  EXPECT_EQ(count("SELECT count(*) FROM responses WHERE url LIKE '%/s/%' AND coalesce(title,'') NOT LIKE '/s/%'"), 0);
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

  const Ran ran = run_crawl(farm, {base + "/", (dir / "crawl").string(), "--rps", "3"}, core::http::kKeepIdle);
  ASSERT_EQ(ran.exit, 0);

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
