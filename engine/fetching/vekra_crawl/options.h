// The crawler's command line and environment: `vekra-engine vekra_crawl
// START OUT [options]`, parsed into the crawl options (Opts) and the run
// settings. Parsing reads nothing but its arguments and the environment
// function it is given; it throws core::UsageError (exit 2) for an unknown
// option, a bad number or value, or a start URL that does not normalise, and
// core::ExitRequest (exit 1) for a bad number in the environment.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/crawl_state.h"

namespace vekra_crawl {

struct RunSettings {
  std::string start;  // as given; the crawl run normalises it
  std::string out;    // the crawl folder
  double rps = MAX_RPS;
  long max_pages = 0;           // 0: no limit
  std::optional<long> sample;   // pages per page group; none for a full crawl
  std::vector<std::string> sections;
  std::string compare;          // an earlier crawl folder, or empty
  bool external = false;
  std::string agent = "vekrabot";
  std::optional<std::string> custom_ua;
  bool chrome = false;
  bool from_sitemaps = false;
  std::string seeds;
  bool seeds_title = false;
  std::string list;  // watch mode when not empty
  bool list_title = false;
  bool resume = false;
  // Whether --rps and --max were given: a resume keeps the stored pace and
  // page limit unless the user names new ones.
  bool rps_given = false;
  bool max_given = false;

  // The environment.
  bool live = false;                                 // VEKRA_LIVE=1
  core::Json site_access = core::Json::object();     // VEKRA_SITE_ACCESS
  std::string robots_draft;                          // VEKRA_ROBOTS_DRAFT
  bool robots_ignore = false;                        // VEKRA_ROBOTS_IGNORE=1
  bool list_kind = false;                            // VEKRA_LIST_KIND=list
  std::optional<std::pair<std::string, std::string>> allow_secret;  // VEKRA_ALLOW_SECRET
  double disk_every = 30.0;                          // VEKRA_DISK_EVERY
  double grow_secs = 60.0;                           // VEKRA_GROW_SECS
  bool accept_language = true;                       // VEKRA_ACCEPT_LANGUAGE != "0"
  std::string ssl_cert_file;                         // SSL_CERT_FILE
  bool proxied = false;                              // http_proxy, https_proxy, all_proxy set
  // Tests only: every back-off and offline wait of the fetcher lasts its
  // seconds times this (VEKRA_TEST_TIME_SCALE, a number above 0), and so do
  // the crawl's time-outs and time limits, through limit().
  double time_scale = 1.0;

  bool watch() const { return !list.empty(); }
  // A time-out or time limit of the crawl under time_scale; a scaled one is
  // never below SCALED_LIMIT_FLOOR seconds, so that an ordinary answer on
  // loopback never meets it.
  double limit(double seconds) const {
    return time_scale == 1.0 ? seconds : std::max(SCALED_LIMIT_FLOOR, seconds * time_scale);
  }
};

// The crawler's command line as the job writes it: `START OUT [options]`,
// each option at most once but the repeatable ones, numbers as numbers.
// The job fills one and starts the crawler with to_argv(); from_argv() reads
// it back and throws core::UsageError for a line that does not parse (its
// values checked as parse_command_line checks them).
struct Args {
  std::string start, out;
  std::optional<double> rps;     // none: the stored pace on a resume, else the default
  std::optional<long long> max;  // none: the stored limit on a resume, else none
  long long sample = 0;          // 0: a full crawl
  std::string sections;
  std::optional<std::string> compare;
  bool external = false;
  std::optional<std::string> agent;
  std::optional<std::string> ua;
  bool chrome = false;
  bool from_sitemaps = false;
  std::string seeds;
  bool seeds_title = false;
  std::string list_file;  // --list
  bool list_title = false;
  std::vector<std::string> include, exclude;
  std::string skip_link_positions;
  std::vector<std::string> sitemap, sitemap_fallback;
  long long max_depth = 0;
  std::string skip;
  bool drop_params = false;
  bool follow_nofollow = false;
  std::vector<std::string> rewrite;
  bool lowercase = false;
  long long max_url_length = 0, max_query = 0, max_per_folder = 0;
  std::string order;  // "": pages
  bool resume = false;
  bool no_discover = false;
  bool help = false;

  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

struct CommandLine {
  RunSettings run;
  Opts opts;
  bool help = false;
};

CommandLine parse_command_line(const std::vector<std::string>& args, const EnvFn& env = system_env());

// The --help text: the usage line and every option with its meaning.
std::string help_text();

}  // namespace vekra_crawl
