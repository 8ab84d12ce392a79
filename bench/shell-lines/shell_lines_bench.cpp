// Job lines through the shell: the fake engine prints N lines of B bytes
// through run_job; a counting sink takes every job-line and the job-end.
// Reports lines per second and the shell's resident memory (largest sample
// while the job ran, against the start) for each size, so that growth with
// the number of lines shows.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/core/jobs.h"

namespace {

// Resident memory at this moment, not a peak, which is why run samples it repeatedly. stol skips
// the blanks after the label and stops at the unit; without a VmRSS line the result is 0.
long rss_kib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Lines are counted in atomics, so no lock is taken per line; the end is set under mu because run
// sleeps on cv until it comes.
class Counter : public shell::EventSink {
 public:
  void emit(const std::string& event, const core::Json& payload) override {
    if (event == "job-line") {
      ++lines;
      bytes += payload["line"].get_ref<const std::string&>().size();
      return;
    }
    // Whatever is not a job-line is taken as the job's end and must carry a boolean "ok".
    std::lock_guard lk(mu);
    ended = true;
    ok = payload["ok"].get<bool>();
    cv.notify_all();
  }
  std::atomic<long> lines{0}, bytes{0};
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false, ok = false;
};

void run(long n, long len, const std::filesystem::path& dir) {
  std::string script = (dir / ("lines-" + std::to_string(n))).string();
  // The temporary stream closes at the end of this statement, so the script is complete before the
  // job starts.
  std::ofstream(script) << "lines " << n << " " << len << "\nexit 0\n";
  shell::Location loc;
  loc.engine_dir = dir.string();
  loc.engine_program = SHELL_FAKE_ENGINE;
  Counter sink;
  long before = rss_kib();
  // Only the sampler writes the peak once it runs, so its separate compare and store cannot lose
  // an update. Starting from before keeps the reported growth from going negative.
  std::atomic<long> peak{before};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      long r = rss_kib();
      if (r > peak) peak = r;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto t0 = std::chrono::steady_clock::now();
  {
    // The block ends the Jobs object while the sink it reports to still exists, and before the
    // clock is read, so its shutdown counts in the seconds.
    shell::Jobs jobs(loc, std::nullopt, sink);
    auto o = jobs.run_job("crawl", {"--script", script});
    if (!o.ok) {
      std::fprintf(stderr, "bench_shell_lines: %s\n", o.error.c_str());
      std::exit(1);
    }
    std::unique_lock lk(sink.mu);
    // The predicate covers a job-end that arrived before this wait began, as well as spurious
    // wake-ups.
    sink.cv.wait(lk, [&] { return sink.ended; });
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Must precede the join, as the sampler loops until it sees this flag.
  done = true;
  sampler.join();
  // For example, 1,000,000 lines of 200 bytes in 2 s give 500,000 lines/s and 100 MB/s.
  std::printf("%9ld lines of %ld bytes: %.2f s, %.0f lines/s, %.1f MB/s, memory +%ld KiB (ok %s, %ld lines seen)\n",
              n, len, secs, sink.lines / secs, sink.bytes / secs / 1e6, peak - before, sink.ok ? "true" : "false",
              sink.lines.load());
}

}  // namespace

int main(int argc, char** argv) {
  long len = 200;
  std::vector<long> sizes = {100000, 1000000};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::puts("usage: bench_shell_lines [--bytes B] [--lines N]...\n"
                "Runs the fake engine as a job that prints N lines of B bytes (default 200) and\n"
                "counts them through the shell's job reader (default N: 100000 and 1000000).\n"
                "Prints lines per second and the resident memory the run added.");
      return 0;
    }
    if (a == "--bytes" && i + 1 < argc) len = std::stol(argv[++i]);
    else if (a == "--lines" && i + 1 < argc) {
      if (sizes.size() == 2 && sizes[0] == 100000 && sizes[1] == 1000000) sizes.clear();
      sizes.push_back(std::stol(argv[++i]));
    } else {
      std::fprintf(stderr, "bench_shell_lines: unknown option %s (try --help)\n", a.c_str());
      return 2;
    }
  }
  auto dir = std::filesystem::temp_directory_path() / ("vekra_bench_shell_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The sizes share one process, so memory that one run leaves resident is already in the next
  // run's starting figure.
  for (long n : sizes) run(n, len, dir);
  std::filesystem::remove_all(dir);
  return 0;
}
