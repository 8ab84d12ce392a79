// Reading a large Search Console export (searches by page, day by day) and
// applying a site's kept files to a crawl.
//
//   bench_dataimport [--mb N] [--keep]
//                    default: a 200 MB CSV; five kept files applied; the
//                    scratch folder is deleted at the end unless --keep
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/support/measure.h"
#include "core/fs.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_dataimport/vekra_dataimport.h"

namespace fs = std::filesystem;

namespace {

// Rows of date, query, page and figures until the text reaches `bytes`:
// 40,000 searches by page over as many days as it takes.
std::string export_csv(size_t bytes) {
  std::string out = "Date,Query,Page,Clicks,Impressions,Position\n";
  out.reserve(bytes + 256);
  char line[256];
  for (long day = 0; out.size() < bytes; ++day)
    for (long q = 0; q < 40000 && out.size() < bytes; ++q) {
      const int n = std::snprintf(line, sizeof line, "2024-%02ld-%02ld,query number %ld,https://site.test/page/%ld,%ld,%ld,%.1f\n",
                                  1 + day / 28 % 12, 1 + day % 28, q, q % 5000, q % 7, 10 + q % 90, 1 + (q % 300) / 10.0);
      out.append(line, static_cast<size_t>(n));
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long mb = 200;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::puts("usage: bench_dataimport [--mb N] [--keep]\n\nWrites an N MB Search Console export (default 200), times "
                "reading it and its peak memory,\nthen keeps five files for a site and times applying them to a crawl.");
      return 0;
    }
    if (a == "--mb" && i + 1 < argc) mb = std::stol(argv[++i]);
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "bench_dataimport: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("bench-dataimport-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path big = dir / "queries.csv";
  {
    const std::string text = export_csv(static_cast<size_t>(mb) << 20);
    core::fs::write_atomic(big, text);
  }
  const long base = bench_support::peak_kib();
  auto t0 = std::chrono::steady_clock::now();
  size_t keys = 0;
  {
    const auto r = vekra_dataimport::read(big.string());
    for (const auto& [pair, rows] : r.rows.items()) keys += rows.size();
  }
  auto t1 = std::chrono::steady_clock::now();
  const double size_mb = static_cast<double>(fs::file_size(big)) / (1 << 20);
  std::printf("read %.0f MB: %.2f s, %zu keys, peak %.0f MB over the %.0f MB before (%.2fx the file)\n", size_mb,
              bench_support::secs(t0, t1), keys, (bench_support::peak_kib() - base) / 1024.0, base / 1024.0,
              (bench_support::peak_kib() - base) / 1024.0 / size_mb);

  // Five kept files of one site, applied to a crawl.
  vekra_dataimport::Services s{(dir / "data").string(), {}};
  const fs::path run = dir / "crawl";
  {
    vekra_test::CrawlFixture f(run, "https://site.test/");
    f.finish();
  }
  const char* names[] = {"pages.csv", "queries.csv", "devices.csv", "landing.csv", "views.csv"};
  const std::string heads[] = {"Page,Clicks,Impressions,CTR,Position", "Query,Page,Clicks,Impressions,Position",
                               "Page,Device,Clicks,Impressions,Position",
                               "Landing page,Session default channel group,Sessions,Bounce rate", "Page path,Views"};
  for (int f = 0; f < 5; ++f) {
    std::string text = heads[f] + "\n";
    for (int i = 0; i < 20000; ++i) {
      const std::string page = "https://site.test/p/" + std::to_string(i);
      if (f == 0) text += page + ",3,100,3%,4.5\n";
      else if (f == 1) text += "q" + std::to_string(i) + "," + page + ",1,10,3\n";
      else if (f == 2) text += page + ",MOBILE,1,10,3\n";
      else if (f == 3) text += page + ",Organic Search,12,40%\n";
      else text += page + ",77\n";
    }
    core::fs::write_atomic(dir / names[f], text);
    vekra_dataimport::add(s, run.string(), (dir / names[f]).string());
  }
  t0 = std::chrono::steady_clock::now();
  const auto applied = vekra_dataimport::apply(s, run.string());
  t1 = std::chrono::steady_clock::now();
  std::printf("apply of five kept files (20,000 rows each): %.2f s, %zu sources\n", bench_support::secs(t0, t1),
              applied.size());
  if (!keep) fs::remove_all(dir);
  return 0;
}
