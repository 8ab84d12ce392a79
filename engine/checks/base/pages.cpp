/*
 * Turns a test of single pages into a rule's CheckResult. A PageRule drops repeated pages, keeps
 * one verdict per list position and adds them up in result(). When the crawl defers, run_rule
 * queues the rule in c.pending and hands back a Pending that reads the verdicts later; otherwise
 * it judges each page on the spot through Collector::page. Rules must be registered before the
 * page pass, since both registration paths throw during it.
 */
#include "checks/base/pages.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "checks/base/urls.h"
#include "core/errors.h"
#include <cstdio>

namespace checks::base {

namespace {

// Any non-empty value turns this on, even "0".
bool strict() {
  const char* v = std::getenv("VEKRA_CHECKS_STRICT");
  return v && *v;
}

// A page whose test threw.
struct Failed {
  // Travels in the std::any in place of a Verdict, which is how commit() tells a throw from a
  // judgement.
  std::string what;
};

// One registration of check_pages or needs_headers: the verdicts by list
// position, assembled into the rule's result after the pass.
class PageRule : public Collector, public std::enable_shared_from_this<PageRule> {
 public:
  using Judge = std::function<Verdict(PageView&)>;
  PageRule(Crawl& c, const std::vector<std::string>& pages, Judge judge, std::string needs, std::string name)
      : judge_(std::move(judge)), needs_(std::move(needs)), name_(std::move(name)) {
    std::unordered_set<UrlId> seen;
    for (const auto& u : pages) {
      UrlId id = c.intern(u);
      // Pages a, b, a give list_ {a, b} at positions 0 and 1, so a repeated page is judged and
      // counted once.
      if (!seen.insert(id).second) continue;
      pos_.emplace(id, list_.size());
      list_.push_back(id);
    }
    set = list_;
    got_.assign(list_.size(), 0);
    verdicts_.resize(list_.size());
  }

  std::any compute(PageView& v) override {
    try {
      return std::any(judge_(v));
    } catch (const std::exception& e) {
      // Strict mode lets the exception end the run instead of costing one page its verdict.
      if (strict()) throw;
      return std::any(Failed{e.what()});
    }
  }

  void commit(UrlId id, std::any&& value) override {
    auto it = pos_.find(id);
    // Ids outside this rule's list are ignored.
    if (it == pos_.end()) return;
    if (auto* f = std::any_cast<Failed>(&value)) {
      // Only the first failure to be committed keeps its URL and message; later ones just raise
      // the count.
      if (errors_++ == 0) {
        first_error_url_ = urls_of_(id);
        first_error_ = f->what;
      }
      verdicts_[it->second] = NOT_CHECKABLE;
    } else {
      verdicts_[it->second] = std::any_cast<Verdict&&>(std::move(value));
    }
    got_[it->second] = 1;
  }

  CheckResult result(Crawl& c) const {
    CheckResult r;
    r.needs = needs_;
    for (size_t i = 0; i < list_.size(); ++i) {
      const Verdict& v = verdicts_[i];
      // A page that never got a commit counts as not checkable, so the two counters add up to the
      // list size. Five pages with one uncommitted, one NOT_CHECKABLE and one finding give 3
      // judged, 2 not checkable.
      if (!got_[i] || v.kind == Verdict::Kind::not_checkable) {
        ++r.pages_not_checkable;
        continue;
      }
      ++r.pages_judged;
      if (v.kind == Verdict::Kind::finding) r.findings.push_back(Finding{c.url_of(list_[i]), v.detail, v.severity});
    }
    if (errors_ > 0)
      std::fprintf(stderr, "page rule %s failed on %lld page(s), first %s: %s\n",
                   (name_.empty() ? needs_ : name_).c_str(), static_cast<long long>(errors_),
                   first_error_url_.c_str(), first_error_.c_str());
    return r;
  }

  // Must be set before the first commit of a failed page, which calls it; run_rule does so right
  // after construction.
  std::function<std::string(UrlId)> urls_of_;

 private:
  std::vector<UrlId> list_;
  std::unordered_map<UrlId, size_t> pos_;
  std::vector<char> got_;
  std::vector<Verdict> verdicts_;
  Judge judge_;
  std::string needs_, name_;
  int64_t errors_ = 0;
  std::string first_error_url_, first_error_;
};

ResultValue run_rule(Crawl& c, const std::vector<std::string>& pages, PageRule::Judge judge, std::string needs,
                     std::string name) {
  if (c.in_pass) throw core::Error("RuntimeError", "page rule registered during the page pass");
  auto rule = std::make_shared<PageRule>(c, pages, std::move(judge), std::move(needs), std::move(name));
  rule->urls_of_ = [&c](UrlId id) { return c.url_of(id); };
  if (c.deferred) {
    c.pending.push_back(rule);
    Crawl* cp = &c;
    // The closure shares ownership of the rule but holds the crawl by plain pointer, so the crawl
    // must outlive the deferred result.
    return std::make_shared<Pending>([rule, cp]() -> ResultValue { return rule->result(*cp); });
  }
  for (UrlId id : rule->set) rule->page(c, id);
  return rule->result(c);
}

}  // namespace

void Collector::page(Crawl& c, UrlId id) {
  PageView v(c, id);
  // Makes this view the active one while compute() runs, so Crawl::rendered_here on the same page
  // reuses its parsed document.
  ViewScope scope(&v);
  std::any value = compute(v);
  commit(id, std::move(value));
}

namespace detail {

void register_collector(Crawl& c, std::shared_ptr<Collector> col, const std::vector<std::string>& pages) {
  if (c.in_pass) throw core::Error("RuntimeError", "page rule registered during the page pass");
  std::unordered_set<UrlId> seen;
  for (const auto& u : pages) {
    UrlId id = c.intern(u);
    if (seen.insert(id).second) col->set.push_back(id);
  }
  c.pending.push_back(std::move(col));
}

std::vector<std::string> sorted_unique(const std::vector<std::string>& pages) {
  std::vector<std::string> v = pages;
  std::sort(v.begin(), v.end());
  // std::unique drops only neighbouring duplicates, hence the sort first.
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace detail

ResultValue check_pages(Crawl& c, const std::vector<std::string>& pages, PageFn fn, PageOpts opts) {
  bool fields = opts.fields;
  auto judge = [fn = std::move(fn), fields](PageView& v) -> Verdict {
    const DocPtr& d = v.doc();
    // With opts.fields set, a page without a document still reaches fn, which then gets a null
    // pointer.
    if (!d && !fields) return NOT_CHECKABLE;
    return fn(v.url(), d.get());
  };
  return run_rule(c, pages, std::move(judge), opts.needs.empty() ? "raw HTML" : opts.needs, opts.name);
}

ResultValue needs_headers(Crawl& c, const std::vector<std::string>& pages, UrlFn fn, std::string needs, bool body) {
  if (needs.empty()) needs = body ? "raw HTML + headers" : "responses + headers";
  // Without stored headers no page is visited: the distinct URLs are counted as not checkable and
  // the result is final at once.
  if (!c.has_headers()) {
    CheckResult r;
    std::unordered_set<std::string> distinct(pages.begin(), pages.end());
    r.pages_not_checkable = static_cast<int64_t>(distinct.size());
    r.needs = needs + " (this crawl kept no response headers)";
    return r;
  }
  auto judge = [fn = std::move(fn), body](PageView& v) -> Verdict {
    if (!v.crawl().resp(v.id())) return NOT_CHECKABLE;
    if (body && !v.raw()) return NOT_CHECKABLE;
    return fn(v.url());
  };
  return run_rule(c, pages, std::move(judge), needs, "");
}

CheckResult needs_links(Crawl& c, CheckResult r) {
  if (c.has_links()) return r;
  CheckResult out;
  // The findings are dropped and judged pages move over: 3 judged and 2 not checkable become 5.
  // The minimum of 1 makes state_of say "cant" rather than "na" for an empty result.
  out.pages_not_checkable = std::max<int64_t>(1, r.pages_judged + r.pages_not_checkable);
  out.needs = r.needs + " (this crawl kept no links)";
  return out;
}

vekra_library::Results robots_not_checkable(Crawl& c, const vekra_library::Results& results) {
  bool out_of_site = c.robots().disallow_all;
  if (!out_of_site) {
    auto s = normalize(c.start());
    out_of_site = !s.empty() && c.disallowed(s);
  }
  if (!out_of_site) return results;
  vekra_library::Results out = results;
  for (auto& [id, r] : out) {
    // Only results that saw no page at all change, from "na" to "cant"; those with findings or
    // counts stay as they are.
    if (r.findings.empty() && r.pages_judged == 0 && r.pages_not_checkable == 0) {
      r.pages_not_checkable = 1;
      r.needs += " (robots.txt kept the crawler out)";
    }
  }
  return out;
}

}  // namespace checks::base
