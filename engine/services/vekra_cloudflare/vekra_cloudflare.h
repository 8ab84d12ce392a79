// Cloudflare logs: with the user's Cloudflare API token, an R2 bucket and a
// Logpush job that pushes the requests of known crawlers into it, the
// delivery's status and removal, and the pull of the pushed files through
// R2's S3 interface (signed with AWS Signature Version 4) into one
// combined-format access log per site, which the log analysis reads.
//
// Every site is named by its host key (host_of). What was set up is kept in
// cloudflare.json in the data folder; the pulled objects and each site's
// combined.log lie in the folder "cloudflare" beside it.
//
// Refusals of Cloudflare and R2 reach the caller as CFError, a kind of
// core::ExitRequest whose message is meant for the user; the missing token
// is a plain core::ExitRequest. The token and the R2 secret key derived from
// it are never part of a message, an answer, a state file or a command line.
//
// Configuration (the addresses, the data folder, the token's sources, the
// clock) comes in a Config filled at the edge (from_env). Everything runs on
// the calling thread; two operations on one data folder at the same time
// are not supported (the state file and the cache take no lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "core/time.h"

namespace vekra_cloudflare {

using core::Json;

// ---- settings and constants ------------------------------------------------------

// Cloudflare's client API and the storage domain of the accounts' R2 endpoints.
inline constexpr const char* DEFAULT_API = "https://api.cloudflare.com/client/v4";
inline constexpr const char* R2_DOMAIN = "r2.cloudflarestorage.com";
// The secret item that holds the API token.
inline constexpr const char* ITEM = "vekra-cloudflare";
// The R2 bucket (one per account) and the Logpush job (one per zone).
inline constexpr const char* BUCKET = "vekra-crawler-logs";
inline constexpr const char* JOB_NAME = "vekra-crawler-logs";
// The request fields each pushed record carries, and the user-agent words
// of the crawlers whose requests are pushed.
extern const std::vector<std::string> FIELDS;
extern const std::vector<std::string> BOTS;
// The Logpush filter made from BOTS (compact JSON, 941 characters).
extern const std::string FILTER;
// The filter text of a list of words; throws std::length_error past 1,000
// characters, Logpush's limit (FILTER is made with it, so a longer list
// stops the program as it loads).
std::string filter_of(const std::vector<std::string>& bots);

struct Config {
  // The client API's base, every request path appended unchanged.
  std::string api = DEFAULT_API;
  // The S3 endpoint, used verbatim; empty: the account's own R2 endpoint.
  std::string r2_endpoint;
  // The data folder (cloudflare.json and the "cloudflare" cache folder).
  std::string data;
  // VEKRA_CF_TOKEN as set (none when unset), and the secret store's item;
  // both asked anew at every use of the token.
  std::function<std::optional<std::string>()> env_token;
  std::function<std::optional<std::string>(const std::string& item)> secret;
  // The wall clock (seconds since 1970, UTC).
  std::function<double()> now = [] { return core::time::now(); };
  // Time-outs of one API call and of one R2 request, in seconds.
  double api_timeout = 30;
  double r2_timeout = 60;
  // The most bytes one pulled object may inflate to, and one log line.
  std::uint64_t object_cap = std::uint64_t{8} << 30;
  std::size_t line_cap = std::size_t{1} << 20;
};

// The configuration from the environment: VEKRA_CF_API, VEKRA_R2_ENDPOINT,
// VEKRA_DATA (else the per-user application folder), VEKRA_CF_TOKEN and the
// system secret store.
Config from_env();

// ---- failures --------------------------------------------------------------------

// A refusal of Cloudflare or R2, or of this module, with its message for the
// user. `status` is the HTTP status of the answer that refused (0 when none
// came) and `codes` Cloudflare's error codes in order, so that callers decide
// on them rather than on words.
struct CFError : core::ExitRequest {
  explicit CFError(std::string message, int status = 0, std::vector<long long> codes = {})
      : core::ExitRequest(std::move(message)), status(status), codes(std::move(codes)) {}
  int status;
  std::vector<long long> codes;
  bool has_code(long long code) const;
};

// ---- client and state --------------------------------------------------------------

// Why an address may not receive the token or signed requests: "" for an
// https:// address or a plain http:// one on 127.0.0.0/8 or ::1; else the
// sentence naming the variable to correct.
std::string refused_address(const std::string& address, const char* variable);

// The data folder.
std::string data_dir(const Config& c);
// The host key: the host of a URL or a bare host, lower-cased, one leading
// "www." removed; every port dropped; "" without a host. Throws
// core::Error("ValueError") for a broken bracketed IPv6 literal.
std::string host_of(std::string_view u);
// The API token: VEKRA_CF_TOKEN as set when not empty, else the secret
// item stripped; core::ExitRequest "no Cloudflare token: add one in
// Connections, Cloudflare" when there is none.
std::string token(const Config& c);
// One client-API call: the answer's `result`. CFError for a refusal, an
// error status without JSON, and every transport failure ("Cloudflare did
// not answer: ..."), also one after the request was sent and a success
// answer that is no JSON.
Json api(const Config& c, const std::string& method, const std::string& path, const std::optional<Json>& body = {},
         const std::string& tok = {});
// The token check record {ok, id, status, expires_on}.
Json verify(const Config& c);
// The zone names tried for a host key, longest first.
std::vector<std::string> zone_candidates(const std::string& host);
// The zone record {zone_id, zone, account_id, plan} of a host key.
Json zone_of(const Config& c, const std::string& host);

// cloudflare.json: its path, the whole map (empty when there is no file)
// and an atomic rewrite of it.
std::string state_path(const Config& c);
Json load_state(const Config& c);
void save_state(const Config& c, const Json& s);

// ---- signing and object storage ----------------------------------------------------

// The header map of one request signed with AWS Signature Version 4 (header
// form): host, x-amz-content-sha256, x-amz-date, the extra headers with
// lower-cased names, authorization; in that order. `now` is a UTC moment.
struct SignInput {
  std::string region = "auto";
  std::string service = "s3";
  std::optional<double> now;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string payload;
};
std::vector<std::pair<std::string, std::string>> sigv4(const std::string& method, const std::string& url,
                                                       const std::string& key_id, const std::string& secret,
                                                       const SignInput& in = {});
// HMAC-SHA-256 of msg under key, raw bytes (the signing-key chain's step).
std::string _sign(std::string_view key, std::string_view msg);

// The R2 key pair of a token: (the token's id, hex SHA-256 of the token).
std::pair<std::string, std::string> r2_keys(const std::string& tok, const std::string& token_id);
// The S3 endpoint of an account.
std::string r2_endpoint(const Config& c, const std::string& account);
// One signed GET: the body. CFError "R2 answered CODE to PATH: ..." for an
// error status, "R2 did not answer: ..." for a transport failure.
std::string r2_get(const Config& c, const std::string& account, const std::string& key_id, const std::string& secret,
                   const std::string& path, const std::string& query = {});
// The same, the body handed to `sink` in pieces as it arrives (a pulled
// object is never held whole).
void r2_get_to(const Config& c, const std::string& account, const std::string& key_id, const std::string& secret,
               const std::string& path, const std::function<void(std::string_view)>& sink);
// ListObjectsV2 of a bucket under a prefix, every page: (key, size) pairs in
// R2's order. CFError when a continuation token comes back a second time.
std::vector<std::pair<std::string, std::int64_t>> r2_list(const Config& c, const std::string& account,
                                                          const std::string& key_id, const std::string& secret,
                                                          const std::string& bucket, const std::string& prefix);

// ---- delivery ------------------------------------------------------------------------

// The Logpush destination text; it holds the secret key and goes to
// Cloudflare only.
std::string destination(const std::string& account, const std::string& key_id, const std::string& secret,
                        const std::string& prefix);
// The bucket folder of a zone: every character outside a-z, 0-9, "." and
// "-" becomes "-".
std::string prefix_of(const std::string& zone);
// Sets up the delivery for a host: {ok, host, zone, plan, job_id, since, bots}.
Json setup(const Config& c, const std::string& host);
// {ok, set, host[, zone, enabled, last_complete, last_error, error_message, since, last_pull, files]}.
Json status(const Config& c, const std::string& host);
// {ok, removed[, kept]}.
Json remove(const Config& c, const std::string& host);

// ---- pull --------------------------------------------------------------------------

// The host's cache folder (nothing is created).
std::string cache_dir(const Config& c, const std::string& host);
// The day folder name of the oldest day a pull of `days` days converts.
std::string cutoff_of(double now, long long days);
// Pulls the host's new objects and rewrites its log from the cached ones of
// the last `days` days: {ok, host, new_files, requests, log, days, since, skipped}.
Json pull(const Config& c, const std::string& host, long long days = 30, const std::optional<std::string>& out = {});
// One Logpush record as a combined-format line, or none for another host.
// Throws std::invalid_argument (a value fault) for a bad time, status or
// size, and core::Error("TypeError") for a status or size that is a list or
// object.
std::optional<std::string> line(const Json& rec, const std::string& host);

// ---- command line --------------------------------------------------------------------

// vekra_cloudflare ACTION [HOST] [--days N] [--out PATH]: one JSON line.
int main(const std::vector<std::string>& args, const Config& c);

}  // namespace vekra_cloudflare
