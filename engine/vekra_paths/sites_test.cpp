// The folder name of a site's local listings.
#include <gtest/gtest.h>

#include "vekra_paths/sites.h"

// The site key of a start URL: lower case, no port, no leading www., only
// a-z, 0-9, ".", "_" and "-"; nothing or dots alone name no folder.
TEST(SiteKey, OfAStartUrl) {
  struct Case {
    const char* start;
    const char* key;
  } cases[] = {
      {"https://WWW.Example.COM:8080/x", "example.com"}, {"https://www.www.example.com/", "www.example.com"},
      {"https://bäckerei.example/", "bckerei.example"},   {"http://a_b-c.example/", "a_b-c.example"},
      {"https://../", ""},                                {"https://./", ""},
      {"https://.../", ""},                               {"", ""},
      {"example.com", ""},                                {"https://[::1]:8080/", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(vekra_paths::site_key(vekra_paths::site_host(c.start)), c.key) << c.start;
}
