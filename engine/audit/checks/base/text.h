// Text helpers of the check base: element and page texts, meta values,
// words, and the element predicates the page rules share.
//
// Texts are UTF-8. White-space normalisation turns every run of Unicode
// white space into one blank and trims the ends. Pure and thread-safe (a
// document itself belongs to one thread at a time).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/html.h"
#include "core/text.h"
#include "vekra_robots/vekra_robots.h"

namespace checks::base {

using core::html::Document;
using core::html::Node;

// The title elements outside svg and math, as the crawler reads them.
inline constexpr std::string_view TITLE = "//title[not(ancestor::svg) and not(ancestor::math)]";

// Runs of white space to one blank, ends trimmed.
std::string squash(std::string_view s);

// An element's text: its descendant text outside script, style and template,
// normalised; "" when it holds none.
std::string text(Node el);
// text(el) with the places in it of the texts of the elements below el
// whose tags `marked` accepts: for such an element e, of(e) is text(e),
// found in the text instead of gathered again (a nested list's items,
// each of whose texts holds the texts of the items below it); none for an
// element the walk did not take (one inside a script, style or template).
struct MarkedText {
  std::string text;
  std::unordered_map<const _xmlNode*, std::pair<size_t, size_t>> spans;  // where each text starts and ends
  std::optional<std::string_view> of(Node e) const;
};
MarkedText text_marking(Node el, bool (*marked)(std::string_view tag));

// Texts of the title elements, meta description contents and H1 texts, in
// document order; an empty content gives "".
std::vector<std::string> titles(const Document& d);
std::vector<std::string> descs(const Document& d);
std::vector<std::string> h1s(const Document& d);
// Contents of the meta elements of that name / Open Graph property (names in
// any ASCII case), trimmed, in document order, empty values kept.
std::vector<std::string> meta(const Document& d, std::string_view name);
std::vector<std::string> prop(const Document& d, std::string_view property);
// The href values, untrimmed, of the canonical link elements.
std::vector<std::string> canon_raw(const Document& d);
// The content values of the robots meta elements ("" when missing).
std::vector<std::string> robots_metas(const Document& d);

// The words of a text: runs of letters, marks and digits, joined across one
// inner apostrophe (' or U+2019) or hyphen, in order.
std::vector<std::string> words(std::string_view t);
// The number of words(t), without building the list.
size_t word_count(std::string_view t);
// Whether a code point belongs to a word (a letter, mark or digit).
bool word_char(char32_t c);
// Calls f(std::string_view) with each word of words(t), in order, as views
// into t.
template <class F>
void for_each_word(std::string_view t, F&& f) {
  auto at = [&](size_t pos, size_t& len) -> char32_t {
    unsigned char b = static_cast<unsigned char>(t[pos]);
    len = 1;
    return b < 0x80 ? b : core::text::decode_one(t, pos, len);
  };
  auto is_word = [](char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return word_char(c);
  };
  // ASCII letters and digits: inside a word they only carry it on, and
  // outside one any other ASCII byte starts nothing, so runs of either are
  // passed over at one look-up a byte.
  static constexpr auto ALNUM = [] {
    std::array<bool, 256> a{};
    for (unsigned b = 0; b < 0x80; ++b)
      a[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    return a;
  }();
  size_t start = std::string_view::npos;  // start of the current word
  size_t i = 0;
  while (i < t.size()) {
    if (start != std::string_view::npos) {
      while (i < t.size() && ALNUM[static_cast<unsigned char>(t[i])]) ++i;
    } else {
      while (i < t.size() && static_cast<unsigned char>(t[i]) < 0x80 && !ALNUM[static_cast<unsigned char>(t[i])]) ++i;
    }
    if (i >= t.size()) break;
    size_t len;
    char32_t c = at(i, len);
    if (is_word(c)) {
      if (start == std::string_view::npos) start = i;
    } else if (start != std::string_view::npos) {
      bool joiner = (c == '\'' || c == U'\u2019' || c == '-') && i + len < t.size();
      size_t nlen;
      if (joiner && is_word(at(i + len, nlen))) {
        i += len;
        continue;
      }
      f(t.substr(start, i - start));
      start = std::string_view::npos;
    }
    i += len;
  }
  if (start != std::string_view::npos) f(t.substr(start));
}

// The visible text of the main content (main_only) or the whole body below
// root. A whole document's texts are made once per page: body_text(d) in
// walk.h.
std::string body_text(Node root, bool main_only = true);
// Whether the text of el's whole body (body_text(el, false)) is the main
// content's text of the document, body_text(d.root(), true): both read the
// same element the same way.
bool main_text_is_of(const Document& d, Node el);
// body_text(d.root(), main_only), the same text, with the elements it
// starts from found in the page's kept element list when d is a document
// of the active page view.
std::string page_body_text(const Document& d, bool main_only);
// page_body_text(d, true) and page_body_text(d, false) as one walk of the
// body gives them: the body's text (none when main_only and the main text
// does not come out of that walk) and the main text (none when the walk
// does not give it).
struct PageTexts {
  std::optional<std::string> main, body;
};
PageTexts page_body_texts(const Document& d, bool main_only);

// The directive names of a meta robots content or an X-Robots-Tag value
// (their home is the robots module, beside the crawler's own reading).
using vekra_robots::robots_directives;

// One attribute of a start tag: the name in lower case, the value with
// character references resolved.
struct Attr {
  std::string_view name, value;
};
// A start tag's attributes in page order, the first of a repeated name
// only: views into what holds them (a page scan), valid while it lives.
class Attrs {
 public:
  Attrs() = default;
  Attrs(const Attr* first, const Attr* last) : first_(first), last_(last) {}
  const Attr* begin() const { return first_; }
  const Attr* end() const { return last_; }
  size_t size() const { return static_cast<size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }
  // The attribute of that name, or end().
  const Attr* find(std::string_view name) const {
    for (const Attr* a = first_; a != last_; ++a)
      if (a->name == name) return a;
    return last_;
  }
  size_t count(std::string_view name) const { return find(name) != last_ ? 1 : 0; }

 private:
  const Attr* first_ = nullptr;
  const Attr* last_ = nullptr;
};

// Element predicates over a lower-case tag name and its attributes.
bool is_title(std::string_view tag, const Attrs& a);
bool is_desc(std::string_view tag, const Attrs& a);
bool is_robots_meta(std::string_view tag, const Attrs& a);
bool is_canonical(std::string_view tag, const Attrs& a);
bool is_hreflang(std::string_view tag, const Attrs& a);
bool SEO_TAG(std::string_view tag, const Attrs& a);

// Whether the text is a well-formed language tag (RFC 5646), any case;
// surrounding white space makes it false.
bool lang_ok(std::string_view t);

// The two-letter ISO 639-1 language codes, lower case, ascending.
extern const std::array<std::string_view, 184> ISO639_1;

}  // namespace checks::base
