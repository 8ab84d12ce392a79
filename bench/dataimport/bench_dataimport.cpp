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
#include "core/digest.h"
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
      std::puts(
          "usage: bench_dataimport [--mb N] [--keep]\n\nWrites an N MB Search Console export (default 200), times "
          "reading it in a child process\nand prints that child's peak memory and a digest of what the read "
          "gave,\nthen keeps five files for a site and times applying them to a crawl.");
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
  // The read runs in a child of its own, so its peak is its own; the digest
  // of everything it gives (rows, reports, needs, days, dates) shows that a
  // change of the reader keeps its results.
  const double size_mb = static_cast<double>(fs::file_size(big)) / (1 << 20);
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return 1;
  const auto timed = bench_support::in_child(
      [&] {
        const auto r = vekra_dataimport::read(big.string());
        size_t keys = 0;
        std::string all;
        for (const auto& [pair, rows] : r.rows.items()) {
          keys += rows.size();
          all += pair.first + "/" + pair.second + "\n";
          for (const auto& [key, data] : rows.items()) all += key + "\t" + data.dump() + "\n";
        }
        all += r.tables.dump() + r.needs.dump() + r.dates.dump() + (r.days ? std::to_string(*r.days) : "-");
        const std::string line = std::to_string(keys) + " keys, digest " + core::digest::sha256_hex(all).substr(0, 16);
        if (::write(pipe_fd[1], line.data(), line.size()) < 0) _exit(1);
      },
      "read");
  ::close(pipe_fd[1]);
  char got[128] = {};
  const ssize_t n = ::read(pipe_fd[0], got, sizeof got - 1);
  ::close(pipe_fd[0]);
  std::printf("read %.0f MB: %.2f s (%.2f s CPU), %s, peak %.0f MB (%.2fx the file)\n", size_mb, timed.seconds,
              timed.cpu, n > 0 ? got : "no result", timed.peak_kib / 1024.0, timed.peak_kib / 1024.0 / size_mb);
  if (timed.status != 0) return 1;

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
  const auto t0 = std::chrono::steady_clock::now();
  const auto applied = vekra_dataimport::apply(s, run.string());
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("apply of five kept files (20,000 rows each): %.2f s, %zu sources\n", bench_support::secs(t0, t1),
              applied.size());
  if (!keep) fs::remove_all(dir);
  return 0;
}
