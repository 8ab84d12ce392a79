#include "core/url.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace url = core::url;

TEST(UrlResolve, Rfc3986Examples) {
  // RFC 3986 section 5.4: normal and abnormal examples against one base.
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> table[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      // The base's own scheme without an authority is relative, as in browsers.
      {"http:g", "http://a/b/c/g"},
      {"HTTP:g", "http://a/b/c/g"},
      {"https:g", "https:g"},
      // Line breaks and tabs inside a link text are dropped.
      {"\n  g\th  \n", "http://a/b/c/gh"},
  };
  for (auto [ref, want] : table) EXPECT_EQ(url::resolve(base, ref).value_or("<none>"), want) << ref;
}

TEST(UrlSplit, AuthorityForms) {
  auto p = url::split("HTTP://User:Pw@Example.COM:8080/p?q#f");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->scheme, "HTTP");
  EXPECT_EQ(p->userinfo, "User:Pw");
  EXPECT_EQ(p->host, "Example.COM");
  EXPECT_TRUE(p->has_port);
  EXPECT_EQ(p->port, "8080");
  EXPECT_EQ(p->path, "/p");
  EXPECT_EQ(p->query.value_or("-"), "q");
  EXPECT_EQ(p->fragment.value_or("-"), "f");

  auto v6 = url::split("http://[::1]:81/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_EQ(v6->port, "81");
  // The last "@" ends the user information.
  EXPECT_EQ(url::split("http://a@b@c/")->host, "c");
  // Broken brackets do not split.
  EXPECT_FALSE(url::split("http://[::1/"));
  EXPECT_FALSE(url::split("http://::1]/"));
  EXPECT_FALSE(url::split("http://[::1]x/"));
  EXPECT_FALSE(url::split("http://a[b]/"));
  // A colon after a slash is no scheme.
  auto rel = url::split("a/b:c");
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->scheme, "");
  EXPECT_EQ(rel->path, "a/b:c");
  EXPECT_EQ(url::join(*url::split("http://u@h:1/p?q#f")), "http://u@h:1/p?q#f");
  EXPECT_EQ(url::hostname("http://WWW.Ex.com:80/"), "www.ex.com");
  EXPECT_EQ(url::hostname("/relative"), "");
}

TEST(UrlQuote, RoundTripsBytes) {
  EXPECT_EQ(url::quote("a b/\xC3\xA9%", "/"), "a%20b/%C3%A9%25");
  EXPECT_EQ(url::unquote("a%20b%2f%C3%A9%zz%4"), "a b/\xC3\xA9%zz%4");
}

TEST(UrlQuote, FormEncodingKeepsOrderAndWritesBlanksAsPlus) {
  EXPECT_EQ(url::form_encode({}), "");
  EXPECT_EQ(url::form_encode({{"item0", "https://a.test/x y?q=1&r=+"}, {"k_.-~", "\xC3\xA9"}}),
            "item0=https%3A%2F%2Fa.test%2Fx+y%3Fq%3D1%26r%3D%2B&k_.-~=%C3%A9");
  // It reads back through the form reader.
  const auto back = url::form_pairs(url::form_encode({{"a b", "c+d"}, {"e", "f g"}}), true);
  EXPECT_EQ(back, (std::vector<std::pair<std::string, std::string>>{{"a b", "c+d"}, {"e", "f g"}}));
}

TEST(UrlHost, IdnaToAscii) {
  EXPECT_EQ(url::host_to_ascii("Example.COM").value_or("-"), "example.com");
  EXPECT_EQ(url::host_to_ascii("b\xC3\xBC" "cher.de").value_or("-"), "xn--bcher-kva.de");
  EXPECT_EQ(url::host_to_ascii("B\xC3\x9C" "CHER.de").value_or("-"), "xn--bcher-kva.de");
  // Non-transitional: the sharp s stays.
  EXPECT_EQ(url::host_to_ascii("stra\xC3\x9F" "e.de").value_or("-"), "xn--strae-oqa.de");
  // A name that is not valid IDNA.
  EXPECT_FALSE(url::host_to_ascii("\xE2\x80\xAE" "bad.de"));
}

TEST(UrlHostname, OneRuleForCaseBracketsAndBrokenAuthorities) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://WWW.Ex.com:80/", "www.ex.com"},
      {"https://user:pw@Shop.Example.COM:8443/x?y#z", "shop.example.com"},
      {"http://[2001:DB8::1]:8080/", "2001:db8::1"},
      {"http://[::1]/", "::1"},
      {"http://[fe80::1%25eth0]/", "fe80::1%25eth0"},
      {"//Example.com/p", "example.com"},
      {"https://\xC3\x89XAMPLE.com/", "\xC3\xA9xample.com"},  // as Python's hostname lowers it
      {"/relative", ""},
      {"mailto:a@example.com", ""},
      {"", ""},
      {"http://[::1/", ""},  // does not split
      {"http://::1]/", ""},
  };
  for (auto [ref, want] : cases) EXPECT_EQ(url::hostname(ref), want) << ref;
  auto p = url::split("http://[::1]:9/");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->host, "[::1]");  // the parts keep the brackets; the host name has none
  EXPECT_EQ(url::hostname(*p), "::1");
}

// Plain http is let through only to this machine, so a name that merely
// begins like a loopback address must not pass.
TEST(UrlLoopback, OnlyThisMachineWrittenAsAnAddressOrLocalhost) {
  struct Case {
    const char* host;
    bool address, host_or_name;
  } cases[] = {
      {"127.0.0.1", true, true},
      {"127.1.2.3", true, true},
      {"127.255.255.255", true, true},
      {"127.00.0.001", true, true},
      {"::1", true, true},
      {"localhost", false, true},
      {"127.example.com", false, false},
      {"127.0.0.1.example.com", false, false},
      {"127.0.0.1.", false, false},
      {"127.0.0", false, false},
      {"127.0.0.256", false, false},
      {"127.0.0.1000", false, false},
      {"127..0.1", false, false},
      {"127.0.0.-1", false, false},
      {"127.0.0.\xC2\xB9", false, false},  // a superscript one is no digit of an address
      {"128.0.0.1", false, false},
      {"0127.0.0.1", false, false},
      {"localhost.example.com", false, false},
      {"::2", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url::loopback_address(c.host), c.address) << c.host;
    EXPECT_EQ(url::loopback_host(c.host), c.host_or_name) << c.host;
  }
  // As the callers ask it: of the host of an address.
  EXPECT_TRUE(url::loopback_address(url::hostname("http://[::1]:8080/x")));
  EXPECT_FALSE(url::loopback_host(url::hostname("http://127.evil.test:8080/")));
}

// Keys and sign-ins go only over TLS, or in plain text to this machine.
TEST(UrlSecretSafe, HttpsOrPlainHttpToALoopbackAddress) {
  struct Case {
    const char* address;
    bool safe;
  } cases[] = {
      {"https://api.example.test/v1", true},
      {"HTTPS://API.example.test", true},
      {"http://127.0.0.1:8080/x", true},
      {"HTTP://[::1]:9/", true},
      {"http://localhost:8080/", false},  // a name could resolve elsewhere
      {"http://127.evil.test/", false},
      {"http://api.example.test/", false},
      {"ftp://127.0.0.1/", false},
      {"127.0.0.1:8080", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url::secret_safe(c.address), c.safe) << c.address;

  EXPECT_NO_THROW(url::require_secret_safe("VEKRA_X", "https://x.test", "the key goes"));
  try {
    url::require_secret_safe("VEKRA_X", "http://x.test/", "the key goes");
    ADD_FAILURE() << "a plain address to another machine passed";
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(*e.message,
              "VEKRA_X must be an https:// address, or a plain http:// address on this computer (127.0.0.1 or "
              "[::1]), since the key goes with every request: http://x.test/");
    EXPECT_EQ(e.code, 1);
  }
}

TEST(UrlFormPairs, FormEncodedPairsKeepBlanksAndDecode) {
  using P = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* query;
    P want;
  };
  const Case cases[] = {
      {"", {}},
      {"a&b&c&d", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"=v&n=", {{"", "v"}, {"n", ""}}},
      {"a=1?b=2=3", {{"a", "1?b=2=3"}}},
      {"q+x=a+b&%71=%C3%A9", {{"q x", "a b"}, {"q", "\xC3\xA9"}}},
      {"x=%zz%4&y=%FF;z", {{"x", "%zz%4"}, {"y", "\xEF\xBF\xBD;z"}}},
      {"%2B=%26", {{"+", "&"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(url::form_pairs(c.query, true), c.want) << c.query;
}

TEST(UrlFormPairs, BlanksKeptOrDropped) {
  using P = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* query;
    P keep, drop;
  };
  const Case table[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}},
      {"a=1&&b=", {{"a", "1"}, {"b", ""}}, {{"a", "1"}}},
      {"a&b=1", {{"a", ""}, {"b", "1"}}, {{"b", "1"}}},
      {"a=x+y&b=x%20y", {{"a", "x y"}, {"b", "x y"}}, {{"a", "x y"}, {"b", "x y"}}},
      {"a=1=2&a=1", {{"a", "1=2"}, {"a", "1"}}, {{"a", "1=2"}, {"a", "1"}}},
      {"n%C3%A9=%FF&p=%4", {{"n\xC3\xA9", "\xEF\xBF\xBD"}, {"p", "%4"}}, {{"n\xC3\xA9", "\xEF\xBF\xBD"}, {"p", "%4"}}},
      {"", {}, {}},
      {"&&", {}, {}},
      {"=v", {{"", "v"}}, {{"", "v"}}},
  };
  for (const auto& c : table) {
    EXPECT_EQ(url::form_pairs(c.query, true), c.keep) << c.query;
    EXPECT_EQ(url::form_pairs(c.query, false), c.drop) << c.query;
  }
}

TEST(UrlNetloc, AsWritten) {
  EXPECT_EQ(url::netloc(*url::split("https://u:p@Ex.COM:8080/x")), "u:p@Ex.COM:8080");
  EXPECT_EQ(url::netloc(*url::split("https://ex.com/x")), "ex.com");
  EXPECT_EQ(url::netloc(*url::split("/x?y")), "");
}

TEST(UrlOrigin, SchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* key;  // "" for no origin
  } cases[] = {
      {"https://Site.Test/a?b", "https://site.test:443"},
      {"HTTP://site.test:80/", "http://site.test:80"},
      {"http://user:pw@site.test:8080/x", "http://site.test:8080"},
      {"http://site.test:/", "http://site.test:80"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"ftp://site.test/", ""},
      {"https://site.test:0/", ""},
      {"https://site.test:65536/", ""},
      {"https://site.test:8o/", ""},
      {"https:///path", ""},
      {"/relative", ""},
  };
  for (const Case& c : cases) {
    auto o = core::url::origin(c.url);
    EXPECT_EQ(o ? core::url::origin_key(*o) : std::string(), c.key) << c.url;
  }
}

TEST(UrlLogin, TakenOutOfTheAuthority) {
  struct Case {
    const char* url;
    bool login;
    const char* user;
    const char* password;
    const char* rest;
  } cases[] = {
      {"http://user:pw@site.test/a?b#c", true, "user", "pw", "http://site.test/a?b#c"},
      {"https://u%40x:p%3Aw%2F@site.test:8443/", true, "u@x", "p:w/", "https://site.test:8443/"},
      {"https://user@site.test/", true, "user", "", "https://site.test/"},
      {"https://:pw@site.test/", true, "", "pw", "https://site.test/"},
      {"https://user:a:b@site.test/", true, "user", "a:b", "https://site.test/"},
      {"https://site.test/a@b", false, "", "", "https://site.test/a@b"},
      {"https://site.test/", false, "", "", "https://site.test/"},
  };
  for (const Case& c : cases) {
    std::string url = c.url;
    auto l = core::url::take_login(url);
    EXPECT_EQ(l.has_value(), c.login) << c.url;
    if (l) {
      EXPECT_EQ(l->user, c.user) << c.url;
      EXPECT_EQ(l->password, c.password) << c.url;
    }
    EXPECT_EQ(url, c.rest) << c.url;
  }
}
