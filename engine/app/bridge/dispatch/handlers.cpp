// The operations this build has, connected to their command words. A word
// that is not listed here refuses with its not-built sentence.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <system_error>

#include <unistd.h>

#include "app/bridge/alerts/alerts.h"
#include "app/bridge/archive/archive.h"
#include "app/bridge/audit/audit.h"
#include "app/bridge/base/base.h"
#include "app/bridge/dispatch/crawl_data.h"
#include "app/bridge/dispatch/dispatch.h"
#include "app/bridge/dispatch/export_word.h"
#include "app/bridge/dispatch/urllist.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/lookups/lookups.h"
#include "app/bridge/lookups/site_lookups.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/stored_crawls.h"
#include "app/bridge/remote/companion.h"
#include "app/bridge/remote/follow.h"
#include "app/bridge/remote/remote.h"
#include "app/bridge/schedule/schedule.h"
#include "app/bridge/schedule/word.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/tools/tools.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_ask/vekra_ask.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_dataimport/vekra_dataimport.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_ranges/vekra_ranges.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge::dispatch {

namespace {

// All of standard input, also from a terminal: the write actions of the
// app-state words take their body this way.
std::string all_stdin() {
  return std::string((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
}

// The body of a write action: read only for the actions that take one.
std::string body_for(const core::Json& opts, std::initializer_list<const char*> writes) {
  const std::string action = opts.value("action", "");
  for (const char* w : writes)
    if (action == w) return all_stdin();
  return "";
}

// The trash folder the user named (VEKRA_TRASH), read at the command's edge.
bridge::Trash trash() { return {bridge::env("VEKRA_TRASH").value_or(""), nullptr}; }

void install_app_state(std::vector<Route>& routes) {
  auto set = [&](const std::string& word, Handler h) { set_handler(routes, word, std::move(h)); };
  set("projects",
      [](const core::Json& o) { core::out::answer(bridge::projects(o.value("action", ""), body_for(o, {"put"}))); });
  set("dashboards",
      [](const core::Json& o) { core::out::answer(bridge::dashboards(o.value("action", ""), body_for(o, {"put"}))); });
  set("prefs", [](const core::Json& o) {
    core::out::answer(bridge::prefs(o.value("action", ""), o.value("arg", ""), body_for(o, {"put"}), nullptr));
  });
  set("crawlsettings", [](const core::Json& o) {
    core::out::answer(bridge::crawl_settings(o.value("action", ""), body_for(o, {"put"})));
  });
  set("crawldelete", [](const core::Json& o) {
    const std::string arg = o.value("arg", "");
    if (o.value("action", "") == "property")
      core::out::answer(bridge::property_delete(arg, trash(), bridge::schedule::schedules_file()));
    else core::out::answer(bridge::crawl_delete(arg, trash()));
  });
  set("leftovers", [](const core::Json&) { core::out::answer(bridge::leftovers()); });
  set("location", [](const core::Json& o) {
    bridge::LocationParams p;
    p.data_given = bridge::env("VEKRA_DATA").has_value();
    p.home = vekra_paths::host().home();
    core::out::answer(bridge::location(o.value("action", ""), o.value("arg", ""), p));
  });
  set("drives", [](const core::Json& o) {
    core::out::answer(bridge::drives(o.value("action", ""), body_for(o, {"put"}), bridge::default_places()));
  });
  set("exportroute", [](const core::Json& o) {
    core::out::answer(bridge::exportroute(o.value("action", ""), o.value("arg", ""), body_for(o, {"put"})));
  });
}

// The site look-ups' requests as the environment sets them up. For tests,
// VEKRA_TEST_PORTS ("443:8443,80:8080") sends an address on a default port
// to that port of 127.0.0.1 instead, so "https://site.test/" reaches a
// loopback stand-in; nothing else can be reached that way.
bridge::Net lookup_net() {
  bridge::Net net;
  const auto ports = bridge::env("VEKRA_TEST_PORTS");
  if (!ports) return net;
  std::vector<std::string> to;
  for (const auto& pair : core::text::split(*ports, ",")) {
    const auto colon = pair.find(':');
    const auto from = core::text::parse_int(pair.substr(0, colon == std::string::npos ? 0 : colon));
    const auto port = colon == std::string::npos ? std::nullopt : core::text::parse_int(pair.substr(colon + 1));
    if (!from || !port || *from < 1 || *from > 65535 || *port < 1 || *port > 65535)
      throw core::ExitRequest("VEKRA_TEST_PORTS holds pairs of ports such as 443:8443, not '" + pair + "'");
    to.push_back(":" + std::to_string(*from) + ":127.0.0.1:" + std::to_string(*port));
  }
  net.prepare = [to](core::http::Request& req) {
    for (const auto& c : to) req.connect_to.push_back(c);
  };
  return net;
}

// The clarity word: "pull" pulls the host (never forced, so a second pull
// of the day is answered from the archive) and adds what is kept under
// "get"; any other action answers what is kept. A Clarity refusal is an
// answer with ok false, its sentence and what is kept.
core::Json clarity_answer(const std::string& action, const std::string& host) {
  vekra_clarity::Services sv;
  sv.data_dir = ctx().DATA;
  try {
    if (action != "pull") return vekra_clarity::get(sv, host);
    core::Json answer = vekra_clarity::pull(sv, host, false);
    answer["get"] = vekra_clarity::get(sv, host);
    return answer;
  } catch (const vekra_clarity::ClarityError& e) {
    return core::Json{{"ok", false}, {"error", std::string(e.what())}, {"get", vekra_clarity::get(sv, host)}};
  }
}

// The dataimport word: detect, add or forget a data file of a property, or
// list its kept imports; the request comes as a JSON object on standard
// input. The service's refusals and the failures of files, values and keys
// are answers with ok false and the message.
core::Json dataimport_answer(const std::string& action, const std::string& arg) {
  std::string body;
  if (!isatty(STDIN_FILENO)) body = all_stdin();
  if (body.empty()) body = "{}";
  const core::Json req = core::json::parse(body);
  if (!req.is_object()) throw core::Error("TypeError", "the dataimport request is a JSON object, not " + body);
  auto given = [&](const char* key) -> const core::Json* {
    auto it = req.find(key);
    return it != req.end() && core::json::truthy(*it) ? &*it : nullptr;
  };
  auto text = [&](const char* key) -> std::optional<std::string> {
    const core::Json* v = given(key);
    if (!v) return std::nullopt;
    return v->is_string() ? v->get<std::string>() : core::json::dumps(*v);
  };
  std::optional<std::string> run;
  if (const core::Json* r = given("run")) {
    if (!r->is_string()) throw core::Error("TypeError", "the dataimport request's run is a run name");
    // Only the run's last component names a crawl in the crawls folder.
    const std::string name = std::filesystem::path(r->get<std::string>()).filename().string();
    if (!name.empty() && name != "." && name != "..") run = (std::filesystem::path(ctx().RUNS) / name).string();
  }
  const vekra_dataimport::Services sv{ctx().DATA, {}};
  try {
    const core::Json map = given("map") ? *given("map") : core::Json(nullptr);
    if (action == "detect") return vekra_dataimport::detect(arg, text("source"), text("traffic"), map, run);
    if (action == "add") {
      std::optional<long long> days;
      if (const core::Json* d = given("days")) {
        if (d->is_number()) days = static_cast<long long>(d->get<double>());
        else if (!(days = core::text::parse_int(text("days").value_or(""))))
          throw core::Error("ValueError", "the number of days is a whole number, not " + core::json::dumps(*d));
      }
      return vekra_dataimport::add(sv, run, arg, text("source"), text("traffic"), days, map);
    }
    if (action == "forget") return vekra_dataimport::forget(sv, text("host").value_or(""), arg, run);
    return core::Json{{"ok", true}, {"host", arg}, {"files", vekra_dataimport::kept(sv, arg)}};
  } catch (const core::Error& e) {
    return core::Json{{"ok", false}, {"error", std::string(e.what())}};
  } catch (const std::system_error& e) {
    return core::Json{{"ok", false}, {"error", std::string(e.what())}};
  } catch (const core::json::ParseError& e) {
    return core::Json{{"ok", false}, {"error", std::string(e.what())}};
  } catch (const core::Json::exception& e) {
    return core::Json{{"ok", false}, {"error", std::string(e.what())}};
  }
}

}  // namespace

void install_handlers(std::vector<Route>& routes) {
  auto set = [&](const std::string& word, Handler h) { set_handler(routes, word, std::move(h)); };
  set("clarity",
      [](const core::Json& o) { core::out::answer(clarity_answer(o.value("action", ""), o.value("arg", ""))); });
  set("dataimport",
      [](const core::Json& o) { core::out::answer(dataimport_answer(o.value("action", ""), o.value("arg", ""))); });
  set("urllist", [](const core::Json&) {
    // Standard input is read to its end, also from a terminal.
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    core::out::answer(urllist(text, ctx().DATA, stamp()));
  });
  // The question box: the stored key is read on every call; VEKRA_ASK_KEY
  // wins when set and not empty. The key is only passed on, never printed.
  set("ask", [](const core::Json& o) {
    const auto stored = vekra_secrets::secret_get(std::string(vekra_ask::KEY_ITEM));
    const core::Json menu = core::json::parse(o.value("menu", ""));
    const auto key = vekra_ask::key_of(bridge::env("VEKRA_ASK_KEY"), stored);
    const auto setup = vekra_ask::setup([](const std::string& name) { return bridge::env(name.c_str()); });
    core::out::answer(vekra_ask::ask(setup, o.value("question", ""), menu, key, o.value("warm", false)));
  });
  set("chrome", [](const core::Json&) {
    core::out::answer(core::Json{{"installed", vekra_paths::chrome_installed()}});
  });
  set("sites", [](const core::Json&) { core::out::answer(bridge::sites()); });
  set("recheck", bridge::job_recheck);
  set("aireview", bridge::job_aireview);
  set("crawl", [](const core::Json& opts) {
    const auto& argv = command_line();
    bridge::job_crawl(bridge::CrawlOptions::from_json(opts), {argv.begin() + (argv.empty() ? 0 : 1), argv.end()});
  });
  set("slots", bridge::slots_word);
  set("crawl-data", [](const core::Json& opts) {
    // The answer form without a line end after it.
    const auto write = [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); };
    if (const std::string view = opts.value("view", ""); !view.empty())
      bridge::write_first_rows(opts.value("run", ""), view, opts.value("limit", int64_t{0}), opts.value("check", ""),
                               write);
    else bridge::write_crawl_data(opts.value("run", ""), write);
    std::fflush(stdout);
  });
  set("publish", bridge::job_publish);
  set("companion", [](const core::Json& o) { core::out::answer(bridge::companion(o.value("action", ""))); });
  set("follow",
      [](const core::Json& o) { core::out::answer(bridge::follow(o.value("action", ""), o.value("arg", ""))); });
  set("alerts", [](const core::Json& o) {
    const auto c = bridge::alerts::command_here(bridge::env("VEKRA_NOTIFY_LOG").value_or(""),
                                                bridge::env("VEKRA_NO_CHAT").has_value());
    core::out::answer(bridge::alerts::alerts(o.value("action", ""), o.value("arg", ""), c));
  });
  set("news", [](const core::Json& o) {
    core::out::answer(bridge::alerts::news(o.value("action", ""),
                                           bridge::alerts::news_here(bridge::ctx().DATA, bridge::ctx().NEWS_SRC)));
  });
  set("resume", bridge::job_resume);
  set("refetch", bridge::job_refetch);
  set("running", [](const core::Json&) { core::out::answer(bridge::running()); });
  set("crawlctl", [](const core::Json& opts) {
    core::out::answer(bridge::crawlctl(opts.value("action", ""), opts.value("arg", ""), body_text()));
  });
  set("imgsample", [](const core::Json& opts) { core::out::answer(bridge::imgsample(opts.value("arg", ""))); });
  set("botview", bridge::job_botview);
  set("logs", bridge::job_logs);
  // The crawler IP-range lists: the status rows, or a refresh of every list
  // into the own folder (VEKRA_RANGES_DIR, else "_ranges" in the crawls folder).
  set("ranges", [](const core::Json& o) {
    const auto dirs = vekra_ranges::here(bridge::env("VEKRA_RANGES_DIR"), bridge::ctx().RUNS);
    if (o.value("action", "") == "update") {
      core::out::answer(vekra_ranges::update(dirs, ""));
      return;
    }
    core::out::answer(core::Json{{"lists", vekra_ranges::status(dirs)}});
  });
  set("import", [](const core::Json& opts) { bridge::job_import(bridge::import_args(opts)); });
  set("import-preview", [](const core::Json& opts) {
    std::optional<std::string> map;
    if (auto it = opts.find("map"); it != opts.end() && it->is_string()) map = it->get<std::string>();
    core::out::answer(bridge::import_preview(opts.value("file", ""), map));
  });
  set("sfcrawl", bridge::job_sfcrawl);
  set("xlsx", bridge::xlsx_word);
  set("export", [](const core::Json& o) { core::out::answer(export_word(o, export_services())); });
  set("variants",
      [](const core::Json& opts) { core::out::answer(bridge::variants(opts.value("target", ""), lookup_net())); });
  set("siteinfo",
      [](const core::Json& opts) { core::out::answer(bridge::siteinfo(opts.value("target", ""), lookup_net())); });
  set("subdomains", [](const core::Json& opts) {
    const std::string ct = bridge::env("VEKRA_CT_SEARCH").value_or("https://api.certspotter.com");
    core::out::answer(bridge::subdomains(opts.value("host", ""), ct, lookup_net()));
  });
  set("icon", [](const core::Json& opts) { core::out::answer(bridge::icon(opts.value("host", ""), lookup_net())); });
  set("estimate", [](const core::Json&) {
    const long long stop = bridge::disk_floor();
    core::out::answer(bridge::estimate(body_text(), stop, lookup_net()));
  });
  set("update-check",
      [](const core::Json&) { core::out::answer(bridge::update_check(bridge::maker(), lookup_net())); });
  set("videos", [](const core::Json&) {
    core::out::answer(bridge::videos_get(bridge::maker(), bridge::ctx().DATA, lookup_net()));
  });
  set("site", [](const core::Json& opts) {
    // The pack's own compact bytes, unchanged and without a line end.
    const auto runs = bridge::runs_of(opts.value("host", ""));
    const std::string text = vekra_pack::pack_site(runs.folders, runs.labels).json;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
  set("schedule", [](const core::Json& opts) {
    core::out::answer(bridge::schedule::schedules(opts.value("action", ""), opts.value("arg", ""), body_text(),
                                                  bridge::schedule::engine_word()));
  });
  set("scheduled", [](const core::Json& opts) {
    // Nothing is printed: the run's lines go to its log.
    auto run = bridge::schedule::engine_run(opts.value("data", ""), bridge::env("VEKRA_SCHED_POLL"),
                                            bridge::env("VEKRA_NOTIFY_LOG").value_or(""), bridge::env("VEKRA_RUNS"));
    run.pulls.companion_quiet = [] { bridge::companion_quiet(); };
    run.pulls.audit = [a = bridge::audit::audit_here()](const core::Json& sc, const std::string& r,
                                                        const std::string& runs, core::Json& rec) {
      bridge::audit::audit_after_crawl(a, sc, r, runs, rec);
    };
    run.pulls.alerts_eval = [ev = bridge::alerts::eval_here(bridge::env("VEKRA_NOTIFY_LOG").value_or(""),
                                                            bridge::env("VEKRA_NO_CHAT").has_value())](
                                const std::string& host) { bridge::alerts::alerts_eval(host, ev); };
    bridge::schedule::scheduled(run);
  });
  set("issuediff", [](const core::Json& opts) {
    // The crawl and the one it is compared with, separated by a tab.
    auto parts = core::text::split(opts.value("arg", ""), "\t");
    parts.resize(std::max<size_t>(parts.size(), 2));
    core::out::answer(bridge::schedule::issue_diff(bridge::ctx().RUNS, parts[0], parts[1]));
  });
  set("notify", [](const core::Json&) {
    const core::Json req = parse_body_json(body_text());
    if (!bridge::env("VEKRA_SELFTEST")) {
      const bridge::schedule::Notices n{nullptr, bridge::env("VEKRA_NOTIFY_LOG").value_or("")};
      if (req.is_object() && bridge::schedule::yes(req, "title", false))
        bridge::schedule::notify(core::json::text_form(req["title"]),
                                 req.contains("text") ? core::json::text_form(req["text"]) : "", n);
      if (req.is_object() && req.contains("sound") && req["sound"].is_string() &&
          bridge::schedule::is_sound(req["sound"].get<std::string>()))
        bridge::schedule::play_sound(req["sound"].get<std::string>(), n);
    }
    core::out::answer(core::Json{{"ok", true}});
  });
  // The search data archive: "report" takes a report spec, every other
  // action a host; tracked takes its list on standard input.
  set("gscarchive", [](const core::Json& o) {
    const auto env = bridge::archive::env_here();
    const std::string action = o.value("action", ""), arg = o.value("arg", "");
    core::out::answer(action == "report" ? bridge::archive::gsc_report(env, bridge::archive::spec_of(arg))
                                         : bridge::archive::gsc_archive(env, action, arg));
  });
  set("ga4archive", [](const core::Json& o) {
    const auto env = bridge::archive::env_here();
    const std::string action = o.value("action", ""), arg = o.value("arg", "");
    core::out::answer(action == "report" ? bridge::archive::ga4_report(env, bridge::archive::spec_of(arg))
                                         : bridge::archive::ga4_archive(env, action, arg));
  });
  set("tracked", [](const core::Json& o) {
    core::out::answer(
        bridge::archive::tracked(bridge::archive::env_here(), o.value("action", ""), o.value("arg", ""), body_text()));
  });
  // The client audit: the report settings, the market request and the prompts
  // come on standard input.
  set("report",
      [](const core::Json& o) { bridge::audit::report_word(o.value("action", ""), o.value("arg", ""), body_text()); });
  set("market", [](const core::Json& o) {
    bridge::audit::market_word(o.value("action", ""), o.value("arg", ""), body_text(), lookup_net().prepare);
  });
  set("dataforseo", [](const core::Json& o) {
    bridge::audit::dataforseo_word(o.value("action", ""), o.value("arg", ""), body_text());
  });
  install_page_words(routes);
  install_tool_words(routes);
  install_view_words(routes);
  install_connector_words(routes);
  install_online_words(routes);
  install_app_state(routes);
}

}  // namespace bridge::dispatch
