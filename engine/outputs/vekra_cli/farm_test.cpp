// The `vekra` tool run as a user runs it, over the real engine and the
// loopback farm: a crawl and its views read back as CSV and JSON, the
// diagnosis of a site that answers 429, a crawler export imported and
// listed, the SEO gate of a crawl against its baseline, and a crawl's live
// progress line and clean stop on Ctrl+C at a terminal (tmux).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/text.h"
#include "tests/farm/engine.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::farm::Farm;

struct Machine {
  fs::path runs, data;
};

Machine fresh_machine(const std::string& name) {
  return {vekra_test::fresh_dir(name + "-runs"), vekra_test::fresh_dir(name + "-data")};
}

// The engine's run on the machine: its folders, no secret store, no chat.
vekra_test::farm::EngineRun machine_run(const Machine& m) {
  vekra_test::farm::EngineRun er;
  er.env = {{"VEKRA_RUNS", m.runs.string()},
            {"VEKRA_DATA", m.data.string()},
            {"VEKRA_SECRETS_FILE", "1"},
            {"VEKRA_NO_CHAT", "1"},
            {"VEKRA_DISK_STOP_BYTES", "0"}};
  return er;
}

core::process::Result vekra(const Farm& farm, const Machine& m, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& more = {}) {
  vekra_test::farm::EngineRun er = machine_run(m);
  for (const auto& [k, v] : more) er.env[k] = v;
  er.merge_stderr = false;
  er.timeout = 240;
  std::vector<std::string> argv = {"vekra_cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto o = vekra_test::farm::engine_options(farm, argv, er);
  o.new_group = true;
  return core::process::run(o);
}

std::vector<fs::path> crawls(const Machine& m) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(m.runs))
    if (e.is_directory() && e.path().filename().string()[0] != '_' && fs::exists(e.path() / "crawl.sqlite"))
      v.push_back(e.path());
  return v;
}

// python3 reads `text` (a file's path with "@") and prints what `code` makes of it.
std::string python(const std::string& code, const std::string& text) {
  core::process::Options o;
  o.argv = {"python3", "-c", code};
  o.stdin_data = text;
  o.timeout = 60;
  const auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.err;
  return core::text::strip(r.out);
}

const char* CSV_READER =
    "import csv, io, sys\n"
    "data = sys.stdin.buffer.read().decode('utf-8')\n"
    "assert data.endswith('\\r\\n'), 'rows end in CR LF'\n"
    "rows = list(csv.reader(io.StringIO(data, newline='')))\n"
    "assert all(len(r) == len(rows[0]) for r in rows), 'every row has the header width'\n"
    "print(len(rows) - 1, '|'.join(rows[0]))\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliFarm, ACrawlAndItsViewsReadBack) {
  vekra_test::farm::FarmOptions fo;
  // The home page links a page that is not there, so the crawl has a 404.
  fo.site_files["index.html"] =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Home of site.test</title></head>"
      "<body><h1>Home</h1><a href=\"/page-1.html\">one</a> <a href=\"/page-2.html\">two</a> "
      "<a href=\"/about.html\">about</a> <a href=\"/missing.html\">gone</a></body></html>\n";
  Farm farm(vekra_test::fresh_dir("cli-farm"), fo);
  const Machine m = fresh_machine("cli-farm");

  const auto c = vekra(farm, m, {"crawl", farm.https_url("site.test", "/"), "--rps", "3", "--json"});
  ASSERT_EQ(c.code, 0) << c.out << c.err;
  const Json result = core::json::parse(c.out);
  ASSERT_TRUE(result.is_object()) << c.out;
  ASSERT_EQ(crawls(m).size(), 1u) << c.out;
  // The farm's nginx listens on its own port, which is part of the site's name.
  std::string site = farm.https_url("site.test", "/").substr(8);
  site.pop_back();

  // The site is found by its host; the views read the crawl back.
  const auto pages_csv = vekra(farm, m, {"pages", site, "--format", "csv"});
  ASSERT_EQ(pages_csv.code, 0) << pages_csv.err;
  EXPECT_EQ(pages_csv.err, "");
  const std::string pages = python(CSV_READER, pages_csv.out);
  EXPECT_TRUE(pages.starts_with("7 ")) << pages;
  EXPECT_TRUE(has(pages_csv.out, "/missing.html")) << pages_csv.out;

  const auto missing = vekra(farm, m, {"pages", site, "--status", "4xx"});
  ASSERT_EQ(missing.code, 0) << missing.err;
  const auto lines = core::text::splitlines(missing.out);
  ASSERT_GE(lines.size(), 3u) << missing.out;
  EXPECT_TRUE(has(missing.out, "/missing.html")) << missing.out;
  EXPECT_FALSE(has(missing.out, "/page-1.html")) << missing.out;
  for (const auto& l : lines) EXPECT_LE(l.size(), 160u) << l;

  const auto findings = vekra(farm, m, {"findings", site, "--format", "json"});
  ASSERT_EQ(findings.code, 0) << findings.err;
  EXPECT_EQ(python("import json, sys\nrows = json.load(sys.stdin)\nassert isinstance(rows, list)\n"
                   "print(all(isinstance(r, dict) for r in rows) and len(rows) > 0)",
                   findings.out),
            "True")
      << findings.out;

  const auto tickets = vekra(farm, m, {"tickets", site, "--format", "csv"});
  ASSERT_EQ(tickets.code, 0) << tickets.err;
  EXPECT_FALSE(python(CSV_READER, tickets.out).empty());

  const fs::path out = vekra_test::fresh_dir("cli-farm-out") / "f.csv";
  const auto exported = vekra(farm, m, {"export", site, "findings", "--out", out.string()});
  ASSERT_EQ(exported.code, 0) << exported.out << exported.err;
  const std::string file = core::fs::read_file(out);
  const std::string read = python(CSV_READER, file);
  EXPECT_FALSE(read.starts_with("0 ")) << read;
  EXPECT_EQ(python(CSV_READER, vekra(farm, m, {"findings", site, "--format", "csv"}).out), read);
}

TEST(CliFarm, TheDiagnosisOfASiteThatAnswers429) {
  Farm farm(vekra_test::fresh_dir("cli-429"));
  std::string links;
  for (int i = 1; i <= 3; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">" + std::to_string(i) + "</a> ";
  farm.server().on("/", [&](vekra_test::farm::Exchange& x) {
    x.respond(200, "<!DOCTYPE html><html lang=\"en\"><head><title>Home</title></head><body>" + links + "</body></html>",
              {{"Content-Type", "text/html; charset=utf-8"}});
  });
  farm.server().on("/robots.txt", [](vekra_test::farm::Exchange& x) {
    x.respond(200, "User-agent: *\nAllow: /\n", {{"Content-Type", "text/plain"}});
  });
  // One page keeps answering "too many requests": the crawler asks it three
  // times, then keeps the answer; the other pages answer.
  farm.server().on("/p1", [](vekra_test::farm::Exchange& x) {
    x.respond(429, "slow down", {{"Content-Type", "text/plain"}, {"Retry-After", "1"}});
  });
  farm.server().otherwise([](vekra_test::farm::Exchange& x) {
    x.respond(200, "<!DOCTYPE html><html lang=\"en\"><head><title>Page</title></head><body>page</body></html>",
              {{"Content-Type", "text/html; charset=utf-8"}});
  });
  const Machine m = fresh_machine("cli-429");
  const auto c = vekra(farm, m, {"crawl", farm.server_url("site.test", "/"), "--rps", "3", "--json"},
                       {{"VEKRA_TEST_TIME_SCALE", "0.01"}});
  ASSERT_EQ(c.code, 0) << c.out << c.err;
  const auto found = crawls(m);
  ASSERT_EQ(found.size(), 1u) << c.out << c.err;

  vekra_test::farm::EngineRun er;
  er.merge_stderr = false;
  const auto d = vekra_test::farm::engine(farm, {"vekra_diagnose", found[0].string()}, er);
  ASSERT_EQ(d.code, 0) << d.out << d.err;
  const Json answer = core::json::parse(d.out);
  const Json* rate_limited = nullptr;
  for (const auto& p : answer["problems"])
    if (p["kind"] == "rate_limited") rate_limited = &p;
  ASSERT_NE(rate_limited, nullptr) << d.out;
  EXPECT_EQ((*rate_limited)["evidence"]["429"].get<int64_t>(), 1) << d.out;
  const Json& change = (*rate_limited)["change"][0];
  EXPECT_EQ(change["setting"], "rps");
  EXPECT_EQ(change["from"].get<double>(), 3.0);
  EXPECT_EQ(change["to"].get<double>(), 1.5);
  EXPECT_TRUE(has(d.out, "\"to\": 1.5")) << d.out;
}

// A site whose first robots.txt answer brings a second one nobody asked
// for: the crawl asks it one connection a request from then on, and the
// tool's screen says so once, without --verbose.
TEST(CliFarm, TheSwitchToOneConnectionARequestIsSaidOnTheScreen) {
  Farm farm(vekra_test::fresh_dir("cli-slip"));
  auto robots = [](const std::string& rules) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(rules.size()) +
           "\r\n\r\n" + rules;
  };
  auto asked = std::make_shared<std::atomic<int>>(0);
  farm.server().on("/robots.txt", [=](vekra_test::farm::Exchange& x) {
    const std::string rules = robots("User-agent: *\nAllow: /\n");
    x.send((*asked)++ == 0 ? rules + rules : rules);
  });
  farm.server().otherwise([](vekra_test::farm::Exchange& x) {
    x.respond(200,
              "<!DOCTYPE html><html lang=\"en\"><head><title>Page</title></head><body><a href=\"/p1\">one</a> "
              "<a href=\"/p2\">two</a></body></html>",
              {{"Content-Type", "text/html; charset=utf-8"}});
  });
  const Machine m = fresh_machine("cli-slip");
  const std::string url = farm.server_url("site.test", "/");
  const auto c = vekra(farm, m, {"crawl", url, "--rps", "20", "--json"});
  ASSERT_EQ(c.code, 0) << c.out << c.err;
  std::string shown = url.substr(7);
  shown.pop_back();
  const std::string said = shown + " sent answers nobody asked for on a kept connection: ";
  const auto at = c.err.find(said);
  EXPECT_NE(at, std::string::npos) << c.err;
  if (at != std::string::npos) {
    EXPECT_EQ(c.err.find(said, at + 1), std::string::npos) << c.err;
  }
}

TEST(CliFarm, AnImportedExportIsListedBySites) {
  Farm farm(vekra_test::fresh_dir("cli-import"));
  const Machine m = fresh_machine("cli-import");
  const fs::path file = vekra_test::fresh_dir("cli-import-in") / "internal_all.csv";
  core::fs::write_atomic(file,
                         "Address,Content Type,Status Code,Indexability,Title 1,Meta Description 1,H1-1,Crawl Depth\n"
                         "https://shop.test/,text/html; charset=utf-8,200,Indexable,Shop,The shop,Shop,0\n"
                         "https://shop.test/a,text/html; charset=utf-8,200,Indexable,A,About a,A,1\n"
                         "https://shop.test/gone,text/html; charset=utf-8,404,Non-Indexable,,,,1\n");
  const auto i = vekra(farm, m, {"import", "screamingfrog", file.string(), "--no-grade", "--json"});
  ASSERT_EQ(i.code, 0) << i.out << i.err;
  const auto found = crawls(m);
  ASSERT_EQ(found.size(), 1u) << i.out;

  const auto s = vekra(farm, m, {"sites", "--json"});
  ASSERT_EQ(s.code, 0) << s.err;
  EXPECT_TRUE(has(s.out, "shop.test")) << s.out;
  EXPECT_TRUE(has(s.out, found[0].filename().string())) << s.out;
  const auto table = vekra(farm, m, {"sites"});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_TRUE(has(table.out, "shop.test")) << table.out;

  const auto pages = vekra(farm, m, {"pages", found[0].filename().string(), "--format", "csv"});
  ASSERT_EQ(pages.code, 0) << pages.err;
  EXPECT_TRUE(python(CSV_READER, pages.out).starts_with("3 ")) << pages.out;
}

// `vekra import ... --site URL`, the import's own advice for an export
// whose rows lie on several sites, reaches the import: the rows of that
// site are kept, and a site the export has no row of is refused by name.
TEST(CliFarm, AnImportTakesTheSiteItIsGiven) {
  Farm farm(vekra_test::fresh_dir("cli-import-site"), [] {
    vekra_test::farm::FarmOptions fo;
    fo.nginx = false;
    return fo;
  }());
  const Machine m = fresh_machine("cli-import-site");
  const fs::path file = vekra_test::fresh_dir("cli-import-site-in") / "internal_all.csv";
  core::fs::write_atomic(file,
                         "Address,Content Type,Status Code,Indexability,Title 1,Meta Description 1,H1-1,Crawl Depth\n"
                         "https://shop.test/,text/html; charset=utf-8,200,Indexable,Shop,The shop,Shop,0\n"
                         "https://blog.test/,text/html; charset=utf-8,200,Indexable,Blog,The blog,Blog,0\n"
                         "https://blog.test/a,text/html; charset=utf-8,200,Indexable,A,About a,A,1\n");
  const auto other =
      vekra(farm, m, {"import", "screamingfrog", file.string(), "--no-grade", "--site", "https://none.test/"});
  EXPECT_EQ(other.code, 1) << other.out << other.err;
  EXPECT_TRUE(has(other.err, "no row of the export lies on")) << other.err;
  EXPECT_TRUE(crawls(m).empty());
  const auto shop = vekra(
      farm, m, {"import", "screamingfrog", file.string(), "--no-grade", "--site", "https://shop.test/", "--json"});
  ASSERT_EQ(shop.code, 0) << shop.out << shop.err;
  const auto found = crawls(m);
  ASSERT_EQ(found.size(), 1u) << shop.out;
  const auto pages = vekra(farm, m, {"pages", found[0].filename().string(), "--format", "csv"});
  ASSERT_EQ(pages.code, 0) << pages.err;
  EXPECT_TRUE(python(CSV_READER, pages.out).starts_with("1 ")) << pages.out;
  EXPECT_FALSE(has(pages.out, "blog.test")) << pages.out;
}

// A small site for the gate and the stop: a home page linking two pages,
// robots.txt, and every other address a page.
// `extra` gives more links of the home page each time it is asked for.
void small_site(Farm& farm, std::function<std::string()> extra) {
  farm.server().on("/", [extra](vekra_test::farm::Exchange& x) {
    x.respond(200,
              "<!DOCTYPE html><html lang=\"en\"><head><title>Home of site.test</title></head><body><h1>Home</h1>"
              "<a href=\"/p1\">one</a> <a href=\"/p2\">two</a> " +
                  extra() + "</body></html>",
              {{"Content-Type", "text/html; charset=utf-8"}});
  });
  farm.server().on("/robots.txt", [](vekra_test::farm::Exchange& x) {
    x.respond(200, "User-agent: *\nAllow: /\n", {{"Content-Type", "text/plain"}});
  });
  farm.server().otherwise([](vekra_test::farm::Exchange& x) {
    x.respond(
        200, "<!DOCTYPE html><html lang=\"en\"><head><title>A page of site.test</title></head><body>page</body></html>",
        {{"Content-Type", "text/html; charset=utf-8"}});
  });
}

// The small site with a page /slow that answers only once released, so a
// crawl is still running when a test stops it. Released when it goes
// (before the farm, which is made first), whatever happened.
class SlowPage {
 public:
  explicit SlowPage(Farm& farm) {
    small_site(farm, [] { return std::string("<a href=\"/slow\">slow</a>"); });
    farm.server().on("/slow", [this](vekra_test::farm::Exchange& x) {
      std::unique_lock lk(mu_);
      asked_ = true;
      cv_.notify_all();
      cv_.wait(lk, [&] { return released_; });
      x.respond(200, "<!DOCTYPE html><html lang=\"en\"><head><title>Slow</title></head><body>slow</body></html>",
                {{"Content-Type", "text/html; charset=utf-8"}});
    });
  }
  ~SlowPage() { release(); }
  void release() {
    std::lock_guard lk(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // Whether the crawl asked for /slow within the seconds.
  bool asked(int seconds) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(seconds), [&] { return asked_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool asked_ = false, released_ = false;
};

TEST(CliFarm, ACrawlAgainstItsBaselineExits3WhenTheSiteGainedABrokenLink) {
  Farm farm(vekra_test::fresh_dir("cli-gate"));
  std::atomic<bool> broken{false};
  small_site(farm, [&] { return broken ? std::string("<a href=\"/missing\">gone</a>") : std::string(); });
  farm.server().on("/missing", [](vekra_test::farm::Exchange& x) {
    x.respond(404, "not here", {{"Content-Type", "text/plain"}});
  });
  const Machine m = fresh_machine("cli-gate");
  const std::string url = farm.server_url("site.test", "/");
  std::string site = url.substr(url.find("://") + 3);
  site.pop_back();

  const auto first = vekra(farm, m, {"crawl", url, "--rps", "20", "--json"});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  // Once its home page links a missing page, the next crawl has a new
  // failing check and the gate fails.
  broken = true;
  const auto gained = vekra(farm, m, {"crawl", url, "--rps", "20", "--baseline", site});
  EXPECT_EQ(gained.code, 3) << gained.out << gained.err;
  EXPECT_TRUE(has(gained.out, ": FAILED\n")) << gained.out;
  EXPECT_TRUE(has(gained.out, "\n  new    IN-001B ")) << gained.out;
  EXPECT_TRUE(has(gained.err, "Done in ")) << gained.err;
}

// A port of 127.0.0.1 that nothing listens on: bound, then closed.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A start URL that cannot be crawled is no success: the run says what
// happened in one sentence and exits 5, and the Done line it prints has no
// blank figure.
TEST(CliFarm, AStartUrlThatCannotBeCrawledExits5WithWhatHappened) {
  struct Case {
    const char* name;
    std::function<std::string(Farm&)> start;  // sets the farm up, gives the start URL
    std::string says;
  } cases[] = {
      {"a host that does not resolve", [](Farm&) { return std::string("http://no-such-host.invalid/"); },
       "vekra: the host no-such-host.invalid does not resolve: "},
      {"nothing listening", [](Farm&) { return "http://site.test:" + std::to_string(closed_port()) + "/"; },
       "vekra: nothing answers on port "},
      {"a start page answering 404",
       [](Farm& f) {
         f.server().otherwise([](vekra_test::farm::Exchange& x) {
           x.respond(404, "<html><body>not here</body></html>", {{"Content-Type", "text/html"}});
         });
         return f.server_url("site.test", "/");
       },
       "vekra: the start page answered 404: "},
      {"500 to everything",
       [](Farm& f) {
         f.server().otherwise([](vekra_test::farm::Exchange& x) {
           x.respond(500, "<html><body>broken</body></html>", {{"Content-Type", "text/html"}});
         });
         return f.server_url("site.test", "/");
       },
       "vekra: the crawl read no HTML page: robots.txt returned 500, so the crawl treats every URL as disallowed"},
      {"a start page answering 500",
       [](Farm& f) {
         f.server().on("/robots.txt", [](vekra_test::farm::Exchange& x) {
           x.respond(200, "User-agent: *\nAllow: /\n", {{"Content-Type", "text/plain"}});
         });
         f.server().otherwise([](vekra_test::farm::Exchange& x) {
           x.respond(500, "<html><body>broken</body></html>", {{"Content-Type", "text/html"}});
         });
         return f.server_url("site.test", "/");
       },
       "vekra: the start page answered 500: "},
      {"a robots.txt that trickles",
       [](Farm& f) {
         f.server().on("/robots.txt",
                       vekra_test::farm::handlers::trickle("User-agent: *\nAllow: /\n" + std::string(100000, '#'), 1,
                                                           std::chrono::milliseconds(100)));
         f.server().otherwise([](vekra_test::farm::Exchange& x) {
           x.respond(200, "<html><body>home</body></html>", {{"Content-Type", "text/html"}});
         });
         return f.server_url("site.test", "/");
       },
       "vekra: the robots.txt of site.test did not come in time, and the crawl asks for no page before it: "},
      {"a redirect to another host",
       [](Farm& f) {
         const std::string other = f.server_url("other.test", "/");
         f.server().otherwise([other](vekra_test::farm::Exchange& x) {
           x.respond(301, "", {{"Location", other}, {"Content-Type", "text/html"}});
         });
         return f.server_url("site.test", "/");
       },
       "on another host, which the crawl does not follow: crawl that address instead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vekra_test::farm::FarmOptions fo;
    fo.nginx = false;
    Farm farm(vekra_test::fresh_dir("cli-uncrawlable"), fo);
    const std::string url = c.start(farm);
    const Machine m = fresh_machine("cli-uncrawlable");
    const auto r = vekra(farm, m, {"crawl", url, "--rps", "3"}, {{"VEKRA_TEST_TIME_SCALE", "0.01"}});
    EXPECT_EQ(r.code, 5) << r.out << r.err;
    EXPECT_TRUE(has(r.err, c.says)) << r.err;
    EXPECT_FALSE(has(r.out + r.err, "findings from  checks")) << r.out << r.err;
    EXPECT_FALSE(has(r.out + r.err, "open tickets of \n")) << r.out << r.err;
  }
}

// A crawl stopped before its end, by Ctrl+C (SIGINT), by SIGTERM or by the
// agent server's stop_crawl, is saved and exits as stopped (130, 143, 143)
// with the command that continues it, its summary saying who stopped it
// ("by you" only for the user's own Ctrl+C); `vekra resume` then finishes it.
TEST(CliFarm, AStoppedCrawlExitsAsStoppedAndResumes) {
  struct Case {
    const char* name;
    std::string how;
    int code;
    std::string by;
  } cases[] = {{"SIGINT", "int", 130, ", stopped by you: "},
               {"SIGTERM", "term", 143, ", stopped by a termination signal (SIGTERM): "},
               {"stop_crawl", "mcp", 143, ", stopped from outside this run (stop_crawl, or Stop in the app): "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Farm farm(vekra_test::fresh_dir("cli-stops"), [] {
      vekra_test::farm::FarmOptions fo;
      fo.nginx = false;
      return fo;
    }());
    SlowPage slow(farm);
    const Machine m = fresh_machine("cli-stops");
    auto er = machine_run(m);
    er.timeout = 240;
    auto o = vekra_test::farm::engine_options(
        farm, {"vekra_cli", "crawl", farm.server_url("site.test", "/"), "--rps", "3"}, er);
    o.new_group = true;
    core::process::Child child(o);
    ASSERT_TRUE(slow.asked(120)) << "the crawl never asked /slow";
    if (c.how == "int") {
      ::kill(child.pid(), SIGINT);
    } else if (c.how == "term") {
      ::kill(child.pid(), SIGTERM);
    } else {
      const auto found = crawls(m);
      ASSERT_EQ(found.size(), 1u);
      core::process::Options call =
          vekra_test::farm::engine_options(farm, {"vekra_mcp", "call", "stop_crawl"}, machine_run(m));
      call.stdin_data = "{\"crawl_id\": \"" + found[0].filename().string() + "\"}";
      const auto r = core::process::run(call);
      ASSERT_EQ(r.code, 0) << r.out;
      ASSERT_TRUE(has(r.out, "stopping")) << r.out;
    }
    // The stop is in before the page answers: the crawl ends with it.
    ::usleep(300'000);
    slow.release();
    std::string all, line;
    while (child.read_line(line, 1) != core::process::Child::Read::Eof) all += line + "\n";
    EXPECT_EQ(child.wait(), c.code) << all;
    EXPECT_TRUE(has(all, c.by)) << all;
    if (c.how != "int") {
      EXPECT_FALSE(has(all, "stopped by you")) << all;
    }
    const auto found = crawls(m);
    ASSERT_EQ(found.size(), 1u) << all;
    const std::string run = found[0].filename().string();
    EXPECT_TRUE(
        has(all, "vekra: the crawl " + run + " was stopped before its end: `vekra resume " + run + "` continues it"))
        << all;
    const auto resumed = vekra(farm, m, {"resume", run, "--rps", "3"});
    EXPECT_EQ(resumed.code, 0) << resumed.out << resumed.err;
    EXPECT_TRUE(has(resumed.out, "Done in ")) << resumed.out << resumed.err;
  }
}

// Single quotes around a shell word.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// At a terminal (a tmux pane) the crawl draws its progress line; one Ctrl+C
// while a page is still being fetched stops the crawl cleanly: it is saved,
// checked and summed up as stopped by the user. The page answers only once
// the stop was asked for, so the crawl is still running when it is.
TEST(CliFarm, TheProgressLineAndACleanStopOnCtrlC) {
  if (!core::process::which("tmux")) GTEST_SKIP() << "no tmux";
  Farm farm(vekra_test::fresh_dir("cli-stop"));
  SlowPage slow(farm);
  const Machine m = fresh_machine("cli-stop");
  const fs::path dir = vekra_test::fresh_dir("cli-stop-files");
  const std::string socket = "vekra-cli-farm-" + std::to_string(::getpid());
  const vekra_test::Tmux tmux(socket);

  const auto o = vekra_test::farm::engine_options(
      farm, {"vekra_cli", "crawl", farm.server_url("site.test", "/"), "--rps", "20"}, machine_run(m));
  std::string cmd = "env";
  for (const auto& [k, v] : o.env)
    if (v) cmd += " " + quoted(k + "=" + *v);
  for (const auto& a : o.argv) cmd += " " + quoted(a);
  const std::string status = (dir / "status").string();
  cmd += "; echo $? > " + quoted(status);
  ASSERT_TRUE(tmux.start(cmd));
  const auto screen = [&] { return tmux.screen(); };
  const auto wait_for = [&](const std::string& text) { return tmux.wait_for(text, 12000); };
  ASSERT_TRUE(wait_for("URLs fetched (")) << screen();
  EXPECT_TRUE(has(screen(), "Crawling: ")) << screen();
  tmux.keys("C-c");
  ASSERT_TRUE(wait_for(
      "Stopping: the current batch finishes and the crawl is saved, then the checks run. Ctrl+C again to abort."))
      << screen();
  slow.release();
  for (int i = 0; i < 12000 && !fs::exists(status); ++i) ::usleep(10'000);
  ASSERT_TRUE(fs::exists(status)) << screen();
  EXPECT_TRUE(has(screen(), ", stopped by you: ")) << screen();
  EXPECT_EQ(core::text::strip(core::fs::read_text(status)), "130") << screen();
  EXPECT_EQ(crawls(m).size(), 1u);
}

}  // namespace

namespace {

// The checks' own process (vekra_checks) of this machine's crawls, 0 when
// none runs: it is found by its word and the crawls folder it was given.
pid_t checks_process(const Machine& m) {
  const std::string mine = "VEKRA_RUNS=" + m.runs.string();
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    const auto cmd = core::fs::try_read(e.path() / "cmdline");
    if (!cmd) continue;
    const auto words = core::text::split(*cmd, std::string(1, '\0'));
    if (words.size() < 2 || words[1] != "vekra_checks") continue;
    const auto env = core::fs::try_read(e.path() / "environ");
    if (!env) continue;
    for (const auto& v : core::text::split(*env, std::string(1, '\0')))
      if (v == mine) return static_cast<pid_t>(std::stol(pid));
  }
  return 0;
}

}  // namespace

// The checks killed (SIGKILL, as the out-of-memory killer ends them) at
// points of their own progress, on the crawl's first run of them and on
// runs again over an earlier run's results: the command ends in one
// sentence with the crawl's name and `vekra resume RUN`, the crawl is never
// called damaged or unreadable, and every view reads it with its counts and
// says that the checks did not finish and how to run them again. One point
// kills them while they store their results, leaving a hot journal behind.
TEST(CliFarm, TheChecksKilledAtEachPointOfTheirProgressLeaveEveryViewReadable) {
  vekra_test::farm::FarmOptions fo;
  std::string home = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Home</title></head><body><h1>Home</h1>";
  for (int i = 0; i < 40; ++i) {
    home += "<a href=\"/p" + std::to_string(i) + ".html\">page " + std::to_string(i) + "</a> ";
    fo.site_files["p" + std::to_string(i) + ".html"] =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Page " + std::to_string(i) +
        "</title></head><body><h1>Page " + std::to_string(i) + "</h1><p>Words of page " + std::to_string(i) +
        ".</p><a href=\"/\">home</a></body></html>\n";
  }
  fo.site_files["index.html"] = home + "</body></html>\n";
  Farm farm(vekra_test::fresh_dir("cli-checks-killed"), fo);
  const Machine m = fresh_machine("cli-checks-killed");
  std::string site = farm.https_url("site.test", "/").substr(8);
  site.pop_back();

  const auto progress = [&](const fs::path& dir) {
    const auto text = core::fs::try_read(dir / "checks_progress.json");
    return text ? core::json::try_parse(*text) : Json();
  };
  const auto journal = [](const fs::path& dir) {
    std::error_code ec;
    const auto size = fs::file_size(dir / "crawl.sqlite-journal", ec);
    return ec ? 0 : static_cast<long long>(size);
  };
  struct Point {
    const char* name;
    bool first;  // the crawl's own first run of the checks, under `vekra crawl`
    std::function<bool(const fs::path& dir, const Json& was)> reached;
  } points[] = {
      {"the crawl's checks, as soon as they run", true, [](const fs::path&, const Json&) { return true; }},
      {"again, as soon as they run", false, [](const fs::path&, const Json&) { return true; }},
      {"their first progress line", false,
       [&](const fs::path& dir, const Json& was) {
         const Json p = progress(dir);
         return p.is_object() && p != was;
       }},
      {"their preparation done", false,
       [&](const fs::path& dir, const Json&) {
         const Json p = progress(dir);
         return p.is_object() && p.value("st", "") != "done" && p.contains("p");
       }},
      {"half their groups judged", false,
       [&](const fs::path& dir, const Json&) {
         const Json p = progress(dir);
         if (!p.is_object() || p.value("st", "") == "done" || !p.contains("g") || !p["g"].is_object()) return false;
         size_t judged = 0;
         for (const auto& g : p["g"]) judged += g.is_array() && g.size() == 2 && g[0] == g[1];
         return judged * 2 >= p["g"].size() && !p["g"].empty();
       }},
      {"their results being stored", false,
       [&](const fs::path& dir, const Json&) { return journal(dir) >= 64 * 1024; }},
  };
  std::string run;
  long long urls = 0;
  std::string html_of;
  int hot = 0;
  for (const auto& point : points) {
    SCOPED_TRACE(point.name);
    // A point the checks passed between two looks is tried again.
    bool killed = false;
    std::string said;
    for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
      const fs::path dir = run.empty() ? fs::path() : m.runs / run;
      const Json was = run.empty() ? Json() : progress(dir);
      auto er = machine_run(m);
      er.timeout = 240;
      const std::vector<std::string> args =
          point.first ? std::vector<std::string>{"vekra_cli", "crawl", farm.https_url("site.test", "/"), "--rps", "3"}
                      : std::vector<std::string>{"vekra_cli", "resume", run};
      auto o = vekra_test::farm::engine_options(farm, args, er);
      o.new_group = true;
      core::process::Child child(o);
      pid_t checks = 0;
      while (!child.poll() && !(checks = checks_process(m))) ::usleep(2'000);
      if (checks) {
        if (run.empty()) run = crawls(m).at(0).filename().string();
        const fs::path at = m.runs / run;
        // Looked at without a pause: the store of the results lasts a few
        // tens of milliseconds.
        while (::kill(checks, 0) == 0 && !point.reached(at, was)) {
        }
        killed = ::kill(checks, SIGKILL) == 0;
        if (killed && journal(at) > 0) ++hot;
      }
      said.clear();
      std::string line;
      while (child.read_line(line, 1) != core::process::Child::Read::Eof) said += line + "\n";
      const int code = child.wait();
      if (!killed) {
        ASSERT_EQ(code, 0) << said;
        continue;
      }
      EXPECT_EQ(code, 1) << said;
    }
    ASSERT_TRUE(killed) << "the checks always ended before the point";
    // One sentence: the crawl, the step killed, what is kept and the way on.
    const auto sentence = core::text::strip(said.substr(said.rfind("\nvekra: ") + 1));
    EXPECT_TRUE(has(sentence, "vekra: the crawl " + run + " stopped: the checks were killed by signal 9 (SIGKILL)"))
        << said;
    EXPECT_TRUE(sentence.ends_with(": `vekra resume " + run + "` goes on from there.")) << said;
    for (const char* raw : {"Run the Checks on the crawl", "@URL", "STEP ", "exit code"})
      EXPECT_FALSE(has(said, raw)) << said;

    const std::string again = "`vekra resume " + run + "` (or Run the Checks in the window) runs the checks again";
    const auto sites = vekra(farm, m, {"sites"});
    EXPECT_EQ(sites.code, 0) << sites.err;
    const auto row = sites.out.find("\n" + run + " ");
    ASSERT_NE(row, std::string::npos) << sites.out;
    // The crawl's counts, the same after every kill.
    static const core::regex::Regex counts("  ([1-9][0-9,]*) of ([0-9,]+)  ");
    const std::string line = sites.out.substr(row, sites.out.find('\n', row + 1) - row);
    const auto shown = counts.search(line);
    ASSERT_TRUE(shown) << sites.out;
    if (html_of.empty()) html_of = shown->group(0);
    EXPECT_EQ(shown->group(0), html_of) << sites.out;
    EXPECT_TRUE(has(sites.out, "Flags \"not finished\": the checks did not finish on " + run + "; " + again))
        << sites.out;
    const auto pages = vekra(farm, m, {"pages", run, "--format", "csv"});
    EXPECT_EQ(pages.code, 0) << pages.err;
    const std::string read = python(CSV_READER, pages.out);
    if (urls == 0) urls = core::text::parse_int(read.substr(0, read.find(' '))).value_or(0);
    EXPECT_GE(urls, 41) << read;  // the home page and its 40 at least
    EXPECT_TRUE(read.starts_with(std::to_string(urls) + " ")) << read;
    // The findings the database holds, said to be what they are, or none
    // yet; the tickets are not those of the flags: refused.
    const auto findings = vekra(farm, m, {"findings", run, "--limit", "5"});
    EXPECT_TRUE(has(findings.err, again)) << findings.err;
    if (findings.code == 0) {
      EXPECT_TRUE(has(findings.out, " shown of ")) << findings.out;
    } else {
      EXPECT_EQ(findings.code, 1) << findings.err;
    }
    const auto tickets = vekra(farm, m, {"tickets", run});
    EXPECT_EQ(tickets.code, 1) << tickets.out;
    EXPECT_TRUE(has(tickets.err, again)) << tickets.err;
    for (const auto* r : {&sites, &pages, &findings, &tickets})
      for (const char* harmful : {"damaged", "cannot be read", "crawl the site again", "put back a copy", "read-only"})
        EXPECT_FALSE(has(r->out + r->err, harmful)) << r->out << r->err;
  }
  EXPECT_GE(hot, 1) << "no kill left a hot journal";
  // Once they run to their end, the crawl is whole again.
  const auto resumed = vekra(farm, m, {"resume", run});
  EXPECT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  const auto findings = vekra(farm, m, {"findings", run});
  EXPECT_EQ(findings.code, 0) << findings.err;
  EXPECT_EQ(findings.err, "");
  const auto tickets = vekra(farm, m, {"tickets", run});
  EXPECT_EQ(tickets.code, 0) << tickets.err;
}
