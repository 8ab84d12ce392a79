// The client audit: what an agency hands its client and what prepares the
// market study.
//
//   report_logo / report     a picked logo kept under its content's digest;
//                            the PDF report of a crawl made by the report
//                            module as a child engine
//   clientpack               one zip in the Downloads folder: the report, the
//                            workbook, the tickets, the tracker import files,
//                            flagged URL lists and a read-me
//   dataforseo_store         a site's DataForSEO prompts, its tracked
//                            searches, the login state and the run's price
//   moved_hosts              which competitor hosts now answer elsewhere
//   suggest_searches         searches to start a competitor discovery from
//   market                   the market command over vekra_market
//   audit_after_crawl        after a scheduled audit crawl: Core Web Vitals,
//                            competitor sample crawls, the market study and
//                            the pending audits file
//
// Every per-site folder under DATA/gsc and DATA/dataforseo is named by the
// search data archive's key (archive::archive_key), so the tracked searches
// are read from the folder they are written to. The pending audits file and
// the prompts files are changed under the data lock and written whole
// through core::fs::write_atomic.
//
// Thread-safety: every operation runs on its caller's thread; moved_hosts
// uses a pool of worker threads of its own for one call. Nothing keeps state.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/http.h"
#include "core/json.h"

namespace bridge::audit {

using core::Json;

// ---- site folders ---------------------------------------------------------------------

// The folder name of a site under DATA/gsc and DATA/dataforseo: the search
// data archive's key ("WWW.Example.COM:8443" gives "www.example.com_8443").
std::string site_folder(const std::string& host);
// DATA/dataforseo/KEY/prompts.txt and DATA/gsc/KEY/tracked.json (the kind
// folder itself for the empty key).
std::string prompts_file(const std::string& data, const std::string& host);
std::string tracked_file(const std::string& data, const std::string& host);
// The key of a host in audits/pending.json, the same for the writer and the
// remover: the market module's bare host (lower case, no scheme, no "www.",
// no path or port).
std::string pending_key(const std::string& host);

// ---- report logos and the PDF report ---------------------------------------------------------

// Copies the picked file into DATA/report-logos under the first 16 hex
// digits of its SHA-1 and its lower-cased extension: {path, name}. A path
// that is no regular file: core::ExitRequest "that file was not found".
Json report_logo(const std::string& data, const std::string& path);

// How the report module runs: the program child engines start with, the
// engine home, and the module's script word.
struct Child {
  std::string program;
  std::string home;
  std::string report = "vekra_report";
};
// The crawl folder of a run argument (its last path component in the crawls
// folder), refused with "no crawl named RUN in runs/" for a name that is no
// valid run name.
std::string crawl_of(const std::string& runs, const std::string& run);
// Runs the report module on the crawl folder with the report settings (and --out when
// `out` is not empty) and answers the JSON on the last line of its standard
// output. A non-zero exit is core::ExitRequest with the last line of its
// standard error (else of its standard output), or "the report could not be
// made".
Json report(const Child& c, const std::string& crawl, const Json& req, const std::string& out = "");

// ---- client pack ----------------------------------------------------------------------------

struct ReadmeFacts {
  std::string host, code, date;
  std::map<std::string, bool> parts;  // pdf, xlsx, detail, tickets, imports, urls
  long long tickets = 0, fixes = 0, reviews = 0, flagged = 0;
  long long optional = 0;  // tickets of the Optional kind
};
// The read-me text, LF line ends, one after the last line.
std::string clientpack_readme(const ReadmeFacts& f);
// The file name of a check's flagged URLs: id, blank, title; runs of
// \ / : * ? " < > | as one "-"; cut to 120 code points; trimmed; ".csv".
std::string flagged_name(const std::string& check_id, const std::optional<std::string>& title);
// Writes one CSV file per check with findings into `target` (retired checks
// left out), streamed row by row; names that agree get " (2)", " (3)"...
// Returns how many files it wrote.
long long clientpack_flagged(const std::string& crawl, const std::string& target);

// "Name.zip" in the folder, else "Name (2).zip", "Name (3).zip"...: the first
// that does not exist.
std::string free_zip_name(const std::string& folder, const std::string& name);
// Zips the pack folder (inside `root`) into `zip`: DEFLATE 6, UTF-8 names,
// members "NAME/..." with each folder's files in name order before its
// subfolders, mtimes kept. Written to a temporary of its own in the zip's
// folder, removed on failure, and moved to `zip` only when no file took
// that name meanwhile (else the next free name); returns the final path.
std::string zip_pack(const std::string& root, const std::string& name, const std::string& zip);

struct PackEnv {
  Child child;
  std::string runs, data;
  std::string downloads;       // asked once per pack
  bool no_botview = false;     // VEKRA_NO_BOTVIEW == "1"
  double botview_limit = 900;  // seconds
  // Standard error is a terminal: the pack says there that it fetches the
  // site as AI crawlers and counts the bot view's requests.
  bool progress = false;
  std::string workbook = "vekra_xlsx";
  std::string botview = "vekra_botview";
  std::function<double()> now;  // the clock; empty: the system's
};
// The client pack of a checked crawl: {path, name, tickets, size}.
Json clientpack(const PackEnv& env, const std::string& run, const Json& req);

// ---- DataForSEO lists --------------------------------------------------------------------------

inline constexpr const char* DFS_WARNING =
    "An estimate for information only. The prices and the charges are DataForSEO's, a third-party service, billed "
    "to your own DataForSEO account: Vekra Labs does not set them, receive them or answer for them. We use "
    "DataForSEO every day ourselves. Vekra stops asking once the cap you set is reached.";
inline constexpr size_t PROMPTS_MAX = 20;
inline constexpr size_t PROMPT_CHARS = 500;

// The prompts of a text: split at every line break, white space runs as
// one blank, trimmed, cut to 500 characters, empty ones and repeats left out.
std::vector<std::string> clean_prompts(const std::string& text);
// The estimate body's cap and pages (defaults 1 and 20).
std::pair<double, long long> estimate_args(const Json& body);

struct DfsEnv {
  std::string data;
  std::function<bool()> connected;  // a DataForSEO login is stored
};
// {connected, prompts, searches, estimate, warning}; "prompts" saves first.
Json dataforseo_store(const DfsEnv& env, const std::string& action, const std::string& host,
                      const std::string& text = "");

// ---- competitor hosts ---------------------------------------------------------------------------

// The final address of a GET of the URL after its redirects; throws on a
// failure or a final status outside 200-299.
using Fetch = std::function<std::string(const std::string& url)>;
// Trimmed, lower case, one leading "www." and every trailing dot removed.
std::string bare_(const std::string& text);
// Normal form of asked host -> normal form of where it answers now, for the
// hosts that moved (at most 30 asked, 8 at once).
Json moved_hosts(const Json& hosts, const Fetch& fetch);
struct RealFetch {
  double timeout = 15;   // connecting and each wait for data
  double deadline = 30;  // the whole redirect chain of one host
  int max_redirects = 10;
  std::function<void(core::http::Request&)> prepare;  // tests: the farm's names
};
Fetch real_fetch(const RealFetch& r);

// ---- suggested searches and the market command --------------------------------------------------

std::vector<std::string> suggest_searches(const std::string& data, const std::string& host,
                                          const std::vector<std::string>& tracked = {});

// What the market command needs of the market study module, filled at the
// edge; an unset study action refuses with a sentence.
struct MarketEnv {
  std::string data;
  Fetch fetch;  // moved_hosts
  std::function<Json(const std::string& host, const Json& put)> settings;
  std::function<Json(const std::string& host)> latest;
  std::function<Json(long long comps, long long disc, long long searches, double cap)> estimate;
  std::function<Json(const std::string& host, const Json& args)> discover;
  std::function<Json(const std::string& host, const std::vector<std::string>& comps, long long disc,
                     const std::vector<Json>& searches, double cap)>
      run;
};
// The bindings to vekra_market with this data folder, VEKRA_NO_PAID and the
// DataForSEO address (read by the caller; "" for the default).
MarketEnv market_env(const std::string& data, bool no_paid, const std::string& dfs, const Fetch& fetch);
Json market(const MarketEnv& env, const std::string& action, const std::string& host, const std::string& text);

// ---- after a scheduled audit crawl ------------------------------------------------------------------

struct AuditEnv {
  std::string data;
  std::string program, home;                         // how a competitor crawl starts
  std::function<Json(const std::string& host)> cwv;  // unset: counts as a refusal
  std::function<std::optional<std::string>(const std::string& item)> secret;
  std::function<Json(const std::string& host, const std::string& body)> market;  // unset: a refusal
};
// The four steps after a scheduled audit crawl; adds market_error (when the
// study refused) and audit to `last`.
void audit_after_crawl(const AuditEnv& env, const Json& sc, const std::string& run, const std::string& runs,
                       Json& last);

// The words, with their input already read: report (get, pack, make),
// market, dataforseo. Each prints its answer.
void report_word(const std::string& action, const std::string& arg, const std::string& body);
// `prepare` reaches the competitor hosts' requests (tests: loopback ports).
void market_word(const std::string& action, const std::string& host, const std::string& body,
                 const std::function<void(core::http::Request&)>& prepare = {});
void dataforseo_word(const std::string& action, const std::string& host, const std::string& body);
// The scheduler's after-audit step in this engine process.
AuditEnv audit_here();

}  // namespace bridge::audit
