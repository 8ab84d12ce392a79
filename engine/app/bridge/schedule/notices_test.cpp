// Notices and sounds (the log line, each platform's command line, a stand-in
// notify-send) and the flags of a crawl with their comparison.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/bridge/schedule/schedule.h"
#include "app/bridge/schedule/schedule_test_support.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"
#include "vekra_paths/fake_host.h"

namespace {

using namespace bridge::schedule;
using core::Json;
namespace fs = std::filesystem;
using namespace sched_test;
using vekra_paths::Os;

TEST(Notices, TheLogKeepsTitleAndTextWholeInAscii) {
  const fs::path log = vekra_test::fresh_dir("notice-log") / "n.log";
  // The null host shows that the log path works without a machine.
  Notices n{nullptr, log.string()};
  // The title is longer than the 80 characters a desktop notice may have, yet the log must hold
  // all 100. The last character of the text lies beyond 16 bits, so JSON writes it as a pair of
  // escapes.
  notify(std::string(100, 'T'), "caf\xC3\xA9 \xF0\x9F\x98\x80", n);
  notify("two", "", n);
  EXPECT_EQ(core::fs::read_file(log),
            "{\"title\": \"" + std::string(100, 'T') +
                "\", \"text\": \"caf\\u00e9 \\ud83d\\ude00\"}\n{\"title\": \"two\", \"text\": \"\"}\n");
  // The folder "no" was never made, so the file cannot be opened and notify must throw rather than
  // lose the notice.
  Notices bad{nullptr, (log.parent_path() / "no" / "such.log").string()};
  EXPECT_THROW(notify("a", "b", bad), core::Error);
}

TEST(Notices, EachPlatformQuotesForItsOwnTool) {
  // The three bytes in the text are the right curly quote in UTF-8, which PowerShell also reads as
  // a single quote.
  const auto win = notice_argv(Os::Windows, "it's", "\xE2\x80\x99q");
  // Checked with ASSERT because the lines below index element 4, the script itself.
  ASSERT_EQ(win.size(), 5u);
  EXPECT_NE(win[4].find("CreateTextNode('it''s')"), std::string::npos) << win[4];
  EXPECT_NE(win[4].find("CreateTextNode('\xE2\x80\x99\xE2\x80\x99q')"), std::string::npos) << win[4];
  // The input holds a backslash followed by a double quote. Each gets its own backslash, which
  // makes four characters out of two.
  EXPECT_EQ(
      notice_argv(Os::Mac, "t", "a\\\"b"),
      (std::vector<std::string>{"/usr/bin/osascript", "-e", "display notification \"a\\\\\\\"b\" with title \"t\""}));
  EXPECT_EQ(notice_argv(Os::Linux, "t", "x"),
            (std::vector<std::string>{"notify-send", "--app-name=Vekra SEO Platform", "--icon=vekra-app", "t", "x"}));
}

TEST(Notices, LinuxShowsThroughNotifySendCutAndBounded) {
  Tools tools("notice-tools");
  Notices n;
  notify("nothing to show with", "no notify-send", n);  // no tool: no notice, no failure
  tools.add("notify-send");
  notify(std::string(100, 'T'), std::string(300, 'x'), n);
  // Comparing the whole list also shows that the tool ran exactly once. The title is cut from 100
  // to 80 characters and the text from 300 to 220.
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{"--app-name=Vekra SEO Platform --icon=vekra-app " +
                                                     std::string(80, 'T') + " " + std::string(220, 'x')}));
  // One that hangs is stopped at the limit and the call returns.
  write_tool(tools.dir / "bin" / "notify-send", "#!/bin/sh\necho started >> \"$SC_DIR/calls\"\nexec /bin/sleep 25\n");
  // The limit is far below the 25 seconds the script sleeps. The script notes "started" before it
  // sleeps, so the last check tells a tool that was stopped from one that never ran.
  n.linux_timeout = 1;
  notify("t", "x", n);
  EXPECT_EQ(tools.calls().back(), "started");
}

TEST(Notices, SoundsPickThePlatformsPlayer) {
  vekra_paths::FakeHost win(Os::Windows);
  Notices nw{&win, ""};
  // The fake host has no files yet, so the missing tada.wav leads to the built-in sound.
  EXPECT_EQ(sound_argv("Hero", nw).back(),
            "[System.Media.SystemSounds]::Asterisk.Play(); Start-Sleep -Milliseconds 800");
  win.files.insert("D:\\Win\\Media\\tada.wav");
  // The file is found only once SystemRoot points to the folder it was placed in; without it the
  // path would begin with C:\Windows.
  win.env["SystemRoot"] = "D:\\Win";
  EXPECT_EQ(sound_argv("Hero", nw).back(), "(New-Object Media.SoundPlayer 'D:\\Win\\Media\\tada.wav').PlaySync()");
  EXPECT_THROW(sound_argv("hero", nw), core::Error);

  vekra_paths::FakeHost lin(Os::Linux);
  // The search for programs needs a PATH, and the players added below are placed in this folder.
  lin.env["PATH"] = "/bin";
  Notices nl{&lin, ""};
  EXPECT_TRUE(sound_argv("Hero", nl).empty()) << "no player";
  lin.executables.insert("/bin/paplay");
  // A player alone is not enough: paplay is chosen only after bell.oga exists as well.
  EXPECT_TRUE(sound_argv("Hero", nl).empty()) << "paplay without the file";
  lin.files.insert("/usr/share/sounds/freedesktop/stereo/bell.oga");
  EXPECT_EQ(sound_argv("Hero", nl),
            (std::vector<std::string>{"paplay", "/usr/share/sounds/freedesktop/stereo/bell.oga"}));
  // paplay and its file are still there, so this shows that canberra-gtk-play comes first.
  lin.executables.insert("/bin/canberra-gtk-play");
  EXPECT_EQ(sound_argv("Hero", nl), (std::vector<std::string>{"canberra-gtk-play", "-i", "bell"}));

  vekra_paths::FakeHost mac(Os::Mac);
  Notices nm{&mac, ""};
  // No file was added to the fake host: on macOS the path is built without looking for it.
  EXPECT_EQ(sound_argv("Ping", nm), (std::vector<std::string>{"/usr/bin/afplay", "/System/Library/Sounds/Ping.aiff"}));
}

// A check library with an alias, a guess and a retired check.
class Flags : public ::testing::Test {
 protected:
  // The library is state shared by the whole process, so each test starts it from a small folder
  // of its own.
  void SetUp() override {
    const fs::path dir = vekra_test::fresh_dir("flags-lib");
    core::fs::write_atomic(
        dir / "library.json",
        R"({"aliases":{"OLD-1":"PG-1"},"checks":{"PG-1":{"title":"Library title"},"G-1":{"guess":true}}})");
    core::fs::write_atomic(dir / "retired.json", R"({"ids":["R-1"]})");
    vekra_library::init(dir);
    runs = vekra_test::fresh_dir("flags-runs");
  }
  // Starts the library again without the test's folder, so later tests do not see its aliases and
  // retired checks.
  void TearDown() override { vekra_library::init(); }
  // Writes the file where flags_of looks for it; a second call for the same run replaces the
  // first.
  void summary(const std::string& run, const std::string& json) {
    fs::create_directories(runs / run);
    core::fs::write_atomic(runs / run / "checks_summary.json", json);
  }
  fs::path runs;
};

TEST_F(Flags, AliasesFoldIntoThePrimaryAndGuessesAndRetiredChecksAreLeftOut) {
  summary("now", R"([{"check":"OLD-1","findings":2,"pages_judged":40,"title":"old"},
                     {"check":"PG-1","findings":5,"pages_judged":30},
                     {"check":"G-1","findings":9,"pages_judged":9},
                     {"check":"R-1","findings":9,"pages_judged":9},
                     {"check":"X-1","findings":null,"pages_judged":"7","title":"Own"}])");
  // PG-1 takes the larger of 2 and 5 findings and the larger of 40 and 30 pages, from two
  // different records. X-1 shows null read as 0, the text "7" read as 7, and its own title kept
  // because the library has no entry for it.
  EXPECT_EQ(flags_of((runs / "now").string()), (Json{{"PG-1", {5, "Library title", 40}}, {"X-1", {0, "Own", 7}}}));
  // A missing summary gives no flags, whereas a record without "check" just below is an error.
  EXPECT_EQ(flags_of((runs / "none").string()), Json::object());
  summary("bad", R"([{"findings":1}])");
  EXPECT_THROW(flags_of((runs / "bad").string()), core::Error);
}

TEST_F(Flags, AFixNeedsFourFifthsOfThePagesJudgedBefore) {
  // Each check tests one case: A sits exactly on the limit with 80 of 100 pages, B is one page
  // short, C still has findings, D is gone afterwards, and E goes from 0 to 6 findings.
  summary("before", R"([{"check":"A","findings":3,"pages_judged":100,"title":"A then"},
                        {"check":"B","findings":3,"pages_judged":100},
                        {"check":"C","findings":4,"pages_judged":10},
                        {"check":"D","findings":1,"pages_judged":10},
                        {"check":"E","findings":0,"pages_judged":10}])");
  summary("after", R"([{"check":"A","findings":0,"pages_judged":80,"title":"A now"},
                       {"check":"B","findings":0,"pages_judged":79},
                       {"check":"C","findings":2,"pages_judged":10},
                       {"check":"E","findings":6,"pages_judged":10,"title":"E"}])");
  Json d = issue_diff(runs.string(), "x/after", "before");
  // The sums are 0 + 0 + 2 + 6 = 8 now and 3 + 3 + 4 + 1 + 0 = 11 before. The fixed entry carries
  // the title and count from the earlier crawl, and with no database there is no "was_fix".
  EXPECT_EQ(d, (Json{{"compared_with", "before"},
                     {"known", true},
                     {"new", Json::array({{"E", "E", 6}})},
                     {"fixed", Json::array({{"A", "A then", 3}})},
                     {"before", {{"A", 3}, {"B", 3}, {"C", 4}, {"D", 1}, {"E", 0}}},
                     {"flags", 8},
                     {"was_flags", 11}}));
  // An empty name leads to the runs folder itself, which holds no summary, so the comparison is
  // unknown.
  EXPECT_EQ(issue_diff(runs.string(), "after", ""), (Json{{"compared_with", ""}, {"known", false}}));
  EXPECT_EQ(issue_diff(runs.string(), "nothing", "before"), (Json{{"compared_with", "before"}, {"known", false}}));
}

TEST_F(Flags, ThePreviousCrawlsMustFixChecksComeFromItsOwnFindings) {
  // Before: A had a finding that must be fixed and is resolved now; B's findings were all to review; the
  // alias OLD-1 of PG-1 had one that must be fixed; C had no flags. After: B has a finding to fix now.
  summary("before", R"([{"check":"A","findings":2,"pages_judged":10},{"check":"B","findings":3,"pages_judged":10},
                        {"check":"OLD-1","findings":1,"pages_judged":10},{"check":"C","findings":0,"pages_judged":10}])");
  summary("after", R"([{"check":"A","findings":0,"pages_judged":10},{"check":"B","findings":1,"pages_judged":10},
                       {"check":"PG-1","findings":1,"pages_judged":10}])");
  {
    // The block closes the database before issue_diff opens it for reading.
    auto db = core::sqlite::open_rw((runs / "before" / "crawl.sqlite").string(), true);
    db.exec("CREATE TABLE findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT)");
    // A has one finding of each severity, so a single "fail" among others must be enough.
    db.exec(
        "INSERT INTO findings VALUES('A','/a','e','review'), ('A','/b','e','fail'), ('B','/a','e','review'),"
        "('B','/b','e','review'), ('B','/c','e','review'), ('OLD-1','/a','e','fail')");
  }
  const Json d = issue_diff(runs.string(), "after", "before");
  // B had findings but none that failed, and C had none at all. OLD-1 shows up as PG-1 because
  // both the summary and the findings are folded to the primary id.
  EXPECT_EQ(d["was_fix"], (Json::array({"A", "PG-1"})));
  // Without the previous crawl's database the comparison cannot say, and leaves the list out.
  fs::remove(runs / "before" / "crawl.sqlite");
  // Only this key goes missing; the comparison itself does not depend on the database.
  EXPECT_FALSE(issue_diff(runs.string(), "after", "before").contains("was_fix"));
}

}  // namespace
