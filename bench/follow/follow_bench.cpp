// The follow snapshot of a crawl of N responses (100,000 and 1,000,000; the
// aim is under 1 s and under 8 s, peak memory under 50 MB plus 16 bytes a
// response), and the failing-URL listing of 100,000 pages of which 20,000
// answer 404 (aim: under 3 s). Counters: "peak_mb" (the process's peak
// resident memory, which only grows across the run), "payload_kb" (the
// gzip stream of the compact snapshot plus nonce and tag; aim: under 150 KB).
// The companion snapshot of 100 sites with 20 finished crawls each (aim:
// under 1 s, payload under 1 MB), with a checks summary in every crawl so
// each site's change against its crawl before is counted.
// The crawls are made once in a scratch folder that the run removes.
// Measured on a shared machine at load 25: 100,000 responses 0.8 s, 1,000,000
// 8.1 s, peak 31 MB, payload 2.7 KB; the 404 listing 0.23 s. At load 30: the
// companion snapshot of 100 sites and 2,000 crawls 0.75 s, payload 1.0 KB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/remote/companion.h"
#include "app/bridge/remote/follow.h"
#include "bench/support/measure.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/json.h"
#include "tests/support/crawl_folders.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch() { return fs::temp_directory_path() / ("vekra_bench_follow_" + std::to_string(getpid())); }

// A crawl of n responses: pages at depths 0 to 9, one in five a resource,
// one in five pages answering 404, each page linked from the one before.
std::string crawl_of(long n, long bad_every = 5) {
  const std::string name = "c" + std::to_string(n) + "-" + std::to_string(bad_every);
  if (fs::exists(scratch() / name)) return name;
  vekra_test::CrawlFolder f(scratch(), name);
  f.set("start", "https://site.test/p0").set("started_at", "1700000000").set("mode", "crawl");
  core::sqlite::Transaction tx(f.db());
  auto& db = f.db();
  for (long i = 0; i < n; ++i) {
    const bool page = i % 5 != 4;
    const std::string u = "https://site.test/" + std::string(page ? "p" : "r") + std::to_string(i) +
                          (i % 7 ? "" : "?q=" + std::to_string(i));
    db.run("INSERT INTO urls(url, kind, depth, discovered_from, state) VALUES(?,?,?,?,?)", u, page ? "html" : "image",
           i % 10, i % 3 ? "link" : "sitemap", i % 11 ? "fetched" : "queued");
    if (i % 11 == 0) continue;
    const int status = page && i % bad_every == 1 ? 404 : 200;
    db.run("INSERT INTO responses(url, status, content_type, ms, fetched_at) VALUES(?,?,?,?,?)", u, status,
           page ? "text/html" : "image/png", 50 + (i * 37) % 4000, 1.7e9 + i * 0.05);
    if (page && i > 0)
      db.run("INSERT INTO links(src, dst) VALUES(?,?)",
             "https://site.test/p" + std::to_string(i - 1), u);
  }
  tx.commit();
  return name;
}

void BM_Snapshot(benchmark::State& state) {
  const std::string name = crawl_of(state.range(0));
  bridge::ctx().RUNS = scratch().string();
  bridge::ctx().DATA = (scratch() / "data").string();
  size_t payload = 0;
  for (auto _ : state) {
    const core::Json snap = bridge::follow_snapshot(name);
    if (!snap.is_object()) state.SkipWithError("no snapshot");
    payload = core::gzip::gzip(core::json::dumps_compact(snap), 9).size() + 28;
  }
  state.counters["payload_kb"] = static_cast<double>(payload) / 1000.0;
  state.counters["peak_mb"] = static_cast<double>(bench_support::peak_kib()) / 1024.0;
}
BENCHMARK(BM_Snapshot)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Bad(benchmark::State& state) {
  const std::string name = crawl_of(100000, 4);  // 20,000 pages answering 404
  auto db = core::sqlite::open_ro((scratch() / name / "crawl.sqlite").string());
  long long n404 = 0;
  for (auto _ : state) {
    const core::Json bad = bridge::follow_bad(db, bridge::short_path);
    n404 = bad.contains("4") ? bad["4"]["n"].get<long long>() : 0;
  }
  state.counters["n404"] = static_cast<double>(n404);
}
BENCHMARK(BM_Bad)->Unit(benchmark::kMillisecond)->Iterations(2);

// 100 sites of 20 finished crawls each, a day apart, each with a checks
// summary of 50 checks, and the sites' alerts.
fs::path companion_runs() {
  const fs::path runs = scratch() / "companion-runs";
  if (fs::exists(runs)) return runs;
  for (int s = 0; s < 100; ++s) {
    const std::string host = "site" + std::to_string(s) + ".test";
    for (int c = 0; c < 20; ++c) {
      char name[64];
      std::snprintf(name, sizeof name, "2024%02d%02d-0900-%s", 1 + c / 28, 1 + c % 28, host.c_str());
      vekra_test::preset(runs, name, vekra_test::Preset::Done, host, 1.7e9 + c * 86400.0 + s);
      core::Json summary = core::Json::array();
      for (int k = 0; k < 50; ++k)
        summary.push_back({{"check", "X-" + std::to_string(k)}, {"findings", (k + c) % 3}, {"pages_judged", 3}});
      core::fs::write_atomic(runs / name / "checks_summary.json", core::json::dumps(summary));
    }
  }
  return runs;
}

void BM_Companion(benchmark::State& state) {
  bridge::ctx().RUNS = companion_runs().string();
  bridge::ctx().DATA = (scratch() / "companion-data").string();
  fs::create_directories(bridge::ctx().DATA);
  core::Json alerts = core::Json::array();
  for (int i = 0; i < 2000; ++i)
    alerts.push_back(
        {{"ts", i}, {"host", "site" + std::to_string(i % 100) + ".test"}, {"text", "alert"}, {"level", "warn"}});
  core::fs::write_atomic(fs::path(bridge::ctx().DATA) / "alerts.json", core::json::dumps(alerts));
  size_t payload = 0, sites = 0;
  for (auto _ : state) {
    const core::Json snap = bridge::companion_snapshot(bridge::CompanionViews{});
    sites = snap["properties"].size();
    payload = core::gzip::gzip(core::json::dumps_compact(snap), 9).size() + 28;
  }
  if (sites != 100) state.SkipWithError("the snapshot does not hold the 100 sites");
  state.counters["sites"] = static_cast<double>(sites);
  state.counters["payload_kb"] = static_cast<double>(payload) / 1000.0;
  state.counters["peak_mb"] = static_cast<double>(bench_support::peak_kib()) / 1024.0;
}
BENCHMARK(BM_Companion)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);  // the generated crawls
  return 0;
}
