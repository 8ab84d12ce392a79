// The site look-ups at size.
//   BM_Subdomains: `subdomains` over 10 stored crawls of 1,000,000 links
//     each (every tenth on a subdomain), the certificate search and DNS
//     answering nothing at once; the aim is 15 s.
//   BM_SiteinfoBigSitemap: `siteinfo` of the farm's site whose robots.txt
//     names one URL set of about 50 MB; the aim is 70 s wall time and 300 MB
//     peak memory (the counter peak_mb is the whole process's).
// Every request goes to loopback.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/bridge/base/base.h"
#include "app/bridge/lookups/site_lookups.h"
#include "bench/support/measure.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/support/crawl_folders.h"

namespace {

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;

fs::path scratch() { return fs::temp_directory_path() / ("vekra_bench_lookups_" + std::to_string(getpid())); }

fs::path crawls_of(int crawls, int links) {
  const fs::path dir = scratch() / "runs";
  if (fs::exists(dir)) return dir;
  fs::create_directories(dir);
  for (int c = 0; c < crawls; ++c) {
    vekra_test::CrawlFolder f(dir, "site-" + std::to_string(c));
    core::sqlite::Transaction tx(f.db());
    auto st = f.db().prepare("INSERT INTO links(src, dst) VALUES('https://site.test/', ?)");
    for (int i = 0; i < links; ++i) {
      st.reset();
      st.bind(1, i % 10 ? "https://other" + std::to_string(i % 7) + ".test/p" + std::to_string(i)
                        : "https://s" + std::to_string(i % 300) + ".site.test/p" + std::to_string(i));
      st.run();
    }
    tx.commit();
  }
  return dir;
}

void BM_Subdomains(benchmark::State& state) {
  const fs::path runs = crawls_of(10, 1'000'000);
  bridge::ctx().RUNS = runs.string();
  bridge::Net net;
  // Nothing resolves and every request is refused at once: the scan is measured.
  net.resolves = [](const std::string&) { return false; };
  net.prepare = [](core::http::Request& r) { r.connect_to = {"::127.0.0.1:1"}; };
  for (auto _ : state) {
    fs::remove_all(runs / "_subdomains");
    const auto t = std::chrono::steady_clock::now();
    const auto r = bridge::subdomains("site.test", "http://127.0.0.1:1", net);
    state.counters["seconds"] = bench_support::secs(t, std::chrono::steady_clock::now());
    state.counters["names"] = r["names"].get<double>();
  }
}
BENCHMARK(BM_Subdomains)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SiteinfoBigSitemap(benchmark::State& state) {
  farm::FarmOptions fo;
  fo.site_files["robots.txt"] = "User-agent: *\nSitemap: https://site.test/big.xml\n";
  farm::Farm f(scratch() / "farm", fo);
  // Written piece by piece, so the benchmark's own copy does not count.
  long n = 0;
  {
    std::ofstream out(f.site_root("site.test") / "big.xml", std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (long size = 0; size < 50'000'000; ++n) {
      const std::string line =
          "<url><loc>https://site.test/a/page-" + std::to_string(n) + ".html</loc><lastmod>2024-01-01</lastmod></url>\n";
      out << line;
      size += static_cast<long>(line.size());
    }
    out << "</urlset>\n";
  }
  bridge::Net net;
  net.prepare = [&f](core::http::Request& r) { f.prepare(r, true); };
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    const auto r = bridge::siteinfo("site.test", net);
    state.counters["seconds"] = bench_support::secs(t, std::chrono::steady_clock::now());
    state.counters["urls"] = r["sitemap_urls"].get<double>();
    state.counters["peak_mb"] = static_cast<double>(bench_support::peak_kib()) / 1024.0;
  }
  state.counters["listed"] = static_cast<double>(n);
}
BENCHMARK(BM_SiteinfoBigSitemap)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return 0;
}
