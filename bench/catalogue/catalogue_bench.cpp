// The crawl catalogue over a crawls folder of 100 and 400 crawls of 500
// URLs each (finished, stopped and interrupted ones). The baseline, measured
// in the same run, opens each database read-only and reads its settings:
// the least any listing must do. The counter "x_baseline" is the catalogue's
// time over the baseline's; it should stay flat as the folder grows.
// The second argument 1 lists with the record of crawls found whole removed
// before each listing (crawl-checks.json), so each listing checks every crawl
// again as far as its budget goes: the first listing of a folder; 0 is every
// listing after it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/state/catalogue.h"
#include "core/time.h"
#include "tests/support/crawl_folders.h"

namespace {

namespace fs = std::filesystem;

// The scratch folder of this run, removed when the run ends.
fs::path scratch() { return fs::temp_directory_path() / ("vekra_bench_catalogue_" + std::to_string(getpid())); }

fs::path folder_of(long n) {
  const auto dir = scratch() / std::to_string(n);
  if (fs::exists(dir)) return dir;
  fs::create_directories(dir);
  for (long i = 0; i < n; ++i) {
    const std::string host = "site" + std::to_string(i % 37) + ".test";
    const auto p = i % 3 == 0 ? vekra_test::Preset::Stopped : vekra_test::Preset::Done;
    const std::string name = host + "-" + std::to_string(i);
    vekra_test::preset(dir, name, p, host, 1.7e9 + i * 60);
    vekra_test::CrawlFolder f(dir, name);  // reopens the database: add a crawl's worth of URLs
    core::sqlite::Transaction tx(f.db());
    for (int u = 0; u < 500; ++u) {
      const std::string url = "https://" + host + "/x" + std::to_string(u);
      f.url(url, u % 4 ? "html" : "image", u % 10 ? "fetched" : "queued", u % 2 ? "link" : "sitemap");
      if (u % 10) f.response(url, 200, u % 4 ? "text/html" : "image/png", 1.7e9 + i * 60 + u);
    }
    tx.commit();
  }
  return dir;
}

double baseline(const fs::path& dir) {
  const double t = core::time::monotonic();
  for (const auto& e : fs::directory_iterator(dir)) {
    auto db = core::sqlite::open_ro((e.path() / "crawl.sqlite").string());
    benchmark::DoNotOptimize(bridge::settings_of(db));
  }
  return core::time::monotonic() - t;
}

void BM_Crawls(benchmark::State& state) {
  const fs::path dir = folder_of(state.range(0));
  bridge::ctx().RUNS = dir.string();
  const fs::path data = scratch() / ("data-" + std::to_string(state.range(0)));
  fs::create_directories(data);
  bridge::ctx().DATA = data.string();
  const bool afresh = state.range(1) != 0;
  double base = 0, ours = 0;
  for (auto _ : state) {
    base += baseline(dir);
    std::error_code ec;
    if (afresh) fs::remove(data / "crawl-checks.json", ec);
    const double t = core::time::monotonic();
    benchmark::DoNotOptimize(bridge::crawls());
    ours += core::time::monotonic() - t;
  }
  state.counters["x_baseline"] = ours / base;
  state.counters["ms_per_crawl"] = 1000 * ours / state.iterations() / state.range(0);
}
BENCHMARK(BM_Crawls)->Args({100, 0})->Args({400, 0})->Args({100, 1})->Args({400, 1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // --help prints the arguments and exits
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return 0;
}
