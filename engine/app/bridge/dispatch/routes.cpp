// The routes table: every command word and the operation it calls. Later
// parts of the engine fill in a handler where the "needs" text stands today.
#include <cstdio>
#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/dispatch/command_table.h"
#include "app/bridge/dispatch/dispatch.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_runlog/vekra_runlog.h"

namespace bridge::dispatch {
namespace {

using core::Json;

// What each word's operation needs, worded for the not-built sentence.
const std::pair<const char*, const char*> NEEDS[] = {
    {"sites", "the crawl catalogue"},
    {"site", "the crawl pack"},
    {"icon", "the site look-ups"},
    {"subdomains", "the site look-ups"},
    {"update-check", "the update feed"},
    {"backlinks", "the backlink providers"},
    {"prompts", "the AI prompts"},
    {"resume", "the crawl jobs"},
    {"aireview", "the job runner"},
    {"recheck", "the job runner"},
    {"refetch", "the crawl jobs"},
    {"crawl", "the crawl jobs"},
    {"import", "the crawler-export import"},
    {"sfcrawl", "the crawler-export import"},
    {"publish", "the crawl pack"},
    {"botview", "the bot view"},
    {"logs", "the server-log analysis"},
    {"ranges", "the crawler IP ranges"},
    {"tools", "the tool installer"},
    {"import-preview", "the crawler-export import"},
    {"variants", "the site look-ups"},
    {"siteinfo", "the site look-ups"},
    {"export", "the exports"},
    {"ask", "the question box"},
    {"chrome", "the browser discovery"},
    {"crawl-data", "the crawl pack"},
    {"page", "the page store"},
    {"send", "the tracker sending"},
    {"dashboards", "the app-state stores"},
    {"projects", "the app-state stores"},
    {"prefs", "the app-state stores"},
    {"source-search", "the page store"},
    {"drives", "the connections"},
    {"exportroute", "the exports"},
    {"extract", "the custom extractions"},
    {"market", "the market data"},
    {"graph", "the link graph"},
    {"schedule", "the scheduler"},
    {"report", "the PDF report"},
    {"sitemap", "the sitemap tools"},
    {"siteaccess", "the site access"},
    {"robots", "the robots.txt tester"},
    {"linkscore", "the link graph"},
    {"exportall", "the exports"},
    {"urllist", "the URL lists"},
    {"compare2", "the crawl comparison"},
    {"issuediff", "the crawl comparison"},
    {"analysis", "the analyses store"},
    {"plan", "the crawl plan"},
    {"sitescompare", "the crawl comparison"},
    {"cwv", "the data sources"},
    {"gscarchive", "the data sources"},
    {"ga4archive", "the data sources"},
    {"clarity", "the data sources"},
    {"tracked", "the data sources"},
    {"linkops", "the link graph"},
    {"aiprompts", "the AI prompts"},
    {"external", "the crawl pack"},
    {"xlsx", "the workbooks"},
    {"notify", "the notifications"},
    {"history", "the crawl history"},
    {"csvfile", "the exports"},
    {"pagefacts", "the page store"},
    {"crawlsettings", "the crawl settings"},
    {"cloudflare", "the Cloudflare connection"},
    {"dataimport", "the data-file imports"},
    {"crawldelete", "the crawl catalogue"},
    {"leftovers", "the crawl catalogue"},
    {"companion", "the phone companion"},
    {"follow", "the follow links"},
    {"alerts", "the alerts"},
    {"dataforseo", "the data sources"},
    {"crawlctl", "the crawl jobs"},
    {"imgsample", "the page store"},
    {"news", "the news feed"},
    {"chat", "the chat"},
    {"estimate", "the crawl jobs"},
    {"online", "the online account"},
    {"problem", "the problem report"},
    {"slots", "the crawl jobs"},
    {"international", "the crawl pack"},
    {"localseo", "local search"},
    {"scheduled", "the scheduler"},
    {"location", "the app-state stores"},
    {"connections", "the connections"},
    {"tracker", "the connectors"},
    {"sync", "the online account"},
    {"share", "the share files"},
    {"install", "the share files"},
    {"link", "the share links"},
    {"links", "the share links"},
    {"gsheet", "the Google Sheets workbooks"},
    {"files", "the delivery records"},
    {"videos", "the help videos"},
    {"sharefile", "the share files"},
    {"running", "the crawl jobs"},
    {"migrate", "the secret store"},
};

// Gives each word of the command table a route with an empty handler. The handlers are installed
// last because set_handler fills only routes that are already in the list.
std::vector<Route> build() {
  std::vector<Route> r;
  for (const auto& w : table()) {
    // Used for a word that NEEDS does not list, whose sentence then ends with "it needs its
    // operation."
    std::string needs = "its operation";
    // The search does not stop at a match, so if a word were listed twice the later text would
    // win.
    for (const auto& [word, what] : NEEDS)
      if (w.name == word) needs = what;
    r.push_back(Route{w.name, needs, {}});
  }
  install_handlers(r);
  return r;
}

}  // namespace

// Built on the first call and constant from then on, so the pointers that find_route hands out
// into this vector stay valid.
const std::vector<Route>& routes() {
  static const std::vector<Route> r = build();
  return r;
}

// Matches the whole word, case included, and answers null when no route has that name.
const Route* find_route(const std::string& word) {
  for (const auto& r : routes())
    if (r.word == word) return &r;
  return nullptr;
}

// The last call for a word decides, since it replaces the handler set before. A word that has no
// route is passed over without a message, so a misspelt name here shows only later, when the real
// word still answers that it is not built.
void set_handler(std::vector<Route>& routes, const std::string& word, Handler h) {
  for (auto& r : routes)
    if (r.word == word) r.handler = std::move(h);
}

std::string text_opt(const core::Json& opts, const char* key) { return core::json::text_member(opts, key); }

// For "sites" this reads: sites is not in this build yet: it needs the crawl catalogue.
std::string not_built(const Route& r) { return r.word + " is not in this build yet: it needs " + r.needs + "."; }

namespace {
// The one copy of the arguments, written by run and read through command_line.
std::vector<std::string>& given_args() {
  static std::vector<std::string> a;
  return a;
}
}  // namespace

// Empty until run is called. The list starts with the command word, not with a program name, and
// the reference follows whatever the latest run stored.
const std::vector<std::string>& command_line() { return given_args(); }

// Parses the arguments, finds the route by the "cmd" member that parse adds, and calls its
// handler. A plain word ends there; a job word goes on under the run log. Refusals, help and
// handler failures leave as exceptions, so the return value is 0 whenever there is one.
int run(const std::vector<std::string>& argv) {
  // Stored before parsing, so command_line holds the arguments even when parse throws.
  given_args() = argv;
  Json opts = parse(argv);
  const std::string word = opts["cmd"].get<std::string>();
  const Route* r = find_route(word);
  if (!r || !r->handler) throw core::ExitRequest(not_built(*r));
  const Word* w = find_word(word);
  // Only job words reach the run log below; a failure in another word's handler goes straight to
  // the caller.
  if (!w || w->kind != WordKind::Job) {
    r->handler(opts);
    return 0;
  }
  // A job runs under the run log, attached at once when it names a crawl
  // folder that exists; a run log that cannot start is said in one line and
  // leaves the job as it is.
  vekra_runlog::RunLog* log = nullptr;
  // On failure the pointer stays null, and each later use of the log tests it first.
  try {
    log = &vekra_runlog::start(word, argv, VEKRA_VERSION);
  } catch (const std::exception& e) {
    core::out::info(std::string("the run log could not start (") + e.what() + "): this job runs without one");
  }
  auto run_it = opts.find("run");
  // The log is attached only for a non-empty string, so a job without a run, or with an empty one,
  // keeps an unattached log.
  if (log && run_it != opts.end() && run_it->is_string() && !run_it->get<std::string>().empty()) {
    // With an error code, a folder that cannot be examined counts as not being a directory instead
    // of throwing and stopping the job.
    std::error_code ec;
    if (auto folder = bridge::run_folder(run_it->get<std::string>());
        folder && std::filesystem::is_directory(*folder, ec))
      log->attach(*folder);
  }
  try {
    r->handler(opts);
  } catch (...) {
    // Catches everything, so a job that ends itself with ExitRequest is also logged as failed. The
    // flush comes before the rethrow because the caller may end the process, and the bare throw
    // keeps the exception's type for that caller.
    if (log) {
      log->failed(std::current_exception());
      log->flush();
    }
    throw;
  }
  if (log) {
    // Reached only when the handler returned, so a log without this line belongs to a job that
    // threw or was cut off.
    log->note("=== ended " + core::time::iso_local(core::time::now()));
    log->flush();
  }
  return 0;
}

}  // namespace bridge::dispatch
