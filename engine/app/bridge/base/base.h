// The bridge's load-time state: the engine home, the program that starts
// child engines, the crawls and data folders, the program's own identity,
// the per-job records, and the settings read from the environment once.
//
// `init` builds the context once per process, explicitly (every program's
// main, or the dispatcher when main did not); `ctx()` reads it afterwards.
// Loading reaches no network, starts no process or thread and installs no
// signal handler; it only creates the crawls folder (ignoring any failure).
//
// The stop and skip counters are lock-free atomics, zero until a request
// arrives: the signal handlers only increment them, the job's flow reads
// them. They are constant-initialised, so they exist before init runs.
//
// Thread-safety: init runs on the main thread before any other thread. The
// context's fixed fields are read-only afterwards; JOB and MEMW belong to
// the job's main flow (MEMW to the memory watch); the counters are atomic.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge {

// Requests counted by the signal handlers (SIGTERM: stop, SIGUSR1: skip) and
// the skip count at the latest step line.
struct Count {
  std::atomic<long> n{0};
};
struct StepMark {
  std::atomic<long> skip{0};
};
inline constinit Count STOP;
inline constinit Count SKIP;
inline constinit StepMark STEP_AT;
static_assert(std::atomic<long>::is_always_lock_free);

// A child engine module stayed silent past its limit and was ended.
class Stalled : public core::Error {
 public:
  Stalled(long secs, std::string last)
      : core::Error("Stalled", "nothing moved for " + std::to_string(secs) + " seconds"),
        secs(secs), last(std::move(last)) {}
  long secs;         // whole seconds of silence when the child was ended
  std::string last;  // the child's last text line (may be empty)
};

// Operations of other parts of the bridge that the job runner calls. Each is
// set by the part that builds it; an unset one is not part of this build.
struct Services {
  // The crawl catalogue: one record per crawl folder of RUNS.
  std::function<std::vector<core::Json>()> crawls;
  std::function<void(const std::string& run)> follow_wake;
  std::function<void(const std::string& run, bool on)> sync_trackers;
  std::function<void(const std::string& run)> extract_after;
  std::function<void(const std::string& run, const std::string& host, double cap)> sources;
  std::function<void(const std::string& title, const std::string& text)> notify;
  // The chat notice of a finished crawl (title and lines from the record).
  std::function<void(const core::Json& record)> chat_notice;
};

struct InitParams {
  // The running program (the engine executable); empty: /proc/self/exe.
  std::string self;
  // The program that child engines are started with; empty: self.
  std::string launcher;
  // The engine modules this program runs as children (its module table).
  std::vector<std::string> modules;
};

struct Context {
  std::string HOME;  // the engine home: the folder above the program's folder
  std::string PY;    // the program child engines run with (launcher())
  std::string RUNS;  // the crawls folder
  std::string DATA;  // the data folder
  std::string SELF;  // the program file, absolute
  std::optional<ino_t> SELF_INO;  // its inode at start; none when unreadable
  bool delivered = false;         // SELF is an installed program, not a build tree's

  std::vector<std::string> modules;

  // Items of the secret store and addresses; see constants.h for defaults.
  std::string JIRA_ITEM;
  std::string UPLOAD_ITEM;
  std::string MIRROR;
  std::string UPDATES;
  std::string VIDEOS;
  std::string VIDEO_BASE;
  std::string INDEXNOW_ENDPOINT;
  std::map<std::string, std::string> NEWS_SRC;
  std::map<std::string, std::string> WHERE_SAY;
  std::string BIN_DIR;
  std::string CLAUDE_CONFIG;

  core::Json JOB = core::Json::object();   // kind, host, file of the running job
  core::Json MEMW = core::Json::object();  // the memory watch's state

  Services services;
};

// Builds the context (once; a second call returns the first context).
Context& init(const InitParams& params = {});
// The context; builds it with the defaults when init was not called.
Context& ctx();
// Tests only: builds a fresh context with these parameters.
Context& reinit(const InitParams& params);

// The crawls-folder advice per kind of place, worded for the platform.
std::map<std::string, std::string> where_say(vekra_paths::Os os);
// Where the command-line launcher is installed on the host's platform.
std::string bin_dir(const vekra_paths::Host& h);

// A variable's value when it is set and not empty.
std::optional<std::string> env(const char* name);

// The running engine executable, and the module word it runs as a child.
std::string launcher();
std::string script(const std::string& name);
// Whether this program's module table has the module.
bool has_module(const std::string& name);

// The data folder's named lock (vekra_paths::DataLock) over this context's
// data folder: the file "." + name + ".lock" there.
class data_lock : public vekra_paths::DataLock {
 public:
  explicit data_lock(const std::string& name);
};

}  // namespace bridge
