/*
 * Checks how the browser is launched, driven over its debugging pipe and closed, partly on plain
 * values such as argument lists and messages, partly against a running browser. The browser tests
 * share a fixture that starts a local web server; a test registers its answers there before it
 * navigates, then compares what the browser reports with the hits the server counted. Failed
 * starts are staged with small scripts or programs that exit at once. Environment variables belong
 * to the whole process, so the tests that change them undo it before they end.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "core/fs.h"
#include "core/text.h"

#include "core/errors.h"
#include "tests/support/test_env.h"
#include "vekra_browser/test_browser.h"
#include "vekra_browser/vekra_browser.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_render/vekra_render.h"

namespace vb = vekra_browser;
namespace farm = vekra_test::farm;
using farm::Exchange;

namespace {

// Compares whole arguments, so a flag that carries a value must be asked for with that value, as
// in --user-data-dir=/tmp/p.
bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(LaunchArgs, QuietFlagsAlwaysSandboxOnlyOffAsRoot) {
  vb::LaunchOptions o;
  o.program = "/usr/lib/chromium/chromium";
  // The same options go through both cases, so any difference in the list can come only from the
  // root argument.
  for (bool root : {false, true}) {
    auto a = vb::launch_args(o, "/tmp/p", root);
    EXPECT_EQ(a.front(), o.program);
    // Compares against root itself, which holds both directions: present for root, where Chromium
    // refuses to run sandboxed, and absent for an ordinary user.
    EXPECT_EQ(has(a, "--no-sandbox"), root);
    for (const char* f : {"--remote-debugging-pipe", "--headless", "--user-data-dir=/tmp/p", "--no-first-run",
                          "--disable-background-networking", "--disable-component-update", "--disable-sync",
                          "--no-pings", "--disable-breakpad", "--metrics-recording-only"})
      EXPECT_TRUE(has(a, f)) << f;
    // Never a debugging port: nothing else on the machine may reach the browser.
    for (const auto& s : a) EXPECT_EQ(s.find("--remote-debugging-port"), std::string::npos);
    // Only the last --disable-features counts: ours is the only one.
    EXPECT_EQ(std::count_if(a.begin(), a.end(), [](const std::string& s) { return s.starts_with("--disable-features="); }), 1);
  }
  o.headless = false;
  o.proxy_server = "127.0.0.1:9";
  // In Chromium's bypass rules <-loopback> takes away the built-in exception for local addresses,
  // so requests to them go through the proxy too.
  o.proxy_bypass = {"<-loopback>", "site.test"};
  auto a = vb::launch_args(o, "/tmp/p", false);
  EXPECT_FALSE(has(a, "--headless"));
  EXPECT_TRUE(has(a, "--proxy-server=127.0.0.1:9"));
  // The two entries become one flag, joined with a semicolon in the order given.
  EXPECT_TRUE(has(a, "--proxy-bypass-list=<-loopback>;site.test"));
}

TEST(FindBrowser, DebianLauncherIsSkipped) {
  const auto dir = vekra_test::fresh_dir("launcher");
  core::fs::write_atomic(dir / "other", "#!/bin/sh\nexec /opt/x \"$@\"\n");
  // A script that hands over to some other program is returned as it is, and so is a path that
  // does not exist.
  EXPECT_EQ(vb::past_launcher((dir / "other").string()), (dir / "other").string());
  EXPECT_EQ(vb::past_launcher("/nonexistent/chromium"), "/nonexistent/chromium");
  // The remaining checks name the real binary, so they run only on a machine that has it at this
  // path.
  if (std::filesystem::exists("/usr/lib/chromium/chromium")) {
    // The target is spelled with a shell variable: APPNAME=chromium must be put into both places
    // of /usr/lib/$APPNAME/$APPNAME to give /usr/lib/chromium/chromium.
    core::fs::write_atomic(dir / "chromium", "#!/bin/sh\nAPPNAME=chromium\nexec /usr/lib/$APPNAME/$APPNAME\n");
    EXPECT_EQ(vb::past_launcher((dir / "chromium").string()), "/usr/lib/chromium/chromium");
    auto found = vb::find_browser();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, "/usr/lib/chromium/chromium");
  }
}

TEST(BrowserStart, FailureSaysWhy) {
  vb::LaunchOptions o;
  o.start_timeout = 10;
  // The folder is made fresh and nothing is written into it, so this path names no program and the
  // start itself fails.
  o.program = (vekra_test::fresh_dir("nochrome") / "chromium").string();
  try {
    vb::Browser b(o);
    FAIL() << "started a missing program";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "BrowserStartError");
    EXPECT_NE(std::string(e.what()).find("could not be started"), std::string::npos) << e.what();
  }
  // A program that ends at once instead of answering.
  o.program = "/bin/false";
  o.extra_args.clear();
  try {
    vb::Browser b(o);
    FAIL() << "a program that ends was taken for a browser";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "BrowserStartError");
    EXPECT_NE(std::string(e.what()).find("ended before answering"), std::string::npos) << e.what();
  }
}

// Processes of a process group that still run (zombies left to a parent
// that does not reap them do not count).
int live_in_group(pid_t pgid) {
  int n = 0;
  // Processes may take a moment to die after the signal, so the count is repeated up to 50 times,
  // 100 ms apart, about five seconds in all. The first zero ends the wait; otherwise the last
  // count is returned.
  for (int tries = 0; tries < 50; ++tries) {
    n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::string name = e.path().filename();
      // Only the entries of /proc named by digits alone are processes.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat;
      // A process can end between the listing and this read; it is then simply not counted.
      try {
        stat = core::fs::read_file(e.path() / "stat");
      } catch (...) {
        continue;
      }
      // The command name stands in parentheses and may itself hold spaces or a closing
      // parenthesis, so the last one marks its end. In "42 (a) b) S 1 42" the text two places
      // after it is "S 1 42": state, parent, group.
      size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 4 >= stat.size()) continue;
      std::istringstream in(stat.substr(close + 2));
      char state;
      long ppid, pgrp;
      in >> state >> ppid >> pgrp;
      if (pgrp == pgid && state != 'Z') ++n;
    }
    if (n == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return n;
}

// The browser tests talk to the farm's own server, so nginx is switched off for them.
farm::FarmOptions no_nginx() {
  farm::FarmOptions o;
  o.nginx = false;
  return o;
}

// Gives each test a farm of its own, so the handlers and hit counts of one test do not reach the
// next.
class BrowserFarm : public ::testing::Test {
 protected:
  void SetUp() override {
    VEKRA_NEED_BROWSER();
    f = std::make_unique<farm::Farm>(vekra_test::fresh_dir("browser-farm"), no_nginx());
  }
  // Outlives the Browser objects, which are locals of the test bodies, so the server is still
  // there while a browser shuts down.
  std::unique_ptr<farm::Farm> f;
};

TEST_F(BrowserFarm, PageAnswerRawBodyDomAndTrackersBlocked) {
  const std::string tracker = "www.google-analytics.com";
  // The tracker's script address carries the farm server's port, so a request that slipped through
  // could be counted by the /collect.js handler.
  const int port = f->server().port();
  const std::string body =
      "<!DOCTYPE html><html><head><title>Farm page</title>"
      "<script src=\"http://" + tracker + ":" + std::to_string(port) + "/collect.js\"></script></head>"
      "<body><h1>Raw</h1><img src=\"/pixel.png\">"
      "<script>var p = document.createElement('p'); p.id = 'made'; p.textContent = 'by script';"
      "document.body.appendChild(p);</script></body></html>";
  // X-Twice is sent twice because the protocol joins repeated fields into one value; they must
  // come out as two headers again.
  f->server().on("/page", [&](Exchange& x) {
    x.respond(200, body, {{"Content-Type", "text/html; charset=utf-8"}, {"X-Twice", "one"}, {"X-Twice", "two"}});
  });
  f->server().on("/pixel.png", farm::handlers::status(200, "GIF89a", {{"Content-Type", "image/gif"}}));
  f->server().on("/collect.js", farm::handlers::status(200, "window.tracked = 1;", {{"Content-Type", "text/javascript"}}));

  vb::Browser b(vb::testing::confined(*f, {tracker}));
  EXPECT_NE(b.product().find("Chrome"), std::string::npos) << b.product();
  auto tab = b.new_tab();
  // Set before navigating, so the page's very first requests already pass through it.
  tab->block_requests([](const std::string& url) { return vekra_render::is_tracker_url(url); });
  vb::Navigation nav = tab->navigate(f->server_url("site.test", "/page"), 30);
  // Stops the test here on failure, since everything below reads the response.
  ASSERT_TRUE(nav.answered) << nav.error;
  EXPECT_TRUE(nav.loaded);
  EXPECT_TRUE(tab->wait_idle(5));
  EXPECT_EQ(nav.response.status, 200);
  ASSERT_TRUE(nav.has_body);
  // The body is the text the server sent, without the paragraph the page's script adds; that one
  // shows only in dom().
  EXPECT_EQ(nav.response.body, body);
  ASSERT_NE(nav.response.get("content-type"), nullptr);
  // Header lookup ignores case: the same field is asked for in small and in capital letters.
  EXPECT_EQ(*nav.response.get("CONTENT-TYPE"), "text/html; charset=utf-8");
  std::vector<std::string> twice;
  for (const auto& [k, v] : nav.response.headers)
    if (k == "X-Twice" || k == "x-twice") twice.push_back(v);
  EXPECT_EQ(twice, (std::vector<std::string>{"one", "two"}));

  std::string dom = tab->dom();
  EXPECT_NE(dom.find("<p id=\"made\">by script</p>"), std::string::npos) << dom;
  EXPECT_TRUE(dom.starts_with("<!DOCTYPE html>")) << dom.substr(0, 40);

  EXPECT_EQ(f->server().hits("/pixel.png"), 1);  // the page's own requests go out
  EXPECT_EQ(f->server().hits("/collect.js"), 0);  // the tracker's never do
  EXPECT_GE(tab->blocked(), 1);
}

TEST_F(BrowserFarm, RedirectComesBackUnfollowed) {
  f->server().on("/moved", farm::handlers::redirect(302, "/target"));
  f->server().on("/target", farm::handlers::status(200, "<p>target</p>"));
  vb::Browser b(vb::testing::confined(*f));
  auto tab = b.new_tab();
  // The predicate blocks nothing, so a missing hit on /target cannot be explained by blocking.
  tab->block_requests([](const std::string&) { return false; });
  vb::Navigation nav = tab->navigate(f->server_url("site.test", "/moved"), 30);
  ASSERT_TRUE(nav.answered) << nav.error;
  EXPECT_EQ(nav.response.status, 302);
  EXPECT_TRUE(nav.response.is_redirect());
  ASSERT_NE(nav.response.get("location"), nullptr);
  EXPECT_EQ(*nav.response.get("location"), "/target");
  // Gives a redirect that was followed after all the time to reach the server before the hits are
  // counted.
  tab->wait_idle(2);
  EXPECT_EQ(f->server().hits("/target"), 0);
}

TEST_F(BrowserFarm, ResourceFromThePageAndFailures) {
  f->server().on("/style.css", farm::handlers::status(200, "body{color:red}", {{"Content-Type", "text/css"}}));
  f->server().on("/", farm::handlers::status(200, "<p>home</p>"));
  vb::Browser b(vb::testing::confined(*f));
  auto tab = b.new_tab();
  // A page has to be loaded first, because the stylesheet is then fetched from within it.
  ASSERT_TRUE(tab->navigate(f->server_url("site.test", "/"), 30).answered);
  vb::Navigation css = tab->fetch_resource(f->server_url("site.test", "/style.css"), 30);
  ASSERT_TRUE(css.answered) << css.error;
  EXPECT_EQ(css.response.status, 200);
  EXPECT_EQ(css.response.body, "body{color:red}");
  EXPECT_EQ(*css.response.get("content-type"), "text/css");

  // A name outside the farm resolves nowhere: an error, never a request out.
  vb::Navigation out = tab->navigate("http://example.com/", 30);
  EXPECT_FALSE(out.answered) << out.response.status << " " << out.response.url;
  EXPECT_FALSE(out.error.empty());
}

// Under a long temporary folder (a build's own TMPDIR of 90 characters),
// where the browser's socket would not fit, the browser still starts: its
// profile and temporary files go to a short folder.
TEST_F(BrowserFarm, ALongTemporaryFolderStillStarts) {
  const char* was = std::getenv("TMPDIR");
  // A copy, since setenv may invalidate the pointer getenv returned; afterwards was serves only to
  // tell unset from set.
  const std::string kept = was ? was : "";
  // Each round of the loop below adds 22 characters with the slash, so a path of 40 grows to 62,
  // 84 and 106 and stops there.
  std::filesystem::path deep = vekra_test::fresh_dir("long-tmp");
  while (deep.string().size() < 90) deep /= "a-folder-of-the-build";
  std::filesystem::create_directories(deep);
  ::setenv("TMPDIR", deep.c_str(), 1);
  // Errors are caught here rather than left to end the test, so that TMPDIR is put back below.
  try {
    vb::Browser b(vb::testing::confined(*f));
    EXPECT_FALSE(b.product().empty());
    b.close();
  } catch (const core::Error& e) {
    ADD_FAILURE() << e.what();
  }
  if (was) ::setenv("TMPDIR", kept.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST_F(BrowserFarm, CloseEndsTheWholeBrowser) {
  vb::Browser b(vb::testing::confined(*f));
  // Read before closing, then used as the id of the process group whose members are counted.
  pid_t pid = b.pid();
  ASSERT_GT(pid, 0);
  b.close();
  EXPECT_TRUE(b.exited());
  EXPECT_EQ(live_in_group(pid), 0);  // no process of its group is left
  // The connection object can still be used after close; a command on it must throw instead of
  // waiting for an answer.
  EXPECT_THROW(b.cdp().call("Browser.getVersion", core::Json::object(), {}, 2), core::Error);
}

}  // namespace

// A browser that could not be started is said with its own last line, the
// cause it names; only one that said nothing may be missing.
TEST(BrowserStart, ABrowserThatEndsIsSaidWithItsOwnLastLine) {
  auto dir = vekra_test::fresh_dir("dying-browser");
  auto script = dir / "chromium";
  core::fs::write_atomic(script,
                         "#!/bin/sh\necho '[1:2:ERROR:process_singleton_posix.cc(1)] Socket path too long' >&2\n"
                         "exit 1\n");
  // Without the execute permission the start would fail earlier, with a different message.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  vb::LaunchOptions o;
  o.start_timeout = 10;
  o.program = script.string();
  // Stays empty if the browser starts after all, and the comparison below then fails.
  std::string why;
  try {
    vb::Browser b(o);
  } catch (const core::Error& e) {
    why = e.what();
  }
  const std::string lead =
      std::string(vekra_paths::CHROME_NAME) + " could not be started on " + std::string(vekra_paths::THIS);
  // The first line of the message gives the cause, and what the browser itself wrote follows in
  // parentheses.
  EXPECT_EQ(vb::not_started(why, "the PDF could not be made"),
            lead + ", so the PDF could not be made: the browser " + script.string() +
                " did not start: it ended before answering (it said: [1:2:ERROR:process_singleton_posix.cc(1)] Socket "
                "path too long)");
  // A long path to the browser never cuts the sentence around it, and so its
  // cause; only the browser's own line is bounded.
  const std::string deep = "/" + std::string(150, 'd') + "/chromium";
  EXPECT_EQ(vb::not_started("the browser " + deep + " did not start: it did not answer within 2 s\n" +
                                std::string(300, 'z'),
                            "the PDF could not be made"),
            lead + ", so the PDF could not be made: the browser " + deep +
                " did not start: it did not answer within 2 s (it said: " + core::text::cut(std::string(300, 'z'), 120) +
                ")");
  // The question whether it is installed appears only for this form, where the program never ran
  // and so said nothing.
  EXPECT_EQ(vb::not_started("the browser /x/chromium could not be started: no such file", "pages were not rendered"),
            lead +
                " (is it installed?), so pages were not rendered: the browser /x/chromium could not be started: no "
                "such file");
}

TEST(BrowserStart, TheEnginesSecretsStayOutOfTheBrowsersEnvironment) {
  auto dir = vekra_test::fresh_dir("envdump");
  auto script = dir / "chromium";
  // The script writes the environment it was given to a file and exits, so the start fails but the
  // evidence stays.
  core::fs::write_atomic(script, "#!/bin/sh\nenv > \"" + (dir / "env.txt").string() + "\"\nexit 1\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ::setenv("VEKRA_SITE_ACCESS", "{\"user\": \"u\"}", 1);
  ::setenv("VEKRA_ALLOW_SECRET", "{\"value\": \"s\"}", 1);
  ::setenv("VEKRA_CRUX_KEY", "crux", 1);
  vb::LaunchOptions o;
  o.start_timeout = 10;
  o.program = script.string();
  o.env["KEPT"] = "yes";
  EXPECT_THROW(vb::Browser b(o), core::Error);
  ::unsetenv("VEKRA_SITE_ACCESS");
  ::unsetenv("VEKRA_ALLOW_SECRET");
  ::unsetenv("VEKRA_CRUX_KEY");
  std::string env = core::fs::read_text(dir / "env.txt");
  // Shows that variables set through the options do arrive, so the missing names below are not due
  // to an empty environment.
  EXPECT_NE(env.find("KEPT=yes"), std::string::npos);
  // The names are searched for, not the values, so even an empty variable would be noticed.
  for (const char* s : {"VEKRA_SITE_ACCESS", "VEKRA_ALLOW_SECRET", "VEKRA_CRUX_KEY"})
    EXPECT_EQ(env.find(s), std::string::npos) << s;
}
