// Property views benchmark: two generated crawls of one site with N
// responses each (default 1,000,000), the later one with a changed title on
// every 10th page, a 404 on every 50th and 1% of its pages new. Measures,
// each in a process of its own, the property history (two responses
// cursors merged in URL order) and the comparison of the two crawls, and
// prints their time and peak memory.
//
//   bench_views [URLS] [--keep DIR]
//   bench_views --help
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/bridge/views/views.h"
#include "bench/support/measure.h"
#include "core/sqlite.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace fs = std::filesystem;
using bench_support::in_child;
using bench_support::Timed;

namespace {

const char* USAGE =
    "usage: bench_views [URLS] [--keep DIR]\n"
    "  URLS        responses in each of the two crawls (default 1000000)\n"
    "  --keep DIR  build the crawls in DIR and leave them there\n"
    "  --help      print this and exit\n";

// `later` is 0 or 1 and works as a number throughout: it moves started_at by a day, turns the URL
// offset on, and is pasted into the SQL, where `CASE WHEN 0 AND ...` is false for each row, so the
// earlier crawl keeps plain titles and status 200.
void generate(const fs::path& dir, long n, int later) {
  fs::create_directories(dir);
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  // With no rollback journal and no waiting for the disk the bulk insert runs faster, but a build
  // that is interrupted can leave a damaged database.
  db.exec("PRAGMA journal_mode=OFF");
  db.exec("PRAGMA synchronous=OFF");
  for (auto sql :
       {vekra_crawldb::SETTINGS, vekra_crawldb::RESPONSES, vekra_crawldb::SITEMAPS, vekra_crawldb::SITEMAP_ENTRIES})
    db.exec(sql);
  db.run("INSERT INTO settings VALUES('start', 'https://bench.test/')");
  // Adding to a double gives text with six decimals, "1700000000.000000" and "1700086400.000000".
  // The moments match the started_at values main hands to the views.
  db.run("INSERT INTO settings VALUES('started_at', ?)", std::to_string(1.7e9 + later * 86400));
  db.run("INSERT INTO settings VALUES('robots_txt', 'User-agent: *\nDisallow: /cart')");
  db.run("INSERT INTO settings VALUES('robots_status', '200')");
  // The later crawl changes every 10th title and every 50th status, and
  // trades 1% of the pages for new ones.
  const std::string off = std::to_string(later ? n / 100 : 0), l = std::to_string(later);
  // Every column derives from the page number j, not the row number i, so a shared page differs
  // only where the CASEs say so. With the default size 99000 shared pages differ in title and
  // 19800 in status; each 404 page also has a new title, as multiples of 50 are multiples of 10.
  // Padding to eight digits makes text order equal page order up to 99999999.
  db.exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) +
          ") INSERT INTO responses(url, status, content_type, ms, title, description, h1, canonical, robots) "
          "SELECT printf('https://bench.test/p/%08d', j), CASE WHEN " +
          l +
          " AND j % 50 = 0 THEN 404 ELSE 200 END, "
          "'text/html', j % 900, 'Page ' || j || CASE WHEN " +
          l +
          " AND j % 10 = 0 THEN ' (new)' ELSE '' END, "
          "'About page ' || j, 'Heading ' || j, printf('https://bench.test/p/%08d', j), 'index,follow' "
          "FROM (SELECT i + " +
          off + " AS j FROM k)");
}

// A nonzero status only adds the mark; the figures of a failed step are still printed.
void report(const char* what, const Timed& t) {
  std::printf("%-13s %8.2f s wall %8.2f s cpu %8.1f MB peak%s\n", what, t.seconds, t.cpu, t.peak_kib / 1024.0,
              t.status == 0 ? "" : "  (failed)");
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
    if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) {
      keep = argv[++i];
      continue;
    }
    char* end = nullptr;
    n = std::strtol(argv[i], &end, 10);
    // Trailing text such as "12k" fails on `*end`, and an empty argument parses as 0 and fails on
    // the range. A `--keep` with no folder after it also ends here.
    if (!end || *end || n <= 0) {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  // The process id keeps two runs at the same time out of each other's folders.
  const fs::path root =
      keep.empty() ? fs::temp_directory_path() / ("vekra_bench_views_" + std::to_string(getpid())) : fs::path(keep);
  const fs::path runs = root / "runs";
  std::printf("two crawls of %ld responses each in %s\n", n, root.c_str());
  const Timed built = in_child(
      [&] {
        generate(runs / "bench-1", n, 0);
        generate(runs / "bench-2", n, 1);
      },
      "generate");
  report("generate", built);
  // Text still buffered when a process forks is copied into the child and can be printed twice, so
  // the buffer is emptied before the next step.
  std::fflush(stdout);

  bridge::views::Env env;
  env.data = (root / "data").string();
  env.runs = runs.string();
  // Stands in for the catalogue, newest crawl first. The run names must equal the folder names
  // given to generate.
  env.crawls = [] {
    return std::vector<core::Json>{
        core::Json{{"run", "bench-2"}, {"host", "bench.test"}, {"kind", "crawl"}, {"started_at", 1.7e9 + 86400}},
        core::Json{{"run", "bench-1"}, {"host", "bench.test"}, {"kind", "crawl"}, {"started_at", 1.7e9}}};
  };
  const Timed history = in_child(
      [&] {
        // The answer lives and dies in the child, which therefore prints its own summary; the
        // parent gets only the Timed figures.
        const core::Json a = bridge::views::property_history(env, "bench.test");
        const auto& p = a["pairs"][0];
        std::printf("  history: %s shared, %s only before, %s only after, %s title and %s status changes, %s in all\n",
                    p["shared"].dump().c_str(), p["only_before"].dump().c_str(), p["only_after"].dump().c_str(),
                    p["title"].dump().c_str(), p["status"].dump().c_str(), a["changes_total"].dump().c_str());
        std::fflush(stdout);
      },
      "history");
  report("history", history);
  std::fflush(stdout);
  const Timed compare = in_child(
      [&] {
        const core::Json a = bridge::views::sites_compare(env, {"bench-1", "bench-2"});
        std::printf("  sitescompare: %s and %s URLs, medians %s and %s ms\n", a["sites"][0]["urls"].dump().c_str(),
                    a["sites"][1]["urls"].dump().c_str(), a["sites"][0]["ms_median"].dump().c_str(),
                    a["sites"][1]["ms_median"].dump().c_str());
        std::fflush(stdout);
      },
      "sitescompare");
  report("sitescompare", compare);
  if (keep.empty()) {
    // The error_code overload does not throw, so a failed cleanup leaves the exit status to the
    // three steps.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The result is 0 only when all three statuses are 0. Other values mix bits, as 1 and 2 give 3,
  // so they do not tell which step failed.
  return built.status || history.status || compare.status;
}
