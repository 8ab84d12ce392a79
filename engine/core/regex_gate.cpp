#include "core/regex_gate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/text.h"

namespace core::regex {

namespace {

bool holds(std::string_view hay, std::string_view needle) {
  return memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

// s with its ASCII capitals lowered, into out: eight bytes at a time (a
// byte is a capital when it is ASCII and from 'A' to 'Z'), the rest one by one.
void lower_ascii_into(std::string_view s, std::string& out) {
  out.resize(s.size());
  constexpr uint64_t ONES = 0x0101010101010101ULL;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    const uint64_t low7 = x & (0x7F * ONES);
    const uint64_t above_z = low7 + (0x80 - 'Z' - 1) * ONES;  // high bit set from '[' on
    const uint64_t from_a = low7 + (0x80 - 'A') * ONES;       // high bit set from 'A' on
    const uint64_t capital = ~x & (from_a ^ above_z) & (0x80 * ONES);
    x |= capital >> 2;  // 0x80 >> 2 is the 0x20 that lowers a capital
    std::memcpy(out.data() + i, &x, 8);
  }
  for (; i < s.size(); ++i) out[i] = core::text::ascii_lower(s[i]);
}

}  // namespace

uint32_t may_match_groups(std::string_view text, std::initializer_list<const std::vector<std::string_view>*> groups) {
  // The words of two or more bytes (up to 62), each with its group's bit,
  // then the long s (C5 BF) and the Kelvin sign (E2 84 AA), which no ASCII
  // lowering changes and which stand for every group; any other word is
  // looked for in the lowered text.
  const uint32_t every = groups.size() >= 32 ? UINT32_MAX : (uint32_t{1} << groups.size()) - 1;
  std::array<std::string_view, 64> all;
  std::array<uint32_t, 64> bits;
  size_t n = 0;
  uint32_t found = 0;
  std::string low;
  uint32_t g = 1;
  for (const auto* words : groups) {
    for (std::string_view w : *words) {
      if (w.size() >= 2 && n < all.size() - 2) {
        bits[n] = g;
        all[n++] = w;
        continue;
      }
      if (found & g) continue;
      if (low.size() != text.size()) lower_ascii_into(text, low);
      if (holds(low, w)) found |= g;
    }
    g <<= 1;
  }
  if (found == every) return found;
  for (const std::string_view w : {std::string_view("\u017F"), std::string_view("\u212A")}) {
    bits[n] = every;
    all[n++] = w;
  }
  // Each byte's words: first[b] has bit j when word j may open with byte b
  // once ASCII capitals are lowered, second[b] when its second byte may be
  // b; a word holding a capital never matches the lowered text.
  std::array<uint64_t, 256> first{}, second{};
  for (size_t j = 0; j < n; ++j) {
    const std::string_view w = all[j];
    if (std::any_of(w.begin(), w.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) continue;
    for (size_t k = 0; k < 2; ++k) {
      auto& table = k == 0 ? first : second;
      const auto c = static_cast<unsigned char>(w[k]);
      table[c] |= uint64_t{1} << j;
      if (c >= 'a' && c <= 'z') table[c - ('a' - 'A')] |= uint64_t{1} << j;
    }
  }
  // One pass over the text: only where two bytes open a word is the rest
  // of it compared, byte by byte with capitals lowered; it ends once every
  // group has a word.
  auto rest_is = [&](size_t at, std::string_view w) {
    if (text.size() - at < w.size()) return false;
    for (size_t k = 2; k < w.size(); ++k)
      if (core::text::ascii_lower(text[at + k]) != w[k]) return false;
    return true;
  };
  uint64_t prev = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    for (uint64_t m = prev & second[b]; m; m &= m - 1) {
      const auto j = static_cast<size_t>(std::countr_zero(m));
      if ((bits[j] & ~found) && rest_is(i - 1, all[j])) {
        found |= bits[j];
        if (found == every) return found;
      }
    }
    prev = first[b];
  }
  return found;
}

bool may_match(std::string_view text, const std::vector<std::string_view>& words) {
  return may_match_groups(text, {&words}) != 0;
}

bool holds_any(std::string_view text, const std::vector<std::string_view>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return holds(text, w); });
}

}  // namespace core::regex
