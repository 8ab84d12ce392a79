#include "core/text.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace core::text {

char32_t decode_one(std::string_view s, size_t i, size_t& len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  len = 1;
  if (c < 0x80) return c;
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0xFFFD;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0xFFFD;
    const unsigned char cc = b(i + k);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (cc < l || cc > h) return 0xFFFD;
    cp = (cp << 6) | (cc & 0x3F);
    len = static_cast<size_t>(k) + 1;
  }
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string printable(std::string_view s, const Printable& how) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7F) {  // the common case: plain ASCII
      out += s[i++];
      continue;
    }
    size_t len = 1;
    const char32_t cp = decode_one(s, i, len);
    const bool invalid = cp == 0xFFFD && s.substr(i, len) != "\xEF\xBF\xBD";
    const bool control = cp < 0x20 ? how.keep.find(static_cast<char>(cp)) == std::string_view::npos
                                   : cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
    if (control && how.symbols && (cp < 0x20 || cp == 0x7F)) append_utf8(out, cp == 0x7F ? 0x2421 : 0x2400 + cp);
    else if (invalid || control || (how.bidi && bidi_control(cp))) out += "\xEF\xBF\xBD";
    else out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

bool file_text_changes(std::string_view s, bool bidi) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    if (b < 0x80) {
      if (b != '\t' && b != '\r' && b != '\n') return true;
      ++i;
      continue;
    }
    size_t len = 1;
    const char32_t cp = decode_one(s, i, len);
    if ((cp == 0xFFFD && s.substr(i, len) != "\xEF\xBF\xBD") || (cp >= 0x80 && cp <= 0x9F) ||
        (bidi && bidi_control(cp)))
      return true;
    i += len;
  }
  return false;
}

std::string file_text(std::string_view s, bool bidi) {
  if (!file_text_changes(s, bidi)) return std::string(s);
  return printable(s, {.keep = "\t\r\n", .bidi = bidi, .symbols = true});
}

std::string valid_utf8(std::string_view s) {
  // Most texts are well-formed already: one check and one copy.
  if (is_utf8(s, false)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      size_t j = i + 1;
      while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80) ++j;
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    size_t len;
    char32_t cp = decode_one(s, i, len);
    if (cp == 0xFFFD && !(len == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) out += "\xEF\xBF\xBD";
    else out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

namespace {

// One character of s at i: its code point and byte length, ASCII fast.
inline char32_t next_cp(std::string_view s, size_t i, size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  return decode_one(s, i, len);
}

// Line boundaries of str.splitlines other than \r (handled with \r\n).
inline bool is_line_break(char32_t c) {
  return c == '\n' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E ||
         c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The code points of a strip character set, decoded once per call.
struct CharSet {
  explicit CharSet(std::string_view chars) {
    for (size_t i = 0, len; i < chars.size(); i += len) cps.push_back(next_cp(chars, i, len));
  }
  bool has(char32_t c) const { return std::find(cps.begin(), cps.end(), c) != cps.end(); }
  std::u32string cps;
};

// [begin, end) of s once characters for which drop(c) holds are removed
// from the left (if left) and the right (if right).
template <class Pred>
std::string strip_by(std::string_view s, bool left, bool right, Pred drop) {
  size_t i = 0, len = 0;
  if (left) {
    while (i < s.size() && drop(next_cp(s, i, len))) i += len;
  }
  size_t end = i;
  if (right) {
    // An ASCII byte is always a character of its own (no sequence of bad
    // bytes takes one in): the ASCII characters at the end are dropped from
    // the back, and when the last one kept is ASCII the end is found without
    // reading the text from the front.
    size_t e = s.size();
    const auto ascii_at = [&](size_t k) { return static_cast<unsigned char>(s[k]) < 0x80; };
    while (e > i && ascii_at(e - 1) && drop(static_cast<char32_t>(static_cast<unsigned char>(s[e - 1])))) --e;
    if (e == i || ascii_at(e - 1)) {
      end = e;
    } else {
      for (size_t j = i; j < s.size(); j += len) {
        if (!drop(next_cp(s, j, len))) end = j + len;
      }
    }
  } else {
    end = s.size();
  }
  return std::string(s.substr(i, end - i));
}

}  // namespace

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0, len; i < s.size(); i += len) out.push_back(next_cp(s, i, len));
  return out;
}

namespace {

// Whether the eight bytes of s from i are all ASCII, each one character.
inline bool ascii8(std::string_view s, size_t i) {
  uint64_t b;
  std::memcpy(&b, s.data() + i, sizeof b);
  return (b & 0x8080808080808080ull) == 0;
}

}  // namespace

size_t length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0, len; i < s.size(); i += len, ++n) {
    while (i + 8 <= s.size() && ascii8(s, i)) {
      i += 8;
      n += 8;
    }
    if (i == s.size()) break;
    next_cp(s, i, len);
  }
  return n;
}

size_t cut_offset(std::string_view s, size_t n) {
  size_t i = 0, len;
  for (size_t k = 0; k < n && i < s.size(); ++k, i += len) {
    while (k + 8 <= n && i + 8 <= s.size() && ascii8(s, i)) {
      i += 8;
      k += 8;
    }
    if (k == n || i == s.size()) break;
    next_cp(s, i, len);
  }
  return i;
}

std::string cut(std::string_view s, size_t n) { return std::string(s.substr(0, cut_offset(s, n))); }

bool is_space(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0, len; i < s.size(); i += len) {
    if (!is_space(next_cp(s, i, len))) return false;
  }
  return true;
}

std::string strip(std::string_view s) {
  return strip_by(s, true, true, [](char32_t c) { return is_space(c); });
}
std::string lstrip(std::string_view s) {
  return strip_by(s, true, false, [](char32_t c) { return is_space(c); });
}
std::string rstrip(std::string_view s) {
  return strip_by(s, false, true, [](char32_t c) { return is_space(c); });
}
std::string strip(std::string_view s, std::string_view chars) {
  CharSet set(chars);
  return strip_by(s, true, true, [&](char32_t c) { return set.has(c); });
}
std::string lstrip(std::string_view s, std::string_view chars) {
  CharSet set(chars);
  return strip_by(s, true, false, [&](char32_t c) { return set.has(c); });
}
std::string rstrip(std::string_view s, std::string_view chars) {
  CharSet set(chars);
  return strip_by(s, false, true, [&](char32_t c) { return set.has(c); });
}

std::vector<std::string> split(std::string_view s, int maxsplit) {
  std::vector<std::string> out;
  size_t i = 0, len = 0;
  const auto skip_space = [&] {
    while (i < s.size() && is_space(next_cp(s, i, len))) i += len;
  };
  skip_space();
  while (i < s.size()) {
    if (maxsplit >= 0 && static_cast<int>(out.size()) == maxsplit) {
      // The rest keeps its inner and trailing white space, as in Python.
      out.emplace_back(s.substr(i));
      return out;
    }
    const size_t start = i;
    while (i < s.size() && !is_space(next_cp(s, i, len))) i += len;
    out.emplace_back(s.substr(start, i - start));
    skip_space();
  }
  return out;
}

size_t joined_words_length(std::string_view s) {
  size_t chars = 0, words = 0, len = 0;
  bool in_word = false;
  for (size_t i = 0; i < s.size(); i += len) {
    if (is_space(next_cp(s, i, len))) {
      in_word = false;
      continue;
    }
    if (!in_word) ++words;
    in_word = true;
    ++chars;
  }
  return words ? chars + words - 1 : 0;
}

std::vector<std::string_view> split_views(std::string_view s, size_t most) {
  std::vector<std::string_view> out;
  size_t i = 0, len = 0;
  while (out.size() < most) {
    while (i < s.size() && is_space(next_cp(s, i, len))) i += len;
    if (i >= s.size()) break;
    const size_t start = i;
    while (i < s.size() && !is_space(next_cp(s, i, len))) i += len;
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit) {
  if (sep.empty()) throw std::invalid_argument("empty separator");
  std::vector<std::string> out;
  size_t start = 0;
  while (maxsplit < 0 || static_cast<int>(out.size()) < maxsplit) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) break;
    out.emplace_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  out.emplace_back(s.substr(start));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

namespace {

// The line of s that starts at `start`: where it ends and where the next
// one starts (both s.size() for a last line with no boundary).
std::pair<size_t, size_t> line_at(std::string_view s, size_t start) {
  // The ASCII bytes that end a line, \r among them; every other ASCII byte
  // is a character of its own that ends none, so runs of them are passed at
  // one look-up a byte, without decoding.
  static constexpr auto ENDS = [] {
    std::array<bool, 128> a{};
    for (unsigned char b : {'\n', '\r', '\v', '\f', '\x1c', '\x1d', '\x1e'}) a[b] = true;
    return a;
  }();
  size_t i = start, len = 0;
  while (i < s.size()) {
    if (const auto b = static_cast<unsigned char>(s[i]); b < 0x80 && !ENDS[b]) {
      ++i;
      continue;
    }
    const char32_t c = next_cp(s, i, len);
    if (c == '\r') return {i, (i + 1 < s.size() && s[i + 1] == '\n') ? i + 2 : i + 1};
    if (is_line_break(c)) return {i, i + len};
    i += len;
  }
  return {s.size(), s.size()};
}

}  // namespace

std::vector<std::string> splitlines(std::string_view s, bool keepends) {
  std::vector<std::string> out;
  for (size_t start = 0; start < s.size();) {
    const auto [end, next] = line_at(s, start);
    out.emplace_back(s.substr(start, (keepends ? next : end) - start));
    start = next;
  }
  return out;
}

std::string_view next_line(std::string_view s, size_t& at) {
  if (at >= s.size()) {
    at = s.size();
    return {};
  }
  const auto [end, next] = line_at(s, at);
  const std::string_view line = s.substr(at, end - at);
  at = next;
  return line;
}

namespace {

enum class Case { lower, upper, fold };

std::string map_case(std::string_view s, Case which) {
  const bool ascii = std::all_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
  if (ascii) {
    std::string out(s);
    for (char& c : out) {
      if (which == Case::upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      } else {
        c = ascii_lower(c);
      }
    }
    return out;
  }
  // ICU wants well-formed input; bad bytes become U+FFFD first.
  const std::string valid = valid_utf8(s);
  std::string out;
  out.reserve(valid.size() + valid.size() / 8);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode err = U_ZERO_ERROR;
  const icu::StringPiece in(valid.data(), static_cast<int32_t>(valid.size()));
  switch (which) {
    case Case::lower: icu::CaseMap::utf8ToLower("", 0, in, sink, nullptr, err); break;
    case Case::upper: icu::CaseMap::utf8ToUpper("", 0, in, sink, nullptr, err); break;
    case Case::fold: icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, in, sink, nullptr, err); break;
  }
  if (U_FAILURE(err)) throw std::runtime_error(std::string("case mapping failed: ") + u_errorName(err));
  return out;
}

}  // namespace

namespace {

bool ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The position of the first byte from 0x80 up in s at or after from (s's
// size when none), eight bytes a step.
size_t first_wide(std::string_view s, size_t from) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = from;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (const uint64_t high = w & 0x8080808080808080ull) return i + static_cast<size_t>(std::countr_zero(high) / 8);
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

bool ascii_only(std::string_view s) { return first_wide(s, 0) == s.size(); }

// Appends s (ASCII) to out with its capitals lowered, eight bytes a step:
// a byte gets 0x20 added where it lies in 'A'..'Z'.
void append_ascii_lower(std::string& out, std::string_view s) {
  const size_t at = out.size();
  out.resize(at + s.size());
  char* d = out.data() + at;
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  constexpr uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    // Each byte is below 0x80: adding 0x80 - 'A' sets its high bit from
    // 'A' up, adding 0x80 - 'Z' - 1 from past 'Z' up; no byte carries.
    const uint64_t upper = ((w + (0x80 - 'A') * ONES) & ~(w + (0x80 - 'Z' - 1) * ONES)) & HIGH;
    w += upper >> 2;
    std::memcpy(d + i, &w, 8);
  }
  for (; i < n; ++i) d[i] = ascii_lower(p[i]);
}

}  // namespace

std::string lower(std::string_view s) {
  // Lower-casing looks past a character only for a final sigma, and that
  // context never crosses white space, which maps to itself: so the text
  // is lowered word by word, the ASCII words in place and each run of
  // words holding other bytes by the case map (a bad byte never joins the
  // white space beside it either).
  std::string out;
  size_t i = 0;
  size_t j = first_wide(s, 0);
  if (j == s.size()) {
    append_ascii_lower(out, s);
    return out;
  }
  out.reserve(s.size() + s.size() / 8);
  auto ascii_part = [&](size_t from, size_t to) { append_ascii_lower(out, s.substr(from, to - from)); };
  auto word_end = [&](size_t k) {
    while (k < s.size() && !ascii_blank(s[k])) ++k;
    return k;
  };
  while (i < s.size()) {
    if (j < i) j = first_wide(s, i);
    if (j == s.size()) {
      ascii_part(i, j);
      break;
    }
    size_t from = j;
    while (from > i && !ascii_blank(s[from - 1])) --from;
    ascii_part(i, from);
    // The run ends after the last of the following words that hold a byte
    // beyond ASCII.
    size_t to = word_end(j);
    for (;;) {
      size_t next = to;
      while (next < s.size() && ascii_blank(s[next])) ++next;
      const size_t end = word_end(next);
      if (next == end || ascii_only(s.substr(next, end - next))) break;
      to = end;
    }
    out += map_case(s.substr(from, to - from), Case::lower);
    i = to;
  }
  return out;
}

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    char32_t c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) c = decode_one(s, i, len);
    int t = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
    if (t != U_NT_DECIMAL && t != U_NT_DIGIT) return false;
    i += len;
  }
  return true;
}
std::string upper(std::string_view s) { return map_case(s, Case::upper); }
std::string casefold(std::string_view s) { return map_case(s, Case::fold); }

namespace {

struct Entity {
  std::string_view name;
  std::string_view value;
};

constexpr Entity kEntities[] = {
#include "core/html_entities.inc"
};

const std::string_view* find_entity(std::string_view name) {
  const auto* end = std::end(kEntities);
  const auto* it = std::lower_bound(std::begin(kEntities), end, name,
                                    [](const Entity& e, std::string_view n) { return e.name < n; });
  return it != end && it->name == name ? &it->value : nullptr;
}

// Numeric references whose code points HTML5 replaces.
char32_t charref_replacement(uint32_t n) {
  static constexpr char16_t kC1[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  if (n == 0) return 0xFFFD;
  if (n >= 0x80 && n <= 0x9F) return kC1[n - 0x80];
  return 0;
}

// Code points a numeric reference may not produce: they decode to nothing.
bool invalid_codepoint(uint32_t n) {
  return (n >= 0x1 && n <= 0x8) || n == 0xB || (n >= 0xE && n <= 0x1F) || (n >= 0x7F && n <= 0x9F) ||
         (n >= 0xFDD0 && n <= 0xFDEF) || (n & 0xFFFE) == 0xFFFE;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Decodes the reference at s[amp] == '&'; returns the bytes consumed (0 when
// no reference starts there) and appends its text.
size_t decode_reference(std::string_view s, size_t amp, std::string& out) {
  size_t i = amp + 1;
  if (i >= s.size()) return 0;
  if (s[i] == '#') {
    ++i;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    const size_t digits = i;
    uint32_t n = 0;
    constexpr uint32_t kBig = 0x110000;  // anything past U+10FFFF is the same
    while (i < s.size() && (hex ? is_hex(s[i]) : is_digit(s[i]))) {
      n = n * (hex ? 16 : 10) + static_cast<uint32_t>(hex_value(s[i]));
      if (n > kBig) n = kBig;
      ++i;
    }
    if (i == digits) return 0;
    if (i < s.size() && s[i] == ';') ++i;
    if (char32_t r = charref_replacement(n)) append_utf8(out, r);
    else if ((n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) append_utf8(out, 0xFFFD);
    else if (!invalid_codepoint(n)) append_utf8(out, n);
    return i - amp;
  }
  // A name: 1 to 32 characters other than \t \n \f space < & # ;, then an
  // optional semicolon; the longest known prefix of it is the reference.
  size_t len = 0;
  int count = 0;
  while (i < s.size() && count < 32) {
    const char c = s[i];
    if (c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';')
      break;
    next_cp(s, i, len);
    i += len;
    ++count;
  }
  if (count == 0) return 0;
  if (i < s.size() && s[i] == ';') ++i;
  const std::string_view name = s.substr(amp + 1, i - amp - 1);
  if (const auto* v = find_entity(name)) {
    out += *v;
    return i - amp;
  }
  // Names are ASCII, so only prefixes inside the leading ASCII part can match.
  size_t ascii = 0;
  while (ascii < name.size() && static_cast<unsigned char>(name[ascii]) < 0x80) ++ascii;
  for (size_t x = std::min(ascii, name.size() - 1); x >= 2; --x) {
    if (const auto* v = find_entity(name.substr(0, x))) {
      out += *v;
      return x + 1;
    }
  }
  return 0;
}

}  // namespace

std::string markup_escape(std::string_view s, std::string_view apostrophe) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += apostrophe; break;
      default: out += c;
    }
  }
  return out;
}

std::string html_unescape(std::string_view s) {
  size_t amp = s.find('&');
  if (amp == std::string_view::npos) return valid_utf8(s);
  std::string out;
  out.reserve(s.size());
  size_t done = 0;
  while (amp != std::string_view::npos) {
    out.append(s.substr(done, amp - done));
    const size_t used = decode_reference(s, amp, out);
    if (used == 0) {
      out += '&';
      done = amp + 1;
    } else {
      done = amp + used;
    }
    amp = s.find('&', done);
  }
  out.append(s.substr(done));
  return valid_utf8(out);
}

std::string percent_encode(std::string_view s, std::string_view safe) {
  bool keep[256] = {};
  for (int c = 'a'; c <= 'z'; ++c) keep[c] = keep[c - 'a' + 'A'] = true;
  for (int c = '0'; c <= '9'; ++c) keep[c] = true;
  for (unsigned char c : std::string_view("_.-~")) keep[c] = true;
  for (unsigned char c : safe) {
    if (c < 0x80) keep[c] = true;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (keep[c]) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  if (s.find('%') == std::string_view::npos) return valid_utf8(s);
  std::string bytes;
  bytes.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      bytes += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  return valid_utf8(bytes);
}

namespace {
bool printable(char32_t c) {
  if (c == ' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return false;
    default: return true;
  }
}
}  // namespace

std::string literal(std::string_view s) {
  const bool single = s.find('\'') != std::string_view::npos;
  const char q = single && s.find('"') == std::string_view::npos ? '"' : '\'';
  std::string out;
  out.reserve(s.size() + 2);
  out += q;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7f) {
      if (b == '\\' || b == static_cast<unsigned char>(q)) out += '\\';
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    size_t len = 1;
    const char32_t c = b < 0x80 ? b : decode_one(s, i, len);
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (printable(c)) append_utf8(out, c);
    else {
      char buf[16];
      const unsigned v = static_cast<unsigned>(c);
      if (v < 0x100) std::snprintf(buf, sizeof buf, "\\x%02x", v);
      else if (v < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", v);
      else std::snprintf(buf, sizeof buf, "\\U%08x", v);
      out += buf;
    }
    i += len;
  }
  out += q;
  return out;
}

std::string group_thousands(int64_t n) {
  const bool neg = n < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char buf[32];
  int pos = sizeof buf, digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) buf[--pos] = ',';
    buf[--pos] = static_cast<char>('0' + u % 10);
    u /= 10;
    ++digits;
  } while (u != 0);
  if (neg) buf[--pos] = '-';
  return std::string(buf + pos, sizeof buf - static_cast<size_t>(pos));
}

std::string format_g(double x, int precision) {
  if (std::isnan(x)) return "nan";
  if (precision < 1) precision = 1;
  const int n = std::snprintf(nullptr, 0, "%.*g", precision, x);
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, "%.*g", precision, x);
  return out;
}
bool is_utf8(std::string_view s, bool allow_cut_end) {
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Thirty-two ASCII bytes at a time (a page's markup is mostly ASCII),
    // then eight.
    while (i + 32 <= n) {
      uint64_t w[4];
      std::memcpy(w, s.data() + i, 32);
      if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
      i += 32;
    }
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    for (size_t k = 1; k <= need; ++k) {
      if (i + k >= n) return allow_cut_end;  // every byte so far was right
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
    }
    i += need + 1;
  }
  return true;
}

double round_to(double x, int n) {
  if (!std::isfinite(x)) return x;
  // printf's conversion rounds the exact binary value, ties to even.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", n, x);
  return std::strtod(buf, nullptr);
}

namespace {

// CRC-32 tables for eight bytes at a time: zlib's call costs more than the
// work on the short texts (a few words) that are most of what is checked.
struct Crc8 {
  uint32_t t[8][256];
  Crc8() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

uint32_t crc32_short(std::string_view bytes) {
  static const Crc8 tab;
  const auto& t = tab.t;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  uint32_t c = 0xFFFFFFFFu;
  for (; n >= 8; b += 8, n -= 8) {
    const uint32_t lo = (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24) ^ c;
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][b[4]] ^ t[2][b[5]] ^
        t[1][b[6]] ^ t[0][b[7]];
  }
  for (; n > 0; --n) c = t[0][(c ^ *b++) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace

uint32_t crc32(std::string_view bytes) {
  if (bytes.size() < 256) return crc32_short(bytes);
  uLong c = ::crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: feed large inputs in pieces.
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    c = ::crc32(c, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<uint32_t>(c);
}

Sha1 sha1(std::string_view bytes) {
  Sha1 md{};
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md.data(), &n, EVP_sha1(), nullptr) != 1 || n != md.size())
    throw std::runtime_error("SHA-1 is not available");
  return md;
}

std::string hex(const Sha1& digest) {
  std::string out(2 * digest.size(), '0');
  hex_into(digest.data(), digest.size(), out.data());
  return out;
}

void hex_into(const unsigned char* bytes, size_t n, char* out) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = HEX[bytes[i] >> 4];
    out[2 * i + 1] = HEX[bytes[i] & 15];
  }
}

bool lower_hex_bytes(std::string_view text, unsigned char* out) {
  if (text.size() % 2) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return true;
}

std::string sha1_hex(std::string_view bytes) { return hex(sha1(bytes)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

namespace {

// The digits of s with single underscores between them, copied into out
// without the underscores; false for an empty run, a leading, trailing or
// doubled underscore, or any other byte.
bool digit_run(std::string_view s, std::string& out) {
  if (s.empty() || s.front() == '_' || s.back() == '_') return false;
  char prev = 0;
  for (char c : s) {
    if (c == '_') {
      if (prev == '_') return false;
    } else if (c >= '0' && c <= '9') {
      out += c;
    } else {
      return false;
    }
    prev = c;
  }
  return true;
}

}  // namespace

std::optional<long long> parse_int(std::string_view s) {
  const std::string t = strip(s);
  std::string_view v = t;
  bool neg = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  std::string digits;
  if (!digit_run(v, digits)) return std::nullopt;
  // Accumulated as a negative number, whose range holds LLONG_MIN.
  long long n = 0;
  constexpr long long lowest = std::numeric_limits<long long>::min();
  for (char c : digits) {
    const int d = c - '0';
    if (n < (lowest + d) / 10) return std::nullopt;
    n = n * 10 - d;
  }
  if (!neg) {
    if (n == lowest) return std::nullopt;
    n = -n;
  }
  return n;
}

std::optional<double> parse_number(std::string_view s, bool python_specials) {
  const std::string t = strip(s);
  std::string_view v = t;
  std::string text;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    text += v[0];
    v.remove_prefix(1);
  }
  if (python_specials) {
    const std::string word = ascii_lower(v);
    if (word == "inf" || word == "infinity")
      return text == "-" ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
  }
  // Mantissa: digits, digits "." digits, digits ".", or "." digits.
  const size_t e = v.find_first_of("eE");
  std::string_view mant = v.substr(0, e);
  const size_t dot = mant.find('.');
  std::string_view whole = mant.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
  if (whole.empty() && frac.empty()) return std::nullopt;
  if (!whole.empty() && !digit_run(whole, text)) return std::nullopt;
  if (dot != std::string_view::npos) {
    text += '.';
    if (!frac.empty() && !digit_run(frac, text)) return std::nullopt;
  }
  if (e != std::string_view::npos) {
    std::string_view exp = v.substr(e + 1);
    text += 'e';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
      text += exp[0];
      exp.remove_prefix(1);
    }
    if (!digit_run(exp, text)) return std::nullopt;
  }
  // The text is now a plain decimal that strtod reads whole (the program
  // runs in the "C" locale: the point is ".").
  const double d = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(d)) {
    if (!python_specials) return std::nullopt;
  }
  return d;
}

}  // namespace core::text
