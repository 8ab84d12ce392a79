// Visitor-behaviour figures of Microsoft Clarity: the module's constants and
// the value helpers that read Clarity's loosely typed answers.
//
//   low(v)             a column or metric name folded to a-z only
//   num(v)             a figure: number, percentage, duration "m:ss" or
//                      "h:mm:ss", thousands commas, units cut off
//   page_key(v)        the key under which a page's figures are stored and
//                      joined with crawled pages; "" for no http(s) address
//   bare(h), host_of(v)  the host without port and one leading "www."
//   first(row, names)  the first readable figure among alternative columns
//
// and what the module does with them:
//
//   answers   parse (a data-export answer into per-page records), the
//             tables of imported files (parse_flat, table_of, is_cited,
//             is_flat) and merge (days of one page into one record)
//   tokens    the project tokens per site in the secret store
//   calls     ask (the data export), ai_post / ai_rows / ai_parse (the AI
//             Visibility lists), main_host
//   archive   one day file per site and pull in DATA/clarity/SITE, the kept
//             AI Visibility answer ai.json, pull and pull_all
//   readers   window (days merged per page), get (what is kept for a
//             host), write_rows and crawl (the Clarity rows of a crawl)
//   main      the module's command line: pull, pull-all, get, crawl
//
// Page keys made in different places must compare equal, so every caller
// goes through page_key. The two endpoints are read from the environment
// once, by init (the program's entry); everything else the module reads
// from outside (the data folder, the secret store, the clock, the time
// limit of a request) comes in a Services value filled at the edge. The
// value helpers and the answer readers are pure and safe from any thread
// once init has run; a pull runs on one thread, and pulls of one site in
// several processes exclude each other through the data folder's lock.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "core/time.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_clarity {

using core::Json;
using sv = std::string_view;

// The data-export endpoint, unless VEKRA_CLARITY_API says otherwise (an
// empty value counts as unset).
inline constexpr sv DEFAULT_API = "https://www.clarity.ms/export-data/api/v1/project-live-insights";
// The AI Visibility service, unless VEKRA_CLARITY_AI_API says otherwise; the
// list paths are appended to it.
inline constexpr sv DEFAULT_AI_API = "https://www.clarity.ms/mcp";
void init(const std::optional<std::string>& api, const std::optional<std::string>& ai_api = std::nullopt);
const std::string& API();
const std::string& AI_API();
// Why an address may not carry a Clarity token, or "" when it may: only
// https, or plain http to this computer (127.0.0.0/8 or ::1 written as an
// address), since the token goes with every request.
std::string refused_address(const std::string& address);

inline constexpr sv ITEM = "vekra-clarity-token";
inline constexpr sv LABEL = "Vekra Microsoft Clarity tokens";
inline constexpr int WINDOW = 28;
inline constexpr int MIN_SESSIONS = 30;
inline constexpr int AI_PAGES = 10;
inline constexpr sv TRACKING =
    "^(utm_[a-z]+|gclid|gbraid|wbraid|fbclid|msclkid|dclid|yclid|mc_cid|mc_eid|_ga|_gl|ref|srsltid)$";

inline constexpr std::array<sv, 9> COUNTS = {"sessions", "bot_sessions", "users",         "dead",        "rage",
                                             "quickback", "excessive",   "script_errors", "error_clicks"};
inline constexpr std::array<sv, 3> AVERAGED = {"scroll", "engagement", "active"};
inline constexpr std::array<std::pair<sv, sv>, 12> METRIC = {{{"deadclickcount", "dead"},
                                                              {"deadclicks", "dead"},
                                                              {"rageclickcount", "rage"},
                                                              {"rageclicks", "rage"},
                                                              {"quickbackclick", "quickback"},
                                                              {"quickbacks", "quickback"},
                                                              {"excessivescroll", "excessive"},
                                                              {"excessivescrolls", "excessive"},
                                                              {"scripterrorcount", "script_errors"},
                                                              {"scripterrors", "script_errors"},
                                                              {"errorclickcount", "error_clicks"},
                                                              {"errorclicks", "error_clicks"}}};

struct FlatColumn {
  sv figure;
  std::vector<sv> names;  // folded column names, tried in this order
  sv title;               // the column's title in a per-page table
};
const std::vector<FlatColumn>& FLAT();

inline constexpr std::array<sv, 19> HEAD = {
    "url",        "sessions",        "bot_sessions",  "users",        "dead",
    "rage",       "quickback",       "excessive",     "script_errors", "error_clicks",
    "scroll",     "engagement",      "active",        "dead_pct",     "rage_pct",
    "quickback_pct", "excessive_pct", "script_errors_pct", "error_clicks_pct"};

inline constexpr std::array<std::pair<int, sv>, 4> SAID = {{
    {401, "Clarity refused the token (401): it is missing, wrong or expired. Make a new one in Clarity, Settings, "
          "Data Export."},
    {403, "Clarity refused the token for this (403): only the project's own data can be read with it."},
    {400, "Clarity did not understand the request (400)."},
    {429, "Clarity's daily limit is reached (429): 10 requests per project per day. Vekra asks again tomorrow."},
}};

// The module's own error: a message meant for the user.
class ClarityError : public core::Error {
 public:
  explicit ClarityError(const std::string& message) : core::Error("ClarityError", message) {}
};

std::string low(const Json& v);
std::optional<double> num(const Json& v);
// Throws core::Error "ValueError" for an authority with an unbalanced "[".
std::string page_key(const Json& v);
std::string bare(const std::optional<std::string>& host);
std::string host_of(const Json& v);
// Throws core::Error "TypeError" when row is not an object.
std::optional<double> first(const Json& row, const std::vector<std::string>& names);

// ---- answers and tables (pure) ----------------------------------------------

struct Parsed {
  Json pages = Json::object();  // record key (page key, or page key "|" device) -> record
  Json seen = Json::object();   // metric name as sent ("?" for none) -> sorted column names
};
// A data-export answer read into per-page records. Blocks that are not
// objects, an "information" that is no list, and rows whose address
// page_key refuses are skipped, so one odd block costs only itself.
Parsed parse(const Json& answer);
// A flat per-page table (rows of column -> value) into page key -> record.
Json parse_flat(const Json& rows);
// A JSON document as a table (header row, then data rows of cell texts), or
// nothing when it holds no table.
std::optional<std::vector<std::vector<std::string>>> table_of(const Json& value);
bool is_cited(const std::vector<std::string>& headers);
bool is_flat(const std::vector<std::string>& headers);
// How many of the flat table's metric groups (dead clicks, rage clicks,
// quick backs, excessive scrolling, script errors, scroll depth) have a
// column beside a URL column; 0 without a URL column. is_flat wants two.
int flat_groups(const std::vector<std::string>& headers);
// The cell text of a value: "" for null, True/False, 12, 12.0, 1e-05.
std::string cell_text(const Json& v);
// Days of one page folded into one record: counts summed, averages and
// shares weighted by sessions, missing shares derived, "friction", "days".
Json merge(const Json& days);

// ---- services -----------------------------------------------------------------

// The secret store as the module calls it.
using vekra_secrets::Secrets;
using vekra_secrets::system_secrets;

// Everything the module reads from outside, filled at the edge.
struct Services {
  std::string data_dir{};  // the data folder (the archive lies in its "clarity" folder)
  Secrets secrets = system_secrets();
  std::function<double()> clock{};  // seconds since 1970; empty: core::time::now
  double wait = 60;                 // the limit of one request's whole exchange, in seconds
  // Told before each request to Clarity (the crawl step prints it, so its
  // parent sees the child alive); empty: nothing.
  std::function<void(const std::string& what)> progress{};
  double now() const;
};

// ---- tokens -----------------------------------------------------------------

Json tokens(const Services& sv);
// False when the store did not keep the value (its reason in last_error).
bool tokens_write(const Services& sv, const Json& list);
// Reads, changes and writes the list under the data folder's lock of the
// item, so that two engine processes never lose each other's changes.
bool tokens_update(const Services& sv, const std::function<void(Json& list)>& change);
std::optional<Json> token_for(const Services& sv, const std::string& host);

// ---- calls ------------------------------------------------------------------

// One data-export request: days clamped to 1..3 (a number, or a text of
// one), at most three dimensions. Raises ClarityError on every failure.
Json ask(const Services& sv, const std::string& key, const Json& days = 1,
         const std::vector<std::string>& dims = {"URL"});
// The bare host met most often among the addresses (or a map's keys).
std::string main_host(const Json& pages);
Json ai_post(const Services& sv, const std::string& key, const std::string& path, const Json& body);
Json ai_rows(const Services& sv, const std::string& key, const std::string& path, const Json& filters);
// {"cited": page key -> {citations}, "bots": page key or path -> {requests, share?, status?}}.
Json ai_parse(const Json& cited, const Json& bots);

// ---- archive and pulls --------------------------------------------------------

std::string data_dir(const Services& sv);
// The host reduced by bare, every character other than a-z, 0-9, "." and
// "-" an underscore.
std::string site_key(const std::string& host);
// The archive folder of the host; nothing when its site key is "", "." or
// "..", which name no site.
std::optional<std::string> arch_dir(const Services& sv, const std::string& host);
core::time::Date today(const Services& sv);
std::string today_text(const Services& sv);
Json keep(const Services& sv, const std::string& host, const Json& answer, int days = 1,
          std::optional<double> pulled = std::nullopt, const std::string& source = "api",
          const Json& devanswer = nullptr);
// The host's day records (objects with a date), in file-name order.
Json archive(const Services& sv, const std::string& host);
bool pulled_today(const Services& sv, const std::string& host);
Json ai_pull(const Services& sv, const std::string& host, const std::string& key, int days = WINDOW);
Json ai_kept(const Services& sv, const std::string& host);
Json pull(const Services& sv, const std::string& host, bool force = false);
Json pull_all(const Services& sv);

// ---- readers ------------------------------------------------------------------

Json window(const Services& sv, const std::string& host, int n = WINDOW);
Json get(const Services& sv, const std::string& host);
// Replaces the crawl's Clarity rows and its status; the caller commits.
void write_rows(core::sqlite::Db& db, const Json& pages, const std::string& line, const Json& devices = nullptr,
                const Json& ai = nullptr, std::optional<double> at = std::nullopt);
// The crawl step: pull today's day unless pulled, the window's rows into
// the crawl database, the status line printed.
Json crawl(const Services& sv, const std::string& run);

// ---- command line ---------------------------------------------------------------

struct Args {
  std::string cmd;  // pull, pull-all, get, crawl
  std::string arg;  // a host, or a crawl folder
  bool force = false;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};
// Runs one command and prints its result as one JSON line: 0 with a result,
// 2 on a usage error; other failures end non-zero without a result line.
int main(const std::vector<std::string>& args, const Services& sv);

}  // namespace vekra_clarity
