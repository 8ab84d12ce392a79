// Local search: where a site's business ranks on Google Maps from a square
// grid of points around its location, and what the Google profile of each
// of its locations says; both asked of DataForSEO (live or through its task
// queues) within a spending cap, and kept per site in DATA/local/KEY
// (grid.json, grid-history.jsonl, listings.json, pending.json).
//
//   store     the data folder, bare hosts, the site's local folder, load and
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

// The data folder of an engine in `here`: VEKRA_DATA, else runs/_app there.
std::string data_dir(const std::string& here);

// ---- store --------------------------------------------------------------------

// Trimmed, lower case, one leading http:// or https:// and then one "www."
// removed, cut before the first "/" and then the first ":".
std::string bare(std::string_view h);
// DATA/local/KEY, made when missing; KEY is vekra_paths::site_key of the
// bare host (so the local checks find the same folder). A host without a
// key is refused with core::Error "ValueError".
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

}  // namespace vekra_local
