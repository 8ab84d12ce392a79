// Clocks and memory figures the benchmarks print. Header only.
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace bench_support {

// Seconds from a to b.
inline double secs(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// This process's peak resident memory so far, in KiB.
inline long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace bench_support
