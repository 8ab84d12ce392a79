// The recheck job run as a user runs it: the test build of the engine with
// stand-in check and ticket modules, over a fixture crawl folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/bridge/jobs/jobs.h"
#include "app/bridge/jobs/test_support.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/small_drive.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

struct Ran {
  std::vector<std::string> lines;
  int code = 0;
};

core::process::Options job(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  core::process::Options o;
  o.argv = {VEKRA_STANDIN_BIN};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  for (const auto& [k, v] : env) o.env[k] = v;
  o.env["VEKRA_NO_CHAT"] = "1";
  o.stderr_to = core::process::Stream::Inherit;
  return o;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

class Recheck : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge_test::standin_context();
    run_ = bridge_test::crawl_folder(name_ + std::to_string(++count_), "https://www.example.com/");
  }
  static inline int count_ = 0;
  std::string name_ = "example.com-20240305-";
  std::string run_;
};

}  // namespace

TEST_F(Recheck, RunsChecksThenTicketsAndPrintsTheResult) {
  core::process::Child child(job({"recheck", run_},  // a full path: only its name counts
                                 {{"VEKRA_STANDIN_VEKRA_CHECKS", R"([["show", "job.json"]])"},
                                  {"VEKRA_STANDIN_VEKRA_TICKETS", R"([["print", "3 tickets"]])"}}));
  Ran r;
  while (auto l = child.next_line()) r.lines.push_back(*l);
  r.code = child.wait();
  ASSERT_EQ(r.code, 0) << joined(r.lines);
  ASSERT_EQ(r.lines.size(), 5u) << joined(r.lines);
  EXPECT_EQ(r.lines[0], "STEP 1/2 running the checks on the stored crawl");
  Json seen = core::json::parse(core::text::strip(r.lines[1]));  // job.json while the checks ran
  EXPECT_EQ(seen["kind"], "recheck");
  EXPECT_EQ(seen["host"], "example.com");
  EXPECT_EQ(seen["pid"], child.pid());
  EXPECT_EQ(seen["pgid"], child.pid());  // the job leads its own process group
  EXPECT_EQ(r.lines[2], "STEP 2/2 grouping flags into tickets, one per check and page group");
  EXPECT_EQ(r.lines[3], "  3 tickets");
  EXPECT_EQ(r.lines[4], "RESULT {\"run\": \"" + fs::path(run_).filename().string() + "\", \"host\": \"example.com\"}");
  EXPECT_FALSE(fs::exists(fs::path(run_) / "job.json"));
  EXPECT_EQ(core::json::parse(core::fs::read_file(fs::path(run_) / "phase.json"))["i"], 2);
  EXPECT_EQ(bridge_test::setting(run_, "check_switches"), "{}");
  std::string log = core::fs::read_file(fs::path(run_) / "crawl.log");
  EXPECT_NE(log.find("STEP 2/2 grouping"), std::string::npos);
  EXPECT_NE(log.find("=== ended "), std::string::npos);
}

TEST_F(Recheck, StopDuringTheChecksEndsThemAndSkipsTheTickets) {
  {
    auto db = core::sqlite::open_rw(bridge::crawl_db(run_));
    db.run("INSERT INTO settings VALUES('checks_stopped', 'by the user')");
  }
  core::process::Child child(job({"recheck", fs::path(run_).filename().string()},
                                 {{"VEKRA_STANDIN_VEKRA_CHECKS", R"([["print", "checking"], ["sleep", 30]])"},
                                  {"VEKRA_STANDIN_VEKRA_TICKETS", R"([["print", "tickets ran"]])"}}));
  Ran r;
  while (auto l = child.next_line()) {
    r.lines.push_back(*l);
    if (*l == "  checking") {
      // The stop goes to the group named in job.json, as the shell sends it.
      Json j = core::json::parse(core::fs::read_file(fs::path(run_) / "job.json"));
      ASSERT_NE(j["pgid"].get<int>(), ::getpgrp());
      ::kill(-j["pgid"].get<int>(), SIGTERM);
    }
  }
  r.code = child.wait();
  EXPECT_EQ(r.code, 0) << joined(r.lines);
  ASSERT_EQ(r.lines.size(), 4u) << joined(r.lines);
  EXPECT_EQ(r.lines[0], "STEP 1/2 running the checks on the stored crawl");
  EXPECT_EQ(r.lines[2], "@STOPPED\tchecks");
  EXPECT_EQ(r.lines[3].rfind("RESULT {", 0), 0u);
  EXPECT_EQ(bridge_test::setting(run_, "checks_stopped"), "by the user");
  EXPECT_EQ(bridge_test::setting(run_, "stopped"), "by the user during checks");
  EXPECT_FALSE(fs::exists(fs::path(run_) / "job.json"));
}

// While a re-check holds the crawl, a second re-check, a resume and an AI
// review of it are refused at once with a sentence naming the re-check, and
// touch nothing of it; once it has ended, the crawl is free again.
TEST_F(Recheck, AnotherJobOnTheCrawlIsRefusedNamingTheOneThatHoldsIt) {
  const fs::path gate = fs::path(run_) / "go";
  core::process::Child first(
      job({"recheck", run_},
          {{"VEKRA_STANDIN_VEKRA_CHECKS", R"([["print", "checking"], ["until", ")" + gate.string() + R"(", 120]])"}}));
  Ran r;
  while (auto l = first.next_line()) {
    r.lines.push_back(*l);
    if (*l == "  checking") break;
  }
  ASSERT_EQ(r.lines.back(), "  checking") << joined(r.lines);
  const std::string name = fs::path(run_).filename().string();
  const std::string refusal =
      "The crawl " + name + " is being re-checked: wait for it to end, or stop it in In Progress.\n";
  const std::string job_before = core::fs::read_file(fs::path(run_) / "job.json");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"recheck", name}, {"resume", name}, {"aireview", name}}) {
    SCOPED_TRACE(args[0]);
    auto o = job(args, {{"VEKRA_STANDIN_VEKRA_CHECKS", R"([["print", "checks ran twice"]])"}});
    o.stderr_to = core::process::Stream::Pipe;
    const auto second = core::process::run(o);
    EXPECT_EQ(second.code, 1) << second.out;
    EXPECT_EQ(second.err, refusal);
    EXPECT_EQ(second.out.find("checks ran twice"), std::string::npos) << second.out;
    EXPECT_EQ(core::fs::read_file(fs::path(run_) / "job.json"), job_before);
  }
  core::fs::write_atomic(gate, "");
  while (auto l = first.next_line()) r.lines.push_back(*l);
  EXPECT_EQ(first.wait(), 0) << joined(r.lines);
  EXPECT_EQ(core::process::run(job({"recheck", name}, {})).code, 0);
}

// A full disk during the check run, and a crawl folder on a read-only
// drive, end the re-check with one sentence that says what to do.
TEST_F(Recheck, AFullOrReadOnlyDiskIsOneSentence) {
  auto o = job({"recheck", run_}, {{"VEKRA_STANDIN_VEKRA_CHECKS",
                                    R"([["print", "OperationalError: database or disk is full"], ["exit", 1]])"}});
  o.stderr_to = core::process::Stream::Pipe;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "The drive is full: free some room on it, then run the checks again: the findings so far are kept.\n");

  const int rc = vekra_test::on_read_only(run_, [&] {
    auto ro = job({"recheck", run_}, {});
    ro.stderr_to = core::process::Stream::Pipe;
    const auto got = core::process::run(ro);
    if (got.code == 1 && got.err == "The drive or folder is read-only: make it writable, then try again.\n") return 0;
    std::fprintf(stderr, "%d %s\n", got.code, got.err.c_str());
    return 1;
  });
  if (rc == vekra_test::SMALL_DRIVE_UNAVAILABLE) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(rc, 0);
}

// A job of the vekra command runs in a session of its own; when the command
// is killed (SIGKILL: no stop reaches the job), the job stops as the
// command's own stop does, and what ran is kept.
TEST_F(Recheck, AJobWhoseCommandIsKilledStopsAsItsStopDoes) {
  const fs::path out = fs::path(run_) / "job-out.txt";
  core::process::Options o;
  // The command: a shell that starts the job in a session of its own, as
  // `vekra` does, and waits for it.
  o.argv = {"sh", "-c", "setsid \"$0\" recheck \"$1\" > \"$2\" 2>&1 & wait", VEKRA_STANDIN_BIN, run_, out.string()};
  o.env["VEKRA_NO_CHAT"] = "1";
  o.env["VEKRA_STARTED_BY"] = "cli";
  o.env["VEKRA_STANDIN_VEKRA_CHECKS"] = R"([["print", "checking"], ["sleep", 120]])";
  core::process::Child command(o);
  // Bounded waits for conditions, each far past what the step needs.
  const auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1200 && !done(); ++i) ::usleep(50 * 1000);
    return done();
  };
  ASSERT_TRUE(wait_for([&] { return core::fs::try_read(out).value_or("").find("  checking") != std::string::npos; }))
      << core::fs::try_read(out).value_or("");
  ::kill(command.pid(), SIGKILL);
  command.wait();
  EXPECT_TRUE(wait_for([&] { return core::fs::try_read(out).value_or("").find("RESULT ") != std::string::npos; }))
      << "the job still runs: " << core::fs::try_read(out).value_or("");
  const std::string said = core::fs::read_file(out);
  EXPECT_NE(said.find("@STOPPED\tchecks"), std::string::npos) << said;
  EXPECT_EQ(bridge_test::setting(run_, "checks_stopped"), "by the user");
  EXPECT_FALSE(fs::exists(fs::path(run_) / "job.json"));
}

TEST_F(Recheck, FinishedRecheckClearsAnEarlierChecksStop) {
  core::sqlite::open_rw(bridge::crawl_db(run_)).run("INSERT INTO settings VALUES('checks_stopped', 'by the user')");
  auto r = core::process::run(job({"recheck", run_}, {}));
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(bridge_test::setting(run_, "checks_stopped"), std::nullopt);
}

TEST_F(Recheck, MissingCrawlAndBadSettingsAreStopMessages) {
  auto o = job({"recheck", "no-such-run"}, {});
  o.stderr_to = core::process::Stream::Pipe;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "no such crawl: no-such-run\n");

  auto data = vekra_test::fresh_dir("bad-settings");
  core::fs::write_atomic(data / "crawl-settings.json", "[1, 2]");
  o = job({"recheck", run_}, {{"VEKRA_DATA", data.string()}});
  o.stderr_to = core::process::Stream::Pipe;
  r = core::process::run(o);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "crawl-settings.json cannot be read: " + (data / "crawl-settings.json").string() +
                       " is not a JSON object. Mend " + (data / "crawl-settings.json").string() +
                       ", or move it aside to crawl with the defaults (the exclusions and each property's own "
                       "settings it holds are then lost).\n");
  EXPECT_FALSE(fs::exists(fs::path(run_) / "job.json"));
}

TEST_F(Recheck, AiReviewRunsTheChecksWithOnlyAi) {
  auto o = job({"aireview", fs::path(run_).filename().string()}, {{"VEKRA_STANDIN_VEKRA_CHECKS", R"([["args"]])"}});
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "STEP 1/1 AI review: a local AI model reads HTML pages for the checks that need judgment\n"
            "@PHASE\tAI review\tA local AI model reads HTML pages for the checks that need judgment\n"
            "  args: " + run_ + " --only-ai\n"
            "RESULT {\"run\": \"" + fs::path(run_).filename().string() + "\", \"host\": \"example.com\"}\n");
  EXPECT_FALSE(fs::exists(fs::path(run_) / "job.json"));
}
