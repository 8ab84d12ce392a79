/*
 * Exercises the Google client id lookup and the key listing on a fresh setup. The first test
 * rewrites one client file per case and reads the id back. The second fills both sides, the
 * service's state under its lock and the local secrets, before it calls keys once and checks the
 * request sent, the rows and the missing list. The offered flag is checked last because offered
 * changes the configuration.
 */
#include <gtest/gtest.h>

#include "tests/support/online_service.h"
#include "vekra_online_sync/sync_test_support.h"

namespace vekra_online_sync {
namespace {

using testing::fresh_setup;
using testing::write;
using vekra_test::OnlineService;

Json j(const std::string& t) { return core::json::parse_strict(t); }

TEST(OnlineSyncKeys, TheGoogleClientIdComesFromTheClientFile) {
  auto s = fresh_setup("keys-client");
  EXPECT_EQ(google_client_id(s), "");
  struct Case {
    const char* name;
    std::string file;
    std::string id;
  } cases[] = {
      {"installed wins over web", R"({"installed":{"client_id":"i"},"web":{"client_id":"w"}})", "i"},
      {"an empty installed gives web's", R"({"installed":{},"web":{"client_id":"w"}})", "w"},
      {"installed without an id gives none", R"({"installed":{"x":1},"web":{"client_id":"w"}})", ""},
      {"a flat object", R"({"client_id":"flat"})", "flat"},
      {"a number in decimal", R"({"client_id":12})", "12"},
      {"a list", "[1]", ""},
      {"not JSON", "{", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(s.connect.cfg.client, c.file);
    EXPECT_EQ(google_client_id(s), c.id);
  }
  EXPECT_EQ(quote("a b+c/d:e~"), "a%20b%2Bc/d%3Ae~");
}

TEST(OnlineSyncKeys, RowsFollowTheCarriedTableAndMissingWhatCouldCome) {
  OnlineService svc([](const Json& v) { return fp(v); });
  auto s = fresh_setup("keys-rows");
  write(s.conf, "{\"server\": \"" + svc.base() + "\"}");
  s.secrets().set("vekra-online-token", "tok-1", "");
  s.secrets().set("vekra-moz-token", "moz-token-0123456789", "");
  write(s.connect.cfg.client, R"({"installed":{"client_id":"a b"}})");
  {
    auto st = svc.lock();
    // The entries cover different cases: openai is held online only, gemini has a false value and
    // nosuch is not in the table, while moz exists only in the local secrets.
    st->keys = j(R"({"openai":{"end":"abcd"},"gemini":0,"nosuch":{"x":1}})");
    st->google = j(R"({"ada@gmail.com":{"refresh_token":"r"}})");
  }
  Json k = keys(s);
  // The client id holds a space, so leaving out the quote call would show in the request target.
  EXPECT_NE(svc.server().requests("/api/sync/keys").at(0).target.find("google_client=a%20b"), std::string::npos);
  std::vector<std::string> services;
  for (const auto& row : k["keys"]) services.push_back(row["service"]);
  // Table order: moz before openai and gemini; a service the table lacks makes no row.
  EXPECT_EQ(services, (std::vector<std::string>{"moz", "openai", "gemini"}));
  EXPECT_TRUE(k["keys"][0]["online"].is_null());
  // The row's end is the tail of the moz key set above, which finishes in 6789.
  EXPECT_EQ(k["keys"][0]["here"]["end"], "6789");
  // A false-valued account entry makes a row but is not missing; google is.
  EXPECT_EQ(k["missing"], j(R"(["openai","google"])"));
  EXPECT_EQ(k["google"]["client"], true);
  EXPECT_FALSE(k["offered"].get<bool>());
  EXPECT_TRUE(offered(s)["keys_offered"].get<bool>());
}

}  // namespace
}  // namespace vekra_online_sync
