// What the group learns about each HTML page during the page pass, kept in
// a compact form for the cluster analysis.
//
// The per-page work (facts) runs on the page-pass workers and gives one
// page's annotations with their texts; commit, on the runner's main thread
// in ascending URL order, interns URLs and codes so that a crawl of 100,000
// pages with ten annotations each holds each distinct URL and code once and
// 16 bytes per annotation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checks/base/base.h"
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

// One page's facts: its annotations recs[begin, end) (markup, then Link
// header), whether it has a parsed document (`ann` is none without one),
// its html lang ("" when none) and its misplacement note (0 none, 1 body,
// 2 element).
struct PageFacts {
  uint32_t begin = 0, end = 0;
  bool has_doc = false;
  uint8_t mis = 0;
  std::string lang;
};

// The page-facts table.
struct Facts {
  Interned urls, codes;
  std::vector<std::string> rel_raw;
  std::vector<Rec> recs;
  // Page URL id -> its facts; pages in the order committed.
  std::unordered_map<uint32_t, PageFacts> pages;
  const PageFacts* page(uint32_t url) const {
    auto it = pages.find(url);
    return it == pages.end() ? nullptr : &it->second;
  }
  std::string_view mis_text(const PageFacts& f) const {
    return f.mis == 1 ? MIS_BODY : f.mis == 2 ? MIS_ELEMENT : std::string_view();
  }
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
