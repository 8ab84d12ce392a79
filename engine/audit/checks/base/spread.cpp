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
}  // namespace

SpreadThreads::SpreadThreads(int threads) : prev_(tl_threads) { tl_threads = std::max(threads, 1); }

SpreadThreads::~SpreadThreads() { tl_threads = prev_; }

void spread(Crawl& c, size_t n, const std::function<void(size_t)>& fn) {
  const size_t want = std::min(n, static_cast<size_t>(tl_threads));
  if (want <= 1) {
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
  auto work = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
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
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(want - 1);
  try {
    for (size_t t = 1; t < want; ++t)
      helpers.emplace_back([&] {
        Lane lane(c);
        work();
      });
  } catch (const std::system_error&) {
    // No more threads could be started: the ones there are do the work.
  }
  work();
  for (auto& t : helpers) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace checks::base
