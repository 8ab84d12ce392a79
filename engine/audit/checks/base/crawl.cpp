/*
 * Gives a crawl's pages their lazily built body, tree and scan, and answers robots questions about
 * URLs. Lookups turn a URL into an id, then ask a PageView, which calls back into the crawl for
 * the response and the stored bytes. Which view answers depends on the thread: the one a ViewScope
 * has set comes first, then a view kept in the thread's lane or in the shared map. The shared map
 * and the notes on cut or capped pages each have a mutex, and the robots rules are made once.
 */
#include "checks/base/crawl.h"
#include "checks/base/crawl_tables.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "checks/base/schema.h"
#include "checks/base/text.h"
#include "core/errors.h"
#include "core/html_memory.h"
#include "core/html_parse.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"

namespace checks::base {

namespace {

// One slot per thread, so workers on different pages never see each other's view. It does not own
// the view: whoever opens a ViewScope keeps the view alive for as long as the scope.
thread_local PageView* tl_view = nullptr;

using vekra_crawldb::html_type;

}  // namespace

// ---- PageView ----

PageView::PageView(Crawl& c, UrlId id) : c_(c), id_(id) {}

const std::string& PageView::url() const { return c_.url_of(id_); }

// The done flag, not raw_ itself, records that the lookup ran, so a page without a body is not
// looked up again on each call.
const std::optional<std::string>& PageView::raw() {
  if (!raw_done_) {
    raw_done_ = true;
    if (const auto r = c_.resp(id_); r && !r->hash.empty()) raw_ = c_.body_by_hash(std::string(r->hash));
  }
  return raw_;
}

const std::string& PageView::encoding() {
  if (!enc_done_) {
    enc_done_ = true;
    if (const auto& b = raw()) enc_ = c_.encoding(id_, *b);
  }
  return enc_;
}

const DocPtr& PageView::doc() {
  if (!doc_done_) {
    doc_done_ = true;
    const auto r = c_.resp(id_);
    const auto& b = raw();
    // A missing response, a missing or empty body and a content type that is not HTML all leave
    // doc_ null, and doc_done_ makes that answer final for this view.
    if (r && b && !b->empty() && html_type(r->ctype)) {
      try {
        doc_ = std::make_shared<core::html::Document>(core::html::parse_html(*b, encoding()));
        // The notes go to the crawl rather than the view, so they outlast the view's release.
        if (core::html::cut_at_bound(*doc_)) c_.note_cut(id_);
        if (core::html::depth_capped(*doc_)) c_.note_capped(id_);
      } catch (const core::Error&) {
        doc_.reset();
      }
    }
  }
  return doc_;
}

// Scopes nest: each one remembers the view it replaced, so an inner scope for page B gives page A
// back when it ends. They must therefore end in reverse order on the thread that opened them.
ViewScope::ViewScope(PageView* v) : prev_(tl_view) { tl_view = v; }
ViewScope::~ViewScope() { tl_view = prev_; }
PageView* ViewScope::active() { return tl_view; }

// ---- the check base's own state ----

struct Crawl::Loaded {
  std::once_flag robots_once;
  std::optional<vekra_robots::Robots> robots;
  std::string robots_origin;  // the start URL's origin, which robots.txt governs

  // Guards the map only. A view handed out from it is used after the lock is released, by one
  // thread at a time.
  std::mutex loose_mu;
  std::unordered_map<UrlId, std::unique_ptr<PageView>> loose;

  std::mutex cut_mu;
  std::unordered_set<UrlId> cut;  // note_cut's pages
  std::unordered_set<UrlId> capped;  // note_capped's pages
};

namespace {

// Both checks and read_write open the database for writing; the constructor tells them apart
// afterwards by creating the schema for checks alone.
vekra_crawldb::Crawl::Open read_mode(Crawl::Open mode) {
  return mode == Crawl::Open::read_only ? vekra_crawldb::Crawl::Open::read_only
                                        : vekra_crawldb::Crawl::Open::read_write;
}

}  // namespace

Crawl::Crawl(const std::filesystem::path& folder, Open mode)
    : vekra_crawldb::Crawl(folder, read_mode(mode)), l_(std::make_unique<Loaded>()) {
  if (mode != Open::checks) return;
  try {
    ensure_schema(db);
  } catch (const core::sqlite::Error& e) {
    // Keeps the error's kind, so callers can still branch on it, and adds the folder to the text.
    throw core::Error(e.kind(), std::string("cannot open the crawl in ") + run + ": " + e.what());
  }
}

// Defined here because Loaded is only declared in the header, and unique_ptr needs the complete
// type to delete it.
Crawl::~Crawl() = default;

void Crawl::prime() {
  settings();
  load_responses();
  has_headers();
  scan_headers();
  indexable();
  has_links();
  robots();
  start();
}

// ---- headers ----

const vekra_crawldb::HeaderList* Crawl::kept_headers(UrlId id) {
  // The rules of the page in the page pass read many of its headers: the
  // row is read and parsed once per page.
  if (PageView* v = ViewScope::active(); v && &v->crawl() == this && v->id() == id)
    return &v->cache<vekra_crawldb::HeaderList>("base:headers", [&] { return read_headers(id); });
  return nullptr;
}

// ---- bodies and documents ----

PageView& Crawl::view(UrlId id) {
  // The crawl is compared as well as the id, since ids are numbered per crawl and the same number
  // can mean another page in a second one.
  if (tl_view && &tl_view->crawl() == this && tl_view->id() == id) return *tl_view;
  if (Lane::State* lane = lane_of(*this)) {
    // A lane keeps its own views: no other thread reads them.
    auto& slot = lane->loose[id];
    if (!slot) slot = std::make_unique<PageView>(*this, id);
    return *slot;
  }
  std::lock_guard<std::mutex> lock(l_->loose_mu);
  auto& slot = l_->loose[id];
  // The map holds pointers, so a returned reference stays good when other pages are added and the
  // table rehashes; it ends with drop(id).
  if (!slot) slot = std::make_unique<PageView>(*this, id);
  return *slot;
}

std::optional<std::string> Crawl::raw(std::string_view u) {
  load_responses();  // the page ids come with the responses
  auto id = id_of(u);
  if (!id) return std::nullopt;
  if (tl_view && &tl_view->crawl() == this && tl_view->id() == *id) return tl_view->raw();
  // Outside the active page the body is read without making a view, so nothing is kept for it.
  return vekra_crawldb::Crawl::raw(u);
}

const std::optional<std::string>& Crawl::body_of(std::string_view u, std::optional<std::string>& own) {
  // Compares the URL text itself, so the active page needs no id lookup.
  if (tl_view && &tl_view->crawl() == this && tl_view->url() == u) return tl_view->raw();
  own = raw(u);
  return own;
}

DocPtr Crawl::doc(std::string_view u) {
  load_responses();
  auto id = id_of(u);
  if (!id) return nullptr;
  if (tl_view && &tl_view->crawl() == this) {
    if (tl_view->id() == *id) return tl_view->doc();
    // Another page during the pass: parsed afresh, kept by nobody.
    PageView other(*this, *id);
    // The returned pointer shares ownership, so the tree outlives the temporary view. Two such
    // calls give two different trees, and per_document keeps no values for either.
    return other.doc();
  }
  return view(*id).doc();
}

void Crawl::note_cut(UrlId id) {
  std::lock_guard<std::mutex> lock(l_->cut_mu);
  // A page may be noted twice, by its tree and by its scan; the set makes the repeat harmless.
  l_->cut.insert(id);
}

bool Crawl::cut_at_bound(UrlId id) {
  std::lock_guard<std::mutex> lock(l_->cut_mu);
  return l_->cut.contains(id);
}

void Crawl::note_capped(UrlId id) {
  std::lock_guard<std::mutex> lock(l_->cut_mu);
  l_->capped.insert(id);
}

bool Crawl::depth_capped(UrlId id) {
  std::lock_guard<std::mutex> lock(l_->cut_mu);
  return l_->capped.contains(id);
}

std::string depth_capped_note() {
  return "elements nested more than " + std::to_string(core::html::MAX_DEPTH) +
         " levels deep: the checks read each deeper one as the next child of the element at level " +
         std::to_string(core::html::MAX_DEPTH - 1) + ", as browsers do";
}

// Erasing a view ends the references taken from it, while a DocPtr or ScanPtr already copied out
// keeps its object alive. The thread's active view is not touched here.
void Crawl::drop(UrlId id) {
  if (Lane::State* lane = lane_of(*this)) {
    lane->loose.erase(id);
  } else {
    std::lock_guard<std::mutex> lock(l_->loose_mu);
    l_->loose.erase(id);
  }
  vekra_crawldb::Crawl::drop(id);
}

// ---- page scan ----

const ScanPtr& PageView::scan() {
  if (!scan_done_) {
    scan_done_ = true;
    const auto r = c_.resp(id_);
    const auto& b = raw();
    if (r && b && !b->empty() && html_type(r->ctype)) {
      scan_ = std::make_shared<const Scan>(scan_page(*b, encoding()));
      // The scan has a bound of its own, so a page can be noted here even if its tree was never
      // built.
      if (scan_->cut_at_bound) c_.note_cut(id_);
    }
  }
  return scan_;
}

ScanPtr Crawl::scan(std::string_view u) {
  load_responses();  // the page ids come with the responses
  auto id = id_of(u);
  if (!id) return nullptr;
  if (tl_view && &tl_view->crawl() == this) {
    if (tl_view->id() == *id) return tl_view->scan();
    // Another page during the pass: scanned afresh, kept by nobody.
    PageView other(*this, *id);
    return other.scan();
  }
  return view(*id).scan();
}

// ---- robots, noindex, site ----

namespace {
// Scheme, host and port, lower-cased; "" when u cannot be split.
std::string robots_origin_of(std::string_view u) {
  auto p = core::url::split(u);
  if (!p) return std::string();
  return core::text::lower(p->scheme) + "://" + core::text::lower(p->host) + ":" + p->port;
}
}  // namespace

const vekra_robots::Robots& Crawl::robots() {
  // Several workers may ask first: one builds the rules while the others wait, and afterwards they
  // are read without a lock.
  std::call_once(l_->robots_once, [&] {
    auto t = setting("robots_txt");
    l_->robots.emplace(vekra_robots::Robots::from_setting(t ? std::optional<std::string_view>(*t)
                                                            : std::nullopt));
    if (!start().empty()) l_->robots_origin = robots_origin_of(start());
  });
  return *l_->robots;
}

bool Crawl::disallowed(std::string_view u, std::string_view agent) {
  // This call must come before robots_origin is read, because it is what fills it.
  const auto& r = robots();
  if (l_->robots_origin.empty() || robots_origin_of(u) != l_->robots_origin) return false;
  if (r.disallow_all) return true;
  try {
    return !r.allowed(u, core::text::lower(agent));
  } catch (const std::exception&) {
    // A URL the matcher throws on counts as allowed, so one odd link does not end the caller's
    // check.
    return false;
  }
}

bool Crawl::internal(std::string_view u) { return vekra_crawl::same_site(u, root_host()); }

}  // namespace checks::base
