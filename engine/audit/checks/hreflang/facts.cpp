// The per-page gathering of annotations and its collector.
#include "checks/hreflang/facts.h"

#include <algorithm>

namespace checks::hreflang {

// Ids count up from 0 in order of first appearance. by_id_ points at the map's own keys, so each
// text is stored once and the keys must not move as the map grows.
uint32_t Interned::add(std::string_view s) {
  auto it = ids_.find(s);
  if (it != ids_.end()) return it->second;
  auto [at, fresh] = ids_.emplace(std::string(s), static_cast<uint32_t>(by_id_.size()));
  by_id_.push_back(&at->first);
  return at->second;
}

uint32_t Interned::find(std::string_view s) const {
  auto it = ids_.find(s);
  return it == ids_.end() ? NONE : it->second;
}

// A URL the crawl knows gets the crawl's id; any other gets its index in own_ with the OWN mark,
// which keeps the two kinds apart while the crawl may still be adding URLs.
uint32_t Urls::add(std::string_view s) {
  if (const auto id = c_->id_of(s); id && *id < OWN) return *id;
  return OWN | own_.add(s);
}

uint32_t Urls::find(std::string_view s) const {
  if (const auto id = c_->id_of(s); id && *id < base_) return *id;
  const uint32_t k = own_.find(s);
  if (k == NONE) return NONE;
  return settled() ? own_dense_[k] : OWN | k;
}

// Replaces marked ids by dense ones that follow the crawl's. With 100 crawl URLs, own URLs 0, 1
// and 2 become 100, 101 and 102; if the crawl has meanwhile taken in number 1 as its id 40, that
// one becomes 40 and 101 goes unused.
void Urls::settle() {
  if (settled()) return;
  const size_t n = c_->url_count();
  // Keeps each dense id below OWN, so it cannot be mistaken for a marked one.
  if (n + own_.size() >= OWN) throw core::Error("RuntimeError", "too many hreflang URLs to keep");
  own_dense_.resize(own_.size());
  for (uint32_t k = 0; k < own_.size(); ++k) {
    const auto id = c_->id_of(own_[k]);
    own_dense_[k] = id && *id < n ? *id : static_cast<uint32_t>(n + k);
  }
  base_ = static_cast<uint32_t>(n);
}

// Must translate the records exactly once, as a second pass would look up targets that are already
// dense; hence the early return. Page urls are crawl ids already and need no translation.
void Facts::settle() {
  if (urls.settled()) return;
  urls.settle();
  for (Rec& r : recs)
    if (r.target != NONE) r.target = urls.dense(r.target);
  page_at_.assign(urls.size(), NONE);
  for (size_t i = 0; i < pages.size(); ++i) page_at_[pages[i].url] = static_cast<uint32_t>(i);
}

bool has_scheme(std::string_view raw) {
  size_t colon = raw.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](unsigned char ch) { return (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z'; };
  if (!alpha(raw[0])) return false;
  return std::all_of(raw.begin(), raw.begin() + colon, [&](unsigned char ch) {
    return alpha(ch) || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.';
  });
}

namespace {

// //*[@hreflang][not(self::link) and not(self::a)] |
// //link[@hreflang][not(contains(translate(@rel,'ALTERNATE','alternate'),'alternate'))]
// is not empty: an hreflang on an element that is neither a link nor an
// anchor, or on a link whose rel does not hold "alternate" in any ASCII case
// (the translate() maps exactly the word's letters).
bool misplaced(const base::Document& d) {
  const auto elements = base::elements(d);
  for (const base::Node el : elements->all) {
    if (!el.has("hreflang")) continue;
    const std::string_view tag = el.tag();
    if (tag != "link" && tag != "a") return true;
    if (tag == "link" && core::text::ascii_lower(el.attr("rel").value_or("")).find("alternate") == std::string::npos)
      return true;
  }
  return false;
}

// Wants the whole word, while misplaced() accepts it anywhere inside rel: a link with
// rel="alternates" is therefore neither gathered as an annotation nor reported as misplaced.
bool alternate_token(std::string_view rel) {
  for (const auto& w : core::text::split(core::text::lower(rel)))
    if (w == "alternate") return true;
  return false;
}

}  // namespace

// Without a document only mis can be set, and even the Link header is not read. A place in the
// body (1) takes precedence over a misplaced element in the tree (2).
RawFacts facts(base::Crawl& c, const std::string& u, const base::Document* doc, const base::Scan* scan) {
  RawFacts f;
  base::Places where;
  if (scan) where = scan->landed(base::is_hreflang);
  if (where.contains("body")) f.mis = 1;
  if (!doc) return f;
  f.has_doc = true;
  if (f.mis == 0 && misplaced(*doc)) f.mis = 2;
  std::string base_url;
  bool base_done = false;
  for (const auto& e : base::tagged(*doc, "link")) {
    if (!e.has("hreflang") || !alternate_token(e.get("rel").value_or(""))) continue;
    RawRec r;
    r.method = Method::html;
    r.code = e.get("hreflang").value_or("");
    r.raw = core::text::strip(e.get("href").value_or(""));
    // An annotation with an empty href is still recorded, without a target, so its code can be
    // judged.
    if (!r.raw.empty()) {
      // The base is worked out at the first href that needs it and reused for the rest of the
      // page.
      if (!base_done) base_url = c.base_of(u, *doc), base_done = true;
      r.target = base::normalize(r.raw, base_url);
    }
    f.recs.push_back(std::move(r));
  }
  // Drops annotations that landed in the body. The scan's places can be matched to the records by
  // position only when both lists are equally long; otherwise nothing is dropped. Places head,
  // body, head keep records 0 and 2, the latter moved down to slot 1.
  if (where.size() == f.recs.size()) {
    size_t k = 0;
    for (size_t i = 0; i < f.recs.size(); ++i)
      if (where[i] != "body") {
        if (k != i) f.recs[k] = std::move(f.recs[i]);
        ++k;
      }
    f.recs.resize(k);
  }
  f.lang = c.html_attr(u, "lang").value_or("");
  // Header annotations are added after the body filter, because they have no place in the markup
  // and would upset the match by position.
  for (auto& e : c.link_header(u, "alternate")) {
    auto h = e.params.find("hreflang");
    if (h == e.params.end()) continue;
    f.recs.push_back(RawRec{h->second, e.target, e.target, Method::header});
  }
  return f;
}

namespace {

class FactsCollector : public base::Collector {
 public:
  FactsCollector(base::Crawl& c, std::shared_ptr<Facts> out) : c_(c), out_(std::move(out)) {}
  // Works only on plain strings and leaves the shared tables alone; ids are given out in commit(),
  // so their order follows the order of the commits.
  std::any compute(base::PageView& v) override {
    const base::DocPtr& d = v.doc();
    const base::ScanPtr& s = v.scan();
    return std::any(facts(c_, v.url(), d.get(), s.get()));
  }
  void commit(base::UrlId id, std::any&& value) override {
    RawFacts f = std::any_cast<RawFacts&&>(std::move(value));
    Facts& o = *out_;
    PageFacts p;
    p.url = id;
    p.has_doc = f.has_doc;
    p.mis = f.mis;
    p.lang = o.langs.add(f.lang);
    // A page's records lie in one unbroken run from begin to end, so nothing else may append to
    // recs until end is set.
    p.begin = static_cast<uint32_t>(o.recs.size());
    for (auto& r : f.recs) {
      Rec rec;
      rec.method = r.method;
      rec.code = o.codes.add(r.code);
      if (!r.target.empty()) rec.target = o.urls.add(r.target);
      // Keeps the text of relative hrefs only, and only from markup; rel is the index into
      // rel_raw.
      if (r.method == Method::html && !r.raw.empty() && !has_scheme(r.raw)) {
        rec.rel = static_cast<uint32_t>(o.rel_raw.size());
        o.rel_raw.push_back(std::move(r.raw));
      }
      o.recs.push_back(rec);
    }
    p.end = static_cast<uint32_t>(o.recs.size());
    o.pages.push_back(p);
  }

 private:
  base::Crawl& c_;
  std::shared_ptr<Facts> out_;
};

}  // namespace

// The caller and the collector share one Facts, which commit() fills page by page, so it is
// complete only once the collector has gone through the pages.
std::shared_ptr<Facts> collect_facts(base::Crawl& c, const std::vector<std::string>& pages) {
  auto out = std::make_shared<Facts>(c);
  auto col = std::make_shared<FactsCollector>(c, out);
  base::detail::add_collector(c, col, pages);
  return out;
}

}  // namespace checks::hreflang
