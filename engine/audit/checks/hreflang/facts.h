// What the group learns about each HTML page during the page pass, kept in
// a compact form for the cluster analysis.
//
// The per-page work (facts) runs on the page-pass workers and gives one
// page's annotations with their texts; commit, on the runner's main thread
// in ascending URL order, names URLs by the crawl's ids and interns codes and
// languages, so that a crawl of 100,000 pages keeps 20 bytes a page, 16 per
// annotation, and a copy only of the target URLs the crawl does not hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checks/base/base.h"
#include "core/blocks.h"
#include "core/text.h"

namespace checks::hreflang {

inline constexpr uint32_t NONE = UINT32_MAX;

// A text table: each distinct text once, with a dense id.
class Interned {
 public:
  uint32_t add(std::string_view s);
  uint32_t find(std::string_view s) const;  // NONE when absent
  const std::string& operator[](uint32_t id) const { return *by_id_[id]; }
  size_t size() const { return by_id_.size(); }

 private:
  std::unordered_map<std::string, uint32_t, core::text::StringHash, std::equal_to<>> ids_;
  std::vector<const std::string*> by_id_;
};

// The URLs the facts name. While the page pass commits, a URL of the crawl
// goes by the crawl's id and any other (a target the crawl does not hold) by
// OWN and its place among the table's own texts. settle(), once the pass is
// over, gives each URL its dense id for the analysis: the crawl's ids below
// the crawl's URL count then, the own texts after them, each text one id
// (an own text the crawl has interned since takes the crawl's id).
class Urls {
 public:
  static constexpr uint32_t OWN = 1u << 31;
  explicit Urls(const base::Crawl& c) : c_(&c) {}
  uint32_t add(std::string_view s);
  // The id of a URL named already (dense once settled); NONE when absent.
  uint32_t find(std::string_view s) const;
  const std::string& operator[](uint32_t id) const {
    if (id & OWN) return own_[id & ~OWN];
    return id < base_ ? c_->url_of(id) : own_[id - base_];
  }
  void settle();
  bool settled() const { return base_ != OWN; }
  // The dense id of an id add gave.
  uint32_t dense(uint32_t id) const { return id & OWN ? own_dense_[id & ~OWN] : id; }
  // Dense ids: the crawl's are below crawl_ids(), all below size().
  size_t crawl_ids() const { return base_; }
  size_t size() const { return base_ + own_.size(); }

 private:
  const base::Crawl* c_;
  Interned own_;
  uint32_t base_ = OWN;  // the crawl's URL count when settled
  std::vector<uint32_t> own_dense_;
};

enum class Method : uint8_t { html, header };

// One annotation: code and target by id (target NONE when the markup href
// is empty), the href as written when it is relative (an html record whose
// href has no scheme; NONE otherwise), and where it came from.
struct Rec {
  uint32_t code = 0;
  uint32_t target = NONE;
  uint32_t rel = NONE;
  Method method = Method::html;
};

// The misplacement notes.
inline constexpr std::string_view MIS_BODY = "hreflang link outside <head>";
inline constexpr std::string_view MIS_ELEMENT = "hreflang on an element other than link rel=alternate";

// One page's facts, 20 bytes: its crawl id, its annotations
// recs[begin, end) (markup, then Link header), its html lang (a number among
// the langs, "" when none), whether it has a parsed document (`ann` is none
// without one) and its misplacement note (0 none, 1 body, 2 element).
struct PageFacts {
  uint32_t url = 0;
  uint32_t begin = 0, end = 0;
  uint32_t lang = 0;
  bool has_doc = false;
  uint8_t mis = 0;
};

// The page-facts table.
struct Facts {
  explicit Facts(const base::Crawl& c) : urls(c) {}
  Urls urls;
  Interned codes, langs;
  std::vector<std::string> rel_raw;
  std::vector<Rec> recs;
  core::Blocks<PageFacts> pages;  // in the order committed
  // Gives the URLs their dense ids (the targets of recs too) and indexes the
  // pages by them; once only, after the page pass.
  void settle();
  // The facts of a page by its dense id (null when it has none); settled.
  const PageFacts* page(uint32_t url) const {
    return url < page_at_.size() && page_at_[url] != NONE ? &pages[page_at_[url]] : nullptr;
  }
  std::string_view mis_text(const PageFacts& f) const {
    return f.mis == 1 ? MIS_BODY : f.mis == 2 ? MIS_ELEMENT : std::string_view();
  }

 private:
  std::vector<uint32_t> page_at_;  // by dense URL id: the page's place in pages, NONE for none
};

// One annotation with its texts, as facts finds it.
struct RawRec {
  std::string code, raw, target;  // target "" when there is none
  Method method;
};
struct RawFacts {
  bool has_doc = false;
  uint8_t mis = 0;
  std::string lang;
  std::vector<RawRec> recs;  // markup annotations, then header annotations
};

// The page work: annotations of the markup (kept in the head) and of the
// Link header, html lang and misplacement note.
RawFacts facts(base::Crawl& c, const std::string& u, const base::Document* doc, const base::Scan* scan);
// Whether an href begins with a URL scheme and a colon (RFC 3986).
bool has_scheme(std::string_view raw);

// Registers the collection over pages (at once when the crawl object is not
// deferred); the table is complete when deferred results resolve.
std::shared_ptr<Facts> collect_facts(base::Crawl& c, const std::vector<std::string>& pages);

}  // namespace checks::hreflang
