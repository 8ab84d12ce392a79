// Quotes cut at a word, with an ellipsis.
#include <gtest/gtest.h>

#include "core/quote.h"

namespace {

// With "one two three", n 8 keeps "one two " and only the trailing blank goes. With n 7 the next
// character is a blank, so the last word is whole and stays.
TEST(Quote, CutsAtAWordWithAnEllipsis) {
  struct Case {
    const char* name;
    std::string in;
    size_t n;
    std::string out;
  } cases[] = {
      {"short enough", "Die Grundkonten", 40, "Die Grundkonten"},
      {"exactly n", "abcd efgh", 9, "abcd efgh"},
      {"inside a word", "Die Daten werden importiert werden", 30, "Die Daten werden importiert\u2026"},
      {"at a blank", "one two three", 8, "one two\u2026"},
      {"right after a word", "one two three", 7, "one two\u2026"},
      {"one long word", "Kontenrahmenimport", 6, "Konten\u2026"},
      {"characters, not bytes", "\u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9", 6, "\u00e9t\u00e9\u2026"},
      {"nothing kept", "word", 0, "\u2026"},
  };
  for (const auto& c : cases) {
    // Names the failing row, since all rows share one EXPECT line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::text::quote_cut(c.in, c.n), c.out);
  }
}

}  // namespace
