// The alerts process on two real crawls of a farm site: between them one
// page's title changed and another page began to answer 404.
#include "tests/farm/farm.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Title and body are inserted as they are, so callers pass ready HTML.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
         "</body></html>\n";
}

// Loads the JSON file into `d` with Python and returns what `code` prints, so the engine's output
// is checked by a separate JSON parser. `arg` arrives as sys.argv[2]. The result keeps the newline
// that print adds.
std::string py(const std::string& code, const fs::path& file, const std::string& arg = "") {
  core::process::Options o;
  o.argv = {"python3", "-c", "import json, sys\nd = json.load(open(sys.argv[1]))\n" + code, file.string(), arg};
  o.timeout = 30;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

TEST(AlertsFarm, TwoCrawlsOfAChangedSite) {
  const fs::path dir = vekra_test::fresh_dir("alerts_farm");
  vekra_test::farm::FarmOptions opts;
  const std::string links = "<a href=\"/a.html\">a</a> <a href=\"/b.html\">b</a>";
  opts.site_files = {
      {"index.html", page("Home", "<h1>Home</h1>" + links)},
      {"a.html", page("Page A", "<h1>A</h1><a href=\"/\">home</a>")},
      {"b.html", page("Page B", "<h1>B</h1><a href=\"/\">home</a>")},
  };
  vekra_test::farm::Farm farm(dir / "farm", opts);
  const std::string start = farm.https_url("site.test", "/");
  // Drops the trailing slash, so that base + "/a.html" forms a page address and cutting len(base)
  // characters off an event's url leaves "/a.html".
  const std::string base = start.substr(0, start.size() - 1);

  // The engine's own crawl command: crawl, checks and tickets.
  const fs::path prev = vekra_test::crawl_farm_site(farm, start, "alerts-prev");
  ASSERT_FALSE(prev.empty());
  const fs::path root = farm.site_root("site.test");
  // Only the title changes; the heading and link stay. The home page still links to b.html, so the
  // second crawl requests the removed page and gets the 404.
  core::fs::write_atomic(root / "a.html", page("Page A, renamed", "<h1>A</h1><a href=\"/\">home</a>"));
  fs::remove(root / "b.html");
  const fs::path cur = vekra_test::crawl_farm_site(farm, start, "alerts-cur");
  ASSERT_FALSE(cur.empty());

  // The stream is a temporary that closes at the end of this statement, so the list is on disk
  // before the engine starts.
  std::ofstream(dir / "watch.txt") << base << "/a.html\n" << base << "/b.html\n";
  vekra_test::farm::TestServer hook;
  hook.on("/hook", vekra_test::farm::handlers::status(200));
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(),
            "vekra_alerts",
            prev.string(),
            cur.string(),
            "--watch",
            (dir / "watch.txt").string(),
            "--webhook",
            hook.url("127.0.0.1", "/hook")};
  o.timeout = 120;
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  const fs::path alerts = cur / "alerts";
  // Other rules may fire too, so only these two are compared. Sorting puts 'status' before
  // 'title'.
  EXPECT_EQ(py("print(sorted((e['rule'], e['url'][len(sys.argv[2]):]) for e in d if e['rule'] in ('title', 'status')))",
               alerts / "events.json", base),
            "[('status', '/b.html'), ('title', '/a.html')]\n");
  // Holds the printed event count with its newline. The next check cuts that newline off to place
  // the number mid-line: "5\n" would give "1 1 5 True\n".
  const std::string n = py("print(d['events'])", alerts / "summary.json");
  EXPECT_EQ(py("print(d['by_rule']['title'], d['by_rule']['status'], d['webhook_posts'], d['tickets'] >= 2)",
               alerts / "summary.json"),
            "1 1 " + n.substr(0, n.size() - 1) + " True\n");
  EXPECT_EQ(std::to_string(hook.hits("/hook")) + "\n", n);  // one post per event
  EXPECT_TRUE(fs::exists(alerts / "email.txt"));
  auto db = core::sqlite::open_ro((cur / "crawl.sqlite").string());
  // At least two open tickets, one for the title rule and one for the status rule.
  EXPECT_GE(db.scalar<int64_t>("SELECT count(*) FROM tickets WHERE key LIKE 'ALERT-%' AND state='open'").value_or(0),
            2);
}

}  // namespace
