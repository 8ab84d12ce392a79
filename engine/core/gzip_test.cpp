#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/gzip.h"

namespace {

TEST(Gzip, RoundTripsAndReadsMembersInARow) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + "\n";
  for (const std::string& s : {std::string(), std::string("a"), big}) {
    const std::string gz = core::gzip::gzip(s);
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(core::gzip::gunzip(gz), s);
  }
  EXPECT_EQ(core::gzip::gunzip(core::gzip::gzip("ab") + core::gzip::gzip("cd")), "abcd");
  EXPECT_LT(core::gzip::gzip(big, 9).size(), core::gzip::gzip(big, 1).size());
}

TEST(Gzip, DamagedShortAndOversizedStreamsFail) {
  const std::string gz = core::gzip::gzip(std::string(100000, 'x'));
  std::string bad = gz;
  bad[bad.size() - 6] = static_cast<char>(bad[bad.size() - 6] ^ 1);  // the checksum
  for (const std::string& s : {bad, gz.substr(0, gz.size() / 2), std::string("not gzip"), std::string()})
    EXPECT_THROW(core::gzip::gunzip(s), core::Error) << s.size();
  try {
    core::gzip::gunzip(gz, 1000);
    ADD_FAILURE() << "no cap";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "TooLarge");
  }
}

}  // namespace
