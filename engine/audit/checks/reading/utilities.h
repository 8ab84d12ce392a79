// Small readers the reading group's results and its site-policy checks
// share: the crawl date, the fields of one AI answer, the unique inlinks of
// the crawl's link graph, the owner's decisions.json, the review state of a
// dated decision and the groups of a robots.txt text. (unread, the needs-text
// ending of what a rule does not read, lives with the tables in reading.h.)
//
// None keeps state: every call reads its inputs afresh. Pure functions are
// safe from any thread; the ones that take a crawl object read through its
// main-thread members (settings, db, run) and belong to the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "core/json.h"
#include "core/text.h"

namespace checks::reading {

// The crawl's start date in the computer's local zone (TZ counts), as
// YYYY-MM-DD: the setting started_at (seconds since the epoch, a decimal
// text, blanks around it allowed); the current time when the setting is
// missing or empty; today when it is no usable number (letters, NaN, an
// infinity, or a moment outside the years 1 to 9999).
std::string crawl_date(base::Crawl& c);
// The same for a started_at value (none: missing) and the time it is now.
std::string crawl_date_of(const std::optional<std::string>& started_at, double now);

// Whether the answer's field k holds the JSON value true itself (a text
// "true", the number 1, null or a missing field are all false).
bool said(const core::Json& a, std::string_view k);

// The answer's "quote" with its white space collapsed to single blanks, when
// the excerpt (collapsed alike) holds it, compared in lower case; else "".
// A number counts as its decimal text; any other non-text value as no quote.
std::string quoted(const core::Json& a, std::string_view excerpt);

// The unique inlinks of the crawl's pages: by URL id, the number of
// distinct URLs that link to the page with a plain link (an empty rel), a
// page's links to itself left out, counted in the crawl's link graph. A URL
// the crawl has no id for, or one no such link reaches, has 0. Errors of
// the crawl database pass through.
struct InlinkCounts {
  std::vector<uint32_t> by_id;
  int64_t of(const base::Crawl& c, std::string_view u) const;
};
InlinkCounts unique_inlinks(base::Crawl& c);

// The owner's decisions: decisions.json in the crawl folder, parsed. An
// empty object when the file is missing, is not UTF-8, starts with a
// byte-order mark, is not JSON, nests deeper than DECISIONS_DEPTH, or holds
// a top-level value that is not an object. A path that exists but cannot be
// read (a folder, no permission) throws std::system_error naming it.
inline constexpr size_t DECISIONS_DEPTH = 64;
core::Json decisions(base::Crawl& c);
core::Json decisions_in(const std::string& folder);

// null, false, 0, "", [] and {}: a decision that records nothing.
bool records_nothing(const core::Json& v);

// The state of one dated decision against a review cycle, with today as
// YYYY-MM-DD: "nothing recorded" (null, false, 0, "", [] or {}), "recorded
// without a date" (no date YYYY-MM-DD standing alone in the value's JSON
// text), "recorded without a valid date" (the first such date, or today, is
// no real calendar date), "last dated D, older than the review cycle of N
// days" (older than cycle_days), or none when the decision is in time (a
// date after today included). A null value stands for an absent key.
std::optional<std::string> review_state(const core::Json& value, long long cycle_days, std::string_view today);

// A robots.txt text reduced to its groups, for comparing two files: lower-
// cased user-agent value (or "(sitemaps)") -> its rule lines ("disallow:
// /x", values as written), each list sorted by code point, keys in the order
// first named. Consecutive user-agent lines share a group; a rule line ends
// the gathering. It keeps only allow, disallow, crawl-delay, content-signal
// and sitemap lines. At most ROBOTS_ENTRIES rule lines are stored in all (a
// hostile file naming thousands of agents before thousands of rules would
// otherwise multiply them); `cut` says the cap was met.
inline constexpr size_t ROBOTS_ENTRIES = 200'000;
struct RobotsGroups {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  bool cut = false;
  // The lines of a group, or null when the file does not name it.
  const std::vector<std::string>* find(std::string_view name) const;
};
RobotsGroups robots_groups(std::string_view t);

}  // namespace checks::reading
