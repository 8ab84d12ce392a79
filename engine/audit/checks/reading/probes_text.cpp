// Probes of page text: troubleshooting and explanatory pages, walls of text
// and hard main text, and the wording probes (hype, unexplained capitals,
// sections that open with a pronoun, repeated sentence starts).
#include <unicode/uchar.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#include "checks/page_signals/page_signals.h"
#include "checks/reading/probes.h"

namespace checks::reading {

namespace {

// The high bit of each byte of x that is an ASCII capital.
inline uint64_t capitals8(uint64_t x) { return in_range8(x, 'A', 'Z'); }

// Each section as "## ", its title, a line feed and its text's first n
// characters, joined by line feeds.
std::string section_blocks(const std::vector<Section>& secs, size_t n, size_t most = SIZE_MAX) {
  std::vector<std::string> blocks;
  for (size_t i = 0; i < secs.size() && i < most; ++i)
    blocks.push_back("## " + secs[i].first + "\n" + tx::cut(secs[i].second, n));
  return tx::join(blocks, "\n");
}

}  // namespace

namespace {

// The offset of the first . ! or ? at or after i (t.size() when none),
// eight bytes tested at once: a byte equal to a mark leaves a zero byte
// after the xor, and the lowest high bit the zero-byte test sets is exact.
size_t next_mark(std::string_view t, size_t i) {
  constexpr uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
  auto zero_bytes = [](uint64_t x) { return (x - ONES) & ~x & HIGH; };
  for (; i + 8 <= t.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, t.data() + i, 8);
    const uint64_t m = zero_bytes(x ^ ('.' * ONES)) | zero_bytes(x ^ ('!' * ONES)) | zero_bytes(x ^ ('?' * ONES));
    if (m) return i + static_cast<size_t>(std::countr_zero(m)) / 8;
  }
  while (i < t.size() && t[i] != '.' && t[i] != '!' && t[i] != '?') ++i;
  return i;
}

}  // namespace

std::vector<std::string_view> sentences(std::string_view t) {
  // The runs of white space right after a sentence mark are the cuts (what
  // the pattern (?<=[.!?])\s+ finds), found by a scan: the marks are ASCII.
  // The pattern's \s is str.isspace and U+180E MONGOLIAN VOWEL SEPARATOR.
  std::vector<std::string_view> out;
  size_t last = 0, i = 0, len = 1;
  auto space_at = [&](size_t k) {
    const auto b = static_cast<unsigned char>(t[k]);
    len = 1;
    if (b < 0x80) return tx::is_space(b);
    const char32_t c = tx::decode_one(t, k, len);
    return tx::is_space(c) || c == U'\u180E';
  };
  while ((i = next_mark(t, i)) < t.size()) {
    size_t end = ++i;
    while (end < t.size() && space_at(end)) end += len;
    if (end == i) continue;
    out.push_back(t.substr(last, i - last));
    last = i = end;
  }
  out.push_back(t.substr(last));
  return out;
}

namespace {

// Python's str.isupper: a cased letter, and none in lower or title case.
bool in_capitals(std::string_view w) {
  bool cased = false;
  for (size_t i = 0; i < w.size();) {
    size_t len = 1;
    const auto c = static_cast<UChar32>(tx::decode_one(w, i, len));
    if (u_islower(c) || u_istitle(c)) return false;
    if (u_isupper(c)) cased = true;
    i += len;
  }
  return cased;
}

// Whether t writes `word` out: the word followed by optional white space
// and "(", or standing inside parentheses with optional white space around
// it, anywhere on the page (the searches "word\s*\(" and "\(\s*word\s*\)",
// made with plain text search: one pass per candidate, no pattern to build).
bool expanded(std::string_view t, std::string_view word) {
  auto space_at = [&](size_t i, size_t& len) { return i < t.size() && tx::is_space(tx::decode_one(t, i, len)); };
  for (size_t at = t.find(word); at != std::string_view::npos; at = t.find(word, at + 1)) {
    size_t i = at + word.size(), len = 1;
    while (space_at(i, len)) i += len;
    if (i < t.size() && t[i] == '(') return true;
    if (i >= t.size() || t[i] != ')') continue;
    size_t j = at;  // back over white space to an opening parenthesis
    while (j > 0) {
      size_t k = j - 1;
      while (k > 0 && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80) --k;
      if (!space_at(k, len) || k + len != j) break;
      j = k;
    }
    if (j > 0 && t[j - 1] == '(') return true;
  }
  return false;
}

}  // namespace

namespace {

// Each byte's kind for the word scan: 1 an ASCII byte that is no white
// space (inside a word), 0 ASCII white space, 2 a byte outside ASCII (its
// character is decoded and tested).
constexpr auto WORD_BYTE = [] {
  std::array<unsigned char, 256> k{};
  for (unsigned b = 0; b < 256; ++b) k[b] = b >= 0x80 ? 2 : tx::is_space(static_cast<char32_t>(b)) ? 0 : 1;
  return k;
}();

}  // namespace

namespace {

// leading_words without the words: ASCII is read sixteen bytes at a time,
// a word counted where a byte that is no white space follows one that is
// (or opens the text); a block with a byte outside ASCII is read character
// by character.
size_t count_leading(std::string_view s, size_t most) {
  const size_t size = s.size();
  size_t n = 0, i = 0;
  bool in_word = false;
  while (i < size && n < most) {
#if defined(__SSE2__)
    if (i + 16 <= size) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      if (_mm_movemask_epi8(v) == 0) {
        // ASCII white space: the blank, tab to carriage return, and the
        // file, group, record and unit separators.
        auto within = [&](char lo, char hi) {
          return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                               _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
        };
        const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), within('\t', '\r')),
                                           within('\x1c', '\x1f'));
        const unsigned word = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFF;
        const unsigned starts = word & ~((word << 1) | (in_word ? 1u : 0u));
        n += static_cast<size_t>(std::popcount(starts));
        in_word = (word >> 15) & 1;
        i += 16;
        continue;
      }
    }
#endif
    const auto k = WORD_BYTE[static_cast<unsigned char>(s[i])];
    size_t len = 1;
    const bool space = k == 0 || (k == 2 && tx::is_space(tx::decode_one(s, i, len)));
    if (!space && !in_word) ++n;
    in_word = !space;
    i += len;
  }
  return std::min(n, most);
}

}  // namespace

size_t leading_words(std::string_view s, size_t most, std::string_view* out) {
  if (!out) return count_leading(s, most);
  const size_t size = s.size();
  auto kind = [&](size_t pos) { return WORD_BYTE[static_cast<unsigned char>(s[pos])]; };
  // Whether the character outside ASCII at pos is white space; len its bytes.
  auto wide_space = [&](size_t pos, size_t& len) { return tx::is_space(tx::decode_one(s, pos, len)); };
  size_t n = 0, i = 0, len = 1;
  while (n < most) {
    while (i < size) {
      const auto k = kind(i);
      if (k == 1) break;
      if (k == 0) ++i;
      else if (wide_space(i, len)) i += len;
      else break;
    }
    if (i >= size) break;
    const size_t start = i;
    while (i < size) {
      const auto k = kind(i);
      if (k == 1) ++i;
      else if (k == 0 || wide_space(i, len)) break;
      else i += len;
    }
    if (out) out[n] = s.substr(start, i - start);
    ++n;
  }
  return n;
}

bool sentence_start(std::string_view s, std::string& key) {
  std::array<std::string_view, 8> w;
  if (leading_words(s, w.size(), w.data()) < w.size()) return false;
  const size_t from = static_cast<size_t>(w[0].data() - s.data());
  const std::string_view span = s.substr(from, static_cast<size_t>(w[7].data() - s.data()) + w[7].size() - from);
  key.clear();
  if (std::all_of(span.begin(), span.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
    // ASCII lowers byte by byte, so the words stay where they are.
    for (const auto word : w) {
      if (!key.empty()) key += ' ';
      for (const char ch : word) key += tx::ascii_lower(ch);
    }
    return true;
  }
  // Lower case keeps white space where it is, so lowering the eight words
  // as one span gives the same words; a character may change its length
  // when lowered, so the words are found again in the lowered span.
  const std::string low = tx::lower(span);
  for (const auto word : tx::split_views(low)) {
    if (!key.empty()) key += ' ';
    key += word;
  }
  return true;
}

Result p_trouble(base::Crawl& c, const std::string& u, const Document& d) {
  static const Regex TROUBLE(R"(\b(troubleshoot\w*|error|not working|fix|problem|issue)s?\b)", IGNORECASE);
  std::vector<std::string> heads;
  for (const Node& e : tagged_any(d, {"h1", "h2"})) heads.push_back(base::text(e));
  const std::string h = stored_title(c, u) + " " + tx::join(heads, " ");
  if (!found(TROUBLE, h)) return std::nullopt;
  return Finding{"a troubleshooting page", clip(section_blocks(*sections(d), 300))};
}

Result p_explain(base::Crawl& c, const std::string& u, const Document& d) {
  static const Regex EXPLAIN(R"(\b(how|what|why|guide|explained|introduction|basics)\b)", IGNORECASE);
  const std::string h =
      stored_title(c, u) + " " + h1_text(d);
  if (!found(EXPLAIN, h)) return std::nullopt;
  return Finding{"an explanatory page", clip(*main_text(d))};
}

Result p_walls(base::Crawl&, const std::string&, const Document& d) {
  std::vector<const std::string*> walls;
  const auto paras = main_paragraphs(d);
  // 151 words take at least 151 bytes and 150 blanks between them.
  for (const std::string& t : *paras)
    if (t.size() >= 301 && leading_words(t, 151) > 150) walls.push_back(&t);
  if (!walls.empty())
    return Finding{counted(walls.size(), "paragraph") + " over 150 words (a Vekra cut)", clip(*walls[0])};
  if (!english(d)) return std::nullopt;
  const auto score = page_signals::main_flesch(d);
  if (!score || *score >= 50) return std::nullopt;
  const auto kept_text = main_text(d);
  const std::string& t = *kept_text;
  // The nearest whole number, an exact tie going to the even neighbour.
  const auto whole = static_cast<long long>(std::nearbyint(*score));
  return Finding{"main text with a Flesch reading ease of " + std::to_string(whole) +
                     " (scores under 50 are read as 'Difficult' or harder)",
                 clip(t)};
}

Result p_hype(base::Crawl&, const std::string&, const Document& d) {
  const Regex& HYPE = patterns().HYPE;
  const auto kept_text = main_text(d);
  const std::string& t = *kept_text;
  // Most texts hold none of the words every hype phrase holds.
  if (!may_match(t, HYPE_WORDS)) return std::nullopt;
  std::set<std::string> words;
  for (const auto& m : find_all(HYPE, t)) words.insert(tx::lower(m.view()));
  if (words.empty()) return std::nullopt;
  std::vector<std::string> five(words.begin(), words.end());
  if (five.size() > 5) five.resize(5);
  std::vector<std::string> hyped;
  for (const auto s : sentences(t))
    if (found(HYPE, s)) hyped.emplace_back(s);
  return Finding{"hype words: " + tx::join(five, ", "),
                 clip("SENTENCES WITH HYPE WORDS:\n" + head(tx::join(hyped, "\n"), 1000) + "\nPAGE TEXT: " + t)};
}

std::vector<std::pair<size_t, size_t>> acronym_spans(std::string_view t) {
  const Regex& re = patterns().ACRONYM;
  const size_t n = t.size();
  auto capital = [&](size_t i) { return i < n && t[i] >= 'A' && t[i] <= 'Z'; };
  auto ascii_word = [](unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
  };
  // A match opens with two to six ASCII capitals after a word boundary and
  // ends, after an optional s, at one: so a run of capitals longer than six,
  // or one followed by an ASCII word character, starts none. A byte outside
  // ASCII on either side is left to the pattern.
  auto may_start = [&](size_t q) {
    if (!capital(q + 1) || core::regex::after_ascii_word(t, q)) return false;
    size_t j = q + 2;
    while (capital(j)) ++j;
    if (j - q > 6) return false;
    if (j < n && t[j] == 's') ++j;
    return j >= n || !ascii_word(static_cast<unsigned char>(t[j]));
  };
  std::vector<std::pair<size_t, size_t>> out;
  try {
    for (size_t q = 0; q < n;) {
      // The next capital, eight bytes at a time.
      while (q + 8 <= n) {
        uint64_t x;
        std::memcpy(&x, t.data() + q, 8);
        if (const uint64_t m = capitals8(x)) {
          q += static_cast<size_t>(std::countr_zero(m)) / 8;
          break;
        }
        q += 8;
      }
      while (q < n && !capital(q)) ++q;
      if (q >= n) break;
      if (may_start(q))
        if (auto m = re.match(t, q)) {
          out.emplace_back(static_cast<size_t>(m->start()), static_cast<size_t>(m->end()));
          q = std::max(static_cast<size_t>(m->end()), static_cast<size_t>(m->start()) + 1);
          continue;
        }
      ++q;
    }
  } catch (const core::regex::LimitError&) {
    return {};
  }
  return out;
}

Result p_acronyms(base::Crawl&, const std::string&, const Document& d) {
  const auto kept_text = main_text(d);
  const std::string& t = *kept_text;
  // The candidates first (few on most pages), then one pass over the words
  // for those written elsewhere in ordinary case.
  std::vector<std::string> cands;
  std::set<std::string, std::less<>> seen;
  for (const auto& [start, end] : acronym_spans(t)) {
    std::string cand(t.substr(start, end - start));
    if (!seen.insert(cand).second) continue;
    if (COMMON().count(tx::rstrip(cand, "s")) || SHOUTED().count(cand)) continue;
    cands.push_back(std::move(cand));
  }
  if (cands.empty()) return std::nullopt;
  // A candidate is ASCII capitals, so a word can only lower to it when it
  // is ASCII of the same length or holds other characters (lowered in full).
  // Such an ASCII word's bytes, ASCII capitals lowered, are the candidate's:
  // with at most eight of them both read as one number, and most words are
  // passed over by a search among the candidates' numbers, without a copy.
  std::set<std::string, std::less<>> lowered;
  size_t longest = 0;
  auto packed = [](std::string_view w) {
    uint64_t k = 0;
    for (size_t i = 0; i < w.size(); ++i) k |= uint64_t{static_cast<unsigned char>(tx::ascii_lower(w[i]))} << (8 * i);
    return k;
  };
  std::vector<uint64_t> keys;
  // The candidates' first letters, lowered (bit k for 'a' + k): a word
  // whose first byte is ASCII lowers to a candidate only when that byte,
  // lowered, is one of them (the case map lowers an ASCII letter to its
  // ASCII lower case whatever follows), which passes over most words at
  // their first byte.
  uint32_t firsts = 0;
  bool by_first = true;
  for (const auto& cand : cands) {
    lowered.insert(tx::ascii_lower(cand));
    longest = std::max(longest, cand.size());
    keys.push_back(packed(cand));
    const char f = tx::ascii_lower(cand[0]);
    if (f >= 'a' && f <= 'z') firsts |= uint32_t{1} << (f - 'a');
    else by_first = false;  // a candidate opening with no letter: no word is passed over by its first byte
  }
  const bool by_key = longest <= 8;
  std::sort(keys.begin(), keys.end());
  std::set<std::string, std::less<>> ordinary;
  std::string buf;
  base::for_each_word(t, [&](std::string_view w) {
    if (const auto b = static_cast<unsigned char>(w[0]); by_first && b < 0x80) {
      const char l = tx::ascii_lower(static_cast<char>(b));
      if (l < 'a' || l > 'z' || !((firsts >> (l - 'a')) & 1)) return;
    }
    const bool ascii = std::all_of(w.begin(), w.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (ascii && w.size() > longest) return;
    if (ascii && by_key && !std::binary_search(keys.begin(), keys.end(), packed(w))) return;
    buf = ascii ? tx::ascii_lower(w) : tx::lower(w);
    if (lowered.count(buf) && !ordinary.count(buf) && !in_capitals(w)) ordinary.insert(buf);
  });
  std::vector<std::string> kept;
  for (auto& cand : cands) {
    if (ordinary.count(tx::ascii_lower(cand)) || expanded(t, cand)) continue;
    kept.push_back(std::move(cand));
  }
  if (kept.empty()) return std::nullopt;
  if (kept.size() > 6) kept.resize(6);
  return Finding{"words in capitals (acronyms, or words set in capitals for emphasis) with no expansion nearby: " +
                     tx::join(kept, ", "),
                 clip(t)};
}

Result p_pronoun(base::Crawl&, const std::string&, const Document& d) {
  static const Regex PRONOUN(R"((this|it|they|these|those|that)\b)", IGNORECASE);
  std::vector<Section> openers;
  const auto secs = sections(d);
  for (const auto& s : *secs) {
    if (s.first.empty()) continue;
    if (core::regex::match_or_none(PRONOUN, s.second)) openers.push_back(s);
  }
  if (openers.empty()) return std::nullopt;
  return Finding{counted(openers.size(), "section") + " opening with a pronoun", clip(section_blocks(openers, 300, 5))};
}

namespace {

// A start's key is hashed eight bytes at a time, ASCII capitals lowered as
// they are read (a key is lowered already, so lowering again changes
// nothing): the span of a start that reads as its own key and the key made
// for it hash the same.
inline uint64_t load_tail(const char* p, size_t n) {
  uint64_t x = 0;
  std::memcpy(&x, p, n);
  return x;
}
inline uint64_t ascii_lowered(uint64_t x) { return x | (capitals8(x) >> 2); }
uint64_t key_hash(std::string_view k) {
  constexpr uint64_t MUL = 0x9E3779B97F4A7C15ULL;
  uint64_t h = k.size() * MUL;
  size_t i = 0;
  for (; i + 8 <= k.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, k.data() + i, 8);
    h = (h ^ ascii_lowered(x)) * MUL;
    h ^= h >> 29;
  }
  if (i < k.size()) {
    h = (h ^ ascii_lowered(load_tail(k.data() + i, k.size() - i))) * MUL;
    h ^= h >> 29;
  }
  return h;
}

// Each byte's kind for the quick reading of a start: 0 an ASCII byte that
// is no white space (inside a word), 1 the blank, 2 any other byte (other
// ASCII white space or control, or outside ASCII: the start is read the
// long way).
constexpr auto START_BYTE = [] {
  std::array<unsigned char, 256> k{};
  for (unsigned b = 0; b < 256; ++b) k[b] = b == ' ' ? 1 : (b < 0x20 || b >= 0x80) ? 2 : 0;
  return k;
}();

// The hash of the key sentence_start(s, key) makes, false when s has fewer
// than eight words. When the first eight words are ASCII with one blank
// between each two (as in a squashed text), the span they fill is their key
// and is hashed as it is; else the key is made (in key) and hashed.
bool start_hash(std::string_view s, std::string& key, uint64_t& h) {
  const size_t size = s.size();
  size_t i = 0;
  while (i < size && WORD_BYTE[static_cast<unsigned char>(s[i])] == 0) ++i;
  if (i >= size) return false;
  const size_t from = i;
  int blanks = 0;
  bool plain = START_BYTE[static_cast<unsigned char>(s[i])] == 0;
  // Eight bytes at a time while eight are left: the blanks (each must be
  // followed by a byte that opens a word) and the first byte of kind 2.
  constexpr uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL, LOW = ~HIGH;
  while (plain && i + 8 <= size) {
    uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    // High bit of each byte outside ASCII or below ' ', and of each blank.
    const uint64_t bad = (x | ~((x & LOW) + (0x80 - 0x20) * ONES)) & HIGH;
    const uint64_t t = x ^ (' ' * ONES);
    const uint64_t all_blanks = ~(((t & LOW) + LOW) | t | LOW);
    // Only the blanks before the first bad byte count.
    const uint64_t bl = bad ? all_blanks & ((bad & (~bad + 1)) - 1) : all_blanks;
    const int n = std::popcount(bl);
    if (blanks + n >= 8) {
      // The eighth blank is here: the span ends at it, and each blank
      // before it must be followed by a byte that opens a word.
      uint64_t m = bl;
      for (int k = blanks + 1; k < 8; ++k) m &= m - 1;
      const int bit = std::countr_zero(m);
      const uint64_t before = bl & ((uint64_t(1) << bit) - 1);
      if (before & ((all_blanks | bad) >> 8)) {
        plain = false;
        break;
      }
      i += static_cast<size_t>(bit / 8);
      blanks = 8;
      break;
    }
    // A blank followed by a blank or a bad byte, within the eight or after
    // them.
    if ((bl & ((all_blanks | bad) >> 8)) || bad) {
      plain = false;
      break;
    }
    if (bl >> 63 && (i + 8 >= size || START_BYTE[static_cast<unsigned char>(s[i + 8])] != 0)) {
      plain = false;
      break;
    }
    blanks += n;
    i += 8;
  }
  for (; plain && blanks < 8 && i < size; ++i) {
    const unsigned char k = START_BYTE[static_cast<unsigned char>(s[i])];
    if (k == 0) continue;
    // A blank ends a word; the next byte must open one.
    if (k == 2 || i + 1 >= size || START_BYTE[static_cast<unsigned char>(s[i + 1])] != 0) plain = false;
    else if (++blanks == 8) break;
  }
  if (plain) {
    // Eight words end at the eighth blank or at the end of the text.
    if (blanks < 7) return false;
    h = key_hash(s.substr(from, i - from));
    return true;
  }
  if (!sentence_start(s, key)) return false;
  h = key_hash(key);
  return true;
}

}  // namespace

bool repeats_start(std::string_view t) {
  const auto cut = sentences(t);
  // Open addressing by the starts' hashes, each slot with the sentence it
  // came from; sentences whose hashes are equal are compared by their keys,
  // so two starts that only share a hash are no repetition.
  // The table is the thread's own for the next texts, up to a size: the
  // table of a text of megabytes (24 bytes a sentence, twice over) goes with
  // its text, not kept by every worker that met such a page for the rest of
  // the run.
  thread_local std::vector<std::pair<uint64_t, std::string_view>> slots;
  constexpr size_t KEPT_SLOTS = size_t{1} << 14;
  size_t size = 16;
  while (size < 2 * cut.size()) size *= 2;
  slots.assign(size, {0, {}});
  const size_t mask = size - 1;
  std::string key, other;
  bool repeats = false;
  for (const auto s : cut) {
    uint64_t h;
    if (!start_hash(s, key, h)) continue;
    h |= 1;  // 0 marks an empty slot
    size_t at = h & mask;
    for (; !repeats && slots[at].first != 0; at = (at + 1) & mask) {
      if (slots[at].first != h) continue;
      sentence_start(s, key);
      sentence_start(slots[at].second, other);
      repeats = key == other;
    }
    if (repeats) break;
    slots[at] = {h, s};
  }
  if (slots.capacity() > KEPT_SLOTS) std::vector<std::pair<uint64_t, std::string_view>>().swap(slots);
  return repeats;
}

Result p_repeat(base::Crawl&, const std::string&, const Document& d) {
  const auto kept_text = main_text(d);
  if (!repeats_start(*kept_text)) return std::nullopt;
  return Finding{"the same sentence start more than once", clip(section_blocks(*sections(d), 400))};
}

}  // namespace checks::reading
