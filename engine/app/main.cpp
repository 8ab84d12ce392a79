// The engine entry. `vekra-engine WORD ARGS...` runs one command word;
// `vekra-engine vekra_MODULE ARGS...` runs that engine module as a child
// process. Both tables are explicit: a module exists when it is listed in
// MODULES, a word when the command table declares it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/bridge/alerts/alerts.h"
#include "app/bridge/archive/archive.h"
#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/connectors/connectors.h"
#include "app/bridge/dispatch/dispatch.h"
#include "app/bridge/dispatch/export_word.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/lookups/lookups.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/stored_crawls.h"
#include "app/bridge/pages/pages.h"
#include "app/bridge/remote/companion.h"
#include "app/bridge/remote/follow.h"
#include "app/bridge/schedule/schedule.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/catalogue.h"
#include "app/bridge/views/views.h"
#include "checks/base/base.h"
#include "checks/history/history.h"
#include "core/args.h"
#include "core/env.h"
#include "core/errors.h"
#include "core/json.h"
#include "vekra_alerts/vekra_alerts.h"
#include "vekra_ask/vekra_ask.h"
#include "vekra_audit/vekra_audit.h"
#include "vekra_backlinks/vekra_backlinks.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_chat/vekra_chat.h"
#include "vekra_checks/vekra_checks.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_cli/vekra_cli.h"
#include "vekra_cloudflare/vekra_cloudflare.h"
#include "vekra_connect/vekra_connect.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_dataimport/vekra_dataimport.h"
#include "vekra_diagnose/vekra_diagnose.h"
#include "vekra_export/vekra_export.h"
#include "vekra_fetch/vekra_fetch.h"
#include "vekra_import/vekra_import.h"
#include "vekra_library/vekra_library.h"
#include "vekra_lighthouse/vekra_lighthouse.h"
#include "vekra_link/vekra_link.h"
#include "vekra_local/vekra_local.h"
#include "vekra_logformats/vekra_logformats.h"
#include "vekra_logs/vekra_logs.h"
#include "vekra_markdown/vekra_markdown.h"
#include "vekra_market/vekra_market.h"
#include "vekra_mcp/vekra_mcp.h"
#include "vekra_online_sync/vekra_online_sync.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_pages/vekra_pages.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_prompts/vekra_prompts.h"
#include "vekra_ranges/vekra_ranges.h"
#include "vekra_render/vekra_render.h"
#include "vekra_report/vekra_report.h"
#include "vekra_robots/vekra_robots.h"
#include "vekra_secrets/vekra_secrets.h"
#include "vekra_send/vekra_send.h"
#include "vekra_share/vekra_share.h"
#include "vekra_sheet/vekra_sheet.h"
#include "vekra_sources/vekra_sources.h"
#include "vekra_templates/vekra_templates.h"
#include "vekra_tickets/vekra_tickets.h"
#include "vekra_xlsx/vekra_xlsx.h"
#include "vekra_zuvurar/vekra_zuvurar.h"

namespace {

using Args = std::vector<std::string>;
using Entry = int (*)(const Args&);

struct Module {
  std::string_view name;
  Entry entry;
  // The module's command-line table when its positional "run", "folder" or
  // "runs" is a crawl the user names by its folder or by its run name.
  const core::args::Table& (*table)() = nullptr;
};

// The crawls folder of this process: VEKRA_RUNS, else the default one of
// the engine folder this program lies in.
std::string runs_folder() {
  if (const auto runs = core::env::given("VEKRA_RUNS")) return *runs;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return vekra_paths::default_folders(ec ? std::string(".") : exe.parent_path().parent_path().string()).first;
}

// The command line with its crawl positionals made the crawls' folders when
// it names the crawl by its run name (vekra_pages::crawl_folder). A command
// line asking for help, or one the table refuses, is passed on as written,
// for the module to answer.
Args with_crawl_folder(const core::args::Table& t, const Args& args) {
  for (const auto& a : args)
    if (a == "-h" || a == "--help" || a == "--") return args;
  core::Json v;
  try {
    v = core::args::parse(t, args);
  } catch (...) {
    return args;
  }
  const std::string runs = runs_folder();
  bool changed = false;
  auto resolve = [&](core::Json& given) {
    if (!given.is_string()) return;
    const std::string folder = vekra_pages::crawl_folder(runs, given.get<std::string>());
    if (folder == given.get<std::string>()) return;
    given = folder;
    changed = true;
  };
  for (const char* member : {"run", "folder"})
    if (auto it = v.find(member); it != v.end()) resolve(*it);
  if (auto it = v.find("runs"); it != v.end() && it->is_array())
    for (auto& r : *it) resolve(r);
  return changed ? core::args::to_argv(t, v) : args;
}

// A module whose command line begins with the crawl, by its folder or its
// run name, and that reads its arguments itself.
template <int (*Main)(const std::vector<std::string>&)>
int crawl_first(const Args& args) {
  Args a = args;
  if (!a.empty() && !a[0].starts_with("-")) a[0] = vekra_pages::crawl_folder(runs_folder(), a[0]);
  return Main(a);
}

// The chat notices' configuration: every VEKRA_CHAT_* variable, the
// channel addresses VEKRA_CHAT_<ID> among them.
vekra_chat::Config chat_config() {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    const auto eq = kv.find('=');
    if (eq != std::string_view::npos && kv.starts_with("VEKRA_CHAT_"))
      vars.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  return vekra_chat::config(std::move(vars));
}

// The renderer, with what it takes from the environment and the in-page
// audit.
int render_main(const Args& args) {
  vekra_render::Services s;
  const auto test_browser = core::env::get("VEKRA_TEST_BROWSER");
  s.launch = [test_browser] { return vekra_render::launch_options(test_browser); };
  s.site_access = core::env::get("VEKRA_SITE_ACCESS");
  s.audit_page = [](core::Loop& loop, vekra_browser::driver::Page& page, const std::optional<std::string>& axe) {
    return vekra_audit::audit_page(loop, page, axe);
  };
  s.axe_source = [] { return vekra_audit::axe_source(); };
  return vekra_render::main(args, s);
}

// The extra requests, with what their re-render takes from the program: the
// renderer's way of starting the browser and the check base's word count.
int fetch_main(const Args& args) {
  vekra_fetch::Renders r;
  const auto test_browser = core::env::get("VEKRA_TEST_BROWSER");
  r.launch = [test_browser] { return vekra_render::launch_options(test_browser); };
  r.words = [](const core::html::Document& d) { return checks::base::word_count(checks::base::body_text(d)); };
  return vekra_fetch::main(args, r);
}

// The alerts process.
int alerts_main(const Args& args) { return vekra_alerts::main(args); }

// The Lighthouse stage, with the tool, browser and field-data address of
// this machine.
int lighthouse_main(const Args& args) {
  vekra_lighthouse::Config cfg;
  cfg.tools = vekra_audit::tools_dir();
  cfg.chrome = vekra_lighthouse::chrome_program();
  cfg.as_root = ::geteuid() == 0;
  cfg.crux_endpoint = vekra_lighthouse::crux_endpoint(core::env::get("VEKRA_CRUX_ENDPOINT"));
  return vekra_lighthouse::main(args, cfg);
}

// The backlinks process, with the providers' addresses from the environment.
int backlinks_main(const Args& args) {
  std::map<std::string, std::string> vars;
  for (const auto& [name, slot] : vekra_backlinks::endpoint_variables())
    if (auto v = core::env::get(name)) vars[name] = *v;
  vekra_backlinks::Services s;
  s.client.endpoints = vekra_backlinks::endpoints_from(vars);
  return vekra_backlinks::main(args, s);
}

// The SEO Gets client's command line, with its endpoint and key variable.
int zuvurar_main(const Args& args) {
  return vekra_zuvurar::main(
      args, vekra_zuvurar::setup_from(core::env::get("VEKRA_ZUVURAR_MCP"), core::env::get("VEKRA_ZUVURAR_KEY")));
}

// The tracker sending, with its connection from the environment.
int send_main(const Args& args) { return vekra_send::main(args, core::env::get("VEKRA_TRACKER")); }

// The data sources' services: the endpoint table from the environment, the
// data folder, the chosen Google account and the crawl view over the crawl's
// read object, with the check base's body text.
vekra_sources::Services sources_services() {
  std::map<std::string, std::string> vars;
  for (const auto& [name, slot] : vekra_sources::endpoint_variables())
    if (auto v = core::env::get(name)) vars[name] = *v;
  vekra_sources::Services s;
  s.endpoints = vekra_sources::endpoints_from(vars);
  s.data_dir = bridge::ctx().DATA;
  s.google_account = core::env::get("VEKRA_GOOGLE_ACCOUNT");
  s.crawl = [](const std::string& run) {
    auto c = std::make_shared<vekra_crawldb::Crawl>(run);
    vekra_sources::CrawlView v;
    v.indexable = c->indexable().items();
    for (const auto& [u, n] : c->inlinks_all()) v.inlinks[u] = n;
    c->resp(std::string_view(c->start()));  // loads the responses, so every fetched URL has its id
    for (vekra_crawldb::UrlId id = 0; id < c->url_count(); ++id)
      if (c->resp(id)) v.fetched.push_back(c->url_of(id));
    v.text = [c](const std::string& u) -> std::string {
      auto raw = c->raw(u);
      if (!raw || raw->empty()) return "";
      try {
        auto doc = vekra_crawl::parse_html(*raw, c->encoding(u, *raw));
        return checks::base::body_text(doc);
      } catch (const std::exception&) {
        return "";  // a body that does not decode or parse has no text
      }
    };
    v.heads = [c](const std::string& u) -> std::pair<std::string, std::string> {
      const auto r = c->resp(std::string_view(u));
      if (!r) return {};
      return {std::string(r->title), std::string(r->h1)};
    };
    return v;
  };
  s.body_text = [](const core::html::Document& d) { return checks::base::body_text(d); };
  return s;
}

int sources_main(const Args& args) { return vekra_sources::main(args, sources_services()); }

// The workbook module, with the crawl pack from above its layer, the Google
// interfaces' addresses from the environment and the Google sign-in of the
// data sources (its account store, tokens and Drive sentences).
vekra_xlsx::DriveServices xlsx_services() {
  vekra_xlsx::DriveServices s;
  s.pack = [](const std::string& run) { return vekra_pack::Stream::open(run); };
  for (auto [name, slot] : {std::pair{"VEKRA_GOOGLE_DRIVE_API", &s.endpoints.drive},
                            {"VEKRA_GOOGLE_UPLOAD_API", &s.endpoints.upload},
                            {"VEKRA_GOOGLE_SHEETS_API", &s.endpoints.sheets},
                            {"VEKRA_GOOGLE_DOCS", &s.endpoints.docs}})
    if (auto v = core::env::get(name); v && !v->empty()) *slot = *v;
  s.google.store = [] { return vekra_sources::google_store(vekra_sources::system_secrets()); };
  s.google.token = [](const std::string& account) -> std::optional<std::string> {
    try {
      return vekra_sources::google_token(sources_services(), account);
    } catch (const core::Error& e) {
      // A refused refresh token: the account must sign in again.
      if (e.kind() != "TokenError") throw;
      throw core::ExitRequest(*vekra_sources::drive_said(401, "", account));
    }
  };
  s.google.drive_said = [](int code, const std::string& raw, const std::string& account) {
    return vekra_sources::drive_said(code, raw, account).value_or("");
  };
  return s;
}

int xlsx_main(const Args& args) { return vekra_xlsx::main(args, xlsx_services()); }

// The audit workbook's Google Sheet: the same Google sign-in and interface
// addresses as the all-flags workbook's, and real waits between attempts.
vekra_sheet::SendServices sheet_services() {
  vekra_sheet::SendServices s;
  const vekra_xlsx::DriveServices x = xlsx_services();
  s.hosts = {x.endpoints.drive, x.endpoints.upload, x.endpoints.sheets, x.endpoints.docs};
  s.store = x.google.store;
  s.token = x.google.token;
  s.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
  return s;
}

int sheet_main(const Args& args) {
  return vekra_sheet::main(
      args, [](const std::string& run) { return vekra_pack::Stream::open(run); }, sheet_services(),
      bridge::ctx().DATA);
}

// The export module with the crawl pack and the computer's clock.
int export_main(const Args& args) {
  vekra_export::Services s;
  s.pack = [](const std::string& run) { return vekra_pack::Stream::open(run); };
  return vekra_export::main(args, s);
}

// The report, with the crawl pack from above its layer and the tests'
// confined browser; the check library's catalogue is read as it starts.
int report_main(const Args& args) {
  vekra_report::init();
  vekra_report::Services s;
  s.pack = [](const std::string& run) { return vekra_pack::Stream::open(run); };
  const auto test_browser = core::env::get("VEKRA_TEST_BROWSER");
  s.launch = [test_browser] { return vekra_render::launch_options(test_browser); };
  return vekra_report::main(args, s);
}

// The share links, with their folders and piece size from the environment,
// the share-service client of this process and the crawl pack's site bundle.
int link_main(const Args& args) {
  vekra_link::Settings s;
  s.RUNS = bridge::ctx().RUNS;
  s.DATA = bridge::ctx().DATA;
  s.PIECE = vekra_link::piece_setting(core::env::get("VEKRA_LINK_PIECE"));
  s.mirror = vekra_mirror::process_setup();
  s.mirror.data = s.DATA;
  vekra_link::Services sv;
  sv.pack_site = [](const std::vector<std::string>& runs, const std::vector<std::string>& labels,
                    const std::function<void(const core::Json&)>& each) {
    return vekra_pack::pack_site_gz(runs, labels, each);
  };
  return vekra_link::main(args, s, sv, [] {
    std::string in;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) in.append(buf, n);
    return in;
  });
}

// The Clarity module, with the data folder the engine and the data sources
// share.
vekra_clarity::Services clarity_services() {
  vekra_clarity::Services s;
  s.data_dir = bridge::ctx().DATA;
  return s;
}

int clarity_main(const Args& args) { return vekra_clarity::main(args, clarity_services()); }

// The Cloudflare logs' command, with its addresses, data folder and token
// sources from the environment.
int cloudflare_main(const Args& args) { return vekra_cloudflare::main(args, vekra_cloudflare::from_env()); }

// The connections process: its folders and endpoints from the environment,
// the data sources', Clarity's and the chat notices' services of this
// engine, and standard input for the keys and site choices.
int connect_main(const Args& args) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string bin = ec ? std::string(".") : exe.parent_path().string();
  const std::string here = ec ? std::string(".") : exe.parent_path().parent_path().string();
  vekra_connect::Services s;
  s.cfg = vekra_connect::config(core::env::get("VEKRA_GOOGLE_CLIENT"), core::env::get("VEKRA_HOME_DATA"), bin, here);
  s.endpoints = vekra_connect::endpoints_from(core::env::get("VEKRA_CONNECT_ENDPOINTS"));
  s.sources = sources_services();
  s.clarity = clarity_services();
  s.clarity.secrets = s.sources.secrets;
  s.chat = chat_config();
  s.cloudflare = vekra_cloudflare::from_env();
  s.cloudflare.secret = s.sources.secrets.get;
  s.zuvurar = vekra_zuvurar::setup_from(core::env::get("VEKRA_ZUVURAR_MCP"), core::env::get("VEKRA_ZUVURAR_KEY"));
  s.input = [] {
    std::string in;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) in.append(buf, n);
    return in;
  };
  return vekra_connect::main(args, s);
}

// The data-file imports, with the data folder the engine and the data
// sources share.
vekra_dataimport::Services dataimport_services() {
  return vekra_dataimport::Services{bridge::ctx().DATA, {}, bridge::ctx().RUNS};
}

int dataimport_main(const Args& args) { return vekra_dataimport::main(args, dataimport_services()); }

// The share file's folders as this engine finds them at start: the engine
// folder holds bin/, where this program lies.
// The online sync's own command line, with the crawler's free-space floor.
int online_sync_main(const Args& args) {
  auto s = vekra_online_sync::process_setup(bridge::ctx().HOME);
  s.disk_floor = bridge::disk_floor();
  return vekra_online_sync::main(args, s);
}

int share_main(const Args& args) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string here = ec ? std::string(".") : exe.parent_path().parent_path().string();
  auto [runs, data] = vekra_paths::default_folders(here);
  vekra_share::set_folders({runs, data});
  return vekra_share::main(args);
}

// The market study, with its data folder, the DataForSEO address and the
// switch that turns paid calls off, from the environment.
int market_main(const Args& args) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  vekra_market::Setup s;
  s.data_dir = vekra_paths::data_dir(ec ? std::string(".") : exe.parent_path().parent_path().string());
  s.paid.no_paid = core::env::given("VEKRA_NO_PAID").has_value();
  s.paid.dfs = sources_services().endpoints.dfs;
  return vekra_market::main(args, s);
}

// Local search, with its data folder, the DataForSEO address and the switch
// that turns paid calls off, from the environment.
vekra_local::Setup local_setup() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  vekra_local::Setup s;
  s.data_dir = vekra_paths::data_dir(ec ? std::string(".") : exe.parent_path().parent_path().string());
  s.paid.no_paid = core::env::given("VEKRA_NO_PAID").has_value();
  s.paid.dfs = sources_services().endpoints.dfs;
  return s;
}

int local_main(const Args& args) { return vekra_local::main(args, local_setup()); }

// The bot view, with its live lines switched on from the environment.
int botview_main(const Args& args) { return vekra_botview::main(args, core::env::get("VEKRA_LIVE") == "1"); }

// The command-line tool, with this program as the engine it starts: the
// engine folder holds bin/, where this program lies.
int cli_main(const Args& args) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string program = ec ? std::string("vekra-engine") : exe.string();
  const std::string home = ec ? std::string(".") : exe.parent_path().parent_path().string();
  // The tool's crawls are the desktop's, in the user's data folder.
  const vekra_paths::UserFolders folders = vekra_paths::user_folders(home);
  return vekra_cli::main(args, {program, home, folders.runs, folders.problem, folders.data});
}

// The agent server, with this program as the engine it starts and the
// folders it serves: the engine folder holds bin/, where this program lies.
int mcp_main(const Args& args) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  vekra_mcp::Setup s;
  s.program = ec ? std::string("vekra-engine") : exe.string();
  s.here = ec ? std::filesystem::path(".") : exe.parent_path().parent_path();
  auto [runs, data] = vekra_paths::default_folders(s.here.string());
  s.runs = runs;
  const auto data_env = core::env::given("VEKRA_DATA");
  s.data = data_env ? std::filesystem::path(*data_env) : s.runs / "_app";
  s.trash = core::env::given("VEKRA_TRASH").value_or("");
  return vekra_mcp::main(args, s, data_env);
}

// The prompt run, with the page store of the program layer (the site's host
// and the stored pages), the secret store, the data folder and the
// providers' addresses from the environment.
int prompts_main(const Args& args) {
  vekra_prompts::Services s;
  s.host_of_run = [](const std::string& run) { return bridge::host_of_run(run); };
  s.stored_html = [](const std::string& run) {
    auto store = std::make_shared<bridge::StoredHtml>(bridge::stored_html(run));
    return vekra_prompts::StoredPages{store->urls(), [store](const auto& fn) { store->walk(fn); }};
  };
  s.secret = [](const std::string& item) { return vekra_secrets::secret_get(item); };
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  s.data = vekra_paths::default_folders(ec ? std::string(".") : exe.parent_path().parent_path().string()).second;
  s.endpoints = vekra_prompts::endpoints([](const std::string& name) { return core::env::get(name); });
  return vekra_prompts::main(args, s);
}

// The question box as a process: its key is VEKRA_ASK_KEY alone.
int ask_main(const Args& args) {
  auto env = [](const std::string& name) { return core::env::get(name); };
  return vekra_ask::main(args, vekra_ask::setup(env), env("VEKRA_ASK_KEY"));
}

// The crawler-export import, grading with the live site's sitemaps and pages.
int import_main(const Args& args) { return vekra_import::main(args, vekra_import::grade_services()); }

// The crawler IP-range lists of this process: VEKRA_RANGES_DIR, else
// "_ranges" in the crawls folder.
int ranges_main(const Args& args) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string here = ec ? std::string(".") : exe.parent_path().parent_path().string();
  const auto runs = core::env::given("VEKRA_RUNS");
  return vekra_ranges::main(args, vekra_ranges::here(core::env::given("VEKRA_RANGES_DIR"),
                                                     runs ? *runs : vekra_paths::default_folders(here).first));
}

// The server-log analysis, with the range lists of this process and this
// computer's resolver for --rdns.
int logs_main(const Args& args) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string here = ec ? std::string(".") : exe.parent_path().parent_path().string();
  const auto runs = core::env::given("VEKRA_RUNS");
  const auto resolver = vekra_logs::system_resolver();
  vekra_logs::Setup s;
  s.ranges =
      vekra_ranges::here(core::env::given("VEKRA_RANGES_DIR"), runs ? *runs : vekra_paths::default_folders(here).first);
  s.resolver = resolver.get();
  return vekra_logs::main(args, s);
}

// Engine modules that run as child processes, by module word, sorted by name.
const Module MODULES[] = {
    {"vekra_alerts", alerts_main},
    {"vekra_ask", ask_main},
    {"vekra_backlinks", backlinks_main, &vekra_backlinks::Args::table},
    {"vekra_botview", botview_main, &vekra_botview::Command::table},
    {"vekra_checks", vekra_checks::main, &vekra_checks::Args::table},
    {"vekra_clarity", clarity_main},
    {"vekra_cli", cli_main},
    {"vekra_cloudflare", cloudflare_main},
    {"vekra_connect", connect_main},
    {"vekra_crawl", vekra_crawl::main},
    {"vekra_dataimport", dataimport_main},
    {"vekra_diagnose", crawl_first<vekra_diagnose::main>},
    {"vekra_export", export_main, &vekra_export::table},
    {"vekra_fetch", fetch_main, &vekra_fetch::Options::table},
    {"vekra_import", import_main},
    {"vekra_lighthouse", lighthouse_main, &vekra_lighthouse::Options::table},
    {"vekra_link", link_main},
    {"vekra_markdown", crawl_first<vekra_markdown::main>},
    {"vekra_local", local_main},
    {"vekra_logformats", vekra_logformats::main},
    {"vekra_logs", logs_main, &vekra_logs::Args::table},
    {"vekra_market", market_main},
    {"vekra_mcp", mcp_main},
    {"vekra_pack", vekra_pack::main, &vekra_pack::Args::table},
    {"vekra_prompts", prompts_main, &vekra_prompts::Args::table},
    {"vekra_ranges", ranges_main},
    {"vekra_render", render_main, &vekra_render::RunOptions::table},
    {"vekra_report", report_main, &vekra_report::Args::table},
    {"vekra_robots", vekra_robots::main},
    {"vekra_send", send_main, &vekra_send::Args::table},
    {"vekra_online_sync", online_sync_main},
    {"vekra_share", share_main},
    {"vekra_sheet", sheet_main, &vekra_sheet::Args::table},
    {"vekra_sources", sources_main, &vekra_sources::Args::table},
    {"vekra_tickets", vekra_tickets::main, &vekra_tickets::Args::table},
    {"vekra_xlsx", xlsx_main, &vekra_xlsx::Args::table},
    {"vekra_zuvurar", zuvurar_main},
};

// The catalogue's choice of the crawl that a check run compares with: the
// usual previous crawl of the same host, chosen among the crawls that
// started before the one being checked.
std::optional<std::string> catalogue_previous(const checks::history::Asking& a) {
  std::string host;
  try {
    host = bridge::host_of(a.start);
  } catch (const core::Error&) {
    return std::nullopt;  // a start address without a usable host has no site to look up
  }
  std::vector<core::Json> before;
  for (auto& r : bridge::crawls()) {
    auto t = r.find("started_at");
    if (t != r.end() && t->is_number() && t->get<double>() < a.started_at) before.push_back(std::move(r));
  }
  auto [rec, why] = bridge::previous_crawl(host, a.run, before);
  if (!rec) return std::nullopt;
  return (std::filesystem::path(bridge::ctx().RUNS) / rec->value("run", "")).string();
}

}  // namespace

int main(int argc, char** argv) {
  core::init_process();
  vekra_paths::init();
  // Configuration the modules take from here rather than from the environment.
  if (const auto dir = core::env::given("VEKRA_CHECKS_DIR")) vekra_library::init(std::filesystem::path(*dir));
  checks::history::bind_catalogue(catalogue_previous);
  vekra_clarity::init(core::env::get("VEKRA_CLARITY_API"), core::env::get("VEKRA_CLARITY_AI_API"));
  // The crawl job's data-sources step applies the site's kept data files.
  bridge::data_import_apply() = [](const std::string& run, const std::vector<std::string>& skip) {
    return vekra_dataimport::apply(dataimport_services(), run, std::set<std::string>(skip.begin(), skip.end()));
  };
  // The import preview answers in the engine's own process.
  bridge::import_preview_module() = [](const std::string& path, const std::optional<core::Json>& mapping) {
    return vekra_import::preview(path, mapping ? *mapping : core::Json(nullptr));
  };
  vekra_xlsx::init(core::env::get("VEKRA_XLSX_CAP"), core::env::get("VEKRA_XLSX_HTML_CAP"));
  vekra_sheet::init(core::env::get("VEKRA_SHEET_CELLS"), core::env::get("VEKRA_SHEET_URLS"), core::env::get("VEKRA_SHEET_FLAGS"));
  Args args(argv + 1, argv + argc);
  if (!args.empty()) {
    for (const auto& m : MODULES)
      if (m.entry && args[0] == m.name)
        return core::run_guarded(args[0], [&] {
          Args rest(args.begin() + 1, args.end());
          return m.entry(m.table ? with_crawl_folder(m.table(), rest) : rest);
        });
  }
  return core::run_guarded("vekra-engine", [&] {
    bridge::InitParams params;
    for (const auto& m : MODULES) params.modules.emplace_back(m.name);
    bridge::Context& c = bridge::init(params);
    // Services that the job runner reaches through its context.
    c.services.crawls = [] { return bridge::crawls(); };
    c.services.extract_after = [](const std::string& run) { bridge::extract_after(run); };
    c.services.follow_wake = [](const std::string& run) { bridge::follow_wake(run); };
    c.services.sync_trackers = [](const std::string& run, bool on) { bridge::sync_trackers(run, on); };
    // The companion reads the kept Search Console days and tracked searches.
    bridge::companion_views().gsc_archive = [](const std::string& host) {
      return bridge::archive::gsc_archive(bridge::archive::env_here(), "get", host);
    };
    bridge::companion_views().cwv = [](const std::string& host) {
      return bridge::views::cwv(bridge::views::env_here(), "get", host);
    };
    bridge::alerts::bindings().cwv = [](const std::string& action, const std::string& host) {
      return bridge::views::cwv(bridge::views::env_here(), action, host);
    };
    bridge::companion_views().tracked = [](const std::string& host) {
      return bridge::archive::tracked(bridge::archive::env_here(), "get", host);
    };
    c.services.sources = [](const std::string& run, const std::string& host, double cap) {
      bridge::sources(run, host, cap);
    };
    c.services.chat_notice = [chat = chat_config(), &c](const core::Json& rec) {
      auto [title, lines] = vekra_chat::crawl_lines(rec);
      auto host = rec.find("host");
      vekra_chat::send(chat, c.DATA, "crawls", title, lines,
                       host != rec.end() && host->is_string() ? host->get<std::string>() : "", c.RUNS);
    };
    // The site alerts' chat notice, routed as the crawl-end notice is.
    bridge::alerts::bindings().chat = [chat = chat_config(), &c](const std::string& title,
                                                                 const std::vector<std::string>& lines,
                                                                 const std::string& host) {
      vekra_chat::send(chat, c.DATA, "alerts", title, lines, host, c.RUNS);
    };
    // Desktop notices (the stalled-step notice among them), or lines in
    // VEKRA_NOTIFY_LOG when that names a file.
    c.services.notify = [log = core::env::get("VEKRA_NOTIFY_LOG").value_or("")](const std::string& title,
                                                                                const std::string& text) {
      bridge::schedule::notify(title, text, bridge::schedule::Notices{nullptr, log});
    };
    bridge::build_xlsx() = [](const std::string& run) { return vekra_xlsx::build(run, {}, xlsx_services().pack); };
    bridge::sheet_send() = [](const core::Json& built, const std::string& account) {
      return vekra_sheet::send(built, account, sheet_services());
    };
    bridge::send_drive() = [](const std::string& run, const std::optional<std::string>& email) {
      return vekra_xlsx::send_drive(run, email, std::nullopt, xlsx_services());
    };
    // The cloudflare word's four actions, each with the configuration read
    // when it is asked.
    auto& cf = bridge::dispatch::cloudflare_seam();
    cf.setup = [](const std::string& host) { return vekra_cloudflare::setup(vekra_cloudflare::from_env(), host); };
    cf.status = [](const std::string& host) { return vekra_cloudflare::status(vekra_cloudflare::from_env(), host); };
    cf.pull = [](const std::string& host) { return vekra_cloudflare::pull(vekra_cloudflare::from_env(), host); };
    cf.remove = [](const std::string& host) { return vekra_cloudflare::remove(vekra_cloudflare::from_env(), host); };
    // Deliveries to the export server's record and Google Drive.
    bridge::dispatch::bind_destinations(c.UPLOAD_ITEM);
    return bridge::dispatch::run(args);
  });
}
