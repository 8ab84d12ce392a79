// Later-stages benchmark: every stage that reads a checked crawl after the
// check run (the tickets run, the crawl pack, crawl-data, the all-flags
// workbook, the audit workbook, the report document and the CSV export), each
// run by the engine as the job runs it, in a child process of its own, over
// kept crawls of two sizes or more. Prints each stage's CPU seconds (user and
// system), CPU time a page and peak memory at every size, then, between the
// first and the last size, the slope of the peak in bytes a page and how
// much the CPU time a page grew. With sqlite3 on the path, the time sqlite3
// takes to read the tables the pack reads (responses, links, findings and
// urls) is printed beside it, and the pack's and crawl-data's CPU time as a
// multiple of it; the pack's also without its compression (the CPU time of
// compressing the pack's JSON text again at level 9, in a child process,
// taken off: the format fixes that compression, so it is the floor).
//
// Each figure that has an aim is printed with the aim and whether it holds,
// and each run with the machine's load (/proc/loadavg) as it ended, since
// CPU times rise with it.
//
// The crawls are those the check bench keeps: `bench_checks PAGES... --keep
// DIR --threads 8` builds and checks DIR/crawl_PAGES, which this bench then
// reads (the tickets run writes its tickets into the crawl, as a job does).
//
//   bench_outputs [PAGES...] --keep DIR [--only STAGE,...] [--engine PATH]
//   default: 10000 100000
//   bench_outputs --help
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/gzip.h"

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: bench_outputs [PAGES...] --keep DIR [--only STAGE,...] [--engine PATH]\n"
    "  PAGES          sizes of the kept crawls DIR/crawl_PAGES to read (default: 10000 100000)\n"
    "  --keep DIR     the folder of crawls the check bench kept: bench_checks PAGES... --keep DIR --threads 8\n"
    "  --only STAGES  run only these stages: tickets, pack, crawl-data, xlsx, sheet, report, exportall\n"
    "  --engine PATH  the engine to run (default: the build's vekra-engine)\n"
    "  --help         print this and exit\n"
    "Aims, each printed beside its figure with whether it holds: every stage's peak at most 300 MB and,\n"
    "between the first and the last size, its slope at most 2 KB a page and its CPU time a page within\n"
    "1.2 times its time at the first size; with sqlite3 on the path, crawl-data's CPU time within 3 times\n"
    "sqlite3's read of the same tables, and the pack's less zlib's level-9 deflate of its own JSON text\n"
    "(the format's compression, measured apart) within 3 times it. Each run is printed with the machine's\n"
    "load as it ended (1, 5 and 15 minutes, from /proc/loadavg).\n";

// The aims.
constexpr double PEAK_MB = 300, SLOPE_BYTES = 2048, CPU_GROWTH = 1.2, SQLITE_TIMES = 3;

struct Stage {
  const char* name;
  std::vector<std::string> args;  // after the engine; {run} and {out} stand for the crawl and a folder
};

const std::vector<Stage>& stages() {
  // The tickets first, as the crawl job runs them: the documents after them
  // carry the crawl's tickets.
  static const std::vector<Stage> s = {
      {"tickets", {"vekra_tickets", "{run}"}},
      {"pack", {"vekra_pack", "{run}", "--out", "{out}", "--plain"}},
      {"crawl-data", {"crawl-data", "{run}"}},
      {"xlsx", {"vekra_xlsx", "{run}", "--out", "{out}"}},
      {"sheet", {"vekra_sheet", "{run}", "--out", "{out}"}},
      {"report", {"vekra_report", "{run}", "--out", "{out}", "--html"}},
      {"exportall", {"exportall", "{run}"}},
  };
  return s;
}

struct Figures {
  double cpu = 0, wall = 0;
  long peak_kib = 0;
  int status = 1;
};

double cpu_of(const rusage& ru) {
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs argv with standard output and error into `log`, in the environment
// given (HOME and the data folders point into the bench's own folder).
Figures run(const std::vector<std::string>& argv, const fs::path& log, const std::map<std::string, std::string>& env) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      ::close(fd);
    }
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  Figures f;
  int st = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &st, 0, &ru) != pid) return f;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.cpu = cpu_of(ru);
  f.peak_kib = ru.ru_maxrss;
  f.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  return f;
}

// The CPU seconds of compressing the JSON text inside `gz` at level 9 (as
// the pack does), in a child process; negative when it cannot be read.
double gzip_cpu(const fs::path& gz) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    double cpu = -1;
    try {
      const std::string json = core::gzip::gunzip(core::fs::read_file(gz.string()));
      rusage a{}, b{};
      getrusage(RUSAGE_SELF, &a);
      const std::string again = core::gzip::gzip(json, 9);
      getrusage(RUSAGE_SELF, &b);
      if (!again.empty()) cpu = cpu_of(b) - cpu_of(a);
    } catch (const std::exception&) {
    }
    _exit(write(fds[1], &cpu, sizeof cpu) == static_cast<ssize_t>(sizeof cpu) ? 0 : 1);
  }
  ::close(fds[1]);
  double cpu = -1;
  if (pid < 0 || read(fds[0], &cpu, sizeof cpu) != static_cast<ssize_t>(sizeof cpu)) cpu = -1;
  ::close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return cpu;
}

// The machine's load averages, "1.23 2.34 3.45"; "?" when unreadable.
std::string load() {
  std::string l;
  try {
    l = core::fs::read_file("/proc/loadavg");
  } catch (const std::exception&) {
    return "?";
  }
  size_t at = 0;
  for (int i = 0; i < 3 && at != std::string::npos; ++i) at = l.find(' ', at + 1);
  return l.substr(0, at);
}

const char* holds(bool ok) { return ok ? "holds" : "MISSED"; }

std::string which(const char* name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  size_t at = 0;
  while (at <= p.size()) {
    const size_t end = std::min(p.find(':', at), p.size());
    const fs::path cand = fs::path(p.substr(at, end - at)) / name;
    if (::access(cand.c_str(), X_OK) == 0) return cand.string();
    at = end + 1;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  fs::path keep;
  std::string engine = VEKRA_ENGINE_BIN;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if ((a == "--keep" || a == "--engine" || a == "--only") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--keep") keep = v;
      else if (a == "--engine") engine = v;
      else
        for (size_t at = 0; at <= v.size();) {
          const size_t end = std::min(v.find(',', at), v.size());
          only.push_back(v.substr(at, end - at));
          at = end + 1;
        }
      continue;
    }
    char* end = nullptr;
    const long n = std::strtol(a.c_str(), &end, 10);
    if (end == a.c_str() || *end || n <= 0) {
      std::fputs(USAGE, stderr);
      return 2;
    }
    sizes.push_back(n);
  }
  if (keep.empty()) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  if (sizes.empty()) sizes = {10000, 100000};
  for (const auto& o : only) {
    bool known = false;
    for (const auto& s : stages()) known = known || o == s.name;
    if (!known) {
      std::fprintf(stderr, "bench_outputs: no stage %s\n", o.c_str());
      return 2;
    }
  }
  for (long n : sizes)
    if (!fs::exists(keep / ("crawl_" + std::to_string(n)) / "crawl.sqlite")) {
      std::fprintf(stderr, "bench_outputs: no crawl %s: build it with bench_checks %ld --keep %s --threads 8\n",
                   (keep / ("crawl_" + std::to_string(n))).c_str(), n, keep.c_str());
      return 1;
    }

  const fs::path home = fs::temp_directory_path() / ("bench_outputs." + std::to_string(::getpid()));
  fs::create_directories(home / "data");
  fs::create_directories(home / "Downloads");
  const std::map<std::string, std::string> env = {
      {"HOME", home.string()}, {"VEKRA_DATA", (home / "data").string()}, {"VEKRA_RUNS", keep.string()}};
  const std::string sqlite3 = which("sqlite3");

  struct Row {
    long pages;
    Figures f;
  };
  std::map<std::string, std::vector<Row>> rows;
  std::map<long, double> gz_cpu;  // the pack's compression alone, by size
  std::printf("load at the start %s (1, 5 and 15 minutes) on %ld cores\n", load().c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-11s %8s %9s %11s %9s  %-20s  %s\n", "stage", "pages", "CPU s", "ms a page", "peak MB",
              "aim: peak <= 300 MB", "load at its end");
  for (long n : sizes) {
    const fs::path crawl = keep / ("crawl_" + std::to_string(n));
    const long pages = n;  // the pages the check bench built the crawl with
    auto print = [&](const char* name, const Figures& f) {
      const double mb = f.peak_kib / 1024.0;
      const bool aimed = std::string(name) != "sqlite3";
      std::printf("%-11s %8ld %9.2f %11.3f %9.1f  %-20s  %s%s\n", name, pages, f.cpu, f.cpu * 1e3 / double(pages), mb,
                  aimed ? holds(mb <= PEAK_MB) : "", load().c_str(), f.status ? "  (failed: see its log)" : "");
      std::fflush(stdout);
    };
    if (!sqlite3.empty() && (only.empty() || std::find(only.begin(), only.end(), "pack") != only.end())) {
      const Figures f =
          run({sqlite3, (crawl / "crawl.sqlite").string(),
               "SELECT * FROM responses; SELECT * FROM links; SELECT * FROM findings; SELECT * FROM urls;"},
              "/dev/null", env);
      print("sqlite3", f);
      rows["sqlite3"].push_back({pages, f});
    }
    for (const auto& s : stages()) {
      if (!only.empty() && std::find(only.begin(), only.end(), s.name) == only.end()) continue;
      const fs::path out = home / "out" / (std::string(s.name) + "_" + std::to_string(n));
      fs::create_directories(out);
      std::vector<std::string> argv = {engine};
      for (const auto& a : s.args) argv.push_back(a == "{run}" ? crawl.string() : a == "{out}" ? out.string() : a);
      const Figures f = run(argv, home / (std::string(s.name) + "_" + std::to_string(n) + ".log"), env);
      print(s.name, f);
      rows[s.name].push_back({pages, f});
      if (std::string(s.name) == "pack" && !f.status) gz_cpu[pages] = gzip_cpu(out / "pack.json.gz");
    }
    // Each output's CPU time against sqlite3's read of the same tables.
    if (auto sq = rows.find("sqlite3");
        sq != rows.end() && sq->second.back().pages == pages && sq->second.back().f.cpu > 0) {
      const double base = sq->second.back().f.cpu;
      for (const char* name : {"pack", "crawl-data"}) {
        auto r = rows.find(name);
        if (r == rows.end() || r->second.back().pages != pages) continue;
        const double cpu = r->second.back().f.cpu;
        const bool pack = std::string(name) == "pack";
        std::printf("%-11s %8ld %.2fx sqlite3's CPU", name, pages, cpu / base);
        if (!pack) std::printf(" (aim <= %.0fx: %s)", SQLITE_TIMES, holds(cpu / base <= SQLITE_TIMES));
        if (auto g = gz_cpu.find(pages); pack && g != gz_cpu.end() && g->second >= 0)
          std::printf(", %.2fx less zlib's level-9 deflate of its JSON (%.2f CPU s) (aim <= %.0fx: %s)",
                      (cpu - g->second) / base, g->second, SQLITE_TIMES, holds((cpu - g->second) / base <= SQLITE_TIMES));
        else if (pack)
          std::printf(" (its deflate could not be measured: no aim judged)");
        std::printf("\n");
      }
      std::fflush(stdout);
    }
  }
  if (sizes.size() >= 2)
    for (const auto& [name, r] : rows) {
      const Row &a = r.front(), &b = r.back();
      if (b.pages == a.pages) continue;
      const double slope = double(b.f.peak_kib - a.f.peak_kib) * 1024.0 / double(b.pages - a.pages);
      const double grew = (b.f.cpu / double(b.pages)) / (a.f.cpu / double(a.pages));
      if (name == "sqlite3") {
        std::printf("%-11s %ld to %ld pages: peak slope %.0f bytes a page, CPU a page %.2fx\n", name.c_str(), a.pages,
                    b.pages, slope, grew);
        continue;
      }
      std::printf("%-11s %ld to %ld pages: peak slope %.0f bytes a page (aim <= %.0f: %s), CPU a page %.2fx (aim <= "
                  "%.1fx: %s)\n",
                  name.c_str(), a.pages, b.pages, slope, SLOPE_BYTES, holds(slope <= SLOPE_BYTES), grew, CPU_GROWTH,
                  holds(grew <= CPU_GROWTH));
    }
  std::printf("load at the end %s\n", load().c_str());
  std::printf("logs and outputs in %s\n", home.c_str());
  return 0;
}
