// Check-run benchmark: synthetic crawls of 10,000 and 100,000 pages, built by
// the crawl fixture builder, checked with every group of the group table
// (plus the runner's test groups while few real groups exist), with 1 and 8
// page-pass workers. Prints pages per second, wall time and peak memory of
// each run (each run is a child process, so its peak is its own).
//
//   bench_checks [PAGES...] [--keep DIR]    default: 10000 100000
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/out.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_checks/testdata/test_groups.h"

namespace fs = std::filesystem;

namespace {

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  int status = 0;
};

Run run_once(const fs::path& folder, int threads) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VEKRA_CHECK_THREADS", std::to_string(threads).c_str(), 1);
    std::FILE* null = std::fopen("/dev/null", "w");
    core::out::set_stream(null);
    int rc = 0;
    try {
      auto table = vekra_checks::testing::test_table();
      auto ctx = vekra_checks::init(table);
      vekra_checks::run_main(ctx, folder, ctx.list, "", false);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "run failed: %s\n", e.what());
      rc = 1;
    }
    _exit(rc);
  }
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peak_kib = ru.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else sizes.push_back(std::stoul(a));
  }
  if (sizes.empty()) sizes = {10000, 100000};
  fs::path root = keep.empty() ? fs::temp_directory_path() / ("bench_checks_" + std::to_string(getpid())) : keep;
  for (size_t n : sizes) {
    fs::path folder = root / ("crawl_" + std::to_string(n));
    if (!fs::exists(folder / "crawl.sqlite")) {
      auto t0 = std::chrono::steady_clock::now();
      vekra_test::synthetic_crawl(folder, n);
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("built %zu pages in %.1f s (%.0f MB)\n", n, s,
                  static_cast<double>(fs::file_size(folder / "crawl.sqlite")) / 1e6);
    }
    Run one = run_once(folder, 1);
    Run eight = run_once(folder, 8);
    std::printf("%7zu pages  1 thread: %6.2f s %8.0f pages/s peak %6.0f MB   8 threads: %6.2f s %8.0f pages/s "
                "peak %6.0f MB   speed-up %.2fx%s\n",
                n, one.seconds, static_cast<double>(n) / one.seconds, one.peak_kib / 1024.0, eight.seconds,
                static_cast<double>(n) / eight.seconds, eight.peak_kib / 1024.0, one.seconds / eight.seconds,
                one.status || eight.status ? "  (a run failed)" : "");
    std::fflush(stdout);
  }
  if (keep.empty()) fs::remove_all(root);
  return 0;
}
