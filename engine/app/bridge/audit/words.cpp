// The client audit's command words and the scheduler's after-audit step as
// this engine process runs them: the folders, the child engine and the
// environment are read here, at the edge, and handed in.
#include "app/bridge/audit/audit.h"
#include "app/bridge/base/base.h"
#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge::audit {

namespace {

Json request_of(const std::string& body) {
  if (core::text::strip(body).empty()) return Json::object();
  Json req = core::json::parse(body);
  if (!req.is_object()) throw core::ExitRequest("the report settings are a JSON object, not " + body);
  return req;
}

Child child_here() { return Child{launcher(), ctx().HOME}; }

}  // namespace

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
    env.no_botview = bridge::env("VEKRA_NO_BOTVIEW").value_or("") == "1";
    deliver_and_file(arg, "pack", clientpack(env, arg, req), req);
    return;
  }
  deliver_and_file(arg, "pdf", report(child_here(), crawl_of(ctx().RUNS, arg), req), req);
}

}  // namespace bridge::audit
