// The whole group over a small fixture site with deliberate faults, run by
// the check runner with one page pass: the results must match the expected
// findings file (identifiers in order, findings, counts and needs), with 1
// and with 8 page-pass threads.
//
// testdata/farm.json lists the pages, their headers, the sitemap lastmod
// rows, the rendered copies and the date the date rules judge against. With VEKRA_REBASELINE=1
// the test writes testdata/farm_expected.json instead of comparing
// (review the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks/schema_markup/schema_markup.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

using core::Json;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/schema_markup/testdata"; }

std::filesystem::path build_farm(const std::string& name, const Json& m) {
  auto folder = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(folder, m["start"].get<std::string>());
  for (const auto& e : m["pages"]) {
    vekra_test::FixturePage page;
    page.url = e["url"];
    page.body = e["body"];
    if (m["headers"].contains(page.url))
      for (const auto& h : m["headers"][page.url]) page.headers.emplace_back(h[0], h[1]);
    f.page(page);
  }
  for (const auto& r : m["lastmod"]) f.lastmod(r[0], r[1], r[2]);
  for (const auto& [u, html] : m["rendered"].items()) f.rendered(u, html.get<std::string>());
  f.finish();
  return folder;
}

Json manifest() { return core::json::parse(core::fs::read_text(testdata() / "farm.json")); }

const checks::base::GroupDef& dated_group() {
  namespace sm = checks::schema_markup;
  static const checks::base::GroupDef g{sm::EXPECT(), sm::SEVERITY(), [](checks::base::Crawl& c) {
                                          Json t = manifest()["today"];
                                          return sm::run_on(c, {t[0].get<int>(), t[1].get<int>(), t[2].get<int>()});
                                        }};
  return g;
}

Json run_farm(const std::filesystem::path& folder, int threads) {
  return vekra_test::run_group(vekra_test::only_group("schema_markup", dated_group), "schema_markup", folder, threads,
                              vekra_test::Severity::left_out);
}

TEST(SchemaFarm, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = build_farm("schema_farm", manifest());
  auto path = testdata() / "farm_expected.json";
  vekra_test::expect_findings_file(path, [&](int threads) { return run_farm(folder, threads); });
}

}  // namespace
