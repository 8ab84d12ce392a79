// The whole group over a small shop site in en, de and fr with deliberate
// hreflang faults, run by the check runner with one page pass: the results
// must match the expected findings file (identifiers in order, findings with
// their own severities, counts and needs), with 1 and with 8 page-pass
// threads.
//
// testdata/locales.json (written by make_locales.py) lists the pages with
// their bodies, headers and links, the URL states and the settings. With
// VEKRA_UPDATE_EXPECTED set the test writes testdata/locales_expected.json
// instead of comparing (review the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks/hreflang/hreflang.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

using core::Json;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/checks/hreflang/testdata"; }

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
  setenv("VEKRA_CHECK_THREADS", std::to_string(threads).c_str(), 1);
  std::vector<vekra_checks::GroupSlot> table = vekra_checks::GROUPS();
  for (auto& s : table)
    if (s.name != "hreflang") s.def = nullptr;
  vekra_checks::Context ctx = vekra_checks::init(table);
  checks::base::Crawl c(folder, checks::base::Crawl::Open::checks);
  auto [results, severities] = vekra_checks::run_checks(ctx, c, {"hreflang"});
  unsetenv("VEKRA_CHECK_THREADS");
  Json out = Json::array();
  for (const auto& [id, r] : results) {
    Json findings = Json::array();
    for (const auto& f : r.findings) {
      Json row = Json::array({f.url, f.detail});
      if (f.severity) row.push_back(*f.severity);
      findings.push_back(row);
    }
    out.push_back(Json{{"id", id},
                       {"judged", r.pages_judged},
                       {"not_checkable", r.pages_not_checkable},
                       {"needs", r.needs},
                       {"findings", findings}});
  }
  return out;
}

TEST(Locales, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = build_site();
  auto path = testdata() / "locales_expected.json";
  if (std::getenv("VEKRA_UPDATE_EXPECTED")) {
    core::fs::write_atomic(path, core::json::dumps_indent(run_site(folder, 1), 1) + "\n");
    GTEST_SKIP() << "wrote " << path;
  }
  Json want = core::json::parse(core::fs::read_text(path));
  for (int threads : {1, 8}) {
    Json got = run_site(folder, threads);
    ASSERT_EQ(got.size(), want.size()) << threads << " threads";
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(core::json::dumps_indent(got[i], 1), core::json::dumps_indent(want[i], 1))
          << "rule " << want[i]["id"] << " with " << threads << " threads";
  }
}

}  // namespace
