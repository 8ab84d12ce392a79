// robots.txt draft benchmark: a robots.txt and a draft of realistic size
// (groups for the seven crawlers, wildcards and end anchors) tried over
// generated page URLs for the seven crawlers, as the tester does. Prints the
// seconds of the comparison and of the whole `robots get` over a crawl
// database of the same URLs.
//
//   bench_robots_draft [URLS] [--keep DIR]
//   default: 1000000 URLs
//   bench_robots_draft --help
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/tools/tools.h"
#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "vekra_robots/vekra_robots.h"

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: bench_robots_draft [URLS] [--keep DIR]\n"
    "  URLS        page URLs to test (default: 1000000)\n"
    "  --keep DIR  build the crawl in DIR and keep it; a crawl already there is reused\n"
    "  --help      print this and exit\n"
    "Target: 1,000,000 URLs tested for the seven crawlers in under 10 s.\n";

// The rules in force. Under the robots.txt standard a crawler with a group of its own follows that
// group and not the * group, so GPTBot is not held to /cart here. The text serves twice: in the
// comparison in memory and as the robots_txt setting of the crawl database.
const char* const LIVE =
    "User-agent: *\nDisallow: /cart\nDisallow: /checkout/\nDisallow: /*?sort=\nDisallow: /*.pdf$\n"
    "Disallow: /search\nAllow: /search/help\nDisallow: /account/\nDisallow: /tmp/\n\n"
    "User-agent: GPTBot\nDisallow: /blog/\nDisallow: /p/*/reviews\n\n"
    "User-agent: Google-Extended\nDisallow: /\n\nSitemap: https://site.test/sitemap.xml\n";
const char* const DRAFT =
    "User-agent: *\nDisallow: /cart\nDisallow: /checkout/\nDisallow: /*?sort=\nDisallow: /*?filter=\n"
    "Disallow: /search\nAllow: /search/help\nDisallow: /account/\nDisallow: /c/*/page-\n\n"
    "User-agent: GPTBot\nUser-agent: ClaudeBot\nDisallow: /p/*/reviews\nAllow: /blog/\n\n"
    "User-agent: PerplexityBot\nDisallow: /blog/*.html$\n\nUser-agent: Google-Extended\nAllow: /\n";

std::string url_of(size_t i) {
  // Each shape must take exactly one size_t, and the modulus below must match their count.
  static const char* const shapes[] = {"/p/%zu",        "/p/%zu/reviews",   "/blog/post-%zu.html", "/c/shoes/page-%zu",
                                       "/search?q=%zu", "/c/bags?sort=%zu", "/c/bags?filter=%zu",  "/files/doc-%zu.pdf",
                                       "/account/%zu",  "/tmp/%zu"};
  char buf[96];
  std::snprintf(buf, sizeof buf, shapes[i % 10], i);
  return "https://site.test" + std::string(buf);
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::SizesArgs a;
  // A result of 0 or more is the exit code to leave with; a negative one means go on.
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_robots_draft", USAGE, {1000000}, a); rc >= 0) return rc;
  const size_t n = a.sizes.empty() ? 1000000 : a.sizes.front();
  std::vector<std::string> urls;
  urls.reserve(n);
  for (size_t i = 0; i < n; ++i) urls.push_back(url_of(i));

  // Starts once the URLs are made; parsing both robots texts falls inside the measured span.
  const auto t0 = std::chrono::steady_clock::now();
  const auto agents =
      bridge::robots_compare(vekra_robots::Robots::from_setting(std::string(LIVE)), vekra_robots::Robots(DRAFT), urls);
  const double compare = bench_support::secs(t0, std::chrono::steady_clock::now());
  std::printf("%zu URLs x %zu crawlers compared in %.2f s (%.0f ns a test)\n", n, agents.size(), compare,
              compare * 1e9 / double(n * agents.size()));
  for (const auto& g : agents)
    std::printf("  %-16s blocked %8lld  allowed %8lld  draft blocks %8lld\n", g["agent"].get<std::string>().c_str(),
                g["blocked"].get<long long>(), g["allowed"].get<long long>(), g["draft_blocks"].get<long long>());

  // The whole word over a crawl database of the same URLs.
  const fs::path root = a.keep.empty() ? fs::temp_directory_path() / ("bench_robots_draft." + std::to_string(getpid()))
                                       : fs::path(a.keep);
  const fs::path run = root / "runs" / "crawl";
  fs::create_directories(run);
  bridge::ctx().RUNS = (root / "runs").string();
  bridge::ctx().DATA = (root / "data").string();
  // A database already in a kept DIR is used as it is, with the URLs it was built with, whatever
  // URLS says this time.
  if (!fs::exists(run / "crawl.sqlite")) {
    auto db = core::sqlite::open_rw((run / "crawl.sqlite").string(), true);
    // Without a rollback journal or syncing the bulk load is faster, but a load cut short cannot
    // be rolled back.
    db.exec(
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
        "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);"
        "CREATE TABLE urls(url TEXT PRIMARY KEY, kind TEXT);"
        "CREATE TABLE responses(url TEXT PRIMARY KEY, status INT);");
    db.run("INSERT INTO settings VALUES('start', 'https://site.test/')");
    db.run("INSERT INTO settings VALUES('robots_txt', ?)", std::string(LIVE));
    // One transaction for the whole load; otherwise each insert would commit by itself.
    core::sqlite::Transaction tx(db);
    auto st = db.prepare("INSERT INTO urls VALUES(?, 'html')");
    for (const auto& u : urls) {
      st.bind_text(1, u);
      st.step();
      // SQLite refuses new bindings on a stepped statement until it is reset.
      st.reset();
    }
    tx.commit();
  }
  // Restarted here so that building the database is not counted.
  const auto t1 = std::chrono::steady_clock::now();
  const auto r = bridge::robots_draft("put", "crawl", DRAFT);
  const double whole = bench_support::secs(t1, std::chrono::steady_clock::now());
  std::printf("robots put over the crawl database: %lld URLs in %.2f s, peak %.0f MB\n", r["urls"].get<long long>(),
              whole, bench_support::peak_kib() / 1024.0);
  if (a.keep.empty()) fs::remove_all(root);
  return 0;
}
