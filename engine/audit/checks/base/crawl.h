// The crawl object: one crawl folder as the check groups read it.
//
// It is the crawl's read object (vekra_crawldb/crawl.h: the crawl.sqlite of
// the folder opened, never created, and the crawler's tables as immutable,
// interned collections, each loaded once, on first use, with one ordered
// query) with what the check groups add: the runner's state, each page's
// view, the page scans, the robots rules, the link graph and the other
// tables the groups read. Page URLs are interned as UrlId; ids follow
// ascending byte order for the URLs of `responses`.
//
// Per page, a PageView owns the raw body, its parsed document and a page
// cache, each built once on first request and released by drop(u). During
// the runner's page pass the view of the page a thread is working on is the
// one doc(u) hands out, so a rule and the collectors share one tree object.
//
// Thread-safety: members set by the runner (flat, deferred, current,
// pending) and intern() belong to the main thread. Once prime() has run the
// loaded collections are immutable, and every const-like accessor (resp,
// header, raw, doc, html membership, ...) may be called from the page-pass
// workers; each worker reads bodies through a connection of its own. `db`
// belongs to the main thread.
#pragma once

#include <algorithm>
#include <any>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "checks/base/scan.h"
#include "core/html.h"
#include "core/index_iterator.h"
#include "core/json.h"
#include "core/pool.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_reader {
struct Stop;
}

namespace checks::base {

using UrlId = vekra_crawldb::UrlId;
using DocPtr = vekra_crawldb::DocPtr;
class Crawl;
class Collector;
template <class V>
class UrlMapReader;

// The stored responses and the readers of stored bodies are the read
// object's (vekra_crawldb).
using vekra_crawldb::bodies_raw_reader;
using vekra_crawldb::BodyReader;
using vekra_crawldb::BodyReaderFactory;
using vekra_crawldb::Resp;
using vekra_crawldb::stored_bodies_reader;

// The iterator over a collection that answers by place.
using core::IndexIterator;

// What the check base knows of one page, built lazily and kept until drop.
// Used by one thread at a time.
class PageView {
 public:
  PageView(Crawl& c, UrlId id);
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  UrlId id() const { return id_; }
  const std::string& url() const;
  Crawl& crawl() const { return c_; }
  // The stored body, none when the page has none.
  const std::optional<std::string>& raw();
  // The body's encoding name ("" when there is no body).
  const std::string& encoding();
  // The parsed raw document; null without an HTML body or when parsing fails.
  const DocPtr& doc();
  // The page scan of the raw body; null without a stored HTML body.
  const ScanPtr& scan();
  // The parsed rendered document; null without a rendered copy. A copy of
  // the body's own bytes read as UTF-8 is the raw document itself (the same
  // tree either way).
  const DocPtr& rendered();
  // A value computed once per page and key (key families are the callers').
  // Found by the key's text as given: a key is made only for a new value.
  template <class T, class F>
  T& cache(std::string_view key, F make) {
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(std::string(key), std::any(make())).first;
    return std::any_cast<T&>(it->second);
  }
  // The value kept under key, or null when none is kept yet.
  template <class T>
  const T* cached(std::string_view key) const {
    auto it = cache_.find(key);
    return it == cache_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  // How many times rendered() was asked for: the page pass tells the
  // collectors that read the rendered tree by it.
  size_t rendered_asks() const { return rendered_asks_; }
  // Lets go of the rendered tree and of every value in the cache (any may
  // hold the tree's nodes or what was made from them); a later rendered() or
  // cache() makes them again. The page pass calls it between a page's
  // collectors, where no collector holds a reference into the view.
  void release_rendered();
  // Lets go of the values a group keeps in the cache, the trees and the
  // check base's own values (keys "base:...", which the groups share) kept;
  // a later cache() makes them again. For a large page, between one group's
  // collectors and the next's, where no collector holds a reference into
  // the view.
  void release_group_values();
  // Which of the view's parsed documents d is: "raw", "rendered", or null
  // when it is neither (or not parsed yet).
  const char* which(const core::html::Document& d) const {
    // A rendered copy that is the raw document answers as the raw one: its
    // values are the raw tree's, made once.
    if (doc_ && doc_.get() == &d) return "raw";
    if (rendered_ && rendered_.get() == &d) return "rendered";
    return nullptr;
  }

 private:
  Crawl& c_;
  UrlId id_;
  bool raw_done_ = false, enc_done_ = false, doc_done_ = false;
  std::optional<std::string> raw_;
  std::string enc_;
  DocPtr doc_;
  bool scan_done_ = false;
  ScanPtr scan_;
  bool rendered_done_ = false;
  size_t rendered_asks_ = 0;
  DocPtr rendered_;
  // Whether html parses to the raw document's very tree.
  bool same_as_body(const std::string& html);
  std::unordered_map<std::string, std::any, core::text::StringHash, std::equal_to<>> cache_;
};

// make() for d, computed once per page in the page pass: when d is a
// document of this thread's active view, the value is kept in the view
// under the family and the document's kind; elsewhere it is computed anew.
template <class T, class F> T per_document(const core::html::Document& d, const char* family, F make);

// Sets the view that doc(u), raw(u) and cache calls of this thread answer
// from while it is alive (the runner's page pass); restores the previous one.
class ViewScope {
 public:
  explicit ViewScope(PageView* v);
  ~ViewScope();
  // The view set on this thread, or null.
  static PageView* active();
  ViewScope(const ViewScope&) = delete;
  ViewScope& operator=(const ViewScope&) = delete;

 private:
  PageView* prev_;
};

template <class T, class F> T per_document(const core::html::Document& d, const char* family, F make) {
  if (PageView* v = ViewScope::active())
    if (const char* kind = v->which(d)) {
      // The key "family:kind", put together on the stack: the groups ask for
      // a page's values many thousand times a run.
      const std::string_view f(family), k(kind);
      char key[96];
      if (f.size() + 1 + k.size() > sizeof key) return v->cache<T>(std::string(f) + ":" + std::string(k), make);
      std::copy(f.begin(), f.end(), key);
      key[f.size()] = ':';
      std::copy(k.begin(), k.end(), key + f.size() + 1);
      return v->cache<T>(std::string_view(key, f.size() + 1 + k.size()), make);
    }
  return make();
}

// The crawl object of the check groups: the read object (vekra_crawldb's
// Crawl, whose settings, responses, headers and bodies it offers as they
// are) with the runner's state, each page's view during the page pass, the
// page scans, the robots rules, the link graph and the other tables the
// groups read.
class Crawl : public vekra_crawldb::Crawl {
 public:
  enum class Open {
    checks,      // read-write; creates findings and checks_run when missing
    read_write,  // read-write, schema untouched
    read_only,   // read-only
  };
  // Throws core::Error naming the folder when there is no crawl database or
  // it cannot be opened as one.
  explicit Crawl(const std::filesystem::path& folder, Open mode = Open::read_only);
  ~Crawl() override;

  // Set by the runner (see run_checks).
  bool flat = false;
  bool deferred = false;
  // A rule's error ends the run instead of making its page not checkable
  // (the runner's strict setting, for tests of new rules).
  bool strict = false;
  bool in_pass = false;
  std::optional<std::string> current;
  std::vector<std::shared_ptr<Collector>> pending;
  // The stop record an AI reader of a group watches (the runner's; null
  // outside the runner).
  vekra_reader::Stop* reader_stop = nullptr;

  // Loads every collection the page pass reads, so workers only read.
  void prime();

  // Internal inlinks per target URL (self-links left out), 0 when none:
  // counted in the link graph.
  int64_t inlinks(std::string_view u) override;

  // ---- bodies and documents ----
  // The stored body; the page view's while one is active for u.
  std::optional<std::string> raw(std::string_view u) override;
  // The same without a copy: the page view's own body, read in place, while
  // one is active for u; else the body read into `own`. Valid while both the
  // view and `own` are.
  const std::optional<std::string>& body_of(std::string_view u, std::optional<std::string>& own);
  // The parsed raw document; the very object of the page's view while one
  // exists (kept until drop(u) outside the pass).
  DocPtr doc(std::string_view u) override;
  // The view of u: the thread's current one when it is u's, else the one kept
  // for u outside the page pass (created on demand).
  PageView& view(UrlId id);
  // Releases what is kept for the page.
  using vekra_crawldb::Crawl::drop;
  void drop(UrlId id) override;

  // ---- page scan ----
  // The scan of u's raw HTML, decoded with its encoding; null when u has no
  // stored HTML body. The very object of the page's view while one exists
  // (kept until drop(u) outside the pass).
  ScanPtr scan(std::string_view u);

  // ---- robots, site ----
  const vekra_robots::Robots& robots();
  bool disallowed(std::string_view u, std::string_view agent = "Googlebot");
  bool internal(std::string_view u);

 protected:
  // The headers of the page of this thread's view, read once per page.
  const vekra_crawldb::HeaderList* kept_headers(UrlId id) override;

 private:
  struct Loaded;
  std::unique_ptr<Loaded> l_;

  // ---- links and link-based page facts ----
  // The link graph is read once, on first use, through a read-only
  // connection of its own, so any thread may be the first to ask; the values
  // derived from it are made once too. Everything here is safe to call from
  // the page-pass workers once prime() has run.
 public:
  // One entry of a Link response header: the target and its parameters
  // (names in lower case, values without surrounding double quotes).
  struct LinkEntry {
    std::string target;
    std::map<std::string, std::string, std::less<>> params;
    bool operator==(const LinkEntry&) const = default;
  };
  // One a element of a document.
  struct Anchor {
    core::html::Node el;
    std::optional<std::string> href;  // as written; none without the attribute
    std::string target;               // the normalized absolute target, "" when none
    std::string rel;                  // the rel attribute, "" when absent
    std::string text;                 // the anchor text, white space squashed
  };
  // A page's anchors, shared with the page's view rather than copied for
  // each caller; a temporary one lives through the loop it is read in.
  class Anchors {
   public:
    explicit Anchors(std::shared_ptr<const std::vector<Anchor>> list) : list_(std::move(list)) {}
    const std::vector<Anchor>& list() const { return *list_; }
    std::vector<Anchor>::const_iterator begin() const { return list_->begin(); }
    std::vector<Anchor>::const_iterator end() const { return list_->end(); }
    size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    const Anchor& operator[](size_t i) const { return (*list_)[i]; }

   private:
    std::shared_ptr<const std::vector<Anchor>> list_;
  };
  // The internal links that point to u: (source page, "nofollow" or "") per
  // links row whose source is an HTML page other than u, in row order.
  std::vector<std::pair<std::string, std::string>> inlink_sources(std::string_view u);
  std::vector<std::pair<std::string, std::string>> inlinks_of(std::string_view u) { return inlink_sources(u); }
  // The same links without copies: each source names a URL the crawl keeps
  // for its whole life.
  struct Inlink {
    std::string_view source;
    bool nofollow;
  };
  std::vector<Inlink> inlinks_view(std::string_view u);
  // By URL id of the crawl (the pages with a response record): how many
  // distinct URLs link to the page with a plain link (rel "", not NULL),
  // from any source, HTML page or not, a page's links to itself left out.
  // The counts of "SELECT dst, count(DISTINCT src) FROM links WHERE rel=''
  // AND src != dst GROUP BY dst", made from the graph's rows without
  // reading the table again.
  std::vector<uint32_t> plain_inlink_counts();
  // The distinct non-empty link targets, ascending: the names of graph
  // nodes, which live as long as the crawl object, each read through its
  // node's 4-byte number (a view of each cost 16 bytes a target).
  class LinkTargets {
   public:
    using iterator = IndexIterator<LinkTargets, std::string_view>;
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, nodes_.size()}; }
    size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    std::string_view operator[](size_t i) const {
      const uint32_t n = nodes_[i];
      return n < base_ ? std::string_view(crawl_->url_of(n)) : (*other_)[n - base_];
    }
    std::string_view item(size_t i) const { return (*this)[i]; }

   private:
    friend class Crawl;
    const vekra_crawldb::Crawl* crawl_ = nullptr;
    const core::text::SortedTexts* other_ = nullptr;  // the graph's names of nodes from base_ on
    uint32_t base_ = 0;
    std::vector<uint32_t> nodes_;
  };
  const LinkTargets& link_targets();
  // The internal pages reached from where the start URL leads (the end of
  // its redirect chain) by followed links of HTML pages (nofollow links and
  // a page's links to itself left out) and by redirects; ascending, empty
  // without a start URL. The walk keeps a mark a graph node, which
  // is_reached reads; reached() copies the URLs as texts once asked.
  const std::vector<std::string>& reached();
  bool is_reached(std::string_view u);
  // The page's Link header entries whose rel holds the word, in header
  // order; each target resolved against u and normalized (the raw target
  // when it does not normalize).
  std::vector<LinkEntry> link_header(std::string_view u, std::string_view rel);
  // The URL the links of d resolve against: the first base element with an
  // href, resolved against u; u when there is none or it does not resolve.
  std::string base_of(std::string_view u, const core::html::Document& d);
  // Every a element of d (with or without href), in document order; made
  // once per document of the page being checked (the rendered tree's after
  // the raw page's takes the targets of its links with the same href).
  Anchors anchors(std::string_view u, const core::html::Document& d);
  // The attribute of the root html element of doc(u), untrimmed; none when
  // the page has no document or the attribute is absent. As in an HTML
  // parser, an attribute the root lacks is taken from the first html start
  // tag of the raw HTML that carries it.
  std::optional<std::string> html_attr(std::string_view u, std::string_view name);

 private:
  // anchors() without the page's kept copy, resolving against base (what
  // base_of gives). known, when given, is the list of another document of
  // the page with the same base: an anchor whose href one of its anchors
  // has takes that anchor's target instead of resolving it again.
  std::vector<Anchor> anchors_of(const core::html::Document& d, const std::string& base,
                                 const std::vector<Anchor>* known);
  friend std::string partial_graph(Crawl& c);
  // The walk from the start that reached() and is_reached() read.
  void walk_reached();
  struct LinkGraph;
  struct LinkGraphDrop {
    void operator()(LinkGraph* g) const;
  };
  static LinkGraph* new_link_graph();
  LinkGraph& graph();
  std::unique_ptr<LinkGraph, LinkGraphDrop> links_{new_link_graph()};
 public:
  // ---- other tables of the crawl ----
  // Each table below is read once, on first use, with one ordered query, and
  // is immutable afterwards; a table the crawl lacks reads as empty. Outside
  // the page pass they are read through `db`; during it (in_pass) through a
  // read-only connection of the calling thread's own, so any worker may ask.
  // Per-page reads (rendered_here, audit, lighthouse) follow the same rule.

  // A URL collection with a membership test, each URL once, in the order
  // added (every member below gives ascending byte order). The test is an
  // open-addressing table of positions in the items, so a member costs its
  // string and 8 bytes or less of index, not a second copy of its text.
  class Urls {
   public:
    const std::vector<std::string>& items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    bool contains(std::string_view u) const { return !slots_.empty() && slots_[slot_of(u)] != FREE; }
    void add(std::string u) {
      if (contains(u)) return;
      items_.push_back(std::move(u));
      if ((items_.size() + 1) * 2 > slots_.size()) {
        // Kept at most half full: probes stay short.
        std::vector<uint32_t>(std::max<size_t>(16, slots_.size() * 2), FREE).swap(slots_);
        for (size_t i = 0; i < items_.size(); ++i) slots_[slot_of(items_[i])] = static_cast<uint32_t>(i);
      } else {
        slots_[slot_of(items_.back())] = static_cast<uint32_t>(items_.size() - 1);
      }
    }

   private:
    static constexpr uint32_t FREE = UINT32_MAX;
    // The slot holding u, or the free slot where it would go.
    size_t slot_of(std::string_view u) const {
      const size_t mask = slots_.size() - 1;
      for (size_t i = std::hash<std::string_view>()(u) & mask;; i = (i + 1) & mask)
        if (slots_[i] == FREE || items_[slots_[i]] == u) return i;
    }
    std::vector<std::string> items_;
    std::vector<uint32_t> slots_;  // a power of two in size, or empty
  };
  // A map that iterates in the order its keys were first added. The items
  // never move once added (a deque), so the index views their keys instead
  // of copying them: an item costs its pair, its key's bytes and about 40
  // bytes of index (a source table holds several rows a page).
  template <class V> class Keyed {
   public:
    using Item = std::pair<std::string, V>;
    Keyed() = default;
    Keyed(const Keyed&) = delete;  // the index views the items' own keys
    Keyed& operator=(const Keyed&) = delete;
    Keyed(Keyed&&) = default;  // a deque's move keeps its elements in place
    Keyed& operator=(Keyed&&) = default;
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const V* find(std::string_view key) const {
      auto it = index_.find(key);
      return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    // The value under key, added (V{}) at the end when the key is new.
    V& slot(std::string key) {
      if (auto it = index_.find(std::string_view(key)); it != index_.end()) return items_[it->second].second;
      Item& item = items_.emplace_back(std::move(key), V{});
      index_.emplace(std::string_view(item.first), items_.size() - 1);
      return item.second;
    }

   private:
    std::deque<Item> items_;
    std::unordered_map<std::string_view, size_t> index_;
  };

  // A row of `probes`, by column; `ctype` repeats `content_type`.
  struct Probe {
    std::string url;
    std::optional<int64_t> status;  // 0: the request failed; -1: robots.txt shut it out
    std::optional<std::string> redirect_to;
    std::string purpose;
    std::optional<std::string> content_type, ctype;
    std::optional<std::string> body;  // bytes
  };
  // The probes in table (rowid) order.
  const std::vector<Probe>& probes();

  // What the crawl did with a URL (`urls`): state and reason ("" for NULL).
  struct UrlState {
    std::string state, reason;
  };
  // The URL column of a crawl table as read into memory: each URL once (its
  // first row), ascending by URL bytes. A row is 4 bytes: the crawl object's
  // UrlId when the crawl interned the URL (a page with a response: no copy),
  // else a place among the column's own texts (a string: 32 bytes, its bytes
  // on the heap past 15).
  class UrlColumn {
   public:
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const std::string& operator[](size_t i) const {
      const uint32_t r = rows_[i];
      return r & OWN ? own_[r & ~OWN] : crawl_->url_of(r);
    }
    // The place of u, or size() when u has no row.
    size_t find(std::string_view u) const;
    // Whether the row names the crawl object's own URL text.
    bool interned(size_t i) const { return !(rows_[i] & OWN); }
    UrlId id(size_t i) const { return rows_[i]; }  // of an interned row

   private:
    template <class V>
    friend class UrlMapReader;
    static constexpr uint32_t OWN = 1u << 31;
    const vekra_crawldb::Crawl* crawl_ = nullptr;
    std::vector<uint32_t> rows_;
    std::deque<std::string> own_;
  };
  // A map of URL to V over the rows of a crawl table whose values repeat from
  // row to row: each distinct value is kept once, and a row is 8 bytes (its
  // URL as in UrlColumn and the number of its value). Iterates as (URL,
  // value) pairs of references, ascending by URL bytes.
  template <class V>
  class UrlMap {
   public:
    using value_type = std::pair<const std::string&, const V&>;
    using iterator = IndexIterator<UrlMap, value_type>;
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, urls_.size()}; }
    size_t size() const { return urls_.size(); }
    bool empty() const { return urls_.empty(); }
    // The row of u, or end().
    iterator find(std::string_view u) const { return {this, urls_.find(u)}; }
    // The value of u; throws std::out_of_range when u has no row.
    const V& at(std::string_view u) const {
      const size_t i = urls_.find(u);
      if (i == urls_.size()) throw std::out_of_range("no row for " + std::string(u));
      return value(i);
    }
    const UrlColumn& urls() const { return urls_; }
    const V& value(size_t row) const { return values_[value_[row]]; }
    // The row as a (URL, value) pair.
    value_type item(size_t row) const { return {urls_[row], value(row)}; }

   private:
    friend class UrlMapReader<V>;
    UrlColumn urls_;
    std::vector<uint32_t> value_;  // by row: a place in values_
    std::vector<V> values_;
  };
  // Some rows of a UrlMap's column, as a URL set in the column's order: a bit
  // a row, and a bit a crawl URL id so that a crawl page is looked up by its
  // id without comparing texts.
  class UrlSet {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using difference_type = std::ptrdiff_t;
      using value_type = std::string;
      using reference = const std::string&;
      using pointer = const std::string*;
      iterator() = default;
      iterator(const UrlSet* s, size_t i) : s_(s), i_(i) { skip(); }
      const std::string& operator*() const { return (*s_->col_)[i_]; }
      const std::string* operator->() const { return &**this; }
      iterator& operator++() {
        ++i_;
        skip();
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++*this;
        return old;
      }
      bool operator==(const iterator& o) const { return i_ == o.i_; }

     private:
      void skip() {
        while (i_ < s_->in_.size() && !s_->in_[i_]) ++i_;
      }
      const UrlSet* s_ = nullptr;
      size_t i_ = 0;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, in_.size()}; }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    bool contains(std::string_view u) const;
    // The members as texts, in order.
    std::vector<std::string> items() const { return {begin(), end()}; }

   private:
    friend class Crawl;
    const UrlColumn* col_ = nullptr;
    const vekra_crawldb::Crawl* crawl_ = nullptr;
    std::vector<bool> in_;     // by row of the column
    std::vector<bool> by_id_;  // by crawl URL id: the members named by id
    size_t n_ = 0;
    bool own_ = false;  // some member is one of the column's own texts
  };
  using UrlStates = UrlMap<UrlState>;
  const UrlStates& urls_state();
  // Listed page URL -> the sitemaps listing it, each once, in first-listed
  // order (pages too in first-listed order). A listed page costs 4 bytes for
  // its URL as in UrlColumn (a page of the crawl: no copy of its text), 4 of
  // position, 4 a listing sitemap and 16 to 32 of index, where a map of
  // strings cost about 250; each sitemap's URL is kept once.
  class SitemapEntries {
   public:
    // The sitemaps of one listed page, in first-listed order.
    class Maps {
     public:
      using iterator = IndexIterator<Maps, const std::string&>;
      Maps() = default;
      Maps(const std::deque<std::string>* names, const uint32_t* at, size_t n) : names_(names), at_(at), n_(n) {}
      iterator begin() const { return {this, 0}; }
      iterator end() const { return {this, n_}; }
      size_t size() const { return n_; }
      bool empty() const { return n_ == 0; }
      const std::string& operator[](size_t i) const { return (*names_)[at_[i]]; }
      const std::string& front() const { return (*this)[0]; }
      const std::string& item(size_t i) const { return (*this)[i]; }
      std::vector<std::string> items() const { return {begin(), end()}; }

     private:
      const std::deque<std::string>* names_ = nullptr;
      const uint32_t* at_ = nullptr;
      size_t n_ = 0;
    };
    using value_type = std::pair<const std::string&, Maps>;
    using iterator = IndexIterator<SitemapEntries, value_type>;
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, rows_.size()}; }
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // The sitemaps listing u; empty when u is not listed.
    Maps find(std::string_view u) const;
    // The listed page at place i and its sitemaps.
    value_type item(size_t i) const { return {url(i), maps(i)}; }

   private:
    friend class Crawl;
    static constexpr uint32_t OWN = 1u << 31;
    const std::string& url(size_t i) const {
      const uint32_t r = rows_[i];
      return r & OWN ? own_[r & ~OWN] : crawl_->url_of(r);
    }
    Maps maps(size_t i) const { return {&names_, maps_.data() + first_[i], first_[i + 1] - first_[i]}; }
    const vekra_crawldb::Crawl* crawl_ = nullptr;
    std::vector<uint32_t> rows_;     // by page: the crawl's URL id, or OWN | its place in own_
    std::deque<std::string> own_;    // the listed URLs the crawl has no id for
    std::vector<uint32_t> first_;    // by page: its first place in maps_, and maps_'s size last
    std::vector<uint32_t> maps_;     // the pages' sitemap numbers, page after page
    std::deque<std::string> names_;  // the sitemaps' URLs by number
    core::text::TextIndex index_;    // page URL -> page
  };
  const SitemapEntries& sitemap_entries();
  // A row of `sitemaps`.
  struct SitemapFile {
    std::string url;
    std::optional<int64_t> status, size, n_urls;
    std::string kind, error, source;
    // The <loc> texts left unread because they use an entity the sitemap's
    // DOCTYPE declares; none when it declares none (or the crawl did not
    // keep this).
    std::optional<std::vector<std::string>> entity_locs;
  };
  // The sitemap files in rowid order.
  const std::vector<SitemapFile>& sitemap_files();
  // The URLs found only through sitemaps (`urls.discovered_from` "sitemap").
  const Urls& sitemap_only();
  // The robots tokens of the search-engine crawlers of the user-agent table,
  // in its order, and the note " (judged for TOKEN, TOKEN)".
  const std::pair<std::vector<std::string>, std::string>& search_bots();

  // Whether the source's rows can be used, and its status text: the setting
  // "source_" + name, or "not connected: no NAME data was joined to this
  // crawl". Usable when source_rows holds a row of the source and the text
  // begins neither with "not connected" nor with "failed".
  std::pair<bool, std::string> source_status(std::string_view name);
  // Row key -> decoded `data` of the source_rows of that source and kind, in
  // rowid order (a repeated key keeps its first place and its last data).
  const Keyed<core::Json>& source(std::string_view name, std::string_view kind);
  // As source(), each row's data holding only the top-level members named
  // (core::json::members_of): for a reader of many rows that reads few of
  // their members. Kept apart from source()'s table of the same kind.
  const Keyed<core::Json>& source(std::string_view name, std::string_view kind,
                                  std::initializer_list<std::string_view> members);
  // The rows source() reads, handed to each(key, data) one at a time in the
  // same order with the same data, without a table: for a reader that walks
  // a table once in order and keeps only what it makes of the rows. The key
  // and the data are valid only during the call. No lock is held while each
  // runs, and no table of source() is read or filled.
  using SourceRow = std::function<void(std::string_view key, const core::Json& data)>;
  void each_source(std::string_view name, std::string_view kind, const SourceRow& each);
  // As each_source(), each row's data holding only the top-level members
  // named, as source() with the same names gives them.
  void each_source(std::string_view name, std::string_view kind, std::initializer_list<std::string_view> members,
                   const SourceRow& each);
  // Lets go of the source tables read so far; a later source() reads its
  // table again. A table of a large site holds a few hundred bytes a row and
  // several rows a page, and its readers keep what they need of it, so the
  // check runner calls this where no reader holds a table's rows: after
  // each group's run and after each result's resolution. A reader therefore
  // keeps no reference into a table past its group's run or past the
  // resolution of one result.
  void release_sources();

  // A row of `lighthouse`.
  struct LighthouseRow {
    std::string family, state;
  };
  const std::map<std::string, LighthouseRow, std::less<>>& lighthouse_rows();
  // The page's compacted report, decompressed and parsed; null when none.
  const core::Json& lighthouse(std::string_view u);
  // Page URL -> metric name -> p75, from the `crux` rows of kind "url".
  const std::map<std::string, core::Json, std::less<>>& crux();

  // Pages with a rendered copy (state "rendered"), and those of them with a
  // stored in-page audit: a bit a row of render_info beside it.
  const UrlSet& rendered();
  const UrlSet& audited();
  struct RenderInfo {
    std::string state;
    std::optional<int64_t> console_errors;
    bool operator==(const RenderInfo&) const = default;
  };
  // Every row of `rendered`, ascending URL order: 8 bytes a row beside the
  // few distinct records.
  const UrlMap<RenderInfo>& render_info();
  // The parsed rendered document; the very object of the page's view while
  // one exists (kept until drop(u) outside the pass), as doc(u).
  DocPtr rendered_here(std::string_view u);
  // The page's audit document; null when none.
  core::Json audit(std::string_view u);

  // The pages whose raw tree or scan reached its bound (a tree's memory,
  // SCAN_EVENTS): past that point the checks read their markup as text.
  // Noted where they are parsed, from any thread; complete once the page
  // pass has parsed every page.
  void note_cut(UrlId id);
  bool cut_at_bound(UrlId id);
  // The pages whose raw tree had elements past core::html::MAX_DEPTH
  // levels, placed at that level; noted as note_cut's.
  void note_capped(UrlId id);
  bool depth_capped(UrlId id);
  // True when the page's rendering ended on another page (its final URL's
  // normal form differs), so its audit describes that page.
  bool sent_elsewhere(std::string_view u);

 private:
  friend class PageView;
  struct Tables;
  struct TablesFree {
    void operator()(Tables* t) const;
  };
  Tables& tables();
  core::sqlite::Db& table_db();
  DocPtr parse_rendered(std::string_view u);
  // The stored rendered copy's bytes (none when the page has none or it is
  // empty), and their parse (null when it fails).
  std::optional<std::string> rendered_html(std::string_view u);
  static DocPtr parse_rendered_html(const std::string& html);
  std::once_flag tables_once_;
  std::unique_ptr<Tables, TablesFree> tables_;
};

// Why the crawl's link graph is incomplete, as a note for needs texts, or ""
// when it is complete. Made once per crawl object.
std::string partial_graph(Crawl& c);
// The entries of one Link header value whose rel holds the word (any word
// when rel is empty), targets as written between the angle brackets, trimmed.
std::vector<Crawl::LinkEntry> link_entries(std::string_view value, std::string_view rel = {});
// What a page's evidence says when its tree was capped at
// core::html::MAX_DEPTH levels (depth_capped): where the deeper elements went.
std::string depth_capped_note();

// The crawl a worker reads for; per-thread reader slots are keyed by it.
}  // namespace checks::base
