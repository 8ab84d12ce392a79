// The recheck job run as a user runs it: the test build of the engine with
// stand-in check and ticket modules, over a fixture crawl folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "app/bridge/jobs/jobs.h"
#include "app/bridge/jobs/test_support.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"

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
  EXPECT_EQ(r.err.rfind("crawl-settings.json cannot be read: ", 0), 0u) << r.err;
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
