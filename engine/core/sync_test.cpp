// The loop's waiting pieces: order and bounds of the lock and semaphore,
// what a cancelled waiter leaves behind, the first of several, all of
// several, deadlines moved while a step runs, and a signal reaching the loop.
#include "core/sync.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using core::Task;

TEST(Sync, LockServesInArrivalOrderAndSurvivesACancelledWaiter) {
  core::Loop loop;
  core::Lock lock(loop);
  std::vector<std::string> log;
  auto holder = [&](std::string name, double hold) -> Task<void> {
    auto g = co_await lock.lock();
    log.push_back(name + "+");
    co_await loop.sleep(hold);
    log.push_back(name + "-");
  };
  std::vector<Task<void>> ts;
  ts.push_back(holder("a", 0.02));
  ts.push_back(holder("b", 0.0));
  ts.push_back(holder("c", 0.0));
  {
    // A waiter that goes away while queued, and one that goes away while
    // holding: neither keeps the lock from the others.
    core::Started<void> gone(loop, holder("x", 10));
    loop.run([&]() -> Task<void> { co_await loop.sleep(0.001); }());
    core::Started<void> queued(loop, holder("y", 0));
  }
  loop.run(core::gather(loop, std::move(ts)));
  EXPECT_EQ(log, (std::vector<std::string>{"x+", "a+", "a-", "b+", "b-", "c+", "c-"}));
  EXPECT_FALSE(lock.locked());
}

TEST(Sync, SemaphoreBoundsHowManyRunAtOnce) {
  core::Loop loop;
  core::Semaphore sem(loop, 2);
  int in = 0, most = 0, done = 0;
  auto worker = [&]() -> Task<void> {
    auto p = co_await sem.acquire();
    most = std::max(most, ++in);
    co_await loop.sleep(0.005);
    --in;
    ++done;
  };
  std::vector<Task<void>> ts;
  for (int i = 0; i < 7; ++i) ts.push_back(worker());
  loop.run(core::gather(loop, std::move(ts)));
  EXPECT_EQ(most, 2);
  EXPECT_EQ(done, 7);
  EXPECT_EQ(sem.free(), 2);
}

TEST(Sync, EventWakesEveryWaiter) {
  core::Loop loop;
  core::Event ev(loop);
  int woke = 0;
  auto waiter = [&]() -> Task<void> {
    co_await ev.wait();
    ++woke;
  };
  auto setter = [&]() -> Task<void> {
    co_await loop.sleep(0.01);
    EXPECT_EQ(woke, 0);
    ev.set();
  };
  std::vector<Task<void>> ts;
  ts.push_back(waiter());
  ts.push_back(waiter());
  ts.push_back(setter());
  loop.run(core::gather(loop, std::move(ts)));
  EXPECT_EQ(woke, 2);
  loop.run(ev.wait());  // set: no wait at all
}

TEST(Sync, FirstOfCancelsTheRestAndGatherWaitsForAllBeforeTheError) {
  core::Loop loop;
  bool slow_finished = false;
  auto sleeper = [&](double s, bool* flag) -> Task<void> {
    co_await loop.sleep(s);
    if (flag) *flag = true;
  };
  std::vector<Task<void>> ts;
  ts.push_back(sleeper(5, &slow_finished));
  ts.push_back(sleeper(0.01, nullptr));
  EXPECT_EQ(loop.run(core::first_of(loop, std::move(ts))), 1u);
  EXPECT_FALSE(slow_finished);
  EXPECT_FALSE(loop.has_work());  // the slow one's timer went with it

  bool late = false;
  auto boom = [&]() -> Task<void> {
    co_await loop.yield();
    throw std::runtime_error("boom");
  };
  std::vector<Task<void>> gs;
  gs.push_back(boom());
  gs.push_back(sleeper(0.02, &late));
  EXPECT_THROW(loop.run(core::gather(loop, std::move(gs))), std::runtime_error);
  EXPECT_TRUE(late);
}

TEST(Sync, DeadlineCancelsTheStepAndCanBeMoved) {
  core::Loop loop;
  bool finished = false;
  auto step = [&](double s) -> Task<void> {
    co_await loop.sleep(s);
    finished = true;
  };
  core::Deadline d(loop, 0.02);
  try {
    loop.run(d.run(step(5)));
    FAIL() << "no time-out";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "TimeoutError");
    EXPECT_STREQ(e.what(), "");
  }
  EXPECT_FALSE(finished);

  // Moved further while the step runs: the step finishes.
  core::Deadline later(loop, 0.01);
  auto mover = [&]() -> Task<void> {
    later.move_to(loop.now() + 1);
    co_await later.run(step(0.03));
  };
  loop.run(mover());
  EXPECT_TRUE(finished);

  // Moved nearer while the step waits: it ends at the new time.
  finished = false;
  core::Deadline nearer(loop, 30);
  auto shrink = [&]() -> Task<void> {
    co_await loop.sleep(0.01);
    nearer.move_to(loop.now() + 0.01);
  };
  std::vector<Task<void>> ts;
  ts.push_back(nearer.run(step(5)));
  ts.push_back(shrink());
  double t0 = loop.now();
  EXPECT_THROW(loop.run(core::gather(loop, std::move(ts))), core::Error);
  EXPECT_LT(loop.now() - t0, 2.0);
  EXPECT_FALSE(finished);
}

TEST(Sync, SignalIsPostedOntoTheLoop) {
  core::Loop loop;
  core::Event got(loop);
  core::SignalWatch w(loop, SIGUSR2, [&] { got.set(); });
  ASSERT_TRUE(w.active());
  std::raise(SIGUSR2);
  auto wait = [&]() -> Task<void> {
    core::Deadline d(loop, 5);
    co_await d.run(got.wait());
  };
  loop.run(wait());
  EXPECT_TRUE(got.is_set());
  // Where the platform has no such signals, nothing is installed.
  core::SignalWatch none(loop, SIGUSR1, [] {}, false);
  EXPECT_FALSE(none.active());
}

}  // namespace
