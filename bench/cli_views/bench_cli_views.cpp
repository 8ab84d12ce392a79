// The `vekra` views of a large crawl: how much memory the tool itself needs
// to print the pages of a crawl as CSV, JSON or a table, while the engine's
// crawl-data answer streams in; then the short answers (the tickets, the
// first findings, those of one check, the first pages as CSV and JSON) with the CPU
// seconds of the tool and the engine it asks together.
//
//   bench_cli_views [--pages N] [--keep] [--short] [--no-link-counts]
//               default: a crawl of 100,000 pages, made in a folder under
//               the working folder and deleted at the end unless --keep;
//               --short: the short answers alone; --no-link-counts: a
//               crawl without the link figures its finish makes (as one
//               made before them)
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
#include "vekra_crawldb/vekra_crawldb.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  long pages = 100000;
  bool keep = false, short_only = false, link_counts = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "usage: bench_cli_views [--pages N] [--keep] [--short] [--no-link-counts]\n\nMakes a crawl of N pages "
          "(default 100,000) under the working "
          "folder and prints, for the\npages view as CSV, as JSON, as the table of 50 rows and as the table of all "
          "rows,\nthe tool's own time and peak memory (the engine that answers is not counted),\nbeside the size of "
          "the engine's crawl-data answer; then, for the short answers (the\ntickets, the first 10 findings, the "
          "first 10 of one check, the first 10 pages as CSV, as JSON and as a table),\nthe CPU seconds of the tool and "
          "its engine together (target: under 0.5 s).\n\nThe crawl gets the link figures a crawl's finish makes "
          "(the time it took is printed)\nunless --no-link-counts, as a crawl made before them. --short prints the "
          "short answers alone;\n--keep keeps the folder.");
      return 0;
    }
    if (a == "--pages" && i + 1 < argc) pages = std::stol(argv[++i]);
    else if (a == "--keep") keep = true;
    else if (a == "--short") short_only = true;
    else if (a == "--no-link-counts") link_counts = false;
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
    // Twenty links a page (ten in the navigation to the first pages, nine
    // in the body, one nofollow among them, and one to another site) and
    // each page's headers, as a crawl stores them.
    c.exec("ALTER TABLE links ADD COLUMN pos TEXT");
    c.exec(
        "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 19) "
        "INSERT INTO links(src, dst, anchor, rel, pos) SELECT r.url, CASE WHEN k.i < 10 THEN "
        "'https://site.test/p' || k.i WHEN k.i < 19 THEN 'https://site.test/p' || ((r.rowid + k.i * 7) % " +
        std::to_string(pages) +
        ") ELSE 'https://other.test/x' END, 'a', CASE WHEN k.i = 18 THEN 'nofollow' ELSE '' END, "
        "CASE WHEN k.i < 10 THEN 'nav' ELSE 'body' END FROM responses r, k ORDER BY r.rowid, k.i");
    c.exec(
        "INSERT INTO headers SELECT url, '[[\"content-type\", \"text/html\"], [\"strict-transport-security\", "
        "\"max-age=1\"], [\"x-frame-options\", \"DENY\"], [\"etag\", \"\\\"abc\\\"\"], [\"server\", "
        "\"nginx\"]]' FROM responses");
    // The checks' results: a flag of ON-038 on every page and of IN-001 on
    // every other one, and 61 tickets.
    c.exec(std::string(vekra_crawldb::CHECKS_SCHEMA) + ";" + std::string(vekra_crawldb::TICKETS_SCHEMA));
    c.exec("INSERT INTO checks_run VALUES('ON-038','t','a','s','n'," + std::to_string(pages) + ",0," +
           std::to_string(pages) + ",1), ('IN-001','t','a','s','n'," + std::to_string(pages) + ",0," +
           std::to_string(pages / 2) + ",1)");
    c.exec("INSERT INTO findings SELECT 'ON-038', url, 'evidence', 'fail' FROM responses");
    c.exec("INSERT INTO findings SELECT 'IN-001', url, 'evidence', 'review' FROM responses WHERE rowid % 2 = 0");
    for (int t = 0; t < 61; ++t)
      c.db().run("INSERT INTO tickets VALUES(?, ?, ?, 'fail', 10, 'open', 1, 1)", "ON-038|T" + std::to_string(t),
                 "ON-038", "T" + std::to_string(t));
    vekra_crawldb::results::index_findings(c.db());
    c.exec("COMMIT");
    if (link_counts) {
      // As the crawl's finish makes them, once the links' index is there.
      const auto t0 = std::chrono::steady_clock::now();
      const double cpu0 = bench_support::thread_cpu_secs();
      vekra_crawldb::links::make_counts(c.db());
      std::printf("the link figures made in %.2f s (%.2f s CPU)\n",
                  bench_support::secs(t0, std::chrono::steady_clock::now()), bench_support::thread_cpu_secs() - cpu0);
    }
    c.ledger({{"mode", "full"}});
  }
  const vekra_cli::Engine engine{VEKRA_ENGINE_BIN, fs::path(VEKRA_ENGINE_BIN).parent_path().parent_path().string()};
  // The whole answer once, which also makes what a crawl's first read makes
  // (its link scores), so that no case below pays for it.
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
  // Short answers: what they show is a few rows of the crawl.
  const std::vector<std::vector<std::string>> short_answers = {{"tickets", run},
                                                               {"findings", run, "--limit", "10"},
                                                               {"findings", run, "--check", "ON-038", "--limit", "10"},
                                                               {"pages", run, "--format", "csv", "--limit", "10"},
                                                               {"pages", run, "--format", "json", "--limit", "10"},
                                                               {"pages", run, "--limit", "10"}};
  int status = 0;
  for (const auto& args : short_only ? std::vector<std::vector<std::string>>{} : cases) {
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
  // The first command on a crawl file the crawl list has not seen checks
  // the whole file once (and keeps the answer): paid here, not by a case.
  bench_support::in_child([&] {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    vekra_cli::main({"tickets", run}, engine);
  });
  std::printf("short answers (target: under 0.5 s of CPU, the tool and its engine together):\n");
  for (const auto& args : short_answers) {
    int fd[2];
    if (::pipe(fd) != 0) return 1;
    const auto t = bench_support::in_child([&] {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      const int rc = vekra_cli::main(args, engine);
      rusage self{}, children{};
      ::getrusage(RUSAGE_SELF, &self);
      ::getrusage(RUSAGE_CHILDREN, &children);
      auto cpu = [](const rusage& u) {
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
      };
      const double got[3] = {cpu(self), cpu(children), static_cast<double>(rc)};
      if (::write(fd[1], got, sizeof got) != sizeof got) _exit(1);
    });
    ::close(fd[1]);
    double got[3] = {0, 0, 1};
    const bool read_back = ::read(fd[0], got, sizeof got) == sizeof got;
    ::close(fd[0]);
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + (a == run ? std::string("RUN") : a);
    const double cpu = got[0] + got[1];
    std::printf("vekra %-40s %6.2f s CPU (the tool %.2f, its engine %.2f)  %s\n", line.c_str(), cpu, got[0], got[1],
                cpu <= 0.5 ? "within target" : "over target");
    if (t.status != 0 || !read_back || got[2] != 0) status = 1;
  }
  if (!keep) fs::remove_all(dir);
  return status;
}
