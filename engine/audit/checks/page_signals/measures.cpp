// The text measures: text blocks, placeholder text, syllables, Flesch
// reading ease, English text and scripts without spaces.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "checks/page_signals/page_signals.h"
#include "checks/page_signals/tables.h"
#include "core/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace checks::page_signals {

namespace {

using base::Node;

// Joins with one blank between the parts.
std::string join(const std::vector<std::string>& parts, std::string_view sep = " ") {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> text_blocks(const base::Document& d) {
  const Tables& T = tables();
  std::vector<std::string> out;
  std::vector<std::string> cur;
  auto cut = [&] {
    std::string s = join(core::text::split(join(cur)));
    cur.clear();
    if (!s.empty()) out.push_back(std::move(s));
  };
  Node root = d.root();
  if (!root) return out;
  Node body = root.tag() == "body" ? root : root.find(".//body");
  if (!body) body = root;

  // An explicit stack: any nesting depth is safe. A frame is entered once
  // and left once; leaving a block element closes its block.
  struct Frame {
    Node el;
    bool leaving;
    bool block;
  };
  std::vector<Frame> stack{{body, false, false}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.leaving) {
      if (f.block) cut();
      if (!(f.el == body))
        if (auto tail = f.el.tail(); tail && !tail->empty()) cur.push_back(std::move(*tail));
      continue;
    }
    std::string_view tag = f.el.is_element() ? f.el.tag() : std::string_view();
    if (tag.empty() || T.LOREM_SKIP.count(tag)) {
      if (!(f.el == body))
        if (auto tail = f.el.tail(); tail && !tail->empty()) cur.push_back(std::move(*tail));
      continue;
    }
    bool block = T.LOREM_BLOCK.count(tag) > 0;
    if (block) cut();
    if (auto text = f.el.text(); text && !text->empty()) cur.push_back(std::move(*text));
    stack.push_back({f.el, true, block});
    size_t mark = stack.size();
    for (Node ch : f.el.children()) stack.push_back({ch, false, false});
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  cut();
  return out;
}

std::string lorem_placeholder(const base::Document& d) {
  const Tables& T = tables();
  if (!T.LOREM.search(*base::visible_text(d))) return "";
  for (const std::string& block : text_blocks(d)) {
    for (const auto& m : T.LOREM.finditer(block)) {
      auto start = static_cast<size_t>(m.start()), end = static_cast<size_t>(m.end());
      std::string_view rest = std::string_view(block).substr(end);
      bool placeholder = T.LOREM_ON.match(rest).has_value();
      if (!placeholder) {
        std::string around = block.substr(0, start);
        around += rest;
        placeholder = !T.WORD.search(around);
      }
      if (!placeholder) continue;
      std::string_view from = std::string_view(block).substr(start);
      std::string snippet = core::text::cut(from, 80);
      if (core::text::length(from) > 80) snippet += "...";
      return snippet;
    }
  }
  return "";
}

namespace {

bool ascii(std::string_view w) {
  for (char ch : w)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// w in lower case into buf: by bytes when w is ASCII (the same result as
// core::text::lower, without its work), else through it.
const std::string& lowered(std::string_view w, std::string& buf) {
  if (!ascii(w)) return buf = core::text::lower(w);
  // In place in buf, whose room is kept from word to word.
  buf.assign(w);
  for (char& ch : buf) ch = core::text::ascii_lower(ch);
  return buf;
}

// The syllables of a word whose bytes read in lower case through `low`:
// vowel runs, less a silent final "e" (not in "le" or "ee").
template <class Low>
int syllables_by(std::string_view w, Low low) {
  auto vowel = [](char ch) {
    return ch == 'a' || ch == 'e' || ch == 'i' || ch == 'o' || ch == 'u' || ch == 'y';
  };
  int n = 0;
  bool in_run = false;
  for (char ch : w) {
    bool v = vowel(low(ch));
    if (v && !in_run) ++n;
    in_run = v;
  }
  const size_t k = w.size();
  const bool e = k >= 1 && low(w[k - 1]) == 'e';
  const bool le_or_ee = k >= 2 && (low(w[k - 2]) == 'l' || low(w[k - 2]) == 'e');
  if (e && !le_or_ee && n > 1) --n;
  return n < 1 ? 1 : n;
}

// The syllables of a word: an ASCII word read in lower case as it is
// scanned, without a lowered copy (nearly every word of an English text),
// any other through core::text::lower.
int syllables_of(std::string_view w, std::string& buf) {
  if (ascii(w)) return syllables_by(w, [](char ch) { return core::text::ascii_lower(ch); });
  return syllables_by(lowered(w, buf), [](char ch) { return ch; });
}

}  // namespace

int syllables(std::string_view w) {
  std::string buf;
  return syllables_of(w, buf);
}

namespace {

// What each byte is to the Flesch count: an ASCII word character (letter or
// digit), a vowel (a, e, i, o, u or y in either case), a sentence mark
// (. ! ?), a joiner of two words (' or -); bytes from 0x80 up are none.
enum : uint8_t { WORD_BYTE = 1, VOWEL_BYTE = 2, MARK_BYTE = 4, JOIN_BYTE = 8 };
constexpr std::array<uint8_t, 256> FLESCH_BYTES = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 128; ++b) {
    const char ch = core::text::ascii_lower(static_cast<char>(b));
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) t[b] |= WORD_BYTE;
    if (ch == 'a' || ch == 'e' || ch == 'i' || ch == 'o' || ch == 'u' || ch == 'y') t[b] |= VOWEL_BYTE;
    if (ch == '.' || ch == '!' || ch == '?') t[b] |= MARK_BYTE;
    if (ch == '\'' || ch == '-') t[b] |= JOIN_BYTE;
  }
  return t;
}();

// The masks of sixteen ASCII bytes that the Flesch count reads, bit k for
// byte k: word characters (letters and digits), vowels (a, e, i, o, u, y in
// either case), e's, the l's and e's together, sentence marks (. ! ?) and
// joiners (' and -). False when a byte is not ASCII or SSE2 is missing:
// the bytes are then read one by one.
struct FleschMasks {
  unsigned word, vowel, e, le, mark, join;
};

inline bool flesch_masks16(const char* p, FleschMasks& m) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (_mm_movemask_epi8(v) != 0) return false;
  // Signed compares are exact for ASCII; or-ing 0x20 folds the case of a
  // letter and turns no other byte into one.
  const __m128i low = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  const auto mask = [](__m128i x) { return static_cast<unsigned>(_mm_movemask_epi8(x)); };
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(low, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(low, _mm_set1_epi8('z' + 1)));
  const __m128i digit =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const __m128i e = is(low, 'e');
  const __m128i vowel =
      _mm_or_si128(_mm_or_si128(_mm_or_si128(is(low, 'a'), e), _mm_or_si128(is(low, 'i'), is(low, 'o'))),
                   _mm_or_si128(is(low, 'u'), is(low, 'y')));
  m.word = mask(_mm_or_si128(letter, digit));
  m.vowel = mask(vowel);
  m.e = mask(e);
  m.le = mask(_mm_or_si128(e, is(low, 'l')));
  m.mark = mask(_mm_or_si128(_mm_or_si128(is(v, '.'), is(v, '!')), is(v, '?')));
  m.join = mask(_mm_or_si128(is(v, '\''), is(v, '-')));
  return true;
#else
  (void)p, (void)m;
  return false;
#endif
}

// The bits from..to of a 16-bit mask (from <= to + 1, to < 16).
constexpr unsigned bits(unsigned from, unsigned to) { return ((2u << to) - 1) & ~((1u << from) - 1); }

// The set bits of a 16-bit mask, by a table of the bytes' counts: the
// machine's own count is not assumed.
constexpr std::array<uint8_t, 256> BYTE_BITS = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(std::popcount(b));
  return t;
}();
inline unsigned bits_in(unsigned x) { return BYTE_BITS[x & 0xFF] + BYTE_BITS[(x >> 8) & 0xFF]; }

// The highest set bit of a non-zero mask.
inline unsigned top_bit(unsigned x) { return 31 - static_cast<unsigned>(std::countl_zero(x)); }

}  // namespace

std::optional<double> flesch(std::string_view t) {
  // One pass over the text counts the words (base::for_each_word's), their
  // syllables and the sentences: the stretches between runs of sentence marks
  // that hold a letter, mark or digit. Sixteen ASCII bytes are read at once
  // from their masks, other bytes one by one. The vowel runs of an ASCII
  // word are counted as its bytes are read; a word with a character outside
  // ASCII is counted again through core::text::lower.
  size_t W = 0, S = 0;
  double Y = 0;
  bool spoken = false;                    // the current stretch holds a letter, mark or digit
  size_t start = std::string_view::npos;  // start of the current word
  bool plain = true;                      // the current word is ASCII
  int runs = 0;                           // its vowel runs so far
  bool vowel = false;                     // its last byte is a vowel
  std::string buf;
  const size_t n = t.size();
  auto word_at = [&](size_t p) {
    const auto b = static_cast<unsigned char>(t[p]);
    if (b < 0x80) return (FLESCH_BYTES[b] & WORD_BYTE) != 0;
    size_t len = 0;
    return base::word_char(core::text::decode_one(t, p, len));
  };
  // A word is counted where it starts and its syllables where it ends.
  auto end_word = [&](size_t end) {
    const std::string_view w = t.substr(start, end - start);
    start = std::string_view::npos;
    if (!plain) {
      Y += syllables_of(w, buf);
      return;
    }
    // As syllables_by: less a silent final "e" (not in "le" or "ee").
    const size_t k = w.size();
    const bool e = core::text::ascii_lower(w[k - 1]) == 'e';
    const bool le_or_ee =
        k >= 2 && (core::text::ascii_lower(w[k - 2]) == 'l' || core::text::ascii_lower(w[k - 2]) == 'e');
    if (e && !le_or_ee && runs > 1) --runs;
    Y += runs < 1 ? 1 : runs;
  };
  // Sixteen ASCII bytes at i at once; false, with nothing read, when they
  // are not ASCII or the last is a joiner after a word character (whether
  // it joins depends on the byte after them).
  auto block = [&](size_t& i) {
    FleschMasks m;
    if (!flesch_masks16(t.data() + i, m)) return false;
    const unsigned in = start != std::string_view::npos;
    const unsigned before = (m.word << 1) | in;  // a word character (or the open word) just before
    if ((m.join & before) >> 15) return false;
    // Inside a word at each byte: a word character, or a joiner between two.
    const unsigned inside = m.word | (m.join & before & (m.word >> 1));
    const unsigned starts = inside & ~((inside << 1) | in);
    // The vowels that open a run: after a byte that is no vowel (a word's
    // first byte follows one).
    const unsigned opens = m.vowel & ~((m.vowel << 1) | unsigned(in && vowel));
    W += bits_in(starts);
    unsigned closed = inside;  // the bytes of the words begun and ended here
    if (in) {
      // The open word goes on up to the first byte not inside.
      const auto len = static_cast<unsigned>(std::countr_zero(~inside));
      const unsigned own = len ? bits(0, len - 1) : 0;
      runs += static_cast<int>(bits_in(opens & own));
      if (len < 16) {
        end_word(i + len);
      } else {
        vowel = (m.vowel >> 15) & 1;
      }
      closed &= ~own;
    }
    if ((closed >> 15) & 1) {
      // The last word begun here goes on past the block.
      const unsigned from = top_bit(starts);
      const unsigned own = bits(from, 15);
      start = i + from;
      plain = true;
      runs = static_cast<int>(bits_in(opens & own));
      vowel = (m.vowel >> 15) & 1;
      closed &= ~own;
    }
    // A closed word's syllables are its vowel runs, one for a word without
    // a vowel, less a silent final e (after a byte other than l or e) in a
    // word of two runs or more. Adding its first byte to the bytes of a
    // word that are no vowels carries past the word only when it has none.
    const unsigned firsts = starts & closed;
    const unsigned voiceless = ((closed & ~m.vowel) + firsts) & ~closed;
    Y += bits_in(opens & closed) + bits_in(voiceless);
    for (unsigned b = closed & ~(closed >> 1) & m.e & ~(m.le << 1); b; b &= b - 1) {
      const auto k = static_cast<unsigned>(std::countr_zero(b));
      const unsigned own = opens & bits(top_bit(firsts & bits(0, k)), k);
      Y -= (own & (own - 1)) != 0;
    }
    // Each sentence mark closes a stretch that held a word character since
    // the mark before.
    unsigned seen = 0;  // the first byte after the last mark
    for (unsigned b = m.mark; b; b &= b - 1) {
      const auto k = static_cast<unsigned>(std::countr_zero(b));
      S += spoken || (m.word & bits(seen, k));
      spoken = false;
      seen = k + 1;
    }
    spoken = spoken || (m.word & ~((1u << seen) - 1));
    i += 16;
    return true;
  };
  for (size_t i = 0; i < n;) {
    if (i + 16 <= n && block(i)) continue;
    // Character by character up to the next block of sixteen.
    for (const size_t stop = std::min(n, i + 16); i < stop;) {
      const auto b = static_cast<unsigned char>(t[i]);
      if (b < 0x80) {
        uint8_t k = FLESCH_BYTES[b];
        if (k & WORD_BYTE) {
          spoken = true;
          if (start == std::string_view::npos) {
            ++W;
            start = i;
            plain = true;
            runs = 0;
            vowel = false;
          }
          // The run of ASCII word characters from here.
          do {
            const bool v = k & VOWEL_BYTE;
            runs += v && !vowel;
            vowel = v;
            if (++i == n) break;
            k = FLESCH_BYTES[static_cast<unsigned char>(t[i])];
          } while (k & WORD_BYTE);
          continue;
        }
        if (k & MARK_BYTE) {
          S += spoken;
          spoken = false;
        }
        if (start != std::string_view::npos) {
          // A joiner before a word character keeps the word going.
          if ((k & JOIN_BYTE) && i + 1 < n && word_at(i + 1)) {
            vowel = false;
          } else {
            end_word(i);
          }
        }
        ++i;
        continue;
      }
      size_t len = 0;
      const char32_t c = core::text::decode_one(t, i, len);
      if (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) spoken = true;
      if (base::word_char(c)) {
        if (start == std::string_view::npos) {
          ++W;
          start = i;
        }
        plain = false;
      } else if (start != std::string_view::npos) {
        if (c == U'\u2019' && i + len < n && word_at(i + len)) {
          plain = false;
        } else {
          end_word(i);
        }
      }
      i += len;
    }
  }
  if (start != std::string_view::npos) end_word(n);
  S += spoken;
  if (W < 50) return std::nullopt;
  if (S < 1) S = 1;
  double Wd = static_cast<double>(W), Sd = static_cast<double>(S);
  double score = 206.835 - 1.015 * (Wd / Sd);
  return score - 84.6 * (Y / Wd);
}

bool english_text(std::string_view t) {
  const std::string_view head = t.substr(0, core::text::cut_offset(t, 20000));
  const auto& E = tables().ENGLISH;
  // The common words are short ASCII: an ASCII word (which lowers to as
  // many bytes) longer than the longest cannot be one, and one of at most
  // eight bytes is looked for as its lowered bytes read as one number among
  // theirs, without a copy or a hash. Other words go through the set.
  struct Keys {
    std::vector<uint64_t> sorted;
    size_t longest = 0;
    bool packed = true;  // every common word fits in a number
  };
  auto pack = [](std::string_view w) {
    uint64_t k = 0;
    for (size_t i = 0; i < w.size(); ++i) k |= uint64_t{static_cast<unsigned char>(core::text::ascii_lower(w[i]))} << (8 * i);
    return k;
  };
  static const Keys K = [&] {
    Keys k;
    for (const auto& e : E) {
      k.longest = std::max(k.longest, e.size());
      if (e.size() > 8 || !ascii(e)) k.packed = false;
      else k.sorted.push_back(pack(e));
    }
    std::sort(k.sorted.begin(), k.sorted.end());
    return k;
  }();
  size_t n = 0, all = 0;
  std::string buf;
  base::for_each_word(head, [&](std::string_view w) {
    ++all;
    if (K.packed && ascii(w)) {
      if (w.size() <= K.longest && std::binary_search(K.sorted.begin(), K.sorted.end(), pack(w))) ++n;
      return;
    }
    if (E.count(lowered(w, buf))) ++n;
  });
  if (all == 0) return false;
  return static_cast<double>(n) >= 0.15 * static_cast<double>(all);
}

bool unspaced_char(char32_t c) {
  return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) ||
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

bool unspaced(std::string_view t) {
  // No character of those scripts is ASCII, so they are looked for first,
  // runs of sixteen ASCII bytes passed at once: a text without one in its
  // first 5,000 characters is no such text, whatever its letters.
  bool any = false;
  for (size_t i = 0, chars = 0; i < t.size() && chars < 5000 && !any;) {
#if defined(__SSE2__)
    if (i + 16 <= t.size() && chars + 16 <= 5000 &&
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i))) == 0) {
      i += 16;
      chars += 16;
      continue;
    }
#endif
    size_t len = 1;
    if (static_cast<unsigned char>(t[i]) >= 0x80) any = unspaced_char(core::text::decode_one(t, i, len));
    i += len;
    ++chars;
  }
  if (!any) return false;
  size_t letters = 0, u = 0, chars = 0;
  for (size_t i = 0; i < t.size() && chars < 5000; ++chars) {
    // An ASCII character is a letter only from A to Z, and never of a
    // script written without spaces.
    if (const auto b = static_cast<unsigned char>(t[i]); b < 0x80) {
      letters += (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t c = core::text::decode_one(t, i, len);
    i += len;
    if (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) ++letters;
    if (unspaced_char(c)) ++u;
  }
  if (letters == 0) return false;
  return static_cast<double>(u) > 0.3 * static_cast<double>(letters);
}

std::optional<double> main_flesch(const base::Document& d) {
  return base::per_document<std::optional<double>>(d, "page_signals:flesch-main",
                                                   [&] { return flesch(*base::main_text(d)); });
}

bool visible_unspaced(const base::Document& d) {
  return base::per_document<bool>(d, "page_signals:unspaced-body", [&] { return unspaced(*base::visible_text(d)); });
}

}  // namespace checks::page_signals
