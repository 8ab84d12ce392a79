// CSV export benchmark: generated crawls (pages with titles, descriptions
// and H1s, links between them, resources, redirects, findings and a
// sitemap), then in child processes of their own the crawl pack alone and
// the whole CSV export. Prints the seconds and both peaks: the database-
// backed files are written from the query cursor, so the export's peak
// should stay within the pack's own peak plus 100 MB.
//
//   bench_exportall [PAGES...] [--keep DIR]
//   default: 10000 100000 pages
//   bench_exportall --help
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/tools/tools.h"
#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_pack/vekra_pack.h"

namespace fs = std::filesystem;

namespace {

using bench_support::in_child;
using bench_support::Timed;

const char* const USAGE =
    "usage: bench_exportall [PAGES...] [--keep DIR]\n"
    "  PAGES       crawl sizes to build and export (default: 10000 100000)\n"
    "  --keep DIR  build the crawls in DIR and keep them; a crawl already there is reused\n"
    "  --help      print this and exit\n"
    "Target: the export's peak memory within the crawl pack's own peak plus 100 MB.\n";

constexpr int LINKS = 30;  // links a page

void generate(const fs::path& run, size_t n) {
  vekra_test::CrawlFixture f(run, "https://site.test/");
  auto url = [](size_t i) { return "https://site.test/p/" + std::to_string(i); };
  for (size_t i = 0; i < n; ++i) {
    vekra_test::FixturePage p;
    p.url = url(i);
    p.body = "<html></html>";
    p.title = (i % 97 == 0 ? "=SUM(A1) " : "Page ") + std::to_string(i) + ", \"quoted\"";
    p.description = "About page " + std::to_string(i);
    p.h1 = "Heading " + std::to_string(i);
    for (int k = 1; k <= LINKS; ++k) p.links.push_back(url((i * 7 + k * 131) % n));
    if (i % 50 == 0) {
      p.status = 301;
      p.redirect_to = url((i + 1) % n);
    }
    f.page(p);
    if (i % 10 == 0) f.resource(p.url, "https://site.test/a" + std::to_string(i % 40) + ".js");
    if (i % 5 == 0) f.sitemap_entry("https://site.test/sitemap.xml", p.url);
  }
  f.sitemap({.url = "https://site.test/sitemap.xml", .n_urls = static_cast<int64_t>(n / 5)});
  f.check_run({.check_id = "title_long", .judged = static_cast<int64_t>(n), .title = "Long title"});
  for (size_t i = 0; i < n; i += 3) f.finding("title_long", url(i), "too long");
  f.finish();
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::SizesArgs a;
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_exportall", USAGE, {10000, 100000}, a); rc >= 0) return rc;
  const fs::path root =
      a.keep.empty() ? fs::temp_directory_path() / ("bench_exportall." + std::to_string(getpid())) : fs::path(a.keep);
  fs::create_directories(root / "runs");
  ::setenv("VEKRA_DOWNLOADS", (root / "downloads").c_str(), 1);
  bridge::ctx().RUNS = (root / "runs").string();
  std::printf("%10s %12s %12s %14s %14s\n", "pages", "pack s", "export s", "pack peak MB", "export peak MB");
  int failed = 0;
  for (size_t n : a.sizes) {
    const std::string name = "crawl-" + std::to_string(n);
    const fs::path run = root / "runs" / name;
    if (!fs::exists(run / "crawl.sqlite")) {
      const Timed b = in_child([&] { generate(run, n); });
      if (b.status != 0) {
        std::fprintf(stderr, "could not build the crawl of %zu pages\n", n);
        return 1;
      }
    }
    const Timed pack = in_child([&] { vekra_pack::pack_document(run.string()); });
    const Timed exp = in_child([&] {
      const auto r = bridge::export_all(name, core::Json::object());
      std::fprintf(stderr, "  %s\n", core::json::dumps(r["files"]).c_str());
    });
    fs::remove_all(root / "downloads");
    if (pack.status != 0 || exp.status != 0) {
      ++failed;
      continue;
    }
    std::printf("%10zu %12.2f %12.2f %14.1f %14.1f   export peak - pack peak: %.1f MB\n", n, pack.seconds, exp.seconds,
                pack.peak_kib / 1024.0, exp.peak_kib / 1024.0, (exp.peak_kib - pack.peak_kib) / 1024.0);
  }
  if (a.keep.empty()) fs::remove_all(root);
  return failed ? 1 : 0;
}
