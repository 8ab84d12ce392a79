// The search data archive: each property's Search Console and Analytics 4
// data kept month by month as JSON files in the data folder (gsc/KEY and
// ga4/KEY), so that it outlives the services' own retention; period reports
// over the kept months, each set against the period just before; and up to
// 25 tracked searches per property with their daily clicks, impressions and
// positions (gsc/KEY/tracked.json), with suggestions of more.
//
// Everything runs synchronously on the caller's thread and reads what it
// needs from disk afresh on every call. Requests to Google go one after
// another through vekra_sources (the access token of the site's own account,
// the endpoint table), so tests hand in a secret store and point the
// endpoints at loopback stand-ins. A failure the user can act on is a
// core::ExitRequest whose sentence says what to do next; the in-process
// callers catch it.
//
// Files are written whole through core::fs::write_atomic, so a crash never
// leaves a torn month. tracked.json is changed under the data folder's lock
// of its property, re-read after the request, so a list written meanwhile is
// kept.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/time.h"
#include "vekra_sources/vekra_sources.h"

namespace bridge::archive {

using core::Json;

inline constexpr int GSC_MONTHS = 17;
inline constexpr int GA4_MONTHS = 15;
inline constexpr int TRACKED_MAX = 25;
inline constexpr double TRACKED_EVERY = 72000;  // seconds between due refreshes (20 hours)

// What the archive reads from outside, filled at the command's edge.
struct Env {
  std::string data;                // the data folder
  std::string runs;                // the crawls folder (its _connections.json)
  vekra_sources::Services google;  // endpoints, secret store, the environment's Google account
  std::function<double()> now;     // the wall clock; empty: core::time::now
  double wait = 60;                // seconds one request to Google may take
};
// The archive's environment for this engine process: the bridge's folders,
// the endpoint variables and VEKRA_GOOGLE_ACCOUNT. Called at the edges only.
Env env_here();

// ---- store ----------------------------------------------------------------

// The folder name of a host: lower case, ":" as "_", only a-z, 0-9, ".", "_"
// and "-" kept, at most 253 characters; a leading "www." stays. A key made
// only of dots names no site and becomes the empty key.
std::string archive_key(const std::optional<std::string>& host);
// DATA/kind/key (the kind folder itself for the empty key).
std::string archive_dir(const Env& env, const std::string& kind, const std::string& key);
// Exactly four digits, "-", two digits, ".json".
bool is_month_name(const std::string& name);
// The readable month files of a property, oldest first, placeholders left
// out; never creates a folder.
std::pair<std::string, std::vector<Json>> archive_months(const Env& env, const std::string& kind,
                                                         const std::optional<std::string>& host);
// The kept months' files as archive_months chooses them, with each file's
// `month` only: the rows are checked for form and then let go, so a report
// holds the rows of its own months alone.
struct MonthHead {
  std::string path;
  Json month;
  bool has_month = false;
};
std::pair<std::string, std::vector<MonthHead>> archive_heads(const Env& env, const std::string& kind,
                                                             const std::optional<std::string>& host);
// The site's entry of _connections.json (an empty object when there is none).
Json site_entry(const Env& env, const std::string& key);
std::string gsc_property(const Json& entry);
std::string ga4_property(const Json& entry);
// The two request headers of a pull with the site's own account; stops with
// "connect Google in Settings, Connections" without a token.
vekra_sources::Headers google_headers(const Env& env, const Json& entry);
// A property chosen and a Google sign-in stored (never a request).
bool connected(const Env& env, const std::string& property);
// The Search Console property percent-encoded as a whole for the address.
std::string encode_property(const std::string& property);

// One month of a pull's window.
struct WindowMonth {
  std::string key, first, last, end;  // YYYY-MM, then dates YYYY-MM-DD
  bool recent = false;                // fewer than 35 days since its last day
  bool started = true;                // end is on or after first
};
// The n months up to today's, oldest first.
std::vector<WindowMonth> month_window(const core::time::Date& today, int n);
// Today's local date by the environment's clock.
core::time::Date today(const Env& env);
std::string date_text(const core::time::Date& d);

// ---- periods and sums -------------------------------------------------------

// The period of n months ending at `to` (or the newest kept month) and the
// up to n months before it. n 0: every month up to `to`.
std::pair<std::vector<Json>, std::vector<Json>> period(const std::vector<Json>& months, long long n, const Json& to);
// The same as positions: the current period is [first, end), the previous
// one [prev, first).
struct PeriodSpan {
  size_t prev = 0, first = 0, end = 0;
};
PeriodSpan period_span(const std::vector<Json>& month_keys, long long n, const Json& to);
// Rows summed by their first key_len columns: key, clicks, impressions,
// rate (4 decimals), position (1 decimal, impression-weighted), and the
// previous period's clicks when prev is given; ranked by clicks, then
// impressions, at most `top` (all when negative). Second: the key count.
std::pair<Json, long long> agg(const Json& rows, size_t key_len = 1, const Json* prev = nullptr, long long top = 5000);

// ---- Search Console ------------------------------------------------------------

// "pull" brings the 17-month window up to date, then lists; any other action
// only lists.
Json gsc_archive(const Env& env, const std::string& action, const std::optional<std::string>& host);
// The report of one period of kept months (the request: JSON text or an object).
Json gsc_report(const Env& env, const Json& spec);

// ---- Analytics 4 ------------------------------------------------------------------

Json ga4_archive(const Env& env, const std::string& action, const std::optional<std::string>& host);
Json ga4_report(const Env& env, const Json& spec);

// A report request from the command's text ("" counts as "{}"); not an object fails.
Json spec_of(const std::string& text);

// ---- tracked searches ----------------------------------------------------------------

// "put" replaces the list with the JSON array in text, "pull" fetches the
// daily history of the tracked searches, anything else only reads.
Json tracked(const Env& env, const std::string& action, const std::optional<std::string>& host,
             const std::string& text = "");
// q with each of \ . ^ $ | ? * + ( ) [ ] { } after a backslash.
std::string gsc_regex_escape(const std::string& q);
// Pulls the tracked searches when due (or forced) and notes the outcome in
// last: "tracked" true, or "tracked_error" with a stop's sentence.
void tracked_refresh(const Env& env, const std::string& host, Json& last, bool force = false);

// ---- inner helpers shared by the archive's files ------------------------------------------

namespace detail {
// x as stored: integers stay integers, floats rounded to d decimals by their
// exact value (half to even).
Json rounded(const Json& x, int d);
// a + b keeping whole numbers whole (true and false count as 1 and 0).
Json sum(const Json& a, const Json& b);
double num(const Json& v);
// The month file's object, or nothing when it cannot be read or parsed
// (a byte-order mark counts as unreadable).
std::optional<Json> read_json_file(const std::string& path);
// The one-line written form through an atomic replace.
void write_json_file(const std::string& path, const Json& obj);
// The element at i of a row (an error when the row is shorter).
const Json& at(const Json& row, size_t i);
// One POST of a JSON body; HTTP error statuses raise vekra_sources::HttpError.
Json post(const Env& env, const std::string& url, const Json& body, const vekra_sources::Headers& headers);
}  // namespace detail

}  // namespace bridge::archive
