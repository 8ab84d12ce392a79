// The page facts: one small record per HTML page, collected once in the
// page pass, that the rules comparing a page with other pages read instead
// of the other page's document.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "checks/indexation/indexation.h"
#include "core/pool.h"

namespace checks::indexation {

// The resource kinds in table order: the src of img and of script
// elements, the href of link elements whose rel holds "stylesheet" in any
// case; and the crawler robots.txt is asked about for each.
inline constexpr std::array<std::string_view, 3> RES_KINDS = {"img", "js", "css"};
inline constexpr std::array<std::string_view, 3> RES_AGENTS = {"Googlebot-Image", "Googlebot", "Googlebot"};

// 4-byte words kept as the bytes of a text of the run's text pool, in native
// byte order. The text holds no alignment: each word is read by memcpy.
class Words {
 public:
  Words() = default;
  explicit Words(std::string_view bytes) : b_(bytes) {}
  // The bytes that keep a list of words.
  static std::string_view bytes_of(std::span<const uint32_t> w) {
    return {reinterpret_cast<const char*>(w.data()), w.size() * sizeof(uint32_t)};
  }
  size_t size() const { return b_.size() / sizeof(uint32_t); }
  uint32_t operator[](size_t i) const {
    uint32_t w;
    std::memcpy(&w, b_.data() + i * sizeof(uint32_t), sizeof w);
    return w;
  }
  // Whether the words, ascending, hold w.
  bool holds(uint32_t w) const;
  std::vector<uint32_t> list() const;

 private:
  std::string_view b_;
};

// Kept for every HTML page until the group's last rule resolves: 24 bytes
// (beside the 4 of its page's id in the page map). Its texts and its lists
// of words are kept once for the whole crawl in the run's text pool, so the
// pages of one template, which hold the same ids and the same search form,
// share one copy.
struct Facts {
  uint32_t lang = 0;  // primary language of <html lang>, lower case: its number in the text pool
  // The CRC-32 of every id and a@name, distinct, ascending: Words, the
  // number of their bytes in the text pool.
  uint32_t ids = 0;
  // The fragment links (3 words each), the GET search forms (2 each) and
  // the disallowed resources (2 a resource kind that has some): Words, the
  // number of their bytes in the text pool.
  uint32_t rest = 0;
  uint32_t n_frags = 0;
  uint32_t paging = 0;  // the rel links (Paging below): the number of their Words in the text pool, when `paged`
  bool paged = false;
  uint8_t blocked_kinds = 0;  // bit k: the page has resources of RES_KINDS[k] that robots.txt keeps out
  // Of an indexable page, whether its tag text names an analytics or
  // tag-manager identifier (IN-018B): TAGS_UNREAD when the patterns could
  // not read it or the page is not indexable, else TAGS_NONE or TAGS_NAMED.
  uint8_t tags = 0;
  static constexpr uint8_t TAGS_UNREAD = 0, TAGS_NONE = 1, TAGS_NAMED = 2;
  bool tree = false;          // made from a parsed document; the members below only then
  // A fragment link whose target is an HTML page of the crawl, in document
  // order: its href trimmed (a number in the text pool), the CRC-32 of its
  // fragment and the target's id. A link to the page itself whose fragment
  // the page's ids hold is not kept: no rule can find it at fault.
  struct Frag {
    uint32_t href, fragment, target;
  };
  // A GET search form: its normalised action and its first named text
  // input, numbers in the text pool.
  struct Form {
    uint32_t action, name;
  };
  // Of one resource kind: how many distinct resources robots.txt keeps from
  // the kind's crawler, and the first of them by text (a number in the pool).
  struct Blocked {
    uint32_t count = 0, first = 0;
  };
  // The rel=next / rel=prev links, on the few pages that have them: the
  // normalised targets of each in document order (none where a target does
  // not normalise), and whether an anchor of the page links to the first
  // rel=next. Kept as Words in the text pool: the count of rel=next, their
  // text numbers (NONE for none), the same for rel=prev, then 1 when linked.
  static constexpr uint32_t NONE = UINT32_MAX;
  // The rel links read back, views into the text pool.
  struct Paging {
    std::vector<std::optional<std::string_view>> next, prev;
    bool linked = false;
    // The first rel=next and whether an anchor links to it; none without one.
    std::optional<std::pair<std::string_view, bool>> nx() const {
      if (next.empty() || !next.front()) return std::nullopt;
      return std::make_pair(*next.front(), linked);
    }
  };

  // The facts with their words read from the text pool they were kept in.
  class Read {
   public:
    Read(const Facts& f, const core::text::LockedPool& texts)
        : f_(f), texts_(texts), ids_(texts[f.ids]), rest_(texts[f.rest]) {}
    const Words& ids() const { return ids_; }
    Frag frag(size_t i) const { return {rest_[3 * i], rest_[3 * i + 1], rest_[3 * i + 2]}; }
    size_t n_forms() const {
      size_t kinds = 0;
      for (size_t k = 0; k < RES_KINDS.size(); ++k) kinds += f_.blocked_kinds >> k & 1;
      return (rest_.size() - 3 * size_t{f_.n_frags} - 2 * kinds) / 2;
    }
    Form form(size_t i) const {
      const size_t w = 3 * size_t{f_.n_frags} + 2 * i;
      return {rest_[w], rest_[w + 1]};
    }
    Blocked blocked(size_t kind) const {
      if (!(f_.blocked_kinds >> kind & 1)) return {};
      size_t w = 3 * size_t{f_.n_frags} + 2 * n_forms();
      for (size_t k = 0; k < kind; ++k)
        if (f_.blocked_kinds >> k & 1) w += 2;
      return {rest_[w], rest_[w + 1]};
    }
    Paging paging() const;

   private:
    const Facts& f_;
    const core::text::LockedPool& texts_;
    Words ids_, rest_;
  };
  Read read(const core::text::LockedPool& texts) const { return Read(*this, texts); }
};

// The resource URLs of each kind in document d of page u: distinct,
// absolute (normalised against the page's base), ascending.
std::array<std::vector<std::string>, 3> resources(base::Crawl& c, const std::string& u, const base::Document& d);
// Whether robots.txt keeps the agent out of a resource URL: only a URL of
// the crawl's site with the start URL's origin (`home`) can be kept out.
bool kept_out(base::Crawl& c, const Origin& home, std::string_view url, std::string_view agent);

// The facts of page u (d none when the page has no parsed document), their
// texts kept in texts; `home` is the start URL's origin. With a run number
// (new_run()), each thread remembers its resources' robots answers for the
// rest of that run.
Facts page_facts(base::Crawl& c, const std::string& u, const base::Document* d, core::text::LockedPool& texts,
                 const Origin& home, uint64_t run = 0);
// A number no other run of the group in this process has.
uint64_t new_run();
// Whether the sorted checksums hold the identifier.
bool has_id(const Words& ids, std::string_view id);
// A link's fragment as the browser looks it up: the text after the href's
// "#" as written (without a ":~:" text directive), and that text
// percent-decoded as UTF-8. An element whose id (or an a element whose name)
// is either one is the link's target.
std::string_view fragment_as_written(std::string_view href);
std::string fragment_decoded(std::string_view written);
// Whether the sorted checksums hold the fragment as written or its decoded
// form (as a checksum).
bool finds_fragment(const Words& ids, std::string_view written, uint32_t decoded);

using FactsMap = std::shared_ptr<base::Collected<Facts>>;

}  // namespace checks::indexation
