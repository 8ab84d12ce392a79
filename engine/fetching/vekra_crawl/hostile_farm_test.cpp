// Whole crawls against hostile sites and hostile endings, run as the
// crawler process a user starts: a page that trickles, a stop (SIGTERM,
// Ctrl-C) during a transfer, a kill mid-batch and its resume, odd bytes and
// cut answers, contradictory lengths, redirect traps and loops, a robots.txt
// that redirects away, links to ports that refuse, a site on a machine with
// loopback alone, secure connections that fail.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/farm/abrupt_tls.h"
#include "tests/farm/engine.h"
#include "tests/farm/farm.h"
#include "tests/farm/net.h"
#include "tests/farm/old_tls.h"
#include "tests/farm/proc.h"
#include "tests/support/background.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace h = vekra_test::farm::handlers;
using vekra_test::farm::Farm;
using vekra_test::farm::FarmOptions;
using namespace std::chrono_literals;

FarmOptions server_only() {
  FarmOptions o;
  o.nginx = false;
  return o;
}

core::process::Options crawler(const Farm& farm, const std::string& start, const fs::path& out,
                               const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> argv = {"vekra_crawl", start, out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return vekra_test::farm::engine_options(farm, argv, {.env = env});
}

core::process::Result crawl(const Farm& farm, const std::string& start, const fs::path& out,
                            const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  return core::process::run(crawler(farm, start, out, args, env));
}

int64_t count(core::sqlite::Db& db, const std::string& sql) { return db.scalar<int64_t>(sql).value_or(-1); }

using vekra_test::Background;

Background start_background(const Farm& farm, const std::string& start, const fs::path& out,
                            const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  auto o = crawler(farm, start, out, args, env);
  vekra_test::farm::Env e = farm.child_env();
  for (const auto& [k, v] : o.env) e[k] = *v;
  return {vekra_test::farm::spawn(o.argv, e, out.string() + ".log"), out.string() + ".log"};
}

bool wait_for_hit(const vekra_test::farm::TestServer& s, const std::string& path, int seconds = 60) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (s.hits(path) > 0) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A home page linking /p1 ... /pN, each an ordinary small page.
void small_site(vekra_test::farm::TestServer& s, int n, const std::string& extra_links = "") {
  std::string home = "<html><head><title>Home</title></head><body><h1>Home</h1>";
  for (int i = 1; i <= n; ++i) home += "<a href=\"/p" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
  home += extra_links + "</body></html>";
  s.on("/", h::status(200, home));
  for (int i = 1; i <= n; ++i)
    s.on("/p" + std::to_string(i),
         h::status(200, "<html><head><title>P" + std::to_string(i) + "</title></head><body><h1>P</h1></body></html>"));
  s.on("/robots.txt", h::status(404, "", {{"Content-Type", "text/plain"}}));
}

// The crawl database is whole and nothing is left half-fetched.
void expect_sound(const fs::path& out) {
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state='fetching'"), 0);
}

}  // namespace

// A page that sends a byte a second never ends on its own within a test's
// patience, so the stop is what is tried here: SIGTERM and Ctrl-C both end
// the transfer in flight, the crawl saves within seconds and says who
// stopped it, and a resume fetches the page once it answers.
TEST(HostileFarm, AStopEndsATricklingTransferAndTheCrawlIsSavedAndResumable) {
  for (int sig : {SIGTERM, SIGINT}) {
    const fs::path dir = vekra_test::fresh_dir(sig == SIGTERM ? "trickle-term" : "trickle-int");
    Farm farm(dir / "farm", server_only());
    auto& s = farm.server();
    small_site(s, 3, "<a href=\"/slow\">slow</a>");
    auto slow_now = std::make_shared<std::atomic<bool>>(true);
    auto trickle = h::trickle(std::string(4000, 'x'), 1, 1000ms);
    auto plain = h::status(200, "<html><head><title>Slow</title></head><body>done</body></html>");
    s.on("/slow", [=](vekra_test::farm::Exchange& ex) { (*slow_now ? trickle : plain)(ex); });
    const std::string start = farm.server_url("site.test", "/");
    const fs::path out = dir / "crawl";
    auto bg = start_background(farm, start, out, {"--rps", "50"});
    ASSERT_TRUE(wait_for_hit(s, "/slow")) << bg.text();
    std::this_thread::sleep_for(1500ms);  // well inside the transfer
    ::kill(bg.pid, sig);
    const int status = vekra_test::farm::wait_for(bg.pid, std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "still running 20 s after the stop\n" << bg.text();
    if (status == -1) vekra_test::farm::stop(bg.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << bg.text();
    EXPECT_NE(bg.text().find("stopped by the user after "), std::string::npos) << bg.text();
    expect_sound(out);
    {
      auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
      const auto note = db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").value_or("");
      EXPECT_EQ(note.rfind("by the user after ", 0), 0u) << note;
      EXPECT_EQ(db.scalar<std::string>("SELECT state FROM urls WHERE url LIKE '%/slow'"), "queued");
      EXPECT_TRUE(fs::exists(out / "pages.csv"));
    }
    *slow_now = false;
    auto r = crawl(farm, start, out, {"--resume"});
    ASSERT_EQ(r.code, 0) << r.out;
    expect_sound(out);
    auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
    EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), 5);
    EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url LIKE '%/slow'"), "Slow");
  }
}

// SIGKILL mid-crawl leaves a batch marked as being fetched; the resume
// queues it again, keeps the stored pace and limit, and fetches every page.
TEST(HostileFarm, AKilledCrawlResumesToEveryPageWithNoneLeftFetching) {
  const fs::path dir = vekra_test::fresh_dir("kill-resume");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  constexpr int N = 120;
  small_site(s, N);
  // Slow answers keep batches in flight when the kill comes.
  for (int i = 1; i <= N; ++i) {
    auto page = h::status(200, "<html><head><title>P" + std::to_string(i) + "</title></head><body></body></html>");
    s.on("/p" + std::to_string(i), [page](vekra_test::farm::Exchange& ex) {
      ex.pause(150ms);
      page(ex);
    });
  }
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  auto bg = start_background(farm, start, out, {"--rps", "50", "--max", "500"}, {{"VEKRA_LIVE", "1"}});
  ASSERT_TRUE(bg.wait_lines("@URL\t", 20)) << bg.text();
  ::kill(bg.pid, SIGKILL);
  ASSERT_NE(vekra_test::farm::wait_for(bg.pid, std::chrono::seconds(20)), -1);
  {
    // A kill inside a commit leaves a hot journal, which a read-only
    // connection may not roll back: a writer's first read does (as the
    // resume below would).
    core::sqlite::open_rw((out / "crawl.sqlite").string(), false).scalar<int64_t>("SELECT count(*) FROM urls");
    auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
    EXPECT_LT(count(db, "SELECT count(*) FROM urls WHERE state='fetched'"), N + 1);
    // The batch in flight when the kill came (the kill lands while pages
    // take their time, so one is).
    EXPECT_GT(count(db, "SELECT count(*) FROM urls WHERE state='fetching'"), 0);
  }
  auto r = crawl(farm, start, out, {"--resume"});
  ASSERT_EQ(r.code, 0) << r.out;
  expect_sound(out);
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), N + 1);
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state NOT IN ('fetched','skipped')"), 0);
  for (int i = 1; i <= N; ++i) EXPECT_GE(s.hits("/p" + std::to_string(i)), 1) << i;
  // The resume kept what the first run was given.
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='max_pages'"), "500");
  const auto rps = db.scalar<std::string>("SELECT value FROM settings WHERE key='rps'").value_or("");
  EXPECT_EQ(rps.rfind("50", 0), 0u) << rps;
}

// Odd answers: a NUL byte inside a page keeps the rest of it; an answer cut
// inside its header block is a failed fetch, never an empty 200; a body too
// large is asked for once.
TEST(HostileFarm, NulBytesCutHeadersAndOversizedBodies) {
  using namespace std::string_literals;
  const fs::path dir = vekra_test::fresh_dir("odd-bytes");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  s.on("/robots.txt", h::status(404, ""));
  s.on("/", h::status(200, "<html><head><title>Home</title><meta name=\"description\" content=\"d\0e\"></head>"
                           "<body><h1>Welcome</h1><a href=\"/after-nul\">a</a><a href=\"/lead-nul\">b</a>"
                           "<a href=\"/cut\">c</a><a href=\"/big\">d</a></body></html>"s));
  s.on("/after-nul", h::status(200, "<title>After</title>"));
  s.on("/lead-nul", h::status(200, "\0<html><head><title>Lead</title></head><body><h1>Lead</h1>"
                                   "<a href=\"/from-lead\">x</a></body></html>"s));
  s.on("/from-lead", h::status(200, "<title>From lead</title>"));
  s.on("/cut", h::raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"));
  s.on("/big", h::status(200, std::string(51 << 20, 'a'), {{"Content-Type", "text/html"}}));
  const std::string start = farm.server_url("site.test", "/");
  auto r = crawl(farm, start, dir / "crawl", {"--rps", "50"});
  ASSERT_EQ(r.code, 0) << r.out;
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  const std::string base = start.substr(0, start.size() - 1);
  EXPECT_EQ(db.scalar<std::string>("SELECT h1 FROM responses WHERE url=?", start), "Welcome");
  EXPECT_EQ(db.scalar<std::string>("SELECT description FROM responses WHERE url=?", start), "d\xEF\xBF\xBD" "e");
  EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url=?", base + "/after-nul"), "After");
  EXPECT_EQ(db.scalar<std::string>("SELECT h1 FROM responses WHERE url=?", base + "/lead-nul"), "Lead");
  EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url=?", base + "/from-lead"), "From lead");
  const auto cut = db.scalar<std::string>("SELECT state || ' ' || reason FROM urls WHERE url=?", base + "/cut");
  EXPECT_EQ(cut.value_or("").rfind("failed ProtocolError", 0), 0u) << cut.value_or("");
  EXPECT_EQ(count(db, "SELECT count(*) FROM responses WHERE url LIKE '%/cut'"), 0);
  const auto big = db.scalar<std::string>("SELECT state || ' ' || reason FROM urls WHERE url=?", base + "/big");
  EXPECT_EQ(big.value_or("").rfind("failed TooLarge", 0), 0u) << big.value_or("");
  EXPECT_EQ(s.hits("/big"), 1);
}

// A start URL whose answer is cut inside its header block is no HTML page.
TEST(HostileFarm, AStartUrlCutInsideItsHeadersIsAFailedFetch) {
  const fs::path dir = vekra_test::fresh_dir("cut-start");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  s.on("/robots.txt", h::status(404, ""));
  s.on("/", h::raw("HTTP/1.1 200 OK\r\nServer: x\r\n"));
  const std::string start = farm.server_url("site.test", "/");
  auto r = crawl(farm, start, dir / "crawl", {"--rps", "50"});
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  EXPECT_EQ(count(db, "SELECT count(*) FROM responses WHERE status=200"), 0) << r.out;
  EXPECT_EQ(db.scalar<std::string>("SELECT state FROM urls WHERE url=?", start), "failed");
}

// A robots.txt that redirects to another host gets the site's own access
// headers on the site only, as every other request of the crawl does.
TEST(HostileFarm, ARobotsRedirectToAnotherHostCarriesNoSiteSecret) {
  const fs::path dir = vekra_test::fresh_dir("robots-secret");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  small_site(s, 1);
  s.on("/robots.txt", h::redirect(301, farm.server_url("other.test", "/elsewhere.txt")));
  s.on("/elsewhere.txt", h::status(200, "User-agent: *\nAllow: /\n", {{"Content-Type", "text/plain"}}));
  const std::string start = farm.server_url("site.test", "/");
  auto r = crawl(farm, start, dir / "crawl", {"--rps", "50"},
                 {{"VEKRA_SITE_ACCESS", R"({"headers": {"X-Api-Key": "k3y"}, "cookies": "sid=1", "user": "u", "password": "p"})"}});
  ASSERT_EQ(r.code, 0) << r.out;
  auto to_site = s.requests("/robots.txt");
  auto away = s.requests("/elsewhere.txt");
  ASSERT_FALSE(to_site.empty());
  ASSERT_FALSE(away.empty());
  EXPECT_EQ(to_site[0].headers.get("x-api-key").value_or(""), "k3y");
  for (const auto& req : away) {
    EXPECT_NE(req.headers.get("host").value_or("").find("other.test"), std::string::npos);
    for (const char* name : {"x-api-key", "cookie", "authorization"}) EXPECT_FALSE(req.headers.has(name)) << name;
  }
}

// Links to other ports of the site's host, which refuse connections: those
// are other servers, not the site, so they are never asked and never count
// as the site being unreachable.
TEST(HostileFarm, LinksToRefusingPortsDoNotStopTheCrawl) {
  const fs::path dir = vekra_test::fresh_dir("refusing-ports");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  std::string refusing;
  for (int i = 0; i < 8; ++i)
    refusing += "<a href=\"http://site.test:" + std::to_string(vekra_test::farm::free_port()) + "/\">x</a>";
  small_site(s, 45, refusing);
  const std::string start = farm.server_url("site.test", "/");
  auto r = crawl(farm, start, dir / "crawl", {"--rps", "50"});
  ASSERT_EQ(r.code, 0) << r.out;
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), 46);
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state='queued'"), 0);
  // Another port of the host is another server, not the site: not crawled.
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state='failed'"), 0);
  EXPECT_FALSE(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").has_value());
}

// A home page that answers and links to missing pages: no access problem is
// reported, since the start URL itself was read.
TEST(HostileFarm, MissingPagesBehindAGoodHomePageGiveNoAccessDiagnosis) {
  const fs::path dir = vekra_test::fresh_dir("missing-pages");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  std::string home = "<html><head><title>Home</title></head><body><h1>Home</h1>";
  for (int i = 0; i < 6; ++i) home += "<a href=\"/gone" + std::to_string(i) + "\">x</a>";
  s.on("/", h::status(200, home + "</body></html>"));
  s.on("/robots.txt", h::status(404, ""));
  const std::string start = farm.server_url("site.test", "/");
  auto r = crawl(farm, start, dir / "crawl", {"--rps", "50"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find("@BLOCK"), std::string::npos) << r.out;
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  EXPECT_EQ(count(db, "SELECT count(*) FROM responses WHERE status=404"), 6);
  EXPECT_FALSE(db.scalar<std::string>("SELECT value FROM settings WHERE key='access'").has_value());
}

// A robots.txt that trickles: a stop ends its transfer too, and the file is
// not recorded as unreachable (which would disallow the whole site); the
// resume reads it and crawls.
TEST(HostileFarm, AStopWhileRobotsTxtTricklesRecordsNoRobotsVerdict) {
  const fs::path dir = vekra_test::fresh_dir("robots-trickle");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  small_site(s, 2);
  auto slow_now = std::make_shared<std::atomic<bool>>(true);
  auto trickle = h::trickle("User-agent: *\nAllow: /\n" + std::string(2000, '#'), 1, 1000ms);
  auto plain = h::status(200, "User-agent: *\nAllow: /\n", {{"Content-Type", "text/plain"}});
  s.on("/robots.txt", [=](vekra_test::farm::Exchange& ex) { (*slow_now ? trickle : plain)(ex); });
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  auto bg = start_background(farm, start, out, {"--rps", "50"});
  ASSERT_TRUE(wait_for_hit(s, "/robots.txt")) << bg.text();
  std::this_thread::sleep_for(1500ms);
  ::kill(bg.pid, SIGTERM);
  const int status = vekra_test::farm::wait_for(bg.pid, std::chrono::seconds(20));
  ASSERT_NE(status, -1) << "still running 20 s after the stop\n" << bg.text();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << bg.text();
  EXPECT_EQ(bg.text().find("@BLOCK"), std::string::npos) << bg.text();
  expect_sound(out);
  {
    auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
    EXPECT_FALSE(db.scalar<std::string>("SELECT value FROM settings WHERE key='robots_txt'").has_value());
  }
  *slow_now = false;
  auto r = crawl(farm, start, out, {"--resume"});
  ASSERT_EQ(r.code, 0) << r.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='robots_status'"), "200");
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), 3);
}

// A page whose answer runs past its Content-Length: a second, unasked answer
// follows on the kept-alive connection 20 ms later. Bytes that wait on the
// connection close it; bytes that come once the next request is out on it
// are that server's answer to that request, as in any client. So the
// unasked answer is never stored for a page of another origin (the www
// twin's pages ride connections of their own), nor for the leaking page
// itself or any page the server was asked for before it; the leaking page
// is stored whole.
TEST(HostileFarm, BytesPastAnAnswersEndPoisonNoLaterPage) {
  const fs::path dir = vekra_test::fresh_dir("excess-bytes");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  constexpr int N = 40;
  small_site(s, N);
  std::string home = "<html><head><title>Home</title></head><body><a href=\"/leak\">leak</a>";
  for (int i = 1; i <= N; ++i) {
    home += "<a href=\"/p" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
    home += "<a href=\"" + farm.server_url("www.site.test", "/w" + std::to_string(i)) + "\">w</a>";
    s.on("/w" + std::to_string(i),
         h::status(200, "<html><head><title>W" + std::to_string(i) + "</title></head><body></body></html>"));
  }
  s.on("/", h::status(200, home + "</body></html>"));
  const std::string leak = "<html><head><title>Leak</title></head><body><h1>Leak</h1></body></html>";
  const std::string smuggled = "<html><head><title>Smuggled</title></head><body><h1>S</h1></body></html>";
  s.on("/leak", [=](vekra_test::farm::Exchange& ex) {
    ex.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(leak.size()) +
            "\r\n\r\n" + leak);
    ex.pause(20ms);
    ex.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(smuggled.size()) +
            "\r\n\r\n" + smuggled);
  });
  const std::string start = farm.server_url("site.test", "/");
  auto r = crawl(farm, start, dir / "crawl", {"--rps", "50"});
  ASSERT_EQ(r.code, 0) << r.out;
  expect_sound(dir / "crawl");
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  const std::string base = start.substr(0, start.size() - 1);
  EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url=?", start), "Home");
  EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url=?", base + "/leak"), "Leak");
  EXPECT_EQ(db.scalar<int64_t>("SELECT size FROM responses WHERE url=?", base + "/leak"), static_cast<int64_t>(leak.size()));
  EXPECT_LE(count(db, "SELECT count(*) FROM responses WHERE title='Smuggled'"), 1);
  for (int i = 1; i <= N; ++i) {
    const std::string w = farm.server_url("www.site.test", "/w" + std::to_string(i));
    EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url=?", w), "W" + std::to_string(i)) << w;
  }
  const auto seen = s.requests();
  const auto at_leak = std::find_if(seen.begin(), seen.end(), [](const auto& q) { return q.path == "/leak"; });
  ASSERT_NE(at_leak, seen.end());
  for (auto q = seen.begin(); q != at_leak; ++q) {
    if (!q->path.starts_with("/p")) continue;
    EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url=?", base + q->path),
              "P" + q->path.substr(2))
        << q->path << " was asked before /leak";
  }
}

// A crawl over HTTP/1.1 keeps its connections: the page workers' four and
// one for the requests beside them, whatever the number of pages.
TEST(HostileFarm, AnHttp11CrawlKeepsItsConnections) {
  const fs::path dir = vekra_test::fresh_dir("kept-connections");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  constexpr int N = 120;
  small_site(s, N);
  const std::string start = farm.server_url("site.test", "/");
  auto r = crawl(farm, start, dir / "crawl", {"--rps", "50"});
  ASSERT_EQ(r.code, 0) << r.out;
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), N + 1);
  std::set<int> connections;
  std::set<std::string> origins;
  for (const auto& q : s.requests()) {
    connections.insert(q.connection);
    origins.insert(q.headers.get("host").value_or(""));
  }
  EXPECT_GE(s.requests().size(), static_cast<std::size_t>(N + 2));
  // (and one each for the three site files the start asks side by side)
  EXPECT_LE(connections.size(), 4 + origins.size() + 3)
      << core::text::join(std::vector<std::string>(origins.begin(), origins.end()), " ");
}

// The site's access header, cookie and Basic login go to the start URL's
// origin (scheme, host, port) and to the origin its own redirect leads to,
// never to the www twin otherwise, nor to http:// or another port of the
// host; those other ports are other servers, not the site, and none of
// their pages is crawled as the site's.
TEST(HostileFarm, SiteSecretsStayOnTheSitesOrigins) {
  for (bool start_moves_to_www : {false, true}) {
    SCOPED_TRACE(start_moves_to_www ? "the start URL redirects to www" : "the start URL answers");
    const fs::path dir = vekra_test::fresh_dir(start_moves_to_www ? "secrets-www" : "secrets-origin");
    Farm farm(dir / "farm", server_only());
    vekra_test::farm::TestServer site(farm.ca().issue("site", {"site.test", "www.site.test"}));
    vekra_test::farm::TestServer other_port(farm.ca().issue("other-port", {"site.test"}));
    auto& clear = farm.server();
    const std::string links = "<a href=\"/in\">in</a><a href=\"" + site.url("www.site.test", "/twin") + "\">twin</a>" +
                              "<a href=\"" + clear.url("site.test", "/clear") + "\">clear</a>" + "<a href=\"" +
                              other_port.url("site.test", "/port") + "\">port</a>";
    const std::string home = "<html><head><title>Home</title></head><body>" + links + "</body></html>";
    if (start_moves_to_www) {
      site.on("/", h::redirect(301, site.url("www.site.test", "/home")));
      site.on("/home", h::status(200, home));
    } else {
      site.on("/", h::status(200, home));
    }
    for (const char* p : {"/in", "/twin"}) site.on(p, h::status(200, "<html><head><title>Page</title></head></html>"));
    site.on("/robots.txt", h::status(200, "User-agent: *\nAllow: /\n", {{"Content-Type", "text/plain"}}));
    for (auto* s : {&clear, &other_port}) {
      s->on("/clear", h::status(200, "<title>Clear</title>"));
      s->on("/port", h::status(200, "<title>Port</title>"));
      s->on("/robots.txt", h::status(200, "User-agent: *\nDisallow:\n", {{"Content-Type", "text/plain"}}));
    }
    const std::string start = site.url("site.test", "/");
    auto r = crawl(farm, start, dir / "crawl", {"--rps", "50"},
                   {{"VEKRA_SITE_ACCESS", R"({"headers": {"X-Api-Key": "k3y"}, "cookies": "sid=1", "user": "u", "password": "p"})"}});
    ASSERT_EQ(r.code, 0) << r.out;
    int on_start = 0, on_twin = 0, home_with_secrets = 0;
    for (const auto& req : site.requests()) {
      const bool twin = req.headers.get("host").value_or("").starts_with("www.");
      (twin ? on_twin : on_start)++;
      const bool all = req.headers.has("x-api-key") && req.headers.has("cookie") && req.headers.has("authorization");
      const bool none = !req.headers.has("x-api-key") && !req.headers.has("cookie") && !req.headers.has("authorization");
      const std::string where = req.headers.get("host").value_or("") + req.target;
      if (!twin) {
        EXPECT_TRUE(all) << where;
      } else if (!start_moves_to_www) {
        EXPECT_TRUE(none) << where;
      } else if (req.path == "/twin") {
        EXPECT_TRUE(all) << where;
      } else if (req.path == "/home" && all) {
        // A redirect that core::http follows by itself (the probes after the
        // crawl) drops them on the way to another host: the safe side.
        ++home_with_secrets;
      }
    }
    EXPECT_GE(on_start, 2);  // robots.txt and the start URL
    EXPECT_GE(on_twin, 1);
    if (start_moves_to_www) {
      EXPECT_GE(home_with_secrets, 1);
    }
    EXPECT_EQ(clear.requests().size(), 0u);
    EXPECT_EQ(other_port.requests().size(), 0u);
    auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
    EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM responses WHERE url=?", site.url("www.site.test", "/twin")), 200);
    EXPECT_EQ(count(db, "SELECT count(*) FROM responses WHERE title IN ('Clear','Port')"), 0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE url LIKE '%/clear' OR url LIKE '%/port'"), 0);
  }
}

// Answers whose Content-Length values differ (a list in one field, or two
// fields): the page fails as a framing error with its reason and nothing of
// it is stored; one length said twice is that length, and the page is whole.
TEST(HostileFarm, ContradictoryContentLengthsFailThePage) {
  const fs::path dir = vekra_test::fresh_dir("content-length-crawl");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  small_site(s, 0, "<a href=\"/list\">l</a><a href=\"/two\">t</a><a href=\"/same\">s</a>");
  const std::string page =
      "<html><head><title>Whole</title></head><body><h1>Whole</h1>" + std::string(300, 'x') + "</body></html>";
  const std::string n = std::to_string(page.size());
  auto answer = [&](const std::string& fields) {
    return h::raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + fields + "\r\n" + page);
  };
  s.on("/list", answer("Content-Length: 10, " + n + "\r\n"));
  s.on("/two", answer("Content-Length: 10\r\nContent-Length: " + n + "\r\n"));
  s.on("/same", answer("Content-Length: " + n + ", " + n + "\r\n"));
  const std::string start = farm.server_url("site.test", "/");
  auto r = crawl(farm, start, dir / "crawl", {"--rps", "50"});
  ASSERT_EQ(r.code, 0) << r.out;
  expect_sound(dir / "crawl");
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  const std::string base = start.substr(0, start.size() - 1);
  for (const char* path : {"/list", "/two"}) {
    SCOPED_TRACE(path);
    const auto row = db.scalar<std::string>("SELECT state || ' ' || reason FROM urls WHERE url=?", base + path);
    EXPECT_EQ(row.value_or("").rfind("failed ProtocolError: ", 0), 0u) << row.value_or("");
    EXPECT_NE(row.value_or("").find("Content-Length"), std::string::npos) << row.value_or("");
    EXPECT_EQ(count(db, "SELECT count(*) FROM responses WHERE url LIKE '%" + std::string(path) + "'"), 0);
  }
  EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url=?", base + "/same"), "Whole");
  EXPECT_EQ(db.scalar<int64_t>("SELECT size FROM responses WHERE url=?", base + "/same"),
            static_cast<int64_t>(page.size()));
  EXPECT_FALSE(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").has_value());
}

// A relative redirect that makes a longer address at every hop ("x/"), a
// two-page loop, and Locations with control characters in them. The trap
// is followed for the chain's redirect limit and no further, whatever the
// depth limit, also when the crawl is resumed half-way; each chain's end is
// noted in the ledger; a bad Location is stored as no target and followed
// nowhere.
TEST(HostileFarm, RedirectTrapsLoopsAndBadLocationsEnd) {
  using namespace std::string_literals;
  const fs::path dir = vekra_test::fresh_dir("redirect-trap");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  const std::vector<std::string> bad = {"/evil\rSet-Cookie: a=1", "/evil\tb", "/evil\x01", "/evil\x7f"};
  std::string links = "<a href=\"/trap/\">t</a><a href=\"/loop-a\">l</a>";
  for (std::size_t i = 0; i < bad.size(); ++i) links += "<a href=\"/bad" + std::to_string(i) + "\">b</a>";
  small_site(s, 0, links);
  s.on("/loop-a", h::redirect(302, "/loop-b"));
  s.on("/loop-b", h::redirect(302, "/loop-a"));
  for (std::size_t i = 0; i < bad.size(); ++i)
    s.on("/bad" + std::to_string(i),
         h::raw("HTTP/1.1 302 Found\r\nLocation: " + bad[i] + "\r\nContent-Length: 0\r\n\r\n"));
  s.otherwise([](vekra_test::farm::Exchange& ex) {
    if (ex.request().path.starts_with("/trap/")) {
      ex.respond(302, "", {{"Location", "x/"}});
      return;
    }
    ex.respond(404, "");
  });
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  // A first run cut short by the page limit, then a resume of it.
  auto first = crawl(farm, start, out, {"--rps", "50", "--max-depth", "3", "--max", "4"});
  ASSERT_EQ(first.code, 0) << first.out;
  {
    auto db = core::sqlite::open_rw((out / "crawl.sqlite").string());
    db.exec("UPDATE urls SET state='queued' WHERE state='held'");
  }
  auto r = crawl(farm, start, out, {"--resume", "--max", "0"});
  ASSERT_EQ(r.code, 0) << r.out;
  expect_sound(out);
  int trap_hits = 0;
  std::size_t longest = 0;
  for (const auto& req : s.requests())
    if (req.path.starts_with("/trap/")) {
      ++trap_hits;
      longest = std::max(longest, req.path.size());
    }
  // The first page of the chain and its 10 redirect targets.
  EXPECT_EQ(trap_hits, 11);
  EXPECT_EQ(longest, std::string("/trap/").size() + 2 * 10);
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE url LIKE '%/trap/%'"), 11);
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE url LIKE '%/trap/%' AND depth<>1"), 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM ledger_events WHERE state='redirect' AND reason LIKE 'chain too long: %'"),
            1);
  EXPECT_EQ(count(db, "SELECT count(*) FROM ledger_events WHERE state='redirect' AND reason LIKE 'loop: %'"), 1);
  EXPECT_EQ(s.hits("/loop-a"), 1);
  EXPECT_EQ(s.hits("/loop-b"), 1);
  const std::string base = start.substr(0, start.size() - 1);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string u = base + "/bad" + std::to_string(i);
    EXPECT_EQ(db.scalar<int64_t>("SELECT status FROM responses WHERE url=?", u), 302);
    EXPECT_EQ(db.scalar<std::string>("SELECT redirect_to FROM responses WHERE url=?", u), "");
    EXPECT_EQ(count(db, "SELECT count(*) FROM ledger_events WHERE state='redirect' AND reason LIKE 'bad: %' AND url='" +
                            u + "'"),
              1);
  }
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE url LIKE '%evil%'"), 0);
  EXPECT_EQ(s.hits("/evil"), 0);
  EXPECT_FALSE(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").has_value());
}

// A machine whose only interface is loopback (a container, a laptop with no
// network): the crawl of a site on it judges the site by the site's own
// answers. Run in a network namespace of its own with loopback alone and
// no route, one page that resets its connection fails by itself after its
// tries and the crawl ends, every other page stored; it is never held as
// offline, since the site keeps answering.
TEST(HostileFarm, ALoopbackOnlyMachineCrawlsItsSiteToTheEndPastAReset) {
  const fs::path dir = vekra_test::fresh_dir("loopback-only");
  const fs::path log = dir / "crawl.log";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNET) != 0 || !vekra_test::farm::loopback_up()) _exit(77);
    try {
      Farm farm(dir / "farm", server_only());
      small_site(farm.server(), 6);
      farm.server().on("/p3", h::reset());
      const std::string start = farm.server_url("site.test", "/");
      core::process::Child c(crawler(farm, start, dir / "crawl", {"--rps", "50"},
                                     {{"VEKRA_TEST_TIME_SCALE", "0.01"}, {"VEKRA_LIVE", "1"}}));
      std::string out;
      bool held = false;
      while (auto line = c.next_line()) {
        out += *line + "\n";
        // Held as offline, the crawl would wait for ever: it is ended here.
        if (line->rfind("@OFFLINE", 0) == 0) {
          held = true;
          c.kill_tree();
          break;
        }
      }
      const int code = c.wait();
      core::fs::write_atomic(log, out + "exit " + std::to_string(code) + "\n");
      _exit(held ? 3 : code == 0 ? 0 : 4);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      _exit(5);
    }
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (code == 77) GTEST_SKIP() << "no network namespace here";
  const std::string out = core::fs::try_read(log).value_or("");
  ASSERT_NE(code, 3) << "the crawl was held as offline while its site answered:\n" << out;
  ASSERT_EQ(code, 0) << out;
  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'"), 6) << out;
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state='failed' AND url LIKE '%/p3'"), 1) << out;
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state IN ('queued', 'fetching')"), 0);
  EXPECT_FALSE(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").has_value());
}

// Five sites whose secure connection fails: an expired certificate, a
// self-signed one (also from a server that hangs up once it has sent it, so
// the refusal meets a failed write), one made out for another name, and a
// server of TLS 1.0 alone. The crawl stores no page, stops before asking for one, and says in
// one sentence which failure it was; it never calls the start URL blocked
// by robots.txt, nor the site silent.
TEST(HostileFarm, AFailedSecureConnectionIsToldForWhatItIs) {
  const fs::path dir = vekra_test::fresh_dir("tls-failures");
  Farm farm(dir / "farm", server_only());
  auto& ca = farm.ca();
  vekra_test::farm::TestServer expired(ca.issue("expired-site", {"site.test"}, -30, -1));
  vekra_test::farm::TestServer self(ca.self_signed("self-site", {"site.test"}));
  vekra_test::farm::TestServer other(ca.issue("other-site", {"other.test"}));
  vekra_test::farm::OldTlsServer old(ca.issue("old-site", {"site.test"}), TLS1_VERSION);
  vekra_test::farm::AbruptTlsServer abrupt(ca.self_signed("abrupt-site", {"site.test"}));
  const std::string untrusted = ", so the secure connection cannot be trusted and Vekra reads no page over it.";
  struct Case {
    const char* name;
    int port;
    const char* cause;
    std::string head, text;
  };
  const Case cases[] = {
      {"expired", expired.port(), "expired", "TLS certificate expired",
       "site.test's TLS certificate has expired" + untrusted},
      {"self-signed", self.port(), "self_signed", "Self-signed TLS certificate",
       "site.test presents a self-signed TLS certificate, which no certificate authority vouches for" + untrusted},
      {"self-signed, then a hang-up", abrupt.port(), "self_signed", "Self-signed TLS certificate",
       "site.test presents a self-signed TLS certificate, which no certificate authority vouches for" + untrusted},
      {"another name", other.port(), "name", "TLS certificate for another name",
       "site.test's TLS certificate is made out for another host name" + untrusted},
      {"TLS 1.0 only", old.port(), "protocol", "TLS version too old",
       "site.test offers only a TLS version older than 1.2, which is no longer safe, so no secure connection was "
       "made and Vekra reads no page from it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string start = "https://site.test:" + std::to_string(c.port) + "/";
    const fs::path out = dir / (std::string("crawl-") + std::to_string(c.port));
    auto r = crawl(farm, start, out, {"--rps", "50"}, {{"VEKRA_TEST_TIME_SCALE", "0.01"}, {"VEKRA_LIVE", "1"}});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("blocked by robots.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("No response from"), std::string::npos) << r.out;
    auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
    EXPECT_EQ(count(db, "SELECT count(*) FROM responses"), 0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state='skipped'"), 0);
    const auto access = db.scalar<std::string>("SELECT value FROM settings WHERE key='access'");
    ASSERT_TRUE(access.has_value()) << r.out;
    const core::Json a = core::json::parse(*access);
    EXPECT_EQ(a["code"], "tls") << *access;
    EXPECT_EQ(a["tls"], c.cause) << *access;
    EXPECT_EQ(a["head"], c.head) << *access;
    EXPECT_EQ(a["text"], c.text) << *access;
    EXPECT_EQ(a["evidence"].get<std::string>().rfind("robots.txt: ", 0), 0u) << *access;
    EXPECT_NE(r.out.find("@BLOCK\t"), std::string::npos) << r.out;
  }
}

// At a slow pace each request waits its turn (ten seconds at 0.1 a second):
// a SIGTERM ends that wait, so nothing more is asked of the site and the
// crawl ends while the one who stopped it still waits for it.
TEST(HostileFarm, SigtermEndsTheWaitForTheNextRequestAtASlowPace) {
  const fs::path dir = vekra_test::fresh_dir("slow-pace-term");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  small_site(s, 3);
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  auto bg = start_background(farm, start, out, {"--rps", "0.1"});
  ASSERT_TRUE(wait_for_hit(s, "/robots.txt")) << bg.text();
  const std::size_t asked = s.requests().size();
  ::kill(bg.pid, SIGTERM);
  const int status = vekra_test::farm::wait_for(bg.pid, std::chrono::seconds(20));
  if (status == -1) vekra_test::farm::stop(bg.pid);
  ASSERT_NE(status, -1) << "still running 20 s after SIGTERM\n" << bg.text();
  std::vector<std::string> after;
  for (std::size_t i = asked; i < s.requests().size(); ++i) after.push_back(s.requests()[i].path);
  EXPECT_TRUE(after.empty()) << "asked after the stop: " << core::text::join(after, " ") << "\n" << bg.text();
  expect_sound(out);
}

// A stop while the links to other sites are checked comes after every URL
// of the site was fetched: the crawl is whole (no stop note calls it
// partial, the sitemap step is said done), and the addresses not asked yet
// stay unchecked.
TEST(HostileFarm, AStopDuringTheLinkCheckLeavesTheCrawlWhole) {
  const fs::path dir = vekra_test::fresh_dir("stop-link-check");
  Farm farm(dir / "farm", server_only());
  auto& s = farm.server();
  std::string links;
  constexpr int N = 40;  // on one host, a second apart: the check outlasts the stop
  for (int i = 0; i < N; ++i) {
    links += "<a href=\"" + farm.server_url("other.test", "/x" + std::to_string(i)) + "\">x</a>";
    s.on("/x" + std::to_string(i), h::status(200, ""));
  }
  small_site(s, 3, links);
  const std::string start = farm.server_url("site.test", "/");
  const fs::path out = dir / "crawl";
  auto bg = start_background(farm, start, out, {"--rps", "50", "--external"}, {{"VEKRA_LIVE", "1"}});
  ASSERT_TRUE(bg.wait_lines("@EXT\t", 1)) << bg.text();
  ASSERT_TRUE(wait_for_hit(s, "/x0")) << bg.text();
  ::kill(bg.pid, SIGTERM);
  const int status = vekra_test::farm::wait_for(bg.pid, std::chrono::seconds(20));
  if (status == -1) vekra_test::farm::stop(bg.pid);
  ASSERT_NE(status, -1) << bg.text();
  expect_sound(out);
  const std::string text = bg.text();
  EXPECT_NE(text.find("@STAGE\tsitemaps\tdone"), std::string::npos) << text;
  EXPECT_EQ(text.find("stopped by the user after"), std::string::npos) << text;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").value_or(""), "");
  // Every URL is fetched: the crawl stands at the link check, which Resume
  // goes on with.
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped_stage'").value_or(""),
            "links to other sites");
  EXPECT_NE(text.find("Resume checks the rest"), std::string::npos) << text;
  EXPECT_EQ(count(db, "SELECT count(*) FROM urls WHERE state IN ('queued', 'fetching')"), 0);
  const int64_t checked = count(db, "SELECT count(*) FROM external");
  EXPECT_GT(checked, 0);
  EXPECT_LT(checked, N);
}
