/*
 * Checks the length and digits of the random strings, and that repeated calls differ; a chance
 * repeat among so few values is practically impossible.
 */
#include <set>

#include <gtest/gtest.h>

#include "core/random.h"

TEST(Random, Uuid4HexIsAVersion4UuidThatDoesNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string u = core::random::uuid4_hex();
    ASSERT_EQ(u.size(), 32u);
    EXPECT_EQ(u.find_first_not_of("0123456789abcdef"), std::string::npos) << u;
    // Digit 12 is the high half of byte 6.
    EXPECT_EQ(u[12], '4') << u;
    // The top two bits of byte 8 are 10, which leaves 8 to b.
    EXPECT_NE(std::string("89ab").find(u[16]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(core::random::bytes(0), "");
  EXPECT_EQ(core::random::bytes(100).size(), 100u);
}

TEST(Random, HexGivesTwoLowerCaseDigitsPerByte) {
  std::set<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    const std::string h = core::random::hex(6);
    ASSERT_EQ(h.size(), 12u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
    seen.insert(h);
  }
  EXPECT_EQ(seen.size(), 32u);
  EXPECT_EQ(core::random::hex(0), "");
}
