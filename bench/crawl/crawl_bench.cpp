// bench_crawl: a real crawl of a generated farm site on loopback (nginx,
// HTTP/2 over TLS), at the own-site rate of 50 requests per second, with
// about 50 links a page. For each size it prints:
//   - the pace, from nginx's own log of every request (start times): the
//     mean rate over the fetching and in each quarter of its requests, the
//     most requests in any one-second window, and the fetching time;
//   - the bytes the crawler wrote to the disk (write_bytes of its
//     /proc/<pid>/io, read when it has exited but is not yet reaped) against
//     the bytes its crawl folder keeps, and the part of them that never
//     reached the disk (cancelled_write_bytes: temporary files deleted
//     before they were written back);
//   - the crawler's CPU per page and its peak memory (its VmHWM, polled),
//     and the database size per page;
//   - the machine's load average at the start and the end (the CPU figures
//     are only as quiet as the machine).
//
// Usage: bench_crawl [--http1] [--wget] [PAGES ...]   (default: 2000 20000);
// --help prints this. --http1 crawls the site's plain HTTP/1.1 listener
// instead; --wget also mirrors the same address with /usr/bin/wget and
// prints its CPU per page beside the crawler's.
// Environment: BENCH_CRAWL_WRAP, a command put before the crawler's (words
// separated by blanks, e.g. "valgrind --tool=callgrind"), for profiling;
// BENCH_CRAWL_ENGINE, another vekra-engine program to measure (an earlier
// build); BENCH_CRAWL_KEEP=1 keeps the scratch folder (its path is printed;
// site-N/paths.log there has each request's time, connection and path).
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "tests/farm/farm.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr double RPS = 50;
constexpr int LINKS = 50;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string load() {
  std::string l = slurp("/proc/loadavg");
  const auto sp = l.find(' ', l.find(' ', l.find(' ') + 1) + 1);
  return l.substr(0, sp);
}

// A field of /proc/<pid>/io ("write_bytes"), or -1.
long long io_field(const std::string& io, const std::string& name) {
  const auto at = io.find(name + ": ");
  if (at == std::string::npos) return -1;
  return std::atoll(io.c_str() + at + name.size() + 2);
}

long long folder_bytes(const fs::path& dir) {
  long long n = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file(ec)) n += static_cast<long long>(e.file_size(ec));
  return n;
}

// Start times of the requests (seconds, nginx's clock) from the pace log:
// "$msec $request_time" per line, the start being the one less the other.
std::vector<double> request_starts(const fs::path& log) {
  std::vector<double> t;
  std::istringstream in(slurp(log));
  double end = 0, took = 0;
  while (in >> end >> took) t.push_back(end - took);
  std::sort(t.begin(), t.end());
  return t;
}

// Requests per second over [a, b] of the sorted times: gaps over time.
double rate_of(const std::vector<double>& t, std::size_t a, std::size_t b) {
  if (b <= a || t[b] <= t[a]) return 0;
  return static_cast<double>(b - a) / (t[b] - t[a]);
}

// The most requests whose start falls in any window [x, x + 1 s).
std::size_t busiest_second(const std::vector<double>& t) {
  std::size_t most = 0, lo = 0;
  for (std::size_t hi = 0; hi < t.size(); ++hi) {
    while (t[hi] - t[lo] >= 1.0 - 1e-9) ++lo;
    most = std::max(most, hi - lo + 1);
  }
  return most;
}

std::map<std::string, std::string> site(int pages) {
  std::map<std::string, std::string> f;
  for (int i = 0; i < pages; ++i) {
    std::string body = "<!DOCTYPE html><html><head><title>Page " + std::to_string(i) +
                       "</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body><h1>Page " +
                       std::to_string(i) + "</h1>";
    // The next page first, so every page is reachable; the rest spread.
    for (int k = 0; k < LINKS; ++k) {
      const long t = k == 0 ? (i + 1) % pages : (static_cast<long>(i) * 7919 + k * 104729) % pages;
      body += "<a href=\"/p/" + std::to_string(t) + ".html\">link " + std::to_string(k) + "</a> ";
    }
    body += "</body></html>\n";
    f["p/" + std::to_string(i) + ".html"] = body;
  }
  f["index.html"] = "<!DOCTYPE html><html><head><title>Home</title></head><body><a href=\"/p/0.html\">start</a></body></html>";
  f["style.css"] = "body { margin: 1em }\n";
  f["robots.txt"] = "User-agent: *\nDisallow:\n";
  return f;
}

bool g_http1 = false;
bool g_wget = false;

double cpu_of(const struct rusage& ru) {
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// Mirrors `url` with wget into `into` (robots.txt obeyed, no pause); its CPU
// in seconds and the pages it saved, or a negative CPU when it failed.
std::pair<double, long> wget_mirror(const std::string& url, const fs::path& into, const std::string& ca,
                                    const std::vector<std::string>& env_s) {
  std::vector<std::string> args = {"/usr/bin/wget", "--mirror", "--no-verbose", "--ca-certificate=" + ca,
                                   "--directory-prefix=" + into.string(), url};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = env_s;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string log = into.string() + ".log";
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) return {-1, 0};
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  long saved = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(into, ec))
    if (e.is_regular_file(ec) && e.path().extension() == ".html") ++saved;
  // wget ends with 8 when any address answered with an error (none should).
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 8)) return {-1, saved};
  return {cpu_of(ru), saved};
}

void run(int pages, const fs::path& root) {
  const fs::path dir = root / ("site-" + std::to_string(pages));
  vekra_test::farm::FarmOptions fo;
  fo.site_files = site(pages);
  const fs::path pace_log = dir / "pace.log";
  fs::create_directories(dir);
  // The same requests with their paths and connections, for finding what
  // came before or after a hole in the pace (kept with BENCH_CRAWL_KEEP=1).
  fo.http_directives = "  log_format pace '$msec $request_time';\n  access_log \"" + pace_log.string() +
                       "\" pace;\n  log_format paths '$msec $request_time $connection $status $request_uri';\n"
                       "  access_log \"" + (dir / "paths.log").string() + "\" paths;\n";
  vekra_test::farm::Farm farm(dir / "farm", std::move(fo));
  // The site's files are on the disk now. Their copies in memory go before
  // the crawler starts: the bench stays small beside the crawler.
  fo = {};
  ::malloc_trim(0);
  const fs::path out = dir / "crawl";

  std::vector<std::string> args;
  if (const char* wrap = std::getenv("BENCH_CRAWL_WRAP")) {
    std::string word;
    for (const char* c = wrap;; ++c) {
      if (*c == ' ' || *c == '\0') {
        if (!word.empty()) args.push_back(word);
        word.clear();
        if (*c == '\0') break;
      } else {
        word += *c;
      }
    }
  }
  const std::string start = g_http1 ? farm.http_url("site.test", "/") : farm.https_url("site.test", "/");
  const char* engine = std::getenv("BENCH_CRAWL_ENGINE");
  const std::vector<std::string> crawl_args = {engine && *engine ? engine : VEKRA_ENGINE_BIN, "vekra_crawl", start, out.string(),
                                   "--rps", "50"};
  args.insert(args.end(), crawl_args.begin(), crawl_args.end());
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : farm.child_env()) env[k] = v;
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string log = (dir / "crawl.log").string();
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  const std::string load0 = load();
  const double t0 = core::time::monotonic();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  // The crawler's peak memory is its VmHWM, read while it runs. Not the
  // rusage's ru_maxrss: the kernel counts in it the memory of the process
  // that spawned it (the bench, the site's files included), as it stood at
  // the exec. VmHWM only grows; the last reading before the exit holds all
  // but the last tenth of a second.
  const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
  long hwm_kib = 0;
  // Exited but not reaped: its /proc entry still holds the whole process's
  // I/O counts, threads included.
  siginfo_t si{};
  for (;;) {
    si.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOWAIT | WNOHANG) != 0 || si.si_pid != 0) break;
    const std::string st = slurp(status_path);
    if (const auto at = st.find("VmHWM:"); at != std::string::npos)
      hwm_kib = std::max(hwm_kib, std::atol(st.c_str() + at + 6));
    ::usleep(100'000);
  }
  const std::string io = slurp("/proc/" + std::to_string(pid) + "/io");
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  const double wall = core::time::monotonic() - t0;
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("crawl of %d pages failed (status %d); see %s\n", pages, status, log.c_str());
    return;
  }
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  const auto fetched = db.scalar<int64_t>("SELECT count(*) FROM responses").value_or(0);
  const auto known = db.scalar<int64_t>("SELECT count(*) FROM urls").value_or(0);
  const auto links = db.scalar<int64_t>("SELECT count(*) FROM links").value_or(0);
  const double cpu = cpu_of(ru);
  const double db_bytes = static_cast<double>(fs::file_size(out / "crawl.sqlite"));
  const long long written = io_field(io, "write_bytes");
  // Bytes of files truncated or deleted before they were written back
  // (SQLite's temporary files): counted in write_bytes, never on the disk.
  const long long cancelled = std::max(0LL, io_field(io, "cancelled_write_bytes"));
  const long long kept = folder_bytes(out);
  const std::vector<double> t = request_starts(pace_log);
  const std::size_t n = t.size();
  const double span = n > 1 ? t.back() - t.front() : 0;
  std::printf("%6d pages: %lld fetched, %lld URLs known, %lld links in %.1f s (load %s at the start, %s at the end)\n",
              pages, static_cast<long long>(fetched), static_cast<long long>(known), static_cast<long long>(links),
              wall, load0.c_str(), load().c_str());
  if (n > 8) {
    std::printf("        pace: %zu requests in %.1f s of fetching, mean %.2f /s against %.0f asked; quarters", n, span,
                rate_of(t, 0, n - 1), RPS);
    for (int q = 0; q < 4; ++q) std::printf(" %.2f", rate_of(t, q * (n - 1) / 4, (q + 1) * (n - 1) / 4));
    std::printf("; most in any second %zu\n", busiest_second(t));
  }
  std::printf("        disk: %.1f MB written, %.1f MB kept in the crawl folder (%.2f times); %.1f KB written per page\n",
              written / 1e6, kept / 1e6, kept > 0 ? static_cast<double>(written) / kept : 0.0,
              written / 1024.0 / std::max<int64_t>(1, fetched));
  std::printf("        of which %.1f MB cancelled (files deleted before writeback): %.1f MB reached the disk (%.2f times)\n",
              cancelled / 1e6, (written - cancelled) / 1e6,
              kept > 0 ? static_cast<double>(written - cancelled) / kept : 0.0);
  std::printf("        CPU %.3f ms per page (%.2f s in all)\n", cpu / std::max<int64_t>(1, fetched) * 1000.0, cpu);
  std::printf("        peak memory %.1f MB (%.0f bytes per known URL)\n", hwm_kib / 1024.0,
              hwm_kib * 1024.0 / std::max<int64_t>(1, known));
  std::printf("        database %.1f KB per page\n", db_bytes / std::max<int64_t>(1, fetched) / 1024.0);
  if (g_wget) {
    const auto [wcpu, saved] = wget_mirror(start, dir / "wget", farm.ca().ca_file().string(), env_s);
    if (wcpu < 0) {
      std::printf("        wget --mirror failed; see %s\n", (dir / "wget.log").c_str());
    } else {
      const double per_page = cpu / std::max<int64_t>(1, fetched), wget_per_page = wcpu / std::max(1L, saved);
      std::printf("        wget --mirror: %ld pages, CPU %.3f ms per page (%.2f s in all); the crawler %.2f times its CPU a page\n",
                  saved, wget_per_page * 1000.0, wcpu, wget_per_page > 0 ? per_page / wget_per_page : 0.0);
    }
  }
  std::fflush(stdout);
}

}  // namespace

const char* const USAGE =
    "usage: bench_crawl [--http1] [--wget] [PAGES ...]\n"
    "  PAGES   site sizes to generate and crawl, one crawl each (default: 2000 20000)\n"
    "  --http1 crawl the site's plain HTTP/1.1 address instead of HTTPS with HTTP/2\n"
    "  --wget  also mirror the same address with /usr/bin/wget and compare its CPU a page\n"
    "  --help  print this and exit\n"
    "environment: BENCH_CRAWL_WRAP  a command put before the crawler's, for profiling\n"
    "             BENCH_CRAWL_KEEP=1  keep the scratch folder (its path is printed; site-N/paths.log\n"
    "                                 there has each request's time, connection and path)\n";

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (a == "--http1" || a == "--wget") {
      (a == "--http1" ? g_http1 : g_wget) = true;
      continue;
    }
    const long long n = core::text::parse_int(a).value_or(0);
    if (n <= 0 || n > 10'000'000) {
      std::fprintf(stderr, "bench_crawl: not a page count: %s\n%s", a.c_str(), USAGE);
      return 2;
    }
    sizes.push_back(static_cast<int>(n));
  }
  if (sizes.empty()) sizes = {2000, 20000};
  char tmpl[] = "/tmp/bench_crawl.XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  for (int n : sizes) run(n, root);
  const char* keep = std::getenv("BENCH_CRAWL_KEEP");
  if (keep && std::string(keep) == "1") {
    std::printf("kept %s\n", root.string().c_str());
    return 0;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
