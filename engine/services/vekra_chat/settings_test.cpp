/*
 * Checks how chat settings are read, changed and saved, which webhook addresses are accepted, and
 * where an address is looked up. The settings tests work on real chat.json files in fresh
 * directories and compare both the returned JSON and the file. The webhook tests pass their
 * variables to config directly, so the process environment is not needed for them. Several tests
 * reuse one directory or config from step to step, so the order of their statements matters.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/process.h"
#include "vekra_chat/chat_test_support.h"

namespace {

using namespace chat_test;
namespace fs = std::filesystem;
using vekra_chat::prefs;
using vekra_chat::prefs_put;

std::vector<std::string> ids(const Json& s) {
  std::vector<std::string> out;
  for (const auto& c : s["channels"]) out.push_back(c["id"]);
  return out;
}

// The form prefs gives a built-in channel that the file doesn't mention, with alerts open to
// change for the single-channel case.
Json built_in(const std::string& id, bool alerts = true) {
  return Json{{"id", id}, {"service", id}, {"name", vekra_chat::name_of(id)}, {"alerts", alerts}, {"crawls", true},
              {"default", true}};
}

TEST(ChatPrefs, Reading) {
  // Each is longer than its limit: the name 100 against 80, the id 50 against 40, and the key 9 +
  // 391 = 400 against 300.
  const std::string long_name(100, 'n'), long_id(50, 'i'), long_key = "property:" + std::string(391, 'k');
  struct Case {
    const char* what;
    std::string file;  // empty: no chat.json
    Json want;
  };
  // With neither built-in channel in the file, teams comes before slack, since each is put at the
  // front in turn. In the added channel, 0 reads as off, "no" as on because it is a string that
  // isn't empty, the missing "default" as on, and the unknown "x" is dropped. The last case drops
  // a channel with an unknown service, one without an id and a bare number, but keeps the repeated
  // "slack" in the route.
  const std::vector<Case> cases = {
      {"no file", "", Json{{"channels", {built_in("teams"), built_in("slack")}}, {"routes", Json::object()}}},
      {"not JSON", "{", Json{{"channels", {built_in("teams"), built_in("slack")}}, {"routes", Json::object()}}},
      {"single-channel form", R"({"slack": {"alerts": false}})",
       Json{{"channels", {built_in("slack", false), built_in("teams")}}, {"routes", Json::object()}}},
      {"an added channel only",
       R"({"channels": [{"id": "slack-1", "service": "slack", "name": "Ops", "alerts": 0, "crawls": "no", "x": 1}]})",
       Json{{"channels",
             {built_in("teams"), built_in("slack"),
              {{"id", "slack-1"}, {"service", "slack"}, {"name", "Ops"}, {"alerts", false}, {"crawls", true},
               {"default", true}}}},
            {"routes", Json::object()}}},
      {"cuts and drops",
       R"({"channels": [{"id": "slack"}, {"id": "teams", "service": "teams"}, {"id": ")" + long_id +
           R"(", "service": "teams", "name": ")" + long_name +
           R"("}, {"id": "x", "service": "mail"}, {"service": "slack"}, 7],
           "routes": {")" + long_key + R"(": ["slack", "gone", "slack"], "other:x": ["slack"], "property:o": {}}})",
       // The element without a service is dropped, so the built-in slack
       // comes back at the front.
       Json{{"channels",
             {built_in("slack"), built_in("teams"),
              {{"id", long_id.substr(0, 40)}, {"service", "teams"}, {"name", long_name.substr(0, 80)},
               {"alerts", true}, {"crawls", true}, {"default", true}}}},
            {"routes", Json{{long_key.substr(0, 300), {"slack", "slack"}}}}}},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that a case without a file doesn't find the one before it.
    const fs::path data = vekra_test::fresh_dir("prefs");
    if (!c.file.empty()) write(data / "chat.json", c.file);
    Json got = prefs(data);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(ids(got), ids(c.want)) << c.what;
    EXPECT_EQ(fs::exists(data / "chat.json"), !c.file.empty()) << "reading writes nothing: " << c.what;
  }
  // The first three fail the shape check. The fourth fails later, when a route's list turns out to
  // hold a list, and the last fails while the single-channel form is converted.
  for (const char* bad : {R"({"channels": 3})", R"({"channels": true})", R"({"channels": [], "routes": "x"})",
                          R"({"channels": [], "routes": {"property:a": [["slack"]]}})", R"({"slack": 5})"}) {
    const fs::path data = vekra_test::fresh_dir("bad");
    write(data / "chat.json", bad);
    EXPECT_THROW(prefs(data), core::Error) << bad;
  }
}

TEST(ChatPrefs, ChangesAndFileForm) {
  const fs::path data = vekra_test::fresh_dir("put");
  // There is no file yet, so the change applies to the built-in channels, with teams at index 0
  // and slack at index 1. "nope" names no channel and is dropped from its route, and the
  // "nothing:" key is ignored.
  Json s = prefs_put(data, Json::parse(R"({"channels": [{"id": "slack", "alerts": 1, "name": "  Caf\u00e9 \u2615 \ud834\udd1e  "},
      {"id": "teams", "default": false, "name": "   "}],
      "routes": {"property:x.test": ["slack", "nope"], "portfolio:p1": [], "nothing:y": ["slack"]}})"));
  EXPECT_EQ(s["channels"][1]["alerts"], true) << "a number is no flag";
  EXPECT_EQ(s["channels"][1]["name"], "Caf\u00e9 \u2615 \U0001D11E");
  EXPECT_EQ(s["channels"][0]["name"], "Microsoft Teams") << "a blank name keeps the old one";
  EXPECT_EQ(s["channels"][0]["default"], false);
  // An empty list is kept as a route; it takes null to remove one.
  EXPECT_EQ(s["routes"], Json::parse(R"({"property:x.test": ["slack"], "portfolio:p1": []})"));
  // What the caller gets back is the same as what was saved.
  EXPECT_EQ(read_json(data / "chat.json"), s);

  // The file is exactly what python3's json.dumps(obj, indent=1) writes.
  core::process::Options o;
  // Needs python3 on the path. It parses the saved file and writes it again, so a difference in
  // spacing, escapes or member order shows up in the comparison.
  o.argv = {"python3", "-c",
            "import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], encoding='utf-8')), indent=1))",
            (data / "chat.json").string()};
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(core::fs::try_read(data / "chat.json").value(), r.out);
  EXPECT_NE(r.out.find("\\ud834\\udd1e"), std::string::npos);

  // A route set again keeps its place; null removes one.
  s = prefs_put(data, Json::parse(R"({"channels": [{"id": "slack", "alerts": false}],
      "routes": {"portfolio:p2": ["teams"], "property:x.test": ["teams", "slack"], "portfolio:p1": null}})"));
  EXPECT_EQ(s["channels"][1]["alerts"], false);
  // Compared as text because the order counts: the route set again stays first although the change
  // lists it second, and the new one goes to the end.
  EXPECT_EQ(s["routes"].dump(), R"({"property:x.test":["teams","slack"],"portfolio:p2":["teams"]})");

  // One change that is no object, and one wrong shape for each of the two members. They throw
  // before save, so the file still equals the last good result.
  for (const char* bad : {"[]", R"({"channels": 2})", R"({"routes": [1]})"}) {
    EXPECT_THROW(prefs_put(data, Json::parse(bad)), core::Error) << bad;
    EXPECT_EQ(read_json(data / "chat.json"), s) << "nothing saved: " << bad;
  }
}

TEST(ChatWebhook, Acceptance) {
  const auto plain = vekra_chat::config({});
  const auto loc = local();
  const std::string slack = "https://hooks.slack.com/services/T000/B000/xyz_-";
  // The part before the letters is 33 characters long, so the whole address has exactly 2000, the
  // first length refused. Its first 1999 characters are accepted.
  const std::string long_slack = "https://hooks.slack.com/services/" + std::string(2000 - 33, 'a');
  struct Case {
    const char* service;
    std::string url;
    bool plain, local;
  };
  const std::vector<Case> cases = {
      {"slack", slack, true, true},
      {"slack", "  " + slack + "\n", true, true},
      {"slack", long_slack.substr(0, 1999), true, true},
      {"slack", long_slack, false, false},
      {"slack", "HTTPS://hooks.slack.com/services/T0/B0/x", false, false},
      {"slack", slack + "?x=1", false, false},
      {"slack", "https://hooks.slack.com:443/services/T0/x", false, false},
      {"slack", "https://hooks.slack.com/api/T0", false, false},
      {"slack", "https://evil.test/hooks.slack.com/services/x", false, false},
      {"teams", slack, false, false},
      {"teams", "https://prod-01.westus.logic.azure.com:443/workflows/abc/triggers/manual/paths/invoke?sig=x", true,
       true},
      {"teams", "https://contoso.webhook.office.com/webhookb2/abc", true, true},
      {"teams", "https://webhook.office.com.evil.test/x", false, false},
      {"teams", "https://x.logic.azure.com/", false, false},
      {"teams", "", false, false},
      {"slack", "http://127.0.0.1:8080/hook", false, true},
      {"teams", "http://127.0.0.1:1/" + std::string(3000, 'x'), false, true},
      {"slack", "http://127.0.0.2:8080/hook", false, false},
      {"slack", "http://localhost:8080/hook", false, false},
      {"mail", "http://127.0.0.1:8080/hook", false, false},
      {"Slack", slack, false, false},
  };
  for (const auto& c : cases) {
    // The address is cut in the message so that the long cases stay readable.
    EXPECT_EQ(vekra_chat::webhook_ok(plain, c.service, c.url), c.plain) << c.service << " " << c.url.substr(0, 80);
    EXPECT_EQ(vekra_chat::webhook_ok(loc, c.service, c.url), c.local) << c.service << " " << c.url.substr(0, 80);
  }
  // "0" is a value too: the exception is on.
  EXPECT_TRUE(vekra_chat::webhook_ok(vekra_chat::config({{"VEKRA_CHAT_ALLOW_LOCAL", "0"}}), "slack",
                                     "http://127.0.0.1:9/x"));
  // An empty variable counts as not set.
  EXPECT_FALSE(vekra_chat::webhook_ok(vekra_chat::config({{"VEKRA_CHAT_ALLOW_LOCAL", ""}}), "slack",
                                      "http://127.0.0.1:9/x"));
}

TEST(ChatWebhook, ItemsAndAddresses) {
  // The general form lowers the id and drops its dash. "slack", 18 letters and one digit make
  // exactly 24 characters, so the digit still counts, while the "ff" in the last entry falls off.
  const std::vector<std::pair<std::string, std::string>> items = {
      {"slack", "vekra-slack-webhook"},
      {"teams", "vekra-teams-webhook"},
      {"Teams-1A2B", "vekra-chat-teams1a2b"},
      {"teams-1a2b3c", "vekra-chat-teams1a2b3c"},
      {"Slack", "vekra-chat-slack"},
      // Only the id part is cut, so two long ids that differ at the end of
      // their first 24 characters keep items of their own.
      {"slack-" + std::string(18, 'a') + "1", "vekra-chat-slack" + std::string(18, 'a') + "1"},
      {"slack-" + std::string(18, 'a') + "2", "vekra-chat-slack" + std::string(18, 'a') + "2"},
      {"slack-" + std::string(18, 'a') + "2ff", "vekra-chat-slack" + std::string(18, 'a') + "2"},
  };
  for (const auto& [id, want] : items) EXPECT_EQ(vekra_chat::item_of(id), want) << id;

  const fs::path dir = vekra_test::fresh_dir("keys");
  write(dir / "keys.json", R"({"vekra-slack-webhook": "from-file", "vekra-chat-teams1a": "t1"})");
  // Sets up three sources for different ids: an empty variable for slack, a filled one for
  // teams-9, and the key file for teams-1a.
  auto cfg = vekra_chat::config({{"VEKRA_CHAT_KEYFILE", (dir / "keys.json").string()},
                                 {"VEKRA_CHAT_SLACK", ""},
                                 {"VEKRA_CHAT_TEAMS_9", "from-env"}});
  EXPECT_EQ(vekra_chat::url_of(cfg, "slack"), "") << "an empty variable still wins";
  EXPECT_EQ(vekra_chat::url_of(cfg, "teams-9"), "from-env");
  EXPECT_EQ(vekra_chat::url_of(cfg, "teams-1a"), "t1");
  EXPECT_EQ(vekra_chat::url_of(cfg, "teams"), "") << "the key file stands in for the secret store";
  // url_of looks in vars on every call, so without the variable the same config now falls through
  // to the key file.
  cfg.vars.erase("VEKRA_CHAT_SLACK");
  EXPECT_EQ(vekra_chat::url_of(cfg, "slack"), "from-file");

  // The key file is read again on each call, so rewriting it takes effect without a new config.
  write(dir / "keys.json", "not json");
  // Text that is no JSON gives an empty address and sets broken, without an exception.
  EXPECT_EQ(vekra_chat::url_of(cfg, "slack"), "");
  EXPECT_TRUE(vekra_chat::keyfile(cfg).broken);
  // A list is valid JSON but no object, which throws instead, and the exception passes through
  // url_of.
  write(dir / "keys.json", "[1]");
  EXPECT_THROW(vekra_chat::url_of(cfg, "slack"), core::Error);
}

}  // namespace
