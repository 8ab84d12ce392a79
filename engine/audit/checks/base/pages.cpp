#include "checks/base/pages.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_set>

#include <cstdio>
#include "checks/base/lane.h"
#include "checks/base/urls.h"
#include "core/errors.h"
#include "core/regex.h"

namespace checks::base {

namespace {

// A rule's page list: the pages in list order (each once) and, unless the
// list ascends by id (the usual case: pages sorted by URL), each page's list
// position sorted by id. Rules registered over the same pages share one.
struct PageList {
  std::vector<UrlId> list;
  std::vector<std::pair<UrlId, uint32_t>> by_id;
  bool ascending = false;
  // The list position of id, or none.
  std::optional<uint32_t> position(UrlId id) const {
    if (ascending) {
      auto it = std::lower_bound(list.begin(), list.end(), id);
      if (it == list.end() || *it != id) return std::nullopt;
      return static_cast<uint32_t>(it - list.begin());
    }
    auto it = std::lower_bound(by_id.begin(), by_id.end(), std::pair<UrlId, uint32_t>(id, 0));
    if (it == by_id.end() || it->first != id) return std::nullopt;
    return it->second;
  }
};

std::shared_ptr<const PageList> page_list(Crawl& c, PageUrls pages) {
  // Each registering thread's own (groups' runs may go side by side), keyed
  // by the crawl object's serial. Groups alternate between a few page sets,
  // so the last few lists are kept.
  thread_local uint64_t last_serial = 0;
  thread_local std::vector<std::shared_ptr<const PageList>> recent;  // newest last
  if (last_serial != c.serial()) {
    recent.clear();
    last_serial = c.serial();
  }
  std::vector<UrlId> ids;
  ids.reserve(pages.size());
  bool ascending = true;
  for (const auto& u : pages) {
    UrlId id = c.intern(u);
    if (!ids.empty() && id <= ids.back()) ascending = false;
    ids.push_back(id);
  }
  if (!ascending) {
    std::unordered_set<UrlId> seen;
    size_t k = 0;
    for (UrlId id : ids)
      if (seen.insert(id).second) ids[k++] = id;
    ids.resize(k);
    ascending = std::is_sorted(ids.begin(), ids.end()) &&
                std::adjacent_find(ids.begin(), ids.end()) == ids.end();
  }
  for (size_t i = recent.size(); i-- > 0;)
    if (recent[i]->list == ids) return recent[i];
  auto pl = std::make_shared<PageList>();
  pl->list = std::move(ids);
  pl->list.shrink_to_fit();
  pl->ascending = ascending;
  if (!ascending) {
    pl->by_id.reserve(pl->list.size());
    for (size_t i = 0; i < pl->list.size(); ++i) pl->by_id.emplace_back(pl->list[i], static_cast<uint32_t>(i));
    std::sort(pl->by_id.begin(), pl->by_id.end());
  }
  if (recent.size() == 4) recent.erase(recent.begin());
  recent.push_back(pl);
  return pl;
}

// A page whose test threw.
struct Failed {
  std::string what;
};

// A pass, which is most pages' answer: held in the value itself, where a
// verdict (with its texts) would take an allocation for each rule and page.
struct Passed {};

// One registration of check_pages or needs_headers: the verdicts by list
// position, assembled into the rule's result after the pass.
class PageRule : public Collector, public std::enable_shared_from_this<PageRule> {
 public:
  using Judge = std::function<Verdict(PageView&)>;
  PageRule(Crawl& c, PageUrls pages, Judge judge, std::string needs, std::string name)
      : list_(page_list(c, pages)),
        judge_(std::move(judge)),
        needs_(std::move(needs)),
        name_(std::move(name)),
        strict_(c.strict) {
    shared_set = std::shared_ptr<const std::vector<UrlId>>(list_, &list_->list);
  }

  std::any compute(PageView& v) override {
    try {
      Verdict r = judge_(v);
      if (r.kind == Verdict::Kind::pass) return std::any(Passed{});
      return std::any(std::move(r));
    } catch (const core::regex::LimitError& e) {
      // A pattern that runs away on this page's text says nothing about the
      // rule: the page is not checkable, also in strict runs.
      return std::any(Failed{e.what()});
    } catch (const std::bad_alloc&) {
      // Memory that ran out is no fault of the page: the run ends.
      throw;
    } catch (const std::exception& e) {
      if (strict_) throw;
      return std::any(Failed{e.what()});
    }
  }

  void commit(UrlId id, std::any&& value) override {
    auto pos = list_->position(id);
    if (!pos || !got_.add(*pos)) return;
    if (std::any_cast<Passed>(&value)) {
      ++judged_;
      return;
    }
    if (auto* f = std::any_cast<Failed>(&value)) {
      if (errors_++ == 0) {
        first_error_url_ = urls_of_(id);
        first_error_ = f->what;
      }
      ++not_checkable_;
      return;
    }
    Verdict& v = std::any_cast<Verdict&>(value);
    if (v.kind == Verdict::Kind::not_checkable) {
      ++not_checkable_;
      return;
    }
    ++judged_;
    // Only findings are kept, so memory follows the findings, not the pages;
    // their texts repeat from page to page and are kept once.
    if (v.kind == Verdict::Kind::finding)
      add({static_cast<uint32_t>(*pos), texts_.add(v.detail), v.severity ? texts_.add(*v.severity) + 1 : 0});
  }

  // The rule's result without its findings, which go into out in list
  // order: the findings are kept as numbers until here, and a sink that
  // pools them never needs them all as strings at once.
  CheckResult write(Crawl& c, FindingSink& out) {
    CheckResult r;
    r.needs = needs_;
    r.pages_judged = judged_;
    r.pages_not_checkable = not_checkable_;
    r.pages_not_checkable += static_cast<int64_t>(list_->list.size() - got_.count);
    // Each kept finding with the pages its run adds, in list order (runs
    // never overlap: a page is committed once).
    struct Run {
      Found first;
      uint32_t more;
    };
    std::vector<Run> runs;
    runs.reserve(found_.size());
    for (size_t i = 0, k = 0; i < found_.size(); ++i) {
      uint32_t more = 0;
      if (k < runs_.size() && runs_[k].first == i) more = runs_[k++].second;
      runs.push_back({found_[i], more});
    }
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first.pos < b.first.pos; });
    for (const auto& [f, more] : runs)
      for (uint32_t p = f.pos; p <= f.pos + more; ++p)
        out.put(c.url_of(list_->list[p]), texts_[f.detail],
                f.severity ? std::optional<std::string_view>(texts_[f.severity - 1]) : std::nullopt);
    if (errors_ > 0)
      std::fprintf(stderr, "page rule %s failed on %lld page(s), first %s: %s\n",
                   (name_.empty() ? needs_ : name_).c_str(), static_cast<long long>(errors_),
                   first_error_url_.c_str(), first_error_.c_str());
    return r;
  }

  std::function<std::string(UrlId)> urls_of_;

 private:
  std::shared_ptr<const PageList> list_;
  // The list positions committed, as ranges [from, to), ascending and
  // apart: the pass commits a rule's pages in one ascending run, so a rule
  // keeps one range, not a bit a listed page (hundreds of rules over every
  // page of the crawl).
  struct Committed {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    size_t count = 0;
    // Adds pos; false when it is in already.
    bool add(uint32_t pos) {
      if (!ranges.empty() && ranges.back().second == pos) {
        ++ranges.back().second;
        ++count;
        return true;
      }
      // The first range that starts after pos, and the one before it.
      auto next = std::upper_bound(ranges.begin(), ranges.end(), pos,
                                   [](uint32_t p, const std::pair<uint32_t, uint32_t>& r) { return p < r.first; });
      if (next != ranges.begin() && std::prev(next)->second > pos) return false;
      ++count;
      const bool joins_prev = next != ranges.begin() && std::prev(next)->second == pos;
      const bool joins_next = next != ranges.end() && next->first == pos + 1;
      if (joins_prev && joins_next) {
        std::prev(next)->second = next->second;
        ranges.erase(next);
      } else if (joins_prev) {
        ++std::prev(next)->second;
      } else if (joins_next) {
        --next->first;
      } else {
        ranges.insert(next, {pos, pos + 1});
      }
      return true;
    }
  } got_;
  // Kept from the pass to the rule's result: 12 bytes a finding beside its
  // texts, each distinct text once. A finding
  // with the same texts as the one kept last, on the list's next page, only
  // lengthens that one's run (8 bytes a run): a rule that finds the same on
  // every page (a header every response lacks) keeps a few runs, not a
  // finding a page.
  struct Found {
    uint32_t pos, detail, severity;  // list position; texts_ numbers (severity + 1, 0: none)
  };
  std::vector<Found> found_;
  // (index in found_, pages after its own that the run holds), ascending.
  std::vector<std::pair<uint32_t, uint32_t>> runs_;
  void add(const Found& f) {
    if (!found_.empty()) {
      const Found& last = found_.back();
      const auto at = static_cast<uint32_t>(found_.size() - 1);
      const bool running = !runs_.empty() && runs_.back().first == at;
      const uint32_t more = running ? runs_.back().second : 0;
      if (f.detail == last.detail && f.severity == last.severity && uint64_t(last.pos) + more + 1 == f.pos) {
        if (running) ++runs_.back().second;
        else runs_.emplace_back(at, 1);
        return;
      }
    }
    found_.push_back(f);
  }
  // Each distinct finding text once, by number.
  class Texts {
   public:
    uint32_t add(const std::string& s) {
      auto [it, fresh] = index_.try_emplace(s, static_cast<uint32_t>(by_number_.size()));
      if (fresh) by_number_.push_back(&it->first);
      return it->second;
    }
    const std::string& operator[](uint32_t n) const { return *by_number_[n]; }

   private:
    std::unordered_map<std::string, uint32_t> index_;
    std::vector<const std::string*> by_number_;
  } texts_;
  int64_t judged_ = 0, not_checkable_ = 0;
  Judge judge_;
  std::string needs_, name_;
  bool strict_;
  int64_t errors_ = 0;
  std::string first_error_url_, first_error_;
};

ResultValue run_rule(Crawl& c, PageUrls pages, PageRule::Judge judge, std::string needs, std::string name) {
  if (c.in_pass) throw core::Error("RuntimeError", "page rule registered during the page pass");
  auto rule = std::make_shared<PageRule>(c, pages, std::move(judge), std::move(needs), std::move(name));
  rule->urls_of_ = [&c](UrlId id) { return c.url_of(id); };
  if (c.deferred) {
    pending_of(c).push_back(rule);
    Crawl* cp = &c;
    return make_written([rule, cp](FindingSink& out) { return rule->write(*cp, out); });
  }
  for (UrlId id : rule->pages()) rule->page(c, id);
  CheckResult r;
  FindingList out(r.findings);
  CheckResult counts = rule->write(c, out);
  counts.findings = std::move(r.findings);
  return counts;
}

}  // namespace

void Collector::page(Crawl& c, UrlId id) {
  PageView v(c, id);
  ViewScope scope(&v);
  std::any value = compute(v);
  commit(id, std::move(value));
}

namespace detail {

void register_collector(Crawl& c, std::shared_ptr<Collector> col, PageUrls pages) {
  if (c.in_pass) throw core::Error("RuntimeError", "page rule registered during the page pass");
  std::unordered_set<UrlId> seen;
  for (const auto& u : pages) {
    UrlId id = c.intern(u);
    if (seen.insert(id).second) col->set.push_back(id);
  }
  pending_of(c).push_back(std::move(col));
}

void add_collector(Crawl& c, const std::shared_ptr<Collector>& col, PageUrls pages) {
  if (c.deferred) {
    register_collector(c, col, pages);
  } else {
    for (const auto& u : sorted_unique(pages)) col->page(c, c.intern(u));
  }
}

std::vector<std::string> sorted_unique(PageUrls pages) {
  std::vector<std::string> v(pages.begin(), pages.end());
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace detail

ResultValue check_pages(Crawl& c, PageUrls pages, PageFn fn, PageOpts opts) {
  bool fields = opts.fields;
  auto judge = [fn = std::move(fn), fields](PageView& v) -> Verdict {
    const DocPtr& d = v.doc();
    if (!d && !fields) return NOT_CHECKABLE;
    return fn(v.url(), d.get());
  };
  return run_rule(c, pages, std::move(judge), opts.needs.empty() ? "raw HTML" : opts.needs, opts.name);
}

ResultValue check_pages(Crawl& c, PageUrls pages, ScanFn fn, PageOpts opts) {
  auto judge = [fn = std::move(fn)](PageView& v) -> Verdict {
    const ScanPtr& s = v.scan();
    if (!s) return NOT_CHECKABLE;
    return fn(v.url(), *s);
  };
  return run_rule(c, pages, std::move(judge), opts.needs.empty() ? "raw HTML" : opts.needs, opts.name);
}

ResultValue needs_headers(Crawl& c, PageUrls pages, UrlFn fn, std::string needs, bool body) {
  if (needs.empty()) needs = body ? "raw HTML + headers" : "responses + headers";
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
  out.pages_not_checkable = std::max<int64_t>(1, r.pages_judged + r.pages_not_checkable);
  out.needs = r.needs + " (this crawl kept no links)";
  return out;
}

bool robots_kept_out(Crawl& c) {
  if (c.robots().disallow_all) return true;
  auto s = normalize(c.start());
  return !s.empty() && c.disallowed(s);
}

vekra_library::Results robots_not_checkable(Crawl& c, const vekra_library::Results& results) {
  if (!robots_kept_out(c)) return results;
  vekra_library::Results out = results;
  for (auto& [id, r] : out) robots_mark(r);
  return out;
}

}  // namespace checks::base
