/*
 * Runs small hand-built results through merge_results and checks the order of the checks, the
 * surviving findings and the page counts. Each test installs its library with use_data before
 * merging, because the alias map comes from the loaded library. In the sample library A1 and A2
 * lead to P, while B leads to C and C to D, which is where the expected names come from.
 */
#include <gtest/gtest.h>

#include "vekra_library/test_fixture.h"

namespace vl = vekra_library;
using namespace lib_test;
using vl::CheckResult;
using vl::Finding;
using vl::Results;

namespace {

CheckResult res(std::vector<Finding> f, int64_t j, int64_t k, std::string needs) {
  return CheckResult{std::move(f), j, k, std::move(needs)};
}

std::vector<std::string> keys(const Results& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r) out.push_back(k);
  return out;
}

TEST(MergeResults, NoAliasGivesAnEqualCopy) {
  use_data(sample_library());
  Results r = {{"Q", res({{"u", "d", "fail"}}, 1, 0, "")}, {"D", res({}, 0, 2, "n")}};
  EXPECT_EQ(vl::merge_results(r), r);
}

TEST(MergeResults, AliasAlonePrimaryAddedLast) {
  use_data(sample_library());
  Results r = {{"A1", res({{"u1", "d1", "fail"}}, 3, 1, "na")}, {"Q", res({}, 1, 0, "")}};
  Results m = vl::merge_results(r);
  EXPECT_EQ(keys(m), (std::vector<std::string>{"Q", "P"}));
  // The counts and needs move to P as they were, but the expected severity is null: a finding that
  // came from an alias loses its "fail".
  EXPECT_EQ(m[1].second, res({{"u1", "d1", std::nullopt}}, 3, 1, "na"));
  EXPECT_EQ(r[0].first, "A1");  // the argument is not changed
}

TEST(MergeResults, FindingsByNewUrlAndCounts) {
  use_data(sample_library());
  struct Case {
    int64_t jp, ja, kp, ka;
    int64_t j, k;
    std::string needs;
  } cases[] = {
      {0, 5, 3, 1, 5, 1, "alias"},
      {0, 0, 2, 7, 0, 7, "primary"},
      {4, 9, 6, 2, 9, 2, "primary"},
      {4, 9, 1, 2, 9, 1, "primary"},
  };
  // Going by the rows, the larger judged count wins. The not-checkable count is the smaller one as
  // soon as either side judged a page (6 and 2 give 2), and the larger one when neither did (2 and
  // 7 give 7). The alias's needs replace the primary's only in the row where the primary judged 0
  // pages and the alias 5.
  for (const auto& c : cases) {
    Results r = {{"X", res({}, 0, 0, "")},
                 {"P", res({{"u1", "d1", "fail"}, {"u2", "d2"}}, c.jp, c.kp, "primary")},
                 {"A1", res({{"u2", "d3"}, {"u3", "d4", "review"}, {"u3", "d5"}}, c.ja, c.ka, "alias")}};
    Results m = vl::merge_results(r);
    ASSERT_EQ(keys(m), (std::vector<std::string>{"X", "P"}));  // the primary keeps its place
    const CheckResult& p = m[1].second;
    // Both u3 findings survive because the set of known URLs is filled from the primary before any
    // alias finding is added. The alias's u2 is dropped, so the primary's detail d2 stays.
    EXPECT_EQ(p.findings, (std::vector<Finding>{{"u1", "d1", "fail"}, {"u2", "d2"}, {"u3", "d4"}, {"u3", "d5"}}));
    EXPECT_EQ(p.pages_judged, c.j);
    EXPECT_EQ(p.pages_not_checkable, c.k);
    EXPECT_EQ(p.needs, c.needs);
  }
}

TEST(MergeResults, TwoAliasesInAliasMapOrderAndChains) {
  use_data(sample_library());
  // A2 stands first on purpose: a fold in input order would keep a2 for u1 and give u1, u2, u3
  // instead.
  Results r = {{"A2", res({{"u1", "a2"}, {"u2", "a2"}}, 1, 0, "")},
               {"A1", res({{"u1", "a1"}, {"u3", "a1"}}, 1, 0, "")}};
  Results m = vl::merge_results(r);
  ASSERT_EQ(keys(m), (std::vector<std::string>{"P"}));
  // A1 comes first in the alias map: P is made from A1, then A2 adds u2.
  EXPECT_EQ(m[0].second.findings, (std::vector<Finding>{{"u1", "a1"}, {"u3", "a1"}, {"u2", "a2"}}));

  // B -> C comes before C -> D in the map: B's result moves on to D.
  Results chain = {{"B", res({{"u", "b"}}, 1, 0, "")}};
  EXPECT_EQ(keys(vl::merge_results(chain)), (std::vector<std::string>{"D"}));
}

TEST(MergeResults, EmptyLibraryChangesNothing) {
  use_data(Json());
  Results r = {{"A1", res({{"u", "d", "fail"}}, 1, 0, "")}};
  EXPECT_EQ(vl::merge_results(r), r);
}

}  // namespace
