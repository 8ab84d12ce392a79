// The alerts module's rules: the thresholds and severities of the alert
// rules and the default watch list; the difference between the facts of one
// page in two crawls is the page-change rule's (vekra_pagechanges).
//
// On top of the rules, the crawl-to-crawl comparison (compare), the channel
// texts of one alert event (render), the delivery of a comparison's events
// into an alerts folder, alert tickets, `alerts` rows and webhook posts
// (deliver), and the alerts process (main). A crawl folder reaches them
// through CrawlFolder, over the crawl's read object (vekra_crawldb).
//
// Page records are JSON objects with the keys "status", "redirect_to",
// "ctype", "title", "canonical", "robots", "h1" and "size" (values may be
// null). default_watch reads the previous crawl through the source it is
// given (that source's thread). The module stands below the check libraries.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_pagechanges/vekra_pagechanges.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_alerts {

// Alert thresholds; every comparison against them is strict.
using vekra_pagechanges::SIZE_CHANGE;
inline constexpr double INLINK_DROP = 0.5;
inline constexpr double FINDINGS_UP = 0.1;
inline constexpr double SITEMAP_LOSS = 0.05;
inline constexpr double COMPLETENESS_DROP = 0.02;

// Rules whose alert events carry severity "fail"; every other rule "review".
inline constexpr std::array<std::string_view, 5> FAIL = {"status", "vanished", "noindex_gained",
                                                        "canonical_away", "completeness"};
bool fails(std::string_view rule);

// The page-change rule the comparison applies to each watched page (its
// own module, which the crawler's compare shares).
using vekra_pagechanges::noindex;
using vekra_pagechanges::page_changes;
using vekra_pagechanges::PageChange;

// What the default watch list reads of a crawl: its database (the settings
// and findings tables), the inlink count of each page (in URL order) and
// whether a page is indexable. The check base's crawl object has all three:
// {c.db, c.inlinks_all(), [&](std::string_view u) { return c.is_indexable(u); }}.
struct WatchSource {
  core::sqlite::Db& db;
  const std::vector<std::pair<std::string, int64_t>>& inlinks;
  std::function<bool(std::string_view)> is_indexable;
};

// The default watch list of a crawl: its start page, its 100 most linked
// indexable pages, then its failing pages in text order, each URL once.
// Throws core::Error when the crawl has no "start" setting; database errors
// (no findings table) pass on.
std::vector<std::string> default_watch(const WatchSource& P);

// ---- crawl folders ---------------------------------------------------------

// What the comparison and the delivery read of one crawl folder, over its
// read object.
class CrawlFolder {
 public:
  using Open = vekra_crawldb::Crawl::Open;
  // Opens the folder's crawl (writable for the current crawl); throws
  // core::Error as the read object does.
  explicit CrawlFolder(const std::filesystem::path& folder, Open mode = Open::read_only) : c_(folder, mode) {}
  // The crawl database.
  core::sqlite::Db& db() { return c_.db; }
  // The crawl folder's path, without a trailing separator.
  const std::string& run() const { return c_.run; }
  // The page template name of a URL of the crawl; the page's body and tree
  // are let go afterwards.
  std::string template_of(const std::string& url);
  // The crawl's default watch list (default_watch above).
  std::vector<std::string> default_watch();
  vekra_crawldb::Crawl& crawl() { return c_; }

 private:
  vekra_crawldb::Crawl c_;
};

// ---- comparison --------------------------------------------------------------

// The page record of a URL as the crawl database stores it (NULLs and the
// stored content type kept), or none without a response for the URL.
std::optional<core::Json> page_record(core::sqlite::Db& db, const std::string& url);

// The alert events (records with "crawl_id", "rule", "url", "before",
// "after", "evidence", "severity", "ts", sorted by rule and URL) and the
// coverage map (watched URL or "site:..." key -> {"state", "rules" or
// "reason"}) of one comparison.
struct Comparison {
  core::Json events = core::Json::array();
  core::Json coverage = core::Json::object();
};

// Compares the previous crawl P with the current crawl C on the watch list
// (repeats compared again) and three site figures. Reads both databases and
// ledgers; writes nothing but a TEMP table of the watch list on each
// connection. Database and ledger errors pass on; a null completeness
// score makes that figure "not_comparable" instead of failing.
Comparison compare(CrawlFolder& P, CrawlFolder& C, const std::vector<std::string>& watch,
                   const std::string& crawl_id);

// ---- channel texts and delivery ---------------------------------------------

// The display text of a value: texts unchanged, numbers in decimal (a
// decimal in its shortest round-trip form, a whole one with ".0"), null as
// "None", flags as "True"/"False".
std::string display(const core::Json& v);

// The channel texts of one event: "feed", "webhook" (the event itself),
// "email", "slack", "teams", "ntfy". Crawled text is escaped for Slack (&,
// <, >) and kept from forming links in Teams. Throws core::Error when the
// event lacks a field it reads or its severity is no text.
core::Json render(const core::Json& e);

// The delivery's moment and stamp, given by the caller (tests fix them).
struct Clock {
  std::function<double()> now;                   // seconds since 1970
  std::function<std::string(double)> stamp;      // the e-mail heading's local time
};
// The local time as the e-mail heading shows it ("Monday, March 3, 2025,
// 9:05 AM CST").
std::string stamp(double t);
Clock system_clock();

// Writes the events into the folder out (events.json, email.txt,
// slack.json, teams.json, ntfy.json, webhook.json, tickets/ALERT-*.md),
// posts each event to the webhook when one is given (5 s, no retry; a
// failure is recorded, not raised), keeps the ALERT- rows of C's `tickets`
// table and replaces the `alerts` rows of crawl_id. Returns {"files",
// "tickets", "webhook_posts"}. Other failures pass on.
core::Json deliver(CrawlFolder& C, const core::Json& events, const std::filesystem::path& out,
                   const std::optional<std::string>& site, const std::optional<std::string>& webhook,
                   const std::string& crawl_id, const Clock& clock = system_clock());

// ---- the alerts process ------------------------------------------------------

// The process's command line: `vekra_alerts PREVIOUS CURRENT [--watch FILE]
// [--webhook URL]`. to_argv() writes it, from_argv() reads it back and
// throws core::UsageError for a line that does not parse.
struct Args {
  std::string previous, current;
  std::optional<std::string> watch;  // none or "": the previous crawl's own list
  std::optional<std::string> webhook;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

// vekra_alerts PREVIOUS CURRENT [--watch FILE] [--webhook URL]: compares the
// two crawls, delivers the events into CURRENT/alerts, writes coverage.json
// and summary.json there and prints the summary. Exit 0; 2 for a
// command-line error; 1 for any other failure (message on stderr).
int main(const std::vector<std::string>& args);

// The crawl id of a current crawl path: its last component once normalised.
std::string crawl_id_of(const std::string& path);

}  // namespace vekra_alerts
