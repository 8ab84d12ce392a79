// The connections back end: the keys and Google accounts of the outside
// services, behind the Connections settings.
//
// Every request of the Connections screen is one process of this module
// with one action word (status, google-connect, google-properties,
// google-disconnect, key-set, key-delete, key-test, site-set); the process
// performs one operation and prints exactly one JSON answer, one ASCII line,
// on standard output, then ends with exit status 0 whatever the outcome
// ("ok" carries it). An operation ends by throwing Answer (out, fail), which
// main catches and prints, so nothing after it runs. Secrets arrive on
// standard input, never on a command line, and never enter an answer.
//
//   base      the service table KEYS, out/fail, get, sites_file, token_blob,
//             the choice of the Google OAuth client file
//   carry     the carried secrets the online sync calls in its own process
//             (CARRY, NEVER, MAX_VALUE, carry_*): plain functions that print
//             nothing
//   status    what is connected
//   google    the sign-in, a host's Search Console sites and Analytics 4
//             properties with a suggestion of each, and disconnecting
//   keys      key set and key delete (Bing keys and Clarity tokens as named
//             lists, Slack and Teams webhooks proved by a test message)
//   test      the live test of a stored key, a verdict in words
//   sites     the per-site choices in _connections.json
//   main      the command line
//
// Everything the module reads from outside (the folders, the endpoints, the
// secret store, standard input) comes in a Services value filled at the
// program's edge. Thread-safety: one operation per process, on one thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/errors.h"
#include "core/http.h"
#include "core/json.h"
#include "vekra_chat/vekra_chat.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_cloudflare/vekra_cloudflare.h"
#include "vekra_secrets/vekra_secrets.h"
#include "vekra_sources/vekra_sources.h"
#include "vekra_zuvurar/vekra_zuvurar.h"

namespace vekra_connect {

using core::Json;

// ---- the service table ------------------------------------------------------

struct Service {
  std::string_view word;   // the service word of the command line
  std::string_view item;   // the secret item holding its key
  std::string_view label;  // the label the secret store shows
  std::string_view help;   // where the user makes or finds the key
};
// The eighteen services, in the order of the status answer.
const std::vector<Service>& KEYS();
const Service* key_of(std::string_view word);

// ---- configuration --------------------------------------------------------------

// Fixed once at the program's edge.
struct Config {
  std::string home;     // where google-client.json is looked for first
  std::string bundled;  // google-client.json beside the engine
  std::string client;   // the Google OAuth client file in use (may not exist)
  std::string runs;     // the crawls folder, which holds _connections.json
};
// The client file: `given` (VEKRA_GOOGLE_CLIENT) when not empty, used as it
// stands; else google-client.json in `home` when it exists, else `bundled`
// when it exists, else the missing path in `home`.
std::string client_choice(const std::optional<std::string>& given, const std::string& home, const std::string& bundled);
// home: VEKRA_HOME_DATA when not empty, else the application data folder;
// the crawls folder of the engine folder `here` (VEKRA_RUNS honoured).
Config config(const std::optional<std::string>& google_client, const std::optional<std::string>& home_data,
              const std::string& bundled_dir, const std::string& here);

// The addresses of the services this module asks itself. Each is a full
// address; a setting moves its scheme, host and port, the path stays.
struct Endpoints {
  std::string revoke = "https://oauth2.googleapis.com/revoke";
  std::string gsc_sites = "https://www.googleapis.com/webmasters/v3/sites";
  std::string ga4_admin = "https://analyticsadmin.googleapis.com/v1beta";
  std::string ahrefs = "https://api.ahrefs.com/v3/subscription-info/limits-and-usage";
  std::string semrush = "https://www.semrush.com/users/countapiunits.html";
  std::string majestic = "https://api.majestic.com/api/json";
  std::string moz = "https://api.moz.com/jsonrpc";
  std::string anthropic = "https://api.anthropic.com/v1/models";
  std::string openai = "https://api.openai.com/v1/models";
  std::string gemini = "https://generativelanguage.googleapis.com/v1beta/models";
  std::string lumar = "https://api.lumar.io/graphql";
  std::string dataforseo = "https://api.dataforseo.com/v3/appendix/user_data";
  std::string crux = "https://chromeuxreport.googleapis.com/v1/records:queryRecord";
  std::string entities = "https://language.googleapis.com/v1/documents:analyzeEntities";
};
// The table with VEKRA_CONNECT_ENDPOINTS applied: a JSON object from an
// endpoint's name (revoke, gsc_sites, ga4_admin, ahrefs, ... entities) to
// the scheme, host and port its path goes to. Throws core::ExitRequest for
// a value that is no such object, an unknown name, or an address that is
// neither https:// nor plain http:// to 127.0.0.0/8 or ::1.
Endpoints endpoints_from(const std::optional<std::string>& setting);

// Everything the module reads from outside.
struct Services {
  Config cfg{};
  Endpoints endpoints{};
  // The data sources' services: the secret store of every operation, the
  // Google endpoints, the data folder, the browser opener, the sign-in wait.
  vekra_sources::Services sources{};
  vekra_clarity::Services clarity{};
  // The SEO Gets client's endpoint and key variable (its secrets are these
  // services' own).
  vekra_zuvurar::Setup zuvurar{};
  vekra_chat::Config chat{};
  // The Cloudflare logs' addresses, data folder and token sources (its key
  // test reads the token by itself).
  vekra_cloudflare::Config cloudflare{};
  // The whole of standard input (key-set and site-set only).
  std::function<std::string()> input{};
  // Shapes each request before it goes; tests map host names here.
  std::function<void(core::http::Request& req)> prepare{};
  double wait = 20;           // each probe, get and Bing site look-up
  double key_file_wait = 15;  // the IndexNow key file
  double revoke_wait = 15;    // each token revocation

  const vekra_secrets::Secrets& secrets() const { return sources.secrets; }
};

// ---- the answer -------------------------------------------------------------------

// Thrown by out and fail; main prints `value` as the process's one line.
struct Answer {
  Json value;
};
[[noreturn]] void out(Json answer);
// {"ok": false, "error": message}.
[[noreturn]] void fail(const std::string& message);

// ---- the shared operations -------------------------------------------------------------

// An answer status of 400 or more.
class StatusError : public core::Error {
 public:
  StatusError(int status, std::string body)
      : core::Error("HTTPError", "HTTP Error " + std::to_string(status)), status(status), body(std::move(body)) {}
  int status;
  std::string body;
};
using Headers = std::vector<std::pair<std::string, std::string>>;
// One request with the time-out on every network wait: its body, or
// StatusError for a status of 400 or more; a time-out is core::http's
// ReadTimeout or ConnectTimeout; other failures as core::http raises them.
core::http::Response send(const Services& sv, core::http::Request req, double timeout);
// One GET parsed as JSON (core::json::ParseError for a body that is not).
Json get(const Services& sv, const std::string& url, const Headers& headers = {}, double timeout = 20);
// The path of _connections.json and its content: an object with an empty
// "sites" when the file is missing, unreadable, not UTF-8 or not JSON (a
// leading byte-order mark is skipped).
std::pair<std::string, Json> sites_file(const Services& sv);
// The Google accounts item decoded, or nothing.
std::optional<Json> token_blob(const Services& sv);

// ---- carried secrets ---------------------------------------------------------------------

struct Carried {
  std::string_view word, item, label;
};
// KEYS' services and "jira", each with its item and label.
const std::vector<Carried>& CARRY();
// The items that never leave this installation.
inline constexpr std::string_view NEVER = "^vekra-(online-token|google-token|mirror-token|companion-key|follow-.*)$";
inline constexpr size_t MAX_VALUE = 4000;

std::optional<std::pair<std::string, std::string>> carry_item(std::string_view service);
std::vector<std::string> carry_parts(std::string_view service, const std::string& v);
std::string carry_end(std::string_view service, const std::string& v);
// "" when v may be carried as the value of service, else the reason.
std::string carry_ok(const Services& sv, std::string_view service, const Json& v);
Json carry_have(const Services& sv);
Json carry_get(const Services& sv, const Json& services);
Json carry_put(const Services& sv, const Json& values, const std::vector<std::string>& replace = {});
// The rows (emails none) or the account records of the named accounts.
Json carry_google(const Services& sv, const std::string& client_id,
                  const std::optional<std::vector<std::string>>& emails = std::nullopt);

// ---- the operations (each ends by throwing Answer) -------------------------------------------

[[noreturn]] void status(const Services& sv);
[[noreturn]] void google_connect(const Services& sv);
[[noreturn]] void google_properties(const Services& sv, const std::string& host, const std::string& account = "");
[[noreturn]] void google_disconnect(const Services& sv, const std::string& account = "");
[[noreturn]] void key_set(const Services& sv, const std::string& service);
[[noreturn]] void key_delete(const Services& sv, const std::string& service, const std::string& name = "");
[[noreturn]] void key_test(const Services& sv, const std::string& service, const std::string& host);
[[noreturn]] void site_set(const Services& sv, const std::string& host);

// A Search Console site or stream address as a host form ("sc-domain:",
// the scheme and one "www." off the front, slashes off both ends, lower case).
std::string bare(const std::string& u);
// The host in lower case without one leading "www.".
std::string host_form(const std::string& host);
// Whether an entry of a Bing key's site list has the bare host h.
bool holds_site(const std::vector<Json>& site_list, const std::string& h);
// The ids of the first two models of an Anthropic model list.
std::vector<std::string> first_model_ids(const Json& models);
// Whether an IndexNow key file may be asked of this host: a host name or
// address with an optional port, nothing more.
bool plain_host(const std::string& host);

// ---- command line ---------------------------------------------------------------------------------

struct Args {
  std::string action;
  std::string arg;
  std::string host;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};
// Runs one action and prints its answer line; 0, or 2 for a command line
// that does not parse (core::UsageError).
int main(const std::vector<std::string>& args, const Services& sv);

}  // namespace vekra_connect
