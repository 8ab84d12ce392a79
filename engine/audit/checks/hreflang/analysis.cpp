// The analysis's maps, its builders and queries, and the order in which the
// rules are registered.
#include "checks/hreflang/analysis.h"

#include <algorithm>
#include <atomic>

#include "core/url.h"

namespace checks::hreflang {

namespace {

// Orders ids by the text of their URLs, not by their number, so findings come out in URL order.
// The check first saves the sort for lists that are already in order.
void sort_by_url(const Urls& U, std::vector<uint32_t>& v) {
  auto less = [&](uint32_t a, uint32_t b) { return U[a] < U[b]; };
  if (!std::is_sorted(v.begin(), v.end(), less)) std::sort(v.begin(), v.end(), less);
}

// For "EN_gb", lower and primary are both "en_gb", as there is no hyphen to cut at, while folded
// is "en-gb" and base is "en". The problem is judged on the code as written, not on the lowered
// form.
CodeInfo info_of(const std::string& code) {
  CodeInfo i;
  i.lower = core::text::lower(code);
  i.xdef = i.lower == "x-default";
  i.primary = i.lower.substr(0, i.lower.find('-'));
  i.folded = i.lower;
  std::replace(i.folded.begin(), i.folded.end(), '_', '-');
  i.base = i.folded.substr(0, i.folded.find('-'));
  i.problem = code_problem(code);
  return i;
}

// An empty sev leaves the severity as Finding sets it by default.
base::Finding flag(const std::string& u, Ev ev) {
  base::Finding f{u, std::move(ev.text)};
  if (!ev.sev.empty()) f.severity = std::string(ev.sev);
  return f;
}

}  // namespace

std::string pages_point(size_t n) {
  return std::to_string(n) + (n == 1 ? " HTML page points" : " HTML pages point");
}

// Settling comes first because all the vectors below are indexed by dense ids; before it, a target
// outside the crawl still carries the OWN mark and would index far out of range.
An::An(base::Crawl& crawl, Facts& facts) : c(crawl), F(facts), U(facts.urls) {
  F.settle();
  auto id_of = [&](const std::string& u) {
    const uint32_t id = U.find(u);
    if (id == NONE) throw core::Error("RuntimeError", "hreflang analysis: no id for the page " + u);
    return id;
  };
  for (const auto& u : c.html()) allhtml.push_back(id_of(u));
  for (const auto& u : c.indexable()) idx.push_back(id_of(u));
  sort_by_url(U, allhtml);
  sort_by_url(U, idx);
  // Filled in the order of the code ids, so that code() can index it by a record's code.
  codes.reserve(F.codes.size());
  for (size_t i = 0; i < F.codes.size(); ++i) codes.push_back(info_of(F.codes[static_cast<uint32_t>(i)]));

  // Dense ids below the crawl's URL count are the crawl's own; the others
  // name URLs the crawl does not hold.
  const size_t n = U.size(), held = U.crawl_ids();
  fetched_.assign(n, 0);
  // Only ids below held are the crawl's, so only those may be passed to resp(); the rest stay 0.
  for (size_t i = 0; i < held; ++i) fetched_[i] = c.resp(static_cast<base::UrlId>(i)) ? 1 : 0;
  // A page with a document but no annotations counts in ann_count and yet stays out of have.
  // Walking allhtml, already sorted, leaves have in URL order without another sort.
  for (uint32_t u : allhtml) {
    const PageFacts* p = ann(u);
    if (!p) continue;
    ++ann_count;
    if (p->end > p->begin) have.push_back(u);
  }

  // incoming, in the order of the annotated pages and of their annotations.
  in_off_.assign(n + 1, 0);
  // Counts for target t go one slot up, into t + 1, so that the running sum turns them into start
  // offsets. Counts of 2, 0 and 3 become the offsets 0, 2, 2, 5: target 0 owns entries 0 and 1,
  // target 1 none, target 2 entries 2 to 4.
  for (uint32_t u : have)
    for (auto [r, e] = recs(u); r != e; ++r)
      if (r->target != NONE) ++in_off_[r->target + 1];
  for (size_t i = 0; i < n; ++i) in_off_[i + 1] += in_off_[i];
  in_.resize(in_off_[n]);
  // A copy of the start offsets serves as one write cursor per target, leaving in_off_ intact for
  // the readers. This pass must skip the same records as the counting pass, or entries would run
  // into the next target's range.
  std::vector<uint32_t> fill(in_off_.begin(), in_off_.end() - 1);
  for (uint32_t u : have)
    for (auto [r, e] = recs(u); r != e; ++r)
      if (r->target != NONE) in_[fill[r->target]++] = {u, r->code};
  for (uint32_t t = 0; t < n; ++t)
    if (in_off_[t + 1] > in_off_[t]) targets.push_back(t);
  sort_by_url(U, targets);

  // Each page's distinct targets, for the "does it name t" tests.
  out_rng_.assign(n, {0, 0});
  std::vector<uint32_t> ts;
  // Ids are sorted within a page because names() searches the range by bisection. A page that
  // names t under two codes has one entry here but two in in_, so incoming_count() counts
  // annotations, not pages.
  for (uint32_t u : have) {
    ts.clear();
    for (auto [r, e] = recs(u); r != e; ++r)
      if (r->target != NONE) ts.push_back(r->target);
    std::sort(ts.begin(), ts.end());
    ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
    out_rng_[u] = {static_cast<uint32_t>(out_.size()), static_cast<uint32_t>(out_.size() + ts.size())};
    out_.insert(out_.end(), ts.begin(), ts.end());
  }

  // -1 means not asked yet; internal(), disallowed() and noindex() replace it with 0 or 1 on the
  // first call for an id.
  internal_c_.assign(n, -1);
  disallowed_c_.assign(n, -1);
  noindex_c_.assign(n, -1);
}

std::optional<int64_t> An::status(uint32_t id) const {
  const auto r = resp(id);
  return r ? r->status : std::nullopt;
}

std::string_view An::canon(uint32_t id) const {
  const auto r = resp(id);
  return r ? r->canonical : std::string_view();
}

// A page without a parsed document gives two null pointers, so the usual loop over the records
// simply does not run.
std::pair<const Rec*, const Rec*> An::recs(uint32_t page) const {
  const PageFacts* p = ann(page);
  if (!p) return {nullptr, nullptr};
  return {F.recs.data() + p->begin, F.recs.data() + p->end};
}

// Pages without annotations keep the range {0, 0}, which finds nothing.
bool An::names(uint32_t page, uint32_t t) const {
  if (page >= out_rng_.size()) return false;
  return std::binary_search(out_.begin() + out_rng_[page].first, out_.begin() + out_rng_[page].second, t);
}

// Unlike names(), this does not check t: it must be a dense id, never NONE.
std::pair<const std::pair<uint32_t, uint32_t>*, const std::pair<uint32_t, uint32_t>*> An::incoming(uint32_t t) const {
  return {in_.data() + in_off_[t], in_.data() + in_off_[t + 1]};
}

bool An::internal(uint32_t id) {
  if (internal_c_[id] < 0) internal_c_[id] = c.internal(U[id]) ? 1 : 0;
  return internal_c_[id] == 1;
}
bool An::disallowed(uint32_t id) {
  if (disallowed_c_[id] < 0) disallowed_c_[id] = c.disallowed(U[id]) ? 1 : 0;
  return disallowed_c_[id] == 1;
}
bool An::noindex(uint32_t id) {
  if (noindex_c_[id] < 0) noindex_c_[id] = c.noindex(U[id]) ? 1 : 0;
  return noindex_c_[id] == 1;
}

// Reads states, which is null after construction, so it has to be set before this or unknown() is
// called, and with it per_page_t().
bool An::failed(uint32_t id) const {
  auto it = states->find(U[id]);
  return it != states->end() && it->second.state == "failed";
}

bool An::canonicalized(uint32_t page) const {
  const std::string_view k = canon(page);
  return !k.empty() && k != U[page];
}

// True when some target's state could change the verdict but was not seen. A target that is
// internal and disallowed does not count, as the reason it was not fetched is known; an external
// one not fetched does. NONE is tested first because the later calls index by id.
bool An::unknown(uint32_t page) {
  for (auto [r, e] = recs(page); r != e; ++r) {
    const uint32_t t = r->target;
    if (t == NONE || t == page || fetched(t) || failed(t)) continue;
    if (!internal(t) || !disallowed(t)) return true;
  }
  return false;
}

// A page list from the caller changes only what is judged; the not checkable count is still that
// of all HTML pages without a document.
base::CheckResult An::per_page(const Pred& fn, const std::vector<uint32_t>* pages, std::string needs) {
  if (!pages) pages = &have;
  base::CheckResult r;
  for (uint32_t u : *pages)
    if (Ev ev = fn(u); ev.found()) r.findings.push_back(flag(U[u], std::move(ev)));
  r.pages_judged = static_cast<int64_t>(pages->size());
  r.pages_not_checkable = static_cast<int64_t>(allhtml.size() - ann_count);
  r.needs = std::move(needs);
  return r;
}

base::CheckResult An::per_target(const Pred& fn, bool any, std::string needs) {
  base::CheckResult r;
  for (uint32_t t : targets) {
    if (!any && !fetched(t)) {
      ++r.pages_not_checkable;
      continue;
    }
    ++r.pages_judged;
    // Only the text is taken over here; a severity set by the predicate is dropped, unlike in
    // per_page().
    if (Ev ev = fn(t); ev.found()) r.findings.push_back(base::Finding{U[t], std::move(ev.text)});
  }
  r.needs = std::move(needs);
  return r;
}

// A finding stands even if other targets of the page are unknown; only a pass is withdrawn to not
// checkable, since an unseen target might have broken the rule. Pages that skip picks count as
// judged without asking the predicate.
base::CheckResult An::per_page_t(const Pred& fn, std::string needs, const std::function<bool(uint32_t)>& skip) {
  base::CheckResult r;
  r.pages_not_checkable = static_cast<int64_t>(allhtml.size() - ann_count);
  for (uint32_t u : have) {
    if (skip && skip(u)) {
      ++r.pages_judged;
      continue;
    }
    if (Ev ev = fn(u); ev.found()) {
      r.findings.push_back(flag(U[u], std::move(ev)));
      ++r.pages_judged;
    } else if (unknown(u)) {
      ++r.pages_not_checkable;
    } else {
      ++r.pages_judged;
    }
  }
  r.needs = std::move(needs) + " (hreflang targets this crawl did not fetch: not checkable)";
  return r;
}

// Also judges pages that have a document but no annotations, which have leaves out.
base::CheckResult An::pages_with_tree(const Pred& fn, std::string needs) {
  base::CheckResult r;
  for (uint32_t u : allhtml) {
    if (!ann(u)) continue;
    ++r.pages_judged;
    if (Ev ev = fn(u); ev.found()) r.findings.push_back(base::Finding{U[u], std::move(ev.text)});
  }
  r.pages_not_checkable = static_cast<int64_t>(allhtml.size()) - r.pages_judged;
  r.needs = std::move(needs);
  return r;
}

std::vector<uint32_t> An::xd(uint32_t page) const {
  std::vector<uint32_t> v;
  for (auto [r, e] = recs(page); r != e; ++r)
    if (r->target != NONE && code(*r).xdef) v.push_back(r->target);
  // Sorted by id first only because unique() needs equal ids side by side; the order returned is
  // by URL.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  sort_by_url(U, v);
  return v;
}

const std::string& An::html_lang(uint32_t page) const {
  // Static, so that the reference returned for a page without facts outlives the call.
  static const std::string empty;
  const PageFacts* p = F.page(page);
  return p ? F.langs[p->lang] : empty;
}

bool same_form(std::string_view a, std::string_view b) {
  auto pa = core::url::split(a), pb = core::url::split(b);
  if (!pa || !pb) return false;
  auto host = [](const core::url::Parts& p) {
    std::string h = core::text::lower(p.host);
    if (h.rfind("www.", 0) == 0) h.erase(0, 4);
    return h;
  };
  auto path = [](const core::url::Parts& p) {
    std::string s = p.path;
    while (!s.empty() && s.back() == '/') s.pop_back();
    return core::text::lower(s);
  };
  return host(*pa) == host(*pb) && path(*pa) == path(*pb) && pa->query.value_or("") == pb->query.value_or("");
}

namespace {
std::atomic<size_t> g_runs{0};
}  // namespace

size_t analysis_runs() { return g_runs.load(); }

// Each run builds its own An and drops it at the end, so results must hold copies of texts and not
// views into it. The calls below fix the order of the results.
Results after(base::Crawl& c, Facts& F) {
  ++g_runs;
  An a(c, F);
  Results R;
  // HR-001: fetched targets that canonicalise elsewhere.
  R.emplace_back("HR-001", a.per_target(
                               [&](uint32_t t) -> Ev {
                                 const std::string_view k = a.canon(t);
                                 if (k.empty() || k == a.url(t)) return {};
                                 return "canonicalizes to " + std::string(k) + ", and " +
                                        pages_point(a.incoming_count(t)) + " hreflang at it";
                               },
                               false));
  target_rules(a, R);
  source_rules(a, R);
  state_rules(a, R);
  markup_rules(a, R);
  lang_rules(a, R);
  return_rules(a, R);
  target_state_rules(a, R);
  return R;
}

}  // namespace checks::hreflang
