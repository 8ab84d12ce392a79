/*
 * Checks how a site's address leads to its stored settings, allowlist header and robots draft. The
 * tests write base64 text into the secret store under the exact item name and read it back through
 * the bridge functions, often with another spelling of the same site, so naming and decoding are
 * tested together. Each test opens its own Folders before it touches the store. Within a test the
 * order counts, because later steps overwrite the same item.
 */
#include <gtest/gtest.h>

#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/test_support.h"
#include "vekra_secrets/vekra_secrets.h"

namespace {

using core::Json;
using namespace orch_test;

// Standard base64 with padding: "Man" gives "TWFu", "Ma" gives "TWE=" and "M" gives "TQ==".
std::string b64(const std::string& s) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around for strings shorter than two
  // bytes.
  for (; i + 2 < s.size(); i += 3) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    for (int k = 3; k >= 0; --k) out += A[(v >> (6 * k)) & 63];
  }
  if (s.size() - i == 1) {
    unsigned v = (unsigned char)s[i] << 16;
    out += std::string{A[v >> 18], A[(v >> 12) & 63], '=', '='};
  } else if (s.size() - i == 2) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    out += std::string{A[v >> 18], A[(v >> 12) & 63], A[(v >> 6) & 63], '='};
  }
  return out;
}

TEST(SiteAccess, ItemNames) {
  Folders f("items");
  EXPECT_EQ(bridge::access_item("https://www.example.com/start"), "vekra-site-access-example.com");
  EXPECT_EQ(bridge::access_item("WWW.Example.COM"), "vekra-site-access-example.com");
  // A port stays in the name unless it is the default of the scheme; without a scheme https is
  // assumed, so 443 is dropped in the last case.
  EXPECT_EQ(bridge::access_item("https://example.com:8443/"), "vekra-site-access-example.com:8443");
  EXPECT_EQ(bridge::access_item("http://example.com:80/"), "vekra-site-access-example.com");
  EXPECT_EQ(bridge::access_item("example.com:443"), "vekra-site-access-example.com");
}

TEST(SiteAccess, StoredSettingsDecodeOrGiveNone) {
  Folders f("conf");
  const std::string item = "vekra-site-access-example.com";
  // Must run before the first secret_set, while the item does not exist.
  EXPECT_EQ(bridge::site_access_conf("example.com"), std::nullopt);  // no item
  std::string good = b64(R"({"headers": {"X-A": "1"}, "cookies": "", "user": "u", "password": "p"})");
  vekra_secrets::secret_set(item, good, "test");
  auto conf = bridge::site_access_conf("https://www.example.com/");
  ASSERT_TRUE(conf);
  EXPECT_EQ((*conf)["user"], "u");
  // Null counts as nothing stored, whereas an empty object is a value and comes back as one.
  struct Case {
    std::string stored;
    std::optional<Json> want;
  } cases[] = {
      {good.substr(0, good.size() - 1), std::nullopt},  // cut short: not base64
      {b64("not json"), std::nullopt},
      {b64("null"), std::nullopt},
      {b64("{}"), Json::object()},
      {b64("{\"a\":\n1}").insert(4, "\n"), Json{{"a", 1}}},  // a line break inside is skipped
  };
  for (const auto& c : cases) {
    vekra_secrets::secret_set(item, c.stored, "test");
    EXPECT_EQ(bridge::site_access_conf("example.com"), c.want) << c.stored;
  }
}

TEST(SiteAccess, AllowlistHeaderNeedsNameAndValue) {
  Folders f("allow");
  EXPECT_EQ(bridge::allow_conf("https://example.com/"), std::nullopt);
  vekra_secrets::secret_set("vekra-allow-example.com", b64(R"({"name": "X-Allow", "value": "s3"})"), "t");
  EXPECT_EQ(bridge::allow_conf("https://www.example.com/"), (Json{{"name", "X-Allow"}, {"value", "s3"}}));
  // An empty value makes the whole header count as absent, although the name is present.
  vekra_secrets::secret_set("vekra-allow-example.com", b64(R"({"name": "X-Allow", "value": ""})"), "t");
  EXPECT_EQ(bridge::allow_conf("example.com"), std::nullopt);
  EXPECT_EQ(fs::path(bridge::draft_file("https://www.example.com/")).filename(), "example.com.txt");
}

}  // namespace
