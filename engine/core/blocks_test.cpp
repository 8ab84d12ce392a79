#include "core/blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts the copies, moves and destructions of its values, so a test can
// tell that growing the list touched none of the items already in it.
struct Counted {
  static inline int copies = 0, moves = 0, alive = 0;
  int v;
  explicit Counted(int x) : v(x) { ++alive; }
  Counted(const Counted& o) : v(o.v) {
    ++copies;
    ++alive;
  }
  Counted(Counted&& o) noexcept : v(o.v) {
    ++moves;
    ++alive;
  }
  ~Counted() { --alive; }
  static void reset() { copies = moves = alive = 0; }
};

// Two strings a block, so a few items cross several block boundaries.
using Small = core::Blocks<std::string, 64>;

}  // namespace

// Items keep their order and their addresses across block boundaries, and
// growing copies or moves none of them; clearing destroys each once.
TEST(Blocks, GrowsWithoutMovingItemsAndKeepsTheirOrder) {
  static_assert(Small::PER_BLOCK == 2);
  static_assert(core::Blocks<char>::PER_BLOCK == 16384);
  static_assert(core::Blocks<char[20000]>::PER_BLOCK == 1);
  Counted::reset();
  {
    core::Blocks<Counted, 64> l;  // 16 items a block
    std::vector<const Counted*> at;
    for (int i = 0; i < 1000; ++i) at.push_back(&l.emplace_back(i));
    EXPECT_EQ(Counted::copies, 0);
    EXPECT_EQ(Counted::moves, 0);
    ASSERT_EQ(l.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
      EXPECT_EQ(&l[i], at[i]);
      EXPECT_EQ(l[i].v, i);
    }
    int n = 0;
    for (const Counted& c : l) EXPECT_EQ(c.v, n++);
    EXPECT_EQ(n, 1000);
    EXPECT_EQ(l.back().v, 999);
    EXPECT_EQ(Counted::alive, 1000);
    // 63 blocks of 16 items and their addresses.
    EXPECT_GE(l.bytes(), 63 * 16 * sizeof(Counted));
    l.clear();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.bytes(), 0u);
    l.emplace_back(7);  // usable again after clearing
    EXPECT_EQ(l[0].v, 7);
  }
  EXPECT_EQ(Counted::alive, 0);
}

// A move hands the blocks over (the items stay where they are); a copy is
// an equal list of its own; the moved-from list is empty and usable.
TEST(Blocks, MovesHandTheBlocksOverAndCopiesAreTheirOwn) {
  Small a;
  for (int i = 0; i < 7; ++i) a.push_back("item " + std::to_string(i));
  const std::string* third = &a[2];

  Small b(std::move(a));
  EXPECT_EQ(&b[2], third);
  EXPECT_EQ(b.size(), 7u);
  EXPECT_TRUE(a.empty());  // NOLINT: a moved-from list is empty by contract
  a.push_back("again");
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], "again");

  Small c;
  c.push_back("dropped");
  c = std::move(b);
  EXPECT_EQ(&c[2], third);
  EXPECT_EQ(c[6], "item 6");
  EXPECT_TRUE(b.empty());  // NOLINT

  Small d(c);
  d[0] = "changed";
  EXPECT_EQ(c[0], "item 0");
  EXPECT_NE(&d[2], third);
  EXPECT_EQ(std::vector<std::string>(d.begin(), d.end()),
            (std::vector<std::string>{"changed", "item 1", "item 2", "item 3", "item 4", "item 5", "item 6"}));
  d = c;
  EXPECT_EQ(d[0], "item 0");
  EXPECT_EQ(d.size(), 7u);
}
