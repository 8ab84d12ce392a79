// A crawl of a farm site by the crawler process, then a check run by the
// check runner process: the crawl database's findings table holds the
// indexation findings the site's faults call for.
#include <gtest/gtest.h>

#include <map>

#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

std::string page(const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Farm</title>" + head + "</head><body>" + body +
         "</body></html>\n";
}

// Runs the engine binary with args after its path and the farm's environment added. Standard error
// is merged into the output, so a failed exit code below can be reported together with the
// process's own messages.
core::process::Result engine(const vekra_test::farm::Farm& farm, std::vector<std::string> args) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  for (const auto& [k, v] : farm.child_env()) o.env[k] = v;
  o.merge_stderr = true;
  o.timeout = 180;
  return core::process::run(o);
}

// The crawl has to finish first, since the check run reads the folder it wrote and adds its
// findings to the database there. Each exit code is asserted before going on, so a broken step
// stops the test at its cause instead of showing up as missing rows.
TEST(IndexationFarm, ACrawledSiteGetsItsCanonicalLinkAndRobotsFindings) {
  const fs::path dir = vekra_test::fresh_dir("indexation_farm");
  vekra_test::farm::FarmOptions opts;
  // The faults are planted one per rule: a.html and b.html name each other as canonical, c.html
  // names a page that is not among the files, the home page links to a staging host, and
  // robots.txt sets a crawl delay.
  opts.site_files = {
      {"index.html", page("", "<a href=\"/a.html\">a</a><a href=\"/b.html\">b</a><a href=\"/c.html\">c</a>"
                              "<a href=\"https://staging.example.com/preview\">preview</a>")},
      {"a.html", page("<link rel=\"canonical\" href=\"/b.html\">", "<a href=\"/\">home</a>")},
      {"b.html", page("<link rel=\"canonical\" href=\"/a.html\">", "<a href=\"/\">home</a>")},
      {"c.html", page("<link rel=\"canonical\" href=\"/gone.html\">", "<a href=\"/gone.html\">gone</a>")},
      {"robots.txt", "User-agent: *\nCrawl-delay: 10\nDisallow: /private/\n"},
  };
  vekra_test::farm::Farm farm(dir / "farm", opts);
  const std::string start = farm.https_url("site.test", "/");
  // Drops the final slash of start, so that base + "/a.html" has a single one.
  const std::string base = start.substr(0, start.size() - 1);
  const fs::path out = dir / "crawl";
  auto crawled = engine(farm, {"vekra_crawl", start, out.string(), "--rps", "50"});
  ASSERT_EQ(crawled.code, 0) << crawled.out;
  auto checked = engine(farm, {"vekra_checks", out.string()});
  ASSERT_EQ(checked.code, 0) << checked.out;

  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> got;
  // Other findings the small site may raise are filtered out here. The row order matters because
  // the vectors below are compared element by element.
  auto st = db.prepare(
      "SELECT check_id, url, evidence FROM findings WHERE check_id IN ('IN-011','IN-021','IN-122','TE-036') "
      "ORDER BY rowid");
  while (st.step()) got[st.text(0)].emplace_back(st.text(1), st.text(2));
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // A cycle is reported once for each page in it, with the chain starting and ending at that page.
  // If a rule gave no rows, got[...] yields an empty vector and the comparison fails normally.
  EXPECT_EQ(got["IN-011"], (Rows{{base + "/a.html", "canonical cycle: " + base + "/a.html -> " + base + "/b.html -> " +
                                                         base + "/a.html"},
                                 {base + "/b.html", "canonical cycle: " + base + "/b.html -> " + base + "/a.html -> " +
                                                         base + "/b.html"}}));
  EXPECT_EQ(got["IN-021"], (Rows{{base + "/c.html", "canonical target " + base + "/gone.html returns 404"}}));
  EXPECT_EQ(got["IN-122"],
            (Rows{{base + "/", "1 link to a staging or development host: https://staging.example.com/preview"}}));
  // This finding is filed under the robots.txt URL, not under a crawled page.
  EXPECT_EQ(got["TE-036"], (Rows{{base + "/robots.txt", "Crawl-delay: 10 in the User-agent: * group"}}));
}

}  // namespace
