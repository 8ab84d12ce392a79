// Client pack benchmark: the flagged URL files of a crawl with many
// findings (streamed row by row, one file open at a time), and the zip of a
// pack folder holding many small ticket files. Each step runs in a child
// process of its own; prints its seconds and peak memory.
//
//   bench_clientpack [--findings N] [--checks N] [--tickets N]
//   default: 500000 findings over 400 checks, 10000 ticket files
//   bench_clientpack --help
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/bridge/audit/audit.h"
#include "bench/support/measure.h"
#include "tests/fixtures/crawl_fixture.h"

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: bench_clientpack [--findings N] [--checks N] [--tickets N]\n"
    "  --findings N  findings of the generated crawl (default 500000)\n"
    "  --checks N    checks they are spread over (default 400)\n"
    "  --tickets N   small ticket files zipped into one pack (default 10000)\n"
    "  --help        print this and exit\n";

long number(const char* v) {
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (!end || *end || n < 0) {
    std::fputs(USAGE, stderr);
    std::exit(2);
  }
  return n;
}

void report(const char* what, const bench_support::Timed& t) {
  std::printf("%-28s %8.2f s  %8.2f s cpu  %8.1f MB peak  %s\n", what, t.seconds, t.cpu, t.peak_kib / 1024.0,
              t.status == 0 ? "ok" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  long findings = 500000, checks = 400, tickets = 10000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fputs(USAGE, stderr);
      return 2;
    }
    if (a == "--findings") findings = number(argv[++i]);
    else if (a == "--checks") checks = number(argv[++i]);
    else if (a == "--tickets") tickets = number(argv[++i]);
    else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  if (checks < 1) checks = 1;
  char tmpl[] = "/tmp/bench-clientpack-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;

  {
    vekra_test::CrawlFixture f(root / "crawl", "https://bench.test/");
    for (long k = 0; k < checks; ++k)
      f.check_run({.check_id = "IN-" + std::to_string(1000 + k), .title = "Bench check / " + std::to_string(k)});
    for (long i = 0; i < findings; ++i)
      f.finding("IN-" + std::to_string(1000 + i % checks), "https://bench.test/p/" + std::to_string(i),
                i % 7 ? "evidence, with \"quotes\" " + std::to_string(i) : "plain", i % 2 ? "fail" : "review");
    f.finish();
  }
  fs::create_directories(root / "flagged");
  const auto flagged = bench_support::in_child(
      [&] { bridge::audit::clientpack_flagged((root / "crawl").string(), (root / "flagged").string()); },
      "flagged URL files");
  report(("flagged URLs, " + std::to_string(findings) + " findings").c_str(), flagged);

  const fs::path pack = root / "tmp" / "P" / "Tickets";
  fs::create_directories(pack);
  for (long i = 0; i < tickets; ++i)
    std::ofstream(pack / ("T-" + std::to_string(i) + ".md")) << "# Ticket " << i << "\nWhat, why, how to fix.\n";
  fs::create_directories(root / "dl");
  const auto zipped = bench_support::in_child(
      [&] { bridge::audit::zip_pack((root / "tmp").string(), "P", (root / "dl" / "P.zip").string()); }, "zip");
  report(("zip, " + std::to_string(tickets) + " ticket files").c_str(), zipped);
  std::error_code ec;
  fs::remove_all(root, ec);
  return flagged.status || zipped.status;
}
