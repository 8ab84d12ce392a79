// The allowlist header, the secret item moves, the connections back end as
// a child, the chat word and the share words' paths and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/bridge/base/base.h"
#include "app/bridge/connectors/connectors.h"
#include "app/bridge/connectors/test_support.h"
#include "app/bridge/jobs/test_support.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "vekra_access/vekra_access.h"
#include "vekra_secrets/vekra_secrets.h"

namespace {

using namespace connectors_test;
namespace fs = std::filesystem;
using bridge_test::EnvVar;
using core::Json;

// ---- Allowlist header --------------------------------------------------------------------------

TEST(Allowlist, HostsTakeTheSiteFormAndSitesWithoutADotAreNone) {
  // Scheme, path, letter case, a leading www and the default ports 443 and 80 are dropped, while
  // another port stays part of the host. "example.com:443" becomes "example.com", but
  // "example.com:8443" is a site of its own.
  Here h("allow-hosts");
  struct Case {
    const char* in;
    std::string host;  // "": no site
  } cases[] = {
      {"https://WWW.Example.COM/some/path", "example.com"},
      {"www.example.com", "example.com"},
      {"example.com:443", "example.com"},
      {"http://example.com:80/", "example.com"},
      {"example.com:8443", "example.com:8443"},
      {"localhost", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string in = core::json::dumps(Json{{"host", c.in}});
    // Each action must read the host in the same way, or a header stored by connect could not be
    // found by status or removed by forget.
    for (const char* action : {"status", "forget", "connect"}) {
      const Json a = bridge::allowlist(action, body(in));
      if (c.host.empty()) {
        EXPECT_EQ(a, (Json{{"ok", false}, {"error", "no site"}}));
      } else {
        EXPECT_EQ(a["host"], c.host);
      }
    }
    if (!c.host.empty()) {
      EXPECT_EQ(bridge::allow_item(c.in), "vekra-allow-" + c.host);
    }
  }
  EXPECT_EQ(bridge::allowlist("status", body("{}")), (Json{{"ok", false}, {"error", "no site"}}));
  // An object without a host gets an answer, but a body that is not a JSON object throws.
  EXPECT_ANY_THROW(bridge::allowlist("status", body("")));
  EXPECT_ANY_THROW(bridge::allowlist("status", body("[]")));
}

TEST(Allowlist, HeaderNamesAndWhatConnectStores) {
  Here h("allow-names");
  // One sentence serves for every refusal in the table, including cookie and User-Agent, which are
  // made of allowed characters but are refused as names all the same.
  const std::string refused = "a header name is letters, digits and dashes";
  struct Case {
    std::string name;
    std::string kept;  // "": refused
  } cases[] = {
      {"", "X-Vekra-Allow"},
      {"  X-Mine  ", "X-Mine"},
      {std::string(63, 'a'), std::string(63, 'a')},
      {std::string(64, 'a'), ""},
      {"cookie", ""},
      {"User-Agent", ""},
      {"-x", ""},
      {"a_b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with no stored item. Otherwise the check that a refused name stores nothing
    // would find the value left by an accepted row before it.
    bridge::connector_secrets().del("vekra-allow-example.com");
    const Json a =
        bridge::allowlist("connect", body(core::json::dumps(Json{{"host", "example.com"}, {"name", c.name}})));
    // The limits seen here: 63 characters pass and 64 do not, a leading dash and an underscore are
    // refused, blanks around a name are trimmed, and an empty name takes the default.
    if (c.kept.empty()) {
      EXPECT_EQ(a, (Json{{"ok", false}, {"error", refused}}));
      EXPECT_FALSE(vekra_secrets::secret_get("vekra-allow-example.com"));
      continue;
    }
    EXPECT_EQ(a["set"], true);
    EXPECT_EQ(a["name"], c.kept);
    const std::string value = a["value"];
    EXPECT_EQ(value.size(), 43u);
    // The value in the answer is the one stored, and the record holds nothing but the name and
    // that value.
    EXPECT_EQ(bridge::read_record("vekra-allow-example.com"), (Json{{"name", c.kept}, {"value", value}}));
    // The rules are the kit's, in its order, each carrying the header.
    const auto kit = vekra_access::rules("example.com", c.kept, value);
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(a["rules"].size(), kit.size());
    for (size_t i = 0; i < kit.size(); ++i) {
      EXPECT_EQ(a["rules"][i], (Json{{"key", kit[i].key}, {"title", kit[i].title}, {"text", kit[i].text}}));
    }
    EXPECT_EQ(a["bot_page"], std::string(vekra_access::BOT_PAGE));
  }
  // Every connect makes a new value; forget removes it; a stored object
  // without a value reads as none.
  const std::string in = R"({"host": "example.com"})";
  // The same site is connected twice. Status must then give the second value, so a new connect
  // replaces the record and the first value is no longer the site's.
  const std::string v1 = bridge::allowlist("connect", body(in))["value"];
  const std::string v2 = bridge::allowlist("connect", body(in))["value"];
  EXPECT_NE(v1, v2);
  EXPECT_EQ(bridge::allowlist("status", body(in))["value"], v2);
  EXPECT_EQ(bridge::allowlist("forget", body(in)), (Json{{"ok", true}, {"set", false}, {"host", "example.com"}}));
  EXPECT_EQ(
      bridge::allowlist("status", body(in)),
      (Json{{"ok", true}, {"set", false}, {"host", "example.com"}, {"bot_page", std::string(vekra_access::BOT_PAGE)}}));
  // Written straight to the store, past connect's own checks, to get records that connect would
  // not make: one without a value, then one with an empty name. Either reads as not set.
  bridge::keep_record("vekra-allow-example.com", "t", Json{{"name", "X-A"}});
  EXPECT_EQ(bridge::allowlist("status", body(in))["set"], false);
  bridge::keep_record("vekra-allow-example.com", "t", Json{{"name", ""}, {"value", "v"}});
  EXPECT_EQ(bridge::allowlist("status", body(in))["set"], false);
  // A store that does not keep it.
  bridge::connector_secrets().set = [](const std::string&, const std::string&, const std::string&) { return false; };
  // The replaced set function reports failure, and connect must pass that on instead of answering
  // with a value that was not kept.
  EXPECT_EQ(bridge::allowlist("connect", body(in)),
            (Json{{"ok", false}, {"error", "the keychain did not keep the header"}}));
}

// ---- Secret item moves -----------------------------------------------------------------------

TEST(Migrate, FormerItemsMoveInTableOrderOnce) {
  // Items named twq-* move to their vekra-* names. The setup covers a plain move, a name that
  // exists under both prefixes, and a value with blanks around it.
  Here h("migrate");
  auto set = [](const char* item, const char* v) { vekra_secrets::secret_set(item, v, "old"); };
  set("twq-upload", "U");
  set("twq-jira", "J-old");
  set("vekra-jira", "J-new");
  set("twq-ask-key", " K ");
  // The list follows the table and not the order of writing: upload was set first here, yet jira
  // comes out first. The jira row is listed although its new item was there already.
  EXPECT_EQ(bridge::migrate_keychain(), (std::vector<std::string>{"vekra-jira", "vekra-upload", "vekra-ask-key"}));
  // When both names hold a value the newer item wins, and the former one is still removed.
  EXPECT_EQ(vekra_secrets::secret_get("vekra-jira"), "J-new");
  EXPECT_EQ(vekra_secrets::secret_get("vekra-upload"), "U");
  EXPECT_EQ(vekra_secrets::secret_get("vekra-ask-key"), "K");
  for (const char* gone : {"twq-upload", "twq-jira", "twq-ask-key"}) EXPECT_FALSE(vekra_secrets::secret_get(gone));
  // With the former items gone there is nothing left to move, so a second run changes nothing and
  // returns an empty list.
  EXPECT_EQ(bridge::migrate_keychain(), std::vector<std::string>{});

  // A write that does not read back leaves its row pending; the next rows go on.
  set("twq-mirror-token", "M");
  set("twq-upload", "U2");
  // The item moved above has to go first. If it stayed, the row would be settled by the value
  // already there, as with jira, and the failing write would not be tried.
  bridge::connector_secrets().del("vekra-upload");
  // A reference to the store that the migration itself uses, so the set function swapped in here
  // takes effect inside migrate_keychain.
  auto& s = bridge::connector_secrets();
  s.set = [](const std::string& item, const std::string& v, const std::string& label) {
    return item == "vekra-upload" ? false : vekra_secrets::secret_set(item, v, label);
  };
  EXPECT_EQ(bridge::migrate_keychain(), std::vector<std::string>{"vekra-mirror-token"});
  // The former item is removed only after the new one is in place, so a failed write loses
  // nothing.
  EXPECT_EQ(vekra_secrets::secret_get("twq-upload"), "U2");
  // With the real store back, the pending row is picked up by the next run.
  s = vekra_secrets::system_secrets();
  EXPECT_EQ(bridge::migrate_keychain(), std::vector<std::string>{"vekra-upload"});
}

// ---- Connections back end ------------------------------------------------------------------------

TEST(Connections, TheChildsCommandLineInputAndAnswer) {
  Here h("connections");
  struct Case {
    const char* name;
    std::string action, arg, host;
    std::string args, input;
  } cases[] = {
      {"status alone", "status", "", "", R"(["status"])", ""},
      {"key-set hands on the body", "key-set", "crux", "", R"(["key-set", "crux"])", "{\"key\": \"k\"}"},
      {"key-test hands nothing", "key-test", "crux", "", R"(["key-test", "crux"])", ""},
      {"a host", "site-set", "", "Site.test", R"(["site-set", "--host", "Site.test"])", "{\"key\": \"k\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar child("VEKRA_STANDIN_VEKRA_CONNECT", plan({{"keep", h.file("args"), "args"},
                                                      {"keep", h.file("stdin"), "stdin"},
                                                      {"keep", h.file("runs"), "VEKRA_RUNS"},
                                                      {"print", "working"},
                                                      {"print", R"({"ok": true, "n": 1})"}}));
    const Json a = bridge::connections(c.action, c.arg, c.host, body("{\"key\": \"k\"}"));
    // The line "working" comes before the answer and must be skipped: the answer is taken from the
    // last line printed.
    EXPECT_EQ(a, (Json{{"ok", true}, {"n", 1}}));
    // The host goes to the child as it was given, "Site.test" with its capital, unlike the
    // allowlist, which reduces it.
    EXPECT_EQ(Here::read(h.file("args")), c.args);
    // Each row passes the same body, but it reaches the child only for the actions that set
    // something. For status and key-test the input must be empty.
    EXPECT_EQ(Here::read(h.file("stdin")), c.input);
    EXPECT_EQ(Here::read(h.file("runs")), bridge::ctx().RUNS);
  }
}

TEST(Connections, AChildThatPrintsNothingOrRunsTooLong) {
  Here h("connections-fail");
  const std::string long_line(500, 'e');
  // Longer than the 200 characters an error may have, so the cut shows: 500 go in and 200 come
  // back. The earlier error line "first" is dropped, as the last one counts.
  struct Case {
    const char* name;
    Steps child;
    Json answer;
  } cases[] = {
      {"an error line",
       {{"err", "first"}, {"err", long_line}, {"exit", 1}},
       {{"ok", false}, {"error", long_line.substr(0, 200)}}},
      {"silent", {}, {{"ok", false}, {"error", "no answer"}}},
      {"an unknown action answered by the back end",
       {{"print", R"({"ok": false, "error": "unknown action nope"})"}},
       {{"ok", false}, {"error", "unknown action nope"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar child("VEKRA_STANDIN_VEKRA_CONNECT", plan(c.child));
    // The action is not checked before the child starts. An unknown one goes through, and the
    // refusal in the third row is the child's own answer.
    EXPECT_EQ(bridge::connections("nope", "", "", body("")), c.answer);
  }
  {
    EnvVar child("VEKRA_STANDIN_VEKRA_CONNECT", R"([["print", "not json"]])");
    // Output that is not JSON throws, whereas a silent or failing child gives an answer with ok
    // false.
    EXPECT_ANY_THROW(bridge::connections("status", "", "", body("")));
  }
  // Google's sign-in has its own, longer limit; each limit ends its action.
  EnvVar child("VEKRA_STANDIN_VEKRA_CONNECT", R"([["sleep", 30], ["print", "{}"]])");
  // Both limits are far below the child's 30 second sleep. Being equal, they show that either
  // action is cut off, not which limit it uses; the defaults are checked at the end.
  const bridge::ConnectLimits limits{.google_connect = 0.3, .other = 0.3};
  for (const char* action : {"google-connect", "status"}) {
    SCOPED_TRACE(action);
    try {
      bridge::connections(action, "", "", body(""), limits);
      // Reached only if the call returns, which would otherwise let the test pass without a
      // time-out.
      ADD_FAILURE() << "no time-out";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), "TimeoutError");
    }
  }
  EXPECT_EQ(bridge::ConnectLimits{}.google_connect, 630);
  EXPECT_EQ(bridge::ConnectLimits{}.other, 330);
}

TEST(Connections, ABuildWithoutTheBackEndRefuses) {
  // The list names vekra_send alone, so vekra_connect is absent and the call must be refused with
  // a sentence that names it.
  Here h("connections-none", {"vekra_send"});
  EXPECT_EQ(message_of([] { bridge::connections("status", "", "", body("")); }),
            "connections is not in this build yet: it needs the connections back end (vekra_connect).");
}

// ---- Chat ---------------------------------------------------------------------------------------------

TEST(Chat, ActionsMapToTheChatModule) {
  Here h("chat");
  const auto cfg = vekra_chat::config({});
  for (const char* text : {"", "not json"}) {
    SCOPED_TRACE(text);
    // For add, a body that is empty or not JSON counts as one with no fields. The complaint is
    // therefore about the missing kind of channel, not about parsing.
    EXPECT_EQ(message_of([&] { bridge::chat("add", "", body(text), cfg); }), "Slack or Microsoft Teams only");
  }
  // JSON that parses but is not an object is an error, unlike the two bodies above.
  EXPECT_ANY_THROW(bridge::chat("put", "", body("[1]"), cfg));
  bool read = false;
  // The body is handed over as a function, and this one notes whether it was called. Prefs, the
  // empty action and targets must answer without reading it, since reading may wait for input.
  auto reader = [&] {
    read = true;
    return std::string("{}");
  };
  const Json prefs = bridge::chat("prefs", "", reader, cfg);
  // No action means prefs.
  EXPECT_EQ(bridge::chat("", "", reader, cfg), prefs);
  EXPECT_TRUE(prefs.contains("channels"));
  EXPECT_TRUE(prefs.contains("routes"));
  const Json targets = bridge::chat("targets", "", reader, cfg);
  EXPECT_TRUE(targets.contains("channels"));
  EXPECT_EQ(targets.size(), 1u);
  EXPECT_FALSE(read);
  EXPECT_EQ(message_of([&] { bridge::chat("remove", "slack", reader, cfg); }),
            "Remove the first channel in its own row, with Remove.");
}

// ---- Share words -------------------------------------------------------------------------------------

TEST(ShareWords, OutputPathsAndDestinationLabels) {
  // An output path wins over a name. Without one, the last part of the name is used in the
  // downloads folder: "reports/June" gives June.vekra, and "reports/" has no last part, so it gets
  // the default name.
  const std::string dl = "/home/u/Downloads";
  // A relative output path is resolved against the working directory, so the expected value has to
  // be built at run time.
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string out, name, path;
  } cases[] = {
      {"", "", dl + "/Vekra file.vekra"},
      {"", "reports/June", dl + "/June.vekra"},
      {"", "reports/", dl + "/Vekra file.vekra"},
      {"", "a:b?", dl + "/a-b-.vekra"},
      {"/keep/site", "ignored", "/keep/site.vekra"},
      {"/keep/site.Vekra", "", "/keep/site.Vekra"},
      {"/keep/x/../site", "", "/keep/site.vekra"},
      {"rel/f", "", cwd + "/rel/f.vekra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out + "|" + c.name);
    // Characters unfit for a file name each become a dash, so "a:b?" gives "a-b-". The ending is
    // compared without regard to case: "site.Vekra" stays as it is and does not become
    // "site.Vekra.vekra".
    EXPECT_EQ(bridge::share_path(c.out, c.name, dl), c.path);
  }
  EXPECT_EQ(bridge::destination_label("gdrive:me@x.test"), "Google Drive (me@x.test)");
  EXPECT_EQ(bridge::destination_label("server"), "the export server");
  // A destination that is neither a Drive account nor the server is a folder and is its own label.
  EXPECT_EQ(bridge::destination_label("/media/usb"), "/media/usb");
}

TEST(ShareWords, UnknownActionsAndMissingCrawls) {
  Here h("share-words");
  EXPECT_EQ(message_of([] { bridge::links("nope", "", ""); }), "unknown: links nope");
  EXPECT_EQ(message_of([] { bridge::sharefile("nope", "", ""); }), "unknown: sharefile nope");
  EXPECT_EQ(message_of([] { bridge::gsheet("/x/none", Json::object()); }), "no crawl named /x/none");
  // The name ".." must not be taken for the parent of the runs folder.
  EXPECT_EQ(message_of([] { bridge::gsheet("..", Json::object()); }), "no crawl named ..");
  const std::string run = bridge_test::crawl_folder("20260101-0900-site");
  // This crawl exists, so the call gets past the name check and stops at the missing upload
  // instead.
  EXPECT_EQ(message_of([&] {
              bridge::gsheet(run, Json{{"to", "gdrive:me@x.test"}});
            }),
            "gsheet to Google Drive is not in this build yet: it needs the Google Sheets upload.");
  // An empty choice is planned as one; the links' listing of a new data folder.
  const Json plan = bridge::sharefile("plan", "", "");
  EXPECT_EQ(plan["crawls"], Json::array());
  EXPECT_EQ(bridge::links("get", "", "")["links"], Json::array());
  // An empty link name is looked up like another and found to be none.
  EXPECT_EQ(message_of([] { bridge::links("off", "", ""); }), "There is no such link on this computer.");
}

}  // namespace

namespace {

TEST(ShareWords, TheUploadTokenFromTheSecretStoreOnlyWhenTheEnvironmentHasNone) {
  Here h("mirror-token");
  ASSERT_TRUE(vekra_secrets::secret_set("vekra-mirror-token", "tok-stored", "share service"));
  // An unset variable and an empty one are separate cases: nullopt removes the variable, while ""
  // sets it to nothing. Both must end with the stored token.
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"a token given stays", "tok-given", "tok-given"},
      {"an empty one is replaced", "", "tok-stored"},
      {"none: the stored one", std::nullopt, "tok-stored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each row, because take_mirror_token changes the environment of this process and
    // the row before would otherwise leave its token behind.
    if (c.before) ::setenv("VEKRA_MIRROR_TOKEN", c.before->c_str(), 1);
    else ::unsetenv("VEKRA_MIRROR_TOKEN");
    bridge::take_mirror_token();
    const char* now = std::getenv("VEKRA_MIRROR_TOKEN");
    // A std::string must not be made from a null pointer, so an unset variable is shown as a word.
    EXPECT_EQ(now ? std::string(now) : "(unset)", c.after);
  }
  // Nothing stored: nothing set, and no failure.
  vekra_secrets::secret_delete("vekra-mirror-token");
  ::unsetenv("VEKRA_MIRROR_TOKEN");
  bridge::take_mirror_token();
  EXPECT_EQ(std::getenv("VEKRA_MIRROR_TOKEN"), nullptr);
}

TEST(ShareWords, TheOnlineSyncHandleUsesTheEnginesFolders) {
  Here h("online-handle");
  // Kept while the folders change below, to be compared with a handle asked for later.
  const auto s = bridge::online_sync();
  EXPECT_EQ(s.runs, bridge::ctx().RUNS);
  EXPECT_EQ(s.data, bridge::ctx().DATA);
  EXPECT_EQ(s.conf, (fs::path(bridge::ctx().DATA) / "online.json").string());
  // Another engine's folders: the handle follows them.
  Here other("online-handle-2");
  EXPECT_EQ(bridge::online_sync().conf, (fs::path(bridge::ctx().DATA) / "online.json").string());
  // The folders are read at each call, so a new handle names the new folder while the one taken
  // earlier still names the first.
  EXPECT_NE(bridge::online_sync().conf, s.conf);
}

}  // namespace
