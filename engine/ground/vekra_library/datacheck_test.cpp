/*
 * Runs the data check twice: on the real data files against the EXPECT tables of the registered
 * groups, and on a small library broken in known ways. The first test ties code and data together,
 * so a group whose ids or key phrases do not fit the shipped library fails here. The second starts
 * from the sample library, adds one fault of each kind and looks for the matching sentence, then
 * counts the problems so that an unexpected extra one is noticed too.
 */
#include <gtest/gtest.h>

#include "checks/accessibility/accessibility.h"
#include "checks/amp/amp.h"
#include "checks/answer_engines/answer_engines.h"
#include "checks/browser/browser.h"
#include "checks/clarity/clarity.h"
#include "checks/connected/connected.h"
#include "checks/duplicates/duplicates.h"
#include "checks/emerging/emerging.h"
#include "checks/external/external.h"
#include "checks/fetches/fetches.h"
#include "checks/hreflang/hreflang.h"
#include "checks/images/images.h"
#include "checks/indexation/indexation.h"
#include "checks/language/language.h"
#include "checks/lighthouse/lighthouse.h"
#include "checks/local/local.h"
#include "checks/markup_outline/markup_outline.h"
#include "checks/page_signals/page_signals.h"
#include "checks/reading/rule_table.h"
#include "checks/rollups/rollups.h"
#include "checks/schema_markup/schema_markup.h"
#include "checks/security/security.h"
#include "checks/sitemaps/sitemaps.h"
#include "vekra_library/test_fixture.h"

namespace vl = vekra_library;
using namespace lib_test;

namespace {

// The registered check groups' EXPECT tables. Each group adds its (name,
// EXPECT) pair here as it lands, and its rows to the master tables under
// engine/audit/checks/data/master/.
vl::GroupExpect expect_of(std::string name, const std::vector<checks::base::RuleText>& expect) {
  vl::GroupExpect g{std::move(name), {}};
  // Ids and phrases are copied into strings of their own, so the result does not depend on how
  // long the table behind expect lives.
  for (const auto& r : expect) g.expect.emplace_back(std::string(r.id), std::string(r.text));
  return g;
}

// The name given here is only used in the problem sentences, to tell a reader which group expects
// the check. A group left out of this list is not compared with the library at all.
std::vector<vl::GroupExpect> registered_groups() {
  // One registered group a line.
  return {
      expect_of("page_signals", checks::page_signals::EXPECT()),
      expect_of("hreflang", checks::hreflang::EXPECT()),
      expect_of("markup_outline", checks::markup_outline::EXPECT()),
      expect_of("indexation", checks::indexation::EXPECT()),
      expect_of("security", checks::security::EXPECT()),
      expect_of("schema_markup", checks::schema_markup::EXPECT()),
      expect_of("images", checks::images::EXPECT()),
      expect_of("accessibility", checks::accessibility::EXPECT()),
      expect_of("external", checks::external::EXPECT()),
      expect_of("fetches", checks::fetches::EXPECT()),
      expect_of("sitemaps", checks::sitemaps::EXPECT()),
      expect_of("amp", checks::amp::EXPECT()),
      expect_of("duplicates", checks::duplicates::EXPECT()),
      expect_of("emerging", checks::emerging::EXPECT()),
      expect_of("language", checks::language::EXPECT()),
      expect_of("lighthouse", checks::lighthouse::EXPECT()),
      expect_of("browser", checks::browser::EXPECT()),
      expect_of("rollups", checks::rollups::EXPECT()),
      expect_of("local", checks::local::EXPECT()),
      expect_of("answer_engines", checks::answer_engines::EXPECT()),
      expect_of("reading", checks::reading::EXPECT()),
      expect_of("connected", checks::connected::EXPECT()),
      expect_of("clarity", checks::clarity::EXPECT()),
  };
}

TEST(ShippedData, MatchesEveryGroupsExpect) {
  auto dir = vekra_test::source_dir() / "engine" / "audit" / "checks" / "data";
  auto problems = vl::data_problems(dir, registered_groups());
  // Each problem becomes its own failure, so one run lists everything there is to mend.
  for (const auto& p : problems) ADD_FAILURE() << p;
}

TEST(ShippedData, FindsEachKindOfProblem) {
  Json library = sample_library();
  // Each change below breaks one rule: a category the list lacks, a missing fix text, and an alias
  // whose target does not exist. The help path without a slash and the retired id follow through
  // use_data.
  library["checks"]["P"]["category"] = "Nowhere";
  library["checks"]["Q"].erase("fix");
  library["aliases"]["LOST"] = "NOPE";
  auto dir = use_data(library, Json::parse(R"({"P": "no-slash"})"), Json::parse(R"({"ids": ["OLD"]})"));
  // A1 and G should pass, while D has a title without the phrase, OLD is retired and NEW is
  // unknown.
  std::vector<vl::GroupExpect> groups = {
      {"demo", {{"A1", "primary"}, {"D", "missing phrase"}, {"OLD", "old"}, {"NEW", "new"}, {"G", "GUESS"}}}};
  auto problems = vl::data_problems(dir, groups);
  // The lambda holds problems by reference, so after the reassignment further down it searches the
  // new list.
  auto has = [&](const std::string& part) {
    for (const auto& p : problems)
      if (p.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("category \"Nowhere\"")) << ::testing::PrintToString(problems);
  EXPECT_TRUE(has("The check Q needs \"means\" and \"fix\""));
  EXPECT_TRUE(has("The alias LOST points to no check"));
  EXPECT_TRUE(has("help path of P"));
  EXPECT_TRUE(has("The check D of the group demo has the title \"Dee\""));
  EXPECT_TRUE(has("The check OLD of the group demo is expected but retired"));
  EXPECT_TRUE(has("The check NEW of the group demo has no entry"));
  EXPECT_FALSE(has("check A1"));  // found through its alias, phrase in any case
  // The space after G keeps the search from matching a longer id that begins with G.
  EXPECT_FALSE(has("check G "));
  EXPECT_TRUE(has("The alias B points to no check"));  // a chain: C is itself an alias
  EXPECT_TRUE(has("The check N needs"));                 // a null entry
  // The ten are the category of P, the texts of Q and N, the aliases LOST and B, the help path of
  // P, the title of D, the missing entry of NEW, and two for OLD.
  EXPECT_EQ(problems.size(), 10u) << ::testing::PrintToString(problems);  // OLD: retired and no entry

  std::filesystem::remove(dir / "retired.json");
  // The object after the byte-order mark is valid JSON, so the mark alone makes the file unusable.
  core::fs::write_atomic(dir / "library.json", "\xEF\xBB\xBF{}");
  problems = vl::data_problems(dir, {});
  EXPECT_TRUE(has("library.json is missing or is not a UTF-8 JSON object"));
  EXPECT_TRUE(has("retired.json is missing"));
}

}  // namespace
