#include "checks/base/spread.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "checks/base/lane.h"

namespace checks::base {

namespace {
thread_local int tl_threads = 1;
// Threads working under a grant: each thread inside a SpreadThreads scope
// and each helper spread() has started. The runner resolves values on
// several lane threads at once, each granted the run's workers; helpers
// come only from what the lanes leave free, so the run never holds more
// threads than its workers (and their stacks, which count in full under an
// address-space limit) however the lanes' spreads fall together.
std::atomic<int> g_working{0};

// Takes up to `most` helper threads of those `grant` leaves free.
size_t take_helpers(size_t most, int grant) {
  int now = g_working.load(std::memory_order_relaxed);
  for (;;) {
    const int free = grant - now;
    if (free <= 0 || most == 0) return 0;
    const int take = std::min(free, static_cast<int>(most));
    if (g_working.compare_exchange_weak(now, now + take, std::memory_order_relaxed)) return static_cast<size_t>(take);
  }
}
}  // namespace

SpreadThreads::SpreadThreads(int threads) : prev_(tl_threads) {
  tl_threads = std::max(threads, 1);
  g_working.fetch_add(1, std::memory_order_relaxed);
}

SpreadThreads::~SpreadThreads() {
  g_working.fetch_sub(1, std::memory_order_relaxed);
  tl_threads = prev_;
}

void spread(Crawl& c, size_t n, const std::function<void(size_t)>& fn) {
  const size_t most = std::min(n, static_cast<size_t>(tl_threads));  // threads, this one counted
  if (most <= 1) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  // Indexes are taken in ascending order, so when one fails every lower one
  // has begun: the lowest failure among those that ran is the first in order.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mu;
  size_t failed_at = n;
  std::exception_ptr error;
  auto work_one = [&](size_t i) {
    try {
      fn(i);
    } catch (...) {
      std::lock_guard<std::mutex> lk(mu);
      if (i < failed_at) {
        failed_at = i;
        error = std::current_exception();
      }
      failed = true;
    }
  };
  auto work = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      work_one(i);
    }
  };
  // Helpers are taken before each index this thread begins, as other
  // lanes end and leave threads free, while there is more work left than
  // threads on it.
  std::vector<std::thread> helpers;
  helpers.reserve(most - 1);
  struct GiveBack {
    size_t taken = 0;
    ~GiveBack() { g_working.fetch_sub(static_cast<int>(taken), std::memory_order_relaxed); }
  } held;
  bool can_start = true;
  auto take_more = [&] {
    while (can_start && helpers.size() + 1 < most && next.load(std::memory_order_relaxed) + helpers.size() + 1 < n) {
      if (take_helpers(1, tl_threads) == 0) return;
      ++held.taken;
      try {
        helpers.emplace_back([&] {
          Lane lane(c);
          work();
        });
      } catch (const std::system_error&) {
        // No more threads could be started: the ones there are do the work.
        can_start = false;
      }
    }
  };
  while (!failed.load(std::memory_order_relaxed)) {
    take_more();
    const size_t i = next.fetch_add(1, std::memory_order_relaxed);
    if (i >= n) break;
    work_one(i);
  }
  for (auto& t : helpers) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace checks::base
