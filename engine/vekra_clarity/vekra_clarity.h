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
// Page keys made in different places must compare equal, so every caller
// goes through page_key. The two endpoints are read from the environment
// once, by init (the program's entry). Pure functions otherwise; safe from
// any thread once init has run.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/json.h"

namespace vekra_clarity {

using core::Json;
using sv = std::string_view;

// The data-export endpoint, unless VEKRA_CLARITY_API says otherwise (an
// empty value counts as unset).
inline constexpr sv DEFAULT_API = "https://www.clarity.ms/export-data/api/v1/project-live-insights";
void init(const std::optional<std::string>& api);
const std::string& API();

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

}  // namespace vekra_clarity
