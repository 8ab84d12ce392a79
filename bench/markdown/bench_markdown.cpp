// Markdown export benchmark: realistic crawls (20-60 KB pages with menus,
// articles, lists, tables and footers, built by the crawl fixture builder,
// bodies moved into the body store as a crawl's finish does), then one
// export per crawl in a child process of its own. Prints the seconds, the
// export's peak memory and, between two sizes, how much peak memory grows
// a page: the export keeps only its name digests and the body store's
// index, so the slope stays near 100 bytes a page.
//
//   bench_markdown [PAGES...] [--keep DIR]
//   default: 2000 10000 20000 pages
//   bench_markdown --help
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_markdown/vekra_markdown.h"

namespace fs = std::filesystem;

namespace {

using bench_support::in_child;
using bench_support::Timed;

const char* const USAGE =
    "usage: bench_markdown [PAGES...] [--keep DIR]\n"
    "  PAGES       crawl sizes to build and export (default: 2000 10000 20000)\n"
    "  --keep DIR  build the crawls in DIR and keep them; a crawl already there is reused\n"
    "  --help      print this and exit\n"
    "Targets: 10,000 pages in at most 60 s; peak memory growing by about 100 bytes a page.\n";

// Builds in a child process, so the builder's memory is no part of the export's.
bool build(const fs::path& run, size_t pages) {
  return in_child(
             [&] {
               vekra_test::realistic_crawl(run, pages);
               vekra_test::store_bodies(run);
             },
             "build")
             .status == 0;
}

Timed export_once(const fs::path& run, const fs::path& out) {
  return in_child(
      [&] {
        const auto r = vekra_markdown::export_crawl(run, out.string());
        std::fprintf(stderr, "  %s\n", core::json::dumps(r).c_str());
      },
      "export");
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::SizesArgs a;
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_markdown", USAGE, {2000, 10000, 20000}, a); rc >= 0)
    return rc;
  const fs::path root =
      a.keep.empty() ? fs::temp_directory_path() / ("bench_markdown." + std::to_string(getpid())) : fs::path(a.keep);
  fs::create_directories(root);
  std::printf("%10s %10s %12s %14s\n", "pages", "seconds", "peak MB", "s / 10k pages");
  std::vector<std::pair<size_t, long>> peaks;
  int failed = 0;
  for (size_t n : a.sizes) {
    const fs::path run = root / ("crawl-" + std::to_string(n));
    if (!fs::exists(run / "bodies.index") && !build(run, n)) {
      std::fprintf(stderr, "could not build the crawl of %zu pages\n", n);
      return 1;
    }
    const fs::path out = root / ("out-" + std::to_string(n));
    fs::remove_all(out);
    const Timed t = export_once(run, out);
    fs::remove_all(out);
    if (t.status != 0) {
      ++failed;
      continue;
    }
    std::printf("%10zu %10.2f %12.1f %14.2f\n", n, t.seconds, t.peak_kib / 1024.0, t.seconds * 10000.0 / double(n));
    peaks.emplace_back(n, t.peak_kib);
  }
  // Between neighbouring sizes: the growth a further page costs.
  for (size_t i = 1; i < peaks.size(); ++i) {
    const double pages = double(peaks[i].first) - double(peaks[i - 1].first);
    if (pages <= 0) continue;
    std::printf("peak memory slope %zu -> %zu pages: %.0f bytes a page\n", peaks[i - 1].first, peaks[i].first,
                double(peaks[i].second - peaks[i - 1].second) * 1024.0 / pages);
  }
  if (a.keep.empty()) fs::remove_all(root);
  return failed ? 1 : 0;
}
