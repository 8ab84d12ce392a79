// Leftover processes found and ended for real: processes started in their
// own sessions carry a fake bundle's engine path and a crawl's folder in
// their command lines; one ignores the request to end; one shares this
// test's process group; one belongs to another engine folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include "app/bridge/state/app_state.h"
#include "app/bridge/state/app_state_test_support.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"

namespace {

using app_state_test::Folders;
using core::Json;
namespace fs = std::filesystem;

// A process whose command line reads `shown`; reaped by its own thread as
// soon as it ends, so an ended group is gone at once.
class Proc {
 public:
  Proc(const std::string& shown, bool own_session, bool ignore_term) : text_(shown) {
    std::string script = std::string(ignore_term ? "trap '' TERM; " : "") + "exec -a \"$0\" sleep 300";
    core::process::Options o;
    o.argv = {"bash", "-c", script, shown};
    if (own_session) o.argv.insert(o.argv.begin(), "setsid");
    o.stdout_to = core::process::Stream::Null;
    o.stderr_to = core::process::Stream::Null;
    child_ = std::make_unique<core::process::Child>(o);
    reaper_ = std::thread([this] { code_ = child_->wait(); });
  }
  ~Proc() {
    if (!ended()) child_->kill();
    reaper_.join();
  }
  pid_t pid() const { return child_->pid(); }
  bool ended() const { return child_->poll().has_value(); }
  // Waits until the command line shows its text (bash has become sleep).
  void shown() const {
    for (int i = 0; i < 400; ++i) {
      core::process::Options o;
      o.argv = {"ps", "-o", "command=", "-p", std::to_string(pid())};
      if (core::process::run(o).out.find(text_) != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "the process never showed " << text_;
  }
  double started() const {
    core::process::Options o;
    o.argv = {"ps", "-o", "lstart=", "-p", std::to_string(pid())};
    o.env["LC_ALL"] = "C";
    auto r = core::process::run(o);
    auto t = bridge::parse_lstart(core::text::strip(r.out));
    EXPECT_TRUE(t.has_value()) << r.out;
    return t.value_or(0);
  }

 private:
  std::string text_;
  std::unique_ptr<core::process::Child> child_;
  std::thread reaper_;
  int code_ = 0;
};

std::set<std::string> runs_of(const Json& reply) {
  std::set<std::string> s;
  for (const auto& e : reply["stopped"]) s.insert(e["run"].get<std::string>() + " " + e["host"].get<std::string>());
  return s;
}

TEST(Leftovers, OutsideABundleAndOnWindowsNothingIsExamined) {
  Folders f;
  EXPECT_EQ(core::json::dumps(bridge::leftovers()), R"({"stopped": []})");
  EXPECT_EQ(bridge::leftovers({"/opt/vekra/engine", 1e12, vekra_paths::OS})["stopped"], Json::array());
  EXPECT_EQ(bridge::leftovers({"/A.app/Contents/Resources/engine", 1e12, vekra_paths::Os::Windows})["stopped"],
            Json::array());
  auto r = f.engine({"leftovers", "anything"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"stopped\": []}\n");
}

TEST(Leftovers, ProcessesOfAnEarlierInstallationAreEndedAndTheirJobFilesRemoved) {
  Folders f;
  const std::string engine = (f.data / "V.app/Contents/Resources/engine").string();
  const std::string a = "site.test-20240524-1126-ab12", b = "trap.test-20240524-1127-cd34";
  Proc plain(engine + "/app/vekra-engine vekra_crawl /runs/" + a, true, false);
  Proc again(engine + "/app/vekra-engine vekra_render /runs/" + a, true, false);
  Proc stubborn(engine + "/app/vekra-engine vekra_crawl /runs/" + b, true, true);
  Proc mine(engine + "/app/vekra-engine vekra_checks /runs/own.test-20240524-1128-ef56", false, false);
  Proc other("/Other.app/Contents/Resources/engine/app/vekra-engine /runs/x.test-20240524-1129-0000", true, false);
  Proc no_run(engine + "/app/vekra-engine sites", true, false);
  for (const Proc* p : {&plain, &again, &stubborn, &mine, &other, &no_run}) p->shown();

  // The job files: one names a leftover, one this test (alive, no leftover).
  fs::create_directories(f.runs / a);
  fs::create_directories(f.runs / b);
  core::fs::write_atomic(f.runs / a / "job.json", core::json::dumps(Json{{"pid", plain.pid()}}));
  core::fs::write_atomic(
      f.runs / b / "job.json",
      core::json::dumps(Json{{"pid", ::getpid()}, {"pgid", ::getpgrp()}, {"started", core::time::now()}}));

  double first = 1e18, last = 0;
  for (const Proc* p : {&plain, &again, &stubborn, &mine, &other, &no_run}) {
    first = std::min(first, p->started());
    last = std::max(last, p->started());
  }
  // Begun 1 or 2 seconds before the install time: the current installation.
  for (double before : {1.0, 2.0}) {
    SCOPED_TRACE(before);
    EXPECT_EQ(bridge::leftovers({engine, first + before, vekra_paths::OS})["stopped"], Json::array());
    EXPECT_FALSE(plain.ended());
  }
  // Begun 3 seconds before: an earlier one.
  Json reply = bridge::leftovers({engine, last + 3, vekra_paths::OS});
  EXPECT_EQ(runs_of(reply), (std::set<std::string>{a + " site.test-20240524", b + " trap.test-20240524"}));
  EXPECT_EQ(reply["stopped"].size(), 2u) << "a run named twice is listed once";
  EXPECT_TRUE(plain.ended());
  EXPECT_TRUE(again.ended());
  EXPECT_TRUE(stubborn.ended()) << "ended by force after the request";
  EXPECT_TRUE(no_run.ended()) << "stopped, though it names no crawl";
  EXPECT_FALSE(mine.ended()) << "this test's own process group is never signalled";
  EXPECT_FALSE(other.ended()) << "another engine folder";
  EXPECT_FALSE(fs::exists(f.runs / a / "job.json"));
  EXPECT_TRUE(fs::exists(f.runs / b / "job.json")) << "its process runs and was no leftover";
}

}  // namespace

namespace {

TEST(Leftovers, StartTimesAsPsWritesThem) {
  auto t = bridge::parse_lstart("Mon Dec 28 05:52:58 2026");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(core::time::local_stamp(*t, "%Y-%m-%d %H:%M:%S"), "2026-12-28 05:52:58");
  for (const char* bad : {"", "Mon Dec 28 05:52 2026", "Mon Dec 28 05:52:58 2026 extra", "yesterday"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(bridge::parse_lstart(bad).has_value());
  }
}

}  // namespace
