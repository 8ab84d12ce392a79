// The rules per target: what points at a target, and what the crawl knows
// of the target itself.
#include <algorithm>
#include <set>

#include "checks/hreflang/analysis.h"

namespace checks::hreflang {

namespace {

// The lower-cased codes under which t is referenced, x-default left out.
std::set<std::string> langs_in(const An& a, uint32_t t) {
  std::set<std::string> s;
  for (auto [p, e] = a.incoming(t); p != e; ++p) {
    // An incoming entry pairs the naming page (first) with the id of the code it used (second).
    const CodeInfo& k = a.codes[p->second];
    if (!k.xdef) s.insert(k.lower);
  }
  return s;
}

// Their primary language subtags ("_" read as "-").
std::set<std::string> base_langs(const An& a, uint32_t t) {
  std::set<std::string> s;
  for (const auto& l : langs_in(a, t)) {
    std::string f = l;
    // Lower-cased "pt_br" becomes "pt-br" and yields "pt". A code without a separator, such as
    // "de", is kept whole because find returns npos.
    std::replace(f.begin(), f.end(), '_', '-');
    s.insert(f.substr(0, f.find('-')));
  }
  return s;
}

}  // namespace

// The flag after each lambda decides what happens to targets that were not fetched: with true they
// are judged all the same, with false they are counted as not checkable.
void target_rules(An& a, Results& R) {
  // HR-003
  R.emplace_back("HR-003", a.per_target(
                               [&](uint32_t t) -> Ev {
                                 if (!a.internal(t) || !a.disallowed(t)) return {};
                                 return "disallowed for Googlebot, " + pages_point(a.incoming_count(t)) +
                                        " hreflang at it";
                               },
                               true, "raw HTML + robots.txt"));
  // HR-005
  R.emplace_back("HR-005", a.per_target(
                               [&](uint32_t t) -> Ev {
                                 // A finding needs two primary languages and also two different
                                 // naming pages. References as en-gb and en-us share "en" and
                                 // pass; en-gb and de go on to the page test.
                                 if (base_langs(a, t).size() < 2) return {};
                                 uint32_t first = NONE;
                                 bool two = false;
                                 // Remembers the first naming page and stops at the first entry
                                 // from another one. Several codes on a single page are not enough
                                 // here; HR-006 covers that case from the page's side.
                                 for (auto [p, e] = a.incoming(t); p != e && !two; ++p) {
                                   if (first == NONE) first = p->first;
                                   else if (p->first != first) two = true;
                                 }
                                 if (!two) return {};
                                 // The message lists the full codes, not the primary subtags that
                                 // triggered the rule.
                                 auto l = langs_in(a, t);
                                 return "referenced as " + join({l.begin(), l.end()}, ", ");
                               },
                               true, "raw HTML + headers"));
  // HR-027
  R.emplace_back("HR-027", a.per_target(
                               [&](uint32_t t) -> Ev {
                                 // A set, so a bad code used by many pages is named once and the
                                 // list comes out sorted.
                                 std::set<std::string> bad;
                                 for (auto [p, e] = a.incoming(t); p != e; ++p)
                                   if (a.codes[p->second].problem) bad.insert(a.F.codes[p->second]);
                                 if (bad.empty()) return {};
                                 return "referenced with invalid codes: " + join({bad.begin(), bad.end()}, ", ");
                               },
                               true, "raw HTML + headers"));
  // HR-036
  R.emplace_back("HR-036", a.per_target(
                               [&](uint32_t t) -> Ev {
                                 // Noindex counts only on a target that answered 200.
                                 if (a.status(t) != 200 || !a.noindex(t)) return {};
                                 return "noindex, " + pages_point(a.incoming_count(t)) + " hreflang at it";
                               },
                               false));
  // HR-039, judged only over a complete link graph.
  a.linked = &a.c.link_targets();
  // The lambda dereferences a.linked, so the pointer has to be set before this rule runs.
  R.emplace_back("HR-039", a.per_target(
                               [&](uint32_t t) -> Ev {
                                 if (!a.internal(t)) return {};
                                 // The binary search relies on link_targets() being sorted in
                                 // ascending order.
                                 if (std::binary_search(a.linked->begin(), a.linked->end(), a.url(t))) return {};
                                 return "reached only through hreflang: no <a href> links to it";
                               },
                               true, "raw HTML + links"));
  // With a partial graph a missing link proves nothing, so the result just added is replaced by
  // one without findings that counts every target as not checkable. R.back() must still be HR-039
  // here: a rule appended in between would be overwritten instead.
  if (std::string partial = base::partial_graph(a.c); !partial.empty()) {
    base::CheckResult r;
    r.pages_not_checkable = static_cast<int64_t>(a.targets.size());
    r.needs = partial;
    R.back().second = std::move(r);
  }
}

}  // namespace checks::hreflang
