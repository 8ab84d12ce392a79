// The words of the bridge's tools: the files list, the exports, the site
// logins, the robots.txt tester, the prompt library and its jobs, and the
// tools screen.
#include "app/bridge/dispatch/dispatch.h"
#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/out.h"

namespace bridge::dispatch {

namespace {

using core::Json;

}  // namespace

void install_tool_words(std::vector<Route>& routes) {
  auto set = [&](const std::string& word, Handler h) { set_handler(routes, word, std::move(h)); };
  set("files", [](const Json& opts) { core::out::answer(files_of(text_opt(opts, "arg"))); });
  set("siteaccess", [](const Json& opts) {
    const std::string action = text_opt(opts, "action");
    core::out::answer(site_access(action, text_opt(opts, "arg"), action == "put" ? body_text() : ""));
  });
  set("robots", [](const Json& opts) {
    const std::string action = text_opt(opts, "action"), run = text_opt(opts, "arg");
    if (action == "explain") core::out::answer(robots_explain(run, body_text()));
    else core::out::answer(robots_draft(action, run, action == "put" ? body_text() : ""));
  });
  set("aiprompts", [](const Json& opts) {
    const std::string action = text_opt(opts, "action");
    core::out::answer(prompts_store(action, text_opt(opts, "arg"), body_text()));
  });
  set("prompts", job_prompts);
  set("backlinks", job_backlinks);
  set("tools", [](const Json& opts) { core::out::answer(tools(text_opt(opts, "action"), tools_setup())); });
  set("exportall", [](const Json& opts) {
    const Json in = body_json_or_empty();
    if (!in.is_object()) throw core::ExitRequest("the export request must be a JSON object");
    // `exportall RUN`: the run comes in the action's place.
    const std::string arg = text_opt(opts, "arg");
    const std::string run = arg.empty() ? text_opt(opts, "action") : arg;
    const bool markdown = in.contains("format") && in["format"] == "markdown";
    deliver_and_file(run, markdown ? "markdown" : "all", markdown ? export_markdown(run) : export_all(run, in), in);
  });
}

}  // namespace bridge::dispatch
