// The whole group over a small shop site in en, de and fr with deliberate
// hreflang faults, run by the check runner with one page pass: the results
// must match the expected findings file (identifiers in order, findings with
// their own severities, counts and needs), with 1 and with 8 page-pass
// threads.
//
// testdata/locales.json (written by make_locales.py) lists the pages with
// their bodies, headers and links, the URL states and the settings. With
// VEKRA_REBASELINE=1 the test writes testdata/locales_expected.json
// instead of comparing (review the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks/hreflang/hreflang.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

using core::Json;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/hreflang/testdata"; }

std::filesystem::path build_site() {
  Json m = core::json::parse(core::fs::read_text(testdata() / "locales.json"));
  auto folder = vekra_test::fresh_dir("locales");
  vekra_test::CrawlFixture f(folder, m["start"].get<std::string>());
  for (auto it = m["settings"].begin(); it != m["settings"].end(); ++it) f.setting(it.key(), it->get<std::string>());
  for (const auto& e : m["pages"]) {
    vekra_test::FixturePage p;
    p.url = e["url"];
    p.status = e["status"];
    p.ctype = e["ctype"];
    p.body = e["body"];
    p.redirect_to = e["redirect_to"];
    for (const auto& h : e["headers"]) p.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    for (const auto& l : e["links"]) p.links.push_back(l);
    f.page(p);
  }
  for (const auto& s : m["states"]) f.url_state(s[0], s[1], s[2]);
  f.finish();
  return folder;
}

Json run_site(const std::filesystem::path& folder, int threads) {
  return vekra_test::run_group(vekra_test::only_group("hreflang"), "hreflang", folder, threads);
}

TEST(Locales, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = build_site();
  auto path = testdata() / "locales_expected.json";
  vekra_test::expect_findings_file(path, [&](int threads) { return run_site(folder, threads); });
}

}  // namespace
