// The crawl jobs over crawls of 10,000 and 100,000 URLs: resume_changes
// sets a queue aside under changed rules (an exclude, an include, a depth
// limit and skipped images; about half the queue goes), and imgsample
// ranks the images of as many pages. Each resume_changes iteration starts
// from a fresh copy of the database (the copy is not timed). The counter
// "us_per_url" should stay flat as the crawl grows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/orchestration/stored_crawls.h"
#include "core/out.h"
#include "tests/support/crawl_folders.h"

namespace {

namespace fs = std::filesystem;

// The scratch folder of this run, removed when the run ends.
fs::path scratch() { return fs::temp_directory_path() / ("vekra_bench_crawl_jobs_" + std::to_string(getpid())); }

// A crawl of n URLs: a tenth fetched pages with a 200 and two images each,
// the rest queued pages and images at depths 0 to 5.
fs::path crawl_of(long n) {
  const fs::path runs = scratch() / ("runs-" + std::to_string(n));
  const fs::path dir = runs / "site-20240101-0101";
  if (fs::exists(dir)) return dir;
  vekra_test::CrawlFolder f(runs, "site-20240101-0101");
  f.set("start", "https://site.test/").set("crawl_options", R"({"exclude": [], "skip": [], "max_depth": 0})");
  f.exec("BEGIN");
  for (long i = 0; i < n; ++i) {
    const std::string section = i % 7 == 0 ? "tag" : i % 5 == 0 ? "shop" : "blog";
    const std::string page = "https://site.test/" + section + "/" + std::to_string(i);
    if (i % 10 == 0) {
      f.url(page, "html", "fetched").response(page, 200, "text/html", 1000 + i);
      for (int k = 0; k < 2; ++k)
        f.exec("INSERT INTO resources(page, url) VALUES('" + page + "', 'https://site.test/img/" +
               std::to_string((i + k) % 5000) + ".jpg')");
    } else if (i % 3 == 0) {
      f.exec("INSERT INTO urls(url, kind, depth, state) VALUES('https://site.test/img/q" + std::to_string(i) +
             ".png', 'resource', 2, 'queued')");
    } else {
      f.exec("INSERT INTO urls(url, kind, depth, state) VALUES('" + page + "?p=1', 'html', " + std::to_string(i % 6) +
             ", 'queued')");
    }
  }
  f.exec("COMMIT");
  f.close();
  return dir;
}

void BM_ResumeChanges(benchmark::State& state) {
  const fs::path dir = crawl_of(state.range(0));
  const fs::path work = dir.parent_path() / "work-20240101-0101";
  const std::string changes =
      R"({"exclude": ["/tag/"], "include": ["site\\.test/(blog|shop)/"], "max_depth": 3, "skip": ["images"]})";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(dir / "crawl.sqlite", work / "crawl.sqlite");
    state.ResumeTiming();
    benchmark::DoNotOptimize(bridge::resume_changes(work.string(), changes));
  }
  state.counters["us_per_url"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ResumeChanges)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_Imgsample(benchmark::State& state) {
  const fs::path dir = crawl_of(state.range(0));
  bridge::ctx().RUNS = dir.parent_path().string();
  for (auto _ : state) benchmark::DoNotOptimize(bridge::imgsample("site-20240101-0101"));
  state.counters["us_per_url"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Imgsample)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // --help prints the arguments and exits
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  core::out::set_stream(quiet);  // the jobs' info lines are not the benchmark's output
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  core::out::set_stream(nullptr);
  if (quiet) std::fclose(quiet);
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  return 0;
}
