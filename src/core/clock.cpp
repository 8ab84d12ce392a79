/*
 * RealClock hands over to the standard library, while FakeClock keeps its time and its count of
 * sleeps under one mutex, with one condition variable waking both sleepers and wait_sleeps.
 */
#include "src/core/clock.h"

#include <thread>

namespace shell {

Clock::ms RealClock::now() {
  return std::chrono::duration_cast<ms>(std::chrono::steady_clock::now().time_since_epoch());
}

void RealClock::sleep(ms d) { std::this_thread::sleep_for(d); }

Clock::ms FakeClock::now() {
  std::lock_guard lk(mu_);
  return t_;
}

void FakeClock::sleep(ms d) {
  std::unique_lock lk(mu_);
  // The end is fixed before the sleep is counted, under one lock, so an advance made after
  // wait_sleeps returns counts towards this sleep. At time 100, sleep(50) ends once the time
  // reaches 150.
  ms until = t_ + d;
  ++sleeps_;
  cv_.notify_all();
  cv_.wait(lk, [&] { return t_ >= until; });
}

void FakeClock::advance(ms d) {
  std::lock_guard lk(mu_);
  t_ += d;
  cv_.notify_all();
}

void FakeClock::wait_sleeps(long n) {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return sleeps_ >= n; });
}

}  // namespace shell
