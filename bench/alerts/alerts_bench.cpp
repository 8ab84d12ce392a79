// Site alerts at their bounds, both run by the tray and the scheduled run:
//   BM_Eval  one evaluation of a site whose 25 tracked searches all leave the
//            top 10, over a stored list of 300 alerts (read, appended, cut
//            back to 300 and written) and a state of N other sites.
//   BM_Menu  the tray menu over 300 alerts and N schedule records, 20 of
//            them due within the hour.
// Counter "peak_mb": the process's peak resident memory, which only grows
// across the run. The files live in a scratch folder that the run removes.
// Measured on a shared machine at load 23: an evaluation 30 ms wall (5 ms
// CPU; the rest is the two files' fsyncs), 50 ms with 1,000 other sites in
// the state; the menu 1.6 ms over 50 schedules, 18 ms over 5,000; peak 13 MB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "app/bridge/alerts/alerts.h"
#include "app/bridge/base/base.h"
#include "bench/support/measure.h"
#include "core/fs.h"
#include "core/json.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

fs::path scratch() { return fs::temp_directory_path() / ("vekra_bench_alerts_" + std::to_string(getpid())); }

Json stored_list() {
  Json list = Json::array();
  for (int i = 0; i < bridge::alerts::LIST_MAX; ++i)
    list.push_back(Json{{"id", "0123456789ab"},
                        {"ts", 1.7e9 + i},
                        {"host", "site" + std::to_string(i % 40) + ".test"},
                        {"rule", "tracked"},
                        {"text", std::string(80, 'x')},
                        {"level", "warn"},
                        {"before", 4.0},
                        {"after", 12.0}});
  return list;
}

Json tracked(double pos, const char* to) {
  Json t{{"queries", Json::array()}, {"days", Json::object()}};
  for (int q = 0; q < 25; ++q) {
    const std::string text = "search number " + std::to_string(q);
    t["queries"].push_back(text);
    t["days"][text] = Json::array();
    for (int d = 0; d < 7; ++d) t["days"][text].push_back(Json::array({std::string(to), 3, 40, pos}));
  }
  return t;
}

void BM_Eval(benchmark::State& state) {
  const fs::path data = scratch() / ("eval-" + std::to_string(state.range(0)));
  fs::create_directories(data);
  bridge::alerts::Eval ev;
  ev.data = data.string();
  ev.now = [] { return 1.8e9; };
  Json base = Json::object();
  for (long i = 0; i < state.range(0); ++i)
    base["other" + std::to_string(i) + ".test"] =
        Json{{"crawl", {{"run", "r"}}}, {"gsc", {{"to", "2024-01-01"}, {"last7", 1}, {"prev7", 2}}}};
  size_t raised = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Json st = base;
    ev.sources.tracked = [](const std::string&) { return tracked(4.0, "2024-01-01"); };
    st["site.test"] = bridge::alerts::alert_facts("site.test", ev.sources);
    core::fs::write_atomic(data / "alerts-state.json", core::json::dumps(st));
    core::fs::write_atomic(data / "alerts.json", core::json::dumps_indent(stored_list(), 1));
    ev.sources.tracked = [](const std::string&) { return tracked(14.0, "2024-01-02"); };
    state.ResumeTiming();
    raised = bridge::alerts::alerts_eval("site.test", ev, true).size();
  }
  state.counters["raised"] = static_cast<double>(raised);
  state.counters["peak_mb"] = static_cast<double>(bench_support::peak_kib()) / 1024.0;
}
BENCHMARK(BM_Eval)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Menu(benchmark::State& state) {
  const fs::path data = scratch() / ("menu-" + std::to_string(state.range(0)));
  fs::create_directories(data);
  core::fs::write_atomic(data / "alerts.json", core::json::dumps_indent(stored_list(), 1));
  Json schedules = Json::array();
  for (long i = 0; i < state.range(0); ++i)
    schedules.push_back(Json{{"id", "s" + std::to_string(i)},
                             {"host", "www.site" + std::to_string(i) + ".test"},
                             {"next", 1.8e9 + (i < 20 ? 60.0 * i : 86400.0 + i)}});
  core::fs::write_atomic(data / "schedules.json", core::json::dumps_indent(schedules, 1));
  bridge::alerts::Command c;
  c.eval.data = data.string();
  c.now = [] { return 1.8e9 - 1; };
  c.companion_state = [] { return Json{{"read", 1.7e9 + 150}}; };
  c.running = [] { return Json::parse(R"([{"run":"r","host":"site3.test","scheduled":true}])"); };
  size_t soon = 0;
  for (auto _ : state) soon = bridge::alerts::alerts("menu", "", c)["soon"].size();
  state.counters["soon"] = static_cast<double>(soon);
  state.counters["peak_mb"] = static_cast<double>(bench_support::peak_kib()) / 1024.0;
}
BENCHMARK(BM_Menu)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bridge::init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return 0;
}
