// Child engines against the stand-in modules of the test engine.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>

#include "app/bridge/jobs/jobs.h"
#include "app/bridge/jobs/test_support.h"
#include "core/text.h"

using bridge::EngineOptions;
using bridge_test::Capture;

namespace {

EngineOptions plan(const char* module_var, const std::string& actions) {
  EngineOptions o;
  o.env[module_var] = actions;
  return o;
}

class Engine : public ::testing::Test {
 protected:
  // Runs before each Engine test; those that need another module table call reinit afterwards, in
  // their own body.
  void SetUp() override { bridge_test::standin_context(); }
};

}  // namespace

TEST_F(Engine, RelaysIndentedKeepsTagsAndTheTail) {
  Capture out;
  // In the raw string \t stays two characters, a JSON escape; the expected texts below hold a real
  // tab.
  auto o = plan("VEKRA_STANDIN_VEKRA_RENDER",
                R"([["print", "STEP 1/2 child step"], ["print", "@PAGE\thttps://x/\t200"],
                    ["print", "RESULT {}"], ["print", "trailing   "], ["args"]])");
  std::string tail = bridge::engine({"vekra_render", "run-a", "--sample", "5"}, o);
  // The two leading blanks exist only in the relay, and only on untagged lines. Trailing blanks
  // are cut before a line is both relayed and stored, so they are gone from both texts.
  EXPECT_EQ(out.text(),
            "  STEP 1/2 child step\n@PAGE\thttps://x/\t200\n  RESULT {}\n  trailing\n"
            "  args: run-a --sample 5\n");
  EXPECT_EQ(tail, "STEP 1/2 child step\n@PAGE\thttps://x/\t200\nRESULT {}\ntrailing\nargs: run-a --sample 5");
}

TEST_F(Engine, TailKeepsTheLastFortyLines) {
  Capture out;
  std::string tail = bridge::engine({"vekra_checks", "r"}, plan("VEKRA_STANDIN_VEKRA_CHECKS", R"([["lines", 45, "line "]])"));
  auto lines = core::text::split(tail, "\n");
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.front(), "line 6");
  EXPECT_EQ(lines.back(), "line 45");
  EXPECT_NE(out.text().find("  line 1\n"), std::string::npos);  // relayed, all of them
}

TEST_F(Engine, NothingPrintedAndExitZeroGivesEmptyText) {
  Capture out;
  EXPECT_EQ(bridge::engine({"vekra_checks"}, plan("VEKRA_STANDIN_VEKRA_CHECKS", "[]")), "");
  EXPECT_EQ(out.text(), "");
}

TEST_F(Engine, NonZeroExitIsAnExitRequestWithTheLastLine) {
  // The last stored line is stripped on both sides ("  two  " gives "two") and may be a tagged
  // one. With no output at all the message ends after the code, without a colon.
  struct Case {
    const char* actions;
    const char* message;
  } cases[] = {
      {R"([["print", "one"], ["print", "  two  "], ["exit", 3]])", "vekra_checks stopped with exit code 3: two"},
      {R"([["exit", 1]])", "vekra_checks stopped with exit code 1"},
      {R"([["print", "x"], ["print", "@ERROR\tboom"], ["exit", 2]])",
       "vekra_checks stopped with exit code 2: @ERROR\tboom"},
  };
  for (const auto& c : cases) {
    Capture out;
    try {
      bridge::engine({"vekra_checks", "r"}, plan("VEKRA_STANDIN_VEKRA_CHECKS", c.actions));
      // ADD_FAILURE records the failure and goes on, so the remaining cases still run; FAIL would
      // leave the test here.
      ADD_FAILURE() << c.actions;
    } catch (const core::ExitRequest& e) {
      EXPECT_EQ(e.message.value_or(""), c.message);
    }
  }
}

// A module ended from outside (the out-of-memory killer, a crash) is told as
// a sentence saying what to do, never as its last protocol line; a stop
// request's signal keeps the plain form the job's stop words build on.
TEST_F(Engine, AModuleEndedByASignalIsToldWithWhatToDo) {
  // A signal reaches engine as a negative exit code, so 9 arrives as -9 and is turned back for the
  // sentence. Code -15 is exempt and keeps the plain form with the last line.
  struct Case {
    const char* name;
    const char* module;
    const char* actions;
    const char* message;
  } cases[] = {
      {"the crawler killed mid-fetch", "vekra_crawl", R"([["print", "@CHG\t0\t0"], ["kill-self", 9]])",
       "The crawler (vekra_crawl) was killed by signal 9 (SIGKILL) before it finished: most often "
       "the computer ran out of memory or another program ended it. Resume the crawl: everything it fetched is "
       "kept."},
      {"the checks crashed", "vekra_checks", R"([["print", "checking"], ["kill-self", 11]])",
       "The checks (vekra_checks) was killed by signal 11 (SIGSEGV) before it finished: most "
       "often the computer ran out of memory or another program ended it. The pages are kept: run the checks "
       "again (Run the Checks on the crawl)."},
      {"the tickets killed", "vekra_tickets", R"([["kill-self", 9]])",
       "The tickets step (vekra_tickets) was killed by signal 9 (SIGKILL) before it finished: most "
       "often the computer ran out of memory or another program ended it. The pages are kept: run the checks "
       "again (Run the Checks on the crawl)."},
      {"a stop request", "vekra_checks", R"([["print", "checking"], ["kill-self", 15]])",
       "vekra_checks stopped with exit code -15: checking"},
  };
  // engine checks the module table before it starts anything, so all three modules must be listed
  // or the cases would end in ModuleMissing.
  bridge::reinit({.self = "", .launcher = VEKRA_STANDIN_BIN, .modules = {"vekra_crawl", "vekra_checks", "vekra_tickets"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Capture out;
    std::string var = std::string("VEKRA_STANDIN_") + c.module;
    // Gives VEKRA_STANDIN_VEKRA_CRAWL for vekra_crawl. The cast to unsigned char is needed because
    // toupper is undefined for negative values.
    for (auto& ch : var) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    try {
      bridge::engine({c.module, "r"}, plan(var.c_str(), c.actions));
      ADD_FAILURE() << "no failure";
    } catch (const core::ExitRequest& e) {
      EXPECT_EQ(e.message.value_or(""), c.message);
    }
  }
}

TEST_F(Engine, UndecodableOutputIsReplacedNotFatal) {
  Capture out;
  std::string tail = bridge::engine({"vekra_checks"}, plan("VEKRA_STANDIN_VEKRA_CHECKS", R"([["hex", "61 ff 62 0a"]])"));
  // Byte ff is never valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD. The literal is
  // split because "\xBDb" would read the b as one more hex digit.
  EXPECT_EQ(tail, "a\xEF\xBF\xBD" "b");
}

TEST_F(Engine, SilentChildStallsAfterItsQuietLimit) {
  Capture out;
  auto o = plan("VEKRA_STANDIN_VEKRA_RENDER", R"([["print", "fetching a"], ["print", "@PAGE\tx"], ["sleep", 30]])");
  // Overrides the module's own limit. The watch naps a quarter of it, 0.25 seconds, so the stall
  // is noticed long before the 30 second sleep ends.
  o.quiet = 1;
  try {
    bridge::engine({"vekra_render"}, o);
    FAIL() << "no stall";
  } catch (const bridge::Stalled& s) {
    // The watch fires only above the limit and cuts the silence to whole seconds, so 1 is the
    // smallest possible value.
    EXPECT_GE(s.secs, 1);
    EXPECT_EQ(s.last, "fetching a");  // the tagged line is not the last text line
    // What a stage then does with it.
    auto run = bridge_test::crawl_folder("stall-short");
    bridge::stalled_step(run, "rendering", s.secs, s.last);
  }
  EXPECT_NE(out.text().find("\n@STALL\trendering\t1\tfetching a\n"), std::string::npos) << out.text();
}

TEST_F(Engine, ChildIgnoringTerminateIsKilled) {
  Capture out;
  // With SIGTERM ignored, the watch waits kill_after seconds and then kills. Stalled is still what
  // comes out, because engine tests for a stall before it looks at the exit code.
  auto o = plan("VEKRA_STANDIN_VEKRA_RENDER", R"([["trap"], ["sleep", 60]])");
  o.quiet = 1;
  o.kill_after = 1;
  EXPECT_THROW(bridge::engine({"vekra_render"}, o), bridge::Stalled);
}

TEST_F(Engine, QuietZeroOrUnlistedModuleHasNoWatch) {
  Capture out;
  auto o = plan("VEKRA_STANDIN_VEKRA_RENDER", R"([["sleep", 1.5], ["print", "done"]])");
  // A set value of 0 is not the same as an unset one: engine takes it instead of the module's
  // default, and then starts no watch because it is not above zero.
  o.quiet = 0;
  EXPECT_EQ(bridge::engine({"vekra_render"}, o), "done");
}

TEST_F(Engine, GrandchildHoldingThePipeDoesNotHang) {
  Capture out;
  auto o = plan("VEKRA_STANDIN_VEKRA_RENDER", R"([["print", "left a browser"], ["grandchild", 15], ["exit", 0]])");
  // The grandchild keeps the pipe open, so no end of file comes. engine sees the exit at a poll,
  // reads for 0.3 seconds more and then stops by itself.
  o.drain = 0.3;
  EXPECT_EQ(bridge::engine({"vekra_render"}, o), "left a browser");
}

TEST_F(Engine, StopTestAtTheStartTerminatesTheChild) {
  Capture out;
  auto o = plan("VEKRA_STANDIN_VEKRA_CHECKS", R"([["sleep", 30]])");
  // Holds from the first question, which engine asks right after the start; it sends SIGTERM only
  // once however often the answer is yes.
  o.stop_if = [] { return true; };
  try {
    bridge::engine({"vekra_checks"}, o);
    FAIL();
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(e.message.value_or(""), "vekra_checks stopped with exit code -15");
  }
}

// A stop sent to the job's process alone (not its group) still ends the
// child: without it the stand-in would sleep on and end well.
TEST_F(Engine, AStopThatReachesOnlyThisProcessIsPassedToTheChild) {
  // The handler must be in place before the child signals its parent, or SIGTERM would end the
  // test process itself.
  bridge::listen_for_stop();
  Capture out;
  auto o = plan("VEKRA_STANDIN_VEKRA_RENDER", R"([["print", "rendering"], ["kill-parent", 15], ["sleep", 30], ["print", "all fetched"]])");
  o.stop_if = [] { return bridge::STOP.n.load() != 0; };
  try {
    bridge::engine({"vekra_render"}, o);
    ADD_FAILURE() << "the child was not stopped";
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(e.message.value_or(""), "vekra_render stopped with exit code -15: rendering");
  }
  EXPECT_EQ(bridge::STOP.n.load(), 1);
  // The counter is global; left at 1 it would look like a pending stop to whatever runs next in
  // this process.
  bridge::STOP.n = 0;
}

TEST_F(Engine, ModuleNotInThisBuild) {
  bridge::reinit({.self = "", .launcher = VEKRA_STANDIN_BIN, .modules = {}});
  EXPECT_THROW(bridge::engine({"vekra_checks"}), bridge::ModuleMissing);
}

TEST(Stall, MinutesRoundHalfToEven) {
  // Halves go to the even neighbour: 930 is 15.5 and gives 16, 990 is 16.5 and also gives 16, 150
  // is 2.5 and gives 2. Results below 1, as for 20 and 0, are raised to 1.
  const std::pair<long, long> cases[] = {{900, 15}, {930, 16}, {990, 16}, {20, 1}, {0, 1}, {89, 1}, {91, 2}, {150, 2}};
  for (auto [secs, minutes] : cases) EXPECT_EQ(bridge::stall_minutes(secs), minutes) << secs;
}

TEST(Stall, StalledStepRecordsReportsAndNotifies) {
  bridge_test::standin_context();
  std::string run = bridge_test::crawl_folder("stall-1", "https://WWW.Shop.example/");
  std::vector<std::string> notes;
  bridge::ctx().services.notify = [&](const std::string& t, const std::string& x) { notes.push_back(t + "|" + x); };
  Capture out;
  // The 300 characters are cut twice: to 200 in the stored setting and to 160 in the printed
  // lines.
  bridge::stalled_step(run, "rendering", 930, std::string(300, 'x'));
  // The second call must append to the stored list, not replace it. Its empty last line leaves an
  // empty tag field but reads "nothing" in the sentence.
  bridge::stalled_step(run, "Lighthouse", 20, "");
  // The hook holds a reference to the local notes, so it has to be cleared before this test
  // returns.
  bridge::ctx().services.notify = nullptr;
  auto list = core::json::parse(bridge_test::setting(run, "stalled").value());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["step"], "rendering");
  EXPECT_EQ(list[0]["minutes"], 16);
  EXPECT_EQ(list[0]["last"].get<std::string>().size(), 200u);
  EXPECT_EQ(list[1]["minutes"], 1);
  std::string text = out.text();
  EXPECT_NE(text.find("@STALL\trendering\t16\t" + std::string(160, 'x') + "\n"), std::string::npos);
  EXPECT_NE(text.find("@STALL\tLighthouse\t1\t\n"), std::string::npos);
  EXPECT_NE(text.find("  Lighthouse: nothing moved for 1 minutes (last: nothing); Vekra ended this step, kept "
                      "what it did, and goes on\n"),
            std::string::npos);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].substr(0, notes[0].find('|')), "Vekra: rendering was stuck on www.shop.example");
}

TEST(Stall, StalledStepWithoutSettingsTableGoesOn) {
  bridge_test::standin_context();
  auto run = vekra_test::fresh_dir("stall-bare");
  // A database without a settings table makes the record fail, while the second folder has no
  // database to open; in both cases the step must still be reported.
  core::sqlite::open_rw((run / "crawl.sqlite").string(), true).exec("CREATE TABLE other(x)");
  auto nodb = vekra_test::fresh_dir("stall-nodb");
  Capture out;
  bridge::stalled_step(run.string(), "rendering", 900, "last words");
  bridge::stalled_step(nodb.string(), "rendering", 900, "last words");
  std::string text = out.text();
  // rfind with position 0 matches only at the start, which proves that the failed record is told
  // before the stall itself.
  EXPECT_EQ(text.rfind("  could not keep the stalled step in the crawl: no such table: settings\n", 0), 0u) << text;
  EXPECT_NE(text.find("@STALL\trendering\t15\tlast words\n"), std::string::npos);
  // A missing crawl database is never created by the attempt.
  EXPECT_FALSE(std::filesystem::exists(nodb / "crawl.sqlite"));
}
