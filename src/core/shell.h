// The shell's command surface: 38 commands called by name with one JSON
// object of named arguments, answered with one JSON value or an error text.
//
//   call(window, name, args, reply)   checks the name, the window's grant
//                                     and the arguments' types, then runs
//                                     the command: engine-backed ones and
//                                     selftest_sleep on the pool, the others
//                                     at once on the calling (main) thread
//   close_request()                   the close- and exit-request rule
//   start_background()                the migrate run, the follow ticks and
//                                     the watch on the crawls folder
//
// The pet window may call only pet_window, pet_fit and pet_show_main.
// Self-test commands that write files or end the program act only in
// self-test mode; elsewhere they resolve with null and do nothing.
//
// Thread-safety: call, close_request and the pet and menu-bar commands
// belong to the main thread; replies of pooled commands come from a pool
// thread (the toolkit layer brings them back to its loop).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "src/core/clock.h"
#include "src/core/engine.h"
#include "src/core/jobs.h"
#include "src/core/platform.h"
#include "src/core/pool.h"
#include "src/core/quit.h"

namespace shell {

// What the program's edge read from its environment and command line.
struct ShellConfig {
  Location loc;
  std::optional<std::string> selftest;  // VEKRA_SELFTEST, when present (any value, also empty)
  bool selftest_valid = true;           // its value is valid UTF-8
  std::optional<std::string> selftest_out;  // VEKRA_SELFTEST_OUT
  std::optional<std::string> dev_data;      // VEKRA_DATA, read only in development mode
  std::vector<std::string> argv;
};

// The data folder for marks and reports: the location's, else (development
// mode) VEKRA_DATA.
std::optional<std::string> data_folder(const ShellConfig& c);
// The self-test report file and a snapshot file beside it.
std::string report_path(const ShellConfig& c);
std::string snapshot_name(std::string_view name);  // ASCII letters, digits and '-' kept
std::string snapshot_path(const ShellConfig& c, std::string_view name);
// Whether the follow tick runs for these first bytes of follow-live.
bool follow_ticks(std::string_view bytes, bool busy);
bool has_menubar_switch(const std::vector<std::string>& argv);
// Whether a graphics device that renders is present: a render node (renderD*)
// in this folder of the kernel's devices (/dev/dri). Without one every GL
// drawing is done by the processor in software emulation, so the pages are
// painted without GPU compositing.
bool render_device(const std::string& dri_dir);

// The stop request (SIGTERM) to the group of a background job, given as its
// element of the engine's `running` answer. The job is known by what the
// engine recorded when it started it: the group's number ("pgid", the job
// process leads its group) and its start time ("started"). The request is
// sent only while the group's leader is a process that began by that time
// (whatever program file it runs now, or from wherever), so that a number
// the system has given to another process since is left alone. True when
// sent.
bool stop_background_group(const core::Json& job);

// The mark an open window holds on its data folder: an flock on the folder's
// ".window.lock" (the folder is made when missing). The system lets go of it
// when the process ends, however it ends, so a window that crashed leaves no
// stale mark. `shared` is set when another open window holds the mark
// already; this one then holds nothing. A folder where no lock can be taken
// gives neither.
struct FolderMark {
  std::optional<core::fs::FileLock> lock;
  bool shared = false;
};
FolderMark mark_data_folder(const std::string& data_dir);

// The command names, in the order of the surface's table.
const std::vector<std::string>& command_names();

class Shell {
 public:
  using Reply = std::function<void(Outcome)>;

  Shell(ShellConfig cfg, Platform& platform, EventSink& sink, Clock& clock);
  ~Shell();

  void call(const std::string& window, const std::string& name, const core::Json& args, Reply reply);
  bool close_request() { return quit_.close_request(); }
  void start_background();

  // One follow tick pass (tests): true when it ran the engine.
  bool follow_pass();

  Jobs& jobs() { return jobs_; }
  Quit& quit() { return quit_; }
  const ShellConfig& config() const { return cfg_; }
  // The data folder when another open window marked it first (never in
  // self-test mode, which takes no mark).
  std::optional<std::string> shared_data_folder() const;

  std::atomic<bool> menubar{false};
  std::atomic<bool> menubar_busy{false};

 private:
  struct Step;
  Step dispatch(const std::string& name, const core::Json& args);
  // The crawl job of the data folder's crawl `run` that an earlier window
  // started and that still runs, entered as one of this shell's jobs.
  Outcome follow_job(const std::string& run);
  Outcome pet_window(bool on, std::optional<int> x, std::optional<int> y);
  Outcome pet_fit(double w, double h);

  ShellConfig cfg_;
  Platform& platform_;
  EventSink& sink_;
  Clock& clock_;
  Jobs jobs_;
  Quit quit_;
  FolderMark mark_;
  Pool pool_;
};

}  // namespace shell
