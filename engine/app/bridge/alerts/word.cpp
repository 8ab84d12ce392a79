// Site alerts over this engine: the bridge's folders, the search data
// archive, the catalogue, the companion and follow state, and the views the
// program binds.
#include <functional>
#include <mutex>

#include "app/bridge/alerts/alerts.h"
#include "app/bridge/archive/archive.h"
#include "app/bridge/base/base.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/lookups/lookups.h"
#include "app/bridge/remote/companion.h"
#include "app/bridge/remote/follow.h"
#include "app/bridge/state/catalogue.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge::alerts {

// Builds the Eval and Command values that connect the alerts to the rest of the engine, mostly as
// lambdas that call the bridge when used. The shared state is one Bindings object, created on
// first use and handed out by reference for the program to fill. That has to happen before
// eval_here or command_here runs, since both look at it while building; command_here starts from
// eval_here and adds the actions that change state.
Bindings& bindings() {
  static Bindings b;
  return b;
}

Eval eval_here(const std::string& notice_log, bool no_chat) {
  Eval ev;
  ev.data = ctx().DATA;
  ev.runs = ctx().RUNS;
  // Left empty when nothing is bound. The lambda looks the binding up again on each call, whereas
  // chat below is taken once, now.
  if (bindings().cwv) ev.sources.cwv = [](const std::string& host) { return bindings().cwv("get", host); };
  ev.sources.gsc_archive = [](const std::string& host) {
    return archive::gsc_archive(archive::env_here(), "get", host);
  };
  ev.sources.tracked = [](const std::string& host) { return archive::tracked(archive::env_here(), "get", host); };
  ev.sources.crawls = [] { return bridge::crawls(); };
  ev.sources.flags = [](const std::string& folder) { return schedule::flags_of(folder); };
  ev.sources.runs = ctx().RUNS;
  ev.notices.log = notice_log;
  ev.no_chat = no_chat;
  ev.chat = bindings().chat;
  ev.companion_state = [] { return bridge::companion_state(); };
  return ev;
}

Command command_here(const std::string& notice_log, bool no_chat) {
  Command c;
  c.eval = eval_here(notice_log, no_chat);
  c.login.home = vekra_paths::host().home();
  c.login.self = ctx().SELF;
  c.sites = [] { return bridge::sites(); };
  c.secret = [](const std::string& item) { return vekra_secrets::secret_get(item); };
  if (bindings().cwv) c.cwv_check = [](const std::string& host) { bindings().cwv("check", host); };
  c.tracked_refresh = [](const std::string& host) {
    // tracked_refresh notes its outcome in this object, which is dropped here. Without force it
    // pulls only when due.
    Json ignored = Json::object();
    archive::tracked_refresh(archive::env_here(), host, ignored);
  };
  c.running = [] { return bridge::running(); };
  c.companion_state = [] { return bridge::companion_state(); };
  c.companion_update = [](const std::function<void(Json&)>& change) { return bridge::companion_update(change); };
  c.companion_quiet = [] { bridge::companion_quiet(); };
  c.follow_upkeep = [] {
    // The lock covers the read, the prune and the save, so a change made by another holder of the
    // lock cannot be overwritten by an older state. Nothing is saved unless follow_prune returns
    // true.
    data_lock lock("follow");
    std::lock_guard held(lock);
    Json st = follow_state();
    if (follow_prune(st)) follow_save(st);
  };
  return c;
}

}  // namespace bridge::alerts
