// The `vekra` views of a large crawl: how much memory the tool itself needs
// to print the pages of a crawl as CSV, JSON or a table, while the engine's
// crawl-data answer streams in.
//
//   bench_cli_views [--pages N] [--keep]
//               default: a crawl of 100,000 pages, made in a folder under
//               the working folder and deleted at the end unless --keep
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "core/process.h"
#include "tests/support/crawl_folders.h"
#include "vekra_cli/vekra_cli.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  long pages = 100000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "usage: bench_cli_views [--pages N] [--keep]\n\nMakes a crawl of N pages (default 100,000) under the working "
          "folder and prints, for the\npages view as CSV, as JSON, as the table of 50 rows and as the table of all "
          "rows,\nthe tool's own time and peak memory (the engine that answers is not counted),\nbeside the size of "
          "the engine's crawl-data answer.");
      return 0;
    }
    if (a == "--pages" && i + 1 < argc) pages = std::stol(argv[++i]);
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "bench_cli_views: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  const fs::path dir = fs::current_path() / ("bench-cli-views-" + std::to_string(::getpid()));
  const fs::path runs = dir / "runs";
  fs::create_directories(runs);
  fs::create_directories(dir / "data");
  ::setenv("VEKRA_RUNS", runs.c_str(), 1);
  ::setenv("VEKRA_DATA", (dir / "data").c_str(), 1);
  ::setenv("VEKRA_SECRETS_FILE", "1", 1);
  ::setenv("VEKRA_NO_CHAT", "1", 1);
  const std::string run = "site-20250101-0000";
  {
    vekra_test::CrawlFolder c(runs, run);
    c.set("start", "https://site.test/").set("started_at", "1700000000.0");
    c.exec("BEGIN");
    c.pages("https://site.test/", static_cast<int>(pages));
    c.exec("UPDATE responses SET title = 'A page title of a few words, ' || url");
    c.exec("COMMIT");
    c.ledger({{"mode", "full"}});
  }
  const vekra_cli::Engine engine{VEKRA_ENGINE_BIN, fs::path(VEKRA_ENGINE_BIN).parent_path().parent_path().string()};
  size_t answer = 0;
  {
    core::process::Options o;
    o.argv = {engine.program, "crawl-data", run};
    answer = core::process::run(o).out.size();
  }
  std::printf("crawl of %ld pages, its crawl-data answer %.1f MB\n", pages, static_cast<double>(answer) / (1 << 20));

  const std::vector<std::vector<std::string>> cases = {{"pages", run, "--format", "csv"},
                                                       {"pages", run, "--format", "json"},
                                                       {"pages", run},
                                                       {"pages", run, "--limit", "0"}};
  int status = 0;
  for (const auto& args : cases) {
    // The tool runs in a child of its own and tells its own peak (the
    // engine it starts is a process apart) through a pipe.
    int fd[2];
    if (::pipe(fd) != 0) return 1;
    const auto t = bench_support::in_child([&] {
      rusage before{};
      ::getrusage(RUSAGE_SELF, &before);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      const int rc = vekra_cli::main(args, engine);
      rusage after{};
      ::getrusage(RUSAGE_SELF, &after);
      const long got[3] = {before.ru_maxrss, after.ru_maxrss, rc};
      if (::write(fd[1], got, sizeof got) != sizeof got) _exit(1);
    });
    ::close(fd[1]);
    long got[3] = {0, 0, 1};
    const bool read_back = ::read(fd[0], got, sizeof got) == sizeof got;
    ::close(fd[0]);
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + (a == run ? std::string("RUN") : a);
    std::printf("vekra %-28s %6.2f s, the tool's peak %6.1f MB over the %.1f MB it started with\n", line.c_str(),
                t.seconds, (got[1] - got[0]) / 1024.0, got[0] / 1024.0);
    if (t.status != 0 || !read_back || got[2] != 0) status = 1;
  }
  if (!keep) fs::remove_all(dir);
  return status;
}
