// Probes of link attributes: paid-looking links without sponsored or
// nofollow, and navigation links to the page itself without aria-current.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>

#include "checks/reading/probes.h"
#include "checks/reading/probes_extra.h"
#include "core/url.h"

namespace checks::reading {

namespace {

// Words looked for in one pass over a link's address, in any ASCII case:
// for each byte in lower case, the words that open with it and those whose
// second byte it is (bit j for word j of at most 31, each of two or more
// ASCII bytes in lower case), and bit MARK when a byte of `marks` is in it.
// A caseless pattern reads the Kelvin sign as k and the long s as s, so an
// address with a byte outside ASCII holds every word as far as the scan
// says.
class WordScan {
 public:
  static constexpr uint32_t ALL = UINT32_MAX, MARK = uint32_t{1} << 31;
  constexpr WordScan(std::initializer_list<std::string_view> words, std::string_view marks) {
    for (const char m : marks) marks_[static_cast<unsigned char>(m)] = true;
    for (std::string_view w : words) {
      const uint32_t bit = uint32_t{1} << n_;
      words_[n_++] = w;
      first_[static_cast<unsigned char>(w[0])] |= bit;
      second_[static_cast<unsigned char>(w[1])] |= bit;
    }
  }
  // The words the text holds, as bits.
  uint32_t scan(std::string_view s) const {
    uint32_t found = 0, prev = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b >= 0x80) return ALL;
      if (marks_[b]) found |= MARK;
      const auto low = static_cast<unsigned char>(tx::ascii_lower(static_cast<char>(b)));
      for (uint32_t m = prev & second_[low] & ~found; m; m &= m - 1) {
        const auto j = static_cast<size_t>(std::countr_zero(m));
        if (rest_is(s, i - 1, words_[j])) found |= uint32_t{1} << j;
      }
      prev = first_[low];
    }
    return found;
  }

 private:
  static bool rest_is(std::string_view s, size_t at, std::string_view w) {
    if (s.size() - at < w.size()) return false;
    for (size_t k = 2; k < w.size(); ++k)
      if (tx::ascii_lower(s[at + k]) != w[k]) return false;
    return true;
  }
  std::array<std::string_view, 32> words_{};
  size_t n_ = 0;
  std::array<uint32_t, 128> first_{}, second_{};
  std::array<bool, 128> marks_{};
};

// Words 0 to 7: one of them is in every match of AFFILIATE; 8 to 11: one of
// them opens every cloaking folder (CLOAK). The marks are an escape, a
// backslash, a tab and the line breaks.
const WordScan LINK_WORDS({"amzn.to", "amazon.", "aff", "partner=", "clickbank", "shareasale", "awin1", "impact.com",
                           "go", "recommend", "out", "refer"},
                          "%\\\t\r\n");
constexpr uint32_t AFFILIATE_BITS = 0xFF, CLOAK_BITS = 0xF00;

// Whether the path a link resolves to may begin with a cloaking folder
// (words: LINK_WORDS.scan of t): a cheap test that never says no to one,
// so most links skip resolving. A
// path written with an escape, a backslash or a tab or line break (which
// resolving drops), or taken from the page's own path (a relative link),
// is always resolved.
bool may_cloak(std::string_view t, uint32_t words, bool page_may_cloak) {
  if (words & (WordScan::MARK | CLOAK_BITS)) return true;
  const bool own_path = t.rfind('/', 0) == 0 || t.find("://") != std::string_view::npos;
  return !own_path && page_may_cloak;
}

// The address with Unicode white space stripped (tx::strip), without a copy
// when it opens and ends with a printable ASCII byte, which no strip takes.
std::string_view stripped(std::string_view s, std::string& own) {
  auto printable = [](char ch) { return ch > ' ' && ch < 0x7F; };
  if (!s.empty() && printable(s.front()) && printable(s.back())) return s;
  own = tx::strip(s);
  return own;
}

}  // namespace

Result p_rel_links(base::Crawl& c, const std::string& u, const Document& d) {
  std::vector<std::string> listed;
  const std::string page_path = base::path_of(u);
  const bool page_may_cloak =
      may_cloak(page_path, LINK_WORDS.scan(page_path), false) || u.find('%') != std::string::npos;
  std::string own;
  for (const Node& a : tagged(d, "a")) {
    const auto href = a.attr("href");
    if (!href) continue;
    if (const auto rel = a.attr("rel")) {
      const auto tokens = tx::split(tx::lower(*rel));
      if (std::find(tokens.begin(), tokens.end(), "sponsored") != tokens.end() ||
          std::find(tokens.begin(), tokens.end(), "nofollow") != tokens.end())
        continue;
    }
    const std::string_view t = stripped(*href, own);
    // Only an affiliate address or a cloaking path can be listed.
    const uint32_t words = LINK_WORDS.scan(t);
    const bool affiliate = (words & AFFILIATE_BITS) && found(patterns().AFFILIATE, t);
    if (!affiliate && !may_cloak(t, words, page_may_cloak)) continue;
    const std::string target =
        t.starts_with("//") ? base::normalize("https:" + std::string(t), u) : base::normalize(t, u);
    if (target.empty()) continue;
    if (!c.internal(target)) {
      if (affiliate) listed.emplace_back(t);
      continue;
    }
    const auto parts = core::url::split(target);
    if (!parts || !found(patterns().CLOAK, parts->path)) continue;
    const auto chain = c.chain(target);
    if (chain.size() >= 2 && !c.internal(chain.back())) {
      const auto end = core::url::split(chain.back());
      listed.push_back(std::string(t) + " (redirects to " + (end ? core::url::netloc(*end) : chain.back()) + ")");
    }
  }
  if (listed.empty()) return std::nullopt;
  return Finding{std::to_string(listed.size()) + " affiliate or paid-looking link" + (listed.size() >= 2 ? "s" : "") +
                     " with neither sponsored nor nofollow, first " + tx::cut(listed[0], 120),
                 ""};
}

namespace {

// Whether the element makes what lies below it navigation: a nav element,
// or an element whose aria-label is "breadcrumb" or whose class holds
// "breadcrumb".
bool navigation(Node p) {
  if (p.tag() == "nav" || p.attr("aria-label") == "breadcrumb") return true;
  const auto cls = p.attr("class");
  return cls && cls->find("breadcrumb") != std::string_view::npos;
}

}  // namespace

Result p_aria_current(base::Crawl&, const std::string& u, const Document& d) {
  // The links of "//nav//a[@href] | //*[@aria-label='breadcrumb' or
  // contains(@class,'breadcrumb')]//a[@href]", in document order: one pass
  // over the page's kept elements up to the last link keeps where the
  // navigation elements met so far end, and a link before that end lies
  // below one of them.
  const auto kept = elements(d);
  const auto* links = kept->of_tag("a");
  if (!links) return std::nullopt;
  const auto& all = kept->all;
  uint32_t seen = 0, below_until = 0;
  for (const uint32_t at : *links) {
    for (; seen < at; ++seen)
      if (navigation(all[seen])) below_until = std::max(below_until, kept->end[seen]);
    if (at >= below_until) continue;
    const Node a = all[at];
    if (!a.has("href")) continue;
    const std::string href = tx::strip(*a.get("href"));
    if (href.empty() || href[0] == '#' || href.rfind("javascript:", 0) == 0) continue;
    if (const size_t hash = href.find('#'); hash != std::string::npos && hash + 1 < href.size()) continue;
    if (base::normalize(href, u) != u) continue;
    if (auto current = a.attr("aria-current"); current && !current->empty()) continue;
    return Finding{"a link to this very page in the navigation or breadcrumbs without aria-current: \"" +
                       tx::cut(base::text(a), 60) + "\"",
                   ""};
  }
  return std::nullopt;
}

}  // namespace checks::reading
