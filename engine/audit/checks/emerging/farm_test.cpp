// The whole group over a small farm site with its file probes, run by the
// check runner with one page pass: an llms.txt without a title line, a thin
// Markdown version of the start page, an ARD file advertised by robots.txt
// that answers 404 and a live catalog file. The results must match the
// expected findings file with 1 and with 8 page-pass threads
// (VEKRA_REBASELINE=1 rewrites it).
#include <gtest/gtest.h>

#include "checks/emerging/emerging.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/emerging/testdata"; }

std::filesystem::path build_farm() {
  auto folder = vekra_test::fresh_dir("emerging-farm");
  vekra_test::CrawlFixture f(folder, "https://farm.test/");
  f.setting("robots_txt", "User-agent: *\nAllow: /\nAgentmap: https://farm.test/.well-known/ard.json\n");
  vekra_test::FixturePage home;
  home.url = "https://farm.test/";
  home.body =
      "<!doctype html><html><head><title>River Farm</title><link rel=\"alternate\" type=\"text/markdown\" "
      "href=\"/index.md\"></head><body><h1>River Farm</h1><p>River Farm grows seasonal vegetables in open fields "
      "and glass houses near town. Every week we pack boxes with carrots, onions, potatoes, leeks, cabbages and "
      "apples, and deliver them by bicycle to homes and offices within twelve miles.</p></body></html>";
  f.page(home);
  vekra_test::FixturePage about;
  about.url = "https://farm.test/about";
  about.body = "<html><head><title>About</title></head><body><p>About the farm.</p></body></html>";
  f.page(about);
  f.probe("https://farm.test/llms.txt", 200, "", "llms.txt", "River Farm\n\n> Vegetable boxes\n", "text/plain");
  f.probe("https://farm.test/.well-known/ard.json", 404, "", "agent manifest", "Not found", "text/plain");
  f.probe("https://farm.test/.well-known/ai-catalog.json", 200, "", "agent manifest", "{\"agents\": []}",
          "application/json");
  f.probe("https://farm.test/", 200, "", "markdown version", "# River Farm\n\nSeasonal vegetables, **boxes**.\n",
          "text/markdown");
  f.finish();
  return folder;
}

TEST(Farm, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = build_farm();
  vekra_test::expect_findings_file(testdata() / "farm_expected.json", [&](int threads) {
    return vekra_test::run_group(vekra_test::only_group("emerging"), "emerging", folder, threads);
  });
}

}  // namespace
