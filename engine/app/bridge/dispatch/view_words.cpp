// The words of the property views: the saved analyses, the plan, the Core
// Web Vitals, the property history, the comparison of crawls, the problem
// report and the files saved for the user.
#include "app/bridge/dispatch/dispatch.h"
#include "app/bridge/views/views.h"
#include "core/json.h"
#include "core/out.h"
#include "core/text.h"

namespace bridge::dispatch {

namespace {

using core::Json;

}  // namespace

void install_view_words(std::vector<Route>& routes) {
  auto set = [&](const std::string& word, Handler h) { set_handler(routes, word, std::move(h)); };
  set("analysis", [](const Json& opts) {
    core::out::answer(views::analyses(views::env_here(), text_opt(opts, "action"), text_opt(opts, "arg"), body_text()));
  });
  set("plan", [](const Json& opts) {
    core::out::answer(views::plan(views::env_here(), text_opt(opts, "action"), text_opt(opts, "arg"), body_text()));
  });
  set("cwv", [](const Json& opts) {
    core::out::answer(views::cwv(views::env_here(), text_opt(opts, "action"), text_opt(opts, "arg")));
  });
  set("history",
      [](const Json& opts) { core::out::answer(views::property_history(views::env_here(), text_opt(opts, "arg"))); });
  set("sitescompare", [](const Json& opts) {
    // The runs are the argument's comma-separated pieces, taken as they are.
    const std::string arg = text_opt(opts, "arg");
    std::vector<std::string> runs;
    size_t at = 0;
    while (!arg.empty()) {
      const size_t comma = arg.find(',', at);
      runs.push_back(arg.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    core::out::answer(views::sites_compare(views::env_here(), runs));
  });
  set("problem", [](const Json& opts) {
    core::out::answer(views::problem(views::env_here(), text_opt(opts, "action"), text_opt(opts, "arg"), body_text()));
  });
  set("csvfile", [](const Json& opts) {
    core::out::answer(views::csv_file(views::env_here(), text_opt(opts, "arg"), body_text()));
  });
}

}  // namespace bridge::dispatch
