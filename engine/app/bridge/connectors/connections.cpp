// The connections back end (vekra_connect) run as a child for one action;
// its last output line is the answer.
#include "app/bridge/base/base.h"
#include "app/bridge/connectors/connectors.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "vekra_connect/vekra_connect.h"

namespace bridge {

using core::Json;

Json connections(const std::string& action, const std::string& arg, const std::string& host, const BodyReader& body,
                 const ConnectLimits& limits) {
  if (!has_module("vekra_connect"))
    throw core::ExitRequest("connections is not in this build yet: it needs the connections back end (vekra_connect).");
  core::process::Options po;
  po.argv = {launcher(), script("vekra_connect")};
  for (auto& a : vekra_connect::Args{action, arg, host}.to_argv()) po.argv.push_back(std::move(a));
  po.cwd = ctx().HOME;
  po.env["VEKRA_RUNS"] = ctx().RUNS;
  // Only the two actions that take a body get standard input; the child
  // never reads ours.
  po.stdin_data = (action == "key-set" || action == "site-set") && body ? body() : std::string();
  po.timeout = action == "google-connect" ? limits.google_connect : limits.other;
  const auto ran = core::process::run(po);
  if (ran.timed_out)
    throw core::Error("TimeoutError", "vekra_connect " + action + " did not answer within " +
                                          std::to_string(static_cast<long>(po.timeout)) + " seconds");
  const std::string out = core::text::strip(core::text::valid_utf8(ran.out));
  if (!out.empty()) {
    const auto lines = core::text::splitlines(out);
    return core::json::parse(lines.back());
  }
  const std::string err = core::text::strip(core::text::valid_utf8(ran.err));
  std::string last;
  if (!err.empty()) {
    const auto lines = core::text::splitlines(err);
    last = core::text::cut(lines.back(), 200);
  }
  return Json{{"ok", false}, {"error", last.empty() ? "no answer" : last}};
}

}  // namespace bridge
