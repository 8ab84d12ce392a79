/*
 * Runs the alerts command as a child process on small crawl folders built on disk, then checks its
 * exit code, its output and the files, tickets and webhook posts it leaves. crawl() builds one
 * folder, engine() runs the binary on a previous and a current one, and py() reads the written
 * JSON back through Python, so a second parser judges it. The first test therefore needs python3
 * as well as the engine binary. The last test starts no process and calls crawl_id_of directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/test_server.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_alerts/vekra_alerts.h"

namespace {

namespace fs = std::filesystem;
// The same address twice: the crawl starts from B, with capitals in the host, while its pages are
// stored under U. Results are expected in the U spelling.
const std::string B = "https://Site.Test:8443/";
const std::string U = "https://site.test:8443/";

// A crawl of three pages; `title` and `status` of the page /b change.
fs::path crawl(const fs::path& dir, const std::string& title, int status) {
  // The title argument lands on page /a and the status argument on page /b, so two crawls can
  // differ by one fact on each page.
  vekra_test::CrawlFixture f(dir, B);
  const std::string html = "<html><head><title>t</title></head><body><p>x</p></body></html>";
  f.page({.url = U, .body = html, .title = std::string("Home")});
  f.page({.url = U + "a", .body = html, .title = title});
  f.page({.url = U + "b", .status = status, .body = html, .title = std::string("B")});
  f.finish();
  // The findings table stays empty but has to exist, because the default watch list queries it for
  // failing pages.
  core::sqlite::open_rw((dir / "crawl.sqlite").string())
      .exec("CREATE TABLE findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT);"
            "CREATE TABLE checks_run(check_id TEXT); INSERT INTO checks_run VALUES('X')");
  // Both crawls get the same ledger, so its figures give no event and the counts below come from
  // the pages alone.
  std::ofstream(dir / "ledger.json") << R"({"mode": "full", "completeness_score": 0.9, "sitemap_urls": null})";
  return dir;
}

core::process::Result engine(const std::vector<std::string>& args) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_alerts"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.timeout = 60;
  return core::process::run(o);
}

// The code runs with the parsed file in d. A failing script is a non-fatal test failure that shows
// Python's error text, and the caller still gets whatever was printed.
std::string py(const std::string& code, const fs::path& file) {
  core::process::Options o;
  o.argv = {"python3", "-c", "import json, sys\nd = json.load(open(sys.argv[1]))\n" + code, file.string()};
  o.timeout = 30;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

TEST(AlertsProcess, TwoCrawlsToFilesTicketsAndPosts) {
  const auto dir = vekra_test::fresh_dir("alerts-process");
  const auto prev = crawl(dir / "prev", "A", 200);
  const auto cur = crawl(dir / "cur", "A changed", 404);
  // Blanks around a line, CRLF endings and an empty line must all be dropped, while the repeated
  // /b must be kept: that leaves 3 watched entries, a, b and b.
  std::ofstream(dir / "watch.txt") << "  " << U << "a\t\r\n\r\n" << U << "b\n" << U << "b\n";
  vekra_test::farm::TestServer hook;
  hook.on("/hook", vekra_test::farm::handlers::status(204));

  // The slash after the current path must not change the crawl id, which is still expected to be
  // cur in events.json.
  auto r = engine({prev.string(), cur.string() + "/", "--watch", (dir / "watch.txt").string(), "--webhook",
                   hook.url("127.0.0.1", "/hook")});
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path alerts = cur / "alerts";
  std::ifstream f(alerts / "summary.json", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(r.out, ss.str() + "\n");
  // rfind with position 0 is a prefix test. It pins the key order and the one-space indentation,
  // which the parsed checks below cannot see.
  EXPECT_EQ(ss.str().rfind("{\n \"watched\": 3,\n \"events\": 3,\n \"by_rule\": {\n  \"status\": 2,", 0), 0u) << ss.str();
  EXPECT_NE(ss.str().find("\n \"not_comparable_reasons\": {},\n"), std::string::npos) << ss.str();
  EXPECT_EQ(ss.str().back(), '}');
  // /b went from 200 to 404 and is watched twice, giving 2 status events of severity fail; /a
  // gives 1 title event of severity review. The 3 events make 3 posts but 2 tickets, as the
  // repeated event shares one. The summary's file list leaves out the summary itself.
  EXPECT_EQ(py("print(d['watched'], d['events'], list(d['by_rule'].items()), list(d['by_severity'].items()), "
               "list(d['coverage'].items()), d['not_comparable_reasons'], d['tickets'], d['webhook_posts'], "
               "'summary.json' in d['files'], 'email.txt' in d['files'], type(d['seconds']).__name__)",
               alerts / "summary.json"),
            "3 3 [('status', 2), ('title', 1)] [('fail', 2), ('review', 1)] [('changed', 2)] {} 2 3 False True "
            "float\n");
  EXPECT_EQ(py("print(len(d), d[0]['crawl_id'], d[0]['rule'], d[0]['after'])", alerts / "events.json"),
            "3 cur status 404\n");
  // Coverage is keyed by URL, so the repeated /b appears once here although it counts twice as
  // watched.
  EXPECT_EQ(py("print(list(d))", alerts / "coverage.json"), "['" + U + "a', '" + U + "b']\n");
  EXPECT_EQ(hook.hits("/hook"), 3);
  auto db = core::sqlite::open_ro((cur / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM tickets WHERE key LIKE 'ALERT-%' AND state='open'"), 2);
  std::ifstream email(alerts / "email.txt");
  std::string subject;
  std::getline(email, subject);
  EXPECT_EQ(subject.rfind("Subject: Vekra alerts for site.test: 3 events (2 fail, 1 review), ", 0), 0u) << subject;

  // An empty --watch takes the previous crawl's own list (its start page
  // first); nothing changed on it.
  r = engine({prev.string(), cur.string(), "--watch="});
  ASSERT_EQ(r.code, 0) << r.err;
  // The first run left 3 posts in this same file, so a 0 shows that the summary was written anew.
  EXPECT_EQ(py("print(d['watched'] >= 1, d['events'] >= 0, d['webhook_posts'])", alerts / "summary.json"),
            "True True 0\n");
}

TEST(AlertsProcess, CommandLineAndFailures) {
  const auto dir = vekra_test::fresh_dir("alerts-args");
  const auto prev = crawl(dir / "prev", "A", 200);
  const auto cur = crawl(dir / "cur", "A", 200);
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // Exit 2 stands for a line that does not parse: a missing or surplus path, an unknown option, an
  // option without its value. Exit 1 stands for a good line whose watch file or previous crawl
  // does not exist.
  for (const auto& c : std::vector<Case>{{{prev.string()}, 2},
                                         {{prev.string(), cur.string(), "third"}, 2},
                                         {{prev.string(), cur.string(), "--bogus", "x"}, 2},
                                         {{prev.string(), cur.string(), "--watch"}, 2},
                                         {{"--help"}, 0},
                                         {{prev.string(), cur.string(), "--watch", (dir / "none.txt").string()}, 1},
                                         {{(dir / "nothing").string(), cur.string()}, 1}}) {
    const auto r = engine(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << r.err;
    if (c.code == 2) {
      EXPECT_NE(r.err.find("usage: vekra_alerts"), std::string::npos) << r.err;
    }
  }
  // Checked after the whole loop: none of the runs, not even those that got past the command line,
  // may create the output folder.
  EXPECT_FALSE(fs::exists(cur / "alerts"));

  // No start address in the current crawl: a failure before the comparison.
  core::sqlite::open_rw((cur / "crawl.sqlite").string()).exec("DELETE FROM settings WHERE key='start'");
  // An empty watch file is still a given file, so the previous crawl's default list plays no part
  // in this failure.
  std::ofstream(dir / "w.txt") << "";
  const auto r = engine({prev.string(), cur.string(), "--watch", (dir / "w.txt").string()});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(cur / "alerts" / "summary.json"));
}

TEST(AlertsProcess, CrawlIdIsTheLastComponent) {
  // Trailing slashes and dot segments are resolved before the last component is taken, so
  // /runs/c1/../c2 gives c2.
  for (const auto& [path, want] : std::vector<std::pair<std::string, std::string>>{
           {"/runs/c1", "c1"}, {"/runs/c1/", "c1"}, {"/runs/c1/../c2", "c2"}, {"runs/./c3//", "c3"}})
    EXPECT_EQ(vekra_alerts::crawl_id_of(path), want) << path;
}

}  // namespace
