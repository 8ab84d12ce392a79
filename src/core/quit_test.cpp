// The quit flow with a fake clock and fake dependencies.
#include <gtest/gtest.h>

#include <thread>

#include "src/core/quit.h"
#include "src/core/test_support.h"

namespace fs = std::filesystem;
using core::Json;
using namespace shell_test;
using namespace std::chrono_literals;

namespace {

// A clock that is never freed: question timers a test leaves sleeping still
// use it after the test (kept reachable, so it is no leak either).
shell::FakeClock* lasting_clock() {
  static auto* kept = new std::vector<std::unique_ptr<shell::FakeClock>>;
  kept->push_back(std::make_unique<shell::FakeClock>());
  return kept->back().get();
}

// Wires a Quit to plain fields that a test sets and reads. The quitting thread calls the same
// lambdas, so mu guards the lists and the text they touch, and jobs is atomic. q is declared last
// and so destroyed first: its destructor joins the quitting thread while the fields that thread
// uses still exist.
struct QuitFixture {
  fs::path data = vekra_test::fresh_dir("quit");
  Recorder sink;
  FakePlatform platform;
  shell::FakeClock* clock = lasting_clock();
  std::atomic<size_t> jobs{0};
  std::vector<pid_t> own;
  std::string running = "[]";
  std::vector<pid_t> stopped_own, stopped_bg;
  // Whether each own process had its mark at the moment its stop arrived; this is what shows that
  // marks are written first.
  std::vector<bool> marked_at_stop;
  std::mutex mu;
  std::unique_ptr<shell::Quit> q;

  explicit QuitFixture(bool selftest = false, bool with_data = true) {
    shell::QuitDeps d;
    d.count = [this] { return jobs.load(); };
    d.own_pids = [this] { std::lock_guard lk(mu); return own; };
    d.running = [this] { std::lock_guard lk(mu); return running; };
    d.stop_own = [this](const std::vector<pid_t>& p) {
      std::lock_guard lk(mu);
      for (pid_t x : p) {
        stopped_own.push_back(x);
        marked_at_stop.push_back(fs::exists(data / ("quitting-" + std::to_string(x))));
      }
    };
    d.stop_background = [this](const Json& job) {
      std::lock_guard lk(mu);
      stopped_bg.push_back(static_cast<pid_t>(job["pgid"].get<long long>()));
    };
    if (with_data) d.data_folder = data.string();
    d.selftest = selftest;
    q = std::make_unique<shell::Quit>(d, platform, sink, *clock);
  }
  std::vector<Json> quitting_values() {
    std::vector<Json> out;
    for (const auto& e : sink.events())
      if (e.name == "vekra-quitting") out.push_back(e.payload);
    return out;
  }
};

}  // namespace

// Of the eight elements only 10 and 12 stay: 20 is an own process, 0 and -3 are out of range, "11"
// is a text, 1.5 is no whole number and one element has no pgid.
TEST(Quit, BackgroundListKeepsOnlyOthersWithAWholePgid) {
  std::string out = R"([{"run":"a","pgid":10},{"run":"own","pgid":20},{"run":"zero","pgid":0},
    {"run":"neg","pgid":-3},{"run":"text","pgid":"11"},{"run":"none"},{"run":"real","pgid":1.5},{"run":"b","pgid":12}])";
  auto got = shell::background_list(out, {20});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["run"], "a");
  EXPECT_EQ(got[1]["run"], "b");
  EXPECT_TRUE(shell::background_list("not json", {}).empty());
  EXPECT_TRUE(shell::background_list("{\"pgid\": 3}", {}).empty());
}

TEST(Quit, NothingRunningEndsAtOnceWithoutEvents) {
  QuitFixture f;
  // Refused although nothing runs: the request ends the program itself instead of letting this one
  // window close.
  EXPECT_FALSE(f.q->close_request());
  EXPECT_EQ(f.platform.exits, 1);
  EXPECT_EQ(f.platform.exit_code, 0);
  EXPECT_TRUE(f.sink.events().empty());
  EXPECT_TRUE(f.q->close_request());  // exit is allowed now: the close proceeds
}

TEST(Quit, SelfTestLetsEveryCloseThrough) {
  QuitFixture f(true);
  f.jobs = 2;
  EXPECT_TRUE(f.q->close_request());
  EXPECT_TRUE(f.sink.events().empty());
  EXPECT_EQ(f.platform.exits, 0);
}

TEST(Quit, TheQuestionIsAskedOncePerThirtySeconds) {
  QuitFixture f;
  f.running = R"([{"run":"bg","host":"h","pgid":77,"scheduled":true,"kind":"crawl"}])";
  EXPECT_FALSE(f.q->close_request());
  ASSERT_EQ(f.sink.count("vekra-quit-ask"), 1u);
  Json ask = f.sink.events()[0].payload;
  EXPECT_EQ(ask["jobs"], 0);  // only background jobs run
  EXPECT_EQ(ask["background"][0]["pgid"], 77);
  EXPECT_EQ(f.platform.calls.front(), "show_main");
  EXPECT_FALSE(f.q->close_request());
  EXPECT_EQ(f.sink.count("vekra-quit-ask"), 1u);  // outstanding: nothing sent
  // The timer has to be asleep before the clock moves, or its 30 seconds would start counting
  // after the advance.
  f.clock->wait_sleeps(1);
  f.clock->advance(30s);
  // The timer thread clears the flag in its own time after waking, so this polls for up to 500
  // times 2 ms, about one second.
  for (int i = 0; i < 500 && f.q->question_out(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(f.q->close_request());
  EXPECT_EQ(f.sink.count("vekra-quit-ask"), 2u);
  f.q->cancel();
  EXPECT_FALSE(f.q->question_out());
  EXPECT_EQ(f.platform.exits, 0);
}

TEST(Quit, QuitNowWithoutBackgroundLeavesThemRunning) {
  QuitFixture f;
  f.running = R"([{"pgid":77}])";
  f.q->quit_now(false);
  f.q->join();
  // The single 0 is the one quit_now sends itself; the loop leaves before its own first send.
  EXPECT_EQ(f.quitting_values(), (std::vector<Json>{0}));  // the table is empty at the first round
  EXPECT_TRUE(f.stopped_bg.empty());
  EXPECT_FALSE(fs::exists(f.data / "quitting-77"));
  EXPECT_EQ(f.platform.exits, 1);
  EXPECT_FALSE(f.q->close_request());  // quitting: refused
}

TEST(Quit, QuitMarksStopsWaitsAndRemovesTheMarks) {
  QuitFixture f;
  f.jobs = 1;
  f.own = {41};
  // 41 is both an own job and in the engine's answer. It must be filtered from the background
  // list, so it is stopped once, through stop_own.
  f.running = R"([{"pgid":41},{"pgid":88}])";
  f.q->quit_now(true);
  f.q->quit_now(true);  // the second call changes nothing
  f.clock->wait_sleeps(1);
  {
    std::lock_guard lk(f.mu);
    EXPECT_EQ(f.stopped_own, std::vector<pid_t>{41});
    EXPECT_EQ(f.stopped_bg, std::vector<pid_t>{88});
    EXPECT_EQ(f.marked_at_stop, std::vector<bool>{true});
  }
  EXPECT_TRUE(fs::exists(f.data / "quitting-41"));
  EXPECT_TRUE(fs::exists(f.data / "quitting-88"));
  EXPECT_FALSE(f.q->close_request());
  // Each step waits for the next sleep, so that no round is skipped. quit_now sends 0, then the
  // rounds at 0, 500, 1000 and 1500 ms send 0, 0, 1 and 1; the round at 2000 ms finds the table
  // empty and sends nothing.
  for (int i = 0; i < 3; ++i) {
    f.clock->advance(500ms);
    f.clock->wait_sleeps(i + 2);
  }
  f.jobs = 0;  // the job saved and left the table
  f.clock->advance(500ms);
  f.q->join();
  EXPECT_EQ(f.quitting_values(), (std::vector<Json>{0, 0, 0, 1, 1}));
  EXPECT_FALSE(fs::exists(f.data / "quitting-41"));
  EXPECT_FALSE(fs::exists(f.data / "quitting-88"));
  EXPECT_EQ(f.platform.exits, 1);
  EXPECT_EQ(f.sink.count("vekra-quitting"), 5u);
}

TEST(Quit, AJobThatWillNotEndWaitsForCloseNowOrTheHour) {
  for (bool close_now : {true, false}) {
    // The close_now case runs with a data folder, so its mark is written and then removed; the
    // hour case runs without one.
    QuitFixture f(false, /*with_data=*/close_now);
    f.jobs = 1;
    f.own = {5};
    f.q->quit_now(false);
    f.clock->wait_sleeps(1);
    if (close_now) {
      f.q->close_now();
      // close_now is looked at once per round, so the sleeping thread needs one more step of the
      // clock to notice it.
      f.clock->advance(500ms);
    } else {
      // 7200 steps of 500 ms make 3600 seconds. The rounds before that send 7200 values, the last
      // at 3599.5 s cut to 3599; with the first 0 from quit_now that makes 7201.
      for (int i = 0; i < 7200; ++i) {
        f.clock->wait_sleeps(i + 1);
        f.clock->advance(500ms);
      }
    }
    f.q->join();
    auto v = f.quitting_values();
    if (!close_now) {
      EXPECT_EQ(v.size(), 7201u);
      EXPECT_EQ(v.back(), 3599);
    }
    EXPECT_EQ(f.platform.exits, 1);
    EXPECT_FALSE(fs::exists(f.data / "quitting-5"));  // no data folder: never written
  }
}
