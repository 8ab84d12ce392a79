// The whole group over a small farm site with deliberate markup faults, run
// by the check runner with one page pass: the results must match the
// expected findings file (identifiers in order, findings, counts and
// needs), with 1 and with 8 page-pass threads.
//
// testdata/farm/<name>.html is the page https://shop.test/<name>;
// testdata/farm.json gives the start URL (a redirect to /home), robots.txt,
// response headers and rendered copies of some pages, and further
// responses. With VEKRA_REBASELINE=1 the test writes
// testdata/farm_expected.json instead of comparing (review the difference
// before committing it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks/markup_outline/markup_outline.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

using core::Json;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/markup_outline/testdata"; }

Json manifest() { return core::json::parse(core::fs::read_text(testdata() / "farm.json")); }

std::filesystem::path build_farm() {
  Json m = manifest();
  auto folder = vekra_test::fresh_dir("markup-farm");
  vekra_test::CrawlFixture f(folder, m["start"].get<std::string>());
  f.setting("robots_txt", m["robots_txt"].get<std::string>());
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(testdata() / "farm")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& p : files) {
    vekra_test::FixturePage page;
    std::string name = p.stem().string();
    page.url = "https://shop.test/" + name;
    page.body = core::fs::read_file(p);
    if (m["headers"].contains(name))
      for (const auto& h : m["headers"][name]) page.headers.emplace_back(h[0], h[1]);
    if (m["rendered"].contains(name)) page.rendered = m["rendered"][name].get<std::string>();
    f.page(page);
  }
  for (const auto& e : m["extra"]) {
    vekra_test::FixturePage page;
    page.url = e["url"];
    page.status = e.value("status", 200);
    page.ctype = e.value("ctype", "text/html");
    page.body = e.value("body", "");
    page.redirect_to = e.value("redirect_to", "");
    f.page(page);
  }
  f.finish();
  return folder;
}

Json run_farm(const std::filesystem::path& folder, int threads) {
  return vekra_test::run_group(vekra_checks::GROUPS(), "markup_outline", folder, threads);
}

TEST(Farm, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = build_farm();
  auto path = testdata() / "farm_expected.json";
  vekra_test::expect_findings_file(path, [&](int threads) { return run_farm(folder, threads); });
}

TEST(Farm, EveryRuleOfTheTableIsRunInRegistrationOrder) {
  auto folder = build_farm();
  checks::base::Crawl c(folder, checks::base::Crawl::Open::read_only);
  auto R = checks::markup_outline::run(c);
  std::vector<std::string> ids;
  for (const auto& [id, v] : R) ids.push_back(id);
  std::vector<std::string> want;
  for (const auto& e : checks::markup_outline::EXPECT()) want.emplace_back(e.id);
  ASSERT_EQ(ids.size(), 33u);
  // HT-024 is registered before HT-022 and HT-041 comes last.
  std::vector<std::string> reg = want;
  reg.erase(std::find(reg.begin(), reg.end(), "HT-024"));
  reg.insert(std::find(reg.begin(), reg.end(), "HT-022"), "HT-024");
  reg.erase(std::find(reg.begin(), reg.end(), "HT-041"));
  reg.push_back("HT-041");
  EXPECT_EQ(ids, reg);
}

}  // namespace
