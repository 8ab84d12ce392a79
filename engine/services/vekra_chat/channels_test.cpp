/*
 * Checks how channels are added, removed and chosen, with webhooks played by a server on this
 * machine. The first two tests add a channel, look at what was posted and where the address was
 * stored, then remove it again; one stores in a key file, the other in the secrets file. The third
 * writes settings and a project file by hand and compares the chosen ids for a table of hosts.
 * Each test starts from its own scratch folder, and within a test the steps build on the state
 * left by earlier ones, so their order counts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/errors.h"
#include "vekra_chat/chat_test_support.h"
#include "vekra_secrets/vekra_secrets.h"

namespace {

using namespace chat_test;
namespace fs = std::filesystem;
namespace h = farm::handlers;

// Turns a refusal into its text so that it can be compared. Any other exception passes through and
// fails the test, and a call that does not refuse gives a text that matches no expected message.
std::string message_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "(no refusal)";
}

// Keeps the order, so a comparison with the result also checks the order of the channels.
std::vector<std::string> ids(const std::vector<Json>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c["id"]);
  return out;
}

// Two webhooks: /ok accepts with 204, and /no answers 404 with a body that post() turns into the
// "no longer exists" message expected below.
struct Receiver {
  farm::TestServer server;
  Receiver() {
    server.on("/ok", h::status(204));
    server.on("/no", h::status(404, "no_service"));
  }
  std::string url(const char* path) { return server.url("127.0.0.1", path); }
};

TEST(ChatChannels, AddWithKeyFile) {
  Receiver rx;
  const fs::path data = vekra_test::fresh_dir("add");
  const fs::path keys = data / "keys.json";
  // An entry that belongs to another channel; it must survive every rewrite of the file.
  write(keys, R"({"vekra-slack-webhook": "kept"})");
  auto cfg = local({{"VEKRA_CHAT_KEYFILE", keys.string()}});
  // The clock stands still, so the ids can be predicted and the second channel is bound to collide
  // with the first.
  cfg.clock = [] { return 1700000000.123; };

  EXPECT_EQ(message_of([&] { vekra_chat::add_channel(cfg, data, "mail", "x", rx.url("/ok")); }),
            "Slack or Microsoft Teams only");
  EXPECT_EQ(message_of([&] {
              // This configuration is built without local(), so the allowance for local receivers
              // is not set here. The address is a Slack one offered for Teams, and the refusal
              // must name Teams.
              vekra_chat::add_channel(vekra_chat::config({{"VEKRA_CHAT_KEYFILE", keys.string()}}), data, "teams", "x",
                                      "https://hooks.slack.com/services/T/B/x");
            }),
            "That is not a Microsoft Teams webhook address.");
  EXPECT_EQ(message_of([&] { vekra_chat::add_channel(cfg, data, "slack", "x", rx.url("/no")); }),
            "Slack answered 404: The webhook no longer exists: it was removed or the channel was deleted.");
  EXPECT_EQ(rx.server.hits("/ok"), 0) << "nothing posted for a refused service or address";
  // The three refusals left no trace: no settings file was made, and the key file is unchanged.
  EXPECT_FALSE(fs::exists(data / "chat.json"));
  EXPECT_EQ(read_json(keys), Json::parse(R"({"vekra-slack-webhook": "kept"})"));

  const std::string name(100, 'n');
  // An empty name falls back to "Slack", and the blanks after the address test that it is trimmed
  // before it is stored.
  Json s = vekra_chat::add_channel(cfg, data, "slack", "", rx.url("/ok") + "  \n");
  // The same clock again: the stamp is raised past the channel already there.
  s = vekra_chat::add_channel(cfg, data, "slack", name, rx.url("/ok"));
  // Two built-in channels come first, then the two added ones, hence the indexes 2 and 3.
  ASSERT_EQ(s["channels"].size(), 4u);
  const Json a = s["channels"][2];
  const Json b = s["channels"][3];
  char hex[32];
  // 1700000000123 modulo 10^10 is 123, so the ids end in 7b and, one higher, 7c.
  std::snprintf(hex, sizeof hex, "%llx", 1700000000123LL % 10000000000LL);
  EXPECT_EQ(a, Json({{"id", std::string("slack-") + hex}, {"service", "slack"}, {"name", "Slack"}, {"alerts", true},
                     {"crawls", true}, {"default", false}}));
  std::snprintf(hex, sizeof hex, "%llx", 1700000000123LL % 10000000000LL + 1);
  EXPECT_EQ(b["id"], std::string("slack-") + hex) << "the stamp is raised past the id already there";
  EXPECT_EQ(b["name"], name.substr(0, 80));
  EXPECT_EQ(s["routes"], Json::object());
  EXPECT_EQ(read_json(data / "chat.json"), s);

  const auto posts = rx.server.requests("/ok");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_NE(posts[0].body.find("This channel (Slack) gets Vekra's messages from now on."), std::string::npos);
  EXPECT_NE(posts[1].body.find("This channel (" + name + ")"), std::string::npos) << "the test line has the whole name";

  Json k = read_json(keys);
  EXPECT_EQ(k["vekra-slack-webhook"], "kept");
  EXPECT_EQ(k[vekra_chat::item_of(a["id"].get<std::string>())], rx.url("/ok")) << "stored trimmed";
  EXPECT_EQ(k[vekra_chat::item_of(b["id"].get<std::string>())], rx.url("/ok"));
  struct stat st {};
  ASSERT_EQ(::stat(keys.c_str(), &st), 0);
  // The file holds webhook addresses, so only its owner may read or write it, also after a
  // rewrite.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Removing: the built-in channels stay; an added one leaves its routes
  // in place, emptied, and its key-file entry goes.
  vekra_chat::prefs_put(data, Json{{"routes", {{"property:a.test", {a["id"]}},
                                               {"property:b.test", {"slack", a["id"]}},
                                               {"portfolio:p", {a["id"], b["id"]}}}}});
  // The raw text is kept, to show that a refused removal does not even rewrite the settings.
  const std::string before = core::fs::try_read(data / "chat.json").value();
  EXPECT_EQ(message_of([&] { vekra_chat::remove_channel(cfg, data, "slack"); }),
            "Remove the first channel in its own row, with Remove.");
  EXPECT_EQ(core::fs::try_read(data / "chat.json").value(), before);
  // The three routes cover the cases: one held only this channel and ends empty, the other two
  // keep their remaining entry.
  s = vekra_chat::remove_channel(cfg, data, a["id"]);
  EXPECT_EQ(s["routes"], Json({{"property:a.test", Json::array()}, {"property:b.test", {"slack"}},
                               {"portfolio:p", {b["id"]}}}));
  EXPECT_EQ(s["channels"].size(), 3u);
  EXPECT_FALSE(read_json(keys).contains(vekra_chat::item_of(a["id"].get<std::string>())));
  EXPECT_TRUE(vekra_chat::targets(data, "a.test", std::nullopt).empty()) << "an emptied property route";

  // A key file that does not parse is never written over: adding refuses
  // before posting, removing leaves it as it is.
  write(keys, "{broken");
  // The count is taken before the call, because the earlier adds have already posted here.
  const int hits = rx.server.hits("/ok");
  EXPECT_EQ(message_of([&] { vekra_chat::add_channel(cfg, data, "slack", "x", rx.url("/ok")); }),
            "The chat key file " + keys.string() +
                " is not a readable JSON object: mend or remove it, then add the channel again.");
  EXPECT_EQ(rx.server.hits("/ok"), hits);
  s = vekra_chat::remove_channel(cfg, data, b["id"]);
  EXPECT_EQ(s["channels"].size(), 2u);
  EXPECT_EQ(core::fs::try_read(keys).value(), "{broken");
}

// With no key file configured, the address goes through vekra_secrets. Both variables must be set
// before the first call that stores a secret; EnvVar puts the old values back when the test ends.
TEST(ChatChannels, AddWithSecretsFile) {
  Receiver rx;
  const fs::path data = vekra_test::fresh_dir("secrets");
  EnvVar file("VEKRA_SECRETS_FILE", "1");
  EnvVar where("VEKRA_DATA", data.string());
  const auto cfg = local();
  Json s = vekra_chat::add_channel(cfg, data, "teams", "Ops", rx.url("/ok"));
  const std::string id = s["channels"].back()["id"];
  EXPECT_EQ(vekra_secrets::secret_get(vekra_chat::item_of(id)), rx.url("/ok"));
  // Reading through url_of as well shows that a sender will find the address under the new
  // channel's id.
  EXPECT_EQ(vekra_chat::url_of(cfg, id), rx.url("/ok"));
  vekra_chat::remove_channel(cfg, data, id);
  EXPECT_EQ(vekra_secrets::secret_get(vekra_chat::item_of(id)), std::nullopt);
}

TEST(ChatChannels, Targets) {
  const fs::path data = vekra_test::fresh_dir("targets");
  const fs::path runs = vekra_test::fresh_dir("runs");
  // "slack" has no "default" member, yet the cases below expect it as the default channel, so the
  // settings reader must fill that in. The route for shop.test names teams-b twice and out of
  // settings order on purpose.
  write(data / "chat.json", R"({"channels": [
      {"id": "slack", "service": "slack"}, {"id": "teams", "service": "teams", "default": false},
      {"id": "slack-a", "service": "slack", "default": false}, {"id": "teams-b", "service": "teams", "default": false}],
    "routes": {"property:shop.test": ["teams-b", "slack-a", "teams-b"], "property:www.dup.test": ["teams"],
               "portfolio:p1": ["slack-a"], "portfolio:p2": ["teams-b"], "portfolio:p3": [], "property:": ["teams"]}})");
  // two.test is in three folders: p0 has no route and is passed over, p2 decides, and p1 comes too
  // late although it has a route.
  write(runs / "_projects.json", R"({"folders": [
      {"id": "p0", "name": "No route", "sites": ["two.test"]},
      {"id": "p2", "name": "B", "sites": ["two.test", "shop.test"]},
      {"id": "p1", "name": "A", "sites": ["two.test"]},
      {"id": "p3", "name": "Quiet", "sites": ["WWW.quiet.test"]}]})");
  struct Case {
    const char* host;
    bool with_runs;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"shop.test", true, {"slack-a", "teams-b"}},  // property beats portfolio, settings order
      {"WWW.SHOP.TEST", true, {"slack-a", "teams-b"}},
      {"www.www.dup.test", true, {"teams"}},
      {"two.test", true, {"teams-b"}},  // first folder with a route
      {"two.test", false, {"slack"}},
      {"quiet.test", true, {}},  // an empty portfolio route
      {"other.test", true, {"slack"}},
      {"", true, {"teams"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ids(vekra_chat::targets(data, c.host, c.with_runs ? std::optional<fs::path>(runs) : std::nullopt)),
              c.want)
        << c.host << " " << c.with_runs;
  // With the project file damaged, two.test loses its portfolio route and falls back to the
  // default channel.
  write(runs / "_projects.json", "{not json");
  EXPECT_EQ(ids(vekra_chat::targets(data, "two.test", runs)), std::vector<std::string>{"slack"});
}

}  // namespace
