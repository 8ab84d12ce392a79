// A crawl job a window started and that ran on after that window was closed or
// killed: the window started again takes it in (follow_job), follows its run
// log as it grows and stops it; the calls it refuses say why.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "core/process.h"
#include "core/time.h"
#include "src/core/test_support.h"

namespace fs = std::filesystem;
namespace proc = core::process;
using core::Json;
using shell_test::call;

namespace {

// The job an earlier shell started: the engine leads its own group, and its
// standard output went to the window that is gone.
std::unique_ptr<proc::Child> earlier_job(const fs::path& dir, const std::string& script) {
  proc::Options o;
  o.argv = {SHELL_FAKE_ENGINE, "--script", shell_test::write_script(dir, "job.txt", script)};
  o.new_group = true;
  o.stdout_to = proc::Stream::Null;
  o.stderr_to = proc::Stream::Null;
  return std::make_unique<proc::Child>(o);
}

bool wait_until(const std::function<bool()>& pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

bool has_line(shell_test::Recorder& r, uint64_t id, const std::string& line) {
  auto lines = r.lines_of(id);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct Fixture {
  fs::path data = vekra_test::fresh_dir("follow") / "data";
  fs::path runs = data / "runs";
  shell_test::Recorder sink;
  shell_test::FakePlatform platform;
  shell::RealClock clock;
  std::unique_ptr<shell::Shell> s;
  Fixture() {
    fs::create_directories(runs);
    shell::ShellConfig cfg;
    cfg.loc = shell_test::fake_location(data);
    s = std::make_unique<shell::Shell>(cfg, platform, sink, clock);
  }
};

}  // namespace

TEST(Follow, ARestartedShellFollowsAndStopsTheCrawlAnEarlierShellStarted) {
  Fixture f;
  const fs::path run = f.runs / "a-site.com-20270103-0900";
  fs::create_directories(run);
  const std::string log = (run / "crawl.log").string();
  auto job = earlier_job(f.data, "job " + run.string() + "\nlog " + log +
                                     " === 2027-01-03T09:00:00+00:00 crawl started by window · Vekra\nlog " + log +
                                     " @RUN a-site.com-20270103-0900\nlog " + log + " STEP 1/4 crawling\nlog " + log +
                                     " URL 200 1 ms https://a-site.com/\nonterm-log " + log +
                                     " === ended 09:01\nonterm 0\n" + "await " + (f.data / "go").string() + "\nlog " +
                                     log + " URL 200 2 ms https://a-site.com/b\nsleep 60000\nexit 0\n");
  ASSERT_TRUE(wait_until([&] { return fs::exists(run / "job.json") && fs::file_size(log) > 0; }));

  auto o = call(*f.s, "follow_job", {{"run", run.filename().string()}});
  ASSERT_TRUE(o.ok) << o.error;
  const uint64_t id = o.value.get<uint64_t>();
  // What the log held comes first, the log's own header left out.
  ASSERT_TRUE(wait_until([&] { return has_line(f.sink, id, "URL 200 1 ms https://a-site.com/"); }));
  EXPECT_EQ(f.sink.lines_of(id), (std::vector<std::string>{"@RUN a-site.com-20270103-0900", "STEP 1/4 crawling",
                                                           "URL 200 1 ms https://a-site.com/"}));
  // Then each line as the crawl writes it.
  std::ofstream((f.data / "go").string()).close();
  EXPECT_TRUE(wait_until([&] { return has_line(f.sink, id, "URL 200 2 ms https://a-site.com/b"); }));
  // It is one of this window's jobs: counted, and not listed as another's.
  EXPECT_EQ(f.s->jobs().count(), 1u);
  EXPECT_EQ(f.s->jobs().pids(), std::vector<pid_t>{job->pid()});
  // Asked again, the same job.
  EXPECT_EQ(call(*f.s, "follow_job", {{"run", run.filename().string()}}).value, id);

  // Stop reaches the crawl; its end is told once its process is gone.
  ASSERT_TRUE(call(*f.s, "signal_job", {{"id", id}, {"action", "stop"}}).ok);
  EXPECT_EQ(job->wait_for(30).value_or(-1), 0);
  Json end = f.sink.end_of(id);
  EXPECT_EQ(end["ok"], true) << end.dump();
  EXPECT_EQ(f.s->jobs().count(), 0u);
  EXPECT_FALSE(call(*f.s, "signal_job", {{"id", id}, {"action", "stop"}}).ok);
}

TEST(Follow, AFollowedCrawlKilledEndsNotOkAndOnlyAWindowsLiveCrawlIsTakenIn) {
  Fixture f;
  // Killed: nothing ends its log, and the end says so.
  const fs::path run = f.runs / "a-site.com-20270103-0910";
  fs::create_directories(run);
  const std::string log = (run / "crawl.log").string();
  auto job = earlier_job(f.data, "job " + run.string() + "\nlog " + log + " @RUN x\nlog " + log +
                                     " stderr: the crawler stopped\nsleep 60000\nexit 0\n");
  ASSERT_TRUE(wait_until([&] { return fs::exists(run / "job.json") && fs::exists(log) && fs::file_size(log) > 20; }));
  auto o = call(*f.s, "follow_job", {{"run", run.filename().string()}});
  ASSERT_TRUE(o.ok) << o.error;
  const uint64_t id = o.value.get<uint64_t>();
  ASSERT_TRUE(wait_until([&] { return has_line(f.sink, id, "@RUN x"); }));
  ::kill(-job->pid(), SIGKILL);
  (void)job->wait_for(30);
  Json end = f.sink.end_of(id);
  EXPECT_EQ(end["ok"], false) << end.dump();
  EXPECT_EQ(end["error"], "the crawler stopped");

  // The calls refused, each with its reason. A record of a process long
  // gone, one started from the command line, none at all, a name that leads
  // out of the crawls folder.
  auto record = [&](const std::string& name, Json j) {
    fs::create_directories(f.runs / name);
    std::ofstream((f.runs / name / "job.json").string()) << j.dump();
  };
  const double now = core::time::now();
  record("ended",
         Json{{"pid", job->pid()}, {"pgid", job->pid()}, {"started", now}, {"by", "window"}, {"kind", "crawl"}});
  record("cli", Json{{"pid", ::getpid()}, {"pgid", ::getpid()}, {"started", now}, {"by", "cli"}, {"kind", "crawl"}});
  record("checks",
         Json{{"pid", ::getpid()}, {"pgid", ::getpid()}, {"started", now}, {"by", "window"}, {"kind", "recheck"}});
  fs::create_directories(f.runs / "none");
  struct Case {
    std::string run, error;
  } cases[] = {
      {"ended", "The crawl ended is not running: its job has ended."},
      {"cli", "The crawl cli was not started in a Vekra window."},
      {"checks", "The job of checks is no crawl."},
      {"none", "The crawl none is not running: it has no job record."},
      {"../data", "follow_job: no crawl is named ../data"},
      {"", "follow_job: no crawl is named "},
      {".hidden", "follow_job: no crawl is named .hidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    auto r = call(*f.s, "follow_job", {{"run", c.run}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_EQ(f.s->jobs().count(), 0u);
}
