// Post-crawl stages: one child engine per stage under the stop, skip and
// stall rules; the checks and the tickets; the AI review.
#include <chrono>
#include <optional>

#include "app/bridge/jobs/jobs.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "vekra_checks/vekra_checks.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_tickets/vekra_tickets.h"

namespace bridge {

namespace {
bool stopped() { return STOP.n.load() != 0; }

bool stopped_in(const std::string& run, const std::string& name) {
  mark_stopped(run, name);
  core::out::tag("STOPPED", {name});
  return false;
}

// Records the step of the checks that begins ("checks", "tickets"), or with
// none that both are done. A crawl whose mark stays, because its step failed
// or its job ended on the way, is shown as such until the checks run again.
void mark_step(const std::string& run, const std::optional<std::string>& step) {
  try {
    auto db = vekra_crawldb::open_job(crawl_db(run));
    namespace keys = vekra_crawldb::settings;
    if (step) keys::put(db, keys::FAILED_STEP, *step);
    else keys::erase(db, keys::FAILED_STEP);
  } catch (const core::sqlite::Error& e) {
    core::out::info(std::string("could not record the step of the checks: ") + e.what());
  }
}
}  // namespace

bool stage(const std::string& run, const std::string& name, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env) {
  if (stopped()) return false;
  long base = SKIP.n.load();
  if (name == "rendering") base = std::min(base, STEP_AT.skip.load());
  if (SKIP.n.load() > base) {
    core::out::tag("SKIPPED", {name});
    return true;
  }
  // The stages after rendering run within its step: each names itself, so the
  // screen says which one runs (not Rendering, once rendering was skipped).
  if (name == "extra requests") core::out::tag("PHASE", {"Extra Requests"});
  else if (name == "Lighthouse") core::out::tag("PHASE", {"Lighthouse"});
  EngineOptions o;
  o.env = env;
  // A stop or a skip that arrives before the child exists ends it at once.
  o.stop_if = [base] { return stopped() || SKIP.n.load() > base; };
  try {
    engine(args, o);
  } catch (const ModuleMissing& e) {
    core::out::info(name + ": " + e.what());
    return true;
  } catch (const Stalled& s) {
    if (stopped()) return stopped_in(run, name);
    stalled_step(run, name, s.secs, s.last);
    return true;
  } catch (const core::ExitRequest&) {
    if (!stopped()) {
      if (SKIP.n.load() > base) {
        core::out::tag("SKIPPED", {name});
        return true;
      }
      throw;
    }
  }
  if (stopped()) return stopped_in(run, name);
  return true;
}

void checks_and_tickets(const std::string& run, long i, long n, bool sync,
                        const std::map<std::string, std::string>& env) {
  if (leaving()) {
    mark_stopped(run, "checks");
    core::out::tag("STOPPED", {left_why()});
    return;
  }
  const long was = STOP.n.load();
  if (was) mark_stopped(run, "crawling");
  step(i, n, was ? "running the checks on what was fetched (Stop again to skip them)"
                 : "running the checks on the stored crawl");
  EngineOptions o;
  o.env = env;
  o.stop_if = [was] { return STOP.n.load() > was; };
  mark_step(run, "checks");
  try {
    vekra_checks::Args checks;
    checks.run = run;
    engine(module_argv("vekra_checks", checks.to_argv()), o);
  } catch (const ModuleMissing& e) {
    core::out::info(std::string("checks: ") + e.what());
  } catch (const core::ExitRequest&) {
    if (STOP.n.load() == was) throw;
    mark_stopped(run, "checks", true);
    core::out::tag("STOPPED", {"checks"});
    return;
  }
  step(i + 1, n, "grouping flags into tickets, one per check and page group");
  mark_step(run, "tickets");
  try {
    vekra_tickets::Args tickets;
    tickets.folder = run;
    engine(module_argv("vekra_tickets", tickets.to_argv()));
  } catch (const ModuleMissing& e) {
    core::out::info(std::string("tickets: ") + e.what());
  }
  mark_step(run, std::nullopt);
  if (const auto& sync_trackers = ctx().services.sync_trackers) sync_trackers(run, sync);
}

void ai_review(const std::string& run, const std::map<std::string, std::string>& env) {
  core::out::tag("PHASE", {"AI review", "A local AI model reads HTML pages for the checks that need judgment"});
  try {
    EngineOptions o;
    o.env = env;
    const long was = STOP.n.load();
    o.stop_if = [was] { return STOP.n.load() > was; };
    vekra_checks::Args checks;
    checks.run = run;
    checks.only_ai = true;
    engine(module_argv("vekra_checks", checks.to_argv()), o);
  } catch (const ModuleMissing& e) {
    core::out::info(std::string("AI review: ") + e.what());
  } catch (const core::ExitRequest& e) {
    if (!stopped()) core::out::info(std::string("AI review: ") + e.what());
  }
}

bool blocked_run(const std::string& run) {
  try {
    auto db = vekra_crawldb::open_reading(crawl_db(run));
    std::string access = vekra_crawldb::settings::get(db, vekra_crawldb::settings::ACCESS).value_or("");
    const int64_t pages = vekra_crawldb::pages::html_count(db);
    return !access.empty() && pages == 0;
  } catch (const core::sqlite::Error&) {
    return false;
  }
}

void store_switches(const std::string& run, const core::Json& switches) {
  auto db = vekra_crawldb::open_job(crawl_db(run));
  core::sqlite::Transaction tx(db);
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::CHECK_SWITCHES, core::json::dumps(switches));
  tx.commit();
}

}  // namespace bridge
