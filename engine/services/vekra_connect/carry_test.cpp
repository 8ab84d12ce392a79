/*
 * Tests the functions that list, hand out and take in stored service secrets under short service
 * words. carry_ok judges a value, carry_end and carry_parts make the part of it that may be shown,
 * and carry_have, carry_get and carry_put work on the store of a World. Tests that touch the store
 * build their own World, so nothing stored in one reaches the next. Several results are compared
 * as dumped text, which makes the order of their members part of what is checked.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "vekra_connect/connect_test_support.h"

namespace {

using connect_test::World;
using core::Json;
namespace vc = vekra_connect;

// Matched in full, both as the result of carry_ok and as the reason carry_put files under
// "failed".
const std::string REFUSED = "not a value Connections would take";

std::string b64(const Json& v) { return core::base64::encode(core::json::dumps(v)); }
// The stored form of a list with several keys: a fixed prefix, then Base64 of the JSON array. Bing
// and Clarity values below use it.
std::string keys(const Json& list) { return "vekra-keys:" + b64(list); }

TEST(CarriedSecrets, TheTablesFollowTheServiceTableAndGuardTheLocalItems) {
  ASSERT_EQ(vc::CARRY().size(), 19u);
  EXPECT_EQ(vc::CARRY().back().word, "jira");
  EXPECT_EQ(*vc::carry_item("lumar"),
            (std::pair<std::string, std::string>{"vekra-lumar-key", "Vekra Lumar API key (id:secret)"}));
  EXPECT_EQ(*vc::carry_item("jira"), (std::pair<std::string, std::string>{"vekra-jira", "Vekra Jira"}));
  // Both words must give an empty result: Google sign-ins have their own path, carry_google, and
  // are not moved as a plain value.
  EXPECT_FALSE(vc::carry_item("google"));
  EXPECT_FALSE(vc::carry_item("online"));
}

TEST(CarriedSecrets, WhichValuesMayTravel) {
  World w;
  const Json jira_ok{{"site", "https://x.atlassian.net"}, {"email", "a@x.test"}, {"token", "tok"}, {"project", "VK"}};
  Json jira_blank = jira_ok;
  // The member is there but holds blanks alone, so a check for mere presence would let it pass.
  jira_blank["project"] = "   ";
  // Padding exists only when the JSON's length is no multiple of three. If nothing was stripped,
  // the text is still whole Base64 and must pass; with one "=" gone the length leaves a remainder
  // of 3 on division by 4 and must be refused. The case below picks its expectation by that
  // remainder.
  std::string no_pad = b64(jira_ok);
  while (!no_pad.empty() && no_pad.back() == '=') no_pad.pop_back();
  struct Case {
    const char* name;
    std::string service;
    Json value;
    std::string want;
  } cases[] = {
      {"4000 characters", "openai", std::string(4000, 'k'), ""},
      {"4001 characters", "openai", std::string(4001, 'k'), REFUSED},
      {"4000 characters of two bytes each", "openai",
       [] {
         // Two bytes make one character here, so the value has 8000 bytes but 4000 characters. It
         // must pass, which shows that the limit counts characters.
         std::string s;
         for (int i = 0; i < 4000; ++i) s += "\xC3\xA9";
         return s;
       }(),
       ""},
      {"empty", "openai", "", REFUSED},
      {"a number", "openai", 5, REFUSED},
      {"null", "openai", nullptr, REFUSED},
      {"a blank", "ahrefs", "ab cd", REFUSED},
      {"a tab", "ahrefs", "ab\tcd", REFUSED},
      {"a line break", "ahrefs", "ab\ncd", REFUSED},
      {"a double quote", "moz", "ab\"cd", REFUSED},
      {"a single quote", "moz", "ab'cd", REFUSED},
      {"a backslash", "moz", "ab\\cd", REFUSED},
      {"jira, whole", "jira", b64(jira_ok), ""},
      {"jira, a blank project", "jira", b64(jira_blank), REFUSED},
      {"jira, a character outside Base64", "jira", b64(jira_ok).insert(4, "*"), REFUSED},
      {"jira, without its padding", "jira", no_pad, no_pad.size() % 4 ? REFUSED : ""},
      {"jira, Base64 of a list", "jira", b64(Json::array({1})), REFUSED},
      {"bing, a list with an entry lacking its key", "bing",
       keys(Json::parse(R"([{"name": "a", "key": "k1"}, {"name": "b"}])")), REFUSED},
      {"bing, an empty list", "bing", keys(Json::array()), ""},
      {"bing, a remainder that is no Base64 of JSON", "bing", "vekra-keys:%%%%", ""},
      {"bing without the prefix", "bing", "plainkey", ""},
      {"slack, a refused address", "slack", "https://example.com/hook", "not a webhook address of Slack"},
      {"teams, a refused address", "teams", "https://example.com/hook", "not a webhook address of Microsoft Teams"},
      {"slack, an incoming webhook", "slack", "https://hooks.slack.com/services/T1/B2/xyz", ""},
  };
  // An empty result means the value may travel; otherwise the result is the sentence that says why
  // not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vc::carry_ok(w.sv, c.service, c.value), c.want);
  }
}

// The limit lies between 11 and 12 characters: the shorter key shows nothing, the longer one its
// last four. In a list, a short part between two long ones leaves an empty place ("1234, , 5678"),
// while a short part at the front leaves no leading comma.
TEST(CarriedSecrets, TheVisibleEndShowsFourCharactersOfLongKeys) {
  struct Case {
    const char* name;
    std::string service, value, want;
  } cases[] = {
      {"11 characters", "openai", "abcdefghijk", ""},
      {"12 characters", "openai", "abcdefghijkl", "ijkl"},
      {"a key list of one long key", "bing", keys(Json::parse(R"([{"name": "a", "key": "0123456789abcdef"}])")),
       "cdef"},
      {"parts of 20, 5 and 16 characters", "clarity",
       keys(Json::parse(R"([{"key": "aaaaaaaaaaaaaaaa1234"}, {"key": "short"}, {"key": "bbbbbbbbbbbb5678"}])")),
       "1234, , 5678"},
      {"a short part first", "bing", keys(Json::parse(R"([{"key": "short"}, {"key": "bbbbbbbbbbbb5678"}])")), "5678"},
      {"jira's token", "jira", b64(Json{{"token", "tttttttttttt9999"}}), "9999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vc::carry_end(c.service, c.value), c.want);
  }
  // A remainder that cannot be decoded is no error: the whole stored text comes back as a single
  // part.
  EXPECT_EQ(vc::carry_parts("bing", "vekra-keys:!!"), (std::vector<std::string>{"vekra-keys:!!"}));
}

TEST(CarriedSecrets, HaveAndGetReadWhatIsStored) {
  World w;
  // The second key counts but is too short to show an end, so the expected record has a count of 2
  // and just "cdef", with no trailing comma.
  w.store("vekra-bing-key",
          keys(Json::parse(R"([{"name": "a", "key": "0123456789abcdef"}, {"name": "b", "key": "k2"}])")));
  w.store("vekra-jira", b64(Json{{"token", "tttttttttttt9999"}}));
  // Stored on purpose, so that its absence from the result below shows that the Google item is
  // left out.
  w.store("vekra-google-token", "never-carried");
  Json have = vc::carry_have(w.sv);
  EXPECT_EQ(core::json::dumps(have), R"({"bing": {"end": "cdef", "count": 2}, "jira": {"end": "9999", "count": 1}})");

  // The request mixes a number, a repeated word, a word that may not be carried and one with
  // nothing stored. The number must turn up in none of the three groups.
  Json got = vc::carry_get(w.sv, Json::array({"jira", 5, "jira", "google", "openai"}));
  EXPECT_EQ(got["values"], Json({{"jira", w.stored("vekra-jira")}}));
  EXPECT_EQ(got["missing"], Json::array({"openai"}));
  EXPECT_EQ(got["refused"], Json::array({"google"}));
}

TEST(CarriedSecrets, PutWritesOnlyWhatMayBeReplacedAndReadsItBack) {
  World w;
  // Null counts as nothing to write, and all five groups are still present in the answer.
  EXPECT_EQ(core::json::dumps(vc::carry_put(w.sv, nullptr)),
            R"({"written": [], "kept": [], "same": [], "refused": [], "failed": {}})");
  w.store("vekra-openai-key", "sk-same");
  w.store("vekra-gemini-key", "old-gemini");
  w.store("vekra-moz-token", "old-moz");
  // The last argument names the services whose stored value may be replaced. Gemini is not named,
  // so its old value stays; moz is named and gets the new one; ahrefs has nothing stored and needs
  // no permission. An equal value is reported as "same", even for a service that is named.
  Json put = vc::carry_put(w.sv,
                           Json{{"openai", "sk-same"},
                                {"gemini", "new-gemini"},
                                {"moz", "new-moz"},
                                {"ahrefs", "new-ahrefs"},
                                {"google", "x"},
                                {"semrush", "has blank"}},
                           {"openai", "moz"});
  EXPECT_EQ(put["same"], Json::array({"openai"}));
  EXPECT_EQ(put["kept"], Json::array({"gemini"}));
  EXPECT_EQ(put["written"], Json::array({"moz", "ahrefs"}));
  EXPECT_EQ(put["refused"], Json::array({"google"}));
  EXPECT_EQ(put["failed"], Json({{"semrush", REFUSED}}));
  EXPECT_EQ(w.stored("vekra-gemini-key"), "old-gemini");
  EXPECT_EQ(w.stored("vekra-moz-token"), "new-moz");
  EXPECT_EQ(w.secrets.labels["vekra-ahrefs-key"], "Vekra Ahrefs API key");

  // A store that takes the write but keeps something else, and one that refuses.
  w.secrets.keep_other = true;
  put = vc::carry_put(w.sv, Json{{"crux", "crux-key-1"}});
  EXPECT_EQ(put["failed"], Json({{"crux", "the system keychain did not keep it"}}));
  w.secrets.keep_other = false;
  // The expected sentence is the store's own last error, passed on unchanged.
  w.secrets.refuse = true;
  put = vc::carry_put(w.sv, Json{{"lumar", "id:secret"}});
  EXPECT_EQ(put["failed"], Json({{"lumar", "the value is too long for the Credential Manager"}}));
}

TEST(CarriedSecrets, GoogleAccountsAreUsableOnlyWithTheSameClient) {
  World w;
  w.signed_in("a@x.test");
  w.signed_in("b@x.test");
  Json store = vekra_sources::google_store(w.sv.secrets());
  // signed_in gives both accounts the client "cid"; changing one of them leaves a single account
  // that matches.
  store["accounts"]["b@x.test"]["client_id"] = "other";
  vekra_sources::google_store_write(w.sv.secrets(), store);

  EXPECT_EQ(core::json::dumps(vc::carry_google(w.sv, "cid")),
            R"([{"email": "a@x.test", "usable": true}, {"email": "b@x.test", "usable": false}])");
  // An empty client matches no account, so a caller without a client sees the accounts but can use
  // none.
  EXPECT_EQ(core::json::dumps(vc::carry_google(w.sv, "")),
            R"([{"email": "a@x.test", "usable": false}, {"email": "b@x.test", "usable": false}])");
  // Given a list of addresses, the function returns records with their tokens, keyed by address.
  // The repeated address appears once, b is left out for its other client, and c because it is not
  // stored.
  Json recs = vc::carry_google(w.sv, "cid", std::vector<std::string>{"a@x.test", "b@x.test", "a@x.test", "c@x.test"});
  EXPECT_EQ(core::json::dumps(recs),
            R"({"a@x.test": {"client_id": "cid", "client_secret": "cs", "refresh_token": "rt-a@x.test", )"
            R"("email": "a@x.test"}})");
  EXPECT_TRUE(vc::carry_google(w.sv, "", std::vector<std::string>{"a@x.test"}).empty());
}

}  // namespace
