// Hreflang benchmark: synthetic crawls in clusters of 10 locales (each page
// annotates its 10 locale versions and an x-default in its markup and in its
// Link header; every 50th cluster misses a return link, every 7th page uses
// an underscore code), judged by the hreflang group on one core. Prints the
// time of the page pass (gathering every page's annotations), the time of
// the cluster analysis (all 37 rules), the analysis time per page and the
// peak memory of the process.
//
//   bench_hreflang [PAGES...] [--keep DIR]
//   default: 10000 20000
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "checks/hreflang/hreflang.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"

namespace fs = std::filesystem;
namespace base = checks::base;

using bench_support::peak_kib;
using bench_support::secs;

namespace {

const char* LOCALES[10] = {"en", "de", "fr", "es", "it", "nl", "pt", "sv", "pl", "ja"};
const std::string SITE = "https://bench.test";

std::string url_of(size_t cluster, size_t l) { return SITE + "/" + LOCALES[l] + "/item-" + std::to_string(cluster); }

void build(const fs::path& folder, size_t pages) {
  vekra_test::CrawlFixture f(folder, SITE + "/");
  f.setting("links_done", "1");
  const size_t clusters = (pages + 9) / 10;
  for (size_t k = 0; k < clusters; ++k) {
    for (size_t l = 0; l < 10 && k * 10 + l < pages; ++l) {
      const size_t n = k * 10 + l;
      std::string head = "<title>Item " + std::to_string(k) + "</title>\n";
      std::string header;
      for (size_t m = 0; m < 10; ++m) {
        if (k % 50 == 0 && l == 1 && m == 0) continue;  // a missing return link
        std::string code = (n % 7 == 0 && m == l) ? std::string(LOCALES[m]) + "_XX" : LOCALES[m];
        head += "<link rel=\"alternate\" hreflang=\"" + code + "\" href=\"" + url_of(k, m) + "\">\n";
        header += (header.empty() ? "" : ", ") + std::string("<") + url_of(k, m) + ">; rel=\"alternate\"; hreflang=\"" +
                  code + "\"";
      }
      head += "<link rel=\"alternate\" hreflang=\"x-default\" href=\"" + url_of(k, 0) + "\">\n";
      vekra_test::FixturePage p;
      p.url = url_of(k, l);
      p.body = "<!doctype html><html lang=\"" + std::string(LOCALES[l]) + "\"><head>\n" + head +
               "</head><body><h1>Item</h1><p>Text of the item page in its locale.</p>"
               "<a href=\"" + url_of(k, (l + 1) % 10) + "\">next</a></body></html>\n";
      p.headers = {{"link", header}};
      p.links = {url_of(k, (l + 1) % 10)};
      f.page(p);
    }
  }
  f.finish();
}

void measure(const fs::path& folder, size_t pages) {
  base::Crawl c(folder);
  c.prime();
  const long primed = peak_kib();
  c.deferred = true;
  base::GroupResults R = checks::hreflang::run(c);
  std::vector<std::shared_ptr<base::Collector>> cols;
  cols.swap(c.pending);
  auto t0 = std::chrono::steady_clock::now();
  c.in_pass = true;
  for (const auto& col : cols)
    for (base::UrlId id : col->set) {
      col->page(c, id);
      c.drop(id);
    }
  c.in_pass = false;
  c.deferred = false;
  const long pass_peak = peak_kib();
  auto t1 = std::chrono::steady_clock::now();
  size_t findings = 0;
  for (const auto& [id, v] : R) findings += base::resolve(v, id).findings.size();
  auto t2 = std::chrono::steady_clock::now();
  std::printf(
      "%zu pages: page pass %.3f s, analysis %.3f s (%.1f us per page), %zu findings; peak memory %ld MiB "
      "(crawl object loaded %ld, after the page pass %ld)\n",
      pages, secs(t0, t1), secs(t1, t2), secs(t1, t2) * 1e6 / double(pages), findings, peak_kib() / 1024,
      primed / 1024, pass_peak / 1024);
}

}  // namespace

constexpr const char* USAGE =
    "usage: bench_hreflang [PAGES...] [--keep DIR]\n"
    "  Builds synthetic crawls in clusters of 10 locales (markup and Link header\n"
    "  annotations) and times the hreflang group's page pass and cluster analysis\n"
    "  on one core. Default sizes: 10000 20000. --keep DIR keeps the crawls there\n"
    "  (and reuses those already built).\n";

int main(int argc, char** argv) {
  bench_support::SizesArgs args;
  if (int st = bench_support::parse_sizes(argc, argv, "bench_hreflang", USAGE, {10000, 20000}, args); st >= 0)
    return st;
  const std::vector<size_t>& sizes = args.sizes;
  const std::string& keep = args.keep;
  fs::path root =
      keep.empty() ? fs::temp_directory_path() / ("bench_hreflang_" + std::to_string(getpid())) : fs::path(keep);
  for (size_t n : sizes) {
    fs::path folder = root / ("crawl_" + std::to_string(n));
    if (!fs::exists(folder / "crawl.sqlite")) build(folder, n);
    measure(folder, n);
  }
  if (keep.empty()) fs::remove_all(root);
  return 0;
}
