// The extra requests after a crawl: a child process ("extra requests" of the
// post-crawl stages) that asks the site for what the crawl itself does not
// fetch, and records every answer as one row of the crawl database's
// `probes` table under a fixed purpose:
//
//   "host variant robots.txt"  the robots.txt of the site's other host names
//                              (other scheme, with or without "www.", the
//                              user's extra hosts), redirects not followed;
//   "mobile alternate"         each separate mobile page that a crawled page
//                              names (rel=alternate with media, no hreflang,
//                              on another host), asked with a phone agent;
//   "indexnow key file"        the key file at the site's root, when a key
//                              is given and robots.txt allows it;
//   "image license metadata"   the first bytes of up to 30 image files, one
//                              per page group, when the site licenses images.
//   "robots.txt of a resource host"       the robots.txt of each host that
//                                         rendered pages load resources from;
//   "rendered without blocked resources"  up to ten pages that load resources
//                                         those files refuse Googlebot,
//                                         rendered with and without them.
//
// Every request waits for its host's pace (Polite), never raises for network
// trouble (a failed request is a row with status 0 and the error text), and
// keeps at most CAP bytes of a body: the read stops there, so a large file or
// a compression bomb costs no more than CAP in memory.
//
// The run writes in four transactions (host variants; mobile alternates and
// the key file; the image sample; the re-render) and prints one JSON line
// counting its rows by purpose.
//
// Thread-safety: one thread; Polite holds no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.h"
#include "core/html.h"
#include "core/http.h"
#include "core/sqlite.h"
#include "vekra_browser/vekra_browser.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_fetch {

// The most bytes of a response body kept (and read) per request.
inline constexpr size_t CAP = 262'144;
// Bytes of a stored page searched for mobile alternate links.
inline constexpr size_t ALT_SCAN = 200'000;
// Mobile alternates asked for: the page that reaches this many still has all
// its alternates asked.
inline constexpr size_t ALT_MAX = 50;
inline constexpr size_t IMAGES_MAX = 30;
inline constexpr size_t LICENSE_PAGES = 5000;
inline constexpr double DEFAULT_RPS = 3;
inline constexpr double TIMEOUT = 20;

inline constexpr std::string_view HOST_VARIANT = "host variant robots.txt";
inline constexpr std::string_view MOBILE = "mobile alternate";
inline constexpr std::string_view KEY_FILE = "indexnow key file";
inline constexpr std::string_view IMAGES = "image license metadata";
inline constexpr std::string_view RESOURCE_HOST = "robots.txt of a resource host";
inline constexpr std::string_view RERENDER = "rendered without blocked resources";
inline constexpr std::string_view DISALLOWED = "disallowed by robots.txt";

// The crawler's agent and the phone agent built from it.
const std::string& UA();
const std::string& MOBILE_UA();

// The pace key of a URL: its authority exactly as written (host, port, user
// information, in their case). Throws core::Error("ValueError") for a URL
// whose authority does not split (an unclosed "[").
std::string pace_key(std::string_view url);

// Per-host pacing: nothing goes to one pace key sooner than 1/rps seconds
// after the previous request to it was let go.
class Polite {
 public:
  using Clock = std::function<double()>;
  using Sleep = std::function<void(double)>;
  // Throws core::Error("ValueError") unless rps is a finite number above 0.
  // The clock and sleep default to the monotonic clock and a blocking sleep.
  explicit Polite(double rps, Clock clock = {}, Sleep sleep = {});
  // Blocks until url's key may go, then records it as let go.
  void wait(std::string_view url);
  double gap() const { return gap_; }

 private:
  double gap_;
  std::map<std::string, double, std::less<>> last_;
  Clock clock_;
  Sleep sleep_;
};

// The run's HTTP client: its default User-Agent, and for tests a hook that
// maps the farm's names and trusts its CA.
struct Client {
  std::string ua = UA();
  double timeout = TIMEOUT;
  std::function<void(core::http::Request&)> prepare;
  core::http::Pool* pool = nullptr;  // kept connections (run() makes one)
};

struct FetchResult {
  int status = 0;          // 0: the request failed
  std::string redirect;    // where the answer points, "" when nowhere else
  std::string ctype;       // media type, lower case
  std::string body;        // at most CAP bytes; the error text on failure
  std::optional<std::string> raw_ctype;  // with full: Content-Type as received
};

// The result of a request robots.txt kept us from making: status -1 and
// the body "disallowed by robots.txt".
FetchResult disallowed();

// One paced GET. `ua` non-empty sends that User-Agent with the HTML Accept
// header. Never throws for network or protocol trouble; the pacing step
// throws for a URL whose authority does not split.
FetchResult get(const Client& client, Polite& p, const std::string& url, bool follow = false,
                const std::string& ua = "", bool full = false);

// Inserts one probes row (body cut to CAP, NULL when empty); no commit.
void store(core::sqlite::Db& db, const std::string& url, int status, const std::string& redirect,
           std::string_view purpose, const std::string& ctype = "", const std::string& body = "");

// The origins whose robots.txt is asked: the start URL's other scheme and
// www twin (its port kept), then the user's hosts less trailing "/", each
// once. Throws core::Error("ValueError") for a port that is not a number.
std::vector<std::string> variants(const std::string& start, const std::vector<std::string>& extra);

// The crawl's pages as the run reads them: the HTML pages (status 200, an
// HTML content type) in ascending URL order, their stored bytes and their
// character encoding.
class Pages {
 public:
  explicit Pages(const std::filesystem::path& run, core::sqlite::Db& db);
  ~Pages();
  const std::vector<std::string>& html() const { return html_; }
  std::optional<std::string> raw(const std::string& url);
  std::string encoding(const std::string& url, std::string_view bytes) const;

 private:
  struct Store;
  std::vector<std::string> html_;
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> meta_;  // hash, content type
  core::sqlite::Db& db_;
  std::unique_ptr<Store> store_;
};

// The owner's "licenses_images" decision in decisions.json: true, false, or
// none (absent, unreadable, not a JSON boolean).
std::optional<bool> license_decision(const std::filesystem::path& run);

// The image sample: rows written (0 to IMAGES_MAX); the caller commits.
int image_sample(core::sqlite::Db& db, Pages& pages, const std::filesystem::path& run, const Client& client,
                 Polite& p, const vekra_robots::Robots& rp);

// What the re-render needs from outside this module: how to start the
// browser, the words of a document's body text (the check base's count),
// the time limit of one render, and for tests the wait between robots.txt
// tries.
struct Renders {
  std::function<vekra_browser::LaunchOptions()> launch;
  std::function<size_t(const core::html::Document&)> words;
  double timeout = TIMEOUT;
  std::function<void(double)> robots_sleep;
};

// The origin of a URL: the scheme in lower case, "://" and the authority
// exactly as written.
std::string host_of(std::string_view url);
// (body words, navigation links) of a document's HTML; (0, 0) when it does
// not parse.
std::pair<long long, long long> measure(const std::string& html, const Renders& r);
// The re-render step: "robots.txt of a resource host" rows, then a
// "rendered without blocked resources" row per page with refused
// resources; the caller commits.
void blocked_resources(core::sqlite::Db& db, const Client& client, Polite& p, const Renders& r);

// The module's command line: RUN [--hosts H] [--indexnow-key K] [--rps R].
// The job builds one and starts the module with to_argv() (the IndexNow key
// it leaves empty and hands over in the environment).
struct Options {
  std::string run;
  std::vector<std::string> hosts;
  std::string key;
  double rps = DEFAULT_RPS;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  bool operator==(const Options&) const = default;
};
// The command line (VEKRA_HOSTS and VEKRA_INDEXNOW_KEY as the defaults of
// --hosts and --indexnow-key). Throws core::UsageError for a command line
// that does not parse, or a rate that is not a finite number above 0.
Options parse_args(const std::vector<std::string>& args, const char* env_hosts, const char* env_key);

// The whole run; returns the summary line it printed.
std::string run(const Options& o, const Client& client = {}, const Renders& renders = {});

// The module entry: `vekra-engine vekra_fetch RUN [options]`.
int main(const std::vector<std::string>& args, const Renders& renders = {});

}  // namespace vekra_fetch
