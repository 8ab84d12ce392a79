// bench_large_pages: sites whose pages are millions of small elements
// (repeated <p>a</p>, valid HTML under the crawl's 50 MiB body cap), served
// by nginx on loopback, crawled by the crawler process and then checked by
// the check runner process, both with their default workers. For each load
// it prints the crawler's and the check run's peak resident memory (each
// a child of its own, read from wait4), their wall time, whether each stays
// under the aim of 1,024 MB, and the machine's load average at the start
// and the end.
//
// Usage: bench_large_pages [LOAD ...]   a LOAD is the pages' sizes in MiB,
//        joined by "+" ("48", "40+41+42", "4+16"); default: 48 40+41+42 4+16
//        bench_large_pages --help       prints this
// Environment: BENCH_LARGE_PAGES_ENGINE, another vekra-engine program to
// measure (an earlier build).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "tests/farm/farm.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr long AIM_MB = 1024;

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
  return p;
}

std::vector<long> sizes_of(const std::string& load_text) {
  std::vector<long> out;
  std::stringstream ss(load_text);
  std::string part;
  while (std::getline(ss, part, '+')) {
    const long mb = std::atol(part.c_str());
    if (mb <= 0 || mb > 50) return {};
    out.push_back(mb);
  }
  return out;
}

std::string page(size_t i, long mib) {
  std::string body =
      "<!DOCTYPE html><html lang=\"en\"><head><title>Page " + std::to_string(i) + "</title></head><body>";
  const size_t bytes = static_cast<size_t>(mib) << 20;
  body.reserve(bytes + 64);
  while (body.size() + 8 + 15 <= bytes) body += "<p>a</p>";
  body += "</body></html>\n";
  return body;
}

const char* verdict(const Peak& p) { return p.status == 0 && p.mb < AIM_MB ? "holds" : "misses"; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> loads;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "bench_large_pages [LOAD ...]\n"
          "  LOAD: the pages' sizes in MiB joined by '+' (each 1-50), default: 48 40+41+42 4+16.\n"
          "  Serves pages of repeated <p>a</p> on loopback, crawls them and checks the crawl with the\n"
          "  default workers, and prints each process's peak resident memory beside the aim of 1,024 MB.\n"
          "  BENCH_LARGE_PAGES_ENGINE: another vekra-engine program to measure.");
      return 0;
    }
    if (sizes_of(a).empty()) {
      std::fprintf(stderr, "bench_large_pages: %s is no load: give sizes in MiB from 1 to 50 joined by '+'\n",
                   a.c_str());
      return 2;
    }
    loads.push_back(a);
  }
  if (loads.empty()) loads = {"48", "40+41+42", "4+16"};
  const char* other = std::getenv("BENCH_LARGE_PAGES_ENGINE");
  const std::string engine = other && *other ? other : VEKRA_ENGINE_BIN;

  std::printf("%-10s %10s %9s %8s %10s %9s %8s  %s\n", "load (MiB)", "crawler MB", "crawl s", "aim", "checks MB",
              "checks s", "aim", "load average, start / end");
  int worst = 0;
  char tmpl[] = "/tmp/bench_large_pages.XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = tmpl;
  size_t n = 0;
  for (const std::string& l : loads) {
    const std::string before = load();
    const fs::path dir = root / std::to_string(n++);
    fs::create_directories(dir);
    vekra_test::farm::FarmOptions fo;
    std::string links;
    const std::vector<long> sizes = sizes_of(l);
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string name = "p" + std::to_string(i) + ".html";
      fo.site_files[name] = page(i, sizes[i]);
      links += "<a href=\"/" + name + "\">" + name + "</a>";
    }
    fo.site_files["index.html"] =
        "<!DOCTYPE html><html><head><title>Home</title></head><body>" + links + "</body></html>\n";
    vekra_test::farm::Farm farm(dir / "farm", std::move(fo));
    const std::map<std::string, std::string> env = farm.child_env();
    const fs::path out = dir / "crawl";
    Peak crawl = run({engine, "vekra_crawl", farm.https_url("site.test", "/"), out.string(), "--rps", "50"}, env,
                     dir / "crawl.log");
    Peak checks;
    // The pages the crawl stored whole: a load that stored fewer measures
    // nothing.
    int64_t stored = 0;
    if (crawl.status == 0) {
      auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
      stored = db.scalar<int64_t>("SELECT count(*) FROM responses WHERE status=200 AND size>=1048576").value_or(0);
      if (stored != static_cast<int64_t>(sizes.size())) crawl.status = -1000;
    }
    if (crawl.status == 0) checks = run({engine, "vekra_checks", out.string()}, env, dir / "checks.log");
    std::printf("%-10s %10ld %9.1f %8s %10ld %9.1f %8s  %s / %s\n", l.c_str(), crawl.mb, crawl.seconds, verdict(crawl),
                checks.mb, checks.seconds, verdict(checks), before.c_str(), load().c_str());
    if (crawl.status != 0 || checks.status != 0)
      std::printf("  a run failed (crawl %d, checks %d; %lld of %zu large pages stored): see %s\n", crawl.status,
                  checks.status, static_cast<long long>(stored), sizes.size(), dir.c_str());
    else fs::remove_all(dir);
    std::fflush(stdout);
    if (std::string(verdict(crawl)) != "holds" || std::string(verdict(checks)) != "holds") worst = 1;
  }
  std::error_code ec;
  if (!worst) fs::remove_all(root, ec);
  return worst;
}
