// Step lines, the phase file, the stop and skip handlers, the job file.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/bridge/jobs/jobs.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/out.h"
#include "core/time.h"
#include "vekra_runlog/vekra_runlog.h"

namespace bridge {

namespace fs = std::filesystem;

void step(long i, long n, std::string_view text) {
  STEP_AT.skip = SKIP.n.load();
  core::out::step(i, n, text);
  const core::Json& job = ctx().JOB;
  auto f = job.find("file");
  if (f != job.end() && f->is_string() && !f->get<std::string>().empty())
    phase_file(fs::path(f->get<std::string>()).parent_path().string(), i, n);
}

void phase_file(const std::string& run, long i, long n) {
  core::Json doc = {{"i", i}, {"n", n}, {"at", core::time::now()}};
  const core::Json& job = ctx().JOB;
  auto k = job.find("kind");
  if (k != job.end() && k->is_string() && !k->get<std::string>().empty()) doc["job"] = *k;
  try {
    // Through a temporary and a rename: a reader never meets a torn file.
    core::fs::write_atomic(fs::path(run) / "phase.json", core::json::dumps(doc));
  } catch (const std::system_error&) {
    // A folder that went away or cannot be written: the step goes on.
  }
}

void lead_group() {
  if (::getpgrp() != ::getpid()) ::setpgid(0, 0);  // a session leader already leads its group
}

namespace {
void on_term(int) { STOP.n.fetch_add(1, std::memory_order_relaxed); }
void on_skip(int) { SKIP.n.fetch_add(1, std::memory_order_relaxed); }

void install(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (::sigaction(sig, &sa, nullptr) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot install a signal handler");
}
}  // namespace

namespace {

// A job the vekra command started runs in a session of its own, so the
// command's end (a kill, a closed terminal) reaches it by no signal: it
// watches for its parent to go, and then stops its group as the command's
// own stop does. What was done is kept; Resume continues a crawl.
void watch_the_command() {
  static std::once_flag once;
  std::call_once(once, [] {
    const pid_t parent = ::getppid();
    std::thread([parent] {
      while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::kill(-::getpgrp(), SIGTERM);
    }).detach();
  });
}

}  // namespace

void listen_for_stop() {
  lead_group();
  install(SIGTERM, on_term);
  install(SIGINT, on_term);  // Ctrl-C: the user's stop, as SIGTERM
  install(SIGUSR1, on_skip);
  if (env("VEKRA_STARTED_BY").value_or("") == "cli") watch_the_command();
}

std::string crawl_held_sentence(const std::string& run) {
  std::string kind;
  if (auto text = core::fs::try_read(fs::path(run) / "job.json")) {
    const core::Json job = core::json::try_parse(*text);
    if (job.is_object() && job.contains("kind") && job["kind"].is_string()) kind = job["kind"].get<std::string>();
  }
  const std::string doing = kind == "recheck"   ? "is being re-checked"
                            : kind == "resume"  ? "is being resumed"
                            : kind == "refetch" ? "is having URLs fetched again"
                            : kind == "crawl"   ? "is being crawled"
                                                : "is in use by another job";
  return "The crawl " + fs::path(run).filename().string() + " " + doing +
         ": wait for it to end, or stop it in In Progress.";
}

void hold_crawl(const std::string& run) {
  // The lock lives as long as the job's process.
  static std::optional<core::fs::FileLock> held;
  if (held) return;
  std::optional<core::fs::FileLock> lock;
  try {
    lock = core::fs::FileLock::try_acquire_folder(run);
  } catch (const std::system_error& e) {
    throw core::ExitRequest("The crawl folder " + run + " cannot be opened (" + e.code().message() +
                            "): check that it is there and readable.");
  }
  if (!lock) throw core::ExitRequest(crawl_held_sentence(run));
  held = std::move(lock);
}

void runlog_attach(const std::string& run) { vekra_runlog::attach(run); }

std::string stamp_at(double t) { return core::time::chicago_stamp(t, "%Y%m%d-%H%M"); }
std::string stamp() { return stamp_at(core::time::now()); }

void job_file(const std::string& run) {
  fs::create_directories(run);
  Context& c = ctx();
  std::string file = (fs::path(run) / "job.json").string();
  c.JOB["file"] = file;
  runlog_attach(run);
  lead_group();  // the pgid below is where stop requests and quit markers go
  auto text = [&](const char* key, const char* dflt) {
    auto it = c.JOB.find(key);
    if (it == c.JOB.end() || !it->is_string() || it->get<std::string>().empty()) return std::string(dflt);
    return it->get<std::string>();
  };
  core::Json doc = {{"pid", static_cast<long>(::getpid())},
                    {"pgid", static_cast<long>(::getpgrp())},
                    {"started", core::time::now()},
                    {"by", env("VEKRA_STARTED_BY").value_or("window")},
                    {"kind", text("kind", "crawl")},
                    {"host", text("host", "")}};
  core::fs::write_atomic(file, core::json::dumps(doc));
  phase_file(run, 1, 3);
}

}  // namespace bridge
