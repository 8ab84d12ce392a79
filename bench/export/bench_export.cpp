// Export benchmark: synthetic crawls (built by the crawl fixture builder)
// with five findings per HTML page, then in children of their own the crawl
// pack alone and the table files of the "csv" and "excel" tools. Prints
// seconds, CPU seconds and peak memory of each, and how far the export's
// peak lies above the pack's (the aim: at most 64 MB).
//
//   bench_export [PAGES...] [--keep DIR]
//   default: 100000 pages
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "checks/base/schema.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_export/vekra_export.h"
#include "vekra_pack/vekra_pack.h"

namespace fs = std::filesystem;

namespace {

using bench_support::in_child;
using bench_support::Timed;

const char* const USAGE =
    "usage: bench_export [PAGES...] [--keep DIR]\n"
    "  PAGES       crawl sizes to build and export (default: 100000)\n"
    "  --keep DIR  build the crawls in DIR and keep them; a crawl already there is reused\n"
    "  --help      print this and exit\n";

// Expects crawl.sqlite in the folder with its responses table already filled, since the findings
// are drawn from the URLs stored there with status 200.
void add_findings(const fs::path& folder) {
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  db.exec(std::string(checks::base::SCHEMA));
  // One transaction holds all the inserts; without it SQLite would commit each row by itself, and
  // at five findings a page the building would take far longer.
  core::sqlite::Transaction tx(db);
  const char* sev[] = {"fail", "review", "advisory", "optional"};
  for (int c = 0; c < 60; ++c)
    db.run(
        "INSERT INTO checks_run(check_id, title, acceptance, source, pages_judged, pages_not_checkable, findings) "
        "VALUES(?,?,?,?,?,?,?)",
        "BC-" + std::to_string(c), "Bench check number " + std::to_string(c), "No flags.", "Bench source", 100, 0, 10);
  // The page's place in URL order picks its checks, so equal crawls get equal findings. Page 0
  // gets checks 0, 13, 26, 39 and 52, page 1 gets 7, 20, 33, 46 and 59; the five never repeat
  // within a page. Severity follows from the check number alone: check 13 is "review" on each page
  // it appears on.
  size_t i = 0;
  for (const auto& row : db.query("SELECT url FROM responses WHERE status=200 ORDER BY url")) {
    const auto& url = std::get<std::string>(row[0]);
    for (int k = 0; k < 5; ++k) {
      const int c = static_cast<int>((i * 7 + k * 13) % 60);
      db.run("INSERT INTO findings VALUES(?,?,?,?)", "BC-" + std::to_string(c), url,
             "evidence " + std::to_string(i) + "/" + std::to_string(k), sev[c % 4]);
    }
    ++i;
  }
  tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::SizesArgs a;
  // A negative result means go on; zero or more ends the program with that exit status.
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_export", USAGE, {100000}, a); rc >= 0) return rc;
  fs::path root =
      a.keep.empty() ? fs::temp_directory_path() / ("bench_export." + std::to_string(getpid())) : fs::path(a.keep);
  fs::create_directories(root);
  std::printf("%10s %8s %10s %8s %10s %14s\n", "pages", "run", "seconds", "cpu s", "peak MB", "above pack MB");
  int status = 0;
  const vekra_export::Services s{[](const std::string& run) { return vekra_pack::Stream::open(run); }, nullptr};
  for (size_t n : a.sizes) {
    const fs::path folder = root / ("crawl-" + std::to_string(n));
    // The build child starts only when the database is missing. Both steps share that child, in
    // this order, because the findings need the finished crawl.
    if (!fs::exists(folder / "crawl.sqlite") && in_child([&] {
                                                  vekra_test::synthetic_crawl(folder, n);
                                                  add_findings(folder);
                                                }).status != 0) {
      std::fprintf(stderr, "bench_export: building the crawl of %zu pages failed\n", n);
      return 1;
    }
    // Measured once for each size, as the baseline for both tools below.
    const Timed pack = in_child([&] { vekra_pack::pack_document(folder.string()); });
    std::printf("%10zu %8s %10.2f %8.2f %10.1f %14s\n", n, "pack", pack.seconds, pack.cpu, pack.peak_kib / 1024.0, "");
    for (const char* id : {"csv", "excel"}) {
      const fs::path out = root / ("out-" + std::to_string(n) + "-" + id);
      const Timed t = in_child([&] { vekra_export::export_run(folder.string(), id, out.string(), s); });
      // A failed run still prints its row and lets the others go on, but leaves the exit status
      // nonzero.
      status |= t.status | pack.status;
      std::printf("%10zu %8s %10.2f %8.2f %10.1f %14.1f%s\n", n, id, t.seconds, t.cpu, t.peak_kib / 1024.0,
                  (t.peak_kib - pack.peak_kib) / 1024.0, t.status ? "  (failed)" : "");
      // Output goes after each tool even with --keep, which spares only the crawls.
      fs::remove_all(out);
    }
    std::fflush(stdout);
  }
  if (a.keep.empty()) fs::remove_all(root);
  return status;
}
