// Link-graph benchmark: a synthetic crawl (default 10,000 pages, about 31
// links each) built by the crawl fixture builder; times the graph's one load,
// the inbound pairs of every HTML page, link_targets and the reach walk, and
// prints the resident memory the graph added. The walk starts at the first
// page. Run it a second time on a kept folder for a memory figure undisturbed
// by the build.
//
//   bench_crawl_links [PAGES] [--keep DIR]   (--help prints the arguments)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "checks/base/crawl.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"

namespace fs = std::filesystem;

namespace {

long rss_kib() {
  std::ifstream f("/proc/self/statm");
  long size = 0, resident = 0;
  f >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  size_t pages = 10000;
  fs::path keep;
  const char* const usage =
      "usage: bench_crawl_links [PAGES] [--keep DIR]\n"
      "  PAGES       size of the synthetic crawl (default: 10000)\n"
      "  --keep DIR  build the crawl in DIR and keep it; a crawl already there is reused\n"
      "  --help      print this and exit\n";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
      continue;
    }
    const long long n = core::text::parse_int(a).value_or(0);
    if (n <= 0) {
      std::fprintf(stderr, "bench_crawl_links: not a page count or option: %s\n%s", a.c_str(), usage);
      return 2;
    }
    pages = static_cast<size_t>(n);
  }
  fs::path dir = keep.empty() ? fs::temp_directory_path() / ("bench_crawl_links_" + std::to_string(getpid())) : keep;
  if (!fs::exists(dir / "crawl.sqlite")) {
    auto t0 = std::chrono::steady_clock::now();
    vekra_test::synthetic_crawl(dir, pages);
    std::printf("built %zu pages in %.1f s\n", pages, since(t0));
    // The synthetic start URL has no page; walk from the first page instead.
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
    db.exec("UPDATE settings SET value='https://site.test/page/0' WHERE key='start'");
  }
  {
    checks::base::Crawl c(dir);
    c.prime();
    long before = rss_kib();
    auto t0 = std::chrono::steady_clock::now();
    c.inlink_sources("");
    double load = since(t0);
    long after = rss_kib();
    int64_t rows = c.db.scalar<int64_t>("SELECT count(*) FROM links").value_or(0);
    std::printf("graph load: %lld rows in %.3f s, %+ld KiB resident (%.1f bytes per row)\n",
                static_cast<long long>(rows), load, after - before,
                rows ? (after - before) * 1024.0 / static_cast<double>(rows) : 0.0);

    t0 = std::chrono::steady_clock::now();
    size_t pairs = 0;
    for (const auto& u : c.html()) pairs += c.inlink_sources(u).size();
    std::printf("inlink_sources of %zu pages: %zu pairs in %.3f s\n", c.html().size(), pairs, since(t0));

    t0 = std::chrono::steady_clock::now();
    size_t targets = c.link_targets().size();
    std::printf("link_targets: %zu in %.3f s\n", targets, since(t0));

    t0 = std::chrono::steady_clock::now();
    size_t reached = c.reached().size();
    std::printf("reached: %zu in %.3f s\n", reached, since(t0));
  }
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
