// The scheduler's words over this engine: the `schedule` word's machine,
// jobs and detached start, read from the bridge's context.
#include "app/bridge/schedule/word.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/bridge/archive/archive.h"
#include "app/bridge/base/base.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/state/catalogue.h"
#include "app/bridge/views/views.h"
#include "core/errors.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge::schedule {

namespace {

// The property's schedules through the `schedule` word's own delete, so the
// system job follows the records that are left.
class SchedulesFile final : public Schedules {
 public:
  // The word answers with an object, of which the deletion of a property needs just the
  // `schedules` member. Each call builds a fresh Word, so the context is read as it stands at that
  // moment.
  core::Json list() override { return schedules("get", "", "", engine_word())["schedules"]; }
  void remove(const std::string& id) override { schedules("delete", id, "", engine_word()); }
};

}  // namespace

Schedules& schedules_file() {
  // Built on the first call and kept until the process ends, so callers may hold the reference.
  static SchedulesFile s;
  return s;
}

// Copies the context's values as they are now: an Agent made before engine_run changes the data
// folder keeps the old one.
Agent engine_agent() {
  Agent a;
  a.data = ctx().DATA;
  a.program = ctx().PY;
  a.home = ctx().HOME;
  return a;
}

void start_detached(const std::vector<std::string>& argv, const std::string& out, bool append,
                    const std::map<std::string, std::optional<std::string>>& env) {
  core::process::Options o;
  o.argv = argv;
  o.cwd = ctx().HOME;
  o.env = env;
  o.stdin_from = core::process::Stream::Null;
  o.stdout_to = core::process::Stream::File;
  o.stdout_path = out;
  o.stdout_append = append;
  o.merge_stderr = true;
  // A session of its own keeps a closing terminal's hangup from reaching the process, and makes
  // its process id its group id too, the kind of id the Word's signal takes.
  o.new_session = true;
  core::process::Child c(o);
  // Gives up the handle, so the process can go on after this function returns.
  c.release();
}

Word engine_word() {
  Word w;
  w.agent = engine_agent();
  w.running = [] { return bridge::running(); };
  w.signal = [](pid_t pgid, int sig) { core::process::signal_group(pgid, sig); };
  w.start_run = [] {
    // The agent is made when the run starts, not when the Word was built. Output is appended, so
    // earlier runs' lines stay in the log.
    start_detached(sched_command(engine_agent()), (std::filesystem::path(ctx().DATA) / "scheduler.log").string(), true);
  };
  w.now = [] { return core::time::now(); };
  return w;
}

Run engine_run(const std::string& data, const std::optional<std::string>& poll, const std::string& notice_log,
               const std::optional<std::string>& env_runs) {
  // A reference, not a copy: the folders set below change the context for the whole process.
  Context& c = ctx();
  if (!data.empty()) {
    c.DATA = data;
    ::setenv("VEKRA_DATA", data.c_str(), 1);  // every engine the run starts inherits it
  }
  // Comes after the data folder is set, because the choice depends on it. It is stored in the
  // context because crawls() lists the folder named there.
  c.RUNS = runs_folder(c.DATA, env_runs);
  Run r;
  r.data = c.DATA;
  r.runs = c.RUNS;
  r.program = c.PY;
  r.home = c.HOME;
  if (poll && !poll->empty()) {
    // Unset or empty text leaves the Run's own default. " 5 " gives 5 and 0 is accepted, while
    // "-1" or "abc" ends the run with the message below.
    auto p = core::text::parse_number(core::text::strip(*poll));
    if (!p || *p < 0)
      throw core::ExitRequest(
          "VEKRA_SCHED_POLL holds the seconds between the scheduled run's passes, such as 5, not '" + *poll + "'");
    r.poll = *p;
  }
  r.notices.log = notice_log;
  r.slots = [] { return bridge::slots(); };
  r.memory_ok = [](const core::Json& s, bool render) { return bridge::memory_ok(s, render); };
  r.same_site = [](const std::string& host) { return bridge::same_site_running(host); };
  // Lists the crawls folder anew at each call, and throws when the folder cannot be listed.
  r.crawls = [] { return bridge::crawls(); };
  r.replaced = [] { return bridge::replaced(); };
  r.now = [] { return core::time::now(); };
  r.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
  // The day's Clarity pull of every connected site, in the data folder
  // the run uses.
  r.pulls.secret = [](const std::string& item) { return vekra_secrets::secret_get(item); };
  // Captures the folder by value, since the Run is used after this function has returned.
  r.pulls.clarity_all = [data = c.DATA] {
    vekra_clarity::Services sv;
    sv.data_dir = data;
    return vekra_clarity::pull_all(sv);
  };
  // The search data archive of each scheduled site, in the same folders.
  r.pulls.gsc = [](const std::string& host) { return archive::gsc_archive(archive::env_here(), "pull", host); };
  r.pulls.ga4 = [](const std::string& host) { return archive::ga4_archive(archive::env_here(), "pull", host); };
  r.pulls.cwv = [](const std::string& host) { return views::cwv(views::env_here(), "check", host); };
  // `last` is handed on by reference, so what the refresh writes there reaches the caller's
  // record.
  r.pulls.tracked_refresh = [](const std::string& host, core::Json& last, bool force) {
    archive::tracked_refresh(archive::env_here(), host, last, force);
  };
  return r;
}

}  // namespace bridge::schedule
