// Hostile crawl folders benchmark: the peak memory of the engine's readers
// over crawl folders made elsewhere, each run as a user starts it, in a
// child process of its own, printed beside its aim with the machine's load.
//
//   bodies  a re-check's check run (vekra_checks, default workers) over a
//           crawl whose body store holds, for 9 pages, frames of a few
//           kilobytes that state and inflate to pages of MIB mebibytes of
//           "<p>a</p>" (the store takes a frame up to 64 MiB; the crawl's
//           body cap is 50 MiB). Aim: at most 1,500 MB.
//   texts   a share file made by `vekra_share make` of a 9-page crawl whose
//           ROWS check records hold 2 MB of text each: the file's size, what
//           install does with it, then each reader of the crawl folder
//           (crawl-data, the pages and findings words, the all-flags
//           workbook, the agent server's check catalogue). Aim: at most
//           500 MB each; install refuses the file.
//
//   bench_hostile [--only bodies|texts] [--mib N] [--rows N] [--keep DIR] [--engine PATH]
//   bench_hostile --help
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_bodies/vekra_bodies.h"

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: bench_hostile [--only bodies|texts] [--mib N] [--rows N] [--keep DIR] [--engine PATH]\n"
    "  --only WHAT    run one part: bodies (a re-check of inflating frames) or texts (check records of 2 MB)\n"
    "  --mib N        the size each of the 9 inflating pages claims and holds (default: 63)\n"
    "  --rows N       check records of 2 MB of text in the shared crawl (default: 632)\n"
    "  --keep DIR     where the crawl folders are built (default: a folder under /tmp, removed after)\n"
    "  --engine PATH  the engine to run (default: the build's vekra-engine)\n"
    "  --help         print this and exit\n"
    "Aims, each printed beside its figure with whether it holds: the re-check's check run at most 1,500 MB;\n"
    "install refuses the share file of the check records; each reader of that crawl at most 500 MB. Each\n"
    "run is printed with the machine's load as it ended (1, 5 and 15 minutes, from /proc/loadavg).\n";

std::string engine_bin = VEKRA_ENGINE_BIN;

std::string load() {
  std::string l = core::fs::try_read("/proc/loadavg").value_or("");
  const auto parts = core::text::split(l, " ");
  return parts.size() >= 3 ? parts[0] + " " + parts[1] + " " + parts[2] : "?";
}

struct Ran {
  long peak_kib = 0;
  int status = 1;
  std::string out;
};

// The engine with these arguments and environment, its peak resident memory
// as the kernel counted it when it was waited for.
Ran engine(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
           const std::string& input = "") {
  const fs::path out = fs::temp_directory_path() / ("bench_hostile_out_" + std::to_string(::getpid()));
  const fs::path in = out.string() + ".in";
  core::fs::write_atomic(in, input);
  // What is printed so far goes out now, or the child's reopening of its
  // output would write the parent's buffered lines a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<std::string> a = {engine_bin};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (!std::freopen(in.c_str(), "r", stdin) || !std::freopen(out.c_str(), "w", stdout)) _exit(127);
    ::dup2(1, 2);
    ::execv(engine_bin.c_str(), argv.data());
    _exit(127);
  }
  Ran r;
  int st = 0;
  rusage ru{};
  if (pid > 0 && ::wait4(pid, &st, 0, &ru) == pid) {
    r.peak_kib = ru.ru_maxrss;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1;
  }
  r.out = core::fs::try_read(out).value_or("");
  std::error_code ec;
  fs::remove(out, ec);
  fs::remove(in, ec);
  return r;
}

void line(const char* what, const Ran& r, long aim_mb) {
  const long mb = r.peak_kib / 1024;
  std::printf("  %-34s peak %6ld MB  aim <= %5ld MB  %s  exit %d  load %s\n", what, mb, aim_mb,
              mb <= aim_mb ? "holds" : "MISSED", r.status, load().c_str());
}

void bodies(const fs::path& dir, size_t mib) {
  const fs::path run = dir / "inflating";
  fs::remove_all(run);
  vekra_test::realistic_crawl(run, 12, 1, false);
  vekra_test::store_bodies(run);
  std::string page;
  page.reserve(mib << 20);
  while (page.size() < (mib << 20)) page += "<p>a</p>";
  const std::string frame = vekra_bodies::pack_frame(page, 19);
  page = {};
  // Nine pages' index lines point at the one frame appended to bodies.zst.
  std::string zst = core::fs::read_file(run / vekra_bodies::BODIES);
  const size_t at = zst.size();
  zst += frame;
  core::fs::write_atomic(run / vekra_bodies::BODIES, zst);
  std::string index;
  int pointed = 0;
  for (const auto& l : core::text::split(core::fs::read_file(run / vekra_bodies::INDEX), "\n")) {
    if (l.empty()) continue;
    const auto f = core::text::split(l, "\t");
    if (pointed < 9) {
      index += f[0] + "\t" + std::to_string(at) + "\t" + std::to_string(frame.size()) + "\n";
      ++pointed;
    } else {
      index += l + "\n";
    }
  }
  core::fs::write_atomic(run / vekra_bodies::INDEX, index);
  std::printf("bodies: 9 pages in frames of %zu bytes that inflate to %zu MiB each\n", frame.size(), mib);
  const Ran r = engine({"vekra_checks", run.string()}, {});
  line("re-check's check run", r, 1500);
}

void texts(const fs::path& dir, int rows) {
  const fs::path runs = dir / "runs", data = dir / "data", other = dir / "other";
  fs::remove_all(runs);
  fs::remove_all(other);
  fs::create_directories(data);
  fs::create_directories(other / "data");
  const std::string run = "shop.test-20260102-0001";
  vekra_test::whole_crawl(runs / run);
  {
    auto db = core::sqlite::open_rw((runs / run / "crawl.sqlite").string());
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
            ") INSERT INTO checks_run(check_id, title, acceptance, source, pages_judged, pages_not_checkable, "
            "findings) SELECT 'ZZ-' || i, 'check ' || i, printf('%.*c', 2000000, 'x'), 'a source', 1, 0, 0 FROM n");
  }
  const std::map<std::string, std::string> env = {
      {"VEKRA_RUNS", runs.string()}, {"VEKRA_DATA", data.string()}, {"VEKRA_SECRETS_FILE", "1"},
      {"VEKRA_NO_BOTVIEW", "1"},     {"VEKRA_NO_CHAT", "1"},        {"VEKRA_DOWNLOADS", (dir / "downloads").string()}};
  const fs::path file = dir / "texts.vekra";
  const Ran made = engine({"vekra_share", "make", file.string(), "--run", run}, env);
  std::error_code ec;
  std::printf("texts: %d check records of 2 MB, crawl database %s bytes, share file %s bytes (make exit %d)\n", rows,
              core::text::group_thousands(static_cast<int64_t>(fs::file_size(runs / run / "crawl.sqlite", ec))).c_str(),
              core::text::group_thousands(static_cast<int64_t>(fs::file_size(file, ec))).c_str(), made.status);
  auto other_env = env;
  other_env["VEKRA_RUNS"] = (other / "runs").string();
  other_env["VEKRA_DATA"] = (other / "data").string();
  const Ran inst = engine({"vekra_share", "install", file.string()}, other_env);
  const bool refused = inst.status != 0;
  std::printf("  %-34s peak %6ld MB  aim refused         %s  exit %d  load %s\n", "install of the share file",
              inst.peak_kib / 1024, refused ? "holds" : "MISSED", inst.status, load().c_str());
  const std::string said = core::text::strip(inst.out);
  std::printf("    %s\n", said.substr(said.rfind('\n') == std::string::npos ? 0 : said.rfind('\n') + 1).c_str());
  const std::vector<std::pair<const char*, std::vector<std::string>>> readers = {
      {"crawl-data", {"crawl-data", run}},
      {"vekra pages", {"vekra_cli", "pages", run}},
      {"vekra findings", {"vekra_cli", "findings", run}},
      {"the all-flags workbook", {"xlsx", "build", run}}};
  for (const auto& [what, args] : readers) line(what, engine(args, env), 500);
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"checks_catalogue","arguments":{"crawl_id":")" +
      run + R"(","flagged_only":false}}})" + "\n";
  line("agent server: checks_catalogue", engine({"vekra_mcp", "serve", "--runs", runs.string()}, env, call), 500);
}

}  // namespace

int main(int argc, char** argv) {
  std::string only, keep;
  size_t mib = 63;
  int rows = 632;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fputs(USAGE, stderr);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (a == "--only") only = next();
    else if (a == "--mib") mib = static_cast<size_t>(std::stoul(next()));
    else if (a == "--rows") rows = std::stoi(next());
    else if (a == "--keep") keep = next();
    else if (a == "--engine") engine_bin = next();
    else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  const fs::path dir =
      keep.empty() ? fs::temp_directory_path() / ("bench_hostile_" + std::to_string(::getpid())) : fs::path(keep);
  fs::create_directories(dir);
  if (only.empty() || only == "bodies") bodies(dir, mib);
  if (only.empty() || only == "texts") texts(dir, rows);
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
