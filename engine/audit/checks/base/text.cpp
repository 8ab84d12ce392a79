#include "checks/base/text.h"

#include <libxml/tree.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "checks/base/crawl.h"
#include "checks/base/walk.h"
#include "checks/base/xpath.h"
#include "core/regex.h"
#include "core/text.h"

namespace checks::base {

namespace {

bool rel_has(std::string_view rel, std::string_view word) {
  for (const auto& t : core::text::split(core::text::lower(rel)))
    if (t == word) return true;
  return false;
}

// is_robots_meta over a meta element's name.
bool robots_name(std::string_view name) {
  auto n = core::text::lower(name);
  return n == "robots" || n.rfind("googlebot", 0) == 0;
}

// squash() of a text given in pieces: the words of all the pieces so far,
// one blank between each two, made as the pieces come without the text
// they join to. A piece's characters are read within the piece (a text
// node's content holds whole UTF-8 characters).
class Squashed {
 public:
  explicit Squashed(size_t room = 0) { out_.reserve(room); }
  void add(std::string_view s);
  // A blank between the pieces before and after.
  void blank() { gap_ = true; }
  // The text so far.
  const std::string& str() const { return out_; }
  // The text, its room fitted to it when growing by doubling left much
  // more: a page's texts are kept while the page is checked, and on a page
  // of megabytes the unused half of each would count with them.
  std::string take() {
    if (out_.capacity() - out_.size() > std::max<size_t>(out_.size() / 8, size_t{64} << 10)) out_.shrink_to_fit();
    return std::move(out_);
  }

 private:
  std::string out_;
  bool gap_ = false;  // white space since the last word
};

constexpr bool ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x1F); }

// The ASCII bytes that are no white space: the bulk of most texts, passed
// over by a table look-up each.
struct PlainBytes {
  bool is[256] = {};
  constexpr PlainBytes() {
    for (unsigned b = 0; b < 0x80; ++b) is[b] = !ascii_space(static_cast<unsigned char>(b));
  }
};
constexpr PlainBytes PLAIN{};

#if defined(__SSE2__)
// The bytes of the sixteen at p that are not ASCII white space, bit k for
// byte k (bytes from 0x80 up count as not: a Unicode space is read by
// itself).
inline unsigned not_space16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // ' ', 0x09 to 0x0D and 0x1C to 0x1F; signed compares, so bytes from 0x80
  // up are below all of them.
  const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  const __m128i controls =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x08)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x0E)));
  const __m128i separators =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1B)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  const int space = _mm_movemask_epi8(_mm_or_si128(blank, _mm_or_si128(controls, separators)));
  return ~static_cast<unsigned>(space) & 0xFFFFu;
}

// The bytes of the sixteen at p where a run cannot be taken on as it is,
// bit k for byte k: a byte below ' ' or from 0x80 up (read by itself), a
// blank before another blank or such a byte, and a blank last (what follows
// it is not known here).
inline unsigned run_stops16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // A signed compare: bytes from 0x80 up are negative, so below ' ' too.
  const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(' '))));
  const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
  return other | (blanks & (((blanks | other) >> 1) | 0x8000u));
}
#endif

void Squashed::add(std::string_view s) {
  const size_t n = s.size();
  const char* const d = s.data();
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
  // Whether the character at i, which is not ASCII, is white space; len is
  // its length.
  const auto wide_space = [&](size_t i, size_t& len) {
    return core::text::is_space(core::text::decode_one(s, i, len));
  };
  size_t i = 0, len = 0;
  while (i < n) {
#if defined(__SSE2__)
    // ASCII white space sixteen bytes at a time, up to the first byte that
    // is none.
    if (i + 16 <= n) {
      const unsigned other = not_space16(d + i);
      const unsigned skip = other ? static_cast<unsigned>(std::countr_zero(other)) : 16;
      if (skip) {
        gap_ = true;
        i += skip;
        continue;
      }
    }
#endif
    if (const unsigned char b = byte(i); b < 0x80 ? ascii_space(b) : wide_space(i, len)) {
      gap_ = true;
      i += b < 0x80 ? 1 : len;
      continue;
    }
    // A run that reads as its own squashed text: characters outside white
    // space with single ' ' between them. It goes in with one copy.
    const size_t from = i;
    while (i < n) {
#if defined(__SSE2__)
      // Sixteen bytes at a time up to the first that needs a look of its own.
      if (i + 16 <= n) {
        const unsigned stops = run_stops16(d + i);
        if (!stops) {
          i += 16;
          continue;
        }
        i += static_cast<unsigned>(std::countr_zero(stops));
      }
#endif
      const unsigned char b = byte(i);
      if (PLAIN.is[b]) {
        ++i;
        continue;
      }
      if (b >= 0x80) {
        // The characters outside ASCII that follow, one by one.
        bool space = false;
        do {
          if ((space = wide_space(i, len))) break;
          i += len;
        } while (i < n && byte(i) >= 0x80);
        if (space) break;
        continue;
      }
      // ASCII white space: a lone ' ' before a character that is none
      // stays in the run.
      const unsigned char after = i + 1 < n ? byte(i + 1) : ' ';
      if (b != ' ' || (after < 0x80 ? !PLAIN.is[after] : wide_space(i + 1, len))) break;
      ++i;
    }
    if (gap_ && !out_.empty()) out_ += ' ';
    gap_ = false;
    out_.append(d + from, i - from);
  }
}

// How gather() takes an element: left out with its subtree, left out with
// a blank in its place (page chrome between two words parts them, as the
// block it is would), read as a block (a blank before and after its text)
// or read inline.
enum class Take { SKIP, GAP, BLOCK, INLINE };

// Adds the text below `root` to out, each element taken as `take` says.
// A walk down the tree's own links in document order (first child, next
// sibling, parent), which keeps only whether each open element is a block:
// a block's closing blank is given as the walk leaves it. enter(n, size)
// and leave(n, size) are told of each element taken as the walk enters and
// leaves it, with the text's size then (an element without children is
// entered and left at once).
template <class TakeOf, class Enter, class Leave>
void gather_marking(Node root, Squashed& out, TakeOf take, Enter enter, Leave leave) {
  xmlNode* const top = root.raw();
  if (!top || top->type == XML_ATTRIBUTE_NODE) return;
  std::vector<char> open;  // the entered elements down to n's parent: whether each is a block
  xmlNode* n = top->children;
  while (n) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) out.add(reinterpret_cast<const char*>(n->content));
    } else if (n->type == XML_ELEMENT_NODE) {
      if (const Take how = take(Node(n)); how == Take::GAP) {
        out.blank();
      } else if (how != Take::SKIP) {
        const bool block = how == Take::BLOCK;
        if (block) out.blank();
        enter(n, out.str().size());
        if (n->children) {
          open.push_back(block);
          n = n->children;
          continue;
        }
        leave(n, out.str().size());
        if (block) out.blank();
      }
    }
    // On to the next node in document order, leaving the elements whose
    // last child this was.
    while (!n->next) {
      n = n->parent;
      if (!n || n == top || open.empty()) return;
      leave(n, out.str().size());
      if (open.back()) out.blank();
      open.pop_back();
    }
    n = n->next;
  }
}

// gather_marking() that tells nothing, or, when `mark` is an element below
// root that the walk enters, sets *entered and *left to the text's size as
// the walk enters and leaves it.
template <class TakeOf>
void gather(Node root, Squashed& out, TakeOf take, const xmlNode* mark = nullptr, size_t* entered = nullptr,
            size_t* left = nullptr) {
  gather_marking(
      root, out, take,
      [&](const xmlNode* n, size_t at) {
        if (n == mark) *entered = *left = at;
      },
      [&](const xmlNode* n, size_t at) {
        if (n == mark) *left = at;
      });
}

// What the texts make of an element by its tag: a phrase inside the text
// (no blank around it), content never shown, page chrome beside the main
// content wherever it sits (a menu, a side column), the header or footer
// of the page or of the section it stands in, or a section of its own
// (whose header and footer are its own, not the page's).
enum TagClass : unsigned { PHRASE = 1, UNSHOWN = 2, CHROME = 4, BANNER = 8, SECTIONING = 16 };

// The class of a tag, found among the tags of its length.
unsigned tag_class(std::string_view t) {
  struct Named {
    std::string_view name;
    unsigned cls;
  };
  static constexpr Named BY_LENGTH_1[] = {{"a", PHRASE}, {"b", PHRASE}, {"i", PHRASE},
                                          {"q", PHRASE}, {"s", PHRASE}, {"u", PHRASE}};
  static constexpr Named BY_LENGTH_2[] = {{"em", PHRASE}};
  static constexpr Named BY_LENGTH_3[] = {{"bdi", PHRASE}, {"bdo", PHRASE}, {"del", PHRASE},  {"dfn", PHRASE},
                                          {"ins", PHRASE}, {"kbd", PHRASE}, {"sub", PHRASE},  {"sup", PHRASE},
                                          {"var", PHRASE}, {"wbr", PHRASE}, {"svg", UNSHOWN}, {"nav", CHROME}};
  static constexpr Named BY_LENGTH_4[] = {{"abbr", PHRASE}, {"cite", PHRASE}, {"code", PHRASE},
                                          {"data", PHRASE}, {"mark", PHRASE}, {"samp", PHRASE},
                                          {"span", PHRASE}, {"time", PHRASE}, {"font", PHRASE},
                                          {"main", SECTIONING}};
  static constexpr Named BY_LENGTH_5[] = {{"small", PHRASE}, {"label", PHRASE}, {"style", UNSHOWN}, {"aside", CHROME}};
  static constexpr Named BY_LENGTH_6[] = {
      {"strong", PHRASE}, {"script", UNSHOWN}, {"header", BANNER}, {"footer", BANNER}};
  static constexpr Named BY_LENGTH_7[] = {{"article", SECTIONING}, {"section", SECTIONING}};
  static constexpr Named BY_LENGTH_8[] = {{"template", UNSHOWN}, {"noscript", UNSHOWN}};
  auto among = [&](const auto& named) -> unsigned {
    for (const Named& x : named)
      if (std::memcmp(x.name.data(), t.data(), t.size()) == 0) return x.cls;
    return 0;
  };
  switch (t.size()) {
    case 1:
      return among(BY_LENGTH_1);
    case 2:
      return among(BY_LENGTH_2);
    case 3:
      return among(BY_LENGTH_3);
    case 4:
      return among(BY_LENGTH_4);
    case 5:
      return among(BY_LENGTH_5);
    case 6:
      return among(BY_LENGTH_6);
    case 7:
      return among(BY_LENGTH_7);
    case 8:
      return among(BY_LENGTH_8);
    default:
      return 0;
  }
}

// Content never shown, a hidden attribute or aria-hidden="true" (any case,
// blanks around): the element's attribute names are read once for both.
bool invisible(Node n, unsigned cls) {
  if (cls & UNSHOWN) return true;
  bool aria = false;
  for (const xmlAttr* a = n.raw()->properties; a; a = a->next) {
    // Most names differ from both in their first byte.
    const char* name = reinterpret_cast<const char*>(a->name);
    if (!name) continue;
    if (name[0] == 'h' && std::strcmp(name, "hidden") == 0) return true;
    aria = aria || (name[0] == 'a' && std::strcmp(name, "aria-hidden") == 0);
  }
  if (!aria) return false;
  auto ah = n.attr("aria-hidden");
  return ah && core::text::lower(core::text::strip(*ah)) == "true";
}

std::vector<std::string> meta_by(const Document& d, std::string_view attr, std::string_view name) {
  std::vector<std::string> out;
  auto want = core::text::lower(name);
  for (Node m : xpath(d, "//meta")) {
    auto v = m.attr(attr);
    if (!v || core::text::lower(core::text::strip(*v)) != want) continue;
    out.push_back(core::text::strip(m.attr("content").value_or("")));
  }
  return out;
}

}  // namespace

std::string squash(std::string_view s) {
  Squashed out(s.size());
  out.add(s);
  return out.take();
}

namespace {

// Whether the element is a heading's permalink sign as documentation
// generators write it (<a class="headerlink" href="#id">¶</a>), shown only
// while the pointer is on the heading: no part of the heading's text.
bool permalink_sign(Node n) {
  const auto cls = n.attr("class");
  if (!cls) return false;
  for (const std::string& c : core::text::split(*cls))
    if (c == "headerlink") return true;
  return false;
}

Take text_element_take(Node n) {
  const std::string_view t = n.tag();
  if (t == "a") return permalink_sign(n) ? Take::SKIP : Take::INLINE;
  return t == "script" || t == "style" || t == "template" ? Take::SKIP : Take::INLINE;
}

}  // namespace

std::string text(Node el) {
  if (el.is_text()) return squash(el.content());
  Squashed out;
  gather(el, out, text_element_take);
  return out.take();
}

MarkedText text_marking(Node el, bool (*marked)(std::string_view tag)) {
  MarkedText m;
  if (el.is_text()) {
    m.text = squash(el.content());
    return m;
  }
  Squashed out;
  gather_marking(
      el, out, text_element_take,
      [&](const xmlNode* n, size_t at) {
        if (marked(core::html::detail::name_sv(n->name))) m.spans.emplace(n, std::pair<size_t, size_t>{at, at});
      },
      [&](const xmlNode* n, size_t at) {
        if (!marked(core::html::detail::name_sv(n->name))) return;
        if (const auto it = m.spans.find(n); it != m.spans.end()) it->second.second = at;
      });
  m.text = out.take();
  return m;
}

std::optional<std::string_view> MarkedText::of(Node e) const {
  const auto it = spans.find(e.raw());
  if (it == spans.end()) return std::nullopt;
  std::string_view t = std::string_view(text).substr(it->second.first, it->second.second - it->second.first);
  // The blank that joined the element's first word to the text before it.
  if (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return t;
}

std::vector<std::string> titles(const Document& d) {
  std::vector<std::string> out;
  for (Node n : xpath(d, TITLE)) out.push_back(text(n));
  return out;
}

std::vector<std::string> descs(const Document& d) { return meta_by(d, "name", "description"); }

std::vector<std::string> h1s(const Document& d) {
  std::vector<std::string> out;
  for (Node n : xpath(d, "//h1")) out.push_back(text(n));
  return out;
}

std::vector<std::string> meta(const Document& d, std::string_view name) { return meta_by(d, "name", name); }
std::vector<std::string> prop(const Document& d, std::string_view p) { return meta_by(d, "property", p); }

std::vector<std::string> canon_raw(const Document& d) {
  std::vector<std::string> out;
  for (Node l : xpath(d, "//link[@rel]"))
    if (rel_has(l.get("rel").value_or(""), "canonical") && l.has("href")) out.push_back(*l.get("href"));
  return out;
}

std::vector<std::string> robots_metas(const Document& d) {
  std::vector<std::string> out;
  for (Node m : xpath(d, "//meta[@name]"))
    if (robots_name(m.attr("name").value_or(""))) out.push_back(m.get("content").value_or(""));
  return out;
}

bool word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  int8_t k = u_charType(static_cast<UChar32>(c));
  return u_isalpha(static_cast<UChar32>(c)) || k == U_NON_SPACING_MARK || k == U_ENCLOSING_MARK ||
         k == U_COMBINING_SPACING_MARK || k == U_DECIMAL_DIGIT_NUMBER;
}

namespace {

// word_count's reading of sixteen ASCII bytes at p, position i of the text,
// at once: adds the words that start in them to n, sets `in` (inside a word
// after them) and moves i past them, or past the first fifteen when the
// last is an apostrophe or hyphen after a word character (whether it joins
// depends on the byte after the sixteen). False, with nothing changed, when
// a byte is not ASCII or SSE2 is missing.
#if defined(__SSE2__)
// The masks of sixteen bytes at p, bit k for byte k: word characters (ASCII
// letters and digits) and joiners (apostrophes and hyphens). False when a
// byte is not ASCII.
inline bool ascii_masks16(const char* p, unsigned& w, unsigned& j) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (_mm_movemask_epi8(v) != 0) return false;
  // Signed compares are exact for ASCII.
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
  const __m128i digit =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const __m128i joiner = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
  w = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, digit)));
  j = static_cast<unsigned>(_mm_movemask_epi8(joiner));
  return true;
}
#endif

inline bool ascii_words16(const char* p, size_t& n, bool& in, size_t& i) {
#if defined(__SSE2__)
  unsigned w, j;
  if (!ascii_masks16(p, w, j)) return false;
  const unsigned before = (w << 1) | unsigned(in);  // a word character (or the word) just before each byte
  // Inside a word after each byte: at a word character, or at a joiner
  // between word characters. Bit 15 is right unless byte 15 is a joiner
  // after a word character.
  const unsigned inside = w | (j & before & (w >> 1));
  const unsigned starts = w & ~((inside << 1) | unsigned(in));
  const bool open_end = (j & before) >> 15;
  const unsigned taken = open_end ? 0x7FFFu : 0xFFFFu;
  n += static_cast<size_t>(std::popcount(starts & taken));
  in = (inside >> (open_end ? 14 : 15)) & 1;
  i += open_end ? 15 : 16;
  return true;
#else
  (void)p, (void)n, (void)in, (void)i;
  return false;
#endif
}

// The words of sixteen ASCII bytes at p, position i of the text, at once,
// as word_count's reading takes them: calls f(first, last) for each word
// that ends in them (first may lie before them, in `start` when it does),
// keeps in `start` where an open word began (npos when none) and moves i
// past them, or past the first fifteen as there. False, with nothing
// changed, when a byte is not ASCII or SSE2 is missing.
template <class F>
inline bool ascii_word_spans16(const char* p, size_t& start, size_t& i, F&& f) {
#if defined(__SSE2__)
  unsigned w, j;
  if (!ascii_masks16(p, w, j)) return false;
  const unsigned in = start != std::string_view::npos;
  const unsigned before = (w << 1) | in;
  const unsigned inside = w | (j & before & (w >> 1));
  const bool open_end = (j & before) >> 15;
  const unsigned last = open_end ? 14 : 15;  // the last byte taken
  const unsigned taken = (2u << last) - 1;
  const unsigned starts = inside & ~((inside << 1) | in) & taken;
  // The bytes after which a word ends: inside, with the next byte not. The
  // last byte's word may go on past the block.
  const unsigned ends = inside & ~(inside >> 1) & (taken >> 1);
  if (in && !(inside & 1)) {
    // The open word ended with the byte before the block.
    f(start, i);
    start = std::string_view::npos;
  }
  for (unsigned m = starts | ends; m; m &= m - 1) {
    const unsigned k = static_cast<unsigned>(std::countr_zero(m));
    if ((starts >> k) & 1) start = i + k;
    if ((ends >> k) & 1) {
      f(start, i + k + 1);
      start = std::string_view::npos;
    }
  }
  i += last + 1;
  return true;
#else
  (void)p, (void)start, (void)i, (void)f;
  return false;
#endif
}

}  // namespace

std::vector<std::string> words(std::string_view t) {
  // The words for_each_word gives, in order; ASCII read sixteen bytes at a
  // time.
  std::vector<std::string> out;
  const size_t size = t.size();
  auto add = [&](size_t first, size_t last) { out.emplace_back(t.substr(first, last - first)); };
  auto at = [&](size_t pos, size_t& len) -> char32_t {
    const auto b = static_cast<unsigned char>(t[pos]);
    len = 1;
    return b < 0x80 ? b : core::text::decode_one(t, pos, len);
  };
  size_t start = std::string_view::npos;  // where the open word began
  for (size_t i = 0; i < size;) {
    if (i + 16 <= size && ascii_word_spans16(t.data() + i, start, i, add)) continue;
    // Character by character up to the next block of sixteen.
    for (const size_t stop = std::min(size, i + 16); i < stop;) {
      size_t len;
      const char32_t c = at(i, len);
      if (word_char(c)) {
        if (start == std::string_view::npos) start = i;
      } else if (start != std::string_view::npos) {
        size_t next_len;
        const bool joiner = (c == '\'' || c == U'\u2019' || c == '-') && i + len < size;
        if (!(joiner && word_char(at(i + len, next_len)))) {
          add(start, i);
          start = std::string_view::npos;
        }
      }
      i += len;
    }
  }
  if (start != std::string_view::npos) add(start, size);
  return out;
}

size_t word_count(std::string_view t) {
  // The words for_each_word gives, counted where each starts; ASCII letters
  // and digits by a table look-up.
  static constexpr struct WordBytes {
    bool is[256] = {};
    constexpr WordBytes() {
      for (unsigned b = 0; b < 0x80; ++b)
        is[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    }
  } WORD{};
  const size_t size = t.size();
  auto word_at = [&](size_t i) {
    const auto b = static_cast<unsigned char>(t[i]);
    size_t len = 1;
    return b < 0x80 ? WORD.is[b] : word_char(core::text::decode_one(t, i, len));
  };
  size_t n = 0;
  bool in = false;  // inside a word
  for (size_t i = 0; i < size;) {
    if (i + 16 <= size && ascii_words16(t.data() + i, n, in, i)) continue;
    // Character by character up to the next block of sixteen.
    for (const size_t stop = std::min(size, i + 16); i < stop;) {
      const auto b = static_cast<unsigned char>(t[i]);
      size_t len = 1;
      const char32_t c = b < 0x80 ? b : core::text::decode_one(t, i, len);
      if (b < 0x80 ? WORD.is[b] : word_char(c)) {
        n += !in;
        in = true;
      } else if (in) {
        // An apostrophe or hyphen with a word character after it joins.
        const bool joiner = (c == '\'' || c == U'\u2019' || c == '-') && i + len < size;
        in = joiner && word_at(i + len);
      }
      i += len;
    }
  }
  return n;
}

namespace {

// Whether a class or id value names a footer: one of its names is "footer"
// or has it as a part between hyphens or underscores ("site-footer",
// "copyright-footer", "footer_links"), in any case. "footnote" and
// "footers" are other names, and so are the names of an element that is
// beside a footer or holds one ("has-footer", "with-footer", "no-footer",
// "above-footer").
bool names_footer(std::string_view value) {
  constexpr std::string_view FOOTER = "footer";
  static constexpr std::string_view BESIDE[] = {"has",  "with",  "without", "no", "show",
                                                "hide", "above", "before",  "pre"};
  const auto joint = [](unsigned char c) { return c == '-' || c == '_'; };
  const auto apart = [&](unsigned char c) { return joint(c) || ascii_space(c); };
  for (size_t at = 0; at + FOOTER.size() <= value.size(); ++at) {
    const size_t end = at + FOOTER.size();
    if (!core::text::ascii_iequals_at(value, at, FOOTER)) continue;
    if ((at > 0 && !apart(value[at - 1])) || (end < value.size() && !apart(value[end]))) continue;
    // The part before it, in the same name.
    size_t from = at;
    if (at > 0 && joint(value[at - 1])) {
      from = at - 1;
      while (from > 0 && !apart(value[from - 1])) --from;
    }
    const std::string_view before = value.substr(from, at - from - (from < at ? 1 : 0));
    const auto is_before = [&](std::string_view b) { return core::text::ascii_iequals(before, b); };
    if (std::none_of(std::begin(BESIDE), std::end(BESIDE), is_before)) return true;
  }
  return false;
}

// The class and id names that documentation generators and site themes
// give their navigation bars, compared with one whole name in any case:
// DocBook's Prev/Up/Next tables (navheader, navfooter), gtk-doc's and
// LaTeX2HTML's (navigation), texinfo's (nav-panel), the old API pages'
// (topNav, bottomNav, subNav), Doxygen's path bar (navpath), a plain
// navbar and a breadcrumb trail. A name with more before or after it
// ("post-navigation", "navbar-brand") is another element's.
bool names_navigation(std::string_view value) {
  static constexpr std::string_view NAMES[] = {"navheader", "navfooter", "navigation", "navbar",
                                               "nav-panel", "topnav",    "bottomnav",  "subnav",
                                               "navpath",   "breadcrumb", "breadcrumbs"};
  size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && ascii_space(static_cast<unsigned char>(value[at]))) ++at;
    size_t end = at;
    while (end < value.size() && !ascii_space(static_cast<unsigned char>(value[end]))) ++end;
    const std::string_view one = value.substr(at, end - at);
    for (std::string_view n : NAMES)
      if (core::text::ascii_iequals(one, n)) return true;
    at = end;
  }
  return false;
}

// What an element's ARIA role makes of it, as the element of that meaning
// would be taken: navigation, complementary and search are chrome wherever
// they stand (as nav and aside), banner and contentinfo the page's header
// and footer (as header and footer). The first name of the value counts,
// in any case; no role, or another, is 0.
unsigned role_class(std::string_view role) {
  size_t at = 0;
  while (at < role.size() && ascii_space(static_cast<unsigned char>(role[at]))) ++at;
  size_t end = at;
  while (end < role.size() && !ascii_space(static_cast<unsigned char>(role[end]))) ++end;
  const std::string_view first = role.substr(at, end - at);
  for (std::string_view r : {std::string_view("navigation"), std::string_view("complementary"), std::string_view("search")})
    if (core::text::ascii_iequals(first, r)) return CHROME;
  for (std::string_view r : {std::string_view("banner"), std::string_view("contentinfo")})
    if (core::text::ascii_iequals(first, r)) return BANNER;
  return 0;
}

// What the element's attributes make of it as page chrome: its role (see
// role_class), and, when `banner_names` (no article, section or main holds
// it), a class or id that names a footer (the page footer of a layout made
// without the footer element: a copyright line in a div or a table cell) or
// a navigation bar (names_navigation), taken as a footer element is.
unsigned chrome_by_attributes(Node n, bool banner_names) {
  unsigned cls = 0;
  for (const xmlAttr* a = n.raw()->properties; a; a = a->next) {
    const char* name = reinterpret_cast<const char*>(a->name);
    if (!name) continue;
    const bool named = banner_names && ((name[0] == 'c' && std::strcmp(name, "class") == 0) ||
                                        (name[0] == 'i' && std::strcmp(name, "id") == 0));
    const bool role = name[0] == 'r' && std::strcmp(name, "role") == 0;
    if (!named && !role) continue;
    const auto v = n.attr(name);
    if (!v) continue;
    if (role) cls |= role_class(*v);
    else if (names_footer(*v) || names_navigation(*v)) cls |= BANNER;
  }
  return cls;
}

// How the texts take an element below the element they read. With
// `strip_chrome` (the main text read from the whole body) page chrome is
// left out however deep the layout nests it: nav and aside anywhere, and a
// header or footer that stands in no article, section or main element
// (`sections` is the number of those the walk is inside), so the page's
// banner inside a wrapper goes while an article's own header stays. An
// element whose ARIA role is a landmark of chrome is taken as the element
// of that meaning, and one whose class or id names a footer or a
// navigation bar as a footer element.
Take text_take(Node n, bool strip_chrome, size_t sections) {
  unsigned cls = tag_class(n.tag());
  if (invisible(n, cls)) return Take::SKIP;
  if (strip_chrome) {
    cls |= chrome_by_attributes(n, sections == 0);
    if ((cls & CHROME) || (sections == 0 && (cls & BANNER))) return Take::GAP;
  }
  return cls & PHRASE ? Take::INLINE : Take::BLOCK;
}

// Adds the text below scope to out as the texts take it, telling mark's
// entry and exit as gather() does. The sectioning elements open around
// each element are counted as the walk enters and leaves them, so no
// element's ancestors are looked at.
void gather_text(Node scope, bool strip_chrome, Squashed& out, const xmlNode* mark = nullptr,
                 size_t* entered = nullptr, size_t* left = nullptr) {
  size_t sections = 0;
  const auto sectioning = [](const xmlNode* n) {
    return (tag_class(core::html::detail::name_sv(n->name)) & SECTIONING) != 0;
  };
  gather_marking(
      scope, out, [&](Node n) { return text_take(n, strip_chrome, sections); },
      [&](const xmlNode* n, size_t at) {
        if (strip_chrome && sectioning(n)) ++sections;
        if (n == mark) *entered = *left = at;
      },
      [&](const xmlNode* n, size_t at) {
        if (strip_chrome && sectioning(n)) --sections;
        if (n == mark) *left = at;
      });
}

std::string text_in_scope(Node scope, bool strip_chrome) {
  Squashed out;
  gather_text(scope, strip_chrome, out);
  return out.take();
}

// Whether the one outermost article of a body that has no main element is
// its main text by its words: more than half of the words of the body's
// whole text lie inside it.
bool holds_most_words(Node body, Node article) {
  size_t entered = std::string::npos, left = std::string::npos;
  Squashed all;
  gather_text(body, false, all, article.raw(), &entered, &left);
  if (entered == std::string::npos) return false;  // not shown
  const size_t inside = word_count(std::string_view(all.str()).substr(entered, left - entered));
  return 2 * inside > word_count(all.str());
}

// The element body_text(root, main_only) reads and whether it leaves the
// page chrome out. The main text is the first main element, else the
// first element with role="main", else the one outermost article when it
// holds the page's first H1 or most of the body's words (a single small
// article, a function's block among the page's text, is no main text);
// else the whole body without its chrome. below(el, tag) is the first
// descendant of el with that tag in document order, as el.find(".//tag")
// gives it.
template <class Below>
std::pair<Node, bool> text_scope(Node root, bool main_only, Below below) {
  Node body = root;
  if (root.tag() != "body") {
    if (auto b = below(root, "body")) body = b;
  }
  if (!main_only) return {body, false};
  if (auto m = below(body, "main")) return {m, false};
  const xmlNode* top = body.raw();
  Node role_main, article;
  int articles = 0;        // outermost articles, up to two
  bool h1_inside = false;  // the first H1 lies inside the first outermost article
  if (!top || !top->doc || top->doc->type != XML_HTML_DOCUMENT_NODE) {
    // An XML document: its names and namespaces as XPath matches them.
    if (auto r = body.xpath(".//*[@role='main']"); !r.empty()) return {r[0], false};
    const auto outer = body.xpath(".//article[not(ancestor::article)]");
    articles = static_cast<int>(outer.size());
    if (articles == 1) {
      article = outer[0];
      if (auto h = body.xpath("(.//h1)[1]"); !h.empty())
        for (Node up = h[0]; up && up != body; up = up.parent())
          if (up == article) h1_inside = true;
    }
  } else {
    // One walk of body's elements in document order for the first with
    // role="main", the outermost article elements and the first H1 (what
    // the XPath of an XML document selects, in an HTML document, whose
    // names have no namespace), instead of several XPath passes over the
    // whole tree. `open` is the outermost article the walk is inside.
    const xmlNode* open = nullptr;
    bool h1_seen = false;
    const xmlNode* cur = top->children;
    while (cur) {
      if (cur->type == XML_ELEMENT_NODE) {
        const Node n(const_cast<xmlNode*>(cur));
        if (n.attr("role") == std::optional<std::string_view>("main")) {
          role_main = n;  // it wins over any article
          break;
        }
        const std::string_view tag = n.tag();
        if (!open && tag == "article") {
          open = cur;
          if (++articles == 1) article = n;
        } else if (!h1_seen && tag == "h1") {
          h1_seen = true;
          h1_inside = open && articles == 1;
        }
        if (cur->children) {
          cur = cur->children;
          continue;
        }
      }
      while (cur && !cur->next) {
        cur = cur->parent;
        if (cur == open) open = nullptr;
        if (cur == top) cur = nullptr;
      }
      if (cur) {
        if (cur == open) open = nullptr;
        cur = cur->next;
      }
    }
    if (role_main) return {role_main, false};
  }
  if (articles == 1 && (h1_inside || holds_most_words(body, article))) return {article, false};
  return {body, true};
}

std::pair<Node, bool> text_scope(Node root, bool main_only) {
  return text_scope(root, main_only,
                    [](Node el, std::string_view tag) { return el.find(tag == "body" ? ".//body" : ".//main"); });
}

// text_scope for an element of d: where d is a document of the active page
// view, its descendants are found in the page's kept element list (a
// binary search instead of a walk of the subtree).
std::pair<Node, bool> text_scope(const Document& d, Node root, bool main_only) {
  PageView* v = ViewScope::active();
  if (!v || !v->which(d)) return text_scope(root, main_only);
  const auto kept = elements(d);
  return text_scope(root, main_only, [&](Node el, std::string_view tag) {
    const auto at = kept->position(el);
    if (!at) return el.find(tag == "body" ? ".//body" : ".//main");
    const auto* list = kept->of_tag(tag);
    if (!list) return Node();
    const auto lo = std::upper_bound(list->begin(), list->end(), *at);
    return lo != list->end() && *lo < kept->end[*at] ? kept->all[*lo] : Node();
  });
}

// The scope of the main content's text of d, body_text(d.root(), true),
// made once per page.
std::pair<Node, bool> main_scope(const Document& d) {
  return per_document<std::pair<Node, bool>>(d, "base:main-scope", [&] {
    const Node r = d.root();
    return r ? text_scope(d, r, true) : std::pair<Node, bool>{Node(), true};
  });
}

}  // namespace

std::string body_text(Node root, bool main_only) {
  const auto [scope, strip_chrome] = text_scope(root, main_only);
  return text_in_scope(scope, strip_chrome);
}

std::string page_body_text(const Document& d, bool main_only) {
  const Node r = d.root();
  if (!r) return std::string();
  const auto [scope, strip_chrome] = main_only ? main_scope(d) : text_scope(d, r, false);
  return text_in_scope(scope, strip_chrome);
}

PageTexts page_body_texts(const Document& d, bool main_only) {
  PageTexts out;
  const Node r = d.root();
  if (!r) {
    out.main = std::string();
    if (!main_only) out.body = std::string();
    return out;
  }
  const auto [scope, strip_chrome] = text_scope(d, r, false);
  const auto [main, main_strip] = main_scope(d);
  if (main == scope && main_strip == strip_chrome) {
    out.main = text_in_scope(scope, strip_chrome);
    if (!main_only) out.body = out.main;
    return out;
  }
  // The main element lies below the body. Where neither text leaves page
  // chrome out, every element inside it is taken alike by both, so its text
  // is the piece of the body's text that the walk adds inside it, less the
  // one blank that may join it to the text before. The body's walk does not
  // enter it when it or an element around it is not shown.
  const bool alike = !strip_chrome && !main_strip && main;
  if (main_only && !alike) {
    out.main = text_in_scope(main, main_strip);
    return out;
  }
  size_t entered = std::string::npos, left = std::string::npos;
  Squashed body;
  gather_text(scope, strip_chrome, body, alike ? main.raw() : nullptr, &entered, &left);
  if (entered != std::string::npos) {
    std::string_view piece = std::string_view(body.str()).substr(entered, left - entered);
    if (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    out.main = std::string(piece);
  }
  out.body = body.take();
  return out;
}

bool main_text_is_of(const Document& d, Node el) {
  Node r = d.root();
  if (!r || !el) return false;
  const auto [main, strip_chrome] = main_scope(d);
  return !strip_chrome && main == text_scope(d, el, false).first;
}

namespace {
std::string_view attr_or(const Attrs& a, std::string_view k) {
  auto it = a.find(k);
  return it == a.end() ? std::string_view() : it->value;
}

}  // namespace

bool is_title(std::string_view tag, const Attrs&) { return tag == "title"; }

bool is_desc(std::string_view tag, const Attrs& a) {
  return tag == "meta" && core::text::lower(core::text::strip(attr_or(a, "name"))) == "description";
}

bool is_robots_meta(std::string_view tag, const Attrs& a) { return tag == "meta" && robots_name(attr_or(a, "name")); }

bool is_canonical(std::string_view tag, const Attrs& a) {
  return tag == "link" && rel_has(attr_or(a, "rel"), "canonical");
}

bool is_hreflang(std::string_view tag, const Attrs& a) {
  return tag == "link" && rel_has(attr_or(a, "rel"), "alternate") && a.count("hreflang");
}

bool SEO_TAG(std::string_view tag, const Attrs& a) {
  if (tag == "title" || tag == "base") return true;
  if (tag == "meta") {
    if (a.count("charset") || !attr_or(a, "http-equiv").empty()) return true;
    auto n = core::text::lower(attr_or(a, "name"));
    return n == "description" || n == "robots" || n == "viewport" || n.rfind("googlebot", 0) == 0;
  }
  return is_canonical(tag, a) || is_hreflang(tag, a);
}

bool lang_ok(std::string_view t) {
  static const core::regex::Regex re(
      R"(^(?:(?:[a-z]{2,3}(?:-[a-z]{3}){0,3}|[a-z]{4}|[a-z]{5,8})(?:-[a-z]{4})?(?:-(?:[a-z]{2}|[0-9]{3}))?)"
      R"((?:-(?:[a-z0-9]{5,8}|[0-9][a-z0-9]{3}))*(?:-[0-9a-wy-z](?:-[a-z0-9]{2,8})+)*(?:-x(?:-[a-z0-9]{1,8})+)?)"
      R"(|x(?:-[a-z0-9]{1,8})+)"
      R"(|en-gb-oed|i-ami|i-bnn|i-default|i-enochian|i-hak|i-klingon|i-lux|i-mingo|i-navajo|i-pwn|i-tao)"
      R"(|i-tay|i-tsu|sgn-be-fr|sgn-be-nl|sgn-ch-de)$)",
      core::regex::IGNORECASE);
  return re.search(t).has_value();
}

}  // namespace checks::base
