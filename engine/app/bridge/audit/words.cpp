// The client audit's command words and the scheduler's after-audit step as
// this engine process runs them: the folders, the child engine and the
// environment are read here, at the edge, and handed in.
#include "app/bridge/audit/audit.h"
#include "app/bridge/base/base.h"
#include "app/bridge/tools/tools.h"
#include "app/bridge/views/views.h"
#include "core/env.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_secrets/vekra_secrets.h"
#include "vekra_sources/vekra_sources.h"

namespace bridge::audit {

namespace {

// A blank body means no settings and gives an empty object, so a word can be called without one.
// Text that is not JSON already fails in the parser; valid JSON of another kind, such as [1], is
// refused here.
Json request_of(const std::string& body) {
  if (core::text::strip(body).empty()) return Json::object();
  Json req = core::json::parse(body);
  if (!req.is_object()) throw core::ExitRequest("the report settings are a JSON object, not " + body);
  return req;
}

Child child_here() { return Child{launcher(), ctx().HOME}; }

// The DataForSEO address the environment names (VEKRA_DFS_ENDPOINT).
std::string dfs_here() {
  // Only variables that are set enter the map. What applies for a missing one is left to
  // endpoints_from.
  std::map<std::string, std::string> vars;
  for (const auto& [name, slot] : vekra_sources::endpoint_variables())
    if (auto v = core::env::get(name)) vars[name] = *v;
  return vekra_sources::endpoints_from(vars).dfs;
}

}  // namespace

// "get" stores a logo and takes arg as a file path; "pack" and the rest take it as a crawl, and an
// action that is neither of the two makes the PDF. The body is parsed first, so bad settings stop
// even "get".
void report_word(const std::string& action, const std::string& arg, const std::string& body) {
  const Json req = request_of(body);
  if (action == "get") {
    core::out::answer(report_logo(ctx().DATA, arg));
    return;
  }
  if (action == "pack") {
    PackEnv env;
    env.child = child_here();
    env.runs = ctx().RUNS;
    env.data = ctx().DATA;
    env.downloads = vekra_paths::downloads_dir();
    // Only the exact value "1" switches this on. VEKRA_NO_PAID below works differently: any value
    // that is not empty counts, even "0".
    env.no_botview = bridge::env("VEKRA_NO_BOTVIEW").value_or("") == "1";
    env.progress = core::out::stderr_is_terminal();
    deliver_and_file(arg, "pack", clientpack(env, arg, req), req);
    return;
  }
  // The inner calls run first: crawl_of refuses a bad name before a child starts, and a failed
  // report throws before anything is delivered.
  deliver_and_file(arg, "pdf", report(child_here(), crawl_of(ctx().RUNS, arg), req), req);
}

void market_word(const std::string& action, const std::string& host, const std::string& body,
                 const std::function<void(core::http::Request&)>& prepare) {
  RealFetch r;
  r.prepare = prepare;
  const auto m = market_env(ctx().DATA, bridge::env("VEKRA_NO_PAID").has_value(), dfs_here(), real_fetch(r));
  core::out::answer(market(m, action, host, body));
}

void dataforseo_word(const std::string& action, const std::string& host, const std::string& body) {
  // The store gets a question it can ask, not the login itself: the function answers only whether
  // a login that is not empty is held.
  const DfsEnv e{ctx().DATA, [] {
                   const auto login = vekra_secrets::secret_get("vekra-dataforseo");
                   return login && !login->empty();
                 }};
  core::out::answer(dataforseo_store(e, action, host, body));
}

// Binds the audit's outside needs to this process. The cwv and secret functions read their
// surroundings at each call, whereas the market environment is built once here and captured, so a
// later change of its variables does not reach it.
AuditEnv audit_here() {
  AuditEnv a;
  a.data = ctx().DATA;
  a.program = launcher();
  a.home = ctx().HOME;
  a.cwv = [](const std::string& host) { return views::cwv(views::env_here(), "check", host); };
  a.secret = [](const std::string& item) { return vekra_secrets::secret_get(item); };
  a.market = [m = market_env(ctx().DATA, bridge::env("VEKRA_NO_PAID").has_value(), dfs_here(), real_fetch({}))](
                 const std::string& host, const std::string& body) { return market(m, "run", host, body); };
  return a;
}

}  // namespace bridge::audit
