// The whole group over a farm site of 205 pages with hreflang annotations,
// run by the check runner with a stand-in osascript: 200 language-only texts
// go out while the pages are read, the last 5 when the rules first run, and
// the sample's two pages in one call. The results must match the expected
// findings file with 1 and with 8 page-pass threads (VEKRA_REBASELINE=1
// rewrites it), and the batches must be the same for both.
#include <gtest/gtest.h>

#include <cstdio>

#include "checks/language/language.h"
#include "checks/language/testdata/fake_osascript.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"

namespace lg = checks::language;
using core::Json;

namespace {

const std::string S = "https://farm.test/";

std::string at(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "p%03d", i);
  return S + b;
}

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/language/testdata"; }

const std::filesystem::path& farm() {
  static const std::filesystem::path folder = [] {
    auto dir = vekra_test::fresh_dir("language-farm");
    vekra_test::CrawlFixture f(dir, S);
    for (int i = 0; i < 205; ++i) {
      vekra_test::FixturePage p;
      p.url = at(i);
      const std::string next_lang = i == 9 ? "de" : "en-GB";
      p.body = "<html lang=\"en\"><head><title>Page " + std::to_string(i) +
               "</title><link rel=\"alternate\" hreflang=\"en\" href=\"" + at(i) +
               "\"><link rel=\"alternate\" hreflang=\"" + next_lang + "\" href=\"" + at((i + 1) % 205) +
               "\"></head><body><nav><p>Menu</p></nav><p>" + std::string(300, 'x') + "</p></body></html>";
      f.page(p);
    }
    for (int i = 0; i < 3; ++i) f.link(at(i), at(100));
    for (int i = 0; i < 2; ++i) f.link(at(i), at(50));
    f.finish();
    return dir;
  }();
  return folder;
}

// The stand-in: every text reads as English; the sample's pages get
// questioned words and sentences.
const lang_test::FakeOsascript& fake() {
  static const lang_test::FakeOsascript f = [] {
    lang_test::FakeOsascript x("language-farm-osascript");
    Json base = {{"lang", "en"}, {"hyp", Json{{"en", 0.95}, {"de", 0.01}}}};
    Json checked = base;
    checked["checked"] = true;
    checked["spell"] = Json::array({"recieve", "Vekra", "teh"});
    checked["grammar"] = Json::array({Json::array({"Him go to market.", "Use \"he\" here."})});
    Json clean = base;
    clean["checked"] = true;
    clean["spell"] = Json::array({"teh"});
    clean["grammar"] = Json::array();
    x.play(Json::array({Json{{"default", base}, {"answers", Json{{at(100), checked}, {at(50), clean}}}}}));
    return x;
  }();
  return f;
}

const checks::base::GroupDef& faked() {
  static const checks::base::GroupDef g{lg::EXPECT(), lg::SEVERITY(),
                                        [](checks::base::Crawl& c) { return lg::run(c, fake().options(2)); }};
  return g;
}

Json run_farm(int threads) {
  return vekra_test::run_group(vekra_test::only_group("language", faked), "language", farm(), threads);
}

// The items of each start of the script: their ids, in order.
std::vector<std::vector<std::string>> batches() {
  std::vector<std::vector<std::string>> out;
  for (const auto& call : fake().calls()) {
    out.emplace_back();
    for (const auto& it : call["items"]) out.back().push_back(it["id"].get<std::string>());
  }
  return out;
}

TEST(Farm, BatchesAreTheSameForOneAndEightThreads) {
  fake().forget_calls();
  run_farm(1);
  auto one = batches();
  fake().forget_calls();
  run_farm(8);
  auto eight = batches();
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0].size(), 200u);  // sent while the pages were read
  EXPECT_EQ(one[1].size(), 3u);    // the rest (205 less the 2 sample pages)
  EXPECT_EQ(one[2], (std::vector<std::string>{at(50), at(100)}));
  EXPECT_EQ(one, eight);
}

TEST(Farm, ExpectedFindingsWithOneAndEightThreads) {
  vekra_test::expect_findings_file(testdata() / "farm_expected.json", run_farm);
}

}  // namespace
