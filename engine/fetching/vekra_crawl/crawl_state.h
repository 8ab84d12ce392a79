// The crawler's process-wide state: one Process per crawler process, owned
// by the entry (vekra_crawl::main) and passed by reference to what needs it;
// tests make their own. Nothing here is a hidden global.
//
//   Req       the request identity (user agent, start host, secret headers)
//   Tls       the connection choice (ALPN on, or switched off for the site)
//   Platform  the site platforms seen so far
//   Offsite   the tally of resources on other sites
//   Sample    the image sample
//   Opts      the crawl options from the command line (or a resume)
//   SiteClock the shared pace clock (its own lock)
//   pool      the connections kept for the requests beside the page fetcher
//
// Process itself is not locked: the crawl run serialises access to it under
// its crawl mutex; only SiteClock has a lock of its own.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/pattern.h"

namespace vekra_crawl {

// Header fields in order; names as given. A later set() of a name already
// present replaces its value in place.
struct Headers {
  std::vector<std::pair<std::string, std::string>> fields;
  void set(const std::string& name, const std::string& value);
  const std::string* get(std::string_view name) const;  // exact name
};

struct Req {
  std::string key = "vekrabot";
  std::string name = "VekraBot";
  std::string ua = UA;
  std::string token = "VekraBot";
  std::string host;  // the start site's host, set before any request
  int port = 0;      // the start URL's port (0: any port counts as the site's)
  // The origins the secret headers go to: the start URL's, then each one
  // its redirects lead to on the site (never from https to http).
  std::vector<std::string> origins;
  Headers secret;    // sent to the site's origins only
};

struct Tls {
  bool alpn = true;
  bool tried = false;
  std::function<void(const std::string&)> on_switch = [](const std::string&) {};
};

struct Platform {
  std::set<std::string> keys;
  core::Json found = core::Json::object();  // key -> {key, name, markers}, in the order found
  std::function<void(const core::Json&)> on_found = [](const core::Json&) {};
};

struct Offsite {
  std::unordered_set<std::string> urls;  // at most OFFSITE_MAX
  long files = 0;
  long images = 0;
  core::Json hosts = core::Json::object();  // network location -> count, in the order seen
};

struct Sample {
  std::unordered_set<std::string> pages;
  std::unordered_map<std::string, long> n;  // sample pages per page group
};

struct Rewrite {
  Pattern pattern;
  std::string replacement;
};

struct Opts {
  std::vector<Pattern> include;
  std::vector<Pattern> exclude;
  std::set<std::string> skip;
  long sample_images = 0;
  bool follow_nofollow = false;
  std::set<std::string> skip_positions;
  bool no_discover = false;
  long max_folder = 0;
  std::string order = "pages";
  std::vector<Rewrite> rewrite;
  std::vector<std::string> sitemaps;
  std::vector<std::string> sitemap_fallbacks;
  long max_depth = 0;
  bool drop_params = false;
  bool lowercase = false;
  long max_url_length = 0;
  long max_query = 0;
};

struct SiteClock {
  std::mutex lock;
  double last = 0.0;  // monotonic seconds of the last paced request
  double due = 0.0;   // when the next request is due on the even schedule (0: none yet)
};

// The environment as the crawler reads it; tests pass their own.
using EnvFn = std::function<std::optional<std::string>(const char*)>;
EnvFn system_env();

struct Process {
  // Reads VEKRA_DISK_STOP_BYTES and VEKRA_ZST_LEVEL. A value that is not a
  // whole number stops the start (core::ExitRequest naming the variable).
  // `keep_idle`: the seconds pool keeps an idle connection.
  explicit Process(const EnvFn& env = system_env(), double keep_idle = core::http::kKeepIdle);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  Req req;
  Tls tls;
  Platform platform;
  Offsite offsite;
  Sample sample;
  Opts opts;
  SiteClock site_clock;
  // The kept connections of the requests made outside the page fetcher
  // (robots.txt, the sitemaps, the probes): closed when idle and at the end.
  // While the crawl's page fetcher lives they are its connections instead
  // (it makes the pool ride its client).
  core::http::Pool pool;
  long long disk_stop = DISK_STOP_DEFAULT;
  int zst_level = ZST_LEVEL_DEFAULT;
};

}  // namespace vekra_crawl
