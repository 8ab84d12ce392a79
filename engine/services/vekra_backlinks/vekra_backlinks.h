// Backlink metrics of a crawl's chosen pages from one outside provider
// (Ahrefs, Majestic, Moz or Semrush), read with the user's own key and kept
// in the crawl database, where the crawl's data document shows them per
// page.
//
//   PROVIDERS / provider   the four providers: secret item, label, rating
//                          label and batch size
//   call                   the one way a request reaches a provider: three
//                          attempts, waits of 5 and 10 s after 429/500/502/503
//                          and of 5 s after no answer, stops that name the
//                          host and never the URL (which may carry the key)
//   ahrefs ... semrush     one provider operation each (FETCH picks it)
//   pick_urls              the crawl's pages by link score, with a reserve
//                          for its redirected or broken URLs
//   main                   vekra_backlinks RUN --provider P [--limit N]
//
// A stop ends the process: core::ExitRequest with the sentence, exit 1.
// Other failures of the HTTP client (a connection closed before its answer)
// pass through as core::Error of their kind, the request URL taken out of
// their description (its query may carry the key).
//
// Thread-safety: one thread; nothing is shared between calls.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/http.h"
#include "core/json.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_backlinks {

using core::Json;

// ---- the providers -------------------------------------------------------------

struct Provider {
  std::string_view key;     // the name on the command line
  std::string_view item;    // the secret item of its key
  std::string_view name;    // its label
  std::string_view rating;  // the label of its rating metric
  size_t batch;             // the most pages handed to one provider operation
};

// In the order the names are offered.
inline constexpr std::array<Provider, 4> PROVIDERS = {{
    {"ahrefs", "vekra-ahrefs-key", "Ahrefs", "URL Rating", 100},
    {"majestic", "vekra-majestic-key", "Majestic", "Trust Flow", 100},
    {"moz", "vekra-moz-token", "Moz", "Page Authority", 50},
    {"semrush", "vekra-semrush-key", "Semrush", "Authority Score", 1},
}};
const Provider* provider(std::string_view key);

// The providers' addresses: scheme, host and port (the paths are theirs).
struct Endpoints {
  std::string ahrefs = "https://api.ahrefs.com";
  std::string majestic = "https://api.majestic.com";
  std::string moz = "https://api.moz.com";
  std::string semrush = "https://api.semrush.com";
};
// VEKRA_AHREFS_ENDPOINT, VEKRA_MAJESTIC_ENDPOINT, VEKRA_MOZ_ENDPOINT and
// VEKRA_SEMRUSH_ENDPOINT, each with its slot.
const std::vector<std::pair<std::string, std::string Endpoints::*>>& endpoint_variables();
// The table with the given variables applied (empty values ignored). Throws
// core::ExitRequest naming the variable for a value that is neither
// https:// nor plain http:// to 127.0.0.0/8 or ::1, since the key goes with
// every request.
Endpoints endpoints_from(const std::map<std::string, std::string>& vars);

// ---- the provider calls ----------------------------------------------------------

struct Client {
  Endpoints endpoints{};
  // The waits between attempts; empty: the thread sleeps.
  std::function<void(double seconds)> sleep{};
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request: a POST of data's JSON text when data is given, else a GET;
// "Accept: application/json", "Content-Type: application/json" with a body,
// then `headers` (a name given there replaces the one before). `timeout`
// bounds the connection and each wait for data. Returns the body of a 2xx
// answer as UTF-8 (bad bytes as U+FFFD). Stops with "STATUS from HOST: BODY"
// (the body's first 300 characters) or "no answer from HOST: WHY".
std::string call(const Client& c, const std::string& url, const std::optional<Json>& data = std::nullopt,
                 const Headers& headers = {}, double timeout = 60);

// ---- the provider operations -------------------------------------------------------

// Page URL -> the provider's record for it (fields rating, [citation_flow |
// domain_authority, spam_score,] refdomains, backlinks in that order).
using Metrics = std::unordered_map<std::string, Json>;
using Fetch = Metrics (*)(const Client& c, const std::string& key, const std::vector<std::string>& urls);

Metrics ahrefs(const Client& c, const std::string& key, const std::vector<std::string>& urls);
// Keyed by the URL as the service echoes it in "Item".
Metrics majestic(const Client& c, const std::string& key, const std::vector<std::string>& urls);
Metrics moz(const Client& c, const std::string& key, const std::vector<std::string>& urls);
// One request per page; "ERROR ... NOTHING FOUND" reads as zeros.
Metrics semrush(const Client& c, const std::string& key, const std::vector<std::string>& urls);
// The operation of a provider key (null for another key).
Fetch FETCH(std::string_view provider);

// A random version 4 UUID in its 36-character lower-case form with hyphens.
std::string uuid4();

// ---- the page choice ----------------------------------------------------------------

struct Picked {
  std::vector<std::string> urls;  // pages by link score, then redirected or broken URLs
  int64_t candidates = 0;         // every candidate, before the limit
};
// The crawl folder's pages that answered HTML 200, highest link score
// (link_score.json) first and shorter URLs before longer among equals, then
// its URLs that answered 300 or above in URL order, which keep up to a
// fifth of the places and take every place the pages leave. Limit 0: all.
// Reads only; throws core::sqlite::Error for a missing database or table
// and core::json::ParseError for a link score file that is no JSON object.
Picked pick_urls(const std::filesystem::path& run, long long limit);

// ---- the process -----------------------------------------------------------------------

struct Args {
  std::string run;
  std::string provider;
  long long limit = 500;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

struct Services {
  Client client{};
  vekra_secrets::Secrets secrets = vekra_secrets::system_secrets();
};

// vekra_backlinks RUN --provider P [--limit N]: "@BL<TAB>done<TAB>of" lines
// after each batch, then the summary line. Exit 0; 1 on a stop (message on
// standard error); 2 for a command line that does not parse.
int main(const std::vector<std::string>& args, const Services& s);

}  // namespace vekra_backlinks
