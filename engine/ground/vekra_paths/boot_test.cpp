#include <gtest/gtest.h>
#include <unistd.h>

#include "vekra_paths/fake_host.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_paths {
namespace {

using core::Json;

TEST(ParseElapsed, PsForms) {
  EXPECT_EQ(parse_elapsed("05:09"), 309);
  EXPECT_EQ(parse_elapsed("02:03:04"), 7384);
  EXPECT_EQ(parse_elapsed("1-02:03:04"), 93784);
  EXPECT_EQ(parse_elapsed("12"), 12);
  EXPECT_EQ(parse_elapsed("1-xx:03"), std::nullopt);
  EXPECT_EQ(parse_elapsed("1-"), std::nullopt);
  EXPECT_EQ(parse_elapsed("x-00:01"), std::nullopt);
}

TEST(BootTime, EachPlatform) {
  FakeHost win(Os::Windows);
  win.clock = 5000.0;
  win.ticks = 1500;
  EXPECT_DOUBLE_EQ(boot_time(win), 4998.5);
  win.ticks.reset();
  EXPECT_EQ(boot_time(win), 0);

  FakeHost lin(Os::Linux);
  lin.contents["/proc/stat"] = "cpu  1 2 3\nbtimex 5\nbtime   1699990000\nbtime 1\n";
  EXPECT_EQ(boot_time(lin), 1699990000.0);
  lin.contents["/proc/stat"] = "cpu  1 2 3\nctxt 5\n";
  EXPECT_EQ(boot_time(lin), 0);
  lin.contents["/proc/stat"] = "btime soon\n";
  EXPECT_EQ(boot_time(lin), 0);
  EXPECT_TRUE(lin.runs.empty());

  FakeHost mac(Os::Mac);
  mac.runner = [](const FakeRun&) { return Ran{0, "{ sec = 1699000000, usec = 5 } Mon Nov  3\n", "", false}; };
  EXPECT_EQ(boot_time(mac), 1699000000.0);
  ASSERT_EQ(mac.runs.size(), 1u);
  EXPECT_EQ(mac.runs[0].argv, (std::vector<std::string>{"sysctl", "-n", "kern.boottime"}));
  EXPECT_EQ(mac.runs[0].timeout, 5.0);
  mac.runner = [](const FakeRun&) { return Ran{1, "nothing here", "", false}; };
  EXPECT_EQ(boot_time(mac), 0);
  mac.runner = nullptr;  // sysctl missing
  EXPECT_EQ(boot_time(mac), 0);
}

TEST(ProcessStarted, ListingGivesNowMinusElapsed) {
  FakeHost h(Os::Linux);
  h.clock = 10000.0;
  h.runner = [](const FakeRun&) { return Ran{0, "   05:09\n", "", false}; };
  EXPECT_EQ(process_started(Json(42), h), 10000.0 - 309);
  EXPECT_EQ(h.runs.back().argv, (std::vector<std::string>{"ps", "-o", "etime=", "-p", "42"}));
  EXPECT_EQ(h.runs.back().timeout, 5.0);
  EXPECT_EQ(process_started(Json("42"), h), 10000.0 - 309);
  h.runner = [](const FakeRun&) { return Ran{1, "\n", "", false}; };
  EXPECT_EQ(process_started(Json(42), h), std::nullopt) << "no such process";
  h.runner = [](const FakeRun&) { return Ran{0, "1-xx:03", "", false}; };
  EXPECT_EQ(process_started(Json(42), h), std::nullopt);
  h.runner = [](const FakeRun&) { return Ran{-9, "", "", true}; };
  EXPECT_EQ(process_started(Json(42), h), std::nullopt);
  size_t before = h.runs.size();
  EXPECT_EQ(process_started(Json("4x"), h), std::nullopt);
  EXPECT_EQ(process_started(Json(), h), std::nullopt);
  EXPECT_EQ(h.runs.size(), before) << "a pid that is no whole number starts nothing";

  // A process caught between its fork and its exec is listed as older than
  // the computer's boot: that is no start at all (it would pass for any
  // job recorded since the boot).
  h.contents["/proc/stat"] = "btime 9000\n";
  h.runner = [](const FakeRun&) { return Ran{0, "441077234-00:18:40\n", "", false}; };
  EXPECT_EQ(process_started(Json(42), h), std::nullopt);
  h.runner = [](const FakeRun&) { return Ran{0, "16:40\n", "", false}; };
  EXPECT_EQ(process_started(Json(42), h), 9000.0) << "started as the computer booted";

  FakeHost win(Os::Windows);
  win.runner = [](const FakeRun&) { return Ran{0, "00:01", "", false}; };
  EXPECT_EQ(process_started(Json(42), win), std::nullopt);
  EXPECT_TRUE(win.runs.empty());
}

// A Linux host whose clock stands at 2000, booted at `boot` (0: /proc/stat
// has no btime line), where the process asked of has run `age` seconds
// (nothing: ps gives nothing).
void at_2000(FakeHost& h, double boot, std::optional<long> age) {
  h.clock = 2000;
  if (boot) h.contents["/proc/stat"] = "btime " + std::to_string(boot) + "\n";
  h.runner = [age](const FakeRun&) {
    return Ran{0, age ? "00:" + std::to_string(*age / 60) + ":" + std::to_string(*age % 60) : "", "", false};
  };
}

TEST(StaleJob, BootAndReuseBoundaries) {
  struct Case {
    Json job;
    double boot;              // /proc/stat btime; 0: no line
    std::optional<long> age;  // seconds the process holding pid has run
    bool stale;
  };
  // The clock stands at 2000; a process of age A started at 2000 - A.
  const Case cases[] = {
      {Json::object(), 1500, 1, false},
      {{{"started", 0}, {"pid", 1}}, 1500, 1, false},
      {{{"started", ""}, {"pid", 1}}, 1500, 1, false},
      {{{"started", false}, {"pid", 1}}, 1500, 1, false},
      {{{"started", "soon"}, {"pid", 1}}, 1500, 1, false},
      {{{"started", Json::array({1})}, {"pid", 1}}, 1500, 1, false},
      {{{"started", 1000.0}}, 1004, std::nullopt, false},   // 1000 is not before 999
      {{{"started", 1000.0}}, 1006, std::nullopt, true},    // 1000 is before 1001
      {{{"started", "1000.5"}}, 1006, std::nullopt, true},
      {{{"started", "1000.5"}}, 1005.4, std::nullopt, false},
      {{{"started", 1000.0}, {"pid", 7}}, 0, 940, false},     // began at 1060: exactly 60 s
      {{{"started", 1000.0}, {"pid", 7}}, 0, 939, true},      // began at 1061
      {{{"started", 1000.0}, {"pid", "7"}}, 900, 939, true},
      {{{"started", 1000.0}, {"pid", 7}}, 900, std::nullopt, false},  // no such process
      {{{"started", 1000.0}}, 900, 1, false},                          // no pid
  };
  for (const auto& c : cases) {
    FakeHost h(Os::Linux);
    at_2000(h, c.boot, c.age);
    EXPECT_EQ(stale_job(c.job, h), c.stale) << c.job.dump() << " boot " << c.boot;
  }
  FakeHost h(Os::Linux);
  EXPECT_THROW(stale_job(Json::array(), h), std::invalid_argument);
}

TEST(JobProcessKnown, OnlyAStartReadOnceAndMatchingCounts) {
  struct Case {
    Json job;
    double boot;              // /proc/stat btime; 0: no line
    std::optional<long> age;  // seconds the process holding pid has run; nothing: ps gives nothing
    bool known;
  };
  // The clock stands at 2000; a process of age A started at 2000 - A.
  const Case cases[] = {
      {{{"started", 1000.0}, {"pid", 7}}, 900, 940, true},            // began at 1060: exactly 60 s
      {{{"started", 1000.0}, {"pid", 7}}, 0, 1500, true},             // began before the record
      {{{"started", 1000.0}, {"pid", 7}}, 900, 939, false},           // began at 1061
      {{{"started", 1000.0}, {"pid", 7}}, 900, std::nullopt, false},  // start unknown
      {{{"started", 1000.0}, {"pid", 7}}, 1006, 1500, false},         // recorded before the boot
      {{{"started", 1000.0}}, 900, 1500, false},                      // no pid
      {{{"started", "1000"}, {"pid", 7}}, 900, 1500, false},          // a start that is no number
      {{{"started", 0}, {"pid", 7}}, 900, 1500, false},
      {Json::array(), 900, 1500, false},
  };
  for (const auto& c : cases) {
    FakeHost h(Os::Linux);
    at_2000(h, c.boot, c.age);
    EXPECT_EQ(job_process_known(c.job, h), c.known) << c.job.dump() << " boot " << c.boot;
  }

  // A `ps` that gives nothing once (as one run while the machine is busy
  // may) and the new process's start the next time: one reading decides, so
  // the newcomer is never taken for the job.
  FakeHost h(Os::Linux);
  h.clock = 2000;
  h.contents["/proc/stat"] = "btime 900\n";
  int calls = 0;
  h.runner = [&calls](const FakeRun&) { return Ran{0, calls++ == 0 ? "" : "00:00:01", "", false}; };
  EXPECT_FALSE(job_process_known(Json{{"started", 1000.0}, {"pid", 7}}, h));
  EXPECT_EQ(calls, 1);
}

TEST(StaleJob, WindowsDecidesByBootTimeAlone) {
  FakeHost h(Os::Windows);
  h.clock = 2000;
  h.ticks = 1'000'000;  // booted at 1000
  EXPECT_TRUE(stale_job(Json{{"started", 990.0}, {"pid", 5}}, h));
  EXPECT_FALSE(stale_job(Json{{"started", 1990.0}, {"pid", 5}}, h));
  EXPECT_TRUE(h.runs.empty());
}

TEST(RealMachine, BootTimeAndOwnProcess) {
  double boot = boot_time();
  EXPECT_GT(boot, 0);
  EXPECT_LT(boot, host().now());
  // A listing that could not be started (a machine short of processes
  // under a parallel suite) gives nothing by design; three readings in a
  // row failing is the fault this looks for.
  const auto pid = static_cast<long long>(getpid());
  std::optional<double> me;
  for (int reading = 0; reading < 3 && !me; ++reading) me = process_started(Json(pid));
  ASSERT_TRUE(me.has_value()) << "ps printed: \""
                              << host().run({"ps", "-o", "etime=", "-p", std::to_string(pid)}, 5.0, "").out
                              << "\"";
  EXPECT_LE(*me, host().now() + 1);
  EXPECT_FALSE(stale_job(Json{{"started", host().now()}, {"pid", getpid()}}));
}

}  // namespace
}  // namespace vekra_paths
