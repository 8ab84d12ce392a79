/*
 * Checks the helpers that turn Clarity's loosely typed values into folded names, figures, page
 * keys and bare hosts. The tests share no state or fixture: they hand JSON values or plain strings
 * straight to a helper and compare what comes back. Input that cannot be read is expected as "" or
 * nullopt; a throw is expected only for an address with an unclosed bracket and for a row that is
 * no object.
 */
#include <gtest/gtest.h>

#include "vekra_clarity/vekra_clarity.h"

namespace {

using core::Json;
using vekra_clarity::num;
using vekra_clarity::page_key;

TEST(ClarityValues, LowFoldsNamesToLettersOnly) {
  EXPECT_EQ(vekra_clarity::low("Total Session Count"), "totalsessioncount");
  EXPECT_EQ(vekra_clarity::low("sessionsWithMetricPercentage"), "sessionswithmetricpercentage");
  EXPECT_EQ(vekra_clarity::low("script_errors"), "scripterrors");
  // Values other than text fold to "" as well, so false must not come back as the word "false".
  for (const Json& v : {Json(), Json(0), Json(2024), Json(""), Json(false)}) EXPECT_EQ(vekra_clarity::low(v), "") << v;
}

TEST(ClarityValues, NumReadsFiguresAsClarityWritesThem) {
  // Digits grouped by a narrow no-break space (U+202F in UTF-8). The literal is split because a
  // hex escape takes in every hex digit that follows, so "234" would join \xAF.
  const std::string narrow = "1\xE2\x80\xAF" "234";
  // A comma before exactly three digits groups thousands; otherwise it is a decimal sign, so
  // "12,5" is 12.5. Colons give seconds: "1:02:03" is 3600 + 120 + 3 = 3723.
  const std::vector<std::pair<Json, std::optional<double>>> cases = {
      {"45%", 45},       {"1,234", 1234},    {"1,234.5", 1234.5}, {"12,5", 12.5},
      {"12,3456", 12.3456}, {narrow, 1234},  {"12 s", 12},        {"3.5min", 3.5},
      {"2:05", 125},     {"1:02:03", 3723},  {"00:45", 45},       {"-5", -5},
      {7, 7},            {true, 1},          {Json(), std::nullopt}, {"", std::nullopt},
      {"n/a", std::nullopt}, {"1:5", std::nullopt}, {"1m 30s", std::nullopt}, {"1.234,5", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}};
  for (const auto& [in, want] : cases) EXPECT_EQ(num(in), want) << in;
}

TEST(ClarityValues, PageKeysDropTrackingAndFragmentAndKeepThePath) {
  // Tracking names match in any letter case but only as a whole: "UTM_Source" goes, while "utm_"
  // and "utm_source2" stay. An explicit port and a closing slash remain part of the key.
  const std::vector<std::pair<Json, std::string>> cases = {
      {"HTTPS://Shop.EXAMPLE/Path/?utm_source=x&B=2&a=&gclid=1#top", "https://shop.example/Path/?B=2&a="},
      {"http://site.test", "http://site.test/"},
      {"https://site.test/?q=a b&r=a/b&s=%7e", "https://site.test/?q=a+b&r=a%2Fb&s=~"},
      {"https://site.test/x?utm_medium=y&fbclid=2", "https://site.test/x"},
      {"https://site.test:443/A/", "https://site.test:443/A/"},
      {"https://site.test/a", "https://site.test/a"},
      {"https://site.test/?UTM_Source=1&Ref=2&_GA=3&srsltid=4&utm_=5&utm_source2=6&referrer=7&gclid2=8",
       "https://site.test/?utm_=5&utm_source2=6&referrer=7&gclid2=8"},
      {"  https://User@Site.test:8080/p  ", "https://user@site.test:8080/p"},
      {"site.test/page", ""},
      {"ftp://site.test/", ""},
      {"/relative/path", ""},
      {Json(), ""}};
  for (const auto& [in, want] : cases) EXPECT_EQ(page_key(in), want) << in;
  EXPECT_THROW(page_key("https://[::1/"), core::Error);
}

TEST(ClarityValues, BareHostsLoseThePortAndOneWww) {
  EXPECT_EQ(vekra_clarity::bare(std::string("WWW.Site.test:443")), "site.test");
  EXPECT_EQ(vekra_clarity::bare(std::string("www.www.site.test")), "www.site.test");
  EXPECT_EQ(vekra_clarity::bare(std::nullopt), "");
  EXPECT_EQ(vekra_clarity::host_of("https://user:pw@www.Site.test:8443/x"), "site.test");
  EXPECT_EQ(vekra_clarity::host_of("WWW.Site.test"), "site.test");
  // Without a scheme only a plain host is read; one followed by a path gives "".
  EXPECT_EQ(vekra_clarity::host_of("site.test/a//b"), "");
}

TEST(ClarityValues, FirstTakesTheFirstReadableColumn) {
  EXPECT_EQ(vekra_clarity::first(Json{{"Sessions Count", "n/a"}, {"totalSessionCount", 12}},
                                 {"sessionscount", "totalsessioncount"}),
            12);
  // Both columns fold to "ab"; the second one's figure is expected.
  EXPECT_EQ(vekra_clarity::first(Json{{"A_b", 1}, {"ab", 2}}, {"ab"}), 2);
  EXPECT_EQ(vekra_clarity::first(Json{{"x", 1}}, {"sessions"}), std::nullopt);
  // Zero is a readable figure, so the search stops there and does not go on to "traffic".
  EXPECT_EQ(vekra_clarity::first(Json{{"sessions", "0"}, {"traffic", 5}}, {"sessions", "traffic"}), 0);
  EXPECT_THROW(vekra_clarity::first(Json(), {"sessions"}), core::Error);
}

}  // namespace
