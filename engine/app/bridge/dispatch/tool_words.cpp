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

std::string text_opt(const Json& opts, const char* key) {
  auto it = opts.find(key);
  return it != opts.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void install_tool_words(std::vector<Route>& routes) {
  auto set = [&](const std::string& word, Handler h) {
    for (auto& r : routes)
      if (r.word == word) r.handler = std::move(h);
  };
  set("files", [](const Json& opts) { core::out::answer(files_of(text_opt(opts, "arg"))); });
}

}  // namespace bridge::dispatch
