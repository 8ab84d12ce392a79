// Clocks and memory figures the benchmarks print. Header only.
#pragma once

#include <sys/resource.h>

#include <time.h>

#include <chrono>

namespace bench_support {

// Seconds from a to b.
inline double secs(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// CPU seconds the calling thread has used: unlike a wall clock, it does not
// grow when other work on the machine takes the cores.
inline double thread_cpu_secs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// This process's peak resident memory so far, in KiB.
inline long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace bench_support
