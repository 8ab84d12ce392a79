#include "vekra_paths/names.h"

#include <gtest/gtest.h>

#include "core/errors.h"

using core::Json;
using vekra_paths::host_of;
using vekra_paths::label;
using vekra_paths::us_time;

TEST(Names, UsTimeIsCentralWithoutLeadingZeros) {
  EXPECT_EQ(us_time(0), "Wednesday, December 31, 1969, 6:00 PM CST");
  // 2024-07-03 14:05 UTC is 9:05 in the morning, daylight time.
  EXPECT_EQ(us_time(1720015500), "Wednesday, July 3, 2024, 9:05 AM CDT");
  EXPECT_EQ(us_time(1705327500.7), "Monday, January 15, 2024, 8:05 AM CST");
}

TEST(Names, HostOf) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://WWW.Example.COM/a", "example.com"},
      {"https://www.www.example.com/", "www.example.com"},
      {"http://example.com:80/", "example.com"},
      {"ftp://example.com:443/", "example.com"},
      {"https://example.com:8080/x", "example.com:8080"},
      {"https://example.com:008080", "example.com:8080"},
      {"https://example.com:0/", "example.com"},
      {"https://example.com:99999/", "example.com"},
      {"https://example.com:8a/", "example.com"},
      {"https://example.com:/", "example.com"},
      {"https://user:pass@shop.example.com:81/", "shop.example.com:81"},
      {"https://a@b@example.com/", "example.com"},
      {"http://[2001:DB8::1]:8443/", "2001:db8::1:8443"},
      {"http://[::1]/", "::1"},
      {"example.com", ""},
      {"example.com/path", ""},
      {"//example.com/path", "example.com"},
      {"", ""},
      {" https://example.com/\n", "example.com"},
      {"https://exa\tmple.com/", "example.com"},
      {"mailto:someone@example.com", ""},
  };
  for (auto [url, want] : cases) EXPECT_EQ(host_of(url), want) << url;
  EXPECT_EQ(vekra_paths::hostname("https://WWW.Example.com:81/"), "www.example.com");
}

TEST(Names, HostOfRefusesBadBrackets) {
  for (const char* url : {"http://[::1/", "http://::1]/", "http://[example.com]/"}) {
    try {
      host_of(url);
      ADD_FAILURE() << url;
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), "ValueError") << url;
    }
  }
}

TEST(Names, LabelOfCrawls) {
  EXPECT_EQ(label(Json::object()), "Vekra crawl of December 31 at 6:00 PM");
  EXPECT_EQ(label({{"mode", "full"}, {"started_at", "1720015500"}}), "Vekra crawl of July 3 at 9:05 AM");
  EXPECT_EQ(label({{"mode", "watch"}, {"started_at", 1720015500}}), "Vekra watch crawl of July 3 at 9:05 AM");
  EXPECT_EQ(label({{"mode", "list"}, {"started_at", nullptr}}), "Vekra list crawl of December 31 at 6:00 PM");
  EXPECT_EQ(label({{"mode", "sample"}, {"started_at", ""}}), "Vekra sample of December 31 at 6:00 PM");
  EXPECT_EQ(label({{"mode", "sections"}, {"started_at", "1705327500.5"}}),
            "Vekra section crawl of January 15 at 8:05 AM");
  EXPECT_THROW(label({{"started_at", "soon"}}), core::Error);
}

TEST(Names, LabelOfImports) {
  EXPECT_EQ(
      label({{"mode", "import"}, {"source", "Screaming Frog SEO Spider"}, {"export_date", "2024-03-05 14:07:00"}}),
      "Screaming Frog export of March 5");
  EXPECT_EQ(label({{"mode", "import"}, {"source", "Site Crawler"}, {"export_date", "Exported March 05, 2024"}}),
            "Site export of March 05");
  EXPECT_EQ(label({{"mode", "import"}, {"export_date", "2024-02-30 10:00:00"}}),
            "import export of date not in the export");
  EXPECT_EQ(label({{"mode", "import"}, {"source", "X"}, {"export_date", "march 5"}}),
            "X export of date not in the export");
  EXPECT_EQ(label({{"mode", "import"}, {"source", ""}}), "import export of date not in the export");
}

TEST(RunNames, OnlyValidNamesReachTheCrawlsFolder) {
  const std::pair<const char*, bool> names[] = {
      {"shop.test-20261218-1407-ab12", true},
      {"a", true},
      {"A:b_c.d-e", true},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"-x", false},
      {"a b", false},
      {"caf\xC3\xA9", false},
  };
  for (auto [n, ok] : names) EXPECT_EQ(vekra_paths::valid_run_name(n), ok) << n;
  EXPECT_TRUE(vekra_paths::valid_run_name(std::string(160, 'a')));
  EXPECT_FALSE(vekra_paths::valid_run_name(std::string(161, 'a')));
  // The last path component is the name; "x/.." and "x/" name nothing.
  EXPECT_EQ(vekra_paths::run_folder("/runs", "/elsewhere/r1").value_or(""), "/runs/r1");
  EXPECT_FALSE(vekra_paths::run_folder("/runs", "x/..").has_value());
  EXPECT_FALSE(vekra_paths::run_folder("/runs", "x/").has_value());
  // A Windows path names its last component on every platform.
  EXPECT_EQ(vekra_paths::run_folder("/runs", "C:\\crawls\\r2").value_or(""), "/runs/r2");
  EXPECT_EQ(vekra_paths::run_folder("/runs", "a/b\\r3").value_or(""), "/runs/r3");
  EXPECT_FALSE(vekra_paths::run_folder("/runs", "x\\..").has_value());
}
