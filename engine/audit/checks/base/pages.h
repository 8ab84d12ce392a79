// Page rules and page collectors: how check groups judge pages in the
// runner's one page pass.
//
// While the crawl object is `deferred` (during the groups' run), check_pages,
// needs_headers and collect register a Collector on the crawl object and give
// a Written (a deferred result that writes its findings out one at a time)
// or, from collect, an empty map, complete once the pass is over. While it
// is not deferred (a Later run after the pass, or code outside the runner)
// they judge at once. Registering during the page pass itself is an error.
//
// A Collector's compute() runs on a worker thread with the page's view set
// for that thread; it reads only the view, the crawl object's loaded
// collections and values fixed before run returned. commit() runs on the
// runner's main thread in ascending URL order. A collector whose compute has
// side effects on group state says serial(), and its compute then runs on the
// main thread too, in URL order.
#pragma once

#include <algorithm>
#include <any>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checks/base/crawl.h"
#include "checks/base/result.h"
#include "checks/base/scan.h"
#include "checks/base/text.h"
#include "core/blocks.h"
#include "core/text.h"

namespace checks::base {

// A list of page URLs as the page functions read it, without a copy: a
// vector or braced list of URLs or one of the crawl's page lists (its
// indexable pages). It views the list, so it is handed down a call, never
// kept past it.
class PageUrls {
 public:
  using value_type = std::string;
  using iterator = IndexIterator<PageUrls, const std::string&>;
  using const_iterator = iterator;
  PageUrls(const std::vector<std::string>& v) : a_(v.data()), n_(v.size()) {}  // NOLINT: each reads as a list
  PageUrls(const vekra_crawldb::HtmlPages& p) : p_(&p), n_(p.size()) {}        // NOLINT
  // A braced list handed to a call: its array lives until the call returns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
  PageUrls(std::initializer_list<std::string> l) : a_(l.begin()), n_(l.size()) {}  // NOLINT
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const std::string& operator[](size_t i) const { return p_ ? (*p_)[i] : a_[i]; }
  const std::string& item(size_t i) const { return (*this)[i]; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, n_}; }

 private:
  const std::string* a_ = nullptr;
  const vekra_crawldb::HtmlPages* p_ = nullptr;
  size_t n_ = 0;
};

class Collector {
 public:
  virtual ~Collector() = default;
  // The pages wanted, each once: set, or the list a page rule shares with
  // the group's other rules over the same pages (4 bytes a page once, not
  // once a rule, until the pass is planned).
  std::vector<UrlId> set;
  std::shared_ptr<const std::vector<UrlId>> shared_set;
  const std::vector<UrlId>& pages() const { return shared_set ? *shared_set : set; }
  // Lets go of the list (the pass plan holds what the pass needs).
  void release_pages() {
    std::vector<UrlId>().swap(set);
    shared_set.reset();
  }
  virtual bool serial() const { return false; }
  virtual std::any compute(PageView& v) = 0;
  virtual void commit(UrlId id, std::any&& value) = 0;
  // One page at once: compute with the page's view set, then commit.
  void page(Crawl& c, UrlId id);
};

// What a page test answers: a pass, one finding (detail and optionally its
// own severity), or not checkable. The empty text is a pass.
struct Verdict {
  enum class Kind : uint8_t { pass, finding, not_checkable };
  Kind kind = Kind::pass;
  std::string detail;
  std::optional<std::string> severity;

  Verdict() = default;
  Verdict(const char* d) : Verdict(std::string(d)) {}
  Verdict(std::string_view d) : Verdict(std::string(d)) {}
  Verdict(std::string d) : kind(d.empty() ? Kind::pass : Kind::finding), detail(std::move(d)) {}
  Verdict(std::string d, std::string severity_word)
      : kind(d.empty() ? Kind::pass : Kind::finding), detail(std::move(d)), severity(std::move(severity_word)) {}
  static Verdict not_checkable() {
    Verdict v;
    v.kind = Kind::not_checkable;
    return v;
  }
};
inline const Verdict NOT_CHECKABLE = Verdict::not_checkable();

struct PageOpts {
  std::string needs;    // "" = the default needs text
  bool fields = false;  // call the test with no document too
  std::string name;     // the rule's name in error lines (optional)
};

using PageFn = std::function<Verdict(const std::string& url, const Document* d)>;
using UrlFn = std::function<Verdict(const std::string& url)>;
// A test of the page scan (the kind "scan").
using ScanFn = std::function<Verdict(const std::string& url, const Scan& s)>;

// The rule result of fn over pages (in list order, each page once). Pages
// without a document are not checkable unless opts.fields; a test that throws
// makes its page not checkable (one line on standard error per rule; with
// the crawl's `strict` set the error ends the run, except a regular
// expression's match limit, which depends on the page's text).
ResultValue check_pages(Crawl& c, PageUrls pages, PageFn fn, PageOpts opts = {});
// The same with the page scan of each page's raw HTML instead of its
// document; a page without a scan is not checkable whatever opts.fields says.
ResultValue check_pages(Crawl& c, PageUrls pages, ScanFn fn, PageOpts opts = {});

// The same for a test of the URL alone that reads response headers (with
// body, the stored body too). Without stored headers nothing is judged.
ResultValue needs_headers(Crawl& c, PageUrls pages, UrlFn fn, std::string needs = "", bool body = false);

// The rule result over items: fn gives a finding or none; every item counts
// as judged.
template <class Item, class Fn>
CheckResult check_items(const std::vector<Item>& items, Fn fn, std::string needs) {
  CheckResult r;
  r.needs = std::move(needs);
  for (const auto& it : items) {
    std::optional<Finding> f = fn(it);
    if (f) r.findings.push_back(std::move(*f));
    ++r.pages_judged;
  }
  return r;
}

// r unchanged when the crawl kept its links; else its not-checkable form.
CheckResult needs_links(Crawl& c, CheckResult r);

// A map URL -> value, filled by collect in ascending URL order. While the
// URLs come in ascending order (the page pass's), a look-up is a binary
// search of the items and no index is kept: a crawl's every page would
// otherwise hold its URL twice per collector. A URL out of order (or
// repeated) builds the index, after which the last value put for a URL wins.
//
// Made by collect, it names its pages by the crawl's URL ids (4 bytes an
// item beside the value, no copy of the URL); made on its own (tests), it
// keeps a copy of each URL put.
template <class T>
class Collected {
 public:
  using UrlOf = std::function<const std::string&(UrlId)>;
  Collected() = default;
  // Items named by id, their URLs from url_of (the crawl's interned URLs).
  explicit Collected(UrlOf url_of) : url_of_(std::move(url_of)) {}

  const T* get(std::string_view url) const {
    if (ascending_) {
      // The first item whose URL is not below url.
      size_t lo = 0, hi = items_.size();
      while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (url_at(items_[mid].first) < url) lo = mid + 1;
        else hi = mid;
      }
      return lo < items_.size() && url_at(items_[lo].first) == url ? &items_[lo].second : nullptr;
    }
    auto it = index_.find(url);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }

  // The items in the order put, as (URL, value) pairs of references.
  class Items {
   public:
    class iterator {
     public:
      using value_type = std::pair<const std::string&, const T&>;
      iterator(const Collected* c, size_t i) : c_(c), i_(i) {}
      value_type operator*() const { return {c_->url_at(c_->items_[i_].first), c_->items_[i_].second}; }
      iterator& operator++() {
        ++i_;
        return *this;
      }
      bool operator!=(const iterator& o) const { return i_ != o.i_; }
      bool operator==(const iterator& o) const { return i_ == o.i_; }

     private:
      const Collected* c_;
      size_t i_;
    };
    explicit Items(const Collected* c) : c_(c) {}
    iterator begin() const { return iterator(c_, 0); }
    iterator end() const { return iterator(c_, c_->items_.size()); }
    size_t size() const { return c_->items_.size(); }

   private:
    const Collected* c_;
  };
  Items items() const { return Items(this); }
  size_t size() const { return items_.size(); }
  // Kept for callers that size the map before the pass: the items grow in
  // fixed blocks that never move, so there is nothing to reserve.
  void reserve(size_t) {}

  // Puts the value of a page named by its URL id (a Collected made with
  // url_of).
  void put(UrlId id, T v) {
    if (!url_of_) throw std::logic_error("Collected: an item by id needs the URLs of the ids");
    add(id, std::move(v));
  }
  // Puts the value of a URL, keeping a copy of it (a Collected made on its
  // own).
  void put(std::string u, T v) {
    if (url_of_) throw std::logic_error("Collected: an item of the crawl goes by its URL id");
    own_.push_back(std::move(u));
    add(static_cast<UrlId>(own_.size() - 1), std::move(v));
  }

 private:
  const std::string& url_at(UrlId key) const { return url_of_ ? url_of_(key) : own_[key]; }
  void add(UrlId key, T v) {
    const std::string& u = url_at(key);
    if (ascending_ && !items_.empty() && !(url_at(items_.back().first) < u)) {
      ascending_ = false;
      for (size_t i = 0; i < items_.size(); ++i) index_[url_at(items_[i].first)] = i;
    }
    if (!ascending_) index_[u] = items_.size();
    items_.emplace_back(key, std::move(v));
  }

  UrlOf url_of_;
  // An item's page and value: 4 bytes beside the value, padded to its
  // alignment, in blocks of about 16 KB that never move (core::Blocks): the
  // map grows page by page on the committing thread without copying its
  // items or leaving the arrays it outgrew as holes in that thread's heap,
  // and holds at most one partly filled block (8 bytes a block beside).
  core::Blocks<std::pair<UrlId, T>> items_;
  std::deque<std::string> own_;  // the URLs put by text; stable for the index's views
  bool ascending_ = true;
  std::unordered_map<std::string_view, size_t> index_;
};

namespace detail {
void register_collector(Crawl& c, std::shared_ptr<Collector> col, PageUrls pages);
std::vector<std::string> sorted_unique(PageUrls pages);
// In a deferred run, registers col for the page pass over pages; otherwise
// gives it the pages now, each once, in URL order.
void add_collector(Crawl& c, const std::shared_ptr<Collector>& col, PageUrls pages);

template <class T>
class CollectCollector : public Collector {
 public:
  using Fn = std::function<std::optional<T>(const std::string&, const Document*)>;
  CollectCollector(Fn fn, bool always, bool rendered, bool serial, std::shared_ptr<Collected<T>> out)
      : fn_(std::move(fn)), always_(always), rendered_(rendered), serial_(serial), out_(std::move(out)) {}
  bool serial() const override { return serial_; }
  std::any compute(PageView& v) override {
    const DocPtr& d = rendered_ ? v.rendered() : v.doc();
    if (!d && !always_) return std::any();
    std::optional<T> r = fn_(v.url(), d.get());
    if (!r) return std::any();
    return std::any(std::move(*r));
  }
  void commit(UrlId id, std::any&& value) override {
    if (value.has_value()) out_->put(id, std::any_cast<T&&>(std::move(value)));
  }

 private:
  Fn fn_;
  bool always_, rendered_, serial_;
  std::shared_ptr<Collected<T>> out_;
};
}  // namespace detail

// Which tree of a page collect hands to its function.
enum class DocKind : uint8_t { raw, rendered };
// Where collect's function runs: on any page-pass worker, or (serial) on the
// committing thread, one page after the other in ascending URL order, for a
// function with side effects on the group's state.
enum class Pass : uint8_t { parallel, serial };

// Calls fn with each page and its document during the page pass (at once
// when not deferred) and keeps its answers; pages without a document are
// left out unless `always`. With DocKind::rendered the document is the
// page's rendered tree (none for a page the crawl did not render). Read the
// map only from deferred rules.
template <class T>
std::shared_ptr<Collected<T>> collect(Crawl& c, std::function<std::optional<T>(const std::string&, const Document*)> fn,
                                      PageUrls pages, bool always = false, DocKind kind = DocKind::raw,
                                      Pass pass = Pass::parallel) {
  auto out = std::make_shared<Collected<T>>([&c](UrlId id) -> const std::string& { return c.url_of(id); });
  auto col = std::make_shared<detail::CollectCollector<T>>(std::move(fn), always, kind == DocKind::rendered,
                                                           pass == Pass::serial, out);
  detail::add_collector(c, col, pages);
  return out;
}

// A deferred result that runs fn after the page pass.
inline DeferredPtr later(Crawl&, std::function<ResultValue()> fn) { return make_later(std::move(fn)); }

// When robots.txt kept the crawler out of the whole site, the checks that
// judged nothing read "not checkable" with a note; else results unchanged.
vekra_library::Results robots_not_checkable(Crawl& c, const vekra_library::Results& results);
// Whether robots.txt kept the crawler out of the whole site.
bool robots_kept_out(Crawl& c);
// One result's part of robots_not_checkable once robots.txt kept the
// crawler out: a result that judged nothing reads "not checkable".
template <class R>
void robots_mark(R& r) {
  if (r.findings.empty() && r.pages_judged == 0 && r.pages_not_checkable == 0) {
    r.pages_not_checkable = 1;
    r.needs += " (robots.txt kept the crawler out)";
  }
}

}  // namespace checks::base
