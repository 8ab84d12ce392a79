// Page choice benchmark: a generated crawl of N candidate URLs (default
// 1,000,000: nine in ten HTML pages that answered 200, one in ten redirected
// or broken), every page with a link score in link_score.json. Measures,
// each in a process of its own, the choice with the default limit of 500
// and with no limit, and prints their time and peak memory against the
// 300 MB budget.
//
//   bench_backlinks [URLS] [--keep DIR]
//   bench_backlinks --help
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/support/measure.h"
#include "core/sqlite.h"
#include "vekra_backlinks/vekra_backlinks.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace fs = std::filesystem;
using bench_support::in_child;
using bench_support::Timed;

namespace {

const char* USAGE =
    "usage: bench_backlinks [URLS] [--keep DIR]\n"
    "  URLS        candidate URLs of the crawl (default 1000000)\n"
    "  --keep DIR  build the crawl in DIR and leave it there\n"
    "  --help      print this and exit\n";

constexpr long BUDGET_KIB = 300 * 1024;

void generate(const fs::path& dir, long n) {
  fs::create_directories(dir);
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("PRAGMA synchronous=OFF");
    db.exec(vekra_crawldb::SETTINGS);
    db.exec(vekra_crawldb::RESPONSES);
    db.exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) +
            ") INSERT INTO responses(url, status, content_type, size, ms) "
            "SELECT printf('https://bench.test/section-%d/page-%08d', i % 37, i), "
            "CASE WHEN i % 10 = 0 THEN (CASE WHEN i % 20 = 0 THEN 404 ELSE 301 END) ELSE 200 END, "
            "'text/html; charset=utf-8', 1000, 10 FROM k");
  }
  std::ofstream f(dir / "link_score.json", std::ios::binary);
  f << "{";
  char buf[128];
  for (long i = 1; i <= n; ++i) {
    if (i % 10 == 0) continue;
    std::snprintf(buf, sizeof buf, "%s\"https://bench.test/section-%ld/page-%08ld\": %.6f", i == 1 ? "" : ", ", i % 37,
                  i, double((i * 7919) % 100000) / 1000.0);
    f << buf;
  }
  f << "}";
}

void report(const char* what, const Timed& t) {
  std::printf("%-22s %8.2f s wall %8.2f s cpu %8.1f MB peak  %s\n", what, t.seconds, t.cpu, t.peak_kib / 1024.0,
              t.status != 0 ? "FAILED" : (t.peak_kib > BUDGET_KIB ? "OVER 300 MB" : "within 300 MB"));
}

}  // namespace

int main(int argc, char** argv) {
  long n = 1000000;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) keep = argv[++i];
    else if (argv[i][0] != '-') n = std::atol(argv[i]);
    else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  const fs::path dir =
      keep.empty() ? fs::temp_directory_path() / ("bench-backlinks-" + std::to_string(getpid())) : fs::path(keep);
  if (!fs::exists(dir / "crawl.sqlite")) {
    std::printf("generating %ld candidate URLs in %s\n", n, dir.c_str());
    const Timed g = in_child([&] { generate(dir, n); }, "generate");
    if (g.status != 0) return 1;
    std::printf("generated in %.1f s\n", g.seconds);
  }
  int failed = 0;
  for (long long limit : {500LL, 0LL}) {
    const Timed t = in_child(
        [&] {
          const auto p = vekra_backlinks::pick_urls(dir, limit);
          if (p.candidates != n) throw std::runtime_error("wrong candidate count " + std::to_string(p.candidates));
        },
        "pick_urls");
    report(limit ? "pick_urls --limit 500" : "pick_urls --limit 0", t);
    if (t.status != 0 || t.peak_kib > BUDGET_KIB) failed = 1;
  }
  if (keep.empty()) fs::remove_all(dir);
  return failed;
}
