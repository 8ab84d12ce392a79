// Crawl-pack benchmark: synthetic crawls (built by the crawl fixture
// builder) with five findings per HTML page from 60 checks, then one pack
// and one crawl-data document per crawl, each in a child process of its
// own. Prints seconds (wall, and the child's user plus system CPU) and peak
// memory per run, per 10,000 pages, and the JSON and gzip sizes of the pack.
// The CPU figure is the one to compare on a machine that others share.
//
//   bench_pack [PAGES...] [--keep DIR]
//   default: 10000 and 100000 pages
//   bench_pack --help
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/bridge/dispatch/crawl_data.h"
#include "bench/support/sizes_args.h"
#include "checks/base/schema.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_pack/vekra_pack.h"

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: bench_pack [PAGES...] [--keep DIR]\n"
    "  PAGES       crawl sizes to build and pack (default: 10000 100000)\n"
    "  --keep DIR  build the crawls in DIR and keep them; a crawl already there is reused\n"
    "  --help      print this and exit\n";

constexpr int CHECKS = 60;
constexpr size_t PER_PAGE = 5;

void add_findings(const fs::path& folder) {
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  db.exec(std::string(checks::base::SCHEMA));
  core::sqlite::Transaction tx(db);
  const char* sev[] = {"fail", "review", "advisory", "optional"};
  for (int c = 0; c < CHECKS; ++c)
    db.run("INSERT INTO checks_run(check_id, title, acceptance, source, pages_judged, pages_not_checkable, findings) "
           "VALUES(?,?,?,?,?,?,?)",
           "BC-" + std::to_string(c), "Bench check number " + std::to_string(c), "No flags.", "Bench source", 100, 0,
           10);
  auto pages = db.query("SELECT url FROM responses WHERE status=200 AND content_type LIKE 'text/html%' ORDER BY url");
  size_t i = 0;
  for (const auto& row : pages) {
    const auto& url = std::get<std::string>(row[0]);
    for (size_t k = 0; k < PER_PAGE; ++k) {
      const int c = static_cast<int>((i * 7 + k * 13) % CHECKS);
      db.run("INSERT INTO findings VALUES(?,?,?,?)", "BC-" + std::to_string(c), url,
             "evidence " + std::to_string(i) + "/" + std::to_string(k), sev[c % 4]);
    }
    ++i;
  }
  tx.commit();
}

struct Timed {
  double seconds = 0, cpu = 0;
  long peak_kib = 0;
  int status = 1;
  size_t json = 0, gz = 0;
};

// Runs fn in a child; the child writes two sizes back through a pipe.
template <class F> Timed in_child(F&& fn) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    size_t sizes[2] = {0, 0};
    try {
      fn(sizes);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "run failed: %s\n", e.what());
      _exit(1);
    }
    if (write(fds[1], sizes, sizeof sizes) != static_cast<ssize_t>(sizeof sizes)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Timed t;
  size_t sizes[2] = {0, 0};
  if (read(fds[0], sizes, sizeof sizes) != static_cast<ssize_t>(sizeof sizes)) sizes[0] = sizes[1] = 0;
  close(fds[0]);
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.peak_kib = ru.ru_maxrss;
  t.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  t.status = pid > 0 && WIFEXITED(st) ? WEXITSTATUS(st) : 1;
  t.json = sizes[0];
  t.gz = sizes[1];
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::SizesArgs a;
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_pack", USAGE, {10000, 100000}, a); rc >= 0) return rc;
  fs::path root = a.keep.empty() ? fs::temp_directory_path() / ("bench_pack." + std::to_string(getpid())) : fs::path(a.keep);
  fs::create_directories(root);
  setenv("VEKRA_RUNS", root.c_str(), 1);
  std::printf("%10s %10s %10s %10s %8s %12s %10s %12s %12s\n", "pages", "findings", "run", "seconds", "cpu s",
              "s/10k pages", "peak MB", "json MB", "gzip MB");
  int status = 0;
  for (size_t n : a.sizes) {
    const std::string name = "crawl-" + std::to_string(n);
    const fs::path folder = root / name;
    // Built in a child process, so the builder's memory is no part of the runs'.
    if (!fs::exists(folder / "crawl.sqlite") && in_child([&](size_t*) {
                                                  vekra_test::synthetic_crawl(folder, n);
                                                  add_findings(folder);
                                                }).status != 0) {
      std::fprintf(stderr, "bench_pack: building the crawl of %zu pages failed\n", n);
      return 1;
    }
    Timed p = in_child([&](size_t* sizes) {
      auto packed = vekra_pack::pack(folder.string());
      sizes[0] = packed.json.size();
      sizes[1] = packed.gz.size();
    });
    Timed d = in_child([&](size_t* sizes) {
      sizes[0] = core::json::dumps(bridge::crawl_data(name)).size();
      sizes[1] = 0;
    });
    for (const auto& [what, t] : {std::pair<const char*, const Timed&>{"pack", p}, {"crawl-data", d}}) {
      status |= t.status;
      std::printf("%10zu %10zu %10s %10.2f %8.2f %12.2f %10.1f %12.1f %12.1f%s\n", n, n * PER_PAGE, what, t.seconds,
                  t.cpu, t.seconds * 10000.0 / static_cast<double>(n), static_cast<double>(t.peak_kib) / 1024.0,
                  static_cast<double>(t.json) / 1e6, static_cast<double>(t.gz) / 1e6, t.status ? "  (failed)" : "");
    }
    std::fflush(stdout);
  }
  if (a.keep.empty()) fs::remove_all(root);
  return status;
}
