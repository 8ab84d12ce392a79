// The Search Console pull storing many query-page rows from the loopback
// stand-in: rows stored a second and the pull's peak memory, each size in a
// process of its own so that the peaks compare. Memory should stay flat as
// the rows grow: each 25,000-row page is staged and committed by itself.
//
// Aim: 100,000 rows a second or more, peak flat. Measured at load 18-20:
// 500,000 rows 103,600 rows/s, 2,000,000 rows 99,800 rows/s, peak 50-52 MB
// (callgrind: about 40% of the pull's instructions parse the answers, 30%
// store the rows).
//
//   bench_sources [ROWS...]     default: 500000 2000000
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "core/sqlite.h"
#include "tests/fakes/google_bing.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_sources/vekra_sources.h"

namespace fs = std::filesystem;

namespace {

int one(long rows, const fs::path& dir) {
  vekra_test::fakes::GoogleBing fakes;
  fakes.gsc_rows("page", 10);
  fakes.gsc_rows("query,page", rows);
  fs::path run = dir / ("crawl-" + std::to_string(rows));
  {
    vekra_test::CrawlFixture f(run, "https://site.test/");
    f.page({.url = "https://site.test/", .body = "<html><title>t</title></html>"});
    f.finish();
  }
  vekra_sources::Services sv;
  sv.endpoints = vekra_sources::endpoints_from(fakes.env());
  sv.data_dir = (dir / "data").string();
  sv.crawl = [](const std::string&) { return vekra_sources::CrawlView{}; };
  sv.sleep = [](double) {};
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
  db.exec(vekra_sources::SCHEMA());
  // The built-in transport given by hand: the pull asks for no token.
  vekra_sources::Calls calls({.http = &vekra_sources::Calls::_http});
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  auto t0 = std::chrono::steady_clock::now();
  vekra_sources::gsc(sv, db, run.string(), {.inspect = 0}, calls);
  vekra_sources::commit(db);
  double secs = bench_support::secs(t0, std::chrono::steady_clock::now());
  long stored = db.scalar<int64_t>("SELECT count(*) FROM source_rows WHERE kind='query_page'").value_or(0);
  std::fprintf(stderr, "%10ld rows  %8.1f s  %10.0f rows/s  peak %8ld KiB\n", stored, secs, stored / secs,
               bench_support::peak_kib());
  if (stored != rows)
    std::fprintf(stderr, "source_gsc: %s\n",
                 db.scalar<std::string>("SELECT value FROM settings WHERE key='source_gsc'").value_or("").c_str());
  return stored == rows ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::printf("usage: bench_sources [ROWS...]\n");
      return 0;
    }
    sizes.push_back(std::stol(argv[i]));
  }
  if (sizes.empty()) sizes = {500000, 2000000};
  char tmpl[] = "/tmp/bench-sources-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  int rc = 0;
  for (long n : sizes) {
    pid_t pid = ::fork();
    if (pid == 0) _exit(one(n, dir));
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) rc = 1;
  }
  fs::remove_all(dir);
  return rc;
}
