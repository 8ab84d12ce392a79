// The post-crawl stages, always in this order: rendering, extra requests,
// Lighthouse, data sources, the log file (Cloudflare logs first), the
// checks and tickets, the custom extractions, the AI review, IndexNow, and
// last the job's result line. A stage whose module is not in this build
// says so in one info line and the job goes on.
#include <algorithm>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/orchestration/orchestration.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_cloudflare/vekra_cloudflare.h"
#include "vekra_fetch/vekra_fetch.h"
#include "vekra_lighthouse/vekra_lighthouse.h"
#include "vekra_logs/vekra_logs.h"
#include "vekra_render/vekra_render.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge {
namespace {

using core::Json;

bool stopped() { return STOP.n.load() != 0; }

bool digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string setting_of(const std::string& render) {
  std::string r = core::text::lower(core::text::strip(render));
  return r.empty() ? "off" : r;
}

void not_built(const std::string& what) { core::out::info(what + ": not part of this build yet"); }

}  // namespace

bool renders(const std::string& render) {
  std::string r = setting_of(render);
  return !(r == "off" || r == "0");
}

void check_render(const std::string& render) {
  std::string r = setting_of(render);
  if (!renders(r) || r == "all") return;
  std::string count = r[0] == 'g' ? r.substr(1) : r;
  bool ok = digits(count) && count.find_first_not_of('0') != std::string::npos;
  if (!ok)
    throw core::ExitRequest("the render setting must be off, all, a number of pages, or g and a number of pages of "
                            "each page group (such as g3), not '" + core::text::strip(render) + "'");
}

std::string rate_arg(double rps) { return core::json::float_repr(rps); }
std::string rate_shown(double rps) { return core::text::format_g(rps, 6); }

std::string pace_note(double asked, double rps, bool own_site) {
  if (asked == rps) return "";
  const std::string at = "crawling at " + rate_shown(rps) + " URL/s";
  if (asked < rps) return at + ", the slowest pace a crawl keeps to (" + rate_shown(asked) + " URL/s was asked)";
  if (own_site) return at + ", the most for your own site (" + rate_shown(asked) + " URL/s was asked)";
  return at + ", the most for a site not confirmed as yours (" + rate_shown(asked) +
         " URL/s was asked; up to " + rate_shown(vekra_settings::OWN_SITE_RPS) + " on your own site)";
}

void after_crawl(const std::string& run, CrawlOptions& a, long n, double rps, const std::string& host,
                 const Prev& prev, const std::string& from_stage, const std::vector<std::string>& only) {
  // 1. Which stages are due.
  long first = 0;
  for (size_t i = 0; i < POST_STEPS.size(); ++i)
    if (POST_STEPS[i] == from_stage) first = static_cast<long>(i);
  auto due = [&](std::string_view name) {
    if (!only.empty()) return std::find(only.begin(), only.end(), name) != only.end();
    for (size_t i = 0; i < POST_STEPS.size(); ++i)
      if (POST_STEPS[i] == name) return static_cast<long>(i) >= first;
    return false;
  };
  const std::string render = setting_of(a.render);

  // 2. Rendering.
  if (due("rendering") && n == 4) {
    if (a.chrome) {
      step(2, n, "pages already rendered: they were fetched with Chrome");
    } else if (!stopped()) {
      check_render(render);
      long per_group = render[0] == 'g' && digits(render.substr(1)) ? std::stol(render.substr(1)) : 0;
      vekra_render::RunOptions args;
      args.run = run;
      args.rps = rps;
      std::string what;
      if (render == "all") {
        what = "every HTML page";
      } else if (per_group > 0) {
        what = std::to_string(per_group) + " HTML pages of each page group";
        args.group = per_group;
      } else {
        what = "a sample of " + std::to_string(std::stol(render)) + " HTML pages";
        args.sample = std::stol(render);
      }
      step(2, n, "rendering " + what + " with Chrome");
      std::map<std::string, std::string> env;
      if (auto acc = site_access_conf(host); acc && !acc->empty()) env["VEKRA_SITE_ACCESS"] = core::json::dumps(*acc);
      stage(run, "rendering", module_argv("vekra_render", args.to_argv()), env);
    }
  }

  // 3-4. The extra requests; the IndexNow key goes in the environment, never
  // on the command line where process listings and logs would show it.
  const std::string key = vekra_secrets::secret_get("vekra-indexnow-key").value_or("");
  if (due("extra requests")) {
    std::map<std::string, std::string> env;
    if (!key.empty()) env["VEKRA_INDEXNOW_KEY"] = key;
    vekra_fetch::Options fetch;
    fetch.run = run;
    fetch.rps = rps;
    stage(run, "extra requests", module_argv("vekra_fetch", fetch.to_argv()), env);
  }

  // 5. Lighthouse.
  if (due("Lighthouse") && a.lighthouse && !stopped()) {
    std::map<std::string, std::string> env;
    if (auto crux = vekra_secrets::secret_get("vekra-crux-key"); crux && !crux->empty()) env["VEKRA_CRUX_KEY"] = *crux;
    vekra_lighthouse::Options lighthouse;
    lighthouse.run = run;
    stage(run, "Lighthouse", module_argv("vekra_lighthouse", lighthouse.to_argv()), env);
  }

  // 6. The data sources.
  if (due("data sources") && !stopped()) {
    if (const auto& sources = ctx().services.sources) sources(run, host, a.dataforseo);
    else not_built("data sources");
    if (stopped()) mark_stopped(run, "data sources");
  }

  // 7. The Cloudflare logs, when no log file is given: a site whose host
  // has a delivery gets its pulled log as the crawl's log file. A refusal
  // (of Cloudflare, or no token) is told and the crawl goes on.
  if (due("log file") && (!a.log || a.log->empty()) && !stopped()) {
    try {
      const vekra_cloudflare::Config cf = vekra_cloudflare::from_env();
      const std::string address = a.url.empty() ? "https://" + host : a.url;
      const Json state = vekra_cloudflare::load_state(cf);
      if (core::json::truthy(core::json::member(state, vekra_cloudflare::host_of(address)))) {
        step(n, n, "reading the crawler requests Cloudflare logged");
        const Json pulled = vekra_cloudflare::pull(cf, address);
        const long long requests = pulled["requests"].get<long long>();
        core::out::info("Cloudflare logs: " + core::json::dumps(pulled["new_files"]) + " new file(s), " +
                        core::text::group_thousands(requests) + " crawler requests in the last " +
                        core::json::dumps(pulled["days"]) + " days");
        if (requests > 0) a.log = pulled["log"].get<std::string>();
      }
    } catch (const core::ExitRequest& e) {
      core::out::info("Cloudflare logs: " + std::string(e.what()) +
                      " (the crawl goes on; the log checks say what is missing)");
    }
  }

  // 8. The log file.
  if (due("log file") && a.log && !a.log->empty() && !stopped()) {
    try {
      stage(run, "log file", module_argv("vekra_logs", vekra_logs::Args{run, *a.log, false}.to_argv()));
    } catch (const core::ExitRequest& e) {
      core::out::info("server log: " + std::string(e.what()) + " (the crawl goes on; the log checks say what is missing)");
    }
  }

  // 9-11. The checks and tickets, whatever the filter says. The groups left
  // out go in the check runner's environment only.
  std::map<std::string, std::string> check_env = {{"VEKRA_SKIP_GROUPS", a.skip_groups}};
  if (a.check_switches.is_object() && !a.check_switches.empty()) store_switches(run, a.check_switches);
  checks_and_tickets(run, n - 1, n, a.sync_jira, check_env);

  // 12. The custom extractions, also after a stop.
  if (const auto& extract = ctx().services.extract_after) extract(run);
  else not_built("custom extractions");

  // 13. The AI review.
  if (a.ai_review && !stopped() && only.empty()) ai_review(run, check_env);

  // 14. IndexNow: no outcome of it ends the job.
  if (!prev.no_submission && !stopped()) {
    try {
      indexnow_submit(run, prev.record);
    } catch (const std::exception& e) {
      core::out::info("IndexNow: not sent (" + failure_word(e) + ")");
    }
  }

  // 15. The result line.
  result(run);
}

}  // namespace bridge
