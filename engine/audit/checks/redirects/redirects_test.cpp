/*
 * Runs site_of over a table of host spellings, then over pairs of hosts, so that both the exact
 * key and the equality its callers depend on are held.
 */
#include <gtest/gtest.h>

#include "checks/redirects/redirects.h"

using checks::redirects::site_of;

TEST(SiteOf, Forms) {
  struct Case {
    const char* host;
    const char* want;
  } cases[] = {
      {"example.com", "example.com"},
      {"www.example.com", "example.com"},
      {"WWW.Example.COM", "example.com"},
      {"example.com:8443", "example.com"},
      {"www.example.com:80", "example.com"},
      {"example.com.", "example.com"},
      {"www.example.com.:443", "example.com"},
      {"shop.example.com", "shop.example.com"},
      {"www.www.example.com", "www.example.com"},  // one leading label only
      {"wwwexample.com", "wwwexample.com"},
      {"www", "www"},
      {"[2001:db8::1]:8080", "[2001:db8::1]"},
      {"2001:db8::1", "2001:db8::1"},
      {"127.0.0.1:8080", "127.0.0.1"},
      {"BÜCHER.example", "bücher.example"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(site_of(c.host), c.want) << c.host;
}

TEST(SiteOf, SameSiteOnlyForTheWwwVariant) {
  EXPECT_EQ(site_of("www.shop.test"), site_of("shop.test"));
  EXPECT_NE(site_of("blog.shop.test"), site_of("shop.test"));
  // The string "othershop.test" ends in "shop.test", so a test of the suffix alone would take
  // these two hosts for one site.
  EXPECT_NE(site_of("shop.test"), site_of("othershop.test"));
}
