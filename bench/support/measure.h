// Clocks and memory figures the benchmarks print, and work measured in a
// child process of its own. Header only.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>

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

// One measured piece of work: wall and CPU seconds, the peak resident memory
// of the process that did it, and its exit status.
struct Timed {
  double seconds = 0, cpu = 0;
  long peak_kib = 0;
  int status = 1;
};

// Runs `work` in a forked child, so its peak memory is its own and not the
// bench's or an earlier step's. A throw prints "<what> failed: <message>"
// and gives status 1; a child that could not start gives status 1 too.
inline Timed in_child(const std::function<void()>& work, const char* what = "run") {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s failed: %s\n", what, e.what());
      _exit(1);
    }
    _exit(0);
  }
  Timed t;
  int st = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &st, 0, &ru) != pid) return t;
  t.seconds = secs(t0, std::chrono::steady_clock::now());
  t.peak_kib = ru.ru_maxrss;
  t.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  t.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1;
  return t;
}

}  // namespace bench_support
