// The words of the page store and the crawl reports: each reads its run
// name (and options) from the command line and prints one answer.
#include "app/bridge/dispatch/dispatch.h"
#include "app/bridge/pages/pages.h"
#include "app/bridge/reports/reports.h"
#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/out.h"

namespace bridge::dispatch {

namespace {

using core::Json;

}  // namespace

void install_page_words(std::vector<Route>& routes) {
  auto set = [&](const std::string& word, Handler h) { set_handler(routes, word, std::move(h)); };
  set("page", [](const core::Json& opts) {
    core::out::answer(page_answer(text_opt(opts, "run"), text_opt(opts, "url")));
  });
  set("source-search", [](const core::Json& opts) {
    core::out::answer(source_search(text_opt(opts, "run"), core::json::parse(text_opt(opts, "spec"))));
  });
  set("extract", [](const core::Json& opts) {
    core::out::answer(extractions(text_opt(opts, "action"), text_opt(opts, "arg"), body_text()));
  });
  set("pagefacts", [](const core::Json& opts) { core::out::answer(page_facts(text_opt(opts, "arg"))); });
  set("localseo", [](const core::Json& opts) {
    core::out::answer(localseo(text_opt(opts, "action"), text_opt(opts, "arg"), body_text()));
  });
  set("international", [](const core::Json& opts) { core::out::answer(international(text_opt(opts, "arg"))); });
  set("linkscore", [](const core::Json& opts) {
    core::out::answer(link_score_json(link_score(text_opt(opts, "arg"))));
  });
  set("graph", [](const core::Json& opts) {
    core::Json o = body_json_or_empty();
    if (!o.is_object()) throw core::ExitRequest("the graph options must be a JSON object");
    core::Json limit = o.contains("limit") && truthy(o["limit"]) ? o["limit"] : core::Json(2500);
    bool resources = o.contains("resources") && truthy(o["resources"]);
    core::out::answer(graph(text_opt(opts, "arg"), limit, resources));
  });
  set("sitemap", [](const core::Json& opts) {
    core::Json o = body_json_or_empty();
    if (!o.is_object()) throw core::ExitRequest("the sitemap options must be a JSON object");
    // The files are made in the Downloads folder and then sent to `to`;
    // the sitemap is not recorded among the crawl's files.
    Json r = sitemap_file(text_opt(opts, "arg"), o);
    core::out::answer(deliver(r, o.contains("to") ? o["to"] : Json(nullptr)));
  });
  set("external", [](const core::Json& opts) {
    core::out::answer(external_report(text_opt(opts, "arg"), body_json_or_empty()));
  });
  set("linkops", [](const core::Json& opts) {
    core::out::answer(link_opportunities(text_opt(opts, "arg"), body_json_or_empty()));
  });
  set("compare2", [](const core::Json& opts) {
    core::Json o = parse_body_json(body_text());
    core::out::answer(site_compare(text_opt(opts, "action"), text_opt(opts, "arg"), o));
  });
}

}  // namespace bridge::dispatch
