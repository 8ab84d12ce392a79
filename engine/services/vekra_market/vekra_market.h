// The market study: which sites compete with a property on Google, which
// searches each of them ranks for, how the tracked searches look with their
// AI Overviews, how strong each domain's backlinks are, and which searches
// the competitors win that the property lacks; all asked of DataForSEO's
// paid interfaces within one hard spending cap per study, and kept per site
// in DATA/market/SITE.
//
//   settings    the site's market (location and language), the price list,
//               the markets, the domains never taken for competitors and
//               the site's folder; the cost estimate
//   Run         the paid-call run of one study or discovery over the shared
//               runner of vekra_sources (prefix "mkt-"), with the check of
//               each answer's first task
//   discovery   competitors of a domain, the domains of one result page,
//               the filter, the per-domain and per-search caches, and
//               discover, which merges, scores and orders the candidates
//   study       ranked searches, result pages with AI Overview citations,
//               backlink summaries, gaps, the run with its worker pools and
//               stored files, the summary, latest and the command line
//
// Configuration (the data folder, VEKRA_NO_PAID, the DataForSEO address,
// the secret store) is read at the edge and handed in as a Setup.
//
// Thread-safety: a study runs on its caller's thread and uses pools of
// worker threads that share its one Run; Run is safe from any thread. The
// other functions keep no state and may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_market {

using core::Json;

// ---- constants --------------------------------------------------------------

inline constexpr std::string_view READ = "November 5, 2026";
inline constexpr int RANKED_LIMIT = 500;
// Google's own main domain, in bare form.
inline constexpr std::string_view GOOGLE = "google.com";

struct Price {
  double labs_task = 0.012;
  double labs_item = 0.00012;
  double serp_page = 0.002;
  double serp_aio = 0.002;
  double backlinks_summary = 0.024;
};
inline constexpr Price PRICE{};

struct Market {
  int64_t location_code;
  std::string_view language_code;
  std::string_view name;
};
const std::vector<Market>& MARKETS();
// Very large general sites, retail chains and delivery services, and
// directories: never competitors. Bare host names.
const std::set<std::string>& GIANTS();
const std::set<std::string>& RETAIL();
const std::set<std::string>& DIRECTORIES();

// ---- setup --------------------------------------------------------------------

struct Setup {
  std::string data_dir;             // the data folder; market/ lies in it
  vekra_sources::PaidSetup paid{};  // its prefix is set by Run
  std::function<double()> now{};    // seconds since 1970; empty: the clock
  double clock() const;
};

// ---- settings -------------------------------------------------------------------

// The study folder of a site, made when missing: DATA/market/KEY, KEY the
// site key (vekra_paths::site_key) of the bare host (vekra_paths::bare_host),
// at most 253 characters. A host without a key (empty, dots) is refused with
// core::Error "ValueError", so nothing is ever written into market/ itself.
std::string folder(const Setup& s, std::string_view host);
// The site's market record {location_code, language_code, name}; a
// non-empty `put` stores its non-empty location_code and language_code
// first. A settings file that is no object, or a stored location code that
// is no whole number, raises core::Error.
Json settings(const Setup& s, std::string_view host, const Json& put = Json());

// The cost of a study: {rows, total, rounded, cap, read, said}. `cap` is
// returned as given.
Json estimate(int64_t comps = 0, int64_t discover = 5, int64_t searches = 25, const Json& cap = 2.0);

// ---- the paid-call run -------------------------------------------------------------

class Run {
 public:
  // Stops with core::ExitRequest without recorded answers when paid calls
  // are off or DataForSEO is not connected.
  Run(double cap, const std::optional<std::string>& recorded, const Setup& s);
  // One task to `path`: the result list of its first task (empty when it
  // has none), or nothing after one line in errors(). `price` is the list
  // price of the request, which the cap reserves while it is in flight.
  std::optional<Json> post(const std::string& name, const std::string& path, const Json& task, double price = 0);
  double cap() const { return paid_.cap(); }
  double spent() const { return paid_.spent(); }
  std::vector<std::string> errors() const { return paid_.errors(); }
  size_t error_count() const { return paid_.error_count(); }
  void fail(const std::string& line) { paid_.fail(line); }

 private:
  vekra_sources::PaidRun paid_;
};

// ---- competitor candidates ----------------------------------------------------------

// a-z, 0-9 and "-" only (runs of anything else as one "-"), at most 60
// characters, no "-" at either end; lower-cased by the Unicode rules first.
std::string safe(std::string_view s);
// Up to n competitor records {domain, shared, avg_position, etv, keywords}
// of a domain from DataForSEO Labs; empty when the call failed.
Json competitors(Run& r, const std::string& host, const Json& mk, int64_t n);
// The distinct domains of the organic results of a search's first desktop
// result page (at most 10), or nothing when the call failed.
std::optional<std::vector<std::string>> serp_sites(Run& r, const std::string& keyword, const Json& mk);
// True when a domain is not to be offered as a competitor.
bool off(const std::string& d, const std::string& host, const std::set<std::string>& skip);
// The domain and address to credit for one organic result.
std::pair<std::string, std::string> result_domain(const Json& it);

// The per-domain competitor cache (suggested.json): with `found` nothing,
// the stored record when it is at most `days` old and of the market's
// location code; with `found`, stores it and gives nothing. `mk` empty:
// the domain's own market.
std::optional<Json> suggested(const Setup& s, const std::string& host, const std::optional<Json>& found = {},
                              double days = 30, const Json& mk = Json());

struct DiscoverArgs {
  std::string host;
  std::vector<std::string> seeds{};
  std::vector<Json> searches{};  // texts; nulls are passed over
  std::vector<std::string> skip{};
  int64_t n = 15;
  double cap = 1.0;
  bool fresh = false;
  std::optional<std::string> recorded{};
};
// The competitors of a site from its own Labs list, its seeds' lists and
// up to six result pages, merged, scored and ordered: {found, spent,
// errors, at, cached, sources}.
Json discover(const Setup& s, const DiscoverArgs& a);

// ---- the study -------------------------------------------------------------------

// The searches a domain ranks for: {total, etv, top3, top10, rows}.
std::optional<Json> ranked(Run& r, const std::string& domain, const Json& mk);
// One tracked search's mobile result page: {keyword, positions, aio,
// aio_cites, aio_sources}.
std::optional<Json> serp(Run& r, const std::string& keyword, const Json& mk, const std::vector<std::string>& domains);
// Appends {domain, url} of every map inside node that has both, depth first.
Json& references(const Json& node, Json& out);
// Six backlink figures of a domain.
std::optional<Json> backlinks(Run& r, const std::string& domain);
// The searches competitors rank for in the top 20 and the property not at
// all, most searched first, at most 150. `theirs`: domain -> record or null.
Json gaps_of(const Json& mine, const Json& theirs);
// The study summary of a study document.
Json summary(const Json& snap);

struct RunArgs {
  std::string host;
  std::vector<std::string> comps{};
  int64_t discover = 5;
  std::vector<Json> searches{};
  Json cap = 2.0;
  std::optional<std::string> recorded{};
  // Each progress line ("@MARKET\t" + text), on the study's thread; empty:
  // printed on standard output.
  std::function<void(const std::string&)> progress{};
};
// One study: the calls, latest.json (replaced whole) and one more line of
// history.jsonl in the site's folder; returns the summary.
Json run(const Setup& s, const RunArgs& a);

// What the market screen shows of a site: {host, market, markets, latest,
// history, connected}.
Json latest(const Setup& s, std::string_view host);

// `vekra_market estimate|run|latest HOST [options]`; prints one JSON line.
int main(const std::vector<std::string>& args, const Setup& s);

}  // namespace vekra_market
