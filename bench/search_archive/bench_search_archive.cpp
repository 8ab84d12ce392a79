// Search data archives of 12 and 36 kept months, each Search Console month
// of 300,000 rows (100,000 pages, 200,000 searches) and each Analytics month
// of 300,000 landing and page rows: the listing (gsc_archive "get") and the
// 3-month reports of both kinds. Each operation runs in a child process of
// its own, so its peak memory is its own; the listing folds one month at a
// time and a report reads the rows of its two periods only, so neither
// should grow much from 12 to 36 months.
//
//   bench_search_archive [--rows N] [--keep]
//                        default 300000 rows a month; the scratch archives
//                        are deleted at the end unless --keep
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/bridge/archive/archive.h"
#include "bench/support/measure.h"
#include "core/fs.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

std::string key_of(int back) {
  int y = 2026, m = 12 - back;
  while (m < 1) {
    m += 12;
    --y;
  }
  char b[24];  // room for any two ints, so the compiler can tell nothing is cut
  std::snprintf(b, sizeof b, "%04d-%02d", y, m);
  return b;
}

// One Search Console month as text, written without building it.
std::string gsc_month(const std::string& key, long rows) {
  std::string s = "{\"month\": \"" + key + "\", \"from\": \"" + key + "-01\", \"to\": \"" + key +
                  "-28\", \"complete\": true, \"property\": \"sc-domain:site.test\", \"discover\": [], \"pages\": [";
  const long pages = rows / 3;
  for (long i = 0; i < pages; ++i)
    s += std::string(i ? ", " : "") + "[\"https://site.test/page/" + std::to_string(i) + "\", " +
         std::to_string(i % 97) + ", " + std::to_string(i % 997 + 1) + ", 0.0123, 8.4]";
  s += "], \"days\": [";
  for (int d = 1; d <= 28; ++d)
    s +=
        std::string(d > 1 ? ", " : "") + "[\"" + key + "-" + (d < 10 ? "0" : "") + std::to_string(d) + "\", 120, 4000]";
  s += "], \"queries\": [";
  for (long i = 0; i < rows - pages; ++i)
    s += std::string(i ? ", " : "") + "[\"search number " + std::to_string(i) + "\", \"https://site.test/page/" +
         std::to_string(i % pages) + "\", " + std::to_string(i % 13) + ", " + std::to_string(i % 501 + 1) + ", 11.5]";
  return s + "]}";
}

std::string ga4_month(const std::string& key, long rows) {
  std::string s = "{\"v\": 2, \"landing_all\": [";
  const long third = rows / 3;
  for (long i = 0; i < third; ++i)
    s += std::string(i ? ", " : "") + "[\"/landing/" + std::to_string(i) + "\", " + std::to_string(i % 50) +
         ", 3, 40, 1]";
  s += "], \"views\": [";
  for (long i = 0; i < third; ++i) s += std::string(i ? ", " : "") + "[\"/page/" + std::to_string(i) + "\", 17]";
  s += "], \"devices\": [[\"mobile\", 10, 5, 1]], \"browsers\": [], \"languages\": [], \"month\": \"" + key +
       "\", \"from\": \"" + key + "-01\", \"to\": \"" + key +
       "-28\", \"complete\": true, \"property\": \"1\", \"days\": [";
  for (int d = 1; d <= 28; ++d)
    s += std::string(d > 1 ? ", " : "") + "[\"" + key + "-" + (d < 10 ? "0" : "") + std::to_string(d) +
         "\", 50, 20, 30, 2]";
  s += "], \"landing\": [";
  for (long i = 0; i < rows - 2 * third; ++i)
    s += std::string(i ? ", " : "") + "[\"/landing/" + std::to_string(i) + "\", 4, 2, 30, 0, 0.5]";
  return s +
         "], \"channels\": [[\"Organic Search\", 40, 20, 2]], \"sources\": [[\"chatgpt.com\", \"referral\", 3, 0]], "
         "\"countries\": []}";
}

// Runs fn in a child and prints its time and the child's peak memory.
void measure(const std::string& what, const std::function<std::string()>& fn) {
  std::fflush(stdout);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string said = fn();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("%-34s %7.2f s  peak %7.1f MB  (%s)\n", what.c_str(),
                bench_support::secs(t0, std::chrono::steady_clock::now()), u.ru_maxrss / 1024.0, said.c_str());
    std::fflush(stdout);
    ::_exit(0);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 300000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "usage: bench_search_archive [--rows N] [--keep]\n\nWrites archives of 12 and 36 months of N rows each "
          "(default 300000), then times the listing and the 3-month reports; --keep leaves them.");
      return 0;
    }
    if (a == "--rows" && i + 1 < argc) rows = std::stol(argv[++i]);
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "bench_search_archive: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("bench-search-archive-" + std::to_string(::getpid()));
  bridge::archive::Env env;
  env.data = (dir / "data").string();
  env.runs = (dir / "runs").string();
  env.google.secrets.get = [](const std::string&) { return std::optional<std::string>(); };
  fs::create_directories(env.runs);
  const auto t0 = std::chrono::steady_clock::now();
  std::uintmax_t bytes = 0;
  for (int n : {12, 36}) {
    const std::string host = "site" + std::to_string(n) + ".test";
    for (int back = n - 1; back >= 0; --back) {
      const std::string key = key_of(back);
      const std::string g = (fs::path(bridge::archive::archive_dir(env, "gsc", host)) / (key + ".json")).string();
      const std::string a = (fs::path(bridge::archive::archive_dir(env, "ga4", host)) / (key + ".json")).string();
      fs::create_directories(fs::path(g).parent_path());
      fs::create_directories(fs::path(a).parent_path());
      const std::string gt = gsc_month(key, rows), at = ga4_month(key, rows);
      bytes += gt.size() + at.size();
      core::fs::write_atomic(g, gt);
      core::fs::write_atomic(a, at);
    }
  }
  std::printf("archives: 12 and 36 months of %ld rows per kind, %.0f MB, written in %.1f s\n", rows, bytes / 1e6,
              bench_support::secs(t0, std::chrono::steady_clock::now()));
  for (int n : {12, 36}) {
    const std::string host = "site" + std::to_string(n) + ".test";
    measure("listing, " + std::to_string(n) + " months", [&] {
      const Json r = bridge::archive::gsc_archive(env, "get", host);
      return std::to_string(r["months"].size()) + " months, " + std::to_string(r["days"].size()) + " days";
    });
    measure("Search Console report, " + std::to_string(n), [&] {
      const Json r = bridge::archive::gsc_report(env, Json{{"host", host}, {"months", 3}});
      return std::to_string(r["pages_n"].get<long long>()) + " pages, " +
             std::to_string(r["queries_n"].get<long long>()) + " searches";
    });
    measure("Analytics report, " + std::to_string(n), [&] {
      const Json r = bridge::archive::ga4_report(env, Json{{"host", host}, {"months", 3}});
      return std::to_string(r["landing_n"].get<long long>()) + " landing pages, " +
             std::to_string(r["views_n"].get<long long>()) + " paths";
    });
  }
  if (!keep) fs::remove_all(dir);
  return 0;
}
