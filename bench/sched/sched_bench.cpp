// The scheduled run's two costs that grow with the crawls:
//   BM_FinishReader  the output file of a crawl of N URLs (one tagged line a
//                    URL, about 150 bytes, a million URLs about 150 MB) read
//                    for its first result line and last plain line. The
//                    counter "peak_mb" (the process's peak resident memory)
//                    should stay flat from 100,000 to 1,000,000 URLs.
//   BM_Slots         the slot reading before each due crawl over a crawls
//                    folder of N crawl folders with finished jobs' files;
//                    the time of one iteration is what one due crawl waits.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/bridge/base/base.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/schedule/schedule.h"
#include "core/fs.h"
#include "core/json.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch() { return fs::temp_directory_path() / ("vekra_bench_sched_" + std::to_string(getpid())); }

double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

fs::path output_of(long n) {
  const fs::path f = scratch() / ("crawl-" + std::to_string(n) + ".out");
  if (fs::exists(f)) return f;
  fs::create_directories(f.parent_path());
  std::FILE* out = std::fopen(f.c_str(), "wb");
  std::fputs("STEP 1/6 crawling https://site.test/\n", out);
  for (long i = 0; i < n; ++i)
    std::fprintf(out,
                 "@URL\t%ld\t200\ttext/html\t%ld\thttps://site.test/section-%ld/"
                 "page-%ld.html?ref=%ld&utm_source=newsletter&utm_medium=email&x=yyyyyyyyyyyyyyyyyyyy\n",
                 i, 1000 + i, i % 97, i, i % 13);
  std::fputs("RESULT {\"run\": \"site.test-20260105-1000\", \"urls\": 1000000}\n", out);
  std::fputs("  the checks ran\n@DONE\n", out);
  std::fclose(out);
  return f;
}

void BM_FinishReader(benchmark::State& state) {
  const fs::path f = output_of(state.range(0));
  for (auto _ : state) {
    auto o = bridge::schedule::read_outcome(f);
    if (o.last_plain != "the checks ran" || o.result.is_null()) state.SkipWithError("wrong outcome");
    benchmark::DoNotOptimize(o);
  }
  state.counters["mb_read"] = static_cast<double>(fs::file_size(f)) / 1e6;
  state.counters["peak_mb"] = peak_mb();
}
BENCHMARK(BM_FinishReader)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Slots(benchmark::State& state) {
  const fs::path runs = scratch() / ("runs-" + std::to_string(state.range(0)));
  if (!fs::exists(runs))
    for (long i = 0; i < state.range(0); ++i) {
      const fs::path d = runs / ("site" + std::to_string(i % 50) + ".test-20260105-" + std::to_string(1000 + i));
      fs::create_directories(d);
      core::fs::write_atomic(
          d / "job.json",
          core::json::dumps(
              core::Json{{"pid", 999999}, {"pgid", 999999}, {"started", 1.0}, {"kind", "crawl"}, {"by", "scheduler"}}));
    }
  bridge::ctx().RUNS = runs.string();
  for (auto _ : state) benchmark::DoNotOptimize(bridge::slots());
}
BENCHMARK(BM_Slots)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bridge::init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return 0;
}
