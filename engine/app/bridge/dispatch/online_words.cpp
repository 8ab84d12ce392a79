// The words of the online account: `online` (its sixteen actions), `sync`
// (a crawl pushed to the account or pulled from it) and `cloudflare`
// (log delivery for a host, routed through a seam that the Cloudflare
// logs module fills).
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <iterator>

#include "app/bridge/base/base.h"
#include "app/bridge/connectors/connectors.h"
#include "app/bridge/dispatch/dispatch.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/state/catalogue.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"
#include "vekra_online_sync/vekra_online_sync.h"

namespace bridge::dispatch {

namespace {

using core::Json;

// The crawl list with host, start and URL count from this computer's
// catalogue where it holds the run.
Json with_catalogue(Json rows) {
  std::map<std::string, Json> known;
  for (const auto& rec : bridge::crawls())
    if (rec.contains("run") && rec["run"].is_string()) known[rec["run"].get<std::string>()] = rec;
  for (auto& row : rows) {
    auto it = known.find(row.value("run", ""));
    if (it == known.end()) continue;
    for (const char* key : {"host", "started_at", "urls"})
      row[key] = it->second.contains(key) ? it->second[key] : Json();
  }
  return rows;
}

std::string all_stdin() {
  return std::string((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
}

CloudflareSeam& seam() {
  static CloudflareSeam s;
  return s;
}

}  // namespace

CloudflareSeam& cloudflare_seam() { return seam(); }

void install_online_words(std::vector<Route>& routes) {
  auto set = [&](const std::string& word, Handler h) { set_handler(routes, word, std::move(h)); };
  set("online", [](const Json& o) {
    const auto s = bridge::online_sync();
    const std::string action = text_opt(o, "action");
    Json answer = vekra_online_sync::action(s, action, text_opt(o, "arg"), all_stdin);
    if (action == "crawls") answer = with_catalogue(std::move(answer));
    core::out::answer(answer);
  });
  set("sync", [](const Json& o) {
    const auto s = bridge::online_sync();
    const std::string run = text_opt(o, "run");
    const vekra_online_sync::Say say = [](const std::string& line) { core::out::line(line); };
    const Json result =
        text_opt(o, "action") == "push" ? vekra_online_sync::push(s, run, say) : vekra_online_sync::pull(s, run, say);
    core::out::line("RESULT " + core::json::dumps(result));
  });
  // The four actions of the Cloudflare logs go through the seam; an
  // operation not filled in yet answers the sentence of a word not built.
  set("cloudflare", [](const Json& o) {
    const std::string action = text_opt(o, "action"), host = text_opt(o, "arg");
    const auto& cf = seam();
    const CloudflareSeam::Operation* op = action == "setup"    ? &cf.setup
                                          : action == "status" ? &cf.status
                                          : action == "pull"   ? &cf.pull
                                          : action == "remove" ? &cf.remove
                                                               : nullptr;
    if (!op) throw std::invalid_argument("cloudflare has no action " + action);
    if (!*op) {
      const Route* r = find_route("cloudflare");
      throw core::ExitRequest(not_built(*r));
    }
    Json answer;
    try {
      answer = (*op)(host);
    } catch (const core::ExitRequest& e) {
      answer = Json{{"ok", false}, {"error", e.what()}};
    }
    core::out::answer(answer);
  });
}

}  // namespace bridge::dispatch
