// What one call of the indexation run shares between its rules: the crawl,
// its page sets, the response look-ups and the values that earlier rules
// leave for later ones. Lives for one call of run() only.
#pragma once

#include <functional>
#include <map>
#include <memory>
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

// What page tests and deferred results read once run has returned: the
// crawl, its page lists, the start origin and the page facts.
struct Site {
  base::Crawl* c = nullptr;
  const std::vector<std::string>* allhtml = nullptr;
  const vekra_crawldb::HtmlPages* idx = nullptr;
  Origin home;
  Lead lead;  // the start URL's
  FactsMap F;
  // The texts the facts name by number.
  std::shared_ptr<core::text::LockedPool> texts;
  bool robots_known = true;

  std::optional<int64_t> status(std::string_view u) const;
  std::string_view canon_of(std::string_view u) const;
  // Whether robots.txt governs u and keeps Googlebot out of it.
  bool blocked(std::string_view u) const;
  bool tree(std::string_view u) const;
  const Facts* facts(std::string_view u) const { return F->get(u); }
  std::string_view text(uint32_t n) const { return (*texts)[n]; }
};
using SitePtr = std::shared_ptr<const Site>;

struct RunState {
  explicit RunState(base::Crawl& crawl);

  base::Crawl& c;
  const vekra_crawldb::HtmlPages& idx;      // indexable pages, ascending
  const std::vector<std::string>& allhtml;  // HTML pages, ascending
  // Every URL with a response record, by id, in ascending URL order (the
  // ids' own order for the crawl's responses).
  std::vector<base::UrlId> resp_ids;
  // Of each page of allhtml, by its place: its canonical ("" without one, a
  // view into the crawl's records) and the canonical's URL id (NO_ID when
  // it names no URL of the crawl).
  static constexpr base::UrlId NO_ID = UINT32_MAX;
  std::vector<std::string_view> canon;
  std::vector<base::UrlId> canon_id;
  // The results by rule identifier; run emits them in registration order.
  std::map<std::string, ResultValue, std::less<>> R;

  bool robots_known = true;
  // The moment unavailable_after dates are judged against; none: the clock
  // at each comparison.
  std::optional<double> now;
  Origin home;
  // The start URL's scheme and authority: a URL that holds them is of the
  // start URL's origin and is internal when the start URL is.
  Lead lead;
  bool lead_internal = false;

  // "canonical" of u's response record ("" without one), a view into the
  // crawl's records.
  std::string_view canon_of(std::string_view u) const;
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
  // check_pages over pages (allhtml when none) with a test of the parsed
  // document; with `fields` the test is asked for pages without one too.
  ResultValue page_check(base::PageFn fn, const char* id, std::string needs = "", bool fields = false,
                         const std::vector<std::string>* pages = nullptr) const;

  // c.noindex(u), asked once per URL in this run (it reads the page's
  // X-Robots-Tag values).
  bool noindex(std::string_view u);
  // c.internal(u), worked out once per URL of the crawl in this run (it
  // splits the URL and compares its host).
  bool is_internal(std::string_view u);
  bool is_internal(base::UrlId id);
  bool noindex(base::UrlId id);
  // c.disallowed(url_of(id), "Googlebot"), asked once per URL in this run.
  bool googlebot_out(base::UrlId id);

  // The page facts of every HTML page, complete once the page pass is over
  // (read them only from deferred results), and the texts they name.
  FactsMap F;
  std::shared_ptr<core::text::LockedPool> texts = std::make_shared<core::text::LockedPool>();
  // The same for the deferred results and page tests of the later rules.
  SitePtr site;

  // Made by the reachability rules, read by the ones after them.
  std::vector<std::string> i43, i44, i45;
  int64_t untested = 0;

 private:
  std::vector<int8_t> noindex_memo_;   // by URL id: -1 not asked yet, else the answer
  std::vector<int8_t> internal_memo_;  // the same for is_internal
  std::vector<int8_t> googlebot_memo_;  // the same for googlebot_out
};

// The canonical entries of u's raw Link header values: targets as written
// (trimmed, not resolved) with their parameters, in header order. Safe on
// the page-pass workers.
std::vector<base::Crawl::LinkEntry> header_canon_raw(base::Crawl& c, std::string_view u);
// Whether the parse put an element that pred holds for in the body: what
// s.landed(pred).contains("body") tells, asked without making the list.
inline bool in_body(const base::Scan& s, bool (*pred)(std::string_view, const base::Attrs&)) {
  for (const auto& e : s.events)
    if (!e.foreign && e.region == "body" && pred(e.tag, e.attrs)) return true;
  return false;
}

// The tag text of page u (tag_text of its raw body), made once per page
// while the page's view is the thread's own: three rules and the page facts
// read it.
std::string page_tags(base::Crawl& c, const std::string& u);
// base::canon_raw(d): the hrefs of the document's canonical link elements,
// read once per page while d is a document of the thread's view (four
// rules read them).
std::shared_ptr<const std::vector<std::string>> canon_hrefs(const base::Document& d);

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
void shown_rules(RunState& x);        // IN-118, IN-121, IN-123
void pagination_rules(RunState& x);   // IN-098, IN-099, IN-103, IN-105, IN-104, IN-107
void url_rules(RunState& x);          // IN-007 .. IN-115, IN-080, IN-088, IN-020B
void fragment_rules(RunState& x);     // IN-025B, IN-075B, IN-027B, IN-074B, IN-076/IN-082, IN-077, IN-081, IN-109
void tag_rules(RunState& x);          // IN-078/IN-083, IN-016B, IN-017B, IN-018B, IN-072B

// The anchors of u's document, made once per page while the page's view is
// the thread's own (else into `own`).
const std::vector<base::Crawl::Anchor>& page_anchors(base::Crawl& c, const std::string& u, const base::Document& d,
                                                     std::vector<base::Crawl::Anchor>& own);
// A page rule over the anchors: the hrefs (as written) that `fn` (page URL,
// href) holds at fault, counted, with the first one named.
ResultValue hrefs(RunState& x, std::function<bool(const std::string&, const std::string&)> fn, const char* id);
// The check base's pattern of paginated URLs, compiled once.
const core::regex::Regex& paginated();
// The rule result of fn over the pages of allhtml whose facts come from a
// parsed document; the other pages are not checkable.
CheckResult with_tree(const Site& s, const std::function<std::string(const std::string&)>& fn,
                      std::string needs = "raw HTML");
// The rel=next and rel=prev targets of a document, each normalized against
// the page's base ("" when it does not normalize), in document order; made
// once per page while the page's view is the thread's own (else into `own`).
struct RelLinks {
  std::vector<std::string> next, prev;
};
const RelLinks& rel_links(base::Crawl& c, const std::string& u, const base::Document& d, RelLinks& own);
// The hrefs of rel=next or rel=prev link elements, as written.
std::vector<std::string> relnp(const base::Document& d, std::string_view rel);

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
