// Site alerts and the search news digest.
//
//   cwv_grade(m, v)       Good (0), Needs improvement (1) or Poor (2) of a
//                         Core Web Vitals value; none for an absent one
//   cwv_say(m, v)         the value in words ("2.5 s", "180 ms", "0.10")
//   alert_facts(h, src)   what is known of a site now: phone Core Web
//                         Vitals, two weeks of Search Console clicks,
//                         tracked-search positions, the newest crawl and
//                         its newly flagged checks
//   alerts_eval(h, ev)    compares the facts with the site's stored ones,
//                         keeps the alerts raised (alerts.json) and the new
//                         baseline (alerts-state.json), tells them once
//   alerts(action, arg)   the alert list, checking every site, the read
//                         mark, three desktop choices and the tray menu
//   login_item(on, li)    opening at login (a LaunchAgent on the Mac)
//   news(action, nw)      the search engine's incidents, blog posts and
//                         documentation updates, kept six hours in news.json
//
// Alerts are not the crawl alerts of vekra_alerts, which compare two crawls:
// these compare what a site's stored data says at two evaluations.
//
// What other parts of the engine own (the Core Web Vitals view, the search
// data archive, the catalogue, the chat channels, the clock) comes in
// through the structs below, filled at the command's edge; tests fill them
// from fixture files. Everything runs on the calling thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/schedule/schedule.h"
#include "core/http.h"
#include "core/json.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge::alerts {

using core::Json;

// ---- Grading ------------------------------------------------------------------

// A value is a number or a decimal number as text. Throws core::Error
// ("KeyError") for a present value of an unknown metric and ("ValueError")
// for a value that is not a number.
std::optional<int> cwv_grade(std::string_view m, const Json& v);
// "no data" for null; lcp in seconds with one decimal, inp in whole
// milliseconds (half to even), anything else with two decimals.
std::string cwv_say(std::string_view m, const Json& v);

// ---- Facts ----------------------------------------------------------------------

// The stored data a site's facts are read from. An unset view reads as
// failing, so its fact is left out.
struct Sources {
  std::function<Json(const std::string& host)> cwv;          // the Core Web Vitals view ("get")
  std::function<Json(const std::string& host)> gsc_archive;  // the Search Console archive ("get")
  std::function<Json(const std::string& host)> tracked;      // the tracked searches ("get")
  std::function<std::vector<Json>()> crawls;                 // the catalogue, newest start first
  std::function<Json(const std::string& folder)> flags;      // schedule::flags_of
  std::string runs;                                          // the crawls folder
};

// {"cwv", "gsc", "tracked", "crawl"}, each only when its data exists. Never
// throws for missing or damaged data: each of the four steps stands alone.
Json alert_facts(const std::string& h, const Sources& src);

// ---- Evaluation -------------------------------------------------------------------

inline constexpr int LIST_MAX = 300;  // records kept in alerts.json

struct Eval {
  std::string data;  // the data folder
  std::string runs;  // the crawls folder (the chat routes' portfolios)
  Sources sources;
  schedule::Notices notices;  // desktop notices (VEKRA_NOTIFY_LOG)
  bool no_chat = false;       // VEKRA_NO_CHAT
  // Posts one chat notice; failures are ignored. Unset: no chat notice.
  std::function<void(const std::string& title, const std::vector<std::string>& lines, const std::string& host)> chat;
  std::function<Json()> companion_state;  // unset: the notices stay on
  std::function<double()> now;            // unset: the wall clock
};

// Raises the site's alerts, stores them and its new baseline, tells them
// (unless quiet) and returns the records raised, in order. The data lock
// "alerts" is held from the state's read to its write, so two evaluations
// never lose each other's baselines. The list is written before the state:
// a list that cannot be written leaves the old baseline, and the alerts are
// raised again next time rather than lost. Throws when a file cannot be
// written.
Json alerts_eval(const std::string& h, const Eval& ev, bool quiet = false);

// The notices of a list of new records (the desktop ones unless turned off
// in the companion state, then the chat one); exposed for its tests.
void tell(const std::string& h, const Json& records, const Eval& ev);

// ---- Opening at login ------------------------------------------------------------------

struct Login {
  vekra_paths::Os os = vekra_paths::OS;
  std::string home;  // the user's home folder
  std::string self;  // the absolute path of the engine's own file
};
// The application bundle of an engine file: everything up to the first
// ".app" directly followed by "/Contents/"; none outside a bundle.
std::optional<std::string> bundle_of(const std::string& self);
// The LaunchAgent's property list for a bundle.
std::string login_plist(const std::string& bundle);
std::string login_path(const Login& li);
// Writes or removes the agent; refuses off the Mac and outside a bundle
// (core::ExitRequest).
void login_item(bool on, const Login& li);

// ---- The alerts command ----------------------------------------------------------------

inline constexpr double SNAPSHOT_AGE = 72000;  // seconds before Core Web Vitals are fetched again
inline constexpr double SOON = 3600;           // seconds ahead a scheduled crawl counts as soon
inline constexpr double WAIT_FRESH = 180;      // seconds a waiting marker is shown
inline constexpr size_t ANSWER_ALERTS = 100;
inline constexpr size_t MENU_LINES = 5;
inline constexpr size_t LINE_LEN = 90;

struct Command {
  Eval eval;
  Login login;
  std::function<Json()> sites;                                           // bridge::sites
  std::function<std::optional<std::string>(const std::string&)> secret;  // the secret store
  std::function<void(const std::string& host)> cwv_check;                // cwv("check"); unset: skipped
  std::function<void(const std::string& host)> tracked_refresh;          // unset: skipped
  std::function<Json()> running;                                         // bridge::running
  std::function<Json()> companion_state;
  // Reads, changes and writes the companion state under its lock; returns
  // the state written.
  std::function<Json(const std::function<void(Json& st)>& change)> companion_update;
  std::function<void()> companion_quiet;
  // The shared-link upkeep: follow_state, follow_prune, follow_save under
  // the data lock "follow". Unset: none.
  std::function<void()> follow_upkeep;
  std::function<double()> now;  // unset: the wall clock
};

// The snapshot folder of a site's Core Web Vitals: DATA/cwv/KEY, the key
// as the property views name it (vekra_paths::view_key).
std::string cwv_dir(const std::string& data, const std::string& host);
// The newest modification time of its snapshot files (0: none).
double newest_snapshot(const std::string& dir);
// "9:05 PM" for a moment, in the machine's local time.
std::string clock_text(double t);

Json alerts(const std::string& action, const std::string& arg, const Command& c);

// ---- This engine's bindings ----------------------------------------------------------

// What the program binds at its start from parts above or beside the bridge:
// the Core Web Vitals view's actions ("get" reads, "check" fetches first)
// and the chat notice of the alerts. Unset: not part of this build, so the
// Core Web Vitals fact and refresh, or the chat notice, are left out.
struct Bindings {
  std::function<Json(const std::string& action, const std::string& host)> cwv;
  std::function<void(const std::string& title, const std::vector<std::string>& lines, const std::string& host)> chat;
};
Bindings& bindings();

// The evaluation, the command and the news over this engine's context.
// `notice_log` is VEKRA_NOTIFY_LOG's text and `no_chat` whether VEKRA_NO_CHAT
// is set, both read at the edge.
Eval eval_here(const std::string& notice_log, bool no_chat);
Command command_here(const std::string& notice_log, bool no_chat);

// ---- News ----------------------------------------------------------------------------

inline constexpr double NEWS_FRESH = 21600;  // seconds the cache answers
inline constexpr size_t NEWS_BODY_MAX = 5u << 20;

struct News {
  std::string data;
  std::string status, blog, docs;                     // the three addresses
  std::string dashboard_root;                         // the status dashboard's site, ending in "/"
  std::string developer_root;                         // the developer site, ending in "/"
  double timeout = 15;                                // seconds to connect and per read
  std::function<void(core::http::Request&)> prepare;  // tests: the farm's names
  std::function<double()> now;
};
// The addresses of this engine (ctx().NEWS_SRC) and the two fixed roots.
News news_here(const std::string& data, const std::map<std::string, std::string>& src);
Json news(const std::string& action, const News& nw);

}  // namespace bridge::alerts
