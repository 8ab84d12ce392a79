// The property views: per property (named by its host), the saved analyses
// and the plan kept in the data folder, the Core Web Vitals from the Chrome
// UX Report with their history, the history of robots.txt, sitemaps and page
// values across the property's crawls, the side-by-side comparison of
// crawls, the problem-report archive and the files the interface saves into
// the Downloads folder.
//
// Every operation takes an Env filled at the command's edge (env_here), so
// tests point the folders, the catalogue, the secret store and the Chrome UX
// Report address at stand-ins. Each call reads what it needs afresh; nothing
// is kept between calls. A refusal the user sees is a core::ExitRequest; the
// missing Chrome UX Report key is its own type, NoCruxKey, so the engine's
// callers (the scheduled run, the client audit) can tell it apart.
//
// Stored files in the data folder are written whole (core::fs::write_atomic),
// and the analyses index is changed under the data folder's lock of its
// property.
//
// Thread-safety: no shared state; each call uses its own connections.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/json.h"

namespace bridge::views {

using core::Json;

// What the views read from outside, filled at the command's edge.
struct Env {
  std::string data;       // the data folder
  std::string runs;       // the crawls folder
  std::string downloads;  // the Downloads folder (problem, csvfile)
  // The crawl catalogue, newest first (bridge::crawls).
  std::function<std::vector<Json>()> crawls;
  // A secret item's trimmed text, none when unset.
  std::function<std::optional<std::string>(const std::string& item)> secret;
  // The Chrome UX Report record query; the history query is its sibling.
  std::string crux_endpoint;
  std::string crux_refused;          // why VEKRA_CRUX_ENDPOINT cannot be used (pulls stop with it)
  double crux_timeout = 20;          // seconds per record query
  double crux_history_timeout = 30;  // seconds per history query
  std::function<double()> now;       // the wall clock; empty: core::time::now
  // The problem report's versions and where the window runs.
  std::function<std::string()> app_version;
  bool online = false;  // VEKRA_ONLINE is 1
  // Where the problem report's read-me asks the user to send it.
  std::string support_email = "support@vekra.app";
};
// The views' environment for this engine process: the bridge's folders and
// catalogue, the secret store, VEKRA_CRUX_ENDPOINT, VEKRA_DOWNLOADS (through
// the paths service), VEKRA_ONLINE and VEKRA_SUPPORT_EMAIL. Called at the
// edges only.
Env env_here();

// The name of a property's entries in the data folder (vekra_paths::view_key):
// "" for a host with no allowed character or only dots.
std::string property_key(const std::string& host);

// ---- saved analyses (DATA/analyses/KEY) --------------------------------------

inline constexpr size_t ANALYSIS_TEXT_MAX = 400000;  // bytes returned inline

// action add|update|delete (anything else only lists); text: the body.
Json analyses(const Env& env, const std::string& action, const std::string& host, const std::string& text = "");

// ---- plans (DATA/plans/KEY.json) ---------------------------------------------

// action put stores the body's plan; anything else answers the plan, the
// newest plan kept in one of the property's crawl folders, or {"items": []}.
Json plan(const Env& env, const std::string& action, const std::string& host, const std::string& text = "");

// ---- Core Web Vitals (DATA/cwv/KEY) ------------------------------------------

inline constexpr int CWV_GROUPS = 20;
inline constexpr int CWV_URLS = 50;
inline constexpr int CWV_LINKED = 10;
inline constexpr int CWV_CRAWLS = 12;
inline constexpr int CWV_SNAPSHOTS = 60;
inline constexpr double CWV_HISTORY_AGE = 518400;  // six days
inline constexpr int CWV_LIMIT_PER_MINUTE = 150;
inline constexpr const char* CRUX_KEY_ITEM = "vekra-crux-key";
inline constexpr const char* NO_CRUX_KEY = "no Chrome UX Report key: add yours in Settings, Connections";

// The stop of a "check" without a key.
struct NoCruxKey : core::ExitRequest {
  NoCruxKey() : core::ExitRequest(std::string(NO_CRUX_KEY)) {}
};

// Pages per template group for the property key (0 to 3, default 2), from
// the crawl settings in the data folder; never fails.
int cwv_per_group(const Env& env, const std::string& key);

// The Core Web Vitals view: "check" pulls (origin on phone and desktop, up
// to CWV_URLS pages on phone), writes a snapshot and refreshes the history
// when due, then answers; any other action only answers. Without a key,
// "check" throws NoCruxKey before any query.
Json cwv(const Env& env, const std::string& action, const std::string& host);

// The metric names the history asks for, in order.
inline constexpr const char* CRUX_METRICS[] = {"largest_contentful_paint", "interaction_to_next_paint",
                                               "cumulative_layout_shift", "first_contentful_paint",
                                               "experimental_time_to_first_byte"};
// A request function standing in for the service: the request body in, the
// parsed answer out.
using Post = std::function<Json(const Json& body)>;
// The history of an origin and its pages from the history query: one
// series per request (origin on phone, on desktop, each URL on phone);
// `series` is empty when no request was answered.
Json cwv_history(const Env& env, const std::string& key, const std::string& origin,
                 const std::vector<std::string>& urls, const Json& of_tpl, const Post& post = nullptr);

// ---- property history --------------------------------------------------------

inline constexpr int HISTORY_CRAWLS = 24;
inline constexpr size_t HISTORY_CHANGES = 20000;
inline constexpr size_t ROBOTS_TEXT_MAX = 200000;
inline constexpr int HISTORY_SITEMAP_ROWS = 200;

// The robots.txt, sitemaps and page-value changes of a host's 24 latest
// crawls. Two crawls' page values are merged in URL order from their
// databases, so memory stays flat however many pages they hold.
Json property_history(const Env& env, const std::string& host);

// ---- comparison of crawls ----------------------------------------------------

Json sites_compare(const Env& env, const std::vector<std::string>& runs);

// ---- problem report ----------------------------------------------------------

inline constexpr const char* PROBLEM_FILES[] = {"crawl.log",  "crawl.log.1", "job.json",
                                                "phase.json", "ledger.json", "checks_progress.json"};
inline constexpr const char* PROBLEM_NOT[] = {"crawl.sqlite", "bodies",  "secrets", "keychain",
                                              "online.json",  ".sqlite", ".zst"};

// action list|make; arg: the crawl's run name (make); text: the body.
Json problem(const Env& env, const std::string& action, const std::string& arg, const std::string& text = "");

// ---- files saved for the user ------------------------------------------------

// Saves the content under a cleaned, free name in the Downloads folder:
// {"path", "name"}.
Json csv_file(const Env& env, const std::string& name, const std::string& text);
// The cleaned base name of a suggested file name (no extension).
std::string saved_base(const std::string& name);

}  // namespace bridge::views
