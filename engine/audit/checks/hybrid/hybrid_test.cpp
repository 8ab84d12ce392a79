#include <gtest/gtest.h>

#include <set>

#include "checks/hybrid/countries.h"
#include "checks/hybrid/hybrid.h"

using checks::hybrid::country2;

TEST(Country2, CodesAndNames) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      // Alpha-3 codes, as search data stores them.
      {"usa", "US"}, {"gbr", "GB"}, {"deu", "DE"}, {"che", "CH"}, {"ala", "AX"}, {"kor", "KR"},
      {"DEU", "DE"}, {" fra ", "FR"},
      // English short names, common names and long forms.
      {"germany", "DE"}, {"united states", "US"}, {"united states of america", "US"},
      {"korea, republic of", "KR"}, {"south korea", "KR"}, {"côte d'ivoire", "CI"},
      {"CÔTE D'IVOIRE", "CI"}, {"åland islands", "AX"}, {"viet nam", "VN"}, {"vietnam", "VN"},
      {"türkiye", "TR"}, {"turkey", "TR"}, {"the bahamas", "BS"}, {"bahamas (the)", "BS"},
      // Unknown countries give the empty text.
      {"zzz", ""}, {"", ""}, {"atlantis", ""}, {"us", ""}, {"deut", ""}, {"the", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(country2(c.in), c.want) << c.in;
}

TEST(Country2, EveryCodeIsOneCountry) {
  using namespace checks::hybrid::detail;
  ASSERT_EQ(ALPHA3_COUNT, 249u);
  std::set<std::string> keys, codes;
  for (size_t i = 0; i < ALPHA3_COUNT; ++i) {
    EXPECT_TRUE(keys.insert(ALPHA3[i].key).second) << ALPHA3[i].key;
    EXPECT_TRUE(codes.insert(ALPHA3[i].code).second) << ALPHA3[i].code;
  }
  // Every name maps to a code that some alpha-3 code also gives.
  for (size_t i = 0; i < NAMES_COUNT; ++i) EXPECT_TRUE(codes.count(NAMES[i].code)) << NAMES[i].key;
}
