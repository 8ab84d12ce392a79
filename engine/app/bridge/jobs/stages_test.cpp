// Steps, the job file, stop marks, stages, checks and the result line, run
// in this process against the stand-in modules of the test engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "app/bridge/jobs/jobs.h"
#include "app/bridge/jobs/test_support.h"
#include "core/fs.h"

namespace fs = std::filesystem;
using bridge_test::Capture;
using bridge_test::EnvVar;
using bridge_test::setting;
using core::Json;

namespace {

// Stops and skips are counters shared by the whole process, so each test has to start and end with
// both at zero.
class Jobs : public ::testing::Test {
 protected:
  // The handlers must be in place before a test sends a signal. With them SIGUSR1 and SIGTERM
  // raise the counters; without them the default action would end the test process.
  void SetUp() override {
    bridge_test::standin_context();
    bridge::listen_for_stop();
  }
  // A stop left standing would make each later stage return false before it starts its child.
  void TearDown() override {
    bridge::STOP.n = 0;
    bridge::SKIP.n = 0;
  }
};

Json read_json(const fs::path& p) { return core::json::parse(core::fs::read_file(p)); }

}  // namespace

TEST_F(Jobs, StepLinesAndThePhaseFile) {
  auto run = bridge_test::crawl_folder("phase-1");
  Capture out;
  // A step takes the current skip count as its base. With three skips already counted the base is
  // 3, so only a fourth would skip something within this step.
  bridge::SKIP.n = 3;
  bridge::step(1, 2, "before the job file");
  EXPECT_EQ(bridge::STEP_AT.skip.load(), 3);
  EXPECT_FALSE(fs::exists(fs::path(run) / "phase.json"));
  bridge::ctx().JOB["kind"] = "crawl";
  // job_file also writes the first phase.json. It says 1 of 3 here, although the step line printed
  // before it said 1 of 2.
  bridge::job_file(run);
  Json phase = read_json(fs::path(run) / "phase.json");
  EXPECT_EQ(phase["i"], 1);
  EXPECT_EQ(phase["n"], 3);
  bridge::step(2, 3, "rendering");
  phase = read_json(fs::path(run) / "phase.json");
  // The value of "at" differs from run to run, so it is copied from the file itself. Comparing the
  // whole dump also proves that there are no further keys.
  EXPECT_EQ(phase.dump(), Json({{"i", 2}, {"n", 3}, {"at", phase["at"]}, {"job", "crawl"}}).dump());
  bridge::ctx().JOB["kind"] = "";
  bridge::step(3, 3, "checks");
  EXPECT_FALSE(read_json(fs::path(run) / "phase.json").contains("job"));
  // Once the folder is gone the step line is still printed and nothing is thrown, so a deleted
  // crawl does not end its job here.
  fs::remove_all(run);
  bridge::step(3, 3, "after the folder went away");
  EXPECT_EQ(out.text(),
            "STEP 1/2 before the job file\nSTEP 2/3 rendering\nSTEP 3/3 checks\nSTEP 3/3 after the folder went away\n");
  EXPECT_FALSE(fs::exists(fs::path(run) / "phase.json.tmp"));
}

TEST_F(Jobs, JobFileNamesTheProcessGroupTheJobLeads) {
  auto run = bridge_test::crawl_folder("jobfile-1");
  {
    // A job file left by another process, here with pid 1, must be replaced and not kept.
    core::fs::write_atomic(fs::path(run) / "job.json", "{\"pid\": 1}");
    bridge::ctx().JOB = {{"kind", "recheck"}, {"host", "example.com"}};
    bridge::job_file(run);
    Json j = read_json(fs::path(run) / "job.json");
    EXPECT_EQ(j["pid"], ::getpid());
    EXPECT_EQ(j["pgid"], ::getpid());  // the job leads its own group
    EXPECT_EQ(j["by"], "window");
    EXPECT_EQ(j["kind"], "recheck");
    EXPECT_EQ(j["host"], "example.com");
    // The path is kept in the job record as well. The result line later uses it to tell the job's
    // own crawl from that of another job.
    EXPECT_EQ(bridge::ctx().JOB["file"], (fs::path(run) / "job.json").string());
    EXPECT_EQ(read_json(fs::path(run) / "phase.json")["job"], "recheck");
  }
  EnvVar by("VEKRA_STARTED_BY", "scheduler");
  // An empty record falls back to the kind "crawl" and an empty host, while the variable set above
  // replaces "window" as the starter.
  bridge::ctx().JOB = Json::object();
  bridge::job_file(run);
  Json j = read_json(fs::path(run) / "job.json");
  EXPECT_EQ(j["by"], "scheduler");
  EXPECT_EQ(j["kind"], "crawl");
  EXPECT_EQ(j["host"], "");
}

// Both times are 14:05 UTC. In July Chicago is five hours behind, which gives 0905, and in January
// six hours, which gives 0805; a fixed offset would fail one of the two.
TEST(Stamp, FollowsChicagoDaylightTime) {
  EXPECT_EQ(bridge::stamp_at(1719842700), "20240701-0905");  // 14:05 UTC, 1 July 2024
  EXPECT_EQ(bridge::stamp_at(1705327500), "20240115-0805");  // 14:05 UTC, 15 January 2024
}

TEST_F(Jobs, MarkStopped) {
  // The first two fields are what the crawl holds before the call and the want fields what it
  // holds after it. An empty optional means that the setting does not exist.
  struct Case {
    std::optional<std::string> stopped, stage_before;
    const char* stage;
    // True when the checks themselves were ended. Only then can checks_stopped be written, and a
    // stop by the disk prevents it even so.
    bool ended;
    std::optional<std::string> want_stopped, want_stage, want_checks;
  } cases[] = {
      {std::nullopt, std::nullopt, "checks", true, "by the user during checks", "checks", "by the user"},
      {"by the user during crawling", "crawling", "checks", true, "by the user during crawling", "crawling",
       "by the user"},
      {"by the disk: full", std::nullopt, "checks", true, "by the disk: full", std::nullopt, std::nullopt},
      {"", std::nullopt, "rendering", false, "by the user during rendering", "rendering", std::nullopt},
  };
  int k = 0;
  for (const auto& c : cases) {
    auto run = bridge_test::crawl_folder("marks-" + std::to_string(++k));
    {
      auto db = core::sqlite::open_rw(bridge::crawl_db(run));
      if (c.stopped) db.run("INSERT INTO settings VALUES('stopped', ?)", *c.stopped);
      if (c.stage_before) db.run("INSERT INTO settings VALUES('stopped_stage', ?)", *c.stage_before);
    }
    // The first reason wins. A crawl already marked during crawling keeps that mark and only gains
    // checks_stopped, and a stop by the disk stays without a stage. An empty "stopped" counts as
    // no mark, as the last case shows.
    bridge::mark_stopped(run, c.stage, c.ended);
    EXPECT_EQ(setting(run, "stopped"), c.want_stopped) << k;
    EXPECT_EQ(setting(run, "stopped_stage"), c.want_stage) << k;
    EXPECT_EQ(setting(run, "checks_stopped"), c.want_checks) << k;
  }
  // Without a database the mark cannot be stored. That costs one printed line, and no empty
  // crawl.sqlite may appear, since it would look like a crawl.
  auto bare = vekra_test::fresh_dir("marks-nodb");
  Capture out;
  bridge::mark_stopped(bare.string(), "checks", true);
  EXPECT_EQ(out.text().rfind("  could not mark the crawl as stopped: ", 0), 0u);
  EXPECT_FALSE(fs::exists(bare / "crawl.sqlite"));
}

TEST_F(Jobs, QuitAndLaterMarkersOfThisGroupOnly) {
  // The marker files carry the process group's number in their names, so the group has to be
  // settled before a name is built from it.
  bridge::lead_group();
  fs::path data = bridge::ctx().DATA;
  fs::create_directories(data);
  auto mine = std::to_string(::getpgrp());
  // A marker for another group, here this group's number plus one, must not make this job leave.
  core::fs::write_atomic(data / ("quitting-" + std::to_string(::getpgrp() + 1)), "");
  EXPECT_FALSE(bridge::quitting());
  EXPECT_FALSE(bridge::leaving());
  // A "later" marker also counts as quitting; only left_why tells the two apart.
  core::fs::write_atomic(data / ("later-" + mine), "");
  EXPECT_TRUE(bridge::later());
  EXPECT_TRUE(bridge::quitting());
  EXPECT_EQ(bridge::left_why(), "later");
  fs::remove(data / ("later-" + mine));
  core::fs::write_atomic(data / ("quitting-" + mine), "");
  EXPECT_TRUE(bridge::leaving());
  EXPECT_EQ(bridge::left_why(), "quit");
  // A marker left behind would make later tests in this process group leave before their checks.
  fs::remove(data / ("quitting-" + mine));
}

TEST_F(Jobs, ReplacedOnlyForADeliveredProgram) {
  auto dir = vekra_test::fresh_dir("delivered") / "bin";
  fs::create_directories(dir);
  fs::path prog = dir / "vekra-engine";
  core::fs::write_atomic(prog, "v1");
  // Takes the file in bin as the running program. The context then counts as delivered, which is
  // what makes replaced() look at the file at all.
  bridge::reinit({.self = prog.string(), .launcher = VEKRA_STANDIN_BIN, .modules = {}});
  EXPECT_TRUE(bridge::ctx().delivered);
  EXPECT_FALSE(bridge::replaced());
  core::fs::write_atomic(prog, "v2");  // an update: a new file renamed over the old
  EXPECT_TRUE(bridge::replaced());
  EXPECT_TRUE(bridge::leaving());
  EXPECT_EQ(bridge::left_why(), "update");
  // A program file that has vanished counts as replaced too, not just one with new content.
  fs::remove(prog);
  EXPECT_TRUE(bridge::replaced());
  // Also needed by the tests that follow: while replaced() is true, leaving() is true and the
  // checks would not start.
  bridge_test::standin_context();
  EXPECT_FALSE(bridge::replaced());  // a development build never counts as replaced
}

TEST_F(Jobs, StageAfterAStopStartsNothing) {
  auto run = bridge_test::crawl_folder("stage-stop");
  EnvVar plan("VEKRA_STANDIN_VEKRA_RENDER", R"([["print", "rendered"]])");
  bridge::STOP.n = 1;
  Capture out;
  EXPECT_FALSE(bridge::stage(run, "rendering", {"vekra_render", run}));
  EXPECT_EQ(out.text(), "");
}

TEST_F(Jobs, SkipAfterTheRenderingStepLineSkipsRendering) {
  auto run = bridge_test::crawl_folder("stage-skip");
  EnvVar plan("VEKRA_STANDIN_VEKRA_RENDER", R"([["print", "rendered"]])");
  Capture out;
  // The step line stores the skip count 0 as its base and the signal then raises the count to 1.
  // The stage takes the smaller of the two, min(1, 0) = 0, and since 1 is above 0 it skips
  // rendering without starting the child.
  bridge::step(2, 4, "rendering the pages");
  ::raise(SIGUSR1);
  EXPECT_TRUE(bridge::stage(run, "rendering", {"vekra_render", run}));
  // A skip between two step lines skips nothing: the next step takes it as its base.
  bridge::step(3, 4, "extra requests");
  // The second step line stored 1, so the base is min(1, 1) = 1. The count is not above it and
  // rendering runs.
  EXPECT_TRUE(bridge::stage(run, "rendering", {"vekra_render", run}));
  EXPECT_EQ(out.text(), "STEP 2/4 rendering the pages\n@SKIPPED\trendering\nSTEP 3/4 extra requests\n  rendered\n");
}

TEST_F(Jobs, SkipDuringAStageEndsOnlyThatStage) {
  auto run = bridge_test::crawl_folder("stage-skip-2");
  EnvVar fetch("VEKRA_STANDIN_VEKRA_FETCH", R"([["kill-parent", 10], ["sleep", 0.2], ["exit", 1]])");
  EnvVar lh("VEKRA_STANDIN_VEKRA_LIGHTHOUSE", R"([["print", "measured"]])");
  // The plan names the signal by number, and signal numbers differ between platforms. This ends
  // the test where SIGUSR1 is not 10.
  ASSERT_EQ(SIGUSR1, 10);
  Capture out;
  EXPECT_TRUE(bridge::stage(run, "extra requests", {"vekra_fetch", run}));
  // Takes its base anew, now 1, so the skip already spent on the stage before does not reach it.
  EXPECT_TRUE(bridge::stage(run, "Lighthouse", {"vekra_lighthouse", run}));
  EXPECT_EQ(out.text(), "@PHASE\tExtra Requests\n@SKIPPED\textra requests\n@PHASE\tLighthouse\n  measured\n");
}

TEST_F(Jobs, StopDuringAStageThatStillEndsWell) {
  auto run = bridge_test::crawl_folder("stage-stop-2");
  // The child would end with code 0, but the stop came first. Whether the child is ended early or
  // finishes by itself, the stage checks for a stop once more at the end, marks the crawl and
  // returns false.
  EnvVar lh("VEKRA_STANDIN_VEKRA_LIGHTHOUSE", R"([["kill-parent", 15], ["sleep", 0.2], ["exit", 0]])");
  Capture out;
  EXPECT_FALSE(bridge::stage(run, "Lighthouse", {"vekra_lighthouse", run}));
  EXPECT_EQ(out.text(), "@PHASE\tLighthouse\n@STOPPED\tLighthouse\n");
  EXPECT_EQ(setting(run, "stopped"), "by the user during Lighthouse");
  EXPECT_EQ(setting(run, "stopped_stage"), "Lighthouse");
}

TEST_F(Jobs, StageFailureWithoutARequestFailsTheJob) {
  auto run = bridge_test::crawl_folder("stage-crash");
  EnvVar fetch("VEKRA_STANDIN_VEKRA_FETCH", R"([["print", "broken"], ["exit", 1]])");
  Capture out;
  // An exit code of 1 with no stop and no skip is a real failure, so the exception passes through
  // the stage to the job.
  EXPECT_THROW(bridge::stage(run, "extra requests", {"vekra_fetch", run}), core::ExitRequest);
}

TEST_F(Jobs, StageOfAModuleNotInThisBuild) {
  auto run = bridge_test::crawl_folder("stage-missing");
  Capture out;
  // A missing module is noted and the stage returns true, so the job goes on to its next stage.
  EXPECT_TRUE(bridge::stage(run, "log file", {"vekra_logfile", run}));
  EXPECT_EQ(out.text(), "  log file: vekra_logfile is not part of this build\n");
}

TEST_F(Jobs, ChecksAndTickets) {
  auto run = bridge_test::crawl_folder("checks-1");
  // This plan prints the arguments the child received. The output below thus shows that the checks
  // get the run folder alone, without --only-ai.
  EnvVar checks("VEKRA_STANDIN_VEKRA_CHECKS", R"([["args"]])");
  EnvVar tickets("VEKRA_STANDIN_VEKRA_TICKETS", R"([["print", "12 tickets"]])");
  Capture out;
  bridge::checks_and_tickets(run, 1, 2);
  EXPECT_EQ(out.text(), "STEP 1/2 running the checks on the stored crawl\n  args: " + run +
                            "\nSTEP 2/2 grouping flags into tickets, one per check and page group\n  12 tickets\n");
}

TEST_F(Jobs, SecondStopDuringTheChecksSkipsTheTickets) {
  auto run = bridge_test::crawl_folder("checks-2");
  EnvVar checks("VEKRA_STANDIN_VEKRA_CHECKS", R"([["print", "checking"], ["kill-parent", 15], ["sleep", 0.2], ["exit", 1]])");
  bridge::STOP.n = 1;  // the user stopped the crawl once
  Capture out;
  bridge::checks_and_tickets(run, 3, 4);
  EXPECT_EQ(out.text(),
            "STEP 3/4 running the checks on what was fetched (Stop again to skip them)\n  checking\n@STOPPED\tchecks\n");
  // The first stop is marked as "crawling" before the checks begin. The second adds checks_stopped
  // and leaves that mark as it was.
  EXPECT_EQ(setting(run, "stopped"), "by the user during crawling");
  EXPECT_EQ(setting(run, "stopped_stage"), "crawling");
  EXPECT_EQ(setting(run, "checks_stopped"), "by the user");
}

TEST_F(Jobs, ChecksFailureWithoutAFurtherStopFailsTheJob) {
  auto run = bridge_test::crawl_folder("checks-3");
  EnvVar checks("VEKRA_STANDIN_VEKRA_CHECKS", R"([["exit", 4]])");
  Capture out;
  // The stop count is the same as before the checks, so the failure is not taken for a stop and is
  // thrown on.
  EXPECT_THROW(bridge::checks_and_tickets(run, 1, 2), core::ExitRequest);
}

// The step of the checks that began and did not finish stays recorded in
// the crawl (failed_step): a failed check runner or tickets step, a stop
// that ended the checks; once the tickets are made the mark is gone, one
// left by an earlier run included.
TEST_F(Jobs, AStepOfTheChecksThatDidNotFinishStaysRecorded) {
  // Each case plans both children, the number of stops before the call, whether the call throws,
  // and the mark that must remain.
  struct Case {
    const char* name;
    const char* checks;
    const char* tickets;
    long stops;
    bool throws;
    std::optional<std::string> want;
  } cases[] = {
      {"both-done", R"([["print", "checked"]])", R"([["print", "12 tickets"]])", 0, false, std::nullopt},
      {"tickets-fail", R"([["print", "checked"]])", R"([["print", "database is locked"], ["exit", 1]])", 0, true,
       "tickets"},
      {"checks-fail", R"([["exit", 4]])", R"([["print", "12 tickets"]])", 0, true, "checks"},
      {"checks-stopped", R"([["kill-parent", 15], ["sleep", 0.2], ["exit", 1]])", R"([["print", "12 tickets"]])", 1,
       false, "checks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = bridge_test::crawl_folder(std::string("failed-step-") + c.name);
    // What an earlier run that failed left.
    core::sqlite::open_rw(bridge::crawl_db(run)).run("INSERT INTO settings VALUES('failed_step', 'tickets')");
    // The mark left over is "tickets", so the two cases that expect "checks" also prove that the
    // mark is overwritten before the checks start, and the first case that it is erased after the
    // tickets.
    EnvVar checks("VEKRA_STANDIN_VEKRA_CHECKS", c.checks);
    EnvVar tickets("VEKRA_STANDIN_VEKRA_TICKETS", c.tickets);
    bridge::STOP.n = c.stops;
    Capture out;
    // A failing tickets step throws as well, because around that child only a missing module is
    // caught. The erasing of the mark is then never reached, and "tickets" stays.
    if (c.throws) EXPECT_THROW(bridge::checks_and_tickets(run, 1, 2), core::ExitRequest);
    else bridge::checks_and_tickets(run, 1, 2);
    EXPECT_EQ(setting(run, "failed_step"), c.want);
    bridge::STOP.n = 0;
  }
}

TEST_F(Jobs, QuitMarkerStopsBeforeTheChecks) {
  auto run = bridge_test::crawl_folder("checks-quit");
  // The marker below is named after the process group, so the group is settled first.
  bridge::lead_group();
  fs::path marker = fs::path(bridge::ctx().DATA) / ("quitting-" + std::to_string(::getpgrp()));
  fs::create_directories(marker.parent_path());
  core::fs::write_atomic(marker, "");
  Capture out;
  // The marker is read before anything else. No step line is printed and no child starts, and the
  // crawl is marked as stopped during the checks.
  bridge::checks_and_tickets(run, 1, 2);
  fs::remove(marker);
  EXPECT_EQ(out.text(), "@STOPPED\tquit\n");
  EXPECT_EQ(setting(run, "stopped"), "by the user during checks");
}

TEST_F(Jobs, AiReviewFailureIsAnInfoLineUnlessStopped) {
  auto run = bridge_test::crawl_folder("ai-1");
  EnvVar checks("VEKRA_STANDIN_VEKRA_CHECKS", R"([["args"], ["exit", 2]])");
  {
    Capture out;
    bridge::ai_review(run);
    // The failure becomes an info line and is not thrown, so a failed AI review does not fail the
    // job. The message repeats the last line the child printed, which is why the arguments appear
    // twice.
    EXPECT_EQ(out.text(), "@PHASE\tAI review\tA local AI model reads HTML pages for the checks that need judgment\n"
                          "  args: " + run + " --only-ai\n  AI review: vekra_checks stopped with exit code 2: args: " +
                              run + " --only-ai\n");
  }
  // With a stop already counted the same failure stays silent. The child still runs, because only
  // a further stop would end it.
  bridge::STOP.n = 1;
  Capture out;
  bridge::ai_review(run);
  EXPECT_EQ(out.text().find("  AI review: "), std::string::npos);
}

TEST_F(Jobs, BlockedRun) {
  auto run = bridge_test::crawl_folder("blocked-1");
  EXPECT_FALSE(bridge::blocked_run(run));  // no access verdict
  {
    auto db = core::sqlite::open_rw(bridge::crawl_db(run));
    db.run("INSERT INTO settings VALUES('access', '{\"code\": \"waf\"}')");
    // A redirect is no page even with an HTML content type, so the crawl still has an access
    // verdict and zero pages, which together mean blocked.
    db.run("INSERT INTO responses VALUES('https://x/', 301, 'text/html', 0)");
  }
  EXPECT_TRUE(bridge::blocked_run(run));
  // One answered HTML page is enough to lift the verdict, although the access setting is still
  // there. The charset after the content type does not matter.
  core::sqlite::open_rw(bridge::crawl_db(run)).run("INSERT INTO responses VALUES('https://x/a', 200, 'text/html; charset=utf-8', 0)");
  EXPECT_FALSE(bridge::blocked_run(run));
  auto bare = vekra_test::fresh_dir("blocked-bare");
  // A database without the crawl's tables makes the query fail, and that failure reads as not
  // blocked.
  core::sqlite::open_rw((bare / "crawl.sqlite").string(), true).exec("CREATE TABLE x(y)");
  EXPECT_FALSE(bridge::blocked_run(bare.string()));
}

TEST_F(Jobs, StoreSwitchesNeverCreatesADatabase) {
  auto run = bridge_test::crawl_folder("switches-1");
  bridge::store_switches(run, Json::object());
  EXPECT_EQ(setting(run, "check_switches"), "{}");
  auto bare = vekra_test::fresh_dir("switches-bare");
  // A crawl without a database is an error for the caller, and the folder must stay as it was. An
  // empty switch list, by contrast, is stored as "{}".
  EXPECT_THROW(bridge::store_switches(bare.string(), Json::object()), core::sqlite::Error);
  EXPECT_FALSE(fs::exists(bare / "crawl.sqlite"));
}

TEST_F(Jobs, ResultLineAndChatNotice) {
  auto run = bridge_test::crawl_folder("Caf\xC3\xA9-20240305-1407");
  core::fs::write_atomic(fs::path(run) / "indexnow.json", "{\"sent\": 3}");
  {
    Capture out;
    // The variable silences the chat notice even with the value "0"; the next block runs without
    // it and gets the line about Slack and Teams.
    EnvVar no_chat("VEKRA_NO_CHAT", "0");
    bridge::result(run);
    EXPECT_EQ(out.text(), "RESULT {\"run\": \"Caf\\u00e9-20240305-1407\", \"host\": \"example.com\", "
                          "\"indexnow\": {\"sent\": 3}}\n");
  }
  {
    Capture out;
    bridge::result(run);
    EXPECT_NE(out.text().find("\n  Slack and Teams: not sent (the chat module is not part of this build)\n"),
              std::string::npos);
  }
  // A running record gets the crawl's end state for the notice only.
  auto& sv = bridge::ctx().services;
  // The record is looked up by the folder's name, so the first entry, for another crawl, must be
  // passed over.
  sv.crawls = [&] {
    return std::vector<Json>{{{"run", "other"}},
                             {{"run", fs::path(run).filename().string()}, {"state", "running"}, {"urls", 120}, {"html200", 0}}};
  };
  Json noticed;
  // This function and the one above hold references to locals of the test, so both must be removed
  // from the shared context before the test returns.
  sv.chat_notice = [&](const Json& rec) { noticed = rec; };
  {
    Capture out;
    bridge::result(run);
    // A crawl with 120 addresses and no HTML page answered is reported as blocked. The result line
    // keeps "running", because the job record names no file yet and the crawl counts as another
    // job's.
    EXPECT_EQ(noticed["state"], "blocked");
    EXPECT_NE(out.text().find("\"state\": \"running\""), std::string::npos);
  }
  // The page limit wins over blocked: html200 is still 0, yet the state becomes "limit".
  core::sqlite::open_rw(bridge::crawl_db(run)).run("INSERT INTO settings VALUES('capped', 'stopped at the page limit of 100')");
  {
    Capture out;
    bridge::result(run);
    EXPECT_EQ(noticed["state"], "limit");
    EXPECT_NE(out.text().find("\"state\": \"running\""), std::string::npos);  // another job's crawl
  }
  // The job's own result line carries the end state itself, with the stored
  // finish time and how far each step got when the crawl ended early.
  {
    auto db = core::sqlite::open_rw(bridge::crawl_db(run));
    db.exec("INSERT OR REPLACE INTO settings VALUES('finished_at', '1709652000.5')");
    db.exec("CREATE TABLE urls(url TEXT PRIMARY KEY, kind TEXT, depth INT, state TEXT, discovered_from TEXT)");
    // One fetched address counts as a page done, and one held address that was found by a link
    // counts as waiting. These are the two ones expected under "steps" below.
    db.exec("INSERT INTO urls VALUES('https://www.example.com/', 'html', 0, 'fetched', 'start'),"
            "('https://www.example.com/a', 'html', 1, 'held', 'link')");
  }
  // A job file in this crawl's folder makes the crawl the job's own, so from here the result line
  // itself carries the end state, the finish time and the steps.
  bridge::ctx().JOB["file"] = (fs::path(run) / "job.json").string();
  {
    Capture out;
    bridge::result(run);
    EXPECT_EQ(noticed["state"], "limit");
    // "RESULT " is seven characters long. The JSON runs from there to the first line break, and
    // what follows belongs to the chat notice.
    const Json line = core::json::parse(out.text().substr(7, out.text().find('\n') - 7));
    EXPECT_EQ(line["state"], "limit") << out.text();
    // The finish time is stored as text and must come out as a number. The default makes a missing
    // key compare as null and fail here, where a plain lookup could not report it cleanly.
    EXPECT_EQ(line.value("finished_at", Json()), Json(1709652000.5)) << out.text();
    EXPECT_EQ(line["steps"]["pd"], 1) << out.text();  // pages done
    EXPECT_EQ(line["steps"]["pql"], 1) << out.text();  // pages waiting, found by links
  }
  bridge::ctx().JOB.erase("file");
  // A failing notice must not fail the job. Only the kind of the error is printed, not its
  // message.
  sv.chat_notice = [](const Json&) { throw core::Error("OperationalError", "database is locked"); };
  {
    Capture out;
    bridge::result(run);
    EXPECT_NE(out.text().find("\n  Slack and Teams: not sent (OperationalError)\n"), std::string::npos);
  }
  // The context outlives the test, and the functions set above refer to locals that end here.
  sv = bridge::Services{};
}
