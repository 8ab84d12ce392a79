// The folder name of a site's local listings.
#include <gtest/gtest.h>

#include "vekra_paths/sites.h"

// The bare host the market study and the local search name a site by.
TEST(BareHost, HostsDomainsAndAddresses) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"HTTPS://WWW.Example.COM:8443/shop/a?b=1", "example.com"},
      {"  WWW.EXAMPLE.COM  ", "example.com"},
      {"example.com/path", "example.com"},
      {"example.com/www.other.com", "example.com"},
      {"www.www.example.com", "www.example.com"},
      {"wwwexample.com", "wwwexample.com"},
      {"", ""},
      {"https://", ""},
      {"ftp://example.com", "ftp"},
      {"user@example.com", "user@example.com"},
      {"example.com?x=1", "example.com?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(vekra_paths::bare_host(c.in), c.out) << c.in;
}

// The site key of a start URL: lower case, no port, no leading www., only
// a-z, 0-9, ".", "_" and "-"; nothing or dots alone name no folder.
TEST(SiteKey, OfAStartUrl) {
  struct Case {
    const char* start;
    const char* key;
  } cases[] = {
      {"https://WWW.Example.COM:8080/x", "example.com"},
      {"https://www.www.example.com/", "www.example.com"},
      {"https://bäckerei.example/", "xn--bckerei-5wa.example"},
      {"http://a_b-c.example/", "a_b-c.example"},
      {"https://../", ""},
      {"https://./", ""},
      {"https://.../", ""},
      {"", ""},
      {"example.com", ""},
      {"https://[::1]:8080/", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(vekra_paths::site_key(vekra_paths::site_host(c.start)), c.key) << c.start;
}

// The names the property views and the market study give a property's
// stored work, which the share links read back: a port stays in the views'
// name as "_8080" and leaves the market study's; a host of dots or of
// nothing names no folder, so no reader reaches outside its folder.
TEST(SiteKey, OfStoredWork) {
  struct Case {
    const char* host;
    const char* view;
    const char* market;
  } cases[] = {
      {"localhost:8080", "localhost_8080", "localhost"},
      {"Shop.Example", "shop.example", "shop.example"},
      {"www.shop.example", "www.shop.example", "shop.example"},
      {"https://www.shop.example/a/b", "https_www.shop.exampleab", "shop.example"},
      {"shop.example/../..", "shop.example....", "shop.example"},
      {"..", "", ""},
      {"", "", ""},
      {"a b+c!", "abc", "abc"},
      {"[::1]:8080", "__1_8080", ""},
      {"https://www.Müller.de/x", "https_www.mller.dex", "xn--mller-kva.de"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(vekra_paths::view_key(c.host), c.view);
    EXPECT_EQ(vekra_paths::market_key(c.host), c.market);
  }
  EXPECT_EQ(vekra_paths::view_key(std::string(300, 'a')).size(), 253u);
}
