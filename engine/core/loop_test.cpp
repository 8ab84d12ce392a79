// core::Loop and core::Task without a network: ordering of timers and ready
// callbacks, values and errors through co_await, spawn and all, posts from
// other threads, and tasks destroyed while they wait.
#include "core/loop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

core::Task<int> answer(core::Loop& loop, double wait, int value) {
  co_await loop.sleep(wait);
  co_return value;
}

core::Task<int> fails(core::Loop& loop) {
  co_await loop.yield();
  throw std::runtime_error("boom");
}

core::Task<void> record(core::Loop& loop, double wait, std::vector<std::string>& log, std::string name) {
  co_await loop.sleep(wait);
  log.push_back(name);
}

}  // namespace

TEST(Loop, TasksPassValuesAndErrorsThroughAwait) {
  core::Loop loop;
  auto sum = [&]() -> core::Task<int> {
    int a = co_await answer(loop, 0.01, 2);
    int b = co_await answer(loop, 0, 3);
    co_return a + b;
  };
  EXPECT_EQ(loop.run(sum()), 5);

  auto caught = [&]() -> core::Task<std::string> {
    try {
      co_await fails(loop);
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what());
    }
    co_return std::string("no error");
  };
  EXPECT_EQ(loop.run(caught()), "boom");
  EXPECT_THROW(loop.run(fails(loop)), std::runtime_error);
}

TEST(Loop, SleepersWakeInTimeOrderAndAllWaitsForEveryOne) {
  core::Loop loop;
  std::vector<std::string> log;
  std::vector<core::Task<void>> tasks;
  tasks.push_back(record(loop, 0.06, log, "c"));
  tasks.push_back(record(loop, 0.02, log, "a"));
  tasks.push_back(record(loop, 0.04, log, "b"));
  loop.run(loop.all(std::move(tasks)));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Loop, AllThrowsTheFirstErrorAfterEveryTaskEnded) {
  core::Loop loop;
  std::vector<std::string> log;
  auto bad = [&]() -> core::Task<void> {
    co_await loop.sleep(0.01);
    throw std::runtime_error("first");
  };
  std::vector<core::Task<void>> tasks;
  tasks.push_back(bad());
  tasks.push_back(record(loop, 0.05, log, "late"));
  EXPECT_THROW(loop.run(loop.all(std::move(tasks))), std::runtime_error);
  EXPECT_EQ(log, std::vector<std::string>{"late"});
}

TEST(Loop, SpawnedTaskErrorsReachTheDriver) {
  core::Loop loop;
  bool done = false;
  // Named: a coroutine lambda's captures live in the lambda object, which
  // must outlive the task.
  auto bad = [&]() -> core::Task<void> {
    co_await loop.sleep(0.01);
    throw std::logic_error("spawned");
  };
  auto good = [&]() -> core::Task<void> {
    co_await loop.sleep(0.03);
    done = true;
  };
  loop.spawn(bad());
  loop.spawn(good());
  EXPECT_THROW(loop.run_until([&] { return done; }), std::logic_error);
  loop.run_until([&] { return done; });
  EXPECT_TRUE(done);
}

TEST(Loop, PostWakesThePollFromAnotherThread) {
  core::Loop loop;
  bool got = false;
  // A far timer keeps the loop waiting; the post must cut that wait short.
  loop.at(loop.now() + 60, [] {});
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.post([&] { got = true; });
  });
  double start = loop.now();
  loop.run_until([&] { return got; });
  other.join();
  EXPECT_TRUE(got);
  EXPECT_LT(loop.now() - start, 30.0);
}

TEST(Loop, CancelledTimersAndDestroyedTasksNeverRun) {
  core::Loop loop;
  int fired = 0;
  auto id = loop.at(loop.now() + 0.01, [&] { ++fired; });
  loop.cancel(id);
  loop.cancel(9999);  // unknown: ignored
  auto sleeper = [&]() -> core::Task<void> {
    co_await loop.sleep(0.01);
    ++fired;
  };
  {
    core::Task<void> t = sleeper();
    t.start();  // now suspended in its sleep
  }             // destroyed: the sleep's timer goes with it
  EXPECT_FALSE(loop.has_work());
  auto stuck = []() -> core::Task<void> { co_await std::suspend_always{}; };
  EXPECT_THROW(loop.run(stuck()), std::logic_error);
  EXPECT_EQ(fired, 0);
}

TEST(Loop, DroppedTasksAreDestroyedBeforeTheStateTheyUseAndNothingQueuedRuns) {
  core::Loop loop;
  std::vector<std::string> log;
  struct State {
    std::vector<std::string>& log;
    ~State() { log.push_back("state"); }
  };
  auto state = std::make_unique<State>(log);
  // The task's frame uses the state when it is destroyed, as a worker's
  // permit does when it goes back to its semaphore.
  struct Uses {
    State* s;
    ~Uses() { s->log.push_back("task"); }
  };
  auto waiter = [&]() -> core::Task<void> {
    Uses u{state.get()};
    co_await std::suspend_always{};
  };
  loop.spawn(waiter());
  int ran = 0;
  loop.soon([&] { ++ran; });
  loop.post([&] { ++ran; });
  loop.drop_tasks();
  state.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"task", "state"}));
  EXPECT_FALSE(loop.has_work());
  EXPECT_EQ(ran, 0);
}
