// The crawl's sitemap step: finding, fetching and filing a site's sitemaps.
//
//   sitemap_urls   the walk: the sitemaps robots.txt declares, then those the
//                  user added, and only when none listed anything the usual
//                  addresses (/sitemap_index.xml, /sitemap.xml, the fallback
//                  paths); indexes followed one level down. Each sitemap read
//                  is reported to `record`; each page list's addresses go to
//                  the consumer as one set, as soon as that sitemap is read.
//                  Requests keep the site's pace, retry busy answers and
//                  failed connections (3 tries, waits 2 and 6 s), stop at
//                  MAX_SITEMAP decoded bytes, and make the process's one
//                  switch to connections without ALPN when the site refuses
//                  the usual one. A stop request throws Halted before a try
//                  or a chunk. Bounds: a sitemap that sends nothing for
//                  `idle` seconds, or whose speed stays below LOW_SPEED
//                  bytes a second for `idle` seconds on end (LowSpeed), is
//                  given up at once (not asked again); the whole walk ends after `budget` seconds,
//                  the sitemaps not read by then counted in WalkEnd; after
//                  SITEMAP_STALLS_IN_A_ROW children of an index (or
//                  sitemaps robots.txt declares) in a row stall, the rest
//                  of that list is left (counted in WalkEnd too). A site
//                  asking (Retry-After) to wait longer than
//                  RETRY_AFTER_WAIT_MAX ends the walk at once, with the
//                  stop diagnosis in WalkEnd.
//   read_sitemaps  the crawl's step: empties the sitemap tables and the
//                  settings sitemaps_not_read and sitemap_error, runs the
//                  walk with its own record, notes why it ended early
//                  (sitemaps_not_read, and a "@NOTE\tsitemap" line when the
//                  budget or stalling children cut it), commits once and announces the sitemaps
//                  that failed; gives the stop diagnosis of a site that
//                  asked to wait.
//   sitemap_notice one "@NOTE\tsitemap\t..." line per unreadable sitemap
//                  (guessed addresses and indexes apart), once per address
//                  in a set the caller keeps for its process.
//   sitemap_listed the listed page addresses, normalised, resources left out,
//                  as the rows come (the caller may write meanwhile).
//   list_urls      the addresses of a list file, one a line, each once.
//
// Everything runs on the calling thread and blocks it during requests and
// waits. Thread-safety: the crawl's thread only.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "vekra_crawl/crawl_state.h"
#include "vekra_crawl/after_net.h"
#include "vekra_crawl/fetch.h"
#include "vekra_crawl/store.h"

namespace vekra_crawl {

// One sitemap as the walk files it.
struct SitemapRecord {
  std::string sm;
  int status = 0;
  std::string ctype;
  long long size = 0;
  std::string kind;
  std::vector<std::string> locs;
  std::string error;
  std::string source;
  std::optional<long long> n;
  std::vector<std::pair<std::string, std::string>> lastmods;
  // Set when the DOCTYPE declares entities (never expanded): the <loc>
  // texts left unread because they use one.
  std::optional<std::vector<std::string>> entity_locs;
};

using RecordFn = std::function<void(const SitemapRecord&)>;
// Receives one page list's addresses; returning false ends the walk.
using UrlSetFn = std::function<bool(std::unordered_set<std::string>&&)>;

struct WalkOptions {
  RecordFn record;
  std::optional<std::string> robots_txt;  // absent: robots.txt is fetched
  double rps = 3.0;
  std::function<bool()> stop;
  int tries = 3;
  std::vector<double> waits{2, 6};
  SleepFn sleep;  // every wait of the walk; empty: block the thread
  std::vector<std::string> added;
  std::vector<std::string> fallbacks;
  Prepare prepare;  // adjusts every request (tests)
  double idle = SITEMAP_TIMEOUT;       // seconds without data (or too slow) before a sitemap is given up
  double deadline = SITEMAP_DEADLINE;  // the most seconds one request takes
  double budget = SITEMAP_BUDGET;      // the most seconds of the whole walk
  double wait_scale = 1.0;             // every wait lasts its seconds times this (tests)
  // After this many children of an index in a row stalled (no data or too
  // slow for `idle`, or no connection), the rest of that index is left
  // unread; 0 reads them all.
  int stalls_in_a_row = SITEMAP_STALLS_IN_A_ROW;
};

// An index whose children stalled in a row, or robots.txt's list of
// sitemaps (index empty): the sitemaps it lists that were left unread for
// that.
struct LeftIndex {
  std::string index;
  long stalled = 0;
  long left = 0;
};

// How the walk ended besides reading everything.
struct WalkEnd {
  bool out_of_time = false;  // the budget was spent
  long unread = 0;           // sitemaps found and not read for that
  std::vector<LeftIndex> left;
  // The site asked to wait beyond RETRY_AFTER_WAIT_MAX (come_back_later).
  std::optional<core::Json> wait_asked;
};

// Throws Halted, and whatever `record` or the robots.txt fetch throws.
WalkEnd sitemap_urls(Process& p, const std::string& start, const WalkOptions& options, const UrlSetFn& consumer = {});

struct SitemapStep {
  double rps = 3.0;
  std::function<bool()> stop;
  std::set<std::string>* said = nullptr;  // the process's announced addresses
  Prepare prepare;
  SleepFn sleep;
  double idle = SITEMAP_TIMEOUT;
  double deadline = SITEMAP_DEADLINE;
  double budget = SITEMAP_BUDGET;
  double wait_scale = 1.0;
};

// The diagnosis that stops the crawl when the site asked to wait longer
// than the crawl does; none otherwise.
std::optional<core::Json> read_sitemaps(Store& st, Process& p, const std::string& start, const SitemapStep& step = {});

// Files one sitemap into the three tables (no commit).
void record_sitemap(Store& st, const SitemapRecord& r);

void sitemap_notice(Store& st, std::set<std::string>& said);

// Calls fn with each listed page address in ascending order of the stored
// texts. Reads only.
void sitemap_listed(Store& st, const std::function<void(const std::string&)>& fn);

// Throws std::system_error when the file cannot be read.
std::vector<std::string> list_urls(const std::string& path, bool skip_first = false);

}  // namespace vekra_crawl
