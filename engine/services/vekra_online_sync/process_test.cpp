// The engine's online and sync words and the module's command line, run
// as a user runs them, against the loopback stand-in of the service.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/process.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/online_service.h"
#include "vekra_online_sync/sync_test_support.h"

namespace vekra_online_sync {
namespace {

namespace fs = std::filesystem;
using testing::read;
using testing::write;
using vekra_test::OnlineService;

Json j(const std::string& t) { return core::json::parse_strict(t); }

// One user's computer as the engine sees it. Every run is a new process, so what carries over from
// one call to the next lies in the runs and data folders, and two Engine objects with different
// names act as two computers.
struct Engine {
  fs::path root, runs, data;
  explicit Engine(const std::string& name)
      : root(vekra_test::fresh_dir(name)), runs(root / "runs"), data(root / "data") {}
  core::process::Result run(std::vector<std::string> args, const std::string& in = "") const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env["VEKRA_RUNS"] = runs.string();
    o.env["VEKRA_DATA"] = data.string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.stdin_data = in;
    o.timeout = 120;
    return core::process::run(o);
  }
};

// Catches core::ExitRequest alone, so an exception of another type escapes and fails the test. A
// call that succeeds gives a text that matches no expected sentence.
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.what();
  }
  return "(no failure)";
}

// Commands print progress first and their answer last. For "a\nb\n" the trailing break goes, the
// last one left is at 1, and the text from 2 on is "b"; output of a single line is returned from
// 0.
std::string last_line(const std::string& out) {
  std::string t = out;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

TEST(OnlineSyncProcess, LinkSyncAndTheSwitchesThroughTheOnlineWord) {
  OnlineService svc([](const Json& v) { return fp(v); });
  Engine e("process-online");
  write(e.runs / "_projects.json", R"({"folders": [{"id": 1, "sites": ["a.com"]}], "recent": []})");
  // A member the module does not know, planted to see that link, sync and the switches all leave
  // it in place.
  write(e.data / "online.json", R"({"mine": "kept"})");
  auto r = e.run({"online", "link"},
                 "{\"server\": \"" + svc.base() + "\", \"email\": \"ada@example.com\", \"password\": \"secret\"}");
  ASSERT_EQ(r.code, 0) << r.err;
  Json st = j(last_line(r.out));
  EXPECT_TRUE(st["linked"].get<bool>());
  // The first run after a link counts every part as changed here.
  EXPECT_EQ(st["synced"],
            j(R"({"projects":"to Vekra Online","connections":"to Vekra Online","crawlsettings":"to Vekra Online"})"));
  EXPECT_EQ(svc.lock()->parts["projects"]["folders"][0]["sites"][0], "a.com");

  // Both sides change: one backup, the merge on both sides.
  write(e.runs / "_projects.json", R"({"folders": [{"id": 1, "sites": ["a.com", "b.com"]}], "recent": []})");
  svc.lock()->parts["projects"] = j(R"({"folders":[{"id":2,"sites":["c.com"]}],"recent":[]})");
  r = e.run({"online", "sync"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json moved = j(last_line(r.out));
  EXPECT_EQ(moved.begin().key(), "moved");
  // The two parts that did not change on either side are left out of the answer.
  EXPECT_EQ(moved["moved"], j(R"({"projects":"merged"})"));
  // Counts the whole folder, so it also shows that the first sync after the link wrote no backup.
  EXPECT_EQ(std::distance(fs::directory_iterator(e.data / "sync-backups"), fs::directory_iterator()), 1);

  // The value is matched by case: "ON" switches the upload off, and the exact "on" below switches
  // it back on.
  r = e.run({"online", "auto", "ON"});
  EXPECT_EQ(j(last_line(r.out))["auto_upload"], false);
  r = e.run({"online", "auto", "on"});
  EXPECT_EQ(j(last_line(r.out))["auto_upload"], true);
  EXPECT_EQ(j(read(e.data / "online.json"))["mine"], "kept");

  r = e.run({"online", "foo"});
  EXPECT_EQ(r.code, 1);
  // A refused action keeps stdout empty and puts its sentence on stderr, so a caller that parses
  // stdout never takes it for an answer.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("unknown: foo"), std::string::npos) << r.err;

  // A failed sync leaves its sentence in last_error.
  svc.fault("/api/sync/meta", {503, "", -1});
  r = e.run({"online", "sync"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(j(read(e.data / "online.json"))["last_error"], "Vekra Online answered 503");

  // The module's own command line answers the same way.
  r = e.run({"vekra_online_sync", "Status"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(j(last_line(r.out)), j(R"({"ok":false,"error":"unknown: Status"})"));
  // Without an action the command answers with the status object.
  r = e.run({"vekra_online_sync"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(j(last_line(r.out))["linked"].get<bool>());
  r = e.run({"vekra_online_sync", "auto"});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.out, "");
}

TEST(OnlineSyncProcess, TheCloudflareWordRoutesItsFourActions) {
  Engine e("process-cloudflare");
  // Each action reaches the Cloudflare logs module, which answers one line
  // for a site that was never set up.
  const std::pair<const char*, const char*> cases[] = {
      {"setup", R"({"ok": false, "error": "no Cloudflare token: add one in Connections, Cloudflare"})"},
      {"status", R"({"ok": true, "set": false, "host": "example.com"})"},
      {"pull", R"({"ok": false, "error": "Cloudflare logs are not set up for example.com"})"},
      {"remove", R"({"ok": true, "removed": false})"},
  };
  for (const auto& [action, answer] : cases) {
    auto r = e.run({"cloudflare", action, "example.com"});
    // The exit status is 0 even where the answer says "ok": false; the outcome has to be read from
    // the JSON line, not from the code.
    EXPECT_EQ(r.code, 0) << action << r.err;
    EXPECT_EQ(j(last_line(r.out)), j(answer)) << action << r.out;
  }
  // An action outside the four fails before anything is printed to stdout.
  auto r = e.run({"cloudflare", "list", "example.com"});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.out, "");
}

TEST(OnlineSyncProcess, PushAndPullThroughTheSyncWord) {
  OnlineService svc([](const Json& v) { return fp(v); });
  // Two computers linked to one account: what the first pushes can reach the second through the
  // service alone, as they share no folder.
  Engine here("process-push"), there("process-pull");
  for (const Engine* e : {&here, &there}) {
    write(e->data / "online.json", "{\"server\": \"" + svc.base() + "\"}");
    // The token through the secrets file, as the engine keeps it.
    auto r = e->run({"online", "link"},
                    "{\"server\": \"" + svc.base() + "\", \"email\": \"ada@example.com\", \"password\": \"secret\"}");
    ASSERT_EQ(r.code, 0) << r.err;
  }
  const fs::path root = here.runs / "example.com-20260101";
  {
    // The inner block destroys the fixture before the push starts, so this process no longer holds
    // it while the engine reads the folder.
    vekra_test::CrawlFixture f(root, "https://example.com/");
    f.page({.url = "https://example.com/", .body = "<html><head><title>Home</title></head><body>hi</body></html>"});
    f.finish();
  }
  write(root / "ledger.json", "{}");
  // A file in a subfolder, to show that the stream carries the tree and not just the top level.
  write(root / "pages" / "p.html", "<p>hi</p>");
  auto r = here.run({"sync", "push", "example.com-20260101"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("STEP 1/2 sending example.com-20260101 to Vekra Online (", 0), 0u) << r.out;
  // Machine-readable progress lines start with "@SYNC" and a tab, and sit between the two STEP
  // lines meant for people.
  EXPECT_NE(r.out.find("\n@SYNC\t"), std::string::npos);
  EXPECT_NE(r.out.find("STEP 2/2 Vekra Online files the crawl\n"), std::string::npos);
  // Skips the 7 characters of "RESULT " in front of the JSON; the next line checks that this
  // prefix is really there.
  Json result = j(last_line(r.out).substr(7));
  EXPECT_EQ(last_line(r.out).rfind("RESULT ", 0), 0u);
  EXPECT_EQ(result["where"], "both");

  r = there.run({"sync", "pull", "example.com-20260101"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("STEP 1/1 bringing example.com-20260101 from Vekra Online (", 0), 0u) << r.out;
  const fs::path back = there.runs / "example.com-20260101";
  EXPECT_EQ(read(back / "pages" / "p.html"), "<p>hi</p>");
  EXPECT_EQ(read(back / "ledger.json"), "{}");
  // Compares the databases as SQL text, so the test asks for equal schema and rows and not for
  // equal bytes. It runs the sqlite3 command-line program.
  auto dump = [](const fs::path& db) {
    core::process::Options o;
    o.argv = {"sqlite3", db.string(), ".dump"};
    o.timeout = 60;
    return core::process::run(o).out;
  };
  EXPECT_EQ(dump(back / "crawl.sqlite"), dump(root / "crawl.sqlite"));
  // The pulled crawl is an ordinary crawl folder of the engine.
  r = there.run({"sites"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("example.com-20260101"), std::string::npos) << r.out;

  // The online word's list takes host, start and URL count from this
  // computer's catalogue where it holds the run.
  r = here.run({"online", "crawls"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json rows = j(last_line(r.out));
  // The run exists here and in the account, yet it must come out as one row marked "both", not as
  // two.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["where"], "both");
  EXPECT_TRUE(rows[0].contains("started_at"));

  // The run-name rule wants a letter or digit first and allows no slash, so this name is turned
  // down before a STEP line is printed or a path is built from it into the crawls folder.
  r = here.run({"sync", "push", "../etc"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not a crawl name"), std::string::npos);
  EXPECT_EQ(r.out, "");
}

// Calls send, keys and bring directly, with one in-memory secret store per Setup, so the test can
// set and read back the secrets on both sides.
TEST(OnlineSyncProcess, CarriedKeysMoveBetweenTwoDataFolders) {
  OnlineService svc([](const Json& v) { return fp(v); });
  auto a = testing::fresh_setup("keys-a"), b = testing::fresh_setup("keys-b");
  for (auto* s : {&a, &b}) {
    write(s->conf, "{\"server\": \"" + svc.base() + "\"}");
    s->secrets().set("vekra-online-token", "tok-1", "");
  }
  a.secrets().set("vekra-openai-key", "sk-abcdefghijklmnop", "");
  // The password is asked for first: the request names a valid service and still gets this
  // sentence.
  EXPECT_EQ(message_of([&] { send(a, j(R"({"services":["openai"]})")); }),
            "Type the password of your Vekra Online account.");
  // Entries that are not strings are passed over, so a list holding just 1 and null counts as
  // nothing chosen.
  EXPECT_EQ(message_of([&] { send(a, j(R"({"password":"secret","services":[1,null]})")); }),
            "Check at least one connection.");
  // Services succeed or fail one by one. The call returns normally with "openai" sent, and the
  // other two stand under "failed" with their own reasons.
  Json sent = send(a, j(R"({"password":"secret","services":["openai","gemini","google"]})"));
  EXPECT_EQ(sent["sent"], j(R"(["openai"])"));
  EXPECT_EQ(sent["failed"]["gemini"], "this computer holds none");
  EXPECT_NE(sent["failed"]["google"].get<std::string>().find("stays where it was made"), std::string::npos);

  // "missing" names what the account holds and this computer lacks; "offered" is still false here
  // and turns true once bring has run.
  Json listed = keys(b);
  EXPECT_EQ(listed["missing"], j(R"(["openai"])"));
  EXPECT_FALSE(listed["offered"].get<bool>());
  Json brought = bring(b, j(R"({"password":"secret","services":["openai","moz"]})"));
  EXPECT_EQ(brought["brought"], j(R"(["openai"])"));
  EXPECT_EQ(brought["failed"]["moz"], "Vekra Online holds none");
  EXPECT_EQ(b.secrets().get("vekra-openai-key").value_or(""), "sk-abcdefghijklmnop");
  EXPECT_TRUE(keys(b)["offered"].get<bool>());
  // Again: the same value is "same"; another value here is kept unless replaced.
  EXPECT_EQ(bring(b, j(R"({"password":"secret","services":["openai"]})"))["same"], j(R"(["openai"])"));
  b.secrets().set("vekra-openai-key", "sk-other-value-here", "");
  // A differing local value wins unless the request also names the service under "replace", so a
  // key entered on this computer is not lost unasked.
  EXPECT_EQ(bring(b, j(R"({"password":"secret","services":["openai"]})"))["kept"], j(R"(["openai"])"));
  EXPECT_EQ(bring(b, j(R"({"password":"secret","services":["openai"],"replace":["openai"]})"))["brought"],
            j(R"(["openai"])"));
  // Google: offered and new here, written; the same token again is "same".
  svc.lock()->google = j(R"({"ada@gmail.com":{"refresh_token":"rt-1","email":"ada@gmail.com"}})");
  EXPECT_EQ(bring(b, j(R"({"password":"secret","services":["google"]})"))["brought"], j(R"(["google"])"));
  EXPECT_EQ(bring(b, j(R"({"password":"secret","services":["google"]})"))["same"], j(R"(["google"])"));
}

}  // namespace
}  // namespace vekra_online_sync
