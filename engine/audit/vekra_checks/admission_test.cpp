// The page pass's admission by memory: given the pages' estimates, which
// pages may start after each step of the pass, with no threads involved.
#include "vekra_checks/admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vekra_checks/vekra_checks.h"

using vekra_checks::PageAdmission;

namespace {

// Starts every page that may start now, as free workers would, each time
// checking that can_start() told beforehand whether one would.
std::vector<size_t> start_all(PageAdmission& a) {
  std::vector<size_t> out;
  for (;;) {
    const bool may = a.can_start();
    const auto i = a.start();
    EXPECT_EQ(may, i.has_value()) << "after " << out.size() << " started";
    if (!i) return out;
    out.push_back(*i);
  }
}

using Pages = std::vector<size_t>;

}  // namespace

TEST(PageAdmission, PagesStartWhileTheyFitTheBudget) {
  // One step of the pass: pages let go and the commit point, then the
  // pages that may start after it.
  struct Step {
    Pages release;
    size_t committed;
    Pages starts;
  };
  struct Case {
    const char* name;
    std::vector<uint64_t> cost;
    uint64_t budget;
    size_t window;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"small pages: only the window bounds them",
       {10, 10, 10, 10, 10, 10},
       100,
       4,
       {{{}, 0, {0, 1, 2, 3}}, {{0}, 1, {4}}, {{1, 2}, 3, {5}}, {{3, 4, 5}, 6, {}}}},
      {"two large pages never run side by side; small ones run beside each",
       {60, 60, 5, 5, 60, 5},
       100,
       8,
       {{{}, 0, {0}}, {{0}, 1, {1, 2, 3}}, {{}, 1, {}}, {{1}, 2, {4, 5}}}},
      {"small pages beside a large one up to the budget",
       {70, 10, 10, 10, 10, 10},
       100,
       8,
       {{{}, 0, {0, 1, 2, 3}}, {{1}, 0, {4}}, {{0}, 1, {5}}}},
      {"a page larger than the budget waits for all to be let go and runs alone",
       {5, 250, 5, 5},
       100,
       8,
       {{{}, 0, {0}}, {{0}, 1, {1}}, {{}, 1, {}}, {{1}, 2, {2, 3}}}},
      {"a page exactly filling the budget fits beside nothing",
       {100, 1, 100},
       100,
       8,
       {{{}, 0, {0}}, {{0}, 1, {1}}, {{1}, 2, {2}}}},
      {"pages held until let go, not until committed",
       {50, 50, 50},
       100,
       8,
       {{{}, 0, {0, 1}}, {{}, 2, {}}, {{1}, 2, {2}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageAdmission a(c.cost, c.budget, c.window);
    for (size_t k = 0; k < c.steps.size(); ++k) {
      const auto& s = c.steps[k];
      for (size_t p : s.release) a.release(p);
      a.committed(s.committed);
      EXPECT_EQ(start_all(a), s.starts) << "step " << k;
    }
  }
}

TEST(PageAdmission, HeldBytesReturnToNothingAndEveryPageStarts) {
  // Whatever the sizes, a pass that lets each page go once committed starts
  // every page in order and ends holding nothing.
  const std::vector<uint64_t> cost = {1, 500, 3, 3, 99, 100, 0, 7, 1000, 2};
  PageAdmission a(cost, 100, 3);
  std::vector<size_t> started, running;
  for (int round = 0; round < 100 && !a.all_started(); ++round) {
    for (size_t p : start_all(a)) {
      started.push_back(p);
      running.push_back(p);
    }
    // Pages are committed in order: the oldest running one finishes.
    ASSERT_FALSE(running.empty());
    uint64_t held = 0;
    for (size_t p : running) held += cost[p];
    EXPECT_EQ(a.held(), held);
    // Above the budget only while one page holds it alone.
    if (held > 100) {
      EXPECT_EQ(running.size(), 1u);
    }
    a.release(running.front());
    a.committed(running.front() + 1);
    running.erase(running.begin());
  }
  for (size_t p : running) a.release(p);
  ASSERT_EQ(started.size(), cost.size());
  for (size_t i = 0; i < started.size(); ++i) EXPECT_EQ(started[i], i);
  EXPECT_EQ(a.held(), 0u);
}

TEST(PageAdmission, BudgetFromTheSettingOrTheMachine) {
  constexpr uint64_t MB = uint64_t{1} << 20;
  EXPECT_EQ(vekra_checks::page_memory_budget("64"), 64 * MB);
  EXPECT_EQ(vekra_checks::page_memory_budget("1"), 1 * MB);
  const uint64_t machine = vekra_checks::page_memory_budget(std::nullopt);
  EXPECT_GE(machine, 32 * MB);
  EXPECT_LE(machine, 96 * MB);
  for (const char* text : {"", "0", "-5", "64MB", "x"})
    EXPECT_EQ(vekra_checks::page_memory_budget(text), machine) << text;
  // A larger body is estimated to hold more, and an empty one still some.
  EXPECT_GT(vekra_checks::page_bytes_estimate(0), 0u);
  EXPECT_GT(vekra_checks::page_bytes_estimate(5 * MB), 5 * vekra_checks::page_bytes_estimate(0) + 5 * MB);
  // A rendered copy is a second document held beside the first.
  EXPECT_GE(vekra_checks::page_bytes_estimate(5 * MB, true),
            2 * vekra_checks::page_bytes_estimate(5 * MB) - vekra_checks::page_bytes_estimate(0));
}
