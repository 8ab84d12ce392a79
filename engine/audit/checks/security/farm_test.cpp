// The whole group over a small fixture site with deliberate faults, run by
// the check runner with one page pass: the results must match the expected
// findings file (identifiers in order, findings, counts and needs), with 1
// and with 8 page-pass threads. A second crawl whose TLS probe body does not
// read still stores all 25 rules, the two TLS rules not checkable.
//
// testdata/farm.json lists the pages (URL, status, content type, headers,
// body, links), the settings and the probe rows. With VEKRA_REBASELINE=1
// the test writes testdata/farm_expected.json instead of comparing
// (review the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks/security/security.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

using core::Json;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/security/testdata"; }

std::filesystem::path build_farm(const std::string& name, const Json& m) {
  auto folder = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(folder, m["start"].get<std::string>());
  for (const auto& [k, v] : m["settings"].items()) f.setting(k, v.get<std::string>());
  for (const auto& p : m["probes"])
    f.probe(p["url"], p["status"], "", p["purpose"], p["body"].get<std::string>(), "application/json");
  for (const auto& e : m["pages"]) {
    vekra_test::FixturePage page;
    page.url = e["url"];
    page.status = e.value("status", 200);
    page.ctype = e.value("ctype", "text/html");
    page.body = e.value("body", "");
    page.redirect_to = e.value("redirect_to", "");
    if (e.contains("headers"))
      for (const auto& h : e["headers"]) page.headers.emplace_back(h[0], h[1]);
    if (e.contains("links"))
      for (const auto& l : e["links"]) page.links.push_back(l);
    f.page(page);
  }
  f.finish();
  return folder;
}

Json run_farm(const std::filesystem::path& folder, int threads) {
  return vekra_test::run_group(vekra_checks::GROUPS(), "security", folder, threads, vekra_test::Severity::left_out);
}

Json manifest() { return core::json::parse(core::fs::read_text(testdata() / "farm.json")); }

TEST(SecurityFarm, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = build_farm("security_farm", manifest());
  auto path = testdata() / "farm_expected.json";
  vekra_test::expect_findings_file(path, [&](int threads) { return run_farm(folder, threads); });
}

TEST(SecurityFarm, UnreadableTlsProbeLeavesTheOtherRulesStored) {
  Json m = manifest();
  m["probes"][0]["body"] = "{\"verify\": \"\", \"not_after\": ";
  auto got = run_farm(build_farm("security_bad_tls", m), 1);
  ASSERT_EQ(got.size(), checks::security::EXPECT().size());
  int seen = 0;
  for (const auto& r : got) {
    if (r["id"] != "SE-012" && r["id"] != "SE-013") continue;
    ++seen;
    EXPECT_EQ(r["judged"], 0);
    EXPECT_EQ(r["not_checkable"], 1);
    EXPECT_EQ(r["needs"], "TLS probe (unreadable)");
  }
  EXPECT_EQ(seen, 2);
}

}  // namespace
