// The whole group over a small farm site: raw pages, one rendered page, one
// rendered page whose hand-written audit holds engine results, and a page
// whose viewport changed after scripts ran. Run by the check runner with one
// page pass; the results must match the expected findings file with 1 and
// with 8 page-pass threads.
//
// testdata/farm/<name>.html is the page https://shop.test/<name>;
// testdata/farm.json gives the start URL, rendered copies and audits. With
// VEKRA_REBASELINE=1 the test writes testdata/farm_expected.json instead of
// comparing (review the difference before committing it).
#include <gtest/gtest.h>

#include <map>

#include "checks/accessibility/accessibility.h"
#include "core/fs.h"
#include "core/html_memory.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

using core::Json;
namespace base = checks::base;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/accessibility/testdata"; }

std::filesystem::path build_farm() {
  Json m = core::json::parse(core::fs::read_text(testdata() / "farm.json"));
  auto folder = vekra_test::fresh_dir("a11y-farm");
  {
    vekra_test::CrawlFixture f(folder, m["start"].get<std::string>());
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(testdata() / "farm")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
      vekra_test::FixturePage page;
      std::string name = p.stem().string();
      page.url = "https://shop.test/" + name;
      page.body = core::fs::read_file(p);
      if (m["rendered"].contains(name)) page.rendered = m["rendered"][name].get<std::string>();
      f.page(page);
    }
    f.finish();
  }
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  for (const auto& [name, audit] : m["audits"].items())
    db.run("UPDATE rendered SET audit=? WHERE url=?", core::json::dumps(audit), "https://shop.test/" + name);
  return folder;
}

const std::filesystem::path& farm() {
  static const std::filesystem::path f = build_farm();
  return f;
}

TEST(accessibility_farm, ExpectedFindingsWithOneAndEightThreads) {
  vekra_test::expect_findings_file(testdata() / "farm_expected.json", [&](int threads) {
    return vekra_test::run_group(vekra_checks::GROUPS(), "accessibility", farm(), threads);
  });
}

TEST(accessibility_farm, RegistrationOrderIsTheRuleTable) {
  base::Crawl c(farm(), base::Crawl::Open::read_only);
  std::vector<std::string> asked;
  auto R = checks::accessibility::run_listing(c, &asked);
  // The registration table names every rule of EXPECT once.
  std::vector<std::string> want;
  for (const auto& e : checks::accessibility::EXPECT()) want.emplace_back(e.id);
  std::vector<std::string> sorted = asked;
  std::sort(sorted.begin(), sorted.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
  // The first 24 are registered, in the run's order; what else is
  // registered keeps the order of the table.
  const std::vector<std::string> first = {"AC-001", "AC-002", "AC-005", "AC-007", "AC-008", "AC-029",
                                          "AC-031", "AC-015", "AC-013", "AC-046", "AC-017", "AC-018",
                                          "AC-020", "PE-030", "AC-021", "AC-023", "AC-024", "AC-025",
                                          "AC-026", "AC-027", "AC-030", "AC-032", "AC-034", "AC-035"};
  ASSERT_GE(R.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(R[i].first, first[i]);
  size_t at = 0;
  for (const auto& [id, v] : R) {
    while (at < asked.size() && asked[at] != id) ++at;
    ASSERT_LT(at, asked.size()) << id << " out of order";
  }
}

TEST(accessibility_farm, EveryRuleOfTheTableIsRegistered) {
  base::Crawl c(farm(), base::Crawl::Open::read_only);
  std::vector<std::string> asked;
  auto R = checks::accessibility::run_listing(c, &asked);
  std::vector<std::string> got;
  for (const auto& [id, v] : R) got.push_back(id);
  EXPECT_EQ(got, asked);
  EXPECT_EQ(got.size(), checks::accessibility::EXPECT().size());
}

TEST(accessibility_farm, PE030HoldsTheResultOfAC020) {
  base::Crawl c(farm(), base::Crawl::Open::read_only);
  c.deferred = true;
  auto R = checks::accessibility::run(c);
  const base::ResultValue *ac020 = nullptr, *pe030 = nullptr;
  for (const auto& [id, v] : R) {
    if (id == "AC-020") ac020 = &v;
    if (id == "PE-030") pe030 = &v;
  }
  ASSERT_TRUE(ac020 && pe030);
  ASSERT_TRUE(std::holds_alternative<base::DeferredPtr>(*ac020));
  EXPECT_EQ(std::get<base::DeferredPtr>(*ac020), std::get<base::DeferredPtr>(*pe030));
  c.pending.clear();
}

// Nested down to the deepest level a tree holds, a page is judged like a
// shallow one; 10,000 levels deep (past it, elements are placed at that
// level, as browsers place them) it is judged without a crash.
TEST(accessibility_farm, APageNestedToTheDeepestLevelIsJudgedLikeAShallowOne) {
  const std::string inner =
      "<a href='/x'></a><button></button><div role='bogus'>x</div><input><select></select>"
      "<div aria-hidden='true'><a href='/t'>t</a></div><nav aria-label='A'>a</nav><nav aria-label='a'>b</nav>"
      "<span id='d'>1</span><span id='d'>2</span><p aria-labelledby='d'>p</p><svg role='img'></svg>"
      "<table><tr><th></th></tr></table><label>L<label>M<input></label></label><span role='text'>"
      "<a href='/y'>y</a></span><h2></h2><div role='button'></div>";
  auto nest = [&](size_t levels) {
    std::string open, close;
    for (size_t i = 0; i < levels; ++i) open += "<div>", close += "</div>";
    return open + inner + close;
  };
  auto folder = vekra_test::fresh_dir("a11y-deep");
  {
    vekra_test::CrawlFixture f(folder, "https://shop.test/deep");
    // html, body, the divs, and the inner elements four levels down.
    for (const auto& [name, body] : {std::pair<std::string, std::string>{"deep", nest(core::html::MAX_DEPTH - 6)},
                                     {"deeper", nest(10000)},
                                     {"shallow", "<div>" + inner + "</div>"}}) {
      vekra_test::FixturePage p;
      p.url = "https://shop.test/" + name;
      p.body = "<html><head><title>t</title></head><body>" + body + "</body></html>";
      f.page(p);
    }
    f.finish();
  }
  Json got = vekra_test::run_group(vekra_checks::GROUPS(), "accessibility", folder, 1);
  size_t found = 0;
  for (const auto& r : got) {
    const Json& fs = r["findings"];
    std::map<std::string, std::string> by_page;
    for (const auto& f : fs) by_page[f[0].get<std::string>()] = f[1].get<std::string>();
    EXPECT_EQ(by_page["https://shop.test/deep"], by_page["https://shop.test/shallow"]) << r["id"];
    found += !by_page["https://shop.test/deep"].empty();
  }
  EXPECT_GE(found, 15u);
}

TEST(accessibility_farm, ACrawlWithoutHtmlPagesStillAnswersEveryRegisteredRule) {
  auto folder = vekra_test::fresh_dir("a11y-empty");
  {
    vekra_test::CrawlFixture f(folder, "https://shop.test/");
    vekra_test::FixturePage p;
    p.url = "https://shop.test/logo.png";
    p.ctype = "image/png";
    p.body = "png";
    f.page(p);
    f.finish();
  }
  Json got = vekra_test::run_group(vekra_checks::GROUPS(), "accessibility", folder, 1);
  ASSERT_GE(got.size(), 24u);
  for (const auto& r : got) {
    EXPECT_EQ(r["judged"], 0) << r["id"];
    EXPECT_TRUE(r["findings"].empty()) << r["id"];
  }
}

TEST(accessibility_farm, OwnershipIsFollowedTenThousandLevelsDownAndUp) {
  // A listitem 10,000 levels inside its list, and a tablist whose only
  // content lies as deep: the walks down (owned elements) and up (context
  // roles) reach the far end without running out of stack.
  std::string open, close;
  for (int i = 0; i < 10000; ++i) open += "<div>", close += "</div>";
  auto folder = vekra_test::fresh_dir("a11y-deep-owned");
  {
    vekra_test::CrawlFixture f(folder, "https://shop.test/deep");
    vekra_test::FixturePage p;
    p.url = "https://shop.test/deep";
    p.body = "<html><head><title>t</title></head><body><div role=list>" + open + "<span role=listitem>x</span>" +
             close + "</div><section role=tablist>" + open + "<b>x</b>" + close + "</section></body></html>";
    f.page(p);
    f.finish();
  }
  Json got = vekra_test::run_group(vekra_checks::GROUPS(), "accessibility", folder, 1);
  std::map<std::string, Json> by_id;
  for (const auto& r : got) by_id[r["id"].get<std::string>()] = r["findings"];
  EXPECT_EQ(by_id["AC-010"], core::json::parse(R"([["https://shop.test/deep",
      "1 roles without their required children, first <section>"]])"));
  EXPECT_EQ(by_id["AC-011"], Json::array());
}

}  // namespace
