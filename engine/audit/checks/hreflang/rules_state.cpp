// The rules over the state in which the crawl found a page's targets:
// broken, canonicalised, disallowed, noindex and redirecting targets.
#include <algorithm>

#include "checks/hreflang/analysis.h"

namespace checks::hreflang {

// Counts annotation records, not distinct targets, so one target listed under two codes counts
// twice. The first match in record order supplies the URL and code shown, and a page with no match
// gets an empty Ev.
std::string An::tgt(uint32_t u, const std::function<bool(uint32_t)>& cond, std::string_view label) {
  size_t n = 0;
  const Rec* first = nullptr;
  for (auto [r, e] = recs(u); r != e; ++r) {
    const uint32_t t = r->target;
    // NONE is no page index, so it must be ruled out before any lookup by t. cond comes last, so
    // it sees fetched targets other than the page itself.
    if (t == NONE || t == u || !fetched(t) || !cond(t)) continue;
    if (!first) first = r;
    ++n;
  }
  if (!first) return {};
  return std::to_string(n) + " hreflang targets " + std::string(label) + ", first " + url(first->target) + " (" +
         code_text(*first) + ")";
}

// Judges one redirecting target by the first case that applies, so each test may rely on the
// earlier ones having failed. The chain starts with the target itself and must not be empty, since
// back() and end() - 1 are used on it.
Ev An::hop(uint32_t t, uint32_t code_id) {
  const std::string& tu = url(t);
  const std::vector<std::string> ch = c.chain(tu);
  const std::string& f = ch.back();
  const std::string s = std::to_string(status0(t));
  // Must precede the hop count: the chain a, b, a has three entries and would otherwise be
  // reported as two hops.
  if (std::find(ch.begin(), ch.end() - 1, f) != ch.end() - 1) return {tu + " redirects in a loop", "fail"};
  if (ch.size() > 2)
    return {tu + " redirects through " + std::to_string(ch.size() - 1) + " hops to " + f, "fail"};
  const auto fr = c.resp(f);
  if (!fr) return {tu + " redirects (" + s + ") to " + f + ", which this crawl did not fetch", "review"};
  if (fr->status.value_or(0) != 200)
    return {tu + " redirects to " + f + ", which returns " + std::to_string(fr->status.value_or(0)), "fail"};
  bool lists_itself = false;
  // The final page also counts as equivalent when it names itself under the code that pointed at
  // the redirect, compared in lower case. An unknown URL gives NONE and is not looked up in the
  // records.
  if (uint32_t fid = U.find(f); fid != NONE)
    for (auto [r, e] = recs(fid); r != e && !lists_itself; ++r)
      lists_itself = r->target == fid && code(*r).lower == codes[code_id].lower;
  if (same_form(tu, f) || lists_itself) return {tu + " redirects (" + s + ") to the equivalent page " + f, "review"};
  return {tu + " redirects (" + s + ") to " + f + ", another page or locale", "fail"};
}

namespace {

// The verdicts sorted with those of the page's severity first (stable), the
// page's severity, and the first two texts joined.
struct Worst {
  // Refers to a string literal, so it stays valid after the verdicts are gone.
  std::string_view sev;
  std::string shown;
};
Worst worst_first(std::vector<Ev> v) {
  Worst w;
  w.sev = std::any_of(v.begin(), v.end(), [](const Ev& x) { return x.sev == "fail"; }) ? "fail" : "review";
  // The comparison only splits matching from other verdicts, and the stable sort keeps record
  // order within both groups. For review, fail, review the text shows the fail and then the first
  // review.
  std::stable_sort(v.begin(), v.end(), [&](const Ev& x, const Ev& y) { return (x.sev == w.sev) > (y.sev == w.sev); });
  for (size_t i = 0; i < v.size() && i < 2; ++i) w.shown += (i ? "; " : "") + v[i].text;
  return w;
}

}  // namespace

Ev worst_of(std::vector<Ev> v, std::string_view lead) {
  // Taken before the move, because v may be empty afterwards.
  const size_t n = v.size();
  Worst w = worst_first(std::move(v));
  return Ev(std::to_string(n) + std::string(lead) + w.shown, w.sev);
}

void state_rules(An& a, Results& R) {
  a.states = &a.c.urls_state();
  // HR-012, HR-013
  R.emplace_back("HR-012", a.per_page_t([&](uint32_t u) -> Ev {
    return a.tgt(u, [&](uint32_t t) { return a.status0(t) >= 400; }, "return 4xx or 5xx");
  }));
  auto elsewhere = [&](uint32_t t) {
    const std::string_view k = a.canon(t);
    // A target with no canonical, or one that names itself, does not count.
    return !k.empty() && k != a.url(t);
  };
  R.emplace_back("HR-013",
                 a.per_page_t([&](uint32_t u) -> Ev { return a.tgt(u, elsewhere, "canonicalize elsewhere"); }));
  // HR-014: every target, fetched or not.
  R.emplace_back("HR-014", a.per_page(
                               [&](uint32_t u) -> Ev {
                                 // Does its own loop because tgt skips unfetched targets, which
                                 // this rule has to include. Unlike tgt it also counts the page
                                 // itself.
                                 size_t n = 0;
                                 uint32_t first = NONE;
                                 for (auto [r, e] = a.recs(u); r != e; ++r) {
                                   if (r->target == NONE || !a.internal(r->target) || !a.disallowed(r->target))
                                     continue;
                                   if (first == NONE) first = r->target;
                                   ++n;
                                 }
                                 if (first == NONE) return {};
                                 return std::to_string(n) + " hreflang targets disallowed for Googlebot, first " +
                                        a.url(first);
                               },
                               nullptr, "raw HTML + robots.txt"));
  // HR-015
  R.emplace_back("HR-015", a.per_page_t([&](uint32_t u) -> Ev {
    return a.tgt(u, [&](uint32_t t) { return a.status(t) == 200 && a.noindex(t); }, "are noindex");
  }));
  // HR-016
  auto redirecting = [&](uint32_t u) -> Ev {
    std::vector<Ev> verdicts;
    for (auto [r, e] = a.recs(u); r != e; ++r) {
      const uint32_t t = r->target;
      if (t == NONE || t == u || !a.fetched(t) || a.code(*r).xdef) continue;
      const int64_t s = a.status0(t);
      if (s < 300 || s > 399) continue;
      // One verdict per record, since the result depends on the code as well as the target.
      verdicts.push_back(a.hop(t, r->code));
    }
    if (verdicts.empty()) return {};
    return worst_of(std::move(verdicts), " hreflang targets redirect: ");
  };
  R.emplace_back("HR-016", a.per_page_t(redirecting));
}

}  // namespace checks::hreflang
