// The connections kept in the secret store (its file form, VEKRA_SECRETS_FILE=1)
// and the words that start children, over the stand-in engine's vekra_send
// and vekra_connect.
#include "app/bridge/connectors/connectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/connectors/test_support.h"
#include "app/bridge/jobs/test_support.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"
#include "vekra_access/vekra_access.h"
#include "vekra_secrets/vekra_secrets.h"
#include "vekra_send/vekra_send.h"

namespace {

using namespace connectors_test;
namespace fs = std::filesystem;
using bridge_test::Capture;
using bridge_test::EnvVar;
using core::Json;

// The text an item holds, decoded.
std::optional<std::string> stored(const std::string& item) {
  // The store is read directly, past read_record, so a test can compare the exact text kept and
  // not its parsed form. An absent item gives nullopt, and so does a text that cannot be decoded.
  auto t = vekra_secrets::secret_get(item);
  if (!t) return std::nullopt;
  return core::base64::decode(*t);
}

// Writes a site's sent map, its folder made first.
void write_map(const std::string& host, const Json& map) {
  const fs::path file = bridge::sent_map(host);
  fs::create_directories(file.parent_path());
  core::fs::write_atomic(file, core::json::dumps(map));
}

// ---- Records ---------------------------------------------------------------------------------

TEST(Records, KeptAsBase64OfTheJsonTextAndReadBackLeniently) {
  Here h("records");
  const Json rec = {{"site", "https://j.test"}, {"name", "Zo\u00eb"}};
  ASSERT_TRUE(bridge::keep_record("vekra-x", "Vekra X", rec));
  EXPECT_EQ(stored("vekra-x"), R"({"site": "https://j.test", "name": "Zo\u00eb"})");
  EXPECT_EQ(bridge::read_record("vekra-x"), rec);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"not base64", "%%%"},
      {"not JSON", core::base64::encode("{nope")},
      {"not UTF-8", core::base64::encode("\"\xff\"")},
  };
  // Each text stops read_record at a different check: "%%%" at the decoding, "{nope" at the JSON
  // parse, and the quoted 0xff byte at the UTF-8 test. They all come back as nullopt, the same as
  // a missing item.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vekra_secrets::secret_set("vekra-x", c.text, "t");
    EXPECT_EQ(bridge::read_record("vekra-x"), std::nullopt);
  }
  EXPECT_EQ(bridge::read_record("vekra-none"), std::nullopt);
}

// ---- Jira -------------------------------------------------------------------------------------

const std::string CHECK_OK = R"(RESULT {"who": "Ann", "project": "Alpha Beta", "key": "ABC", "issue_type": "Task"})";

TEST(Jira, ConnectShapesTheRecordTestsItInTheEnvironmentAndStoresIt) {
  struct Case {
    const char* name;
    Json in;
    std::string site, project;  // as stored; "" when refused
    std::string error;
  } cases[] = {
      {"bare host with a slash",
       {{"site", " j.test/ "}, {"email", "a@j.test"}, {"token", "t0k"}, {"project", " abc "}},
       "https://j.test",
       "ABC",
       ""},
      {"scheme in capitals",
       {{"site", "HTTPS://j.test//"}, {"email", "a"}, {"token", "t0k"}, {"project", "x"}},
       "https://j.test",
       "X",
       ""},
      {"plain http to localhost",
       {{"site", "http://localhost:8080/"}, {"email", "a"}, {"token", "t0k"}, {"project", "p"}},
       "http://localhost:8080",
       "P",
       ""},
      {"plain http to 127.0.0.1",
       {{"site", "HTTP://127.0.0.1"}, {"email", "a"}, {"token", "t0k"}, {"project", "p"}},
       "http://127.0.0.1",
       "P",
       ""},
      {"numeric project",
       {{"site", "j.test"}, {"email", "a"}, {"token", "t0k"}, {"project", 12}},
       "https://j.test",
       "12",
       ""},
      {"plain http elsewhere",
       {{"site", "http://j.test"}, {"email", "a"}, {"token", "t0k"}, {"project", "p"}},
       "",
       "",
       "the Jira address must start with https://"},
      {"no address",
       {{"site", ""}, {"email", "a"}, {"token", "t0k"}, {"project", "p"}},
       "",
       "",
       "the Jira address, email, API token and project key are all needed"},
      {"project 0",
       {{"site", "j.test"}, {"email", "a"}, {"token", "t0k"}, {"project", 0}},
       "",
       "",
       "the Jira address, email, API token and project key are all needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Here h("jira-connect");
    // The child stands in for vekra_send: it saves its VEKRA_TRACKER variable and its arguments to
    // files, then prints the result line that connect reads. Both files are compared with the
    // stored record and the expected command below.
    EnvVar child(
        "VEKRA_STANDIN_VEKRA_SEND",
        plan({{"keep", h.file("env"), "VEKRA_TRACKER"}, {"keep", h.file("args"), "args"}, {"print", CHECK_OK}}));
    const Json answer = bridge::tracker("connect", "jira", body(core::json::dumps(c.in)));
    if (!c.error.empty()) {
      EXPECT_EQ(answer, (Json{{"ok", false}, {"error", c.error}}));
      EXPECT_EQ(Here::read(h.file("args")), "(none)");  // refused before the test run
      EXPECT_EQ(bridge::tracker_conf(), std::nullopt);
      continue;
    }
    // The project in the answer is the key the child reported, not the one typed: the case that
    // stores "12" still answers "ABC" here. project_name is what the child calls "project".
    EXPECT_EQ(answer, (Json{{"ok", true}, {"who", "Ann"}, {"project", "ABC"}, {"project_name", "Alpha Beta"}}));
    const Json rec = {{"site", c.site}, {"email", "a"}, {"token", "t0k"}, {"project", c.project}};
    const Json kept = *bridge::tracker_conf();
    EXPECT_EQ(kept["site"], c.site);
    EXPECT_EQ(kept["project"], c.project);
    // The child had the record in its environment, never on its command line.
    EXPECT_EQ(core::json::parse(Here::read(h.file("env"))), kept);
    EXPECT_EQ(Here::read(h.file("args")), R"(["check"])");
    EXPECT_EQ(core::json::dumps(answer).find("t0k"), std::string::npos);
  }
}

TEST(Jira, AFailedTestOrAStoreThatDoesNotKeepLeavesTheEarlierConnection) {
  Here h("jira-fail");
  const std::string in = R"({"site": "j.test", "email": "a", "token": "t0k", "project": "abc"})";
  {
    EnvVar child("VEKRA_STANDIN_VEKRA_SEND", plan({{"print", CHECK_OK}}));
    ASSERT_EQ(bridge::tracker("connect", "jira", body(in))["ok"], true);
  }
  const auto before = bridge::tracker_conf();
  const std::string other = R"({"site": "k.test", "email": "b", "token": "t1", "project": "xyz"})";
  struct Case {
    const char* name;
    Steps child;
    std::string error;
  } cases[] = {
      {"refused",
       {{"err", "progress"}, {"err", "  Jira answered 401: bad token  "}, {"exit", 1}},
       "Jira answered 401: bad token"},
      {"silent", {{"exit", 3}}, "Jira did not answer"},
  };
  // In the refused case the child writes two error lines, and only the last, without its
  // surrounding spaces, becomes the answer's error. With no output at all, exit code 3 gives the
  // general "Jira did not answer".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar child("VEKRA_STANDIN_VEKRA_SEND", plan(c.child));
    EXPECT_EQ(bridge::tracker("connect", "jira", body(other)), (Json{{"ok", false}, {"error", c.error}}));
    EXPECT_EQ(bridge::tracker_conf(), before);
  }
  // A test that passes but prints no result line is a failure, not an answer.
  {
    EnvVar child("VEKRA_STANDIN_VEKRA_SEND", plan({{"print", "fine"}}));
    // The child ends well here, but "fine" is no RESULT line, so tracker throws core::Error where
    // a refused connection returns ok false.
    EXPECT_THROW(bridge::tracker("connect", "jira", body(other)), core::Error);
    EXPECT_EQ(bridge::tracker_conf(), before);
  }
  // The store refuses, or keeps something else.
  EnvVar child("VEKRA_STANDIN_VEKRA_SEND", plan({{"print", CHECK_OK}}));
  const Json not_kept = {{"ok", false}, {"error", "Jira answered, but the keychain did not keep the connection"}};
  auto& s = bridge::connector_secrets();
  s.set = [](const std::string&, const std::string&, const std::string&) { return false; };
  EXPECT_EQ(bridge::tracker("connect", "jira", body(other)), not_kept);
  // This setter reports success but keeps {"site": "x"}, so only the comparison of the record read
  // back with the one sent can notice it. The answer is the same as for a store that refuses.
  s.set = [](const std::string& item, const std::string&, const std::string& label) {
    return vekra_secrets::secret_set(item, core::base64::encode("{\"site\": \"x\"}"), label);
  };
  EXPECT_EQ(bridge::tracker("connect", "jira", body(other)), not_kept);
}

TEST(Jira, StatusReadsTheSentMapOfTheConnectionOnly) {
  Here h("jira-status");
  const Json none = {{"connected", false}, {"tracker", "Jira"}};
  // Without a connection the host is not looked at: "../../x" would make sent_map throw, yet the
  // plain unconnected answer comes back.
  EXPECT_EQ(bridge::tracker("status", "jira", body(R"({"host": "../../x"})")), none);
  // Kept directly and not through connect, so the site still ends in a slash and the project is in
  // small letters. To find the tickets, status has to bring both into the form of the map's key,
  // which has no end slash and ABC in capitals.
  ASSERT_TRUE(
      bridge::keep_record(bridge::ctx().JIRA_ITEM, "Vekra Jira",
                          Json{{"site", "https://j.test/"}, {"email", "a"}, {"token", "t"}, {"project", "abc"}}));
  // The map has one entry per connection, named by tracker, site and project. T9 belongs to the
  // project OTHER and must not appear in the status of ABC.
  const Json map = {
      {"jira https://j.test ABC",
       {{"issues",
         {{"T1", {{"issue", "ABC-1"}, {"url", "https://j.test/browse/ABC-1"}, {"state", "open"}}},
          {"T2", {{"issue", "ABC-2"}, {"url", "https://j.test/browse/ABC-2"}}},
          {"T3", {{"state", "done"}}}}}}},
      {"jira https://j.test OTHER", {{"issues", {{"T9", {{"issue", "OTHER-9"}, {"url", "u"}}}}}}},
  };
  write_map("site.test", map);
  EXPECT_EQ(bridge::sent_map("site.test"), (fs::path(bridge::ctx().RUNS) / "site-site.test" / "sent.json").string());
  const Json answer = bridge::tracker("status", "jira", body(R"({"host": "site.test"})"));
  // Every ticket gets the members issue, url and state, with null for what the map lacks, as for
  // the state of T2 and the issue of T3. The project is shown as stored, "abc", not in the key's
  // capitals.
  EXPECT_EQ(answer, (Json{{"connected", true},
                          {"tracker", "Jira"},
                          {"project", "abc"},
                          {"sent",
                           {{"T1", {{"issue", "ABC-1"}, {"url", "https://j.test/browse/ABC-1"}, {"state", "open"}}},
                            {"T2", {{"issue", "ABC-2"}, {"url", "https://j.test/browse/ABC-2"}, {"state", nullptr}}},
                            {"T3", {{"issue", nullptr}, {"url", nullptr}, {"state", "done"}}}}}}));
  EXPECT_EQ(bridge::tracker("status", "jira", body("{}"))["sent"], Json::object());
  // The host becomes part of a folder name under RUNS, so separators of either kind and ".." are
  // refused, with the host repeated in the message.
  for (const char* bad : {"../x", "a/b", "a\\b", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(message_of([&] { bridge::sent_map(bad); }), std::string("not a site's host: ") + bad);
  }
}

TEST(Jira, NamesAndBodies) {
  Here h("jira-words");
  bool read = false;
  // The reader notes whether it was called, which shows that an unknown tracker is refused before
  // the request body is read.
  auto reader = [&] {
    read = true;
    return std::string("{}");
  };
  EXPECT_EQ(message_of([&] { bridge::tracker("status", "linear", reader); }), "unknown tracker: linear");
  EXPECT_FALSE(read);
  EXPECT_EQ(bridge::tracker("forget", "jira", body("{}")), (Json{{"connected", false}, {"tracker", "Jira"}}));
  for (const char* action : {"forget", "status", "connect"}) {
    SCOPED_TRACE(action);
    // An empty body is not taken as an empty object. Even forget, which was given nothing but {}
    // above, throws on it, so callers have to send at least that.
    EXPECT_ANY_THROW(bridge::tracker(action, "jira", body("")));
  }
  EXPECT_ANY_THROW(bridge::tracker("status", "jira", body("[1]")));
}

// ---- Send job and the after-crawl sync ---------------------------------------------------------

struct Sending : Here {
  std::string run;
  explicit Sending(const std::string& name) : Here(name) {
    // The crawled address has www in front, while the tests look for its sent map under
    // "site.test", so the www has to be dropped on the way.
    run = bridge_test::crawl_folder("20260101-0900-site", "https://www.site.test/");
    bridge::keep_record(bridge::ctx().JIRA_ITEM, "Vekra Jira",
                        Json{{"site", "https://j.test"}, {"email", "a"}, {"token", "t0k"}, {"project", "ABC"}});
  }
};

TEST(SendJob, KeysStepTextAndTheChildsResultTwice) {
  struct Case {
    const char* name;
    std::string keys;
    bool preview;
    std::string command, passed;  // the child's command and --keys
    std::string step;
  } cases[] = {
      {"two keys among empty pieces", ",,A,,B,", false, "send", "A,B",
       "STEP 1/1 sending 2 tickets to the Jira project ABC"},
      {"one key", "A", false, "send", "A", "STEP 1/1 sending 1 ticket to the Jira project ABC"},
      {"no key", "", false, "send", "", "STEP 1/1 sending the open tickets to the Jira project ABC"},
      {"preview ignores the keys", "A", true, "sync", "",
       "STEP 1/1 reading the issues sent to the Jira project ABC and what this crawl would change in them; nothing is "
       "written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sending s("send-job");
    EnvVar child("VEKRA_STANDIN_VEKRA_SEND",
                 plan({{"keep", s.file("args"), "args"}, {"print", R"(RESULT {"sent": 2})"}}));
    Capture out;
    // Empty pieces between commas are dropped before counting: ",,A,,B," is passed on as "A,B" and
    // called 2 tickets. No key at all stands for the open tickets, and a preview runs sync without
    // keys.
    bridge::job_send(Json{{"run", s.run}, {"keys", c.keys}, {"preview", c.preview}});
    const std::string text = out.text();
    EXPECT_EQ(text.substr(0, text.find('\n')), c.step);
    // The child's line is echoed with two spaces in front, and the job then prints the same result
    // at the start of a line as its own last word. A reader that looks for RESULT at the line
    // start therefore meets it once.
    EXPECT_NE(text.find("\n  RESULT {\"sent\": 2}\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nRESULT {\"sent\": 2}\n")) << text;
    const std::string kept = Here::read(s.file("args"));
    const auto a = vekra_send::Args::from_argv(core::json::parse(kept).get<std::vector<std::string>>());
    EXPECT_EQ(a.command, c.command);
    EXPECT_EQ(a.run, s.run);
    EXPECT_EQ(a.map, bridge::sent_map("site.test"));
    EXPECT_EQ(a.keys, c.passed);
    EXPECT_EQ(a.dry_run, c.preview);
    if (c.preview) {
      EXPECT_EQ(a.label, bridge::label(bridge::crawl_settings_of(s.run)));
    }
    EXPECT_EQ(kept.find("t0k"), std::string::npos);
  }
}

TEST(SendJob, RefusalsAndAFailingChild) {
  Sending s("send-refusals");
  EXPECT_EQ(message_of([&] { bridge::job_send(Json{{"run", "nope"}, {"keys", ""}}); }), "no crawl named nope in runs/");
  // A folder that exists in runs/ but has no crawl in it is refused like a missing one, and the
  // message repeats the run as it was passed.
  fs::create_directories(fs::path(bridge::ctx().RUNS) / "empty");
  EXPECT_EQ(message_of([&] {
              bridge::job_send(Json{{"run", "/elsewhere/empty"}, {"keys", ""}});
            }),
            "no crawl named /elsewhere/empty in runs/");
  {
    EnvVar child("VEKRA_STANDIN_VEKRA_SEND", plan({{"print", "Jira answered 403: no"}, {"exit", 2}}));
    Capture out;
    EXPECT_EQ(message_of([&] {
                bridge::job_send(Json{{"run", "20260101-0900-site"}, {"keys", ""}});
              }),
              "vekra_send stopped with exit code 2: Jira answered 403: no");
    EXPECT_EQ(out.text().find("\nRESULT"), std::string::npos);
  }
  bridge::connector_secrets().del(bridge::ctx().JIRA_ITEM);
  EXPECT_EQ(message_of([&] {
              bridge::job_send(Json{{"run", s.run}, {"keys", ""}});
            }),
            "Jira is not connected on this computer");
}

TEST(SyncTrackers, OnlyASiteWithASentMapIsSynced) {
  Sending s("sync");
  EnvVar child("VEKRA_STANDIN_VEKRA_SEND", plan({{"keep", s.file("args"), "args"}, {"print", "@SYNC\tx"}}));
  {
    Capture out;  // nothing was ever sent for the site
    // Syncing is switched on and Jira is connected, yet without a sent map nothing is printed and
    // no child starts.
    bridge::sync_trackers(s.run, true);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(Here::read(s.file("args")), "(none)");
  }
  // An empty object will do: it is the file's presence that makes the site one to sync, not its
  // contents.
  write_map("site.test", Json::object());
  {
    Capture out;
    bridge::sync_trackers(s.run, false);
    EXPECT_EQ(out.text(), "  Jira not contacted: keeping Jira in step after each crawl is off (Settings)\n");
  }
  {
    Capture out;
    bridge::sync_trackers(s.run, true);
    EXPECT_EQ(out.text(), "@SYNC\tx\n");
    const auto a =
        vekra_send::Args::from_argv(core::json::parse(Here::read(s.file("args"))).get<std::vector<std::string>>());
    EXPECT_EQ(a.command, "sync");
    EXPECT_EQ(a.run, s.run);
    EXPECT_EQ(a.label, bridge::label(bridge::crawl_settings_of(s.run)));
    // A sync after a crawl uses the same "sync" command as the preview of job_send, so dry_run is
    // what separates writing from only reading.
    EXPECT_FALSE(a.dry_run);
  }
  {
    EnvVar failing("VEKRA_STANDIN_VEKRA_SEND", plan({{"print", "boom"}, {"exit", 3}}));
    Capture out;
    // A failing child is told on a line and not thrown, so the call returns normally where
    // job_send would stop with the error.
    bridge::sync_trackers(s.run, true);
    EXPECT_EQ(out.text(), "  boom\n  Jira not updated: vekra_send stopped with exit code 3: boom\n");
  }
  bridge::connector_secrets().del(bridge::ctx().JIRA_ITEM);
  Capture out;
  bridge::sync_trackers(s.run, true);
  EXPECT_EQ(out.text(), "");
}

// ---- Export server -------------------------------------------------------------------------------

TEST(ExportServer, ConnectTestsKeepsAndAnswersWithoutTheSecrets) {
  Here h("server");
  auto& check = bridge::server_check();
  const auto real = check;
  EXPECT_EQ(bridge::server("status", body("")), (Json{{"connected", false}}));
  // The export module's own refusal, before any connection.
  EXPECT_EQ(bridge::server("connect", body(R"({"protocol": "SFTP", "host": "h", "user": "u"})")),
            (Json{{"ok", false}, {"error", "protocol, address and user are needed"}}));
  Json seen;
  check = [&](const Json& rec) {
    seen = rec;
    if (rec["host"] == "down.test") throw core::ExitRequest("down.test did not accept: OSError: refused");
    return rec["protocol"] == "sftp" ? Json{{"fingerprint", "SHA256:abc"}} : Json::object();
  };
  const Json sftp = {{"protocol", "sftp"}, {"host", " s.test "}, {"port", 2222},    {"user", "me"},
                     {"password", " pw "}, {"key", "~/.ssh/id"}, {"folder", "/out"}};
  const Json answer = bridge::server("connect", body(core::json::dumps(sftp)));
  EXPECT_EQ(answer, (Json{{"ok", true},
                          {"connected", true},
                          {"protocol", "sftp"},
                          {"host", "s.test"},
                          {"port", "2222"},
                          {"user", "me"},
                          {"folder", "/out"},
                          {"key", true},
                          {"plain", false}}));
  const std::string said = core::json::dumps(answer);
  for (const char* secret : {"pw", "id", "SHA256"}) EXPECT_EQ(said.find(secret), std::string::npos) << secret;
  // The password keeps its spaces on the way to the check and in the store, whereas the host "
  // s.test " was trimmed.
  EXPECT_EQ(seen["password"], " pw ");
  const Json kept = *bridge::server_conf();
  EXPECT_EQ(kept["fingerprint"], "SHA256:abc");
  EXPECT_EQ(kept["password"], " pw ");
  EXPECT_EQ(stored(bridge::ctx().UPLOAD_ITEM), core::json::dumps(kept));

  // A failed test keeps the first; an FTP one replaces it without a fingerprint.
  EXPECT_EQ(bridge::server("connect", body(R"({"protocol": "ftp", "host": "down.test", "user": "u"})")),
            (Json{{"ok", false}, {"error", "down.test did not accept: OSError: refused"}}));
  EXPECT_EQ(bridge::server_conf(), kept);
  const Json ftp = bridge::server("connect", body(R"({"protocol": "ftp", "host": "f.test", "user": "u", "port": ""})"));
  EXPECT_EQ(ftp["plain"], true);
  EXPECT_EQ(ftp["port"], "");
  // Each connect starts from an empty record, so the fingerprint of the earlier sftp server does
  // not carry over to the ftp one.
  EXPECT_FALSE(bridge::server_conf()->contains("fingerprint"));
  EXPECT_EQ(bridge::server("forget", nullptr), (Json{{"connected", false}}));
  EXPECT_EQ(bridge::server_conf(), std::nullopt);
  EXPECT_ANY_THROW(bridge::server("connect", body("")));
  check = real;
}

TEST(ExportServer, TheItemNameComesFromTheEnvironment) {
  EnvVar item("VEKRA_UPLOAD_ITEM", "vekra-upload-test");
  Here h("server-item");
  const auto real = bridge::server_check();
  bridge::server_check() = [](const Json&) { return Json::object(); };
  EXPECT_EQ(bridge::server("connect", body(R"({"protocol": "ftps", "host": "f.test", "user": "u"})"))["plain"], false);
  // The record has to be under the name given in VEKRA_UPLOAD_ITEM, and the usual item stays
  // empty.
  EXPECT_TRUE(stored("vekra-upload-test"));
  EXPECT_FALSE(stored("vekra-upload"));
  bridge::server_check() = real;
}

}  // namespace
