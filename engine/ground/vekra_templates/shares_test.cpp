#include "vekra_templates/shares.h"

#include <gtest/gtest.h>

namespace {

// A ticket's share of its group counts each flagged page of the group once
// and only the group's pages, so it never passes the whole; none where the
// group has no pages or the check flagged none of them.
TEST(GroupShares, TheGroupsFlaggedPagesOfItsPages) {
  vekra_templates::GroupShares s;
  // SE-7 flags both pages of "docs", one of them in two findings; its
  // style sheets and scripts are no pages of any group and are not fed.
  s.add("SE-7", "docs", 1);
  s.add("SE-7", "docs", 2);
  s.add("SE-7", "docs", 1);
  s.add("SE-7", "blog", 3);
  s.add("ON-1", "docs", 2);
  struct Case {
    const char* name;
    const char* check;
    const char* group;
    double pages;
    int64_t flagged;
    std::optional<double> share;
  };
  const Case cases[] = {
      {"every page, one twice", "SE-7", "docs", 2, 2, 1.0},
      {"one page of four", "SE-7", "blog", 4, 1, 0.25},
      {"another check", "ON-1", "docs", 2, 1, 0.5},
      {"a group without pages", "SE-7", "blog", 0, 1, std::nullopt},
      {"nothing flagged in the group", "ON-1", "blog", 4, 0, std::nullopt},
      {"a group the check never met", "XX-1", "docs", 2, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.flagged(c.check, c.group), c.flagged);
    EXPECT_EQ(s.share(c.check, c.group, c.pages), c.share);
  }
  // A page added after a count is counted.
  s.add("ON-1", "docs", 5);
  EXPECT_EQ(s.flagged("ON-1", "docs"), 2);
}

}  // namespace
