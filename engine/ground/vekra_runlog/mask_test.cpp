#include <gtest/gtest.h>

#include "core/errors.h"
#include "vekra_runlog/vekra_runlog.h"

namespace vekra_runlog {
namespace {

struct Case {
  std::string in, want;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(mask(c.in), c.want) << "input: " << c.in;
}

TEST(Mask, Headers) {
  check({
      {"", ""},
      {"Authorization: Bearer abc.def-123", "Authorization: [masked]"},
      {"VEKRA_SITE_ACCESS={\"user\": \"u\", \"password\": \"p\"}", "VEKRA_SITE_ACCESS=[masked]"},
      {"env VEKRA_INDEXNOW_KEY = k123\nnext", "env VEKRA_INDEXNOW_KEY = [masked]\nnext"},
      {"proxy-authorization =  Basic dXNlcjpwYXNz rest", "proxy-authorization =  [masked]"},
      {"cookies: abc123", "cookies: abc123"},          // not the header name
      {"x-my-cookie: abc123", "x-my-cookie: [masked]"},  // ends in a header name after a hyphen
      {"Set-Cookie: sid=1; Path=/\nnext", "Set-Cookie: [masked]\nnext"},
      {"Cookie:", "Cookie:"},
      {"Cookie:\nsecret line\nafter", "Cookie:\n[masked]\nafter"},  // the break is the separator's white space
  });
  EXPECT_EQ(mask(1234), "1234");
}

TEST(Mask, AuthorizationSchemes) {
  check({
      {"token abc1234", "token abc1234"},  // fewer than 8
      {"use token abcdefgh now", "use token [masked] now"},
      {"Bearer\t \tabc.def/ghi=", "Bearer [masked]"},
      {"basic\nQWxhZGRpbjpvcGVu", "basic [masked]"},
      {"tokens abcdefghij", "tokens abcdefghij"},
  });
}

TEST(Mask, UrlCredentials) {
  check({
      {"GET https://user:pw123@site.test/path", "GET https://user:[masked]@site.test/path"},
      {"git+ssh://me:s3cr3t@host", "git+ssh://me:[masked]@host"},
      {"https://user@site.test/", "https://user@site.test/"},
      // A secret name as the user: the key-value rule then takes the rest.
      {"https://token:pw123@site.test/path next", "https://token:[masked] next"},
  });
}

TEST(Mask, QueryAndKeyValue) {
  check({
      {"https://x.test/?a=1&api_key=SECRET123&b=2", "https://x.test/?a=1&api_key=[masked]&b=2"},
      {"https://x.test/?access-token=abc#frag more", "https://x.test/?access-token=[masked] more"},
      {"/p;jsessionid=1;sid=abcdef", "/p;jsessionid=1;sid=[masked]"},
      {"password=hunter22 next", "password=[masked] next"},
      {"pass=abc", "pass=abc"},  // fewer than 4
      {"PASSWORD : 'ab cdef'", "PASSWORD : 'ab cdef'"},
      {R"({"password": "hunter22", "user": "me"})", R"({"password": "[masked]", "user": "me"})"},
      {"client_secret='abcd',", "client_secret='[masked]',"},
      {"passphrase=abcdef consider=abcdef", "passphrase=abcdef consider=abcdef"},
      {"x-vekra-allow=abcd1234", "x-vekra-allow=[masked]"},
  });
}

TEST(Mask, TokenShapes) {
  check({
      {"k sk-ant-api03-AbCdEfGh x", "k [masked] x"},
      {"sk-proj-abcdefghijklmnop", "[masked]"},
      {"sk-abcdefghijklmnopqrst", "[masked]"},
      {"AIzaSyA1234567890abcdefghij", "[masked]"},
      {"ghp_abcdefghijklmnopqrstuvwxyz", "[masked]"},
      {"xoxb-1234567890-abc", "[masked]"},
      {"sk_live_abcdefghij12", "[masked]"},
      {"AKIAABCDEFGHIJKLMNOP", "[masked]"},
      {"akiaabcdefghijklmnop", "akiaabcdefghijklmnop"},
      {"AKIAABCDEFGHIJKLMNOPQ", "AKIAABCDEFGHIJKLMNOPQ"},
      {"eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2QT4", "[masked]"},
      {"ya29.a0AfH6SMBabcdefghijklmn", "[masked]"},
      {"vekra_" + std::string(40, 'a'), "[masked]"},
      {"vekra_" + std::string(39, 'a'), "vekra_" + std::string(39, 'a')},
      {"xsk-ant-api03-AbCdEfGh", "xsk-ant-api03-AbCdEfGh"},  // no word boundary
  });
}

TEST(Mask, MarkerIsStableUnderMaskingAgain) {
  for (std::string s : {"Authorization: Bearer abcdefghijkl", "https://u:p@h/?token=abcdef&x=1",
                        R"({"api_key": "abcdef"})", "token abcdefghij", "AKIAABCDEFGHIJKLMNOP"}) {
    std::string once = mask(s);
    EXPECT_EQ(mask(once), once) << s;
    EXPECT_NE(once.find("[masked]"), std::string::npos) << s;
  }
}

TEST(Cap, EnvironmentValue) {
  EXPECT_EQ(read_cap(std::nullopt), 4194304);
  EXPECT_EQ(read_cap(""), 4194304);
  EXPECT_EQ(read_cap(" 2000\n"), 2000);
  EXPECT_EQ(read_cap("+7"), 7);
  EXPECT_EQ(read_cap("0"), 0);
  EXPECT_EQ(read_cap("-5"), -5);
  for (const char* bad : {"abc", "1.5", "4MB", "-", " "}) {
    try {
      read_cap(std::string(bad));
      ADD_FAILURE() << bad;
    } catch (const core::Error& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vekra_runlog
