// Local search: where a site's business ranks on Google Maps from a square
// grid of points around its location, and what the Google profile of each
// of its locations says; both asked of DataForSEO (live or through its task
// queues) within a spending cap, and kept per site in DATA/local/KEY
// (grid.json, grid-history.jsonl, listings.json, pending.json).
//
//   store     the site's local folder, load and
//             save of its JSON files, the clock text, money rounding and the
//             price table; the cost estimate and the grid geometry
//   Run       the paid-call run over vekra_sources::PaidRun (prefix
//             "local-"), ask (live or queued) and collect_ids
//
// Configuration (the data folder, VEKRA_NO_PAID, the DataForSEO address,
// the secret store) is read at the edge and handed in as a Setup.
//
// Thread-safety: every function runs on its caller's thread and keeps no
// state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_local {

using core::Json;

// ---- constants ----------------------------------------------------------------

// The date of the price table; every answer that states prices carries it.
inline constexpr std::string_view READ = "November 21, 2026";
inline constexpr int WAIT = 90;  // seconds a run waits for queued tasks
inline constexpr double EARTH_KM = 6371.0;
inline constexpr int SIZES[] = {5, 7, 9};
// The price of one call in dollars by kind ("maps", "business") and queue
// ("standard", "priority", "live"; business has no live price).
const Json& PRICE();
// The task priority of each queue: standard 1, priority 2.
int queue_priority(const std::string& queue);

// ---- setup ----------------------------------------------------------------------

struct Setup {
  std::string data_dir;                 // the data folder; local/ lies in it
  vekra_sources::PaidSetup paid{};      // its prefix is set by Run
  std::function<double()> now{};        // seconds since 1970; empty: the clock
  std::function<double()> monotonic{};  // empty: core::time::monotonic
  std::function<void(double)> sleep{};  // empty: the thread sleeps
  double clock() const;
};

// ---- store --------------------------------------------------------------------

// DATA/local/KEY, made when missing; KEY is vekra_paths::site_key of the
// bare host (vekra_paths::bare_host), so the local checks find the same
// folder. A host without a key is refused with core::Error "ValueError".
std::string folder(const Setup& s, std::string_view host);
// The JSON value of a file in the local folder, or `dflt` when it is
// missing, unreadable, not UTF-8 or not JSON.
Json load(const Setup& s, std::string_view host, const std::string& name, const Json& dflt);
// Writes v with an indent of one space and UTF-8 as it is, atomically.
void save(const Setup& s, std::string_view host, const std::string& name, const Json& v);
// UTC to the second: 2026-11-21T09:05:07+00:00.
std::string now(const Setup& s);
// Rounded up to the next half dollar below $5, the next dollar from $5;
// never below one step.
double rounded(double total);

// ---- estimate and geometry -----------------------------------------------------------

// {kind, calls, unit, queue, total, rounded, cap, read, said}. Kind "grid"
// prices map searches (n points × searches), any other kind business
// profiles (n locations); a queue without a price is priced as standard.
Json estimate(const std::string& kind, int64_t n, int64_t searches = 1, const std::string& queue = "standard",
              const Json& cap = 2.0);
// size × size points {row, col, lat, lng} in row order, row 0 northmost.
Json grid_points(double lat, double lng, int64_t size, double spacing_km);
// "15z" below 1 km, "14z" up to 3 km, "13z" above.
std::string zoom_of(double spacing_km);

// ---- the paid-call run ---------------------------------------------------------------

// One run's DataForSEO requests over vekra_sources::PaidRun, each named
// "local-" + its name (the recorded answer's file name when replaying).
class Run {
 public:
  // Stops with core::ExitRequest without recorded answers when paid calls
  // are off or DataForSEO is not connected.
  Run(double cap, const std::optional<std::string>& recorded, const Setup& s);
  // One request to `path` (a GET without a body): the answer's task list
  // (empty when it has none), or nothing after its line in errors() (a
  // quiet request leaves a line only when the cap refused it). `price` is
  // what the request is expected to cost: the cap refuses it when what was
  // spent, plus that price (or the dearest answer so far, if dearer), would
  // pass the cap.
  std::optional<Json> call(const std::string& name, const std::string& path, const std::optional<Json>& body = {},
                           bool paid = true, bool quiet = false, double price = 0);
  double cap() const { return paid_.cap(); }
  double spent() const { return paid_.spent(); }
  std::vector<std::string> errors() const { return paid_.errors(); }
  void fail(const std::string& line) { paid_.fail(line); }
  bool replaying() const { return paid_.replaying(); }
  double clock() const;  // monotonic seconds
  void sleep(double secs) const;

 private:
  vekra_sources::PaidRun paid_;
  std::function<double()> monotonic_;
  std::function<void(double)> sleep_;
};

// Task identifier -> tag, in posting order.
using Ids = std::vector<std::pair<std::string, std::string>>;
// Answers by tag (the first result of each task; null without one) and the
// tasks still pending, [{id, tag}].
struct Asked {
  Json answers = Json::object();
  Json pending = Json::array();
};

// Sends tasks (objects carrying their "tag") to one interface: live, one
// request per task ("live-TAG"), or queued in posts of 100 ("post-N", each
// task with its "priority" and "tag"), then collected for `wait` seconds.
Asked ask(Run& r, const std::string& api, const std::vector<Json>& tasks, const std::string& queue, double wait = WAIT);
// Asks which tasks are ready ("ready-N", unpaid, quiet) and fetches each
// pending one ("get-ID", unpaid) until none is pending, `wait` seconds have
// passed (5 s between polls), or, when replaying, a poll finds none ready.
// A task whose fetch failed stays pending: its paid answer may still be
// fetched by a later collection.
Asked collect_ids(Run& r, const std::string& api, const Ids& ids, double wait = WAIT);

// ---- matching and history ----------------------------------------------------------------

// A value that holds something: not missing, null, false, 0, "" or an empty
// list or object.
bool set(const Json* v);
bool set(const Json& o, const char* key);
// The place of the business in a map result's items: (rank or null, title).
// `who` is {place_id, cid, host, phone, name}; a field that is not set, or
// whose compared form is empty, takes no part.
std::pair<Json, std::string> match(const Json& items, const Json& who);
// {points, asked, found, avg, top3, top10} of one search's cells.
Json summary(const Json& cells);
// [place, size, spacing] of a grid record; place is the location's page, or
// "LAT,LNG".
Json grid_key(const Json& record);
// Whether two grid keys name the same grid (numbers by value).
bool same_key(const Json& a, const Json& b);
// Files a grid record: grid.json (one record per grid key), one line per
// search in grid-history.jsonl, and, when tasks are left, this key's entry
// in pending.json (other keys' entries stay). A record replaced in grid.json
// also loses its pending entry, so late answers never land in a newer run.
void keep(const Setup& s, std::string_view host, const Json& out, const Json& left);
// {"grid": [], "listings": []}: pending.json when it is missing.
Json empty_pending();

// ---- runs -----------------------------------------------------------------------------------

// A coordinate as sent: a text as it is, a whole number in plain digits, a
// real in its shortest form ("41.0", "5e-05").
std::string coordinate(const Json& v);

// One map-grid rank run of one location and up to five searches (options
// {location, size, spacing, unit, searches, queue, cap, language_code});
// files it (keep) and returns the grid run record. Stops with core::Error
// before any request for options it cannot use.
Json grid(const Setup& s, std::string_view host, const Json& o, const std::optional<std::string>& recorded = {});
// The business profile of one business-data result (or item); null when
// it holds no business.
Json profile_of(const Json& res);
// The Listings Check of the named locations (options {locations, queue,
// cap, language_code, location_name}): listings.json replaced, and its
// pending entry replaced (or dropped when nothing is left).
Json listings(const Setup& s, std::string_view host, const Json& o, const std::optional<std::string>& recorded = {});
// Fetches the pending tasks that are ready and writes each answer where its
// tag points: {collected: {grid, listings}, pending}. An entry whose run is
// no longer the stored one is dropped unasked.
Json collect(const Setup& s, std::string_view host, const std::optional<std::string>& recorded = {});
// {host, grid, listings, pending, prices, read, sizes} of the stored files.
Json latest(const Setup& s, std::string_view host);

// `vekra_local ACTION [ARG] [options]`; prints one JSON line.
int main(const std::vector<std::string>& args, const Setup& s);

}  // namespace vekra_local
