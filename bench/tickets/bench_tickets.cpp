// Tickets-run benchmark: synthetic crawls (12-20 KB pages, built by the
// crawl fixture builder) with five findings per page from 60 checks, then
// one tickets run per crawl in a child process of its own. Prints seconds per
// 10,000 pages and the run's peak memory. A crawl of 10,000 pages is run
// twice, as built and with every body 100 KB larger, to show that memory
// does not follow body sizes.
//
//   bench_tickets [PAGES...] [--findings-per-page N] [--keep DIR]
//   bench_tickets --crawl FOLDER...   (one run over each crawl folder as it is)
//   bench_tickets --crawl FOLDER... --parsed   (also a run over a copy without
//                 the fingerprints the check run stored, every page parsed
//                 again, and whether the two tickets folders are the same
//                 byte for byte)
//   default: 100000 pages, 5 findings per page
//   bench_tickets --help
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "checks/base/schema.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_tickets/vekra_tickets.h"

namespace fs = std::filesystem;

namespace {

using bench_support::in_child;
using bench_support::Timed;

const char* const USAGE =
    "usage: bench_tickets [PAGES...] [--findings-per-page N] [--keep DIR]\n"
    "       bench_tickets --crawl FOLDER... [--parsed]\n"
    "  PAGES                 crawl sizes to build and run (default: 100000)\n"
    "  --findings-per-page N findings stored per HTML page (default: 5)\n"
    "  --keep DIR            build the crawls in DIR and keep them; a crawl already there is reused\n"
    "  --crawl FOLDER        run once over this crawl folder (a run's folder holding crawl.sqlite; the\n"
    "                        run writes its tickets there, so give a copy); repeatable; builds nothing\n"
    "  --parsed              with --crawl: run on two copies of each crawl, as it is and without the\n"
    "                        page fingerprints the check run stored (every page parsed again), and\n"
    "                        say whether both give the same tickets files, byte for byte\n"
    "  --help                print this and exit\n";

constexpr int CHECKS = 60;
constexpr size_t PADDED_PAGES = 10000;

// The check runner's tables for a crawl: CHECKS definitions and per pages
// findings of checks chosen by the page number.
void add_findings(const fs::path& folder, size_t per_page) {
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  db.exec(std::string(checks::base::SCHEMA));
  core::sqlite::Transaction tx(db);
  const char* sev[] = {"fail", "review", "advisory", "optional"};
  for (int c = 0; c < CHECKS; ++c)
    db.run("INSERT INTO checks_run(check_id, title, acceptance, source) VALUES(?,?,?,?)", "BC-" + std::to_string(c),
           "Bench check number " + std::to_string(c), "No flags.", c % 7 ? "Bench source" : "");
  auto pages = db.query("SELECT url FROM responses WHERE status=200 AND content_type LIKE 'text/html%' ORDER BY url");
  size_t i = 0;
  for (const auto& row : pages) {
    const auto& url = std::get<std::string>(row[0]);
    for (size_t k = 0; k < per_page; ++k) {
      const int c = static_cast<int>((i * 7 + k * 13) % CHECKS);
      db.run("INSERT INTO findings VALUES(?,?,?,?)", "BC-" + std::to_string(c), url,
             "evidence " + std::to_string(i) + "/" + std::to_string(k), sev[c % 4]);
    }
    ++i;
  }
  tx.commit();
}

// Builds in a child process, so the builder's memory is no part of the run's.
bool build(const fs::path& folder, size_t pages, size_t per_page, bool padded) {
  return in_child(
             [&] {
               vekra_test::synthetic_crawl(folder, pages);
               if (padded) {
                 // The same crawl with every body 100 KB larger (a comment at the end).
                 auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
                 db.exec("UPDATE bodies_raw SET body = CAST(body || '<!--' || hex(zeroblob(50000)) || '-->' AS BLOB)");
               }
               add_findings(folder, per_page);
             },
             "build")
             .status == 0;
}

// A copy of a crawl folder's database and body store (not its tickets).
void copy_crawl(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    if (e.is_regular_file()) fs::copy_file(e.path(), to / e.path().filename());
}

// Every file of a tickets folder with its bytes, by name.
std::map<std::string, std::string> ticket_files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder / "tickets"))
    out[e.path().filename().string()] = core::fs::read_file(e.path());
  return out;
}

Timed run_once(const fs::path& folder) {
  return in_child([&] {
    core::out::set_stream(std::fopen("/dev/null", "w"));
    vekra_tickets::Options o;
    vekra_tickets::run(folder.string(), o);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  size_t per_page = 5;
  std::string keep;
  std::vector<fs::path> crawls;
  bool parse_too = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) return {};
      return argv[++i];
    };
    if (a == "--keep") {
      keep = value();
    } else if (a == "--crawl") {
      crawls.emplace_back(value());
    } else if (a == "--parsed") {
      parse_too = true;
    } else if (a == "--findings-per-page") {
      auto n = core::text::parse_int(value());
      if (!n || *n < 0 || *n > 100) return std::fprintf(stderr, "bench_tickets: bad --findings-per-page\n%s", USAGE), 2;
      per_page = static_cast<size_t>(*n);
    } else if (auto n = core::text::parse_int(a); n && *n > 0 && *n <= 10'000'000) {
      sizes.push_back(static_cast<size_t>(*n));
    } else {
      return std::fprintf(stderr, "bench_tickets: unknown argument %s\n%s", a.c_str(), USAGE), 2;
    }
  }
  if (parse_too && crawls.empty()) return std::fprintf(stderr, "bench_tickets: --parsed needs --crawl\n%s", USAGE), 2;
  if (!crawls.empty()) {
    if (!sizes.empty()) return std::fprintf(stderr, "bench_tickets: --crawl takes no PAGES\n%s", USAGE), 2;
    for (const auto& folder : crawls)
      if (!fs::exists(folder / "crawl.sqlite"))
        return std::fprintf(stderr, "bench_tickets: no crawl.sqlite in %s\n", folder.c_str()), 2;
    std::printf("%12s %12s %10s  %s\n", "seconds", "CPU-s", "peak MB", "crawl");
    int status = 0;
    const fs::path tmp = fs::temp_directory_path() / ("bench_tickets." + std::to_string(getpid()));
    for (const auto& folder : crawls) {
      fs::path as_is = folder, parsed = tmp / "parsed";
      if (parse_too) {
        as_is = tmp / "stored";
        copy_crawl(folder, as_is);
        copy_crawl(folder, parsed);
        core::sqlite::open_rw((parsed / "crawl.sqlite").string()).exec("DROP TABLE IF EXISTS page_fingerprints");
      }
      Timed t = run_once(as_is);
      status |= t.status;
      std::printf("%12.2f %12.2f %10.1f  %s%s%s\n", t.seconds, t.cpu, static_cast<double>(t.peak_kib) / 1024.0,
                  folder.c_str(), parse_too ? " (the fingerprints it holds)" : "", t.status ? "  (failed)" : "");
      std::fflush(stdout);
      if (!parse_too) continue;
      Timed p = run_once(parsed);
      status |= p.status;
      std::printf("%12.2f %12.2f %10.1f  %s (every page parsed)%s\n", p.seconds, p.cpu,
                  static_cast<double>(p.peak_kib) / 1024.0, folder.c_str(), p.status ? "  (failed)" : "");
      if (!t.status && !p.status) {
        const bool same = ticket_files(as_is) == ticket_files(parsed);
        std::printf("%12s tickets files %s\n", "", same ? "the same, byte for byte" : "DIFFER");
        if (!same) status = 1;
      }
      std::fflush(stdout);
      fs::remove_all(tmp);
    }
    return status;
  }
  if (sizes.empty()) sizes = {100000};
  fs::path root =
      keep.empty() ? fs::temp_directory_path() / ("bench_tickets." + std::to_string(getpid())) : fs::path(keep);
  fs::create_directories(root);
  std::printf("%10s %8s %10s %12s %14s %10s\n", "pages", "bodies", "findings", "seconds", "s/10k pages", "peak MB");
  int status = 0;
  std::vector<std::pair<size_t, bool>> runs;
  for (size_t n : sizes) runs.emplace_back(n, false);
  if (std::find(sizes.begin(), sizes.end(), PADDED_PAGES) == sizes.end()) runs.emplace_back(PADDED_PAGES, false);
  runs.emplace_back(PADDED_PAGES, true);
  for (const auto& [n, padded] : runs) {
    fs::path folder = root / ("crawl-" + std::to_string(n) + (padded ? "-padded" : ""));
    if (!fs::exists(folder / "crawl.sqlite") && !build(folder, n, per_page, padded)) {
      std::fprintf(stderr, "bench_tickets: building the crawl of %zu pages failed\n", n);
      return 1;
    }
    Timed t = run_once(folder);
    status |= t.status;
    std::printf("%10zu %8s %10zu %12.2f %14.2f %10.1f%s\n", n, padded ? "+100KB" : "as built", n * per_page, t.seconds,
                t.seconds * 10000.0 / static_cast<double>(n), static_cast<double>(t.peak_kib) / 1024.0,
                t.status ? "  (failed)" : "");
    std::fflush(stdout);
  }
  if (keep.empty()) fs::remove_all(root);
  return status;
}
