// The Lighthouse stage's work per stored report, on a real Lighthouse 12.8.2
// report of a loopback page: parsing the tool's JSON (the baseline every
// report costs anyway), compacting it, and compacting plus packing it with
// one reused compressor as the process does. The counters give the stored
// size against the report's own.
//
//   bench_lighthouse [--benchmark_filter=...]   (Google Benchmark's options;
//                                                --help lists them)
#include <benchmark/benchmark.h>

#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_lighthouse/vekra_lighthouse.h"

namespace {

const std::string& report_text() {
  static const std::string t = core::fs::read_file(VEKRA_LH_REPORT);
  return t;
}

void BM_ParseBaseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core::json::parse_nested(report_text(), 256));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * report_text().size()));
}

void BM_Compact(benchmark::State& state) {
  const core::Json lhr = core::json::parse(report_text());
  for (auto _ : state) benchmark::DoNotOptimize(vekra_lighthouse::compact(lhr));
}

void BM_CompactAndPack(benchmark::State& state) {
  const core::Json lhr = core::json::parse(report_text());
  vekra_bodies::FramePacker packer(vekra_lighthouse::LEVEL);
  size_t stored = 0;
  for (auto _ : state) stored = vekra_lighthouse::stored_form(vekra_lighthouse::compact(lhr), packer).size();
  state.counters["report_bytes"] = static_cast<double>(report_text().size());
  state.counters["stored_bytes"] = static_cast<double>(stored);
  state.counters["stored_share"] = static_cast<double>(stored) / static_cast<double>(report_text().size());
}

BENCHMARK(BM_ParseBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactAndPack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
