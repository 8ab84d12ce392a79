// Jobs against the fake engine: lines and results, the error tail, bad
// bytes, identifiers, signals and the process group.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "core/time.h"
#include "src/core/jobs.h"
#include "src/core/shell.h"
#include "src/core/test_support.h"

namespace fs = std::filesystem;
using core::Json;
using namespace shell_test;

namespace {

struct JobFixture {
  fs::path dir = vekra_test::fresh_dir("jobs");
  Recorder sink;
  shell::Jobs jobs{fake_location(dir), dir.string(), sink};

  uint64_t start(const std::string& script, const std::string& kind = "crawl") {
    auto o = jobs.run_job(kind, {"--script", write_script(dir, "s" + std::to_string(++n), script)});
    EXPECT_TRUE(o.ok) << o.error;
    return o.value.get<uint64_t>();
  }
  int n = 0;
};

bool group_gone(pid_t pgid) {
  for (int i = 0; i < 200; ++i) {
    if (::kill(-pgid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(Jobs, ResultLinesAndOrdinaryLines) {
  JobFixture f;
  struct Case {
    const char* script;
    std::vector<std::string> lines;
    Json result;
    bool ok;
  } cases[] = {
      {"out RESULT", {"RESULT"}, nullptr, true},
      {"out result {\"a\": 1}", {"result {\"a\": 1}"}, nullptr, true},
      {"out   RESULT 1", {"  RESULT 1"}, nullptr, true},
      {"out RESULT 1\nout RESULT {\"b\": 2}", {}, {{"b", 2}}, true},
      {"out RESULT 1\nout RESULT {oops", {}, nullptr, true},
      {"out RESULT [1]   \nraw 52455355 4c54 20 31 0d0a", {}, 1, true},
      {"out \nout   indented\nout @URL\t200", {"", "  indented", "@URL\t200"}, nullptr, true},
      {"exit 0", {}, nullptr, true},
      {"out RESULT {\"run\": \"r\"}\nexit 4", {}, {{"run", "r"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::string script = c.script;
    // "raw" takes one hex run: join the spaced groups written for reading.
    if (auto p = script.find("raw "); p != std::string::npos) {
      std::string hex = script.substr(p + 4);
      hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
      script = script.substr(0, p + 4) + hex;
    }
    uint64_t id = f.start(script);
    Json end = f.sink.end_of(id);
    ASSERT_FALSE(end.is_null());
    EXPECT_EQ(f.sink.lines_of(id), c.lines);
    EXPECT_EQ(end["ok"], c.ok);
    EXPECT_EQ(end["result"], c.result);
    if (c.ok) EXPECT_TRUE(end["error"].is_null());
    else EXPECT_EQ(end["error"], "");
    EXPECT_EQ(std::vector<std::string>({"id", "ok", "result", "error"}),
              [&] { std::vector<std::string> k; for (auto& [kk, v] : end.items()) k.push_back(kk); return k; }());
  }
}

TEST(Jobs, AFailedJobEndsWithTheLastTwentyErrorLines) {
  JobFixture f;
  std::string script;
  for (int i = 1; i <= 25; ++i) script += "err line " + std::to_string(i) + "\n";
  script += "exit 2";
  Json end = f.sink.end_of(f.start(script));
  std::string want;
  for (int i = 6; i <= 25; ++i) want += (i > 6 ? "\n" : "") + std::string("line ") + std::to_string(i);
  EXPECT_EQ(end["ok"], false);
  EXPECT_EQ(end["error"], want);
}

TEST(Jobs, ABadByteIsReplacedAndTheReadingGoesOn) {
  JobFixture f;
  uint64_t id = f.start("raw 40ff0a\nout after\nerr \xff bad\nerr tail\nexit 1");
  Json end = f.sink.end_of(id);
  EXPECT_EQ(f.sink.lines_of(id), (std::vector<std::string>{"@\xEF\xBF\xBD", "after"}));
  EXPECT_EQ(end["error"], "\xEF\xBF\xBD bad\ntail");
}

TEST(Jobs, AFailedStartSpendsAnIdentifier) {
  auto dir = vekra_test::fresh_dir("nostart");
  Recorder sink;
  shell::Location loc = fake_location(dir);
  loc.engine_program = (dir / "missing").string();
  shell::Jobs bad(loc, std::nullopt, sink);
  auto o = bad.run_job("crawl", {});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error.rfind("cannot start the engine: ", 0), 0u) << o.error;
  EXPECT_EQ(bad.run_job("nope", {}).error, "unknown job: nope");
  EXPECT_EQ(bad.run_job("crawl", {}).error.rfind("cannot start", 0), 0u);
  EXPECT_EQ(sink.events().size(), 0u);
  // Same counter semantics on a working table: kinds refused take nothing.
  JobFixture f;
  EXPECT_FALSE(f.jobs.run_job("Crawl", {}).ok);
  EXPECT_EQ(f.start("exit 0"), 1u);
  EXPECT_EQ(f.start("exit 0"), 2u);
  f.sink.end_of(2);
}

TEST(Jobs, SignalsCheckTheActionThenTheJob) {
  JobFixture f;
  EXPECT_EQ(f.jobs.signal_job(7, "halt").error, "unknown action: halt");
  EXPECT_EQ(f.jobs.signal_job(7, "stop").error, "this job is not running");
  EXPECT_EQ(f.jobs.signal_job(7, "pause").error, "this job is not running");
  uint64_t id = f.start("onusr1 skipped\nout started\nsleep 5000\nexit 0");
  while (f.sink.lines_of(id).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (const char* a : {"pause", "resume"}) EXPECT_EQ(f.jobs.signal_job(id, a).error, shell::PAUSE_REFUSED);
  EXPECT_EQ(std::string(shell::PAUSE_REFUSED).find("Windows"), std::string::npos);
  EXPECT_TRUE(f.jobs.signal_job(id, "next").ok);
  while (f.sink.lines_of(id).size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(f.sink.lines_of(id)[1], "skipped");
  EXPECT_TRUE(f.jobs.signal_job(id, "stop").ok);
  Json end = f.sink.end_of(id);
  EXPECT_EQ(end["ok"], false);
  EXPECT_EQ(f.jobs.signal_job(id, "stop").error, "this job is not running");
}

TEST(Jobs, StopReachesTheWholeGroupAndTwoStopsEndOneJob) {
  JobFixture f;
  uint64_t id = f.start("onterm 3 saved\ngrandchild\npgid\nsleep 10000\nexit 0");
  while (f.sink.lines_of(id).size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto lines = f.sink.lines_of(id);
  pid_t pgid = std::stoi(lines[1].substr(5));
  ASSERT_EQ(f.jobs.pids(), std::vector<pid_t>{pgid});  // the job leads its own group
  EXPECT_TRUE(f.jobs.signal_job(id, "stop").ok);
  auto second = f.jobs.signal_job(id, "stop");  // before or after the entry has left
  EXPECT_TRUE(second.ok || second.error == "this job is not running") << second.error;
  Json end = f.sink.end_of(id);
  EXPECT_EQ(end["ok"], false);
  EXPECT_EQ(f.sink.lines_of(id).back(), "saved");
  EXPECT_EQ(f.sink.count("job-end"), 1u);
  EXPECT_TRUE(group_gone(pgid)) << "a process of the stopped group is left";
  EXPECT_TRUE(f.jobs.empty());
}

TEST(Jobs, LaterMarksTheGroupUntilTheJobEnds) {
  JobFixture f;
  uint64_t id = f.start("onterm 0 left\npgid\nsleep 10000\nexit 0");
  while (f.sink.lines_of(id).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  pid_t pgid = std::stoi(f.sink.lines_of(id)[0].substr(5));
  fs::path mark = f.dir / ("later-" + std::to_string(pgid));
  EXPECT_TRUE(f.jobs.signal_job(id, "later").ok);
  Json end = f.sink.end_of(id);
  EXPECT_EQ(end["ok"], true);
  f.jobs.wait_idle();
  // The job saw the mark when the stop request reached it (it was written
  // before), and the mark went with the job. (The job may end, and its mark
  // go, before signal_job has returned, so the mark itself is not looked at
  // in between.)
  EXPECT_TRUE(fs::exists(f.dir / ("seen-later-" + std::to_string(pgid))));
  EXPECT_FALSE(fs::exists(mark));
}

TEST(Jobs, LinesMayArriveBeforeTheAnswer) {
  // The reader runs from the start: a job that prints at once and ends has
  // its events sent whatever the caller does with the answer.
  JobFixture f;
  uint64_t id = f.start("out one\nout two\nexit 0");
  Json end = f.sink.end_of(id);
  EXPECT_EQ(f.sink.lines_of(id), (std::vector<std::string>{"one", "two"}));
  auto ev = f.sink.events();
  EXPECT_EQ(ev.back().name, "job-end");
}

TEST(Jobs, LineRingKeepsTheTail) {
  shell::LineRing r(3);
  EXPECT_EQ(r.joined(), "");
  for (int i = 1; i <= 5; ++i) r.push(std::to_string(i));
  EXPECT_EQ(r.joined(), "3\n4\n5");
  shell::LineSplitter s(4);
  std::vector<std::string> got;
  auto push = [&](std::string l) { got.push_back(std::move(l)); };
  s.feed("ab\r\ncdefgh", push);
  s.feed("ij\n\nk", push);
  s.finish(push);
  EXPECT_EQ(got, (std::vector<std::string>{"ab", "cdef", "", "k"}));
}

TEST(Jobs, ABackgroundJobIsKnownByTheGroupAndStartTheEngineRecorded) {
  // The engine's record of a job: the group it leads and when it started.
  namespace proc = core::process;
  auto record = [](pid_t pgid, double started) { return Json{{"run", "r"}, {"pgid", pgid}, {"started", started}}; };
  auto dir = vekra_test::fresh_dir("bg");
  auto start_engine = [&](const fs::path& program, const std::string& name) {
    proc::Options eng;
    auto ready = dir / (name + ".ready");
    eng.argv = {program.string(), "--script",
                write_script(dir, name, "onterm 7\ntouch " + ready.string() + "\nsleep 30000\nexit 0")};
    eng.new_group = true;
    eng.stdout_to = proc::Stream::Null;
    eng.stderr_to = proc::Stream::Null;
    auto child = std::make_unique<proc::Child>(eng);
    for (int i = 0; i < 3000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return child;
  };

  // The engine as installed: stopped.
  auto engine = start_engine(SHELL_FAKE_ENGINE, "installed");
  EXPECT_TRUE(shell::stop_background_group(record(engine->pid(), core::time::now())));
  EXPECT_EQ(engine->wait_for(30).value_or(-1), 7);

  // An engine run from another place whose program file was replaced since
  // (an update): /proc/PID/exe then names a deleted file. Still the job.
  const fs::path copy = dir / "vekra-engine";
  fs::copy_file(SHELL_FAKE_ENGINE, copy);
  fs::permissions(copy, fs::perms(0755));
  auto moved = start_engine(copy, "replaced");
  fs::remove(copy);
  fs::copy_file(SHELL_FAKE_ENGINE, copy);
  EXPECT_TRUE(shell::stop_background_group(record(moved->pid(), core::time::now())));
  EXPECT_EQ(moved->wait_for(30).value_or(-1), 7);

  // A group whose leader began long after the job was recorded is another
  // process that got the number since; a record without its start cannot be
  // told from one: both are left alone.
  proc::Options other;
  other.argv = {"/bin/sleep", "30"};
  other.new_group = true;
  other.stdout_to = proc::Stream::Null;
  other.stderr_to = proc::Stream::Null;
  proc::Child sleeper(other);
  EXPECT_FALSE(shell::stop_background_group(record(sleeper.pid(), core::time::now() - 3 * 3600)));
  EXPECT_FALSE(shell::stop_background_group(Json{{"pgid", sleeper.pid()}}));
  EXPECT_FALSE(shell::stop_background_group(Json{{"pgid", sleeper.pid()}, {"started", "soon"}}));
  EXPECT_FALSE(sleeper.wait_for(0.2));  // still running
  EXPECT_FALSE(shell::stop_background_group(record(0x7ffffff0, core::time::now())));  // no such process
  EXPECT_FALSE(shell::stop_background_group(record(1, core::time::now())));
  sleeper.kill();
}
