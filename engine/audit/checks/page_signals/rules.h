// The page tests of the page signals group and the wrappers they share.
// Each maker gives one test (page URL, document -> verdict); run() registers
// them. Tests only read the crawl object and the page's own view, so the
// runner may judge pages on several threads.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "checks/base/base.h"
#include "core/regex.h"

namespace checks::page_signals {

using base::Document;
using base::PageFn;
using base::Verdict;

// A calendar day.
struct Day {
  int year = 1970, month = 1, day = 1;
  // Days since 1970-01-01.
  int64_t serial() const;
  std::string iso() const;  // YYYY-MM-DD
};
// Today's date on the local clock.
Day local_today();
// A date text read as "%B %d %Y", "%b %d %Y", "%d %B %Y", "%d %b %Y" or
// "%Y-%m-%d" (commas and full stops read as blanks, ordinal suffixes
// dropped); none when no format reads the whole text or the day does not
// exist.
std::optional<Day> parse_date(std::string_view t);

// What the tests of one run share: the crawl object and the day the date
// rules judge against.
struct Ctx {
  base::Crawl* c;
  Day today;
};

// The rendered document when the crawl rendered the page, else d.
const Document* seen(const Ctx& x, const std::string& u, const Document* d);
// The stripped crawl-time field of the page's response, as zero or one text.
std::vector<std::string> fld(const Ctx& x, const std::string& u, std::string_view k);

// Judges the rendered document when there is one.
PageFn shown(const Ctx& x, PageFn test);
// Not checkable when the whole body is written without spaces.
PageFn counted(const Ctx& x, PageFn test);
// Judges only English pages: by the declared language, else by the text.
PageFn english(const Ctx& x, PageFn test);

// Titles and descriptions.
PageFn no_title(const Ctx& x);         // ON-036
PageFn empty_title(const Ctx& x);      // ON-035
PageFn long_title(const Ctx& x);       // ON-037
PageFn short_title(const Ctx& x);      // ON-038
PageFn many_titles(const Ctx& x);      // ON-027
PageFn no_desc(const Ctx& x);          // ON-018
PageFn empty_desc(const Ctx& x);       // ON-017
PageFn long_desc(const Ctx& x);        // ON-019
PageFn short_desc(const Ctx& x);       // ON-020
PageFn many_descs(const Ctx& x);       // ON-025
PageFn title_is_desc(const Ctx& x);    // ON-034
PageFn symbol_in_head(const Ctx& x);   // ON-051
PageFn desc_is_h1(const Ctx& x);       // ON-054

// Headings and image texts.
bool has_name(base::Node h);
PageFn no_h1(const Ctx& x);            // ON-004
PageFn nameless_h1(const Ctx& x);      // ON-003
PageFn long_h1(const Ctx& x);          // ON-001
PageFn short_h1(const Ctx& x);         // ON-002
PageFn first_not_title(const Ctx& x);  // ON-024
PageFn no_alt(const Ctx& x);           // ON-014
PageFn long_h2(const Ctx& x);          // ON-005
PageFn nameless_h2(const Ctx& x);      // ON-007
PageFn long_without_h2(const Ctx& x);  // ON-008
PageFn long_alts(const Ctx& x);        // ON-013
PageFn alt_in_h1(const Ctx& x);        // ON-043

// Body text.
PageFn empty_body(const Ctx& x);       // ON-012
PageFn thin(const Ctx& x);             // ON-016
PageFn band(const Ctx& x, double lo, double hi);  // ON-031, ON-032
PageFn lorem(const Ctx& x);            // ON-039
PageFn ratio(const Ctx& x);            // ON-049
PageFn very_long(const Ctx& x);        // CO-037
PageFn decor(const Ctx& x);            // CO-042
// Whether t holds the bytes a decorative symbol (the DECOR pattern) is
// encoded with: false only for a text the pattern cannot match.
bool may_hold_decor(std::string_view t);
// ON-040 / ON-041: registers the outside-the-head test of elements that
// pred accepts over the scans of the pages' raw HTML, and gives its result.
using ElementPred = bool (*)(std::string_view tag, const base::Attrs& a);
base::ResultValue outside(base::Crawl& c, base::PageUrls pages, ElementPred pred, std::string label);

// Social cards.
PageFn og_req(const Ctx& x);           // ON-048
PageFn card(const Ctx& x);             // ON-050
PageFn og_long(const Ctx& x);          // ON-052
PageFn x_long(const Ctx& x);           // ON-053
PageFn og_url(const Ctx& x);           // ON-055

// Dates.
PageFn past_year(const Ctx& x);        // ON-056
PageFn ended(const Ctx& x);            // ON-057

// The matches of the end-date pattern (ENDS) in t, as finditer gives them:
// tried only where an end word may start.
std::vector<core::regex::Match> end_dates(std::string_view t);

// One row of the rule table: a page test over the indexable pages or all
// HTML pages, a result shared with an earlier row, or a head-placement
// test over raw-HTML scans.
struct Rule {
  const char* id = "";
  bool all_html = false;
  PageFn test;
  std::string needs;
  bool fields = false;
  const char* same_as = nullptr;
  ElementPred pred = nullptr;
  std::string label;
};
// The 44 rows in registration order.
std::vector<Rule> rules(const Ctx& x);
// Registers one row over pages and gives its result value.
base::ResultValue register_rule(base::Crawl& c, const Rule& row, base::PageUrls pages);

// Small shared helpers.
std::string join_words(std::string_view t);  // white-space words joined by one blank
// The same as a view: t itself when it reads so already (no copy), else
// own, which then holds the joined words.
std::string_view join_words(std::string_view t, std::string& own);
std::string first_or_empty(const std::vector<std::string>& v);
bool any_value(const std::vector<std::string>& v);

}  // namespace checks::page_signals
