// The indexation check group: 117 rules on what decides whether and how a
// page is indexed (canonicals and their targets, robots directives in meta
// tags, headers and robots.txt, protocol variants, reachability through the
// link graph, size limits, broken and staging links, robots.txt itself).
//
// The runner reads group() (EXPECT, SEVERITY and run). The directive
// functions and the other helpers below are pure and thread-safe; the tables
// are built once on first use and never changed. run() is called on the
// runner's main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"
#include "core/regex.h"

namespace checks::indexation {

// The rule table: identifier -> key phrase of the rule's library title
// (117 rows, in the catalogue's order).
const std::vector<base::RuleText>& EXPECT();
// The rules with a severity of their own (22 rows).
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

// Every rule identifier in the order run registers it (117).
const std::vector<std::string_view>& ORDER();

// The group's results for one crawl, in registration order. Rules whose
// page tests this group does not carry yet are left out.
base::GroupResults run(base::Crawl& c);
// The same, with unavailable_after dates judged against `now` (seconds
// since the epoch, UTC) instead of the clock.
base::GroupResults run_on(base::Crawl& c, std::optional<double> now);

// ---- tables ----
struct Tables {
  core::regex::Regex SESSION, TRACKING, GA_TRACK, SEARCH, SORT, SOFT404, DEBUG, DEBUG_CODES, GA_ID, GTM_ID,
      WEEKDAY, LEAKY;
};
const Tables& tables();
// The robots directives that stand alone, and those that carry a value after
// a colon (both lower case).
const std::vector<std::string_view>& ROBOTS_OK();
const std::vector<std::string_view>& ROBOTS_KEYED();
// Texts that betray error or debug output in a page.
const std::vector<std::string_view>& DEBUG_WORDS();
// The hosting and tunnelling suffixes LEAKY knows, without the leading dot.
const std::vector<std::string_view>& LEAKY_SUFFIXES();

// ---- robots directive text ----
// The directives of one robots meta content or X-Robots-Tag value, trimmed,
// in order; an unavailable_after date whose weekday is followed by a comma
// is kept whole.
std::vector<std::string> split_directives(std::string_view v);
// Whether w is a standalone directive, or a keyed one written with its colon.
bool known(std::string_view w);
// The words of t when it is several known directives separated by blanks
// instead of commas; none otherwise.
std::optional<std::vector<std::string>> spaced(std::string_view t);
// Every directive of every value, lower case, in order.
std::vector<std::string> tokens(const std::vector<std::string>& values);
// How many of the values hold the (lower-case) directive word.
int has(const std::vector<std::string>& values, std::string_view word);

// ---- addresses ----
// (scheme, host, port) of a URL: scheme and host in lower case; the port as
// written, else 80 for http and 443 for https, else none; none too when the
// written port is not a valid number.
struct Origin {
  std::string scheme, host;
  std::optional<int> port;
  bool operator==(const Origin&) const = default;
};
Origin origin(std::string_view u);

// Whether a link target's host is a staging, development, local or preview
// host of a site whose own host (lower case, without "www.") is `own`.
// Throws core::Error when the URL cannot be split.
bool leaky(std::string_view url, std::string_view own);

// The syntax problems of a robots.txt text, in line order, each beginning
// with "line " and the line's number.
std::vector<std::string> robots_lines(std::string_view txt);

// What lies past the first `cut` bytes of a raw HTML body (text, links, the
// canonical, structured data): "past the first 2MB: ..." or "" when nothing
// of note lies there. Pattern limits make it throw core::Error.
std::string past_cut_text(std::string_view raw, size_t cut);
inline constexpr size_t CUT = 2097152;

}  // namespace checks::indexation
