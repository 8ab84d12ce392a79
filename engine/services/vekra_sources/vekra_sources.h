// The data sources: outside search data joined to a crawl. Google sign-in
// and its account store in the secret store, the JSON caller every pull asks
// through (a time limit per try, retries with growing pauses, one time budget
// per run, replay of recorded answers), the source rows store, the sentences
// that explain a Google Drive refusal, and the pulls of Search Console (search
// analytics, URL Inspection, the status of pages only Search Console lists,
// the monthly archive), Analytics 4 and Bing Webmaster Tools; the paid
// DataForSEO run under one spending cap, its cost ledger and estimate, the
// product feed, the entity analysis of the key pages, and the command line
// that runs one source on one crawl folder (main).
//
// Every pull takes the open crawl database, the crawl folder, the options and
// one Calls object, writes rows of its source into source_rows and a status
// text into the crawl's settings, and returns normally on every failure it
// expects (the status says what happened and what to do next). The caller
// commits after the pull returns.
//
// What the module reads from outside is filled in at the edge and handed in
// as a Services value: the endpoint table (every host is a setting; plain
// http only to 127.0.0.0/8 and ::1), the secret store, the data folder, the
// chosen Google account, the crawl view of the check base and the browser
// opener. Secrets (Google tokens, the Bing key) never enter a status, a row,
// a message or a log line.
//
// Thread-safety: a pull runs on one thread. bounded() runs its function on a
// detached worker that shares ownership of everything it uses, so a worker
// abandoned at its limit never touches freed state and never keeps the
// process alive. The sign-in's loopback server answers on threads of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/errors.h"
#include "core/html.h"
#include "core/http.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_sources {

using core::Json;

// ---- constants ------------------------------------------------------------

// Creates source_rows, its index and source_pages in a crawl database.
const std::string& SCHEMA();

inline constexpr double GOOGLE_WAIT = 60;
inline constexpr int GOOGLE_TRIES = 3;
inline constexpr int AI_RUNS = 3;
inline constexpr std::string_view DFS_LIST_READ = "November 5, 2026";
// The hosts of AI assistants, as one unanchored alternation.
inline constexpr std::string_view AI_SOURCES =
    "chatgpt\\.com|chat\\.openai\\.com|perplexity\\.ai|copilot\\.microsoft\\.com|gemini\\.google\\.com|"
    "claude\\.ai|you\\.com|meta\\.ai|chat\\.deepseek\\.com|grok\\.com";
inline constexpr std::string_view SCOPES =
    "https://www.googleapis.com/auth/webmasters.readonly https://www.googleapis.com/auth/analytics.readonly "
    "https://www.googleapis.com/auth/drive.file";
// The error codes after which a Calls question is asked again: five HTTP
// statuses (integers) and the text code "no answer".
bool in_retry(const Json& code);
const std::set<std::string>& DRIVE_RETRY();
// DataForSEO kinds: (price of one unit, how it is made up), and the kinds
// with their descriptions in display order.
const std::map<std::string, std::pair<double, std::string>>& DFS_LIST();
const std::vector<std::pair<std::string, std::string>>& DFS_KINDS();

// ---- endpoints ------------------------------------------------------------

// The outside services' addresses. Each is a full address; {site}, {prop},
// {method} and {key} are filled by plain replacement.
struct Endpoints {
  std::string google_auth = "https://accounts.google.com/o/oauth2/v2/auth";
  std::string google_token = "https://oauth2.googleapis.com/token";
  std::string google_userinfo = "https://openidconnect.googleapis.com/v1/userinfo";
  std::string gsc = "https://www.googleapis.com/webmasters/v3/sites/{site}/searchAnalytics/query";
  std::string inspect = "https://searchconsole.googleapis.com/v1/urlInspection/index:inspect";
  std::string ga4 = "https://analyticsdata.googleapis.com/v1beta/properties/{prop}:runReport";
  std::string bing = "https://ssl.bing.com/webmaster/api.svc/json/{method}?siteUrl={site}&apikey={key}";
  std::string dfs = "https://api.dataforseo.com/v3/";
  std::string nl = "https://language.googleapis.com/v1/documents:analyzeEntities";
};

// The variables that move an endpoint, each giving the scheme, host and port
// its path goes to: VEKRA_GOOGLE_AUTH_ENDPOINT, VEKRA_GOOGLE_TOKEN_ENDPOINT,
// VEKRA_GOOGLE_USERINFO_ENDPOINT, VEKRA_GSC_ENDPOINT,
// VEKRA_GSC_INSPECT_ENDPOINT, VEKRA_GA4_ENDPOINT, VEKRA_BING_ENDPOINT,
// VEKRA_DFS_ENDPOINT, VEKRA_NL_ENDPOINT.
const std::vector<std::pair<std::string, std::string Endpoints::*>>& endpoint_variables();
// The table with the given variables' values applied (name -> value; empty
// values are ignored). Throws core::ExitRequest naming the variable for a
// value that is neither https:// nor plain http:// to 127.0.0.0/8 or ::1.
Endpoints endpoints_from(const std::map<std::string, std::string>& vars);
// An address with its scheme, host and port replaced by `base`'s.
std::string rebase(const std::string& address, const std::string& base);

// ---- time-bounded calls ----------------------------------------------------

// A call that did not finish within its limit. A network-family failure:
// is_network() is true for it, as for core::http's connection failures.
class GoogleTimeout : public core::Error {
 public:
  explicit GoogleTimeout(const std::string& message) : core::Error("GoogleTimeout", message) {}
};
// An HTTP answer outside 200..299: its status, headers and body readable.
class HttpError : public core::Error {
 public:
  HttpError(int status, core::http::Headers headers, std::string body)
      : core::Error("HTTPError", "HTTP Error " + std::to_string(status)),
        status(status),
        headers(std::move(headers)),
        body(std::move(body)) {}
  int status;
  core::http::Headers headers;
  std::string body;
};
bool is_network(const std::exception& e);

// "no whole answer in " + secs in general number form + " s".
std::string timeout_text(double secs);

// Runs fn on a detached worker and waits at most secs seconds for it:
// returns its value, raises its failure, or raises GoogleTimeout when it has
// not finished. The worker owns a share of fn and of the result slot.
Json bounded(std::function<Json()> fn, double secs);
void bounded_void(std::function<void()> fn, double secs);

struct Fetched {
  int status = 0;
  core::http::Headers headers;
  std::string body;
};
// One prepared request within secs seconds in all, each network operation
// within min(secs, 30). Redirects are followed unless the request says not
// to; a final status outside 2xx raises HttpError.
Fetched fetch(core::http::Request req, double secs = GOOGLE_WAIT);
// The socket time-out fetch gives each network operation.
double socket_timeout(double secs);

// ---- the JSON caller -------------------------------------------------------

using Headers = std::vector<std::pair<std::string, std::string>>;
// One question asked once: the decoded answer, an error answer for an HTTP
// error status; network and malformed-data failures are raised.
using Transport = std::function<Json(const std::string& url, const std::optional<Json>& body, const Headers& headers)>;

// {"error": {"code": code, "message": message}}.
Json error_answer(const Json& code, const std::string& message);

struct CallsOptions {
  std::optional<std::string> recorded{};  // folder of recorded answers
  Transport http{};                       // empty: the built-in transport
  double wait = GOOGLE_WAIT;
  int tries = GOOGLE_TRIES;
  std::optional<double> budget{};       // seconds; 0 or none: no deadline
  std::function<void(double)> pause{};  // empty: sleep
  std::function<double()> clock{};      // empty: core::time::monotonic
};

class Calls {
 public:
  using Options = CallsOptions;
  explicit Calls(Options o = Options());

  std::optional<std::string> recorded;
  // True when the questions go through the built-in transport (so a pull
  // asks for an access token).
  bool own_transport() const { return own_; }
  bool out_of_time() const;
  // The answer, an error answer, or nothing (replay without a recording).
  // A paid question (paid true) is asked again only after a failure to
  // connect or an HTTP 429 or 5xx answer, never after a time-out or a
  // failure once the request may have been sent, so the service never does
  // (and bills) the work twice.
  std::optional<Json> json(const std::string& name, const std::string& url, const std::optional<Json>& body = {},
                           const Headers& headers = {}, bool paid = false);

  // The built-in transport: POST with a JSON body, else GET; Content-Type
  // application/json; 65 s in all.
  static Json _http(const std::string& url, const std::optional<Json>& body, const Headers& headers);

 private:
  bool own_;  // before http_: it is read from the options before http_ takes them
  Transport http_;
  double wait_;
  int tries_;
  std::function<void(double)> pause_;
  std::function<double()> clock_;
  std::optional<double> until_;
};

// ---- the paid-call runner ---------------------------------------------------

// Every paid DataForSEO request of a study (the market study, the local
// searches) goes through one PaidRun, shared by all the study's threads. It
// keeps the spending cap as a hard limit: under its lock a request is
// refused when what was spent, plus what the requests in flight reserved,
// plus this request's expected price would pass the cap. The expected price
// is the dearest answer so far or the caller's list price, whichever is
// more; it is reserved until the answer states its own cost. Every refused
// or failed request adds exactly one line, beginning with its name, to
// errors() and gives nothing; no failure of one request is raised.
inline constexpr std::string_view NO_PAID_TEXT = "paid calls are off (VEKRA_NO_PAID): tests never call DataForSEO";
inline constexpr std::string_view NOT_CONNECTED_TEXT =
    "DataForSEO is not connected: add your login in Settings › Connections › More connections";

// What a run takes from outside, filled at the edge.
struct PaidSetup {
  std::string prefix{};                   // before each request's name ("mkt-", "local-")
  std::optional<std::string> recorded{};  // a folder of recorded answers: no login, no request
  bool no_paid = false;                   // VEKRA_NO_PAID holds a value
  vekra_secrets::Secrets secrets = vekra_secrets::system_secrets();  // where the login (DFS_ITEM) is read
  std::string dfs = Endpoints{}.dfs;                                 // the interface's base address, ending in /v3/
  CallsOptions calls{};  // tries, waits and transport (its `recorded` is replaced)
  // An answer's `cost` that is neither a number nor a text holding one is
  // thrown (core::Error "ValueError") instead of counting as nothing, so
  // no request is booked at $0 by mistake; missing or null still counts 0.
  bool cost_must_read = false;
};

class PaidRun {
 public:
  // Stops with core::ExitRequest (NO_PAID_TEXT, NOT_CONNECTED_TEXT) without
  // recorded answers when paid calls are off or no login is stored; the
  // store is not read when they are off.
  PaidRun(double cap, PaidSetup setup);

  struct Ask {
    std::optional<Json> body{};  // the request's JSON body; none: a GET
    bool paid = true;            // unpaid requests skip the cap
    bool quiet = false;          // quiet requests add no failure line (a refusal still)
    double price = 0;            // the list price of this request, US dollars
  };
  // One request to the interface's `path`: the answer's `tasks` (an empty
  // list when it has none), or nothing after one line in errors().
  std::optional<Json> call(const std::string& name, const std::string& path, const Ask& ask);
  // A failure line of the caller's own reading of an answer.
  void fail(const std::string& line);

  double cap() const { return cap_; }
  double spent() const;
  double dearest() const;
  std::vector<std::string> errors() const;
  size_t error_count() const;
  bool replaying() const { return calls_.recorded.has_value(); }
  // The refusal line of a request over the cap.
  std::string cap_line(const std::string& name) const;

 private:
  double cap_;
  std::string prefix_;
  std::string dfs_;
  bool cost_must_read_;
  Headers hdr_;
  Calls calls_;
  mutable std::mutex mu_;  // spent_, dearest_, reserved_, errors_
  double spent_ = 0.0;
  double dearest_ = 0.0;
  double reserved_ = 0.0;
  std::vector<std::string> errors_;
};

// ---- the source rows store -------------------------------------------------

// Starts a transaction when none is open (writes are grouped until commit).
void begin(core::sqlite::Db& db);
// Commits the open transaction, if any.
void commit(core::sqlite::Db& db);
void put(core::sqlite::Db& db, const std::string& source, const std::string& kind, const std::string& key,
         const Json& data);
// Stores the setting, in the open transaction or a new one.
void setting(core::sqlite::Db& db, vekra_crawldb::settings::Text key, const std::string& v);
std::string safe(std::string_view s);
std::string page_name(std::string_view u);
struct Day {
  int year, month, day;
};
// (first day, last day) of `days` whole days ending two days before today.
std::pair<std::string, std::string> dates(int days, Day today);
std::pair<std::string, std::string> dates(int days);
// The crawl's start address; throws core::Error KeyError "start" without one.
std::string site_of(core::sqlite::Db& db);

// ---- secret store, accounts and tokens ------------------------------------

// The secret store as the module calls it.
using vekra_secrets::Secrets;
using vekra_secrets::system_secrets;

// What a pull of a Search Console crawl needs of the check base's crawl view.
struct CrawlView {
  std::vector<std::string> indexable;
  std::map<std::string, int64_t> inlinks;
  std::vector<std::string> fetched;  // every URL with a response record
  // The visible text of a page's stored raw body: "" without a body, or when
  // it does not decode or parse. A failure to read the body store is raised.
  std::function<std::string(const std::string& url)> text{};
  // A fetched page's title and first heading ("" where it has none).
  std::function<std::pair<std::string, std::string>(const std::string& url)> heads{};

  // The key pages: the n indexable pages with most internal inlinks, most
  // first and equal counts by address; none for n of 0 or less.
  std::vector<std::string> most_linked(int64_t n) const;
};

// Everything the module reads from outside, filled at the edge.
struct Services {
  Endpoints endpoints{};
  Secrets secrets = system_secrets();
  std::string data_dir{};                       // the data folder (locks, archive)
  std::optional<std::string> google_account{};  // VEKRA_GOOGLE_ACCOUNT
  std::function<CrawlView(const std::string& run)> crawl{};
  std::function<void(double)> sleep{};  // pauses between probes; empty: sleep
  // Opens an address in the user's browser (never through a shell).
  std::function<void(const std::string& address)> open_browser{};
  // The page-status request; empty: status_of.
  std::function<std::pair<int, std::string>(const std::string& url)> status{};
  double probe_wait = 25;     // the bound of one page-status request
  double probe_timeout = 20;  // its own network time-out
  double signin_wait = 600;   // how long the sign-in waits for the browser
  // The visible text of an outside page's parsed document (the check base's
  // body text); empty: the document's whole text.
  std::function<std::string(const core::html::Document& doc)> body_text{};
  // Shapes each request to an outside page (cited pages, copies, the feed)
  // before it goes; tests map their host names here. Empty in the product.
  std::function<void(core::http::Request& req)> prepare{};
  // The product feed: the most bytes kept and the seconds the whole exchange
  // may take.
  size_t feed_max_bytes = size_t{256} << 20;
  double feed_timeout = 300;
};

// Writes one secret item; throws core::Error "SecretStoreError" with the
// store's reason when the store refuses.
void keychain_write(const Secrets& s, const std::string& item, const std::string& label, const std::string& value);

inline constexpr std::string_view GOOGLE_ITEM = "vekra-google-token";
inline constexpr std::string_view GOOGLE_LABEL = "Vekra Google sign-in";
Json google_store(const Secrets& s);
void google_store_write(const Secrets& s, Json& store);
// Reads, changes and writes the store under the data folder's lock of the
// item, so that two engine processes never lose each other's accounts.
void google_store_update(const Services& sv, const std::function<void(Json& store)>& change);
// A fresh access token of the chosen account; nothing when no account is
// stored. A refused refresh raises core::Error "TokenError" whose message
// gives the status and Google's error code only.
std::optional<std::string> google_token(const Services& sv, const std::optional<std::string>& account = {});

// The browser opener's argv on each system (never a shell).
enum class Os { Linux, Windows, Mac };
std::vector<std::string> opener_argv(Os os, const std::string& address);
// Runs opener_argv(Linux) and waits briefly for it.
void open_in_browser(const std::string& address);

// The PKCE pieces: verifier (43 characters) and its S256 challenge.
std::string code_verifier();
std::string code_challenge(const std::string& verifier);

// Signs in through the browser and stores the account; returns its key.
// scopes: SCOPES, or more. Throws core::ExitRequest with the user's sentence
// when Google refuses or gives no answer, or when the store refuses.
std::string google_signin(const Services& sv, const std::string& client_file,
                          const std::string& scopes = std::string(SCOPES));

// ---- Google Drive error sentences ----------------------------------------

std::pair<std::set<std::string>, std::string> drive_reasons(const std::string& body);
std::optional<std::string> drive_said(int code, const std::string& body, const std::string& account);
// Sends a Google Drive or Sheets request up to three times: after a 429,
// 500, 502, 503 or 504, or an error answer whose reasons share one with
// DRIVE_RETRY, it waits 2, then 6 seconds through `sleep` and asks again.
// Returns the last answer, a success or not; a request without an answer
// (no connection, a time-out) fails at once with core::http's error. A body
// file is read again from its start on every attempt.
core::http::Response drive_attempts(const core::http::Request& req, const std::function<void(double)>& sleep);
// A Google Drive or Sheets request: "Authorization: Bearer TOKEN", then the
// extra headers (one of the same name replaces it); a JSON body written
// with \u escapes as "application/json; charset=UTF-8", or the file `file`
// streamed as the body ("" for none); 900 s for the connect and for each
// wait on data, never for the whole transfer; no redirects followed and no
// cap on the answer.
core::http::Request drive_request(const std::string& method, const std::string& url, const std::string& token,
                                  const std::optional<Json>& body = std::nullopt, const std::string& file = "",
                                  const std::vector<std::pair<std::string, std::string>>& extra = {});

// ---- options of a pull ----------------------------------------------------

// The parsed command line (main); each source reads the fields it needs.
struct PullOptions {
  std::string property{};
  int days = 90;
  std::optional<int> inspect = 200;
  std::optional<std::string> site{};
  std::optional<std::vector<std::string>> ai_export{};
  std::optional<std::string> brand{};
  std::optional<std::string> prompts{};
  double max_cost = 1.0;
  int max_prompts = 20;
  std::string chatgpt_model = "gpt-4.1-mini";
  std::string perplexity_model = "sonar";
  int pages = 20;
  int64_t location = 2840;
  std::string language = "en";
  std::optional<std::string> client{};
  std::string feed{};
  int prompts_count = 0;
  std::optional<std::string> searches{};
  int max_searches = 25;
  int ai_runs = AI_RUNS;
  int searches_count = 0;
  double budget = 900;
  std::optional<std::string> responses{};

  bool operator==(const PullOptions&) const = default;
};

// ---- Search Console ---------------------------------------------------------

// The page-status probe: one GET without following redirects; (status, the
// Location of a non-2xx answer or ""). Failures other than a status raise.
// `resolve` and `ca_file` as core::http::Request takes them (tests' hosts).
std::pair<int, std::string> status_of(const std::string& u, double timeout = 20,
                                      const std::vector<std::string>& resolve = {}, const std::string& ca_file = "");
void archive_months(const Services& sv, core::sqlite::Db& db, const std::string& host);
void gsc(const Services& sv, core::sqlite::Db& db, const std::string& run, const PullOptions& a, Calls& calls);

// ---- Analytics 4 -----------------------------------------------------------

void ga4(const Services& sv, core::sqlite::Db& db, const std::string& run, const PullOptions& a, Calls& calls);

// ---- Bing Webmaster Tools ---------------------------------------------------

inline constexpr std::string_view BING_ITEM = "vekra-bing-key";
inline constexpr std::string_view BING_LABEL = "Vekra Bing Webmaster Tools keys";
Json bing_keys(const Secrets& s);
// Writes the list (an empty one deletes the item) under the item's lock;
// throws core::Error "SecretStoreError" when the store refuses.
void bing_keys_write(const Services& sv, const Json& keys);
// The sites one key may read; nothing when the request or its answer failed.
std::optional<std::vector<Json>> bing_sites(const Services& sv, const std::string& key, double timeout = 20);
std::string bare_host(const std::optional<std::string>& u);
std::optional<std::string> bing_key_for(const Services& sv, const std::optional<std::string>& site);

using Row = std::vector<std::pair<std::string, std::string>>;  // column -> value, in column order
// The rows of an AI Performance export (column names trimmed, lower-cased).
std::vector<Row> read_export(const std::string& path);
// The export's kind and how its rows are keyed.
std::pair<std::string, std::function<std::string(const Row&)>> ai_kind(const std::vector<Row>& rows);
void bing(const Services& sv, core::sqlite::Db& db, const std::string& run, const PullOptions& a, Calls& calls);

// ---- the cited-URL cleaner ---------------------------------------------------

// u with every query parameter whose name, lower-cased, begins with "utm_"
// removed. The other parameters keep their order (repeats too) and come back
// form-encoded (a space as "+", other bytes outside letters, digits and
// "_.-~" as %XX); no "?" is left when none remains. The scheme comes out in
// lower case; the network location, path and fragment as written. A text
// that does not split as a URL (an unmatched "[" or "]" in its network
// location) comes back unchanged. The answer-engine checks compare cited
// URLs through the same function.
std::string clean(std::string_view u);

// ---- DataForSEO ---------------------------------------------------------------

inline constexpr std::string_view DFS_ITEM = "vekra-dataforseo";
// The value of the Basic authorization header (without "Basic ") of a stored
// login: "login:password", or the base64 form of it (padding optional).
// White space around it is ignored; a value without a colon that is not
// strict base64 of a text with a colon is encoded as it is.
std::string dataforseo_auth(const std::optional<std::string>& stored);

// The search list of a tracked-searches file (".json": its `queries`) or a
// text file of one search a line: white space runs as one space, trimmed,
// lower case, at most 200 characters, each once, in first-seen order. Any
// failure gives the empty list.
std::vector<std::string> read_searches(const std::optional<std::string>& path);
// The condensed facts of one Google result page with the AI Overview loaded
// (shown, sources, page_one, videos, paa, own_page_one, own_sources). A
// malformed answer (an entry that is no object) raises core::Error.
Json ai_overview_facts(const Json& res, const std::string& host);
// A page text as its sentences of at least 8 words, in comparison form.
std::vector<std::string> sentences(const std::string& txt);
// What one other page says of a key page it may copy: {"fetched": false}, or
// fetched, noindex, canonical, links_back and shared (key-page sentences it
// holds). Replays read the page from the recordings ("copy-" + safe(url) +
// ".html"). Redirects are followed; 20 s; at most 2,000,000 bytes.
Json copy_facts(const Services& sv, const std::string& url, const std::string& original, const Calls& calls,
                const std::vector<std::string>& sents = {});

// The run's costs by kind, kinds in the order of their first call.
using RunCosts = std::vector<std::pair<std::string, std::vector<double>>>;
inline constexpr std::string_view DFS_COSTS = "dataforseo-costs.json";
// The cost ledger: "dataforseo-costs.json" in the data folder.
std::string dfs_costs_file(const std::string& data_dir);
// Adds a run's costs (rounded to 6 places) to the ledger, keeping the 20
// latest of each kind, under the data folder's lock of the ledger and
// through an atomic replace. An empty map touches nothing.
void dfs_costs_keep(const std::string& data_dir, const RunCosts& costs);
// The ledger's median cost of one call of each kind it knows.
std::map<std::string, double> dfs_units(const std::string& data_dir);
// The estimate record (calls, rows, total, rounded, unknown, cap, said) of
// a run with these counts, priced from the ledger's medians, else the list.
Json dfs_estimate(const std::string& data_dir, int64_t pages = 20, int64_t prompts = 0, double max_cost = 1.0,
                  int64_t searches = 0);

// The DataForSEO run: index checks, brand and business searches, copies of
// key-page sentences, AI answers, cited-page probes and AI Overview runs,
// every paid call under a.max_cost. The old rows go in the same transaction
// as the new ones; what was paid reaches the ledger whatever fails later.
void dataforseo(const Services& sv, core::sqlite::Db& db, const std::string& run, const PullOptions& a, Calls& calls);

// ---- the product feed and the entity analysis ---------------------------------

void feed(const Services& sv, core::sqlite::Db& db, const std::string& run, const PullOptions& a, Calls& calls);
inline constexpr std::string_view GOOGLE_KEY_ITEM = "vekra-google-key";
void entities(const Services& sv, core::sqlite::Db& db, const std::string& run, const PullOptions& a, Calls& calls);

// ---- the command line -----------------------------------------------------------

// The module's command line: `vekra_sources google-signin [CLIENT]`,
// `vekra_sources estimate [options]` or `vekra_sources RUN SOURCE [options]`.
// The job builds one and starts the module with to_argv(); from_argv() reads
// it back (a long option may be shortened to any prefix that names only one)
// and throws core::UsageError for a line that does not parse.
struct Args {
  std::string run;                    // a crawl folder, "google-signin" or "estimate"
  std::optional<std::string> source;  // the source, or the sign-in's client file
  PullOptions options;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

// Parses, runs, commits once and prints the crawl's source statuses. Usage
// errors raise core::UsageError.
PullOptions parse_options(const std::vector<std::string>& args, std::string& first, std::optional<std::string>& second);
int main(const std::vector<std::string>& args, const Services& sv);

}  // namespace vekra_sources
