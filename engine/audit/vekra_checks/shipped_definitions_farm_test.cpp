// The shipped check definitions over a real check run: a small site is
// crawled once by the crawler process and checked by the check runner with
// the shipped data. Every stored check has its acceptance text, source,
// tier and group; the two tiers split the checks between them; a group label
// of tiers.csv named in VEKRA_SKIP_GROUPS leaves that group's checks out.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/json_members.h"
#include "core/sqlite.h"
#include "tests/farm/engine.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"

namespace {

namespace fs = std::filesystem;
using vekra_test::farm::engine;

struct Row {
  std::string acceptance, source, tier, grp;
};

std::map<std::string, Row> checks_run(const fs::path& crawl) {
  auto db = core::sqlite::open_ro((crawl / "crawl.sqlite").string());
  std::map<std::string, Row> out;
  auto st = db.prepare("SELECT check_id, acceptance, source, tier, grp FROM checks_run");
  while (st.step()) out[st.text(0)] = {st.text(1), st.text(2), st.text(3), st.text(4)};
  return out;
}

std::set<std::string> ids(const std::map<std::string, Row>& rows) {
  std::set<std::string> out;
  for (const auto& [id, r] : rows) out.insert(id);
  return out;
}

TEST(ShippedDefinitionsFarm, EveryCheckRunHasItsDefinitionTierAndGroup) {
  const fs::path dir = vekra_test::fresh_dir("shipped_definitions_farm");
  vekra_test::farm::FarmOptions opts;
  const std::string head = "<meta charset=\"utf-8\"><link rel=\"alternate\" hreflang=\"de\" href=\"/de.html\">";
  opts.site_files = {
      {"index.html", "<!DOCTYPE html><html lang=\"en\"><head>" + head +
                         "<title>Home</title></head><body><h1>Home</h1><p>Some text.</p>"
                         "<a href=\"/de.html\">Deutsch</a> <a href=\"/about.html\">About</a></body></html>\n"},
      {"de.html",
       "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Start</title></head>"
       "<body><h1>Start</h1><p>Etwas Text.</p><a href=\"/\">English</a></body></html>\n"},
      {"about.html",
       "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>About</title></head>"
       "<body><h1>About</h1><img src=\"/missing.png\"><a href=\"/\">Home</a></body></html>\n"},
  };
  vekra_test::farm::Farm farm(dir / "farm", opts);
  const fs::path crawl = dir / "crawl";
  auto crawled = engine(farm, {"vekra_crawl", farm.https_url("site.test", "/"), crawl.string(), "--rps", "50"});
  ASSERT_EQ(crawled.code, 0) << crawled.out;

  auto check = [&](const std::vector<std::string>& extra, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> args{"vekra_checks", crawl.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    vekra_test::farm::EngineRun run;
    run.env = env;
    auto r = engine(farm, args, run);
    EXPECT_EQ(r.code, 0) << r.out;
    return std::pair{r.out, checks_run(crawl)};
  };

  // All checks: none without its texts, tier or group, and the report line
  // of checks without a source lists none.
  const auto [out, all] = check({});
  ASSERT_GT(all.size(), 100u);
  for (const auto& [id, r] : all) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(r.acceptance.empty());
    EXPECT_FALSE(r.source.empty());
    EXPECT_TRUE(r.tier == "basic" || r.tier == "labs") << r.tier;
    EXPECT_FALSE(r.grp.empty());
  }
  EXPECT_NE(out.find("\nchecks without a source: []\n"), std::string::npos) << out;

  // The tiers: each keeps some checks, none keeps a check of the other, and
  // together they keep them all.
  const auto basic = ids(check({"--tier", "basic"}).second);
  const auto labs = ids(check({"--tier", "labs"}).second);
  EXPECT_FALSE(basic.empty());
  EXPECT_FALSE(labs.empty());
  std::set<std::string> both, either = basic;
  for (const auto& id : labs) (basic.contains(id) ? both : either).insert(id);
  EXPECT_TRUE(both.empty()) << *both.begin();
  EXPECT_EQ(either, ids(all));
  for (const auto& id : basic) EXPECT_EQ(all.at(id).tier, "basic") << id;

  // A group label of tiers.csv leaves that group's checks out (and those
  // the library files under a category of that name), and only those.
  const auto skipped = check({}, {{"VEKRA_SKIP_GROUPS", "International"}}).second;
  std::set<std::string> kept;
  size_t international = 0;
  for (const auto& [id, r] : all) {
    const bool named =
        r.grp == "International" || core::json::text_member(vekra_library::entry(id), "category") == "International";
    if (named) ++international;
    else kept.insert(id);
  }
  EXPECT_GT(international, 10u);
  EXPECT_EQ(ids(skipped), kept);
}

}  // namespace
