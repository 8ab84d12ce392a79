// The Clarity archive of a site pulled every day for years: the window of
// the last 28 days and the stored-data answer (get) over it. Both pick the
// day files by the date in their names, so their time follows the files
// they parse (28, and about 120), not the files kept.
//
//   bench_clarity [--files N] [--pages P] [--keep]
//                 default: 1100 day files of 1000 pages each; the scratch
//                 archive is deleted at the end unless --keep
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/support/measure.h"
#include "core/fs.h"
#include "core/time.h"
#include "vekra_clarity/vekra_clarity.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

// Turns a day count into the YYYY-MM-DD text that serves as both a day file's name and its "date"
// field. Zero padding gives each part a fixed width, so names sort in date order; the ten
// characters and the terminator fit in buf.
std::string date_of(int64_t day) {
  const auto d = core::time::civil_from_days(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  long files = 1100, pages = 1000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "usage: bench_clarity [--files N] [--pages P] [--keep]\n\n"
          "Writes a Clarity archive of N one-day files of P pages each (default 1100 and 1000), then times\n"
          "the 28-day window and the stored-data answer over it; --keep leaves the scratch archive.");
      return 0;
    }
    // The value is taken only if another argument follows, so a trailing "--files" falls through
    // to the unknown-argument branch and exits with 2. Both early returns come before the scratch
    // folder is made, so they leave nothing to clean up.
    if (a == "--files" && i + 1 < argc) files = std::stol(argv[++i]);
    else if (a == "--pages" && i + 1 < argc) pages = std::stol(argv[++i]);
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "bench_clarity: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  // The process id keeps runs going on at the same time out of each other's archives.
  const fs::path dir = fs::temp_directory_path() / ("bench-clarity-" + std::to_string(::getpid()));
  vekra_clarity::Services sv;
  sv.data_dir = dir.string();
  // Every secret lookup answers "not set", so the run doesn't depend on the keys of the machine it
  // runs on.
  sv.secrets.get = [](const std::string&) { return std::optional<std::string>(); };
  // Read once and handed out as a fixed clock: the file dates and the calls below share one
  // "today", even if midnight passes while the archive is written.
  const double now = core::time::now();
  sv.clock = [now] { return now; };
  // Whole days since the epoch, in UTC: 1700000000 / 86400 is 19675.9, cut to 19675, which date_of
  // turns into 2023-11-14.
  const int64_t today = static_cast<int64_t>(now / 86400);
  const fs::path site = dir / "clarity" / "site.test";
  fs::create_directories(site);

  // Built once and put into every day's record, so files differ only in their dates. The figures
  // vary by page number: page 57 gets 47 sessions and 2 dead.
  Json page_records = Json::object();
  for (long p = 0; p < pages; ++p)
    page_records["https://site.test/page/" + std::to_string(p)] =
        Json{{"sessions", 40.0 + p % 50}, {"bot_sessions", 1.0}, {"users", 30.0},
             {"dead", double(p % 5)},     {"dead_pct", 2.5},     {"rage", 1.0},
             {"quickback", 0.0},          {"scroll", 55.5},      {"engagement", 61.0}};
  const auto t_write = std::chrono::steady_clock::now();
  // Counts back from today without gaps: 1100 files reach from today to 1099 days ago.
  for (long f = 0; f < files; ++f) {
    const std::string d = date_of(today - f);
    Json rec = {{"date", d},
                {"days", 1},
                {"pulled_at", now - f * 86400.0},
                {"source", "api"},
                {"pages", page_records},
                {"devices", Json::object()},
                {"fields", Json::object()},
                {"rows", pages},
                {"capped", pages >= 1000}};
    core::fs::write_atomic(site / (d + ".json"), core::json::dumps(rec));
  }
  const double write_s = bench_support::secs(t_write, std::chrono::steady_clock::now());
  // Summed after the write time is taken, so the directory walk isn't counted in it.
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::directory_iterator(site)) bytes += e.file_size();
  std::printf("archive: %ld day files of %ld pages, %.1f MB, written in %.1f s\n", files, pages, bytes / 1e6, write_s);

  auto t0 = std::chrono::steady_clock::now();
  double c0 = bench_support::thread_cpu_secs();
  const Json w = vekra_clarity::window(sv, "site.test");
  std::printf("window: %zu pages over %lld days from %lld pulls: %.3f s wall, %.3f s CPU\n", w["pages"].size(),
              static_cast<long long>(w["days"].get<int64_t>()), static_cast<long long>(w.value("pulls", 0)),
              bench_support::secs(t0, std::chrono::steady_clock::now()), bench_support::thread_cpu_secs() - c0);
  // Both timers restart, so get's figures leave out window. It still runs second in the same
  // process, after the day files window needed have been read.
  t0 = std::chrono::steady_clock::now();
  c0 = bench_support::thread_cpu_secs();
  const Json g = vekra_clarity::get(sv, "site.test");
  std::printf("get: %lld pulls, %zu days summed, %zu worst: %.3f s wall, %.3f s CPU\n",
              static_cast<long long>(g["pulls"].get<int64_t>()), g["per_day"].size(), g["worst"].size(),
              bench_support::secs(t0, std::chrono::steady_clock::now()), bench_support::thread_cpu_secs() - c0);
  // Taken before the cleanup, in the process that also built and wrote the archive, so it isn't
  // the cost of the two answers alone.
  std::printf("peak memory: %.1f MB\n", bench_support::peak_kib() / 1024.0);
  if (!keep) fs::remove_all(dir);
  return 0;
}
