// The scheduler: schedule records in schedules.json, the `schedule` word
// that lists and edits them, and the system job that starts the scheduled
// run every 10 minutes (a systemd user timer on Linux; a Task Scheduler task
// on Windows and a LaunchAgent on macOS, whose tools run through the
// machine seam).
//
// Records are kept in one JSON array, written with one space a level and
// every character outside ASCII as a \u escape, always whole: a temporary
// and one rename (core::fs::write_atomic). Each change is a load and a save
// under the data folder's "schedules" lock (bridge::data_lock), so the
// `schedule` word, the scheduled run and the alerts menu never lose each
// other's edits. The lock is held only from a load to its save, never
// across a wait or a crawl.
//
// Thread-safety: every function belongs to the calling thread; the state is
// in the files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge::schedule {

// ---- The system job ----------------------------------------------------------------

inline constexpr const char* SCHED_TASK = "Vekra\\scheduler";
inline constexpr const char* SCHED_LABEL = "app.vekra.scheduler";
inline constexpr const char* SCHED_UNIT = "vekra-scheduler";

// What installing or removing the job needs of the machine. The files are
// written through `write` (parents created) and removed through `remove`;
// a test keeps them in memory for the platforms this machine is not.
struct Agent {
  vekra_paths::Host* host = nullptr;  // none: this machine
  std::string data;                   // the data folder
  std::string program;                // the engine program
  std::string home;                   // the engine folder (working folder of the run)
  double ctl_timeout = 30;            // seconds a systemctl call may take
  long uid = -1;                      // the user id (launchd's domain); -1: this process's
  std::function<void(const std::string& path, const std::string& bytes)> write;
  std::function<void(const std::string& path)> remove;
  std::function<bool(const std::string& path)> exists;
  std::function<double()> now;  // the installation time (the task's start)

  vekra_paths::Host& machine() const { return host ? *host : vekra_paths::host(); }
};

// The scheduled run's command line: the engine program and the word.
std::vector<std::string> sched_command(const Agent& a);

// Installs (on) or removes the job. {"installed", "skipped"} when
// VEKRA_NO_LAUNCHD is set; a removal gives {"installed": false}; an install
// gives {"installed", "error"} with at most 200 characters of the tool's
// message; a timer systemd refuses gives a sentence of what to do instead.
core::Json launch_agent(bool on, const Agent& a);
core::Json task_scheduler(bool on, const Agent& a);
core::Json launchd(bool on, const Agent& a);
core::Json systemd_timer(bool on, const Agent& a);
bool task_scheduler_installed(const Agent& a);
bool systemd_timer_installed(const Agent& a);

// The unit folder and the LaunchAgent file of the machine.
std::string unit_dir(const Agent& a);
std::string plist_path(const Agent& a);

// The texts the job is made of.
std::string service_unit(const Agent& a);
std::string timer_unit();
std::string task_xml(const Agent& a, const std::string& program, double at);
std::string plist_xml(const Agent& a);
// Windows argument quoting (the C runtime's splitting rules).
std::string win_command_line(const std::vector<std::string>& args);
// The ProgramArguments of an XML property list; nothing when the text is
// not one (a binary list is not read).
std::optional<std::vector<std::string>> plist_arguments(const std::string& text);

// ---- Records -----------------------------------------------------------------------

std::filesystem::path schedules_path(const std::string& data);
// The file form: one space a level, ASCII only, no line end at the end.
std::string file_text(const core::Json& list);
// Reads the list (missing: empty). Throws on a file that is not JSON or not
// a list.
core::Json read_list(const std::filesystem::path& file);
// Reads the list and re-aligns every record with on_rule at `now`; when any
// moved, the list is written back at once (the folder is not created).
core::Json load(const std::filesystem::path& file, double now);
// Writes the list whole through a temporary and a rename; the folder is not
// created.
void write_list(const std::filesystem::path& file, const core::Json& list);

// A record built from a validated request body and the stored record of its
// id (none for a new one), at `now`; `suffix` gives the new id's 4 hex digits.
core::Json build_record(const core::Json& body, const core::Json* prev, double now,
                        const std::function<std::string()>& suffix = {});

// Whether a yes/no member counts as yes (missing: `dflt`).
bool yes(const core::Json& sc, const char* key, bool dflt);
// The record's `next` as a number (missing, null, 0: 0). Throws core::Error
// "TypeError" for a value that is no number.
double next_of(const core::Json& sc);

// ---- The schedules word ----------------------------------------------------------------

// What the word needs of the engine: the machine and the job, the running
// jobs, the signals to a process group, the start of the scheduled run and
// the clock.
struct Word {
  Agent agent;
  std::function<core::Json()> running;              // bridge::running()
  std::function<void(pid_t pgid, int sig)> signal;  // a process group's signal
  std::function<void()> start_run;                  // the scheduled run, detached
  std::function<double()> now;
  bool no_launchd() const;
};

// One action (put, delete, postpone, skip, stop, run, due; anything else
// only answers) with its argument and request body; the answer of every
// action. `due` starts the scheduled run when the system job does not run
// (not installed, not skipped) and a switched-on record's time has passed;
// its answer adds `started`, the ids of those records (empty: none started).
// A refusal is a core::ExitRequest with its sentence.
core::Json schedules(const std::string& action, const std::string& arg, const std::string& text, const Word& w);
// The answer over a list and the installer result of the call (null: none).
core::Json answer(const core::Json& list, const core::Json& installed, const Word& w);

// ---- Flags of a crawl ----------------------------------------------------------------

// The check summary of a crawl folder folded by primary check id, guesses and
// retired checks left out: id -> [findings, title, pages judged], in order of
// first appearance. Empty without a summary.
core::Json flags_of(const std::string& folder);
// The comparison of two crawls of RUNS by run name (last path part used).
core::Json issue_diff(const std::string& runs, const std::string& run, const std::string& prev);

// ---- Notices -------------------------------------------------------------------------

inline constexpr const char* SOUNDS[] = {"Glass", "Hero", "Ping", "Purr", "Submarine"};
bool is_sound(const std::string& name);

struct Notices {
  vekra_paths::Host* host = nullptr;  // none: this machine
  std::string log;                    // VEKRA_NOTIFY_LOG; empty: shown
  double linux_timeout = 20;
  vekra_paths::Host& machine() const { return host ? *host : vekra_paths::host(); }
};
// The log line of a notice (its JSON with ", " and ": ", ASCII only).
std::string notice_line(const std::string& title, const std::string& text);
// The argv of each platform's notice (title and text already shortened).
std::vector<std::string> notice_argv(vekra_paths::Os os, const std::string& title, const std::string& text);
void notify(const std::string& title, const std::string& text, const Notices& n);
// The argv of the sound player (empty: none plays).
std::vector<std::string> sound_argv(const std::string& name, const Notices& n);
void play_sound(const std::string& name, const Notices& n);

// ---- The scheduled run ------------------------------------------------------------------

// Seams for the parts of the run that other parts of the engine own. An
// unset pull fails with a sentence naming what is missing; an unset finish
// step (alerts, companion, audit) is skipped.
struct Pulls {
  std::function<core::Json()> clarity_all;                 // one result per site
  std::function<core::Json(const std::string& host)> gsc;  // gsc_archive("pull", host)
  std::function<core::Json(const std::string& host)> ga4;  // ga4_archive("pull", host)
  std::function<core::Json(const std::string& host)> cwv;  // cwv("check", host)
  std::function<void(const std::string& host, core::Json& result, bool force)> tracked_refresh;
  std::function<void(const core::Json& sc, const std::string& run, const std::string& runs, core::Json& rec)> audit;
  std::function<void(const std::string& host)> alerts_eval;
  std::function<void()> companion_quiet;
  std::function<std::optional<std::string>(const std::string& item)> secret;
};

struct Run {
  std::string data;     // the data folder of this run
  std::string runs;     // the crawls folder (already chosen)
  std::string program;  // the engine program
  std::string home;     // the engine folder
  double poll = 5;      // seconds between passes
  Notices notices;
  Pulls pulls;
  std::function<core::Json()> slots;  // orchestration slots()
  std::function<bool(const core::Json& s, bool render)> memory_ok;
  std::function<core::Json(const std::string& host)> same_site;  // same_site_running
  std::function<std::vector<core::Json>()> crawls;               // the catalogue, newest first
  std::function<bool()> replaced;                                // the engine file was replaced
  std::function<double()> now;
  std::function<void(double seconds)> sleep;
};

// The crawls folder of a run: VEKRA_RUNS when it names a folder, else
// location.json's `runs` when it names one, else DATA/runs.
std::string runs_folder(const std::string& data, const std::optional<std::string>& env_runs);

// The whole run: the lock, then passes until nothing runs or waits.
// False when another run holds the lock (nothing was done).
bool scheduled(const Run& r);

// What a finished crawl's output file says: the first RESULT line's value
// (none: null) and the last line that is neither blank nor tagged (trimmed).
// Read in one pass with bounded memory. A RESULT line whose rest is no JSON
// gives `bad` set and the value null.
struct Outcome {
  core::Json result;
  std::string last_plain;
  bool bad = false;
  std::string bad_why;
};
Outcome read_outcome(const std::filesystem::path& out);

// "scheduled-" + the id's letters, digits, "_" and "-" + ".out".
std::string out_name(const std::string& id);
// An id the word accepts: 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
bool valid_id(const std::string& id);

}  // namespace bridge::schedule
