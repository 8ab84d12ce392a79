#include "core/regex_gate.h"

#include <bitset>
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

bool may_match(std::string_view text, const std::vector<std::string_view>& words) {
  thread_local std::string low;  // reused: no allocation a call
  lower_ascii_into(text, low);
  // One pass over the lowered text: only where its two bytes start a word,
  // the long s (C5 BF) or the Kelvin sign (E2 84 AA) is anything compared.
  thread_local std::bitset<1 << 16> pairs;
  pairs.reset();
  auto pair = [](char a, char b) {
    return static_cast<size_t>(static_cast<unsigned char>(a)) << 8 | static_cast<unsigned char>(b);
  };
  for (std::string_view w : words) {
    if (w.size() < 2) {
      if (holds(low, w)) return true;
      continue;
    }
    pairs.set(pair(w[0], w[1]));
  }
  pairs.set(pair('\xC5', '\xBF'));
  pairs.set(pair('\xE2', '\x84'));
  for (size_t i = 0; i + 1 < low.size(); ++i) {
    if (!pairs[pair(low[i], low[i + 1])]) continue;
    const std::string_view rest = std::string_view(low).substr(i);
    if (rest.starts_with("\u017F") || rest.starts_with("\u212A")) return true;
    for (std::string_view w : words)
      if (rest.starts_with(w)) return true;
  }
  return false;
}

}  // namespace core::regex
