// The renderer: a crawl's HTML pages loaded in one headless browser and
// stored page by page in the crawl database's `rendered` table.
//
//   Limiter          paces requests to the site's own hosts over the run
//   Shared           sub-resources kept once and served to later pages
//   site_headers     the site's access headers from VEKRA_SITE_ACCESS
//   load_or_timeout  navigation that gives up after a silence
//   render_end, held_within, third_party_cookie, sets_cross_site_cookie
//                    the settle measures and the cookie test
//   render_one       one page: route, load, settle, read, store
//   per_group, sample, skip, summary_line, run, main
//                    choosing pages and the run with its workers
//
// Everything runs on one event loop with no threads: the pages of a run
// share its database connection, context, pacer, cache and compressor
// without locks; the pacer's lock is the only lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/loop.h"
#include "core/sqlite.h"
#include "core/sync.h"
#include "core/task.h"
#include "vekra_access/vekra_access.h"
#include "vekra_browser/vekra_browser.h"
#include "vekra_render/vekra_render.h"

typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace vekra_render {

namespace drv = vekra_browser::driver;
using core::Task;

inline const std::string CRAWL_UA = vekra_access::CRAWLER_UA;
inline const std::string UA = CRAWL_UA + " Chrome";

// Installed in every document of a rendered page before its own scripts:
// records permission prompts in window.__vekraAsk, widens the resource
// timing buffer, and keeps the times of document changes in
// window.__vekraMut / window.__vekraLast.
extern const std::string_view ASK_SCRIPT;
// Resolves with the milliseconds until the document was quiet for 500 ms,
// or until maxMs (its argument).
extern const std::string_view SETTLE_SCRIPT;
// {load, muts, last, res} for render_end.
extern const std::string_view MEASURE_SCRIPT;

// The limits of one run (the constants, the settle time from --settle).
struct Limits {
  double settle_ms = SETTLE_MS;
  double idle_s = IDLE_S;
  double page_s = PAGE_S;
  double audit_s = AUDIT_S;
  double close_s = CLOSE_S;
  double new_s = NEW_S;
};

// Paces the requests to the site's own hosts: over the whole run they are
// let go at least 1/rps seconds apart. The clock is the loop's unless a
// test gives its own.
class Limiter {
 public:
  struct Clock {
    std::function<double()> now;
    std::function<Task<void>(double)> sleep;
  };
  Limiter(core::Loop& loop, double rps);
  Limiter(core::Loop& loop, double rps, Clock clock);
  double interval() const { return interval_; }
  // (asked, let go), monotonic seconds.
  Task<std::pair<double, double>> wait();

 private:
  double interval_;
  double last_ = 0;
  core::Lock lock_;
  Clock clock_;
};

// The run's cache of sub-resources (style sheets, scripts, images, fonts).
class Shared {
 public:
  static constexpr std::string_view KINDS[] = {"stylesheet", "script", "image", "font"};
  static constexpr std::size_t MAX_FILE = 8388608;
  static constexpr std::size_t MAX_ALL = 268435456;
  struct Entry {
    int status = 200;
    drv::HeaderMap headers;
    std::string body;
  };
  explicit Shared(core::Loop& loop) : loop_(loop) {}
  const Entry* get(const drv::Request& req) const;
  // Offers a response; the body is read in the background.
  void keep(const drv::ResponsePtr& resp);
  std::size_t size() const { return size_; }
  std::size_t files() const { return files_.size(); }
  // The background read, awaitable for tests.
  Task<void> read(drv::ResponsePtr resp, std::string url, drv::HeaderMap h);

 private:
  core::Loop& loop_;
  std::map<std::string, Entry> files_;
  std::size_t size_ = 0;
};

// VEKRA_SITE_ACCESS (its text, or none) as request headers: the user's
// headers (names lower-cased; names that are not HTTP tokens and values
// holding CR, LF or NUL left out), "cookie" and Basic "authorization".
drv::HeaderMap site_headers(const std::optional<std::string>& access);

// Navigates and waits for the load event; fails with TimeoutError "no
// response or request for T s before the load event" once the page has
// been silent (no request or response since `alive`) for `timeout` s.
Task<drv::ResponsePtr> load_or_timeout(core::Loop& loop, drv::Page& page, const std::string& url, double& alive,
                                       double timeout, double cap = 300);

// The page's settle end in milliseconds on its own clock. `muts` none: the
// record was full. Throws std::invalid_argument on malformed input.
double render_end(double load, const std::optional<std::vector<double>>& muts, double last,
                  const std::vector<std::pair<double, double>>& res, double quiet = 500, double follow = 100);
// The union of the waits within [a, b], in seconds.
double held_within(std::vector<std::pair<double, double>> spans, double a, double b);
// A Set-Cookie value offered for cross-site use without partitioning.
bool third_party_cookie(std::string_view header);
bool sets_cross_site_cookie(const drv::HeaderPairs& headers);

// The wait-mode suffix for a settle result.
std::string settle_suffix(double quiet_ms, double settle_ms);
// A failed page's wait-mode text.
std::string failure_mode(const std::string& mode, const std::string& kind, const std::string& message,
                         double page_s, const std::string& stage);
// "render_timeout" or "render_error" for an error.
std::string failure_state(const std::string& kind, const std::string& message);

// What render_one shares with the run.
struct RunShared {
  core::Loop* loop = nullptr;
  drv::Context* context = nullptr;
  std::string root_host;
  Limiter* limiter = nullptr;
  Shared* store = nullptr;  // none: no cache
  double timeout = 20;
  ZSTD_CCtx* cctx = nullptr;
  core::sqlite::Db* db = nullptr;
  std::optional<std::string> axe;
  bool audit = false;
  drv::HeaderMap site_h;
  Limits limits;
  // The page audit; none: rendering runs as without audits. While it runs
  // the page's document requests other than GET are failed, so that a
  // clicked submit button never posts a form to the live site.
  std::function<Task<core::Json>(core::Loop&, drv::Page&, const std::optional<std::string>&)> audit_page;
  // Told of each page the browser refused for the site's certificate, with
  // its error ("net::ERR_CERT_AUTHORITY_INVALID"); none: not told.
  std::function<void(const std::string&)> untrusted;
};

// The browser's certificate error in a failure's message
// ("net::ERR_CERT_AUTHORITY_INVALID"), or "" when it is none.
std::string cert_error(std::string_view message);

// Renders one page into `rendered` and `ledger_events` (no commit); returns
// its state. Fails only when the page cannot be opened or set up, when the
// writes fail, or when cancelled.
Task<std::string> render_one(const RunShared& run, const std::string& url);

// The most-linked pages of every template: html pages ordered by inlinks
// (most first, then URL), grouped by template key, keys in text order, the
// first n of each.
std::vector<std::string> per_group(const std::vector<std::string>& html,
                                   const std::function<long long(const std::string&)>& inlinks,
                                   const std::function<std::string(const std::string&)>& template_key, long n);
// The pages `--per-group n` renders of the crawl in the folder `run`: per_group
// over its HTML pages by their page groups (vekra_templates::group_by_address
// over the pages' templates).
std::vector<std::string> per_page_group(const std::string& run, long n);
// `n` distinct entries drawn with seed 7, in the order drawn.
std::vector<std::string> sample(const std::vector<std::string>& pages, long n);
// Records and prints that rendering was skipped.
void skip(core::sqlite::Db& db, const std::string& why);
// The closing line over the whole table.
std::string summary_line(core::sqlite::Db& db);

// The module's command line: `vekra_render RUN [--sample N] [--per-group N]
// [--urls FILE] [--rps R] [--timeout S] [--workers N] [--settle S]
// [--no-audit]`. The job builds one and starts the module with to_argv();
// from_argv() reads it back and throws core::UsageError for a line that does
// not parse.
struct RunOptions {
  std::string run;
  long sample = 0;
  std::optional<std::string> urls_file;
  double rps = 3;
  long timeout = 20;
  long workers = 2;
  bool audit = true;
  long group = 0;
  double settle_ms = SETTLE_MS;  // given in seconds as --settle

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static RunOptions from_argv(const std::vector<std::string>& args);
  bool operator==(const RunOptions&) const = default;
};

// Set by the program before main: what the renderer takes from outside its
// layer and from the environment.
struct Services {
  // How to start the browser: none found gives the skip reason.
  std::function<vekra_browser::LaunchOptions()> launch;
  std::optional<std::string> site_access;  // VEKRA_SITE_ACCESS
  std::function<Task<core::Json>(core::Loop&, drv::Page&, const std::optional<std::string>&)> audit_page;
  std::function<std::optional<std::string>()> axe_source;
};

// How the renderer starts its browser: found on the search path, unless the
// tests' VEKRA_TEST_BROWSER (a JSON object: "program", "host_resolver_rules",
// "proxy_server", "proxy_bypass", "extra_args") confines it to their loopback
// farm.
vekra_browser::LaunchOptions launch_options(const std::optional<std::string>& test_browser);

// The render run; returns the exit status (the stop path exits itself).
int run(const RunOptions& o, const Services& s);
// `vekra-engine vekra_render FOLDER [options]`.
int main(const std::vector<std::string>& args, const Services& s);

}  // namespace vekra_render
