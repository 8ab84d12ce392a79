// For scans that try a pattern only where its matches may start: texts
// mixed at random from pieces, and the test that such a scan finds what the
// pattern's whole search finds in each of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/regex.h"

namespace vekra_test {

// The pieces themselves, then `count` texts of one to seven pieces each,
// glued by nothing, a blank, a word character, a letter outside ASCII, an
// ideographic space, a full stop, a digit or a bad byte.
inline std::vector<std::string> mixed_texts(const std::vector<std::string>& pieces, uint32_t seed, size_t count) {
  std::vector<std::string> texts = pieces;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  const char* glue[] = {"", " ", "x", "\u00e9", "\u3000", ". ", "_", "1", "\xc3"};
  for (size_t i = 0; i < count; ++i) {
    std::string t;
    for (size_t n = 1 + next() % 7; n > 0; --n) {
      t += pieces[(next() >> 8) % pieces.size()];
      t += glue[(next() >> 8) % 9];
    }
    texts.push_back(std::move(t));
  }
  return texts;
}

// Expects scan(t) to give the matches re.finditer(t) gives, with the same
// span and groups 1 to `groups`, in each text; returns how many there were.
template <class Scan>
size_t expect_whole_search_matches(const core::regex::Regex& re, const std::vector<std::string>& texts, Scan scan,
                                   size_t groups) {
  size_t matches = 0;
  for (const std::string& t : texts) {
    const auto want = re.finditer(t);
    const auto got = scan(t);
    matches += want.size();
    EXPECT_EQ(got.size(), want.size()) << t;
    if (got.size() != want.size()) continue;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].start(), want[i].start()) << t;
      EXPECT_EQ(got[i].end(), want[i].end()) << t;
      for (size_t g = 1; g <= groups; ++g) EXPECT_EQ(got[i].group(g), want[i].group(g)) << t << " group " << g;
    }
  }
  return matches;
}

}  // namespace vekra_test
