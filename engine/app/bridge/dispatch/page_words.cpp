// The words of the page store and the crawl reports: each reads its run
// name (and options) from the command line and prints one answer.
#include "app/bridge/base/base.h"
#include "app/bridge/dispatch/dispatch.h"
#include "app/bridge/pages/pages.h"
#include "app/bridge/tools/tools.h"
#include "core/env.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/out.h"
#include "vekra_extract/vekra_extract.h"
#include "vekra_local/vekra_local.h"
#include "vekra_pagefacts/vekra_pagefacts.h"
#include "vekra_reports/vekra_reports.h"
#include "vekra_sources/vekra_sources.h"

namespace bridge::dispatch {

namespace {

using core::Json;

// The local-search module's setup from this process's folders and
// environment.
vekra_local::Setup local_setup() {
  vekra_local::Setup s;
  s.data_dir = ctx().DATA;
  // Only the presence of a value counts here, not what it says: VEKRA_NO_PAID=0 sets no_paid just
  // as 1 does.
  s.paid.no_paid = core::env::given("VEKRA_NO_PAID").has_value();
  std::map<std::string, std::string> vars;
  // Variables without a value stay out of the map rather than going in as empty strings, so
  // endpoints_from can tell the two apart. Only the dfs endpoints of its result are kept.
  for (const auto& [name, slot] : vekra_sources::endpoint_variables())
    if (auto v = core::env::get(std::string(name))) vars[std::string(name)] = *v;
  s.paid.dfs = vekra_sources::endpoints_from(vars).dfs;
  return s;
}

// The search of a crawl's stored sources in this process's crawls folder.
Json source_search(const std::string& run, const Json& request) {
  return vekra_extract::source_search(ctx().RUNS, run, request);
}

}  // namespace

// Binds handlers into the caller's route table. Options, standard input and the folders in ctx()
// are read when a word runs, not when it is installed.
void install_page_words(std::vector<Route>& routes) {
  auto set = [&](const std::string& word, Handler h) { set_handler(routes, word, std::move(h)); };
  set("page", [](const core::Json& opts) {
    core::out::answer(page_answer(text_opt(opts, "run"), text_opt(opts, "url")));
  });
  set("source-search", [](const core::Json& opts) {
    core::out::answer(source_search(text_opt(opts, "run"), core::json::parse(text_opt(opts, "spec"))));
  });
  set("extract", [](const core::Json& opts) {
    // The body is read for each action, get as well as put, because body_text() is an argument
    // evaluated before the call. A put carries its list of extractors there, and the run name
    // comes in arg.
    core::out::answer(vekra_extract::extractions(ctx().RUNS, ctx().DATA, text_opt(opts, "action"),
                                                 text_opt(opts, "arg"), body_text()));
  });
  set("pagefacts", [](const core::Json& opts) {
    core::out::answer(vekra_pagefacts::page_facts(ctx().RUNS, text_opt(opts, "arg")));
  });
  set("localseo", [](const core::Json& opts) {
    // local_setup is passed as a function, not called here, so the environment is read only if and
    // when localseo asks for the setup.
    core::out::answer(vekra_pagefacts::localseo(local_setup, ctx().RUNS, text_opt(opts, "action"),
                                                text_opt(opts, "arg"), body_text()));
  });
  set("international", [](const core::Json& opts) {
    core::out::answer(vekra_pagefacts::international(ctx().RUNS, text_opt(opts, "arg")));
  });
  set("linkscore", [](const core::Json& opts) {
    core::out::answer(vekra_reports::link_score_json(vekra_reports::link_score(ctx().RUNS, text_opt(opts, "arg"))));
  });
  set("graph", [](const core::Json& opts) {
    core::Json o = body_json_or_empty();
    // A body such as [1] is valid JSON but has no named members, so it is refused before the
    // lookups below.
    if (!o.is_object()) throw core::ExitRequest("the graph options must be a JSON object");
    // A limit that is absent or not truthy becomes 2500, while {"limit": 60} goes on as 60. It
    // stays a Json value, so its type is not checked here.
    core::Json limit = o.contains("limit") && truthy(o["limit"]) ? o["limit"] : core::Json(2500);
    bool resources = o.contains("resources") && truthy(o["resources"]);
    core::out::answer(vekra_reports::graph(ctx().RUNS, text_opt(opts, "arg"), limit, resources));
  });
  set("sitemap", [](const core::Json& opts) {
    core::Json o = body_json_or_empty();
    if (!o.is_object()) throw core::ExitRequest("the sitemap options must be a JSON object");
    // The files are made in the Downloads folder and then sent to `to`;
    // the sitemap is not recorded among the crawl's files.
    Json r = vekra_reports::sitemap_file(ctx().RUNS, text_opt(opts, "arg"), o);
    // Without a `to` member, deliver gets null as the destination. The order matters: deliver
    // works on the answer of sitemap_file, which lists the files already made.
    core::out::answer(deliver(r, o.contains("to") ? o["to"] : Json(nullptr)));
  });
  set("external", [](const core::Json& opts) {
    core::out::answer(vekra_reports::external_report(ctx().RUNS, text_opt(opts, "arg"), body_json_or_empty()));
  });
  set("linkops", [](const core::Json& opts) {
    core::out::answer(vekra_reports::link_opportunities(ctx().RUNS, text_opt(opts, "arg"), body_json_or_empty()));
  });
  set("compare2", [](const core::Json& opts) {
    // One crawl is named by arg and the other by the body's `other` member, while action picks the
    // comparison, such as diff or settings.
    core::Json o = parse_body_json(body_text());
    core::out::answer(vekra_reports::site_compare(ctx().RUNS, text_opt(opts, "action"), text_opt(opts, "arg"), o));
  });
}

}  // namespace bridge::dispatch
