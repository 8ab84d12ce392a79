// Platform facts every engine module reads: the platform flags, the data,
// crawls and Downloads folders, the completed program search path, the
// installed Chromium-family browser, boot time and process age (stale jobs),
// display dates, the agent client's configuration file and the data-folder
// lock the engine processes share (data_lock.h).
//
// Every rule reads the machine through a Host (host.h); the default is this
// machine. Nothing is cached: each call looks at the environment and the disk
// afresh. Functions may be called from any thread, except init,
// complete_path and default_folders, which may change the environment and
// belong to start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "vekra_paths/data_lock.h"
#include "vekra_paths/host.h"
#include "vekra_paths/names.h"
#include "vekra_paths/sites.h"

namespace vekra_paths {

inline constexpr bool WIN = OS == Os::Windows;
inline constexpr bool LINUX = OS == Os::Linux;
// How user messages name the machine the engine runs on.
inline constexpr std::string_view THIS = "this computer";

// Load-time work of the module: completes the program search path. Every
// program's main calls it once, before other modules are used.
void init();

// ---- Paths on a given platform ------------------------------------------

// Joins two path pieces with the platform's separator; an absolute second
// piece replaces the first.
std::string join(Os os, const std::string& a, const std::string& b);
bool is_absolute(Os os, const std::string& p);
// A variable's value when it is set and not empty.
std::optional<std::string> env_value(const Host& h, const std::string& name);

// ---- Data and crawls folders ---------------------------------------------

// The per-user application-data folder of the product.
std::string app_data_dir(const Host& h = host());
// True when the engine folder `here` lies inside the macOS application bundle.
bool inside_app(const std::string& here, const Host& h = host());
// (crawls folder, data folder). Inside the bundle it also puts VEKRA_RUNS and
// VEKRA_DATA into the environment where they are absent.
std::pair<std::string, std::string> default_folders(const std::string& here, Host& h = host());
// The folders of the commands a person runs (`vekra`), which keep the
// crawls where the desktop program keeps them, never beside the program:
// with VEKRA_RUNS set, as default_folders gives them; without it, the data
// folder is VEKRA_DATA or app_data_dir, and the crawls folder the one its
// location.json chose (when that folder is there) or its "runs". Both go
// into the environment where absent, so the engines the command starts
// use the same pair. `problem` is the sentence for a pair that cannot be
// used (then the folders are empty): no home folder to find the data folder
// in, or a crawls folder that is a file. Creates nothing.
struct UserFolders {
  std::string runs, data, problem;
};
UserFolders user_folders(const std::string& here, Host& h = host());
// The data folder of an engine in `here`: VEKRA_DATA, else runs/_app there
// (the second of default_folders).
std::string data_dir(const std::string& here, Host& h = host());
// The folder exports go to; with env false VEKRA_DOWNLOADS is ignored.
std::string downloads_dir(bool env = true, Host& h = host());
// Replaces %NAME% references by the variables' values (Windows form); a
// reference to an unset variable stays as written.
std::string expand_env_refs(const std::string& s, const Host& h);

// ---- Tool search path ----------------------------------------------------

// Adds the user's tool folders to PATH (not on Windows); see search_path.cpp.
void complete_path(Host& h = host());
// The version key of a version folder's name such as "v20.10.0".
std::vector<long long> version_key(std::string_view name);
// The first executable named `name` in the PATH folders, or nothing.
std::optional<std::string> find_program(const std::string& name, const Host& h = host());

// ---- Browser discovery ---------------------------------------------------

struct Browser {
  std::string path;
  std::string channel;  // empty for a Chromium build given by path
  bool operator==(const Browser&) const = default;
};

std::vector<Browser> win_browsers(const Host& h = host());
std::vector<Browser> linux_browsers(const Host& h = host());
std::optional<std::string> chrome_path(const Host& h = host());
std::string chrome_channel(const Host& h = host());
// One-entry launch options: {"channel": ...} or {"executable_path": ...}.
core::Json chrome_launch(const Host& h = host());
bool chrome_installed(const Host& h = host());

// The browser a platform uses, for messages, and the sentence for its absence.
constexpr std::string_view chrome_name(Os os) {
  switch (os) {
    case Os::Windows: return "Google Chrome or Microsoft Edge";
    case Os::Linux: return "Google Chrome or Chromium";
    default: return "Google Chrome";
  }
}
constexpr std::string_view chrome_missing(Os os) {
  switch (os) {
    case Os::Windows: return "neither Google Chrome nor Microsoft Edge is installed on this computer";
    case Os::Linux: return "neither Google Chrome nor Chromium is installed on this computer";
    default: return "Google Chrome is not installed on this computer";
  }
}
inline constexpr std::string_view CHROME_NAME = chrome_name(OS);
inline constexpr std::string_view CHROME_MISSING = chrome_missing(OS);

// ---- Boot time, process age, stale jobs ----------------------------------

// When the machine last started, in seconds since 1970; 0 when unknown.
double boot_time(Host& h = host());
// When the process holding `pid` started; nothing when unknown. `pid` is a
// whole number or a text holding one.
std::optional<double> process_started(const core::Json& pid, Host& h = host());
// Seconds in a `ps` elapsed-time text ("05:09", "1-02:03:04"); nothing when
// a piece is no whole number.
std::optional<long long> parse_elapsed(std::string_view text);
// True when the job record (a JSON object with `started` and `pid`) can no
// longer describe a living job. Throws std::invalid_argument for a non-object.
bool stale_job(const core::Json& j, Host& h = host());
// True only when the job record's process is known to be the job's: the
// record's numeric `started` is from since the last boot, and the start of
// the process holding `pid` was read and is not later than the record's
// allows. Unlike stale_job, anything unknown counts against the record: for
// a caller about to signal the process.
bool job_process_known(const core::Json& j, Host& h = host());

// ---- Display time and the agent client's configuration ------------------

struct Date {
  int year, month, day;
};
struct DateTime {
  int year, month, day;
  int hour = 0, minute = 0, second = 0;
};

// Formats with strftime directives plus the unpadded forms %-d, %-m and, for
// a value with a time of day, %-I, %-H, %-M. A number is the local time of
// that instant. Values out of range throw std::invalid_argument.
std::string fmt_time(double t, std::string_view fmt);
std::string fmt_time(const DateTime& t, std::string_view fmt);
std::string fmt_time(const Date& t, std::string_view fmt);
// A broken-down sequence: year, month, day and optionally hour, minute,
// second; further items are ignored, fewer than three throw.
std::string fmt_time(const std::vector<long long>& t, std::string_view fmt);

// Where the desktop AI client keeps its configuration file.
std::string claude_config_path(const Host& h = host());

}  // namespace vekra_paths
