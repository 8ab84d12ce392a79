// bench_large_pages: sites of large or deeply nested pages, served by nginx
// on loopback, crawled by the crawler process and then checked by the check
// runner process, both with their default workers. For each load it prints
// the crawler's and the check run's peak resident memory and CPU time (each
// a child of its own, read from wait4), their wall time, whether each stays
// under the aims of 1,024 MB and 30 CPU-seconds, and the machine's load
// average at the start and the end.
//
// Loads:
//   SIZES       pages of millions of small elements (repeated <p>a</p>,
//               valid HTML under the crawl's 50 MiB body cap), their sizes in
//               MiB joined by "+" ("48", "40+41+42", "4+16")
//   KIND:N      one page of N nested, never closed elements of a kind: ul
//               (<ul><li>x), pre (<pre>x), blockquote (<blockquote>x), th
//               (<table><tr><th>x), td (<table><tr><td>), b (<b>x), div
//               (<div>x), stray (<b>x</i>: an end tag that closes nothing),
//               a (<a href="/a">x<span>: links inside links);
//               "ul:20000". The next row of the same kind says how
//               many times the time and the memory grew (the aim: at most 2.2
//               for twice the elements)
//   mix:N       N pages of 3 to 5 MiB of small elements and N pages of 1 MiB
//               of nested tags of each kind in turn
//   bomb        60 small pages and a file sent as application/octet-stream
//               with Content-Encoding gzip that inflates to 4 GiB: the row
//               gives the longest time no request reached the server during
//               the crawl (the aim: under 5 s)
// The CPU aim holds for a nested page; the other loads are judged on
// memory.
//
// Usage: bench_large_pages [--keep] [LOAD ...]   default: 48 40+41+42 4+16
//        (--keep leaves each load's crawl folder, to profile it again)
//        bench_large_pages --help       prints this
// Environment: BENCH_LARGE_PAGES_ENGINE, another vekra-engine program to
// measure (an earlier build).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/farm/test_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr long AIM_MB = 1024;
constexpr double AIM_CPU_S = 30;

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Peak {
  int status = -1;
  long mb = 0;
  double seconds = 0;
  double cpu = 0;  // user and system seconds
};

// Runs argv with the farm's environment, its output into `log`: its exit
// status, peak resident memory and wall time.
Peak run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& log) {
  // The farm's variables over this process's own.
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (!env.contains(kv.substr(0, kv.find('=')))) env_s.push_back(kv);
  }
  std::vector<char*> argv, envp;
  std::vector<std::string> a = args;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  Peak p;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return p;
  }
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  p.mb = ru.ru_maxrss / 1024;
  p.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return p;
}

std::vector<long> sizes_of(const std::string& load_text) {
  std::vector<long> out;
  std::stringstream ss(load_text);
  std::string part;
  while (std::getline(ss, part, '+')) {
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return {};
    const long mb = std::atol(part.c_str());
    if (mb <= 0 || mb > 50) return {};
    out.push_back(mb);
  }
  return out;
}

std::string head(const std::string& title) {
  return "<!DOCTYPE html><html lang=\"en\"><head><title>" + title + "</title></head><body>";
}

std::string page(size_t i, long mib) {
  std::string body = head("Page " + std::to_string(i));
  const size_t bytes = static_cast<size_t>(mib) << 20;
  body.reserve(bytes + 64);
  while (body.size() + 8 + 15 <= bytes) body += "<p>a</p>";
  body += "</body></html>\n";
  return body;
}

// The start tags of one level of each nested kind.
const std::map<std::string, std::string>& kinds() {
  static const std::map<std::string, std::string> k = {
      {"ul", "<ul><li>x"},         {"pre", "<pre>x"}, {"blockquote", "<blockquote>x"},
      {"th", "<table><tr><th>x"}, {"td", "<table><tr><td>"}, {"b", "<b>x"},
      {"div", "<div>x"},          {"stray", "<b>x</i>"}, {"a", "<a href=\"/a\">x<span>"}};
  return k;
}

// n levels of a kind, never closed (as broken generators write them), or
// as many levels as fill `bytes` when n is 0.
std::string nested(size_t i, const std::string& kind, size_t n, size_t bytes = 0) {
  const std::string& unit = kinds().at(kind);
  if (!n) n = bytes / unit.size();
  std::string body = head("Nested " + std::to_string(i));
  body.reserve(body.size() + unit.size() * n + 16);
  for (size_t k = 0; k < n; ++k) body += unit;
  body += "</body></html>\n";
  return body;
}

struct Load {
  std::string name;
  // name -> its content's maker, each linked from the home page: made one
  // at a time and written to the site's folder, so that this process never
  // holds them together (a child's peak, as wait4 tells it, is at least
  // this process's peak when it was started)
  std::map<std::string, std::function<std::string()>> pages;
  std::string kind;                          // a nested kind, or empty
  size_t levels = 0;
  bool bomb = false;
};

std::optional<Load> load_of(const std::string& text) {
  Load l;
  l.name = text;
  const size_t colon = text.find(':');
  if (text == "bomb") {
    l.bomb = true;
    for (size_t i = 0; i < 60; ++i)
      l.pages["s" + std::to_string(i) + ".html"] = [i] {
        return head("Small " + std::to_string(i)) + "<p>a</p></body></html>\n";
      };
    return l;
  }
  if (colon == std::string::npos) {
    const std::vector<long> sizes = sizes_of(text);
    if (sizes.empty()) return std::nullopt;
    for (size_t i = 0; i < sizes.size(); ++i)
      l.pages["p" + std::to_string(i) + ".html"] = [i, mib = sizes[i]] { return page(i, mib); };
    return l;
  }
  const std::string kind = text.substr(0, colon), count = text.substr(colon + 1);
  if (count.empty() || count.size() > 8 || count.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const size_t n = std::stoul(count);
  if (kind == "mix") {
    if (n < 1 || n > 500) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& [k, unit] : kinds()) names.push_back(k);
    for (size_t i = 0; i < n; ++i) {
      l.pages["p" + std::to_string(i) + ".html"] = [i] { return page(i, 3 + static_cast<long>(i % 3)); };
      l.pages["n" + std::to_string(i) + ".html"] = [i, k = names[i % names.size()]] {
        return nested(i, k, 0, size_t{1} << 20);
      };
    }
    return l;
  }
  if (!kinds().contains(kind) || n < 1 || n > 10'000'000) return std::nullopt;
  l.kind = kind;
  l.levels = n;
  l.pages["p0.html"] = [kind, n] { return nested(0, kind, n); };
  return l;
}

// The longest time, in seconds, between two requests in a log of one
// $msec a line.
double longest_gap(const std::string& log) {
  std::vector<double> at;
  std::stringstream ss(log);
  std::string line;
  while (std::getline(ss, line))
    if (!line.empty()) at.push_back(std::atof(line.c_str()));
  std::sort(at.begin(), at.end());
  double gap = 0;
  for (size_t i = 1; i < at.size(); ++i) gap = std::max(gap, at[i] - at[i - 1]);
  return gap;
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The CPU aim is for one nested page; loads of many pages are judged on
// memory alone.
const char* verdict(const Peak& p, bool cpu_aim) {
  return p.status == 0 && p.mb < AIM_MB && (!cpu_aim || p.cpu < AIM_CPU_S) ? "holds" : "misses";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Load> loads;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep") {
      keep = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      std::puts(
          "bench_large_pages [--keep] [LOAD ...]\n"
          "  --keep: leave each load's crawl folder and logs (to profile its check run again)\n"
          "  LOAD, default: 48 40+41+42 4+16\n"
          "    SIZES   pages of repeated <p>a</p>, their sizes in MiB (each 1-50) joined by '+'\n"
          "    KIND:N  one page of N nested unclosed elements; KIND is ul, pre, blockquote, th, td, b, div, stray or a\n"
          "    mix:N   N pages of 3-5 MiB of small elements and N pages of 1 MiB of nested tags (N up to 500)\n"
          "    bomb    60 small pages and an octet-stream file gzip-encoded to inflate to 4 GiB\n"
          "  Serves the pages on loopback, crawls them and checks the crawl with the default workers,\n"
          "  and prints each process's peak resident memory and CPU seconds beside the aims of\n"
          "  1,024 MB (and 30 s for a nested page); a nested row also gives its growth over the row\n"
          "  before of its kind, a bomb row the longest pause between the crawl's requests (aim: under\n"
          "  5 s).\n"
          "  BENCH_LARGE_PAGES_ENGINE: another vekra-engine program to measure.");
      return 0;
    }
    auto l = load_of(a);
    if (!l) {
      std::fprintf(stderr,
                   "bench_large_pages: %s is no load: give sizes in MiB from 1 to 50 joined by '+', KIND:N, "
                   "mix:N or bomb (see --help)\n",
                   a.c_str());
      return 2;
    }
    loads.push_back(std::move(*l));
  }
  if (loads.empty())
    for (const char* d : {"48", "40+41+42", "4+16"}) loads.push_back(*load_of(d));
  const char* other = std::getenv("BENCH_LARGE_PAGES_ENGINE");
  const std::string engine = other && *other ? other : VEKRA_ENGINE_BIN;

  std::printf("%-16s %10s %8s %8s %7s %10s %8s %8s %7s  %s\n", "load", "crawler MB", "crawl s", "cpu s", "aim",
              "checks MB", "checks s", "cpu s", "aim", "load average, start / end");
  int worst = 0;
  char tmpl[] = "/tmp/bench_large_pages.XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = tmpl;
  size_t n = 0;
  std::map<std::string, Peak> last_of_kind;
  std::map<std::string, size_t> levels_of_kind;
  for (Load& l : loads) {
    const std::string before = load();
    const bool nested = !l.kind.empty();
    const fs::path dir = root / std::to_string(n++);
    fs::create_directories(dir);
    vekra_test::farm::FarmOptions fo;
    std::string links;
    std::vector<std::string> names;
    for (const auto& [name, make] : l.pages) {
      links += "<a href=\"/" + name + "\">" + name + "</a>";
      names.push_back(name);
    }
    if (l.bomb) {
      links += "<a href=\"/bomb.bin\">file</a>";
      fo.site_directives = "    location = /bomb.bin { add_header Content-Encoding gzip; }\n";
      fo.http_directives = "  log_format stamps '$msec';\n  access_log \"" + (dir / "stamps.log").string() +
                           "\" stamps;\n";
    }
    fo.site_files["index.html"] =
        "<!DOCTYPE html><html><head><title>Home</title></head><body>" + links + "</body></html>\n";
    vekra_test::farm::Farm farm(dir / "farm", std::move(fo));
    const fs::path site = farm.site_root("site.test");
    for (const auto& [name, make] : l.pages) write_file(site / name, make());
    if (l.bomb) write_file(site / "bomb.bin", vekra_test::farm::gzip_zeros(size_t{4} << 30));
    const std::map<std::string, std::string> env = farm.child_env();
    const fs::path out = dir / "crawl";
    Peak crawl = run({engine, "vekra_crawl", farm.https_url("site.test", "/"), out.string(), "--rps", "50"}, env,
                     dir / "crawl.log");
    Peak checks;
    // The pages the crawl stored: a load that stored fewer measures nothing.
    int64_t stored = 0;
    if (crawl.status == 0) {
      auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
      for (const std::string& name : names)
        stored += db.scalar<int64_t>("SELECT count(*) FROM responses WHERE status=200 AND url LIKE ?", "%/" + name)
                      .value_or(0);
      if (stored != static_cast<int64_t>(names.size())) crawl.status = -1000;
    }
    if (crawl.status == 0) checks = run({engine, "vekra_checks", out.string()}, env, dir / "checks.log");
    std::printf("%-16s %10ld %8.1f %8.1f %7s %10ld %8.1f %8.1f %7s  %s / %s\n", l.name.c_str(), crawl.mb,
                crawl.seconds, crawl.cpu, verdict(crawl, nested), checks.mb, checks.seconds, checks.cpu, verdict(checks, nested),
                before.c_str(), load().c_str());
    bool holds = std::string(verdict(crawl, nested)) == "holds" && std::string(verdict(checks, nested)) == "holds";
    if (!l.kind.empty() && crawl.status == 0 && checks.status == 0) {
      if (auto it = last_of_kind.find(l.kind); it != last_of_kind.end() && l.levels > levels_of_kind[l.kind]) {
        const double x = static_cast<double>(l.levels) / static_cast<double>(levels_of_kind[l.kind]);
        const double cpu = it->second.cpu > 0.05 ? checks.cpu / it->second.cpu : 0;
        const double mb = it->second.mb ? static_cast<double>(checks.mb) / static_cast<double>(it->second.mb) : 0;
        std::printf("  %.1f times the levels of %s: the check run took %.2f times the CPU time and %.2f times the "
                    "memory\n", x, l.kind.c_str(), cpu, mb);
      }
      last_of_kind[l.kind] = checks;
      levels_of_kind[l.kind] = l.levels;
    }
    if (l.bomb && crawl.status == 0) {
      const double gap = longest_gap(read_file(dir / "stamps.log"));
      std::printf("  longest pause between the crawl's requests: %.2f s (aim: under 5 s)\n", gap);
      if (gap >= 5) holds = false;
    }
    if (crawl.status != 0 || checks.status != 0)
      std::printf("  a run failed (crawl %d, checks %d; %lld of %zu pages stored): see %s\n", crawl.status,
                  checks.status, static_cast<long long>(stored), names.size(), dir.c_str());
    else if (keep) std::printf("  kept: %s\n", dir.c_str());
    else fs::remove_all(dir);
    std::fflush(stdout);
    if (!holds) worst = 1;
  }
  std::error_code ec;
  if (!worst && !keep) fs::remove_all(root, ec);
  return worst;
}
