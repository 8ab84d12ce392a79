// The cluster analysis: the maps that describe the crawl's hreflang clusters,
// the builders that turn a predicate into a rule result, and the rule
// predicates by topic. Everything here lives for one run of the analysis
// and runs on the runner's main thread.
//
// URLs are ids of the facts' URL table; every per-URL map is a vector by id
// or a compressed list per id, so the analysis is linear in the number of
// annotations and holds a few bytes per annotation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checks/base/base.h"
#include "checks/hreflang/facts.h"
#include "core/text.h"
#include "checks/hreflang/hreflang.h"

namespace checks::hreflang {

// A predicate's answer: the empty text for a pass, else the finding text
// and, for a finding of its own severity, "fail" or "review".
struct Ev {
  std::string text;
  std::string_view sev;
  Ev() = default;
  Ev(std::string t) : text(std::move(t)) {}
  Ev(const char* t) : text(t) {}
  Ev(std::string t, std::string_view s) : text(std::move(t)), sev(s) {}
  bool found() const { return !text.empty(); }
};
using Pred = std::function<Ev(uint32_t)>;

// What the rules read of one code, worked out once per distinct code.
struct CodeInfo {
  std::string lower;    // lower-cased
  bool xdef = false;    // lower-cased "x-default" (white space counts)
  std::string primary;  // lower-cased, before the first hyphen
  std::string base;     // lower-cased, "_" read as "-", before the first hyphen
  std::string folded;   // lower-cased, "_" read as "-"
  std::optional<std::pair<std::string, std::string>> problem;  // code_problem
};

struct An {
  An(base::Crawl& c, Facts& F);

  base::Crawl& c;
  Facts& F;
  Urls& U;
  std::vector<CodeInfo> codes;  // by code id

  std::vector<uint32_t> allhtml, idx;  // ascending by URL
  std::vector<uint32_t> have;          // annotated pages, ascending
  std::vector<uint32_t> targets;       // ascending
  size_t ann_count = 0;                // pages with an annotation list (a parsed document)

  // Per URL id (the crawl's ids and then the targets the crawl does not hold).
  std::vector<uint8_t> fetched_;            // 1: the crawl has a response record
  std::vector<uint32_t> in_off_;            // incoming: in_[in_off_[t], in_off_[t+1])
  std::vector<std::pair<uint32_t, uint32_t>> in_;  // (source page, code)
  std::vector<std::pair<uint32_t, uint32_t>> out_rng_;  // per page: its distinct targets out_[first, second)
  std::vector<uint32_t> out_;                           // sorted by id within a page

  const base::Crawl::LinkTargets* linked = nullptr;
  const base::Crawl::UrlStates* states = nullptr;
  std::string home;
  std::unordered_map<std::string, std::set<std::string>> by_rest;  // rest of path -> lower-cased locale prefixes

  // ---- reads ----
  const std::string& url(uint32_t id) const { return U[id]; }
  const CodeInfo& code(const Rec& r) const { return codes[r.code]; }
  const std::string& code_text(const Rec& r) const { return F.codes[r.code]; }
  std::optional<base::Resp> resp(uint32_t id) const {
    if (!fetched(id)) return std::nullopt;
    return c.resp(static_cast<base::UrlId>(id));
  }
  bool fetched(uint32_t id) const { return id < fetched_.size() && fetched_[id]; }
  std::optional<int64_t> status(uint32_t id) const;
  int64_t status0(uint32_t id) const { return status(id).value_or(0); }
  std::string_view canon(uint32_t id) const;
  // The page's annotation list; null when the page has none (no document).
  const PageFacts* ann(uint32_t id) const {
    const PageFacts* p = F.page(id);
    return p && p->has_doc ? p : nullptr;
  }
  std::pair<const Rec*, const Rec*> recs(uint32_t page) const;
  // Whether the page names t among its targets.
  bool names(uint32_t page, uint32_t t) const;
  std::pair<const std::pair<uint32_t, uint32_t>*, const std::pair<uint32_t, uint32_t>*> incoming(uint32_t t) const;
  size_t incoming_count(uint32_t t) const { return in_off_[t + 1] - in_off_[t]; }

  // Crawl queries, asked once per URL.
  bool internal(uint32_t id);
  bool disallowed(uint32_t id);
  bool noindex(uint32_t id);
  bool failed(uint32_t id) const;
  bool canonicalized(uint32_t page) const;
  bool unknown(uint32_t page);

  // ---- builders ----
  base::CheckResult per_page(const Pred& fn, const std::vector<uint32_t>* pages = nullptr,
                             std::string needs = "raw HTML + headers");
  // any: judge targets the crawl did not fetch too.
  base::CheckResult per_target(const Pred& fn, bool any, std::string needs = "raw HTML + responses");
  base::CheckResult per_page_t(const Pred& fn, std::string needs = "raw HTML + responses",
                               const std::function<bool(uint32_t)>& skip = nullptr);
  base::CheckResult pages_with_tree(const Pred& fn, std::string needs = "raw HTML");

  // ---- shared functions of the rules ----
  std::string tgt(uint32_t u, const std::function<bool(uint32_t)>& cond, std::string_view label);
  // A verdict on one redirecting target named under code.
  Ev hop(uint32_t t, uint32_t code);
  std::vector<uint32_t> xd(uint32_t page) const;
  const std::string& html_lang(uint32_t page) const;

 private:
  std::vector<int8_t> internal_c_, disallowed_c_, noindex_c_;
};

// Whether two URLs name one page written another way: same host (lower case,
// one leading "www." dropped), same path (lower case, trailing "/" dropped),
// same query text.
bool same_form(std::string_view a, std::string_view b);

// Verdicts as one finding: their count and lead, then the texts of the first
// two once those of the worst severity are put first; the severity "fail"
// when any verdict fails, else "review".
Ev worst_of(std::vector<Ev> v, std::string_view lead);

// "1 HTML page points" / "N HTML pages point".
std::string pages_point(size_t n);
using core::text::join;

// The whole analysis: rule identifier -> result for every rule of EXPECT.
std::vector<std::pair<std::string, base::CheckResult>> after(base::Crawl& c, Facts& F);
// How many times this process ran the analysis (for tests).
size_t analysis_runs();

// Rules by topic; each registers its rules into R in order.
using Results = std::vector<std::pair<std::string, base::CheckResult>>;
void target_rules(An& a, Results& R);       // HR-003, HR-005, HR-027, HR-036, HR-039
void source_rules(An& a, Results& R);       // HR-002, HR-006, HR-010, HR-007, HR-009, HR-024, HR-025, HR-011
void state_rules(An& a, Results& R);        // HR-012, HR-013, HR-014, HR-015, HR-016
void markup_rules(An& a, Results& R);       // HR-017, HR-019, HR-020, HR-022
void lang_rules(An& a, Results& R);         // HR-026, HR-031, HR-028, HR-029, HR-030
void return_rules(An& a, Results& R);       // HR-032, IN-056B, HR-033, HR-042, HR-034
void target_state_rules(An& a, Results& R); // HR-037, HR-038, IN-071, HR-040

}  // namespace checks::hreflang
