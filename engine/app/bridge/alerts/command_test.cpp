// The alerts command over a data folder: the state answer and its stored
// choices, checking every site, and the tray menu with its clock seams.
// Opening at login: its refusal here and the Mac's agent as text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/bridge/alerts/alerts.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge::alerts::Json;

constexpr double NOW = 1735000000;  // 2024-12-24 00:26:40 UTC

// The machine's local zone for one scope.
class Zone {
 public:
  explicit Zone(const char* tz) {
    // Copied into a string, because the pointer from getenv may not survive the setenv below.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // A zone that was not set before is unset again, not left as an empty value; tzset makes the C
  // library take it up.
  ~Zone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Standard error of one scope.
class Err {
 public:
  // Swapping returns the former buffer, kept for the destructor. buf_ is declared before old_, so
  // it exists by the time it is installed here.
  Err() : old_(std::cerr.rdbuf(buf_.rdbuf())) {}
  // Must run before buf_ is destroyed, or std::cerr would go on writing into a dead buffer.
  ~Err() { std::cerr.rdbuf(old_); }
  std::string text() const { return buf_.str(); }

 private:
  std::stringstream buf_;
  std::streambuf* old_;
};

// A data folder with the command's seams tied to plain fields, which a test changes between runs.
// The lambdas hold this, so a Desk has to stay in place while a command made from it is in use.
struct Desk {
  fs::path data;
  Json companion = Json::object();
  double now = NOW;
  Json running = Json::array();
  Json sites = Json::array();
  std::optional<std::string> key;
  // What the seams were called with, in call order. They add up over several runs of the same
  // Desk.
  std::vector<std::string> fetched, refreshed, evaluated;
  std::function<void()> upkeep;

  explicit Desk(const std::string& name) : data(vekra_test::fresh_dir(name)) {}

  bridge::alerts::Command command() {
    bridge::alerts::Command c;
    c.eval.data = data.string();
    // The evaluation itself is the real one; its crawl source is called once for a site and leaves
    // a mark, so the number of marks is the number of evaluations.
    c.eval.sources.crawls = [this] {
      evaluated.push_back("x");
      return std::vector<Json>{};
    };
    // Linux, so that the login action takes its refusing path.
    c.login.os = vekra_paths::Os::Linux;
    c.login.home = (data / "home").string();
    c.sites = [this] { return sites; };
    c.secret = [this](const std::string& item) { return item == "vekra-crux-key" ? key : std::nullopt; };
    c.cwv_check = [this](const std::string& host) {
      // Throws before the host is recorded, so fetched holds successful fetches only.
      if (host == "broken.test") throw core::ExitRequest("no Chrome UX Report key: add yours in Settings, Connections");
      fetched.push_back(host);
    };
    c.tracked_refresh = [this](const std::string& host) { refreshed.push_back(host); };
    c.running = [this] { return running; };
    c.companion_state = [this] { return companion; };
    // The change is applied in memory and the result returned, as the command expects. No
    // companion.json comes from here, which lets the tests prove that the command writes none.
    c.companion_update = [this](const std::function<void(Json&)>& change) {
      change(companion);
      return companion;
    };
    // Copied when the command is built; left unset it is an empty function, which the menu skips.
    c.follow_upkeep = upkeep;
    c.now = [this] { return now; };
    return c;
  }
  Json run(const std::string& action, const std::string& arg = "") {
    return bridge::alerts::alerts(action, arg, command());
  }
  // Writes n alerts, oldest first, with times from, from + 1 and so on, in place of the list
  // before.
  void records(int n, double from = 1) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
      list.push_back(Json{
          {"id", std::to_string(i)}, {"ts", from + i}, {"host", "shop.test"}, {"text", "alert " + std::to_string(i)}});
    core::fs::write_atomic(data / "alerts.json", core::json::dumps_indent(list, 1));
  }
  // Takes raw text, so that a test can also store broken JSON.
  void schedules(const std::string& text) { core::fs::write_atomic(data / "schedules.json", text); }
};

TEST(AlertsCommand, StateAnswerCountsUnreadAndKeepsTheChoices) {
  Desk d("alerts-state");
  // No alerts.json and an empty companion state: the answer is made of defaults alone.
  Json empty = d.run("");
  EXPECT_EQ(empty.dump(),
            R"({"alerts":[],"unread":0,"checked":null,"login":false,"menubar":false,"dock":true,"notify":true})");
  Json menu = d.run("menu");
  EXPECT_EQ(menu["title"], "");
  EXPECT_EQ(menu["lines"], Json::array());

  // Ids 0 to 149 at times 1 to 150, so an id is its time less one. The 100 newest are therefore
  // ids 149 down to 50.
  d.records(150);
  d.companion = Json{{"read", 50}};  // the record at exactly 50 counts as read
  // An unknown action is a plain question for the state.
  Json st = d.run("whatever");
  ASSERT_EQ(st["alerts"].size(), 100u);
  EXPECT_EQ(st["alerts"][0]["id"], "149");
  EXPECT_EQ(st["alerts"][99]["id"], "50");
  EXPECT_EQ(st["unread"], 100);
  EXPECT_FALSE(fs::exists(d.data / "companion.json"));

  // Later than the last alert at 150, so the mark covers them all; the single alert at 201
  // afterwards is the one unread.
  d.now = 200;
  EXPECT_EQ(d.run("read")["unread"], 0);
  EXPECT_EQ(d.companion["read"], 200);
  d.records(1, 201);
  EXPECT_EQ(d.run("menu")["title"], "1");
  EXPECT_EQ(d.run("clear")["alerts"], Json::array());
  EXPECT_EQ(core::fs::read_text(d.data / "alerts.json"), "[]");
  // Clearing empties the list but leaves the read mark at 200.
  EXPECT_EQ(d.companion["read"], 200);

  // Only the exact word "on" switches on; capitals and an empty argument switch off.
  for (auto [arg, want] : {std::pair{"on", true}, {"ON", false}, {"off", false}, {"", false}}) {
    SCOPED_TRACE(arg);
    // The answer must already show the choice made by the same call.
    EXPECT_EQ(d.run("menubar", arg)["menubar"], want);
    EXPECT_EQ(d.run("dock", arg)["dock"], want);
  }
  d.companion["alerts_notify"] = false;
  EXPECT_EQ(d.run("")["notify"], false);

  // Off the Mac opening at login refuses, either way, and stores nothing.
  for (const char* arg : {"on", "off"}) {
    try {
      d.run("login", arg);
      ADD_FAILURE() << "login " << arg << " did not refuse";
    } catch (const core::ExitRequest& e) {
      EXPECT_STREQ(e.what(), "open at login is on the Mac first");
    }
  }
  // The refusal comes before the update, so not even the key appears.
  EXPECT_FALSE(d.companion.contains("login"));
}

TEST(AlertsCommand, CheckRefreshesStaleSnapshotsAndEvaluatesEverySite) {
  Desk d("alerts-check");
  d.key = "crux-key";
  d.sites = Json::parse(R"([{"host":"old.test"},{"host":"edge.test"},{"host":"none.test"},{"host":"Empty:8080"},
                            {"host":"broken.test"}])");
  // All files carry the same name; only the modification time tells their ages apart, which is
  // what the check goes by.
  auto snapshot = [&](const std::string& key, double age) {
    const fs::path f = d.data / "cwv" / key / "20241201-0600.json";
    fs::create_directories(f.parent_path());
    core::fs::write_atomic(f, "{}");
    // Access time first, modification time second, both whole seconds.
    struct timespec times[2] = {{static_cast<time_t>(NOW - age), 0}, {static_cast<time_t>(NOW - age), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  };
  // The two sides of the age limit: 72001 seconds is fetched, 72000 is not. The snapshot of
  // broken.test is stale too, so that its fetch is tried and throws.
  snapshot("old.test", 72001);
  snapshot("edge.test", 72000);
  snapshot("broken.test", 80000);
  // The folder name that belongs to the host Empty:8080. Its only file does not match the snapshot
  // pattern, so the site counts as having none and is not fetched.
  fs::create_directories(d.data / "cwv/empty_8080");
  core::fs::write_atomic(d.data / "cwv/empty_8080/notes.json", "{}");  // not a snapshot file's name
  Err err;
  const Json st = d.run("check");
  EXPECT_EQ(d.fetched, (std::vector<std::string>{"old.test"}));
  // The failed refresh also skips the tracked searches, not the evaluation.
  EXPECT_EQ(d.refreshed, (std::vector<std::string>{"old.test", "edge.test", "none.test", "Empty:8080"}));
  // All five sites, the one with the failed refresh among them.
  EXPECT_EQ(d.evaluated.size(), 5u);
  EXPECT_EQ(err.text(), "check broken.test: no Chrome UX Report key: add yours in Settings, Connections\n");
  EXPECT_EQ(st["checked"], NOW);
  // Written by the evaluation, which stores a site's facts even when it raises nothing.
  EXPECT_TRUE(fs::exists(d.data / "alerts-state.json"));

  // The same stale snapshots without a key: nothing is fetched, so nothing throws, and broken.test
  // gets its tracked searches as the fifth.
  Desk k("alerts-check-nokey");
  k.sites = d.sites;
  fs::copy(d.data / "cwv", k.data / "cwv", fs::copy_options::recursive);
  k.run("check");
  EXPECT_TRUE(k.fetched.empty());
  EXPECT_EQ(k.refreshed.size(), 5u);

  // Without sites there is nothing to evaluate, yet the time of the check is still stored.
  Desk none("alerts-check-none");
  EXPECT_EQ(none.run("check")["checked"], NOW);
  EXPECT_TRUE(none.evaluated.empty());
}

TEST(AlertsCommand, MenuListsRunningSoonAndWaitingCrawls) {
  // Pins the clock texts below to UTC, whatever the machine's own zone is.
  Zone zone("UTC0");
  Desk d("alerts-menu");
  // With the 11 characters of host and colon the full line is 120 long, well over what the menu
  // keeps.
  const std::string long_text(120 - std::string("shop.test: ").size(), 'x');
  Json list = Json::array();
  for (int i = 0; i < 7; ++i)
    list.push_back(Json{{"ts", i}, {"host", "shop.test"}, {"text", "line " + std::to_string(i)}});
  list.push_back(Json{{"ts", 7}, {"host", "shop.test"}, {"text", long_text}});
  core::fs::write_atomic(d.data / "alerts.json", core::json::dumps(list));
  // Times run from 0 to 7, so the mark at 5 leaves 6 and 7 unread: the title is 2.
  d.companion = Json{{"read", 5}, {"menubar", true}};
  // The second job was not scheduled and must stay out of background.
  d.running = Json::parse(R"([{"run":"r1","host":"run.test","pgid":1,"scheduled":true,"kind":"crawl"},
                              {"run":"r2","host":"mine.test","pgid":2,"scheduled":false,"kind":"crawl"}])");
  // now is 00:26:40 UTC: 3600 s ahead is 01:26:40.
  d.schedules(core::json::dumps(Json::parse(R"([
    {"id":"late","host":"late.test","next":1735003601},
    {"id":"edge","host":"edge.test","next":1735003600},
    {"id":"w1","host":"www.run.test","next":1735001000},
    {"id":"w2","host":"run.test","next":1735001000},
    {"id":"half","host":"half.test","next":1735000200},
    {"id":"gsc","host":"data.test","kind":"gsc","next":1735000300},
    {"id":"off","host":"off.test","on":false,"next":1735000300,"waiting":{"why":"slots","at":1735000000}},
    {"id":"past","host":"past.test","next":1735000000},
    {"id":"wait1","host":"a.test","next":1734999000,"waiting":{"why":"slots","at":1734999820}},
    {"id":"wait2","host":"b.test","next":1734999000,"waiting":{"why":"site","at":1734999819}},
    {"id":"wait3","host":"c.test","waiting":{"why":"disk","at":1735000000}},
    {"id":"wait4","host":"d.test","next":1734999000,"waiting":{"why":"memory","at":1735000000}},
    {"id":"wait5","host":"e.test","next":1735009999,"waiting":{"why":"memory","at":1735000000}}
  ])")));
  const Json m = d.run("menu");
  EXPECT_EQ(m["title"], "2");
  ASSERT_EQ(m["lines"].size(), 5u);
  // The newest alert comes first and is cut to 90 characters.
  EXPECT_EQ(m["lines"][0].get<std::string>().size(), 90u);
  EXPECT_EQ(m["lines"][1], "shop.test: line 6");
  EXPECT_EQ(m["lines"][4], "shop.test: line 3");
  EXPECT_EQ(m["menubar"], true);
  EXPECT_EQ(m["dock"], true);
  ASSERT_EQ(m["background"].size(), 1u);
  EXPECT_EQ(m["background"][0]["sid"], "w1");
  // Ordered by due time, not by file order. late is a second too far, past is due exactly now, and
  // w1 and w2 belong to a site already crawling.
  EXPECT_EQ(m["soon"].dump(),
            R"([{"sid":"half","host":"half.test","at":"12:30 AM"},{"sid":"edge","host":"edge.test","at":"1:26 AM"}])");
  // wait3 has no next time and an unknown reason, so it shows as plain waiting. wait5 is left out
  // because its next time is still ahead, off because it is switched off.
  EXPECT_EQ(
      m["waiting"].dump(),
      R"([{"sid":"wait1","host":"a.test","why":"Waits for a Free Slot"},{"sid":"wait3","host":"c.test","why":"Waits"},)"
      R"({"sid":"wait4","host":"d.test","why":"Waits for Memory"}])");
  // The menu writes no file of its own.
  EXPECT_FALSE(fs::exists(d.data / "companion.json"));

  {
    SCOPED_TRACE("the evening, in another zone");
    Zone ny("EST5EDT,M3.2.0,M11.1.0");
    d.schedules(R"([{"id":"eve","host":"eve.test","next":1735000200}])");
    // Fifty minutes before the schedule, inside the hour. Its time is 00:30 UTC, which is 7:30 PM
    // in this zone.
    d.now = 1735000200 - 3000;
    EXPECT_EQ(d.run("menu")["soon"][0]["at"], "7:30 PM");
    EXPECT_EQ(bridge::alerts::clock_text(1734995100), "6:05 PM");
    // Nested on purpose: the zones are undone in reverse order, this one back to the eastern zone
    // and that one back to UTC.
    Zone utc("UTC0");
    EXPECT_EQ(bridge::alerts::clock_text(1735074300), "9:05 PM");
    // The Desk is shared with the scopes below, which count from the first clock again.
    d.now = NOW;
  }
  {
    SCOPED_TRACE("no schedules.json");
    fs::remove(d.data / "schedules.json");
    const Json n = d.run("menu");
    // No file means no schedules: the job is looked up, not found, and keeps an empty sid.
    EXPECT_EQ(n["background"][0]["sid"], "");
    EXPECT_EQ(n["soon"], Json::array());
    EXPECT_EQ(n["waiting"], Json::array());
  }
  {
    SCOPED_TRACE("a damaged schedules.json");
    d.schedules("[{\"id\":");
    const Json n = d.run("menu");
    // Unreadable schedules are not looked up at all, so here the key itself is absent.
    EXPECT_FALSE(n["background"][0].contains("sid"));
    EXPECT_EQ(n["soon"], Json::array());
    EXPECT_EQ(n["waiting"], Json::array());
  }
  {
    SCOPED_TRACE("a record without its host empties soon alone");
    // The missing host throws while the running job looks for its schedule. The waiting section
    // skips that record before it reads the host, because it has no waiting mark.
    d.schedules(
        R"([{"id":"w","host":"x.test","next":1734999000,"waiting":{"at":1735000000}},{"id":"nohost","next":1735000100}])");
    const Json n = d.run("menu");
    EXPECT_EQ(n["soon"], Json::array());
    EXPECT_EQ(n["waiting"].size(), 1u);
  }
  {
    SCOPED_TRACE("running jobs that cannot be listed, and a failed link upkeep");
    Desk e("alerts-menu-fail");
    e.upkeep = [] { throw std::runtime_error("the relay said no"); };
    // The second job has no scheduled mark, which also discards the first, although that one is
    // marked.
    e.running = Json::parse(R"([{"run":"r1","host":"run.test","scheduled":true},{"run":"r2","host":"x.test"}])");
    Err err;
    const Json n = e.run("menu");
    EXPECT_EQ(n["background"], Json::array());
    // The failed upkeep leaves one line on standard error and the menu still answers.
    EXPECT_EQ(err.text(), "follow: the relay said no\n");
  }
}

TEST(LoginItem, TheMacAgentAndItsBundleRule) {
  // The bundle is the outermost folder ending in .app: a nested app gives its outer one,
  // my.app.old does not count, and .App in another case is no bundle.
  struct Case {
    const char* self;
    std::optional<std::string> bundle;
  } cases[] = {
      {"/Applications/Vekra.app/Contents/Resources/engine/bin/vekra-engine", "/Applications/Vekra.app"},
      {"/Applications/Main.app/Contents/Nested/Inner.app/Contents/MacOS/x", "/Applications/Main.app"},
      {"/Users/me/my.app.old/Main.app/Contents/MacOS/x", "/Users/me/my.app.old/Main.app"},
      {"/Applications/Vekra.App/Contents/MacOS/x", std::nullopt},
      {"/home/me/vekra/build/bin/vekra-engine", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.self);
    EXPECT_EQ(bridge::alerts::bundle_of(c.self), c.bundle);
  }

  const fs::path home = vekra_test::fresh_dir("login-home");
  // The ampersand in the path checks that the agent's text is escaped as XML.
  bridge::alerts::Login mac{vekra_paths::Os::Mac, home.string(), "/Applications/Vekra & Co.app/Contents/MacOS/engine"};
  const fs::path agent = home / "Library/LaunchAgents/app.vekra.companion.plist";
  EXPECT_EQ(bridge::alerts::login_path(mac), agent.string());
  bridge::alerts::login_item(false, mac);  // nothing to remove
  EXPECT_FALSE(fs::exists(agent));
  bridge::alerts::login_item(true, mac);
  // Switching on twice must end in the same single file.
  bridge::alerts::login_item(true, mac);
  EXPECT_EQ(
      core::fs::read_text(agent),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n"
      "\t<key>Label</key>\n\t<string>app.vekra.companion</string>\n"
      "\t<key>ProcessType</key>\n\t<string>Interactive</string>\n"
      "\t<key>ProgramArguments</key>\n\t<array>\n"
      "\t\t<string>/usr/bin/open</string>\n\t\t<string>-g</string>\n\t\t<string>-a</string>\n"
      "\t\t<string>/Applications/Vekra &amp; Co.app</string>\n"
      "\t\t<string>--args</string>\n\t\t<string>--menubar</string>\n"
      "\t</array>\n"
      "\t<key>RunAtLoad</key>\n\t<true/>\n"
      "</dict>\n</plist>\n");
  // One entry in the folder: neither a temporary file nor a second agent is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(agent.parent_path()), fs::directory_iterator()), 1);
  bridge::alerts::login_item(false, mac);
  EXPECT_FALSE(fs::exists(agent));

  // A program outside any bundle has no app to open at login, so switching on refuses.
  bridge::alerts::Login dev{vekra_paths::Os::Mac, home.string(), "/Users/me/src/build/bin/vekra-engine"};
  EXPECT_THROW(
      {
        try {
          bridge::alerts::login_item(true, dev);
        } catch (const core::ExitRequest& e) {
          EXPECT_STREQ(e.what(), "open at login works from the installed app only");
          // Caught to compare the message, then thrown on so that EXPECT_THROW sees the type.
          throw;
        }
      },
      core::ExitRequest);
  bridge::alerts::login_item(false, dev);  // turning it off works from any copy
  // Elsewhere both directions refuse, off included, unlike the copy outside a bundle above.
  for (auto os : {vekra_paths::Os::Windows, vekra_paths::Os::Linux}) {
    bridge::alerts::Login other{os, home.string(), mac.self};
    EXPECT_THROW(bridge::alerts::login_item(true, other), core::ExitRequest);
    EXPECT_THROW(bridge::alerts::login_item(false, other), core::ExitRequest);
  }
  EXPECT_FALSE(fs::exists(agent));
}

}  // namespace
