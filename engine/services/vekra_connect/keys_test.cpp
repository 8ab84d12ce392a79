#include <gtest/gtest.h>

#include "core/base64.h"
#include "vekra_connect/connect_test_support.h"

namespace {

using connect_test::answer_of;
using connect_test::Reply;
using connect_test::World;
using core::Json;
namespace vc = vekra_connect;
using Clarity = vekra_test::fakes::Clarity;

// The input is put in place before the call because key_set reads it itself, after it has found
// the service.
Json set(World& w, const std::string& service, const std::string& input) {
  w.input(input);
  return answer_of([&] { vc::key_set(w.sv, service); });
}
// The empty default name asks for the whole item to be removed; a name removes matching entries
// for bing and clarity only.
Json del(World& w, const std::string& service, const std::string& name = "") {
  return answer_of([&] { vc::key_delete(w.sv, service, name); });
}
// Compared as a whole object, so an answer with a further member, or with "said" in place of
// "error", does not match.
Json fail_of(const std::string& m) { return Json{{"ok", false}, {"error", m}}; }

// Reads the names from the store and not from an answer, which shows what was really kept.
std::vector<std::string> bing_names(World& w) {
  std::vector<std::string> n;
  for (const auto& e : vekra_sources::bing_keys(w.sv.secrets())) n.push_back(e["name"]);
  return n;
}

TEST(KeySet, TheGenericPathChecksTheFormAndReadsTheValueBack) {
  World w;
  bool read = false;
  w.sv.input = [&] {
    read = true;
    return std::string("x");
  };
  EXPECT_EQ(answer_of([&] { vc::key_set(w.sv, ""); }), fail_of("unknown service "));
  EXPECT_EQ(answer_of([&] { vc::key_set(w.sv, "jira"); }), fail_of("unknown service jira"));
  EXPECT_FALSE(read);  // an unknown service leaves standard input unread

  struct Case {
    const char* name;
    std::string input;
    Json want;
  } cases[] = {
      {"a key with blanks around it", "  sk-test\n", Json{{"ok", true}}},
      {"400 characters", std::string(400, 'a'), Json{{"ok", true}}},
      {"401 characters", std::string(401, 'a'), fail_of("Not a valid API key.")},
      {"a blank inside", "sk test", fail_of("Not a valid API key.")},
      {"nothing", " \n", fail_of("Not a valid API key.")},
  };
  // All cases write to the same item, and the refused ones stand last on purpose: the check after
  // the loop relies on that order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set(w, "openai", c.input), c.want);
  }
  // The value of the second case is still there, so the three refusals after it wrote nothing.
  EXPECT_EQ(w.stored("vekra-openai-key"), std::string(400, 'a'));
  EXPECT_EQ(w.secrets.labels["vekra-openai-key"], "Vekra OpenAI API key");

  // A store that refuses, or keeps something else: ok false, no error text.
  w.secrets.refuse = true;
  EXPECT_EQ(set(w, "gemini", "gem-key"), (Json{{"ok", false}}));
  w.secrets.refuse = false;
  w.secrets.keep_other = true;
  // Here the difference shows only when write_one reads the item back and compares it with the
  // value given.
  EXPECT_EQ(set(w, "gemini", "gem-key"), (Json{{"ok", false}}));
}

TEST(KeySet, BingKeysAreTestedAndKeptAsANamedList) {
  World w;
  // Bing knows just the keys registered here. One with no sites is still valid, since only a
  // missing site list counts as a refusal.
  w.google.bing_key("k-one", {"https://www.site.test/"});
  w.google.bing_key("k-two", {});
  w.google.bing_key("k-three", {});
  w.google.bing_key(std::string(400, 'b'), {});

  // Both members are trimmed before use: " k-one " is tested and stored as "k-one", and " Main "
  // becomes "Main".
  EXPECT_EQ(set(w, "bing", R"({"name": " Main ", "key": " k-one "})"),
            Json::parse(R"({"ok": true, "names": ["Main"]})"));
  // Without a name the number is the count of other keys plus one: one key is stored, so this is
  // account 2.
  EXPECT_EQ(set(w, "bing", R"({"key": "k-two"})")["names"], Json::array({"Main", "Bing account 2"}));
  // The same key again under another name: one entry, at the end.
  EXPECT_EQ(set(w, "bing", R"({"key": "k-one", "name": "Renamed"})")["names"],
            Json::array({"Bing account 2", "Renamed"}));
  // No name with two other keys stored: "Bing account 3", replacing one of that name.
  EXPECT_EQ(set(w, "bing", R"({"key": "k-three"})")["names"],
            Json::array({"Bing account 2", "Renamed", "Bing account 3"}));

  struct Case {
    const char* name;
    std::string input;
    Json want;
  } refusals[] = {
      {"not JSON", "{\"key\": ", fail_of("Not a valid API key.")},
      {"a blank inside", R"({"key": "k one"})", fail_of("Not a valid API key.")},
      {"401 characters", "{\"key\": \"" + std::string(401, 'b') + "\"}", fail_of("Not a valid API key.")},
      {"a key Bing refuses", R"({"key": "k-unknown"})",
       fail_of("API key not valid. Check it in Bing Webmaster Tools, Settings, API access.")},
  };
  // The accepted keys above were also tried at Bing, so the count so far is the base for the
  // refusals.
  const int asked = w.google.server().hits("/webmaster/api.svc/json/GetUserSites");
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set(w, "bing", c.input), c.want);
  }
  EXPECT_EQ(w.google.server().hits("/webmaster/api.svc/json/GetUserSites"), asked + 1);  // only the last asked
  // Exactly 400 characters is still within the limit; the 401 above are not.
  EXPECT_EQ(set(w, "bing", "{\"key\": \"" + std::string(400, 'b') + "\"}")["ok"], true);
  // Three entries from before plus this one: none of the refused keys got in.
  EXPECT_EQ(bing_names(w).size(), 4u);
}

TEST(KeySet, ABareBingKeyJoinsTheListAfterItsTest) {
  World w;
  w.google.bing_key("k-one", {});
  w.google.bing_key("k-two", {});
  ASSERT_EQ(set(w, "bing", R"({"name": "First", "key": "k-one"})")["ok"], true);
  // A bare key is tested and added; the other account's key stays.
  EXPECT_EQ(set(w, "bing", "k-two"), Json::parse(R"({"ok": true, "names": ["First", "Bing account 2"]})"));
  EXPECT_EQ(set(w, "bing", "k-refused"),
            fail_of("API key not valid. Check it in Bing Webmaster Tools, Settings, API access."));
  // Read from the store: the key that Bing refused changed neither the entries nor their order.
  EXPECT_EQ(bing_names(w), (std::vector<std::string>{"First", "Bing account 2"}));
}

TEST(KeySet, ABingListTheStoreDidNotKeepIsNoSuccess) {
  World w;
  w.google.bing_key("k-one", {});
  w.secrets.keep_other = true;
  // The sentence is the same for both switches: write_bing gives it for a SecretStoreError and for
  // a list that reads back different.
  EXPECT_EQ(set(w, "bing", "k-one"), fail_of("The system keychain did not keep the Bing keys."));
  w.secrets.keep_other = false;
  w.secrets.refuse = true;
  EXPECT_EQ(set(w, "bing", "k-one"), fail_of("The system keychain did not keep the Bing keys."));
}

TEST(KeySet, AClarityTokenIsTestedAndStoredForItsSite) {
  World w;
  w.clarity.token("tok-1");
  w.clarity.token("tok-2");
  // Both tokens get this answer, so the visits are on site.test whichever one is used.
  w.clarity.answer(Clarity::blocks_for("https://site.test", 4));

  // A bare token brings no name and no host: the host is taken from the visits, and the name from
  // the host.
  Json a = set(w, "clarity", "tok-1");
  // Comparing the written text also fixes the order of the members.
  EXPECT_EQ(core::json::dumps(a), R"({"ok": true, "names": ["site.test"], "host": "site.test", )"
                                  R"("said": "Connected to site.test: 4 pages with visits in the last 3 days."})");
  // The answer that proved the token is kept as well, as the site had no archive yet.
  EXPECT_EQ(vekra_clarity::archive(w.sv.clarity, "site.test").size(), 1u);
  // A given host (capitals, www. and a port dropped) that is not where the visits are.
  a = set(w, "clarity", R"({"key": "tok-2", "name": "Other", "host": "WWW.Other.test:8443"})");
  EXPECT_EQ(a["host"], "other.test");
  EXPECT_EQ(a["said"],
            "Connected to other.test: 4 pages with visits in the last 3 days. (The project's visits are on "
            "site.test.)");
  // The same token for a host that has one replaces it; a second pull for a kept site adds nothing.
  a = set(w, "clarity", R"({"key": "tok-2", "host": "site.test"})");
  // Two entries go at once: tok-1's because its host is site.test, and tok-2's older one for
  // other.test because the token is the same. The new entry has no name and takes its host's.
  EXPECT_EQ(a["names"], Json::array({"site.test"}));
  EXPECT_EQ(vekra_clarity::archive(w.sv.clarity, "site.test").size(), 1u);

  struct Case {
    const char* name;
    std::string input;
    std::string error;
  } refusals[] = {
      {"not JSON", "{\"key\"", "Not a valid Clarity token."},
      {"a blank inside", R"({"key": "a b"})",
       "Not a valid Clarity token: copy it from Clarity, Settings, Data Export."},
      {"3001 characters", std::string(3001, 't'),
       "Not a valid Clarity token: copy it from Clarity, Settings, Data Export."},
      {"refused by Clarity", "tok-unknown", std::string(vekra_clarity::SAID[0].second)},
  };
  // The first three fail on form before Clarity is asked; the last is well formed and gets the
  // module's own sentence.
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set(w, "clarity", c.input), fail_of(c.error));
  }
  // No pages means no main host, so a bare token cannot be tied to a site.
  w.clarity.answer(Json::array());
  EXPECT_EQ(set(w, "clarity", "tok-1")["error"],
            "The token works, but Clarity has no visits for this project in the last 3 days, so Vekra cannot tell its "
            "site. Add it from the site's Property screen.");
  // With a host given the same empty answer is enough, and no note about visits elsewhere is
  // added.
  EXPECT_EQ(set(w, "clarity", R"({"key": "tok-1", "host": "empty.test"})")["said"],
            "Connected to empty.test: 0 pages with visits in the last 3 days.");
  w.secrets.refuse = true;
  // The list is written before the archive, so this failure ends the call with no day kept for
  // x.test.
  EXPECT_EQ(set(w, "clarity", R"({"key": "tok-1", "host": "x.test"})"),
            fail_of("The system keychain did not keep the token."));
}

TEST(KeySet, WebhooksAreProvedByATestMessage) {
  World w;
  w.stand.on("/hook", {Reply{200, "ok", "text/plain"}});
  w.stand.on("/refuses", {Reply{500, "no", "text/plain"}});
  const std::string hook = w.stand.url("/hook");
  EXPECT_EQ(set(w, "slack", hook),
            Json::parse(R"({"ok": true, "said": "Connected. A test message was posted to the channel."})"));
  EXPECT_EQ(w.stored("vekra-slack-webhook"), hook);
  // One hit: the message that proves the webhook is posted once.
  EXPECT_EQ(w.stand.server().hits("/hook"), 1);

  Json refused = set(w, "teams", w.stand.url("/refuses"));
  EXPECT_EQ(refused["ok"], false);
  // The wording may come from the chat module, so only its presence is checked.
  EXPECT_FALSE(refused["error"].get<std::string>().empty());
  // The message is posted before the write, so a webhook that refuses it is not stored.
  EXPECT_EQ(w.stored("vekra-teams-webhook"), "");

  // From here a configuration built from nothing replaces the World's, and each service is given
  // an address of the other's kind.
  w.sv.chat = vekra_chat::config({});
  // rfind with position 0 looks only at the start of the text, so 0 means the sentence begins this
  // way.
  EXPECT_EQ(set(w, "teams", "https://hooks.slack.com/services/T1/B2/x")["error"].get<std::string>().rfind(
                "Not a Teams Workflows webhook address (", 0),
            0u);
  EXPECT_EQ(set(w, "slack", "https://prod-1.westus.logic.azure.com/workflows/x")["error"].get<std::string>().rfind(
                "Not a Slack incoming webhook address (", 0),
            0u);
}

TEST(KeyDelete, NamedEntriesOrTheWholeItem) {
  World w;
  EXPECT_EQ(del(w, ""), fail_of("unknown service "));
  w.store("vekra-bing-key", "bare-key");
  // The item holds plain text here, not a list. Removing this name leaves an empty list, and the
  // item then reads as empty.
  EXPECT_EQ(del(w, "bing", "Your first key"), Json::parse(R"({"ok": true, "names": []})"));
  EXPECT_EQ(w.stored("vekra-bing-key"), "");

  vekra_sources::bing_keys_write(w.sv.sources,
                                 Json::parse(R"([{"name": "A", "key": "1"}, {"name": "B", "key": "2"}])"));
  EXPECT_EQ(del(w, "bing", "A")["names"], Json::array({"B"}));
  // A name that matches nothing is no error; the list is written back unchanged.
  EXPECT_EQ(del(w, "bing", "nobody")["names"], Json::array({"B"}));
  // Without a name the item itself is deleted, and the answer carries no names.
  EXPECT_EQ(del(w, "bing"), (Json{{"ok", true}}));
  EXPECT_EQ(w.stored("vekra-bing-key"), "");

  ASSERT_TRUE(
      vekra_clarity::tokens_write(w.sv.clarity, Json::parse(R"([{"name": "Shop", "key": "t1", "host": "shop.test"},
      {"name": "Blog", "key": "t2", "host": "blog.test"}, {"name": "Blog", "key": "t3", "host": "b2.test"},
      {"name": "Keep", "key": "t4", "host": "keep.test"}])")));
  // The argument is matched against name and host alike; here it is the host that matches.
  EXPECT_EQ(del(w, "clarity", "shop.test")["names"], Json::array({"Blog", "Blog", "Keep"}));
  // Names need not be unique: both entries called Blog go, although their hosts differ.
  EXPECT_EQ(del(w, "clarity", "Blog")["names"], Json::array({"Keep"}));
  // A list the store did not keep is no success.
  w.secrets.refuse = true;
  // The list is written even when no entry matched, so a refusing store shows up here too.
  EXPECT_EQ(del(w, "clarity", "nobody"), fail_of("The system keychain did not keep the Clarity tokens."));
  w.secrets.refuse = false;
  EXPECT_EQ(del(w, "clarity", "Keep")["names"], Json::array());

  w.store("vekra-moz-token", "m");
  // Services other than bing and clarity hold a single value, so a name makes no difference.
  EXPECT_EQ(del(w, "moz", "ignored name"), (Json{{"ok", true}}));
  EXPECT_EQ(w.stored("vekra-moz-token"), "");
  // Deleting an item that is already gone also succeeds.
  EXPECT_EQ(del(w, "moz"), (Json{{"ok", true}}));
}

}  // namespace
