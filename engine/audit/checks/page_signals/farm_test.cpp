// The whole group over a small farm site with deliberate faults, run by the
// check runner with one page pass: the results must match the expected
// findings file (identifiers in order, findings, counts and needs), with 1
// and with 8 page-pass threads.
//
// testdata/farm/<name>.html is the page https://farm.test/<name> ("index"
// is the start page); testdata/farm.json adds pages without a stored body,
// a redirect and an image, and fixes the date the date rules judge against.
// With VEKRA_REBASELINE=1 the test writes testdata/farm_expected.json
// instead of comparing (review the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks/page_signals/page_signals.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

namespace ps = checks::page_signals;
using core::Json;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/page_signals/testdata"; }

Json manifest() { return core::json::parse(core::fs::read_text(testdata() / "farm.json")); }

std::filesystem::path build_farm() {
  Json m = manifest();
  auto folder = vekra_test::fresh_dir("farm");
  vekra_test::CrawlFixture f(folder, m["start"].get<std::string>());
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(testdata() / "farm")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& p : files) {
    vekra_test::FixturePage page;
    std::string name = p.stem().string();
    page.url = "https://farm.test/" + (name == "index" ? std::string() : name);
    page.body = core::fs::read_file(p);
    f.page(page);
  }
  for (const auto& e : m["extra"]) {
    vekra_test::FixturePage page;
    page.url = e["url"];
    page.status = e.value("status", 200);
    page.ctype = e.value("ctype", "text/html");
    page.body = e.value("body", "");
    page.redirect_to = e.value("redirect_to", "");
    if (e.contains("title")) page.title = e["title"].get<std::string>();
    if (e.contains("description")) page.description = e["description"].get<std::string>();
    if (e.contains("h1")) page.h1 = e["h1"].get<std::string>();
    f.page(page);
  }
  f.finish();
  return folder;
}

const checks::base::GroupDef& dated_group() {
  static const checks::base::GroupDef g{ps::EXPECT(), ps::SEVERITY(), [](checks::base::Crawl& c) {
                                          Json t = manifest()["today"];
                                          return ps::run_on(c, {t[0].get<int>(), t[1].get<int>(), t[2].get<int>()});
                                        }};
  return g;
}

Json run_farm(const std::filesystem::path& folder, int threads) {
  return vekra_test::run_group(vekra_test::only_group("page_signals", dated_group), "page_signals", folder, threads,
                              vekra_test::Severity::left_out);
}

TEST(Farm, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = build_farm();
  auto path = testdata() / "farm_expected.json";
  vekra_test::expect_findings_file(path, [&](int threads) { return run_farm(folder, threads); });
}

}  // namespace
