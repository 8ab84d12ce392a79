// What one call of the indexation run shares between its rules: the crawl,
// its page sets, the response look-ups and the values that earlier rules
// leave for later ones. Lives for one call of run() only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"
#include "checks/indexation/facts.h"
#include "checks/indexation/indexation.h"

namespace checks::indexation {

using base::CheckResult;
using base::Finding;
using base::ResultValue;

struct RunState {
  explicit RunState(base::Crawl& crawl);

  base::Crawl& c;
  const std::vector<std::string>& idx;      // indexable pages, ascending
  const std::vector<std::string>& allhtml;  // HTML pages, ascending
  std::vector<std::string> resp_urls;       // every URL with a response record, ascending
  // The results by rule identifier; run emits them in registration order.
  std::map<std::string, ResultValue, std::less<>> R;

  bool robots_known = true;
  // The moment unavailable_after dates are judged against; none: the clock
  // at each comparison.
  std::optional<double> now;
  Origin home;

  // "canonical" of u's response record ("" without one).
  const std::string& canon_of(std::string_view u) const;
  // "status" of u's response record; none without a record or a value.
  std::optional<int64_t> status(std::string_view u) const;
  std::vector<std::string> header_canon(std::string_view u) const;
  // check_pages over allhtml with a test of the page scan, "raw HTML".
  ResultValue scan_check(base::ScanFn fn, const char* id) const;
  // needs, with the no-headers note when the crawl kept no response headers.
  std::string hdr(std::string needs) const;
  // A deferred result that applies fn to the finished value of res.
  ResultValue after(ResultValue res, std::function<CheckResult(CheckResult)> fn, std::string id) const;
  // Whether the crawl's robots.txt rules apply to t (the start URL's origin).
  bool robots_applies(std::string_view t) const;
  // The agents, in the order given, for which robots.txt disallows u.
  std::vector<std::string> blocked(std::string_view u, const std::vector<std::string>& agents = {"Googlebot"}) const;
  CheckResult no_robots(size_t pages) const;
  // c.noindex(u), asked once per URL in this run (it reads the page's
  // X-Robots-Tag values).
  bool noindex(std::string_view u);

  // The page facts of every HTML page, complete once the page pass is over
  // (read them only from deferred results).
  FactsMap F;

  // Made by the reachability rules, read by the ones after them.
  std::vector<std::string> i43, i44, i45;
  int64_t untested = 0;

 private:
  std::vector<int8_t> noindex_memo_;  // by URL id: -1 not asked yet, else the answer
};

// The canonical entries of u's raw Link header values: targets as written
// (trimmed, not resolved) with their parameters, in header order. Safe on
// the page-pass workers.
std::vector<base::Crawl::LinkEntry> header_canon_raw(base::Crawl& c, std::string_view u);

inline constexpr std::string_view NO_ROBOTS = "meta robots (not in this import)";
// Appended to findings about a head ended by a noscript element.
inline constexpr std::string_view NOSCRIPT_NOTE =
    " (for a parser without scripting; with scripting on, as in a browser, <noscript> content is text and the head "
    "goes on; Google does not say which its first pass uses)";

// The computed rules, by topic, in registration order within each.
void head_rules(RunState& x);         // IN-001, IN-002, IN-004, IN-005, IN-006, IN-069, IN-090, IN-009, IN-010, IN-015
void declaration_rules(RunState& x);  // IN-047..IN-093 of the head and headers, IN-057..IN-064
void robots_meta_rules(RunState& x);  // IN-061, IN-062, IN-094, IN-065, IN-067, IN-095..IN-119, IN-111, IN-106
void lang_rules(RunState& x);         // IN-027, IN-029B, IN-030..IN-032, IN-039
void canonical_rules(RunState& x);    // IN-011, IN-016, IN-017, IN-018..IN-024
void protocol_rules(RunState& x);     // IN-025, IN-026B, IN-026
void directive_rules(RunState& x);    // IN-028, IN-036, IN-040
void graph_rules(RunState& x);        // IN-043, IN-044B, IN-045B, IN-073B, IN-046B, partial graph
void size_rules(RunState& x);         // IN-038, IN-089
void link_rules(RunState& x);         // IN-001B, IN-120, IN-122
void robots_txt_rules(RunState& x);   // RO-001, IN-108, TE-036

// A finding of a page: its URL and detail.
inline Finding finding(std::string url, std::string detail) { return Finding{std::move(url), std::move(detail)}; }
inline CheckResult result(std::vector<Finding> f, int64_t judged, int64_t nc, std::string needs) {
  CheckResult r;
  r.findings = std::move(f);
  r.pages_judged = judged;
  r.pages_not_checkable = nc;
  r.needs = std::move(needs);
  return r;
}

}  // namespace checks::indexation
