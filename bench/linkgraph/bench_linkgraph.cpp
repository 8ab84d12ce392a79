// Link-graph reports benchmark: a crawl database of PAGES HTML pages and
// LINKS followed links (defaults 200,000 and 5,000,000, targets drawn at
// random with a bias to low page numbers), then the internal link score's
// time and the peak memory it took; and a "contains" search of the stored
// sources over a smaller crawl with real page bodies, in pages per second.
//
//   bench_linkgraph [PAGES [LINKS [SEARCH_PAGES]]] [--keep DIR]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_crawl/schema.h"
#include "vekra_extract/vekra_extract.h"
#include "vekra_reports/vekra_reports.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Fills a new crawl.sqlite with pages numbered from 0 and links between them. The URL text is what
// ties links to pages, so both tables take it from the same lambda. The page count must be above
// zero when links are asked for, as both ends are taken modulo it.
void build_graph(const fs::path& dir, size_t pages, size_t links) {
  fs::create_directories(dir);
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  db.exec("PRAGMA synchronous=OFF");
  db.exec(std::string(vekra_crawl::SCHEMA));
  // One transaction holds the rows of both tables; without it each of the millions of inserts
  // would be a commit of its own.
  core::sqlite::Transaction t(db);
  auto url = [](size_t i) { return "https://site.test/p/" + std::to_string(i); };
  {
    auto st = db.prepare("INSERT INTO responses(url,status,content_type,body_hash) VALUES(?,200,'text/html','')");
    for (size_t i = 0; i < pages; ++i) {
      st.bind_all(url(i));
      st.run();
      st.reset();
    }
  }
  // The fixed seed gives the same graph on each run with the same standard library.
  std::mt19937_64 rng(7);
  auto st = db.prepare("INSERT INTO links(src,dst,anchor,rel) VALUES(?,?,'a','')");
  for (size_t k = 0; k < links; ++k) {
    const size_t s = rng() % pages;
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // Squaring u crowds the targets towards page 0: half the draws are under 0.5, so half the
    // links land in the first quarter of the pages (0.5 * 0.5 = 0.25). The modulo keeps a product
    // that rounds up to the page count in range.
    const size_t d = static_cast<size_t>(u * u * static_cast<double>(pages)) % pages;
    st.bind_all(url(s), url(d));
    st.run();
    st.reset();
  }
  t.commit();
}

}  // namespace

int main(int argc, char** argv) {
  const char* const usage =
      "usage: bench_linkgraph [PAGES [LINKS [SEARCH_PAGES]]] [--keep DIR]\n"
      "  PAGES         HTML pages of the link-score crawl (default: 200000)\n"
      "  LINKS         followed links between them (default: 5000000)\n"
      "  SEARCH_PAGES  stored pages of the search crawl (default: 5000)\n"
      "  --keep DIR    build the crawls in DIR and keep them; crawls already there are reused\n"
      "  --help        print this and exit\n";
  bench_support::SizesArgs args;
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_linkgraph", usage, {200000, 5000000, 5000}, args); rc >= 0)
    return rc;
  size_t sizes[3] = {200000, 5000000, 5000};
  for (size_t i = 0; i < args.sizes.size() && i < 3; ++i) sizes[i] = args.sizes[i];
  const fs::path keep = args.keep;
  const fs::path runs = keep.empty() ? fs::temp_directory_path() / ("bench_linkgraph_" + std::to_string(getpid())) : keep;
  fs::create_directories(runs);
  // Only the file's presence is tested, so a kept graph is measured at the size it was built with,
  // whatever PAGES and LINKS say.
  if (!fs::exists(runs / "graph" / "crawl.sqlite")) {
    auto t0 = Clock::now();
    build_graph(runs / "graph", sizes[0], sizes[1]);
    std::printf("built %zu pages and %zu links in %.1f s\n", sizes[0], sizes[1], bench_support::secs(t0, Clock::now()));
  }
  // The graph may have been built in this same process and have set the peak already; the two
  // figures together show whether scoring raised it.
  const long before = bench_support::peak_kib();
  auto t0 = Clock::now();
  auto scores = vekra_reports::link_score(runs.string(), "graph");
  const double took = bench_support::secs(t0, Clock::now());
  std::printf("link_score: %zu pages scored in %.2f s (target under 5 s), peak memory %.0f MB (%.0f MB before)\n",
              scores.size(), took, bench_support::peak_kib() / 1024.0, before / 1024.0);

  if (!fs::exists(runs / "search" / "bodies.zst")) {
    vekra_test::synthetic_crawl(runs / "search", sizes[2]);
    vekra_test::store_bodies(runs / "search");
  }
  t0 = Clock::now();
  auto ans = vekra_extract::source_search(runs.string(), "search", core::Json{{"q", "lantern"}});
  const double secs = bench_support::secs(t0, Clock::now());
  // The rate counts the pages the search reports as scanned, not SEARCH_PAGES, which a reused
  // crawl need not match.
  const double scanned = ans["scanned"].get<double>();
  std::printf("source_search contains: %.0f pages in %.2f s, %.0f pages/s (target 2000 or more), %lld found\n", scanned,
              secs, secs > 0 ? scanned / secs : 0.0, ans["found"].get<long long>());
  if (keep.empty()) fs::remove_all(runs);
  return 0;
}
