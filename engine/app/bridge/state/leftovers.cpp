// Engine processes of an earlier installation: inside a macOS application
// bundle, the processes of this engine folder that began more than 2
// seconds before the program file was made are ended (a request, then by
// force), and the job files of their crawls removed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/run_folder.h"
#include "app/bridge/state/values.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/text.h"

namespace bridge {

using core::Json;
using namespace app_state;
namespace fs = std::filesystem;

namespace {

// Picks out leftover processes from a single ps listing, ends them by process group, then tidies
// up the crawls they named. leftovers() answers with an empty list unless the engine folder has
// the bundle ending and an install time is known; otherwise it filters the lines into a set of
// groups, a set of pids and an ordered list of run names. signal_groups and wait_groups shrink the
// same set of groups in place, so an empty set means there is nothing left to signal. Job files
// are looked at only after the signals, against the collected pids.
constexpr const char* BUNDLE_END = "/Contents/Resources/engine";
// With the 100 ms sleep this is about 5 seconds after each signal, so about 10 when a group
// outlasts both.
constexpr int WAIT_CHECKS = 50;

// The program file's birth time; nothing where the file system keeps none.
std::optional<double> birth_time(const std::string& file) {
#if defined(__APPLE__)
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0)
    return static_cast<double>(st.st_birthtimespec.tv_sec) + st.st_birthtimespec.tv_nsec / 1e9;
#elif defined(STATX_BTIME)
  struct statx sx {};
  // The mask tells which fields were really filled in; without that test a missing birth time
  // would read as 0, a date in 1970.
  if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    return static_cast<double>(sx.stx_btime.tv_sec) + sx.stx_btime.tv_nsec / 1e9;
#else
  (void)file;
#endif
  return std::nullopt;
}

// Whether the group still has a process: the null signal is accepted.
bool alive_group(pid_t g) { return ::killpg(g, 0) == 0; }

// Signals every group; a group that is gone or not ours is dropped.
void signal_groups(std::set<pid_t>& groups, int sig) {
  for (auto it = groups.begin(); it != groups.end();) {
    if (::killpg(*it, sig) == 0) {
      ++it;
      continue;
    }
    if (errno == ESRCH || errno == EPERM) {
      // erase hands back the next element, so this branch must not advance the iterator as well.
      it = groups.erase(it);
      continue;
    }
    throw std::system_error(errno, std::generic_category(), "cannot signal process group " + std::to_string(*it));
  }
}

// Up to 50 checks 0.1 s apart; the set is emptied once no group is alive.
void wait_groups(std::set<pid_t>& groups) {
  for (int i = 0; i < WAIT_CHECKS; ++i) {
    // All or nothing: a group that has ended stays in the set while another lives, and the next
    // round of signals drops it through ESRCH.
    if (std::none_of(groups.begin(), groups.end(), alive_group)) {
      groups.clear();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The run name cut at its second-to-last hyphen.
std::string run_stem(const std::string& name) {
  // "site.test-20240524-1126-ab12" gives "site.test-20240524"; with one hyphen, "a-b" gives "a". A
  // hyphen at position 0 returns early, because last - 1 would wrap around.
  size_t last = name.rfind('-');
  if (last == std::string::npos) return name;
  if (last == 0) return "";
  size_t second = name.rfind('-', last - 1);
  return name.substr(0, second == std::string::npos ? last : second);
}

std::optional<long long> job_pid(const fs::path& job) {
  auto bytes = core::fs::try_read(job);
  if (!bytes) return std::nullopt;
  Json j = core::json::try_parse(*bytes);
  if (j.is_discarded() || !j.is_object() || !j.contains("pid")) return std::nullopt;
  return whole_number(j["pid"]);
}

}  // namespace

std::optional<double> parse_lstart(const std::string& text) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%a %b %d %H:%M:%S %Y", &tm);
  // The whole text must be used up, so a date followed by anything else is refused.
  if (!end || *end != '\0') return std::nullopt;
  // -1 lets mktime work out daylight saving for that date; the 0 from the initializer would put
  // summer times an hour off.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<double>(t);
}

Json leftovers(const LeftoverParams& p) {
  Json none = {{"stopped", Json::array()}};
  if (p.os == vekra_paths::Os::Windows) return none;
  const std::string engine = p.engine.empty() ? ctx().HOME : p.engine;
  // The length is compared first because the subtraction below is unsigned and would wrap for a
  // shorter path.
  if (engine.size() < std::string(BUNDLE_END).size() ||
      engine.compare(engine.size() - std::string(BUNDLE_END).size(), std::string::npos, BUNDLE_END) != 0)
    return none;
  std::optional<double> install = p.install_time ? p.install_time : birth_time(ctx().SELF);
  if (!install) return none;

  core::process::Options o;
  // The "=" after each name suppresses the header. lstart prints five words, so a line splits into
  // pid, pgid, five date parts and the command, whose own spaces survive in f[7].
  o.argv = {"ps", "-axww", "-o", "pid=,pgid=,lstart=,command="};
  o.env["LC_ALL"] = "C";
  o.timeout = 60;
  const std::string listing = core::text::valid_utf8(core::process::run(o).out);

  const pid_t self = ::getpid();
  // Signalling either of these groups would hit this program or the one that started it.
  const std::set<pid_t> own = {::getpgrp(), ::getpgid(::getppid())};
  static const core::regex::Regex run_re(R"(/runs/([\w.-]+))");
  std::set<pid_t> groups;
  std::set<long long> pids;
  std::vector<std::string> runs;
  for (const auto& line : core::text::splitlines(listing)) {
    auto f = core::text::split(line, 7);
    if (f.size() < 8) continue;
    const std::string& command = f[7];
    // The added slash keeps a sibling folder such as "engine2" from matching.
    if (command.find(engine + "/") == std::string::npos) continue;
    auto pid = core::text::parse_int(f[0]);
    auto pgid = core::text::parse_int(f[1]);
    if (!pid || !pgid || *pid == self || own.count(static_cast<pid_t>(*pgid))) continue;
    auto started = parse_lstart(f[2] + " " + f[3] + " " + f[4] + " " + f[5] + " " + f[6]);
    if (!started || !(*started < *install - 2)) continue;
    // To killpg, 0 means the caller's own group, and 1 can become kill(-1), which reaches every
    // process the user may signal.
    if (*pgid > 1) groups.insert(static_cast<pid_t>(*pgid));
    pids.insert(*pid);
    if (auto m = run_re.search(command)) {
      std::string run = m->group(1);
      if (std::find(runs.begin(), runs.end(), run) == runs.end()) runs.push_back(std::move(run));
    }
  }

  for (int sig : {SIGTERM, SIGKILL}) {
    signal_groups(groups, sig);
    if (groups.empty()) break;
    wait_groups(groups);
    if (groups.empty()) break;
  }

  Json stopped = Json::array();
  for (const auto& run : runs) {
    const fs::path folder = fs::path(ctx().RUNS) / run;
    const fs::path job = folder / "job.json";
    std::error_code ec;
    if (fs::exists(job, ec)) {
      auto pid = job_pid(job);
      // The file stays only if its pid is not among the leftovers and job_alive still reports a
      // job for the folder.
      if ((pid && pids.count(*pid)) || !job_alive(folder.string())) fs::remove(job, ec);
    }
    std::string host;
    try {
      host = host_of(open_start(run));
    } catch (const std::exception&) {
      host.clear();
    }
    stopped.push_back({{"run", run}, {"host", host.empty() ? run_stem(run) : host}});
  }
  return {{"stopped", std::move(stopped)}};
}

}  // namespace bridge
