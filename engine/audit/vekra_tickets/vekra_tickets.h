// The tickets process: one ticket per check and page template.
//
//   vekra-engine vekra_tickets CRAWL_FOLDER
//
// After the check runner, gives every HTML page of the crawl a page template
// (tables `url_templates` and `templates`), groups the findings of each check
// by template into tickets with a kind and a priority (raised one level when
// visitors or search visitors reach the pages), keeps the `tickets` table
// (insert or update, closing the tickets the crawl no longer produces, keys
// beginning with "ALERT-" left alone) and writes into the crawl folder's
// `tickets` folder: per ticket BASE.md and BASE.urls.txt, tickets.json,
// templates.json, jira-N.csv (250 tickets each), linear.csv and the
// self-check t8.json; then prints the self-check, the templates and one line
// per ticket.
//
// Every database write of a run becomes durable with its one commit. The
// files are written into "tickets.part" beside the tickets folder, which
// takes the folder's place whole after the last one, so a run that fails
// or is killed leaves the files of the run before (and the tables as it
// left them).
//
// The functions below the run are the pieces of it, pure unless they say
// otherwise. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_tickets {

using core::Json;

// The outside services and settings a run is given.
struct Clarity {
  // The page key under which the Clarity figures of a page are stored.
  std::function<std::string(std::string_view)> page_key;
  // The fewest Clarity sessions of a page for its figures to count.
  int64_t min_sessions = 30;
};

struct Options {
  // The data folder that holds crawl-settings.json (none: no property code).
  std::optional<std::string> data;
  // The Clarity services; none while they are not available to the run.
  std::optional<Clarity> clarity;
  // The clock of the ticket rows (seconds since 1970).
  std::function<double()> now;
  // A test's seam: runs before the list of tickets is written (a full
  // disk there, say).
  std::function<void()> before_files;
};

// The module's command line: the crawl folder.
struct Args {
  std::string folder;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  // Throws core::UsageError for a command line that names no folder.
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

// The process entry: the module's command line (Args).
int main(const std::vector<std::string>& args);
// One run over a crawl folder. Throws on a failure; the previous files stay.
void run(const std::string& folder, const Options& opts);

// ---- settings of the run ----------------------------------------------------

// "%B %-d, %Y" of started_at (a number or a decimal text) in local time;
// "an earlier date" when it is missing or no moment.
std::string crawled_text(const std::optional<std::string>& started_at);
// The property code of a host: `code` of the property's settings under the
// host (without one leading "www.") or "www." + host, when it is 2 to 6
// characters A-Z or 0-9; else, and on every failure, "".
std::string property_code(const std::optional<std::string>& site, const std::optional<std::string>& data);

// ---- page templates ----------------------------------------------------------

inline constexpr size_t MAX_SKELETON_TEMPLATES = vekra_templates::MAX_SKELETON_TEMPLATES;

// The templates of the pages in page order: (URL, template name, skeleton hash).
struct PageTemplate {
  std::string url, name, hash;
};
// "address" (with every "t-" name replaced by its address group) when more
// than MAX_SKELETON_TEMPLATES distinct names begin with "t-"; else
// "skeleton", where the pages of a skeleton no other page shares get their
// address group (one left alone joining the largest group of more), and
// each shared skeleton its pages' address for a name: no name left is a
// skeleton's hash.
std::string choose_grouping(std::vector<PageTemplate>& pages);

struct Tally {
  std::string name;
  std::vector<std::pair<std::string, int64_t>> hashes;  // in first-counted order
  int64_t pages = 0;
  std::string example;
  // The most common hash; at a tie the one counted first.
  const std::string& top_hash() const;
};
std::vector<Tally> tally(const std::vector<PageTemplate>& pages);
// templates.json: by descending page count (a stable sort).
Json templates_json(const std::vector<Tally>& t);

// ---- ticket groups and visitor signals -----------------------------------------

struct Group {
  std::string check, tmpl, severity;
  std::vector<std::pair<std::string, std::string>> urls;  // (URL, evidence)
};

// A running sum that stays an integer until a real number is added.
struct Sum {
  bool real = false;
  int64_t i = 0;
  double d = 0;
  void add(const Json& v);  // numbers add themselves; anything else adds 0
  double value() const { return real ? d : static_cast<double>(i); }
  Json json() const { return real ? Json(d) : Json(i); }
};

struct Visitors {
  Sum sessions;
  int64_t friction_pages = 0;
  Sum citations;
};

// The outside figures of a crawl, each source read all or nothing.
struct Signals {
  std::optional<Clarity> clarity;
  std::unordered_map<std::string, Json> visits, cited;          // by page key
  std::unordered_map<std::string, std::pair<double, double>> ga4;  // by landing key
  // Clarity figures of the pages, each page key counted once.
  Visitors visitors(const std::vector<std::pair<std::string, std::string>>& urls) const;
  // GA4 (organic sessions, key events) of the pages, each landing key once.
  std::pair<Sum, Sum> search_visits(const std::vector<std::pair<std::string, std::string>>& urls) const;
};
inline constexpr int64_t GA4_MIN_SESSIONS = 30;
// An address cut at its first "?" and then its first "#", without final slashes.
std::string landing_key(std::string_view address);

// ---- ticket fields and description ----------------------------------------------

std::string kind_of(std::string_view severity);
std::string priority_of(std::string_view severity);
// One level up: Low -> Medium -> High -> High.
std::string raised(std::string_view priority);
std::string summary(std::string_view code, std::string_view check, std::string_view title,
                    std::string_view tmpl, size_t n);
// Rounded half to even, with commas between groups of three digits.
std::string rounded(double v);

struct Definition {
  std::string title, accept, source;
};

struct DescriptionInput {
  std::string check, tmpl, site, crawled, base;
  Definition def;
  Json entry;  // the library record ({} when none)
  const std::vector<std::pair<std::string, std::string>>* urls = nullptr;  // sorted
  bool rendered = false;                                                   // the crawl has rendered pages
  double seen_s = 0, seen_c = 0, org_s = 0, org_k = 0;
  int64_t seen_f = 0;
  bool by_clarity = false, by_ga4 = false;
};
std::string description(const DescriptionInput& in);

// ---- files -------------------------------------------------------------------

// Single-asterisk emphasis made double-asterisk bold (the Linear file).
std::string linear_emphasis(std::string_view description);
inline constexpr size_t JIRA_CHUNK = 250;
inline constexpr size_t SUMMARY_CELL = 255;
inline constexpr size_t DESCRIPTION_CELL = 32000;
std::vector<std::string> jira_header(std::string_view code);
std::vector<std::string> jira_row(const Json& ticket, std::string_view code);
std::vector<std::string> linear_header();
std::vector<std::string> linear_row(const Json& ticket, std::string_view code);

// The printed line of a ticket and the templates line.
std::string ticket_line(std::string_view kind, int64_t urls, std::string_view summary);
std::string templates_line(const std::vector<Tally>& t);

}  // namespace vekra_tickets
