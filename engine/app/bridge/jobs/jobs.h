// The job runner: what every engine job shares.
//
//   step / phase_file     numbered step lines; phase.json in the crawl folder
//   listen_for_stop       SIGTERM counts a stop, SIGUSR1 a skip; the job
//                         leads its own process group from then on
//   engine                a child engine module, relayed line by line (tagged
//                         lines unchanged, others behind two blanks), its last
//                         40 lines kept, a silent one ended by a watch thread
//   stalled_step          records and reports a stalled step
//   job_file / stamp      job.json, the run log moved into the crawl folder
//   mark_stopped, replaced, later, quitting, leaving, left_why
//   stage, checks_and_tickets, ai_review, blocked_run, store_switches
//   job_recheck / job_aireview, summary / result
//
// Every line goes through core::out (flushed at once, teed to the run log).
// job.json and phase.json are replaced atomically (a temporary and a rename)
// so a reader never sees a torn file. Crawl databases are opened for writing
// only when they exist: nothing here creates crawl.sqlite.
//
// Thread-safety: everything runs on the job's main flow; engine() runs one
// watch thread per child with a silence limit, joined before it returns.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/base/base.h"
#include "core/json.h"
#include "vekra_pages/vekra_pages.h"

namespace bridge {

// ---- Line protocol and steps --------------------------------------------------

void step(long i, long n, std::string_view text);
// Writes phase.json ({i, n, at, job}) into run; failures to write are ignored.
void phase_file(const std::string& run, long i, long n);

// ---- Stop and skip -----------------------------------------------------------------

// Makes this process the leader of its own process group (when it is not),
// so stop requests sent to the job's group reach the job and its children
// and nothing that started it.
void lead_group();
// Installs the SIGTERM (stop) and SIGUSR1 (skip) handlers, which only count.
void listen_for_stop();

// ---- Child engines -----------------------------------------------------------------

// A child module this program's module table does not have.
class ModuleMissing : public core::Error {
 public:
  explicit ModuleMissing(const std::string& module)
      : core::Error("ModuleNotBuilt", module + " is not part of this build"), module(module) {}
  std::string module;
};

struct EngineOptions {
  std::map<std::string, std::string> env;  // laid over our environment
  // Asked right after the start and at every poll while the child runs;
  // the first time it holds, the child is sent SIGTERM once (a stop sent
  // to this process alone thus reaches its child too).
  std::function<bool()> stop_if;
  std::optional<double> quiet;             // silence limit; none: QUIET_S
  double kill_after = 20;                  // seconds from SIGTERM to SIGKILL
  double drain = 1.0;  // seconds output is still read after the child exited
};

// Runs args[0] (a module name) with args[1..] as a child of this program, in
// the engine home, relaying its merged output. Returns the tail (at most 40
// lines) joined with "\n". Throws Stalled when the watch thread ended it,
// core::ExitRequest "<module> stopped with exit code N[: last line]" for a
// non-zero exit (for one ended by a signal from outside, a sentence naming the
// step, the signal and what to do), ModuleMissing before starting a module not in this build.
std::string engine(const std::vector<std::string>& args, const EngineOptions& opts = {});
// The engine's command line of a child module: its word, then the module's
// own arguments (an arguments struct's to_argv()).
std::vector<std::string> module_argv(const std::string& word, const std::vector<std::string>& args);

// How the jobs that run one module after another (the data sources, the
// bot view, the log analysis, the export import) start a child: engine()
// unless a test puts its own recorder here.
using EngineCall = std::function<std::string(const std::vector<std::string>&, const EngineOptions&)>;
EngineCall& engine_call();

// Whole minutes of a stall: secs / 60 rounded half to even, at least 1.
long stall_minutes(long secs);
void stalled_step(const std::string& run, const std::string& name, long secs, const std::string& last);

// ---- Job file, run log, run stamp -----------------------------------------------------

void job_file(const std::string& run);
// Takes the crawl folder for this job until its process ends (an flock on
// the folder, so a job that is killed lets it go), before the job changes
// anything of the crawl. Another job holding it refuses this one at once,
// naming it: "The crawl RUN is being re-checked: wait for it to end, or
// stop it in In Progress." (core::ExitRequest).
void hold_crawl(const std::string& run);
// That sentence for the job kind that job.json of the crawl names.
std::string crawl_held_sentence(const std::string& run);
void runlog_attach(const std::string& run);
// "%Y%m%d-%H%M" in America/Chicago, now or at t.
std::string stamp();
std::string stamp_at(double t);

// ---- Stop marks and leaving ---------------------------------------------------------------

void mark_stopped(const std::string& run, const std::string& stage, bool checks_ended = false);
bool replaced();
bool later();
bool quitting();
bool leaving();
std::string left_why();

// ---- Post-crawl stages ----------------------------------------------------------------------

// Runs one stage; false when the job has been stopped (start no further stage).
bool stage(const std::string& run, const std::string& name, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env = {});
// `env` goes to the check runner's environment (VEKRA_SKIP_GROUPS), never
// into this process's own, which other threads read.
void checks_and_tickets(const std::string& run, long i, long n, bool sync = false,
                        const std::map<std::string, std::string>& env = {});
void ai_review(const std::string& run, const std::map<std::string, std::string>& env = {});
bool blocked_run(const std::string& run);
void store_switches(const std::string& run, const core::Json& switches);

// ---- Jobs and their result --------------------------------------------------------------------

void job_recheck(const core::Json& opts);
void job_aireview(const core::Json& opts);
core::Json summary(const std::string& run);
void result(const std::string& run);

// The crawl database of a crawl folder.
std::string crawl_db(const std::string& run);
// The host of the crawl's start URL (host_of of its start setting).
using vekra_pages::host_of_run;

}  // namespace bridge
