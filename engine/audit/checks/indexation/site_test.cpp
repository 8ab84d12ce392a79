// The whole group over a fixture crawl (testdata/site.json, written by
// testdata/make_site.py), run by the check runner with one page pass, in
// every variant of the crawl: the results must match the expected-findings
// file (identifiers in order, findings, counts and needs), with 1 and with 8
// page-pass threads. With VEKRA_REBASELINE=1 the test writes
// testdata/site_expected.json instead of comparing (review the difference
// before committing it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks/indexation/indexation.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "core/time.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

namespace ix = checks::indexation;
using core::Json;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/indexation/testdata"; }

Json manifest() { return core::json::parse(core::fs::read_text(testdata() / "site.json")); }

// A body for the pages over 2 MiB: cut inside a comment, inside a script,
// or a plain script file.
std::string big_body(const std::string& kind) {
  const size_t cut = ix::CUT;
  std::string words;
  while (words.size() < 320) words += "fresh eggs and seasonal vegetables from the farm ";
  if (kind == "js") return std::string(cut + 100, 'x');
  std::string head = "<html><head><title>Big</title>";
  if (kind == "script") {
    head += "<script>var filler = '";
    head += std::string(cut - head.size() + 50, 'y');
    return head + "'; var s = '<a href=/x>';</script><link rel=canonical href=/big-script></head><body><p>" + words +
           "</p></body></html>";
  }
  head += "</head><body><p>start</p><!-- ";
  head += std::string(cut - head.size() + 50, 'z');
  return head + " --> <a href='/after'>after</a><p>" + words + "</p></body></html>";
}

std::filesystem::path build_site(const std::string& variant) {
  Json m = manifest();
  Json v = m["variants"][variant];
  auto folder = vekra_test::fresh_dir("indexation_" + variant);
  vekra_test::CrawlFixture f(folder, m["start"].get<std::string>());
  Json settings = m["settings"];
  if (v.contains("settings"))
    for (auto it = v["settings"].begin(); it != v["settings"].end(); ++it) settings[it.key()] = it.value();
  for (auto it = settings.begin(); it != settings.end(); ++it)
    if (!it.value().is_null()) f.setting(it.key(), it.value().get<std::string>());
  for (const auto& p : m["pages"]) {
    vekra_test::FixturePage page;
    page.url = p["url"];
    page.status = p["status"];
    page.ctype = p["ctype"];
    if (p.contains("big")) page.body = big_body(p["big"]);
    else if (p.contains("body")) page.body = p["body"];
    else if (page.ctype == "text/html" && page.status == 200)
      page.body = "<html><head><title>Farm</title></head><body><p>" + page.url + "</p></body></html>";
    page.redirect_to = p.value("redirect_to", "");
    if (!p.contains("body")) {  // a written body gives its own canonical and robots meta
      page.canonical = p.value("canonical", "");
      page.robots = p.value("robots", "");
    }
    if (p.contains("headers"))
      for (const auto& h : p["headers"]) page.headers.emplace_back(h[0], h[1]);
    f.page(page);
  }
  for (const auto& l : m["links"]) f.link(l[0], l[1], l[2]);
  for (const auto& s : m["states"]) f.url_state(s[0], s[1], s[2]);
  for (const auto& u : m["pages"])
    if (u["status"] == 200 && u["ctype"] == "text/html") f.url_state(u["url"], "fetched", "200");
  for (const auto& p : m["probes"]) f.probe(p[0], p[1], p[3], p[2]);
  f.finish();
  {
    // The tries a state's fourth member gives (the fixture's rows count one).
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    for (const auto& s : m["states"])
      if (s.size() > 3) db.run("UPDATE urls SET tries=? WHERE url=?", s[3].get<int64_t>(), s[0].get<std::string>());
    if (v.contains("empty"))
      for (const auto& t : v["empty"]) db.exec("DELETE FROM " + t.get<std::string>());
  }
  return folder;
}

// The group with unavailable_after dates judged against the manifest's "now".
const checks::base::GroupDef& dated_group() {
  static const checks::base::GroupDef g{ix::EXPECT(), ix::SEVERITY(), [](checks::base::Crawl& c) {
                                          return ix::run_on(c, core::time::parse_iso(manifest()["now"].get<std::string>()));
                                        }};
  return g;
}

Json run_site(const std::filesystem::path& folder, int threads) {
  return vekra_test::run_group(vekra_test::only_group("indexation", dated_group), "indexation", folder, threads);
}

TEST(Site, ExpectedFindingsInEveryVariantWithOneAndEightThreads) {
  auto path = testdata() / "site_expected.json";
  Json variants = manifest()["variants"];
  if (vekra_test::rebaseline()) {
    Json all = Json::object();
    for (auto it = variants.begin(); it != variants.end(); ++it) all[it.key()] = run_site(build_site(it.key()), 1);
    core::fs::write_atomic(path, core::json::dumps_indent(all, 1) + "\n");
    GTEST_SKIP() << "wrote " << path;
  }
  Json want_all = core::json::parse(core::fs::read_text(path));
  for (auto it = variants.begin(); it != variants.end(); ++it) {
    const std::string variant = it.key();
    ASSERT_TRUE(want_all.contains(variant)) << variant;
    const Json& want = want_all[variant];
    auto folder = build_site(variant);
    vekra_test::expect_findings(want, [&](int threads) { return run_site(folder, threads); }, variant);
    if (HasFatalFailure()) return;
  }
}

// A crawl without a start URL: the robots.txt findings carry the empty text
// as their URL, and the runner stores and reports them as they are.
TEST(Site, FindingWithAnEmptyStartUrlIsStored) {
  auto folder = vekra_test::fresh_dir("indexation_nostart");
  {
    vekra_test::CrawlFixture f(folder, "");
    f.setting("robots_status", "503");
    f.page({.url = "https://farm.test/", .body = "<html><head><title>Farm</title></head><body>x</body></html>"});
    f.finish();
  }
  std::vector<vekra_checks::GroupSlot> table = vekra_checks::GROUPS();
  for (auto& s : table) s.def = s.name == "indexation" ? ix::group : nullptr;
  vekra_checks::Context ctx = vekra_checks::init(table);
  checks::base::Crawl c(folder, checks::base::Crawl::Open::checks);
  auto [results, severities] = vekra_checks::run_checks(ctx, c, {"indexation"});
  vekra_checks::StoreInput in;
  in.run = folder;
  in.results = results;
  in.severities = severities;
  in.news = Json::object();
  in.tier_map = Json::object();
  testing::internal::CaptureStdout();
  vekra_checks::store(ctx, c, in);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.db.scalar<std::string>("SELECT url FROM findings WHERE check_id='RO-001'"), "");
  EXPECT_EQ(c.db.scalar<std::string>("SELECT evidence FROM findings WHERE check_id='RO-001'"),
            "robots.txt answered 503");
  EXPECT_EQ(c.db.scalar<int64_t>("SELECT findings FROM checks_run WHERE check_id='RO-001'"), 1);
  EXPECT_NE(printed.find("RO-001"), std::string::npos) << printed;
}

}  // namespace
