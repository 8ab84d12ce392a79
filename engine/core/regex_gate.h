// Byte tests to run before a pattern: whether a caseless pattern may match
// a text at all, judged by words every match of the pattern holds, and
// where in a text its matches may start. Patterns that most texts cannot
// match are then run only where one of their words is, and a pattern whose
// every match starts where a byte test holds (after no word character,
// with one of a few words) is tried anchored at those offsets only, which
// finds the matches the whole search finds without trying every character.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "core/regex.h"

namespace core::regex {

// Whether a case-insensitive pattern every match of which holds one of the
// words (ASCII, lower case) may match the text: false only when none of
// them is in it in any ASCII case. A text holding the Kelvin sign or the
// long s, which the pattern's case folding reads as k and s, always may.
// Thread-safe (it keeps no state between calls).
bool may_match(std::string_view text, const std::vector<std::string_view>& words);
// may_match of several groups of words at once, the text read once (up to
// where every group has a word in it): bit g set when may_match(text,
// *groups[g]) holds, for at most 32 groups.
uint32_t may_match_groups(std::string_view text, std::initializer_list<const std::vector<std::string_view>*> groups);

// Whether the text holds one of the words byte for byte: the test before a
// case-sensitive pattern every match of which holds one of them. Thread-safe.
bool holds_any(std::string_view text, const std::vector<std::string_view>& words);

// The first match at or after pos that starts at an offset q where
// may_start(q) holds, tried anchored at those offsets only (lookbehinds
// still see the text before them). For a pattern whose every match starts
// where may_start holds, the same match search(s, pos) finds. Throws
// LimitError as the pattern does.
template <class MayStart>
std::optional<Match> search_at(const Regex& re, std::string_view s, size_t pos, MayStart may_start) {
  for (size_t q = pos; q < s.size(); ++q)
    if (may_start(q))
      if (auto m = re.match(s, q)) return m;
  return std::nullopt;
}

// Calls fn(Match&&) for each match finditer gives, for a pattern whose every
// match is non-empty and starts where may_start holds (see search_at).
template <class MayStart, class Fn>
void each_match_at(const Regex& re, std::string_view s, MayStart may_start, Fn fn) {
  size_t pos = 0;
  while (auto m = search_at(re, s, pos, may_start)) {
    pos = std::max(static_cast<size_t>(m->end()), static_cast<size_t>(m->start()) + 1);
    fn(std::move(*m));
  }
}

// Whether the byte before q is an ASCII letter, digit or underscore: a word
// character, after which no match that opens with \b or (?<!\w) before a
// word character can start at q.
inline bool after_ascii_word(std::string_view s, size_t q) {
  static constexpr auto WORD = [] {
    std::array<bool, 256> w{};
    for (unsigned b = 0; b < 0x80; ++b)
      w[b] = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
    return w;
  }();
  return q > 0 && WORD[static_cast<unsigned char>(s[q - 1])];
}

// Whether s at q may read as `word` (in lower case) under a pattern's case
// folding: byte for byte with ASCII capitals lowered, up to the word's end
// or the first byte outside ASCII on either side, from where a character
// may fold to another (the long s to s, the Kelvin sign to k).
inline bool may_read_as(std::string_view s, size_t q, std::string_view word) {
  for (size_t k = 0; k < word.size(); ++k) {
    if (q + k >= s.size()) return false;
    const auto a = static_cast<unsigned char>(word[k]), b = static_cast<unsigned char>(s[q + k]);
    if (a >= 0x80 || b >= 0x80) return true;
    if ((b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b) != a) return false;
  }
  return true;
}

// The words (in lower case) one of which opens every match of a
// case-insensitive pattern, after no word character (\b or (?<!\w) before
// them), kept by their first byte: a position where a match may start for
// search_at.
class Openers {
 public:
  // A word that begins with another of the words is left out: wherever it
  // may be read, so may the shorter one, and may_start gives the same.
  explicit Openers(const std::vector<std::string_view>& words) {
    for (unsigned b = 0xC0; b < 0x100; ++b) opens_[b] = true;
    for (const auto w : words) {
      const auto a = w.empty() ? 0x80 : static_cast<unsigned char>(w[0]);
      if (a >= 0x80) continue;
      if (std::any_of(words.begin(), words.end(),
                      [&](std::string_view o) { return !o.empty() && o.size() < w.size() && w.starts_with(o); }))
        continue;
      by_first_[a].push_back(w);
      opens_[a] = true;
      if (a >= 'a' && a <= 'z') opens_[a - ('a' - 'A')] = true;
      // The bytes that may follow the first as may_read_as reads them: any
      // after a word of one byte, else the second in either case and every
      // byte outside ASCII.
      auto& next = second_[a];
      const auto c = w.size() < 2 ? 0x80 : static_cast<unsigned char>(w[1]);
      if (w.size() < 2) last_[a] = true;
      for (unsigned b = 0x80; b < 0x100; ++b) next[b] = true;
      if (c >= 0x80) {
        for (unsigned b = 0; b < 0x80; ++b) next[b] = true;
      } else {
        next[c] = true;
        if (c >= 'a' && c <= 'z') next[c - ('a' - 'A')] = true;
      }
    }
  }
  // Whether a match may start at q: the byte before it is no ASCII word
  // character, and q starts a character outside ASCII (a word in another
  // script, or a character case folding reads as an ASCII letter) or may
  // read as one of the words.
  bool may_start(std::string_view s, size_t q) const {
    auto b = static_cast<unsigned char>(s[q]);
    if (!opens_[b] || after_ascii_word(s, q)) return false;
    if (b >= 0x80) return true;
    if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
    if (q + 1 >= s.size()) return last_[b];
    if (!second_[b][static_cast<unsigned char>(s[q + 1])]) return false;
    for (const auto w : by_first_[b])
      if (may_read_as(s, q, w)) return true;
    return false;
  }

  // Calls fn(Match&&) for each match finditer gives, for a pattern whose
  // every match is non-empty and starts where may_start holds, as
  // each_match_at(re, s, may_start) does; the rest of an ASCII word and the
  // byte after it, which follow a word character, are passed over without
  // a test.
  template <class Fn>
  void each_match(const Regex& re, std::string_view s, Fn fn) const {
    for (size_t q = 0; q < s.size();) {
      if (may_start(s, q))
        if (auto m = re.match(s, q)) {
          q = std::max(static_cast<size_t>(m->end()), static_cast<size_t>(m->start()) + 1);
          fn(std::move(*m));
          continue;
        }
      if (!after_ascii_word(s, q + 1)) {
        ++q;
        continue;
      }
      while (++q < s.size() && after_ascii_word(s, q + 1)) {
      }
      ++q;
    }
  }

 private:
  std::array<bool, 256> opens_{};  // the bytes a match may open with
  std::array<std::vector<std::string_view>, 128> by_first_;
  std::array<std::array<bool, 256>, 128> second_{};  // by first byte, the bytes a word's second may be
  std::array<bool, 128> last_{};                     // by first byte, whether a word is that byte alone
};

}  // namespace core::regex
