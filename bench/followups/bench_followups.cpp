// Fetch follow-up benchmark: synthetic crawls of N pages, each listed in a
// sitemap (plus a tenth more listed and never fetched), linking to the next
// page and to a page of another site (half of them with a stored link check
// that failed, redirected or answered), every tenth naming an AMP version.
// Times, on one core, the sitemap group, the external link group and the AMP
// group (its page pass, then its twenty rules), and the peak memory.
//
//   bench_followups [PAGES...] [--keep DIR]
//   default: 20000 100000
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "checks/amp/amp.h"
#include "checks/external/external.h"
#include "checks/sitemaps/sitemaps.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"

namespace fs = std::filesystem;
namespace base = checks::base;

using bench_support::peak_kib;
using bench_support::secs;

namespace {

const std::string SITE = "https://bench.test";

// Spreads the pages over twenty sections by number: page 23 is /s3/page-23. Page bodies, stored
// links and sitemap entries all take their addresses from here, so they match as text.
std::string page_url(size_t i) { return SITE + "/s" + std::to_string(i % 20) + "/page-" + std::to_string(i); }

// Writes one crawl through the fixture: a home page linking to page 0, then a chain in which each
// page links to the next. What a page gets beyond that follows from its number alone, so the same
// size gives the same crawl.
void build(const fs::path& folder, size_t pages) {
  vekra_test::CrawlFixture f(folder, SITE + "/");
  f.setting("links_done", "1");
  f.setting("external", "yes");
  f.setting("robots_txt", "User-agent: *\nDisallow: /private/\nSitemap: " + SITE + "/sitemap.xml\n");
  f.sitemap({.url = SITE + "/sitemap.xml", .size = 1000, .n_urls = static_cast<int64_t>(pages)});
  f.page({.url = SITE + "/", .body = "<!doctype html><html><head><title>Home</title></head><body><a href=\"" +
                                     page_url(0) + "\">first</a></body></html>",
          .links = {page_url(0)}});
  for (size_t i = 0; i < pages; ++i) {
    const std::string u = page_url(i);
    // 997 hosts are used in turn, while the path keeps the page's own number: page 1000 links to
    // ext3.test/p1000, so no two pages share an outside address.
    const std::string ext = "https://ext" + std::to_string(i % 997) + ".test/p" + std::to_string(i);
    std::string head = "<title>Page " + std::to_string(i) + "</title><link rel=\"canonical\" href=\"" + u + "\">";
    if (i % 10 == 0) head += "<link rel=\"amphtml\" href=\"" + u + "/amp\">";
    vekra_test::FixturePage p;
    p.url = u;
    p.body = "<!doctype html><html><head>" + head + "</head><body><p>Text of the page.</p><a href=\"" +
             page_url(i + 1) + "\">next</a><a href=\"" + ext + "\">out</a></body></html>";
    // The same two targets as the anchors in the body. The last page's next link names page number
    // `pages`, which the loop never adds.
    p.links = {page_url(i + 1), ext};
    f.page(p);
    // The AMP page's canonical points back at u, closing the pair that the amphtml link in u's
    // head opens.
    if (i % 10 == 0)
      f.page({.url = u + "/amp", .body = "<!doctype html><html amp><head><link rel=\"canonical\" href=\"" + u +
                                         "\"></head><body>amp</body></html>"});
    f.sitemap_entry(SITE + "/sitemap.xml", u);
    if (i % 10 == 0) f.sitemap_entry(SITE + "/sitemap.xml", u + "-never");
    // Odd pages get no stored check. For even ones the last matching line wins: page 2 keeps the
    // bare row, 6 is a 404, 24 (a multiple of 6 and 8) a connection error, and 168 (of 6, 8 and
    // 14) a redirect.
    if (i % 2 == 0) {
      vekra_test::CrawlFixture::ExternalRow r{.url = ext};
      if (i % 6 == 0) r = {.url = ext, .status = 404, .final_status = 404};
      if (i % 8 == 0) r = {.url = ext, .status = 0, .final_status = 0, .error = "ConnectError: getaddrinfo failed"};
      if (i % 14 == 0) r = {.url = ext, .status = 301, .final_url = ext + "/new", .final_status = 200, .hops = 1};
      f.external(r);
    }
  }
  f.finish();
}

// Resolves each result to count its findings, so calling this inside a timed span puts the
// resolving into that span's time.
size_t findings(const base::GroupResults& R) {
  size_t n = 0;
  for (const auto& [id, v] : R) n += base::resolve(v, id).findings.size();
  return n;
}

void measure(const fs::path& folder, size_t pages) {
  base::Crawl c(folder);
  // Done before the first clock reading, so loading the crawl counts towards no group's time.
  c.prime();
  auto t0 = std::chrono::steady_clock::now();
  const size_t sm = findings(checks::sitemaps::run(c));
  auto t1 = std::chrono::steady_clock::now();
  const size_t ex = findings(checks::external::run(c));
  auto t2 = std::chrono::steady_clock::now();
  // With this set, the AMP run leaves its collectors in c.pending, and the loop below does the
  // page pass in their place.
  c.deferred = true;
  base::GroupResults A = checks::amp::run(c);
  std::vector<std::shared_ptr<base::Collector>> cols;
  // Empties c.pending and keeps the collectors alive here while they are walked.
  cols.swap(c.pending);
  c.in_pass = true;
  for (const auto& col : cols)
    for (base::UrlId id : col->set) {
      col->page(c, id);
      c.drop(id);
    }
  // Both flags go back before the AMP results are resolved, which must wait until the collectors
  // have seen their pages.
  c.in_pass = false;
  c.deferred = false;
  auto t3 = std::chrono::steady_clock::now();
  const size_t am = findings(A);
  auto t4 = std::chrono::steady_clock::now();
  // The peak belongs to the whole process: a later size's figure also covers the earlier sizes and
  // any building done in this run.
  std::printf(
      "%zu pages: sitemaps %.3f s (%zu findings), external %.3f s (%zu findings), amp page pass %.3f s and rules "
      "%.3f s (%zu findings); peak memory %ld MiB\n",
      pages, secs(t0, t1), sm, secs(t1, t2), ex, secs(t2, t3), secs(t3, t4), am, peak_kib() / 1024);
}

}  // namespace

constexpr const char* USAGE =
    "usage: bench_followups [PAGES...] [--keep DIR]\n"
    "  Builds synthetic crawls with sitemaps, links to other sites and AMP pairs\n"
    "  and times the sitemap, external link and AMP groups on one core. Default\n"
    "  sizes: 20000 100000. --keep DIR keeps the crawls there (and reuses those\n"
    "  already built).\n";

int main(int argc, char** argv) {
  bench_support::SizesArgs args;
  // A status of 0 or more ends the program with that exit code; a negative one means go on with
  // the sizes read.
  if (int st = bench_support::parse_sizes(argc, argv, "bench_followups", USAGE, {20000, 100000}, args); st >= 0)
    return st;
  const std::vector<size_t>& sizes = args.sizes;
  const std::string& keep = args.keep;
  const fs::path root =
      keep.empty() ? fs::temp_directory_path() / ("bench_followups_" + std::to_string(getpid())) : fs::path(keep);
  for (size_t n : sizes) {
    const fs::path folder = root / ("crawl_" + std::to_string(n));
    // Only the database's presence is tested, so a kept folder is measured as it stands.
    if (!fs::exists(folder / "crawl.sqlite")) build(folder, n);
    measure(folder, n);
  }
  if (keep.empty()) fs::remove_all(root);
  return 0;
}
