// The crawl store's batch operations as the queue grows: one crawl step
// (pick a batch of 16, mark it fetching, book each as fetched, queue 16 new
// URLs, commit) against a urls table of 10,000 to 1,000,000 rows. The time
// per step should stay flat as the table grows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "vekra_crawl/store.h"

namespace {

// The scratch folder of this run, removed when the run ends.
std::filesystem::path scratch() {
  return std::filesystem::temp_directory_path() / ("vekra_bench_store_" + std::to_string(getpid()));
}

std::string fresh_db(long n) {
  const auto dir = scratch();
  std::filesystem::create_directories(dir);
  const auto path = dir / ("crawl-" + std::to_string(n) + ".sqlite");
  std::filesystem::remove(path);
  return path.string();
}

void fill(vekra_crawl::Store& s, long n) {
  for (long i = 0; i < n; ++i) {
    const bool page = i % 4 != 0;
    s.add_url("https://example.com/p/" + std::to_string(i) + (page ? "" : ".png"), page ? "html" : "resource",
              1 + i % 7, "https://example.com/");
    // Most of a large crawl is done already; a tenth stays queued.
    if (i % 10 != 0) s.db.run("UPDATE urls SET state='fetched' WHERE rowid=last_insert_rowid()");
  }
  s.commit();
}

void BM_CrawlStep(benchmark::State& state) {
  const long n = state.range(0);
  const std::string path = fresh_db(n);
  vekra_crawl::Store s(path);
  fill(s, n);
  vekra_crawl::Opts opts;
  long next = n;
  for (auto _ : state) {
    auto batch = s.next_batch(16, opts);
    for (const auto& u : batch) s.write("UPDATE urls SET state='fetching' WHERE url=?", u);
    s.commit();
    for (const auto& u : batch) {
      s.set_state(u, "fetched", "200");
      s.add_url("https://example.com/n/" + std::to_string(next++), "html", 2, u);
    }
    s.commit();
    benchmark::DoNotOptimize(batch);
  }
  state.SetItemsProcessed(state.iterations() * 16);
  std::filesystem::remove(path);
}
BENCHMARK(BM_CrawlStep)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // --help prints the arguments and exits
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(scratch(), ec);
  return 0;
}
