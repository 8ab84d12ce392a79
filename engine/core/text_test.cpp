/*
 * Pins the text helpers to exact results, byte for byte where text comes back. A typical test
 * walks a table of inputs and expected values, many chosen to match what Python gives for the same
 * text. Where a helper has a fast path that a table could miss, random or shifted texts go through
 * it and through a slower reference: a walk with decode_one, ICU's own case map, or zlib's CRC.
 * The random generators have fixed seeds, so a failure comes back on the next run. The tests share
 * no state and do not depend on their order.
 */
#include "core/number_text.h"
#include "core/text.h"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

namespace text = core::text;
using namespace std::string_literals;
using namespace std::string_view_literals;
using Lines = std::vector<std::string>;

// What a site's text becomes before a terminal or a file a person opens
// shows it: nothing in it may set the window title, move the cursor or
// reorder what is read.
TEST(TextPrintable, ControlsBadBytesAndBidiControlsBecomeTheReplacementCharacter) {
  // The UTF-8 bytes of U+FFFD. Each control character or bad sequence that goes is expected to
  // leave exactly one of these, so two in a row in a wanted text mean two separate removals.
  const std::string R = "\xEF\xBF\xBD";
  // Some literals are broken in two because a hex escape takes as many hex digits as follow:
  // "\x07b" would be one escape, not a bell and a "b". The NUL case gives its length, 5, since a
  // plain literal would end at the NUL. The last case holds U+200F, U+202F, U+2065 and U+206A; the
  // latter three stand directly beside the ends of the two replaced ranges and so catch a bound
  // that is off by one.
  const struct {
    const char* name;
    std::string in;
    // Empty braces in the table take the defaults: no control is kept, the bidirectional controls
    // are replaced, and no visible symbols are used.
    core::text::Printable how;
    std::string want;
  } cases[] = {
      {"plain text and other scripts stay",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
       {},
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"a title-setting sequence",
       "a\x1b]0;owned\x07"
       "b",
       {},
       "a" + R + "]0;owned" + R + "b"},
      {"backspace, NUL and DEL", std::string("x\b\0y\x7f", 5), {}, "x" + R + R + "y" + R},
      {"C1 as a character",
       "a\xC2\x9B"
       "2J\xC2\x85",
       {},
       "a" + R + "2J" + R},
      {"C1 as a lone byte",
       "a\x9B"
       "2J",
       {},
       "a" + R + "2J"},
      {"a cut sequence at the end", "ab\xE2\x80", {}, "ab" + R},
      {"a replacement character stays one", "a" + R, {}, "a" + R},
      {"tab and newlines go unless kept", "a\tb\r\nc", {}, "a" + R + "b" + R + R + "c"},
      {"kept controls stay", "a\tb\r\nc\x0b", {.keep = "\t\r\n"}, "a\tb\r\nc" + R},
      {"bidi overrides and isolates",
       "\xE2\x80\xAEtxt.exe\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9",
       {},
       R + "txt.exe" + R + R + R},
      {"bidi controls kept when asked", "\xE2\x80\xAEx", {.bidi = false}, "\xE2\x80\xAEx"},
      {"the marks around the range stay",
       "\xE2\x80\x8F\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       {},
       "\xE2\x80\x8F\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
  };
  // The trace puts the case name into a failure message, which matters here because the texts hold
  // bytes that are hard to read when printed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::text::printable(c.in, c.how), c.want);
  }
}

TEST(TextUtf8, LengthAndDecodeCountBadSequencesOnce) {
  // a, U+1F600 (4 bytes), e-acute; then a bad lead byte, a truncated 3-byte
  // sequence, and a truncated 4-byte sequence at the end.
  const std::string s = "a\xF0\x9F\x98\x80\xC3\xA9";
  // Seven bytes give three characters: one of 1 byte, one of 4 and one of 2.
  EXPECT_EQ(text::length(s), 3u);
  EXPECT_EQ(text::decode(s), U"a\U0001F600\u00E9");
  // Eight bytes give five characters: "a", the bad byte FF, the cut pair E2 82, "b" and the cut
  // triple F0 9F 98. A cut sequence ends where the next byte cannot continue it, so the "b" after
  // E2 82 survives as itself. The literal is split so that "b" is not read as a hex digit of the
  // escape.
  const std::string bad = "a\xFF\xE2\x82" "b\xF0\x9F\x98";
  EXPECT_EQ(text::length(bad), 5u);
  EXPECT_EQ(text::decode(bad), U"a\uFFFD\uFFFDb\uFFFD");
  EXPECT_EQ(text::valid_utf8(bad), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // Overlong form, surrogate, past U+10FFFF, lone continuation byte.
  for (std::string_view b : {"\xC0\xAF"sv, "\xED\xA0\x80"sv, "\xF4\x90\x80\x80"sv, "\x80"sv}) {
    // How many replacements come out is left open here; the text must give at least one character
    // and nothing but U+FFFD. The check for an empty result is needed because the loop below would
    // pass without testing anything.
    const std::u32string d = text::decode(b);
    EXPECT_FALSE(d.empty());
    for (char32_t c : d) EXPECT_EQ(c, U'\uFFFD') << b;
  }
  EXPECT_EQ(text::length(""), 0u);
}

TEST(TextUtf8, LengthAndCutOffsetAsOneCharacterAtATime) {
  // Against a walk of one character at a time, over texts mixed at random
  // from ASCII runs, characters of two to four bytes, bad and truncated
  // sequences and lone continuation bytes, at every alignment.
  const std::vector<std::string> parts = {"a",        "abcdefgh",     "0123456789abcdef", " ",           "\x7F",
                                          "\xC3\xA9", "\xE2\x80\x9C", "\xF0\x9F\x98\x80", "\xFF",        "\x80",
                                          "\xE2\x82", "\xF0\x9F\x98", "\xC0\xAF",         "\xED\xA0\x80"};
  // The reference for length(): it counts one step for each decode_one call and moves on by the
  // length reported. It ends only because decode_one consumes at least one byte, even for a bad
  // sequence.
  auto walk_length = [](std::string_view s) {
    size_t n = 0;
    for (size_t i = 0, len; i < s.size(); i += len, ++n) text::decode_one(s, i, len);
    return n;
  };
  // The reference for cut_offset(): it takes up to n steps and stops early at the end of the text,
  // so an n past the last character gives s.size().
  auto walk_offset = [](std::string_view s, size_t n) {
    size_t i = 0, len;
    for (size_t k = 0; k < n && i < s.size(); ++k, i += len) text::decode_one(s, i, len);
    return i;
  };
  // The standard fixes the output of mt19937 for a given seed, so the same texts are built on each
  // run and the round number in a failure message is enough to find the text again.
  std::mt19937 rng(61);
  for (int round = 0; round < 4000; ++round) {
    std::string s;
    // Joins 0 to 23 parts, so the empty text occurs too. Neighbouring parts can merge into a valid
    // character: E2 82 followed by 80 is U+2080, and F0 9F 98 followed by 80 is U+1F600. The
    // expected values therefore have to come from the walk, not from adding up counts per part.
    for (size_t k = rng() % 24; k > 0; --k) s += parts[rng() % parts.size()];
    ASSERT_EQ(text::length(s), walk_length(s)) << round;
    // The values 7, 8 and 9 lie around an eight-byte step. The n counts characters while s.size()
    // counts bytes; a character takes at least one byte, so s.size() already reaches the end and
    // s.size() + 5 asks for more than there is.
    for (size_t n :
         {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, rng() % (s.size() + 2), s.size(), s.size() + 5})
      ASSERT_EQ(text::cut_offset(s, n), walk_offset(s, n)) << round << " " << n;
  }
}

TEST(TextUtf8, CutNeverSplitsACharacter) {
  // The characters take 1, 4, 2 and 1 bytes. Cutting after two therefore ends at byte 1 + 4 = 5,
  // and cutting after four or more gives the whole text.
  const std::string s = "a\xF0\x9F\x98\x80\xC3\xA9z";  // a, U+1F600, e-acute, z
  const std::pair<size_t, std::string> table[] = {
      {0, ""}, {1, "a"}, {2, "a\xF0\x9F\x98\x80"}, {3, "a\xF0\x9F\x98\x80\xC3\xA9"},
      {4, s},  {99, s},
  };
  for (const auto& [n, want] : table) EXPECT_EQ(text::cut(s, n), want) << n;
  EXPECT_EQ(text::cut_offset(s, 2), 5u);
  // A bad sequence is one character and is kept whole.
  EXPECT_EQ(text::cut("\xE2\x82z", 1), "\xE2\x82");
  EXPECT_EQ(text::cut("", 3), "");
}

TEST(TextSpace, ExactlyPythonsIsspaceSet) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                             0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                             0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                             0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Equality of the two sets is shown in two halves: each code point found must be in the list,
  // and the number found must equal the size of the list. As the list has no duplicates, a missing
  // space makes the count too small, and an extra one fails the lookup.
  size_t count = 0;
  // Tries the whole code space, surrogates included, because is_space takes a bare char32_t and
  // does not require a valid character.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (text::is_space(c)) {
      ++count;
      EXPECT_NE(std::find(std::begin(spaces), std::end(spaces), c), std::end(spaces)) << std::hex << static_cast<uint32_t>(c);
    }
  }
  EXPECT_EQ(count, std::size(spaces));
  // Near misses: U+200B comes right after the run that ends at U+200A, U+0008 right before the
  // tab, and U+FEFF is invisible but not white space.
  EXPECT_FALSE(text::is_space(char32_t{0x200B}));
  EXPECT_FALSE(text::is_space(char32_t{0x08}));
  EXPECT_FALSE(text::is_space(char32_t{0xFEFF}));
  EXPECT_TRUE(text::is_space(" \xC2\xA0\xE3\x80\x80"sv));
  EXPECT_FALSE(text::is_space(""sv));
  EXPECT_FALSE(text::is_space(" x "sv));
}

// Well-formed UTF-8 is told from every kind of ill-formed sequence wherever
// the sequence stands in a run of ASCII: at each offset the checker's wide
// steps over ASCII meet it at a different place.
TEST(TextUtf8, IsUtf8FindsEveryIllFormedSequenceAtEveryOffset) {
  // The flag tells whether the sequence is well formed with allow_cut_end off.
  struct Case {
    std::string_view seq;
    bool ok;
  };
  // Several rows sit on either side of a limit. F4 8F BF BF is U+10FFFF, the last code point, and
  // F4 90 80 80 would be one more. ED 9F BF is U+D7FF, the last before the surrogates, and ED A0
  // 80 is the first surrogate. E0 9F BF and F0 8F BF BF are overlong forms of U+07FF and U+FFFF.
  // The last two rows have a lead byte followed by a letter where a continuation byte is due.
  const Case table[] = {
      {"\xC3\xA9", true},
      {"\xE2\x80\x94", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xED\x9F\xBF", true},
      {"\xEF\xBF\xBD", true},
      {"\x80", false},
      {"\xBF", false},
      {"\xC0\xAF", false},  // overlong
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xC3x", false},
      {"\xE2\x80x", false},
  };
  for (const Case& c : table)
    for (size_t at = 0; at <= 40; ++at) {
      // Puts the sequence after `at` bytes and fills up with 48 - at more, so the total length
      // stays the same for a row while the sequence moves. With offsets from 0 to 40 there are at
      // least eight ASCII bytes after it.
      std::string t(at, 'a');
      t += c.seq;
      t += std::string(48 - at, 'b');
      EXPECT_EQ(text::is_utf8(t, false), c.ok) << at << " " << c.seq;
      // At the very end too, where a cut sequence is allowed only when asked.
      const std::string end = std::string(at, 'a') + std::string(c.seq);
      EXPECT_EQ(text::is_utf8(end, false), c.ok) << at << " " << c.seq;
    }
  for (size_t at = 0; at <= 40; ++at) {
    // Three bytes of a four-byte character at the very end are the one thing allow_cut_end
    // changes: the same text is refused without it and accepted with it.
    const std::string cut = std::string(at, 'a') + "\xF0\x9F\x98";
    EXPECT_FALSE(text::is_utf8(cut, false)) << at;
    EXPECT_TRUE(text::is_utf8(cut, true)) << at;
  }
  // A text with no byte above 0x7F, long enough to be checked by the wide ASCII steps.
  EXPECT_TRUE(text::is_utf8(std::string(100, 'z'), false));
}

TEST(TextSpace, StripLikePython) {
  struct Case {
    // `left` is what lstrip leaves and `right` what rstrip leaves, so each still has the white
    // space of the other side.
    std::string_view in, both, left, right;
  };
  // The rows with E2 80 test the backward walk of rstrip. Those two bytes also begin U+2028 and
  // other spaces, but followed by a plain blank they are a cut sequence: from "a", E2, 80, blank
  // only the blank may go. U+200B stays on both sides because it is not white space.
  const Case table[] = {
      {"", "", "", ""},
      {"  ", "", "", ""},
      {" \x09\x0A"
       "a b\xE3\x80\x80 ",
       "a b", "a b\xE3\x80\x80 ",
       " \x09\x0A"
       "a b"},
      {"\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},
      {"\x1C\x1D\x1E\x1Fx\xC2\x85\xC2\xA0", "x", "x\xC2\x85\xC2\xA0", "\x1C\x1D\x1E\x1Fx"},
      {"\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F", "x", "x\xE2\x80\xAF\xE2\x81\x9F",
       "\xE2\x80\xA8\xE2\x80\xA9x"},
      {"x", "x", "x", "x"},
      {" \xFF ", "\xFF", "\xFF ", " \xFF"},  // bad bytes are not space and stay as they are
      // A cut sequence before ASCII white space, or before ASCII text.
      {"a\xE2\x80 ", "a\xE2\x80", "a\xE2\x80 ", "a\xE2\x80"},
      {" \xE2\x80"
       "b \n",
       "\xE2\x80"
       "b",
       "\xE2\x80"
       "b \n",
       " \xE2\x80"
       "b"},
      {"\xC2\xA0 x \xC2\xA0\t ", "x", "x \xC2\xA0\t ", "\xC2\xA0 x"},
      {"\t\xE3\x80\x80", "", "", ""},
  };
  for (const auto& c : table) {
    EXPECT_EQ(text::strip(c.in), c.both) << c.in;
    EXPECT_EQ(text::lstrip(c.in), c.left) << c.in;
    EXPECT_EQ(text::rstrip(c.in), c.right) << c.in;
  }
}

TEST(TextSpace, StripCharsLikePython) {
  struct Case {
    std::string_view in, chars, both, left, right;
  };
  // The a-grave and e-acute rows share the lead byte C3 (C3 A0 against C3 A9). Stripping by bytes
  // would take the C3 and leave a lone A0, so the text must come back whole. An empty chars
  // removes nothing, and a text made up of listed characters becomes empty.
  const Case table[] = {
      {"xxaxx", "x", "a", "axx", "xxa"},
      {"\xC3\xA9"
       "a\xC3\xA9",
       "\xC3\xA9", "a", "a\xC3\xA9",
       "\xC3\xA9"
       "a"},
      {"abcba", "ab", "c", "cba", "abc"},
      {"aaa", "a", "", "", ""},
      {"a", "", "a", "a", "a"},
      // The set holds code points, not bytes: stripping e-acute leaves a-grave.
      {"\xC3\xA0", "\xC3\xA9", "\xC3\xA0", "\xC3\xA0", "\xC3\xA0"},
      {"x\xC3\xA9xx", "x", "\xC3\xA9", "\xC3\xA9xx", "x\xC3\xA9"},
      {"\xC3\xA9x\xC3\xA9", "x\xC3\xA9", "", "", ""},
  };
  for (const auto& c : table) {
    EXPECT_EQ(text::strip(c.in, c.chars), c.both) << c.in;
    EXPECT_EQ(text::lstrip(c.in, c.chars), c.left) << c.in;
    EXPECT_EQ(text::rstrip(c.in, c.chars), c.right) << c.in;
  }
}

TEST(TextSplit, WhitespaceSplitLikePython) {
  struct Case {
    std::string_view in;
    int maxsplit;
    Lines want;
  };
  // With maxsplit 1, "  a b  c  " gives "a" and "b  c  ": the blanks before the rest go, but those
  // inside and after it stay. With 0 there is no split, yet the leading blanks still go. A
  // maxsplit above the number of gaps acts like no limit. U+200B does not separate, while U+001C
  // and U+0085 do.
  const Case table[] = {
      {"", -1, {}},
      {"  ", -1, {}},
      {" a  b\x09" "c\x0A", -1, {"a", "b", "c"}},
      {"a\xC2\xA0" "b\xE2\x80\x8B" "c", -1, {"a", "b\xE2\x80\x8B" "c"}},
      {"a\xE3\x80\x80" "b\x1C" "c\xC2\x85" "d", -1, {"a", "b", "c", "d"}},
      {"  a b  c  ", 1, {"a", "b  c  "}},
      {"a b c", 0, {"a b c"}},
      {"  a b c", 0, {"a b c"}},
      {"a b c", 2, {"a", "b", "c"}},
      {"a b c", 5, {"a", "b", "c"}},
  };
  for (const auto& c : table) EXPECT_EQ(text::split(c.in, c.maxsplit), c.want) << c.in;
  // The words joined by single spaces, counted in characters without the list.
  for (const auto& c : table)
    EXPECT_EQ(text::joined_words_length(c.in), text::length(text::join(text::split(c.in), " "))) << c.in;
  // The views are split()'s fields, the first `most` of them.
  for (const auto& c : table) {
    // Splits without a limit whatever the row's maxsplit says, since split_views is bounded by a
    // number of fields and not of splits.
    const auto all = text::split(c.in);
    for (size_t most : {size_t(0), size_t(1), size_t(2), SIZE_MAX}) {
      const auto views = text::split_views(c.in, most);
      // An assertion rather than an expectation: the loop below indexes both lists with one
      // counter, and going on after a size mismatch could read past the end of `all`.
      ASSERT_EQ(views.size(), std::min(most, all.size())) << c.in;
      for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i], all[i]) << c.in;
    }
  }
}

TEST(TextSplit, SeparatorSplitLikePython) {
  struct Case {
    std::string_view in, sep;
    int maxsplit;
    Lines want;
  };
  // Unlike the white-space form, an empty text gives one empty field, and a lone separator gives
  // two. With maxsplit 1, "a::b::c" stops after the first "::" and keeps the second inside the
  // last field, which is why join restores the text for limited splits as well.
  const Case table[] = {
      {"a,b,,c", ",", -1, {"a", "b", "", "c"}},
      {"", ",", -1, {""}},
      {",", ",", -1, {"", ""}},
      {"a::b::c", "::", 1, {"a", "b::c"}},
      {"abc", "x", -1, {"abc"}},
      {"a,b,c", ",", 0, {"a,b,c"}},
  };
  for (const auto& c : table) {
    EXPECT_EQ(text::split(c.in, c.sep, c.maxsplit), c.want) << c.in;
    // join is split's inverse, as in Python.
    EXPECT_EQ(text::join(c.want, c.sep), c.in) << c.in;
  }
  EXPECT_THROW(text::split("a", "", -1), std::invalid_argument);
}

TEST(TextSplit, SplitlinesLikePython) {
  struct Case {
    std::string_view in;
    Lines plain, kept;
  };
  // CR LF is one boundary, but LF CR is two, and CR CR LF is two with an empty line between.
  // U+001F is white space yet ends no line, so "f" and "g" stay together; U+2027, just before
  // U+2028, does not end one either. The `kept` list holds the same lines with their boundary
  // bytes and so joins back to the input.
  const Case table[] = {
      {"", {}, {}},
      {"\x0A", {""}, {"\x0A"}},
      {"a", {"a"}, {"a"}},
      {"a\x0A", {"a"}, {"a\x0A"}},
      {"a\x0A" "b", {"a", "b"}, {"a\x0A", "b"}},
      {"a\x0D\x0A" "b\x0D" "c\x0A\x0A" "d", {"a", "b", "c", "", "d"},
       {"a\x0D\x0A", "b\x0D", "c\x0A", "\x0A", "d"}},
      {"a\x0D\x0D\x0A" "b", {"a", "", "b"}, {"a\x0D", "\x0D\x0A", "b"}},
      {"a\x0B" "b\x0C" "c\x1C" "d\x1D" "e\x1E" "f\x1Fg", {"a", "b", "c", "d", "e", "f\x1Fg"},
       {"a\x0B", "b\x0C", "c\x1C", "d\x1D", "e\x1E", "f\x1Fg"}},
      {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", {"a", "b", "c", "d"},
       {"a\xC2\x85", "b\xE2\x80\xA8", "c\xE2\x80\xA9", "d"}},
      {"a\xE2\x80\xA7" "b", {"a\xE2\x80\xA7" "b"}, {"a\xE2\x80\xA7" "b"}},
      {"\x0D", {""}, {"\x0D"}},
      {"\x0A\x0D", {"", ""}, {"\x0A", "\x0D"}},
      {"x\x0D\x0A", {"x"}, {"x\x0D\x0A"}},
  };
  for (const auto& c : table) {
    EXPECT_EQ(text::splitlines(c.in), c.plain) << c.in;
    EXPECT_EQ(text::splitlines(c.in, true), c.kept) << c.in;
    std::vector<std::string> one_by_one;
    // The loop depends on next_line moving `at` forward on each call; one that stood still would
    // hang the test. An empty text makes no call at all, which agrees with the empty list expected
    // for it.
    for (size_t at = 0; at < c.in.size();) one_by_one.emplace_back(text::next_line(c.in, at));
    EXPECT_EQ(one_by_one, c.plain) << c.in;
  }
}

TEST(TextCase, LowerUpperCasefoldLikePython) {
  struct Case {
    std::string_view in, lower, upper, fold;
  };
  // Mapping can change the number of characters: U+0130 becomes "i" and a combining dot, U+0390
  // becomes three characters in upper case, and the "fi" ligature becomes two letters in upper
  // case and when folded but stays in lower case. U+01C5 is a title-case letter, so both lower and
  // upper change it. The last row shows that a bad byte comes out as U+FFFD from all three
  // functions.
  const Case table[] = {
      {"Hello World", "hello world", "HELLO WORLD", "hello world"},
      {"Stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE", "strasse"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul", "\xC4\xB0STANBUL", "i\xCC\x87stanbul"},
      // Final sigma in lower case, plain sigma when folded.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},
      {"\xEF\xAC\x81ne", "\xEF\xAC\x81ne", "FINE", "fine"},
      {"\xE1\xBA\x9E", "\xC3\x9F", "\xE1\xBA\x9E", "ss"},
      {"caf\xC3\x89", "caf\xC3\xA9", "CAF\xC3\x89", "caf\xC3\xA9"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      {"\xC7\x85", "\xC7\x86", "\xC7\x84", "\xC7\x86"},
      {"\xC5\x89", "\xC5\x89", "\xCA\xBCN", "\xCA\xBCn"},
      {"\xCE\x90", "\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81", "\xCE\xB9\xCC\x88\xCC\x81"},
      {"\xE2\x84\xAA", "k", "\xE2\x84\xAA", "k"},
      {"", "", "", ""},
      {"A\xFF", "a\xEF\xBF\xBD", "A\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : table) {
    EXPECT_EQ(text::lower(c.in), c.lower) << c.in;
    EXPECT_EQ(text::upper(c.in), c.upper) << c.in;
    EXPECT_EQ(text::casefold(c.in), c.fold) << c.in;
  }
}

TEST(TextCase, LowerIsTheWholeTextsCaseMapping) {
  // lower() maps word runs apart; it must give what the case map gives the
  // whole text (bad bytes made U+FFFD first): final sigmas before and after
  // case-ignorable marks, dots and apostrophes, across white space, bad and
  // truncated bytes beside blanks, NUL, no-break and other Unicode spaces.
  auto whole = [](std::string_view in) {
    const std::string valid = text::valid_utf8(in);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    // ICU functions do nothing when the code passed in already holds a failure, so it has to start
    // as U_ZERO_ERROR.
    UErrorCode err = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink, nullptr,
                              err);
    EXPECT_FALSE(U_FAILURE(err));
    return out;
  };
  // The mix aims at the final-sigma rule: sigmas and other cased letters, characters the rule
  // looks through (combining acute, soft hyphen, apostrophe, dot, colon, caret), blanks of several
  // kinds, and broken bytes. NUL is built with a count because a plain literal would give an empty
  // string.
  const std::vector<std::string> pieces = {"\xCE\xA3",
                                           "\xCE\x91",
                                           "\xCF\x82",
                                           "\xCF\x83",
                                           "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
                                           "\xC4\xB0",
                                           "I",
                                           "\xC3\x9F",
                                           "\xE1\xBA\x9E",
                                           "\xE2\x84\xAA",
                                           "\xCC\x81",
                                           "\xC2\xAD",
                                           "'",
                                           ".",
                                           ":",
                                           "^",
                                           " ",
                                           "  ",
                                           "\t",
                                           "\n",
                                           "\r\n",
                                           "\f",
                                           "\v",
                                           "a",
                                           "B",
                                           "Zz",
                                           "1",
                                           "-",
                                           "\xFF",
                                           "\xE2\x82",
                                           "\xC3",
                                           "\xED\xA0\x80",
                                           std::string(1, '\0'),
                                           "\xC2\xA0",
                                           "\xE2\x80\xA8",
                                           "\xE3\x80\x80",
                                           "\xF0\x90\x90\x80",
                                           "\xC7\x85",
                                           "\xEF\xAC\x81",
                                           "Hello",
                                           "WORLD"};
  std::mt19937 rng(61);
  for (int n = 0; n < 20000; ++n) {
    std::string in;
    const size_t len = rng() % 24;
    for (size_t k = 0; k < len; ++k) in += pieces[rng() % pieces.size()];
    // PrintToString shows unprintable bytes as escapes, so a failing text can be copied from the
    // message into a fixed case.
    ASSERT_EQ(text::lower(in), whole(in)) << testing::PrintToString(in);
  }
  // The dot and the apostrophe do not end a word for the sigma rule. In the first text a letter
  // follows the sigma beyond the dot, so it becomes the ordinary small sigma; in the second a
  // blank comes between, so it becomes the final one. In the fourth the sigma is final although an
  // apostrophe stands between it and the letter before.
  for (std::string_view in : {"\xCE\x91\xCE\xA3.\xCE\x92", "\xCE\x91\xCE\xA3 \xCE\x92", "x\xCE\xA3'",
                              "\xCE\x91'\xCE\xA3 A", "ASCII only", "\xFF \xFF", " \xC3 "})
    EXPECT_EQ(text::lower(in), whole(in)) << in;
  // ASCII is lowered several bytes at a time: every ASCII byte (the letters'
  // neighbours '@', '[', '`' and '{' included) at every place of a long
  // text, alone and with a character beyond ASCII or a bad byte at each
  // place before, inside or after it.
  std::string all;
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  // The shift of 0 to 8 letters moves the 254 bytes through every position of an eight-byte step,
  // so each byte value is met at different places within a step.
  for (size_t shift = 0; shift < 9; ++shift) {
    const std::string in = std::string(shift, 'Q') + all + all;
    ASSERT_EQ(text::lower(in), whole(in)) << shift;
  }
  for (std::string_view wide : {"\xCE\xA3", "\xC4\xB0", "\xFF", "\xC2\xA0"})
    for (size_t at = 0; at <= 40; ++at) {
      std::string in = "The QUICK Brown FOX @[`{ Jumps OVER ZzAa";
      // The sentence is 40 bytes long, so an offset of 40 inserts at its end. A longer loop would
      // make insert throw std::out_of_range, so the bound must follow the length of the text.
      in.insert(at, wide);
      ASSERT_EQ(text::lower(in), whole(in)) << testing::PrintToString(in);
    }
}

TEST(TextHtml, MarkupEscapeWritesTheFiveEntitiesAndTheChosenApostrophe) {
  EXPECT_EQ(core::text::markup_escape("a&b<c>\"d'e é"), "a&amp;b&lt;c&gt;&quot;d&#x27;e é");
  // Escaping does not recognise existing entities: the ampersand of "&amp;" is escaped again and
  // gives "&amp;amp;". Text must therefore be escaped exactly once.
  EXPECT_EQ(core::text::markup_escape("it's &amp;", "&apos;"), "it&apos;s &amp;amp;");
  EXPECT_EQ(core::text::markup_escape(""), "");
  // What it writes reads back as the text it was given.
  const std::string s = "<a href=\"x?a=1&b='2'\">";
  EXPECT_EQ(core::text::html_unescape(core::text::markup_escape(s)), s);
}

TEST(TextHtml, UnescapeLikePython) {
  // "&notin;" is a full name, but "notin" has no form without a semicolon, so "&notin" falls back
  // to "&not" and leaves "in"; "&notit;" does the same and keeps "it;". Decoding is a single pass:
  // "&ampamp;" gives "&amp;", which is not decoded again. A number too large for any integer type
  // still gives U+FFFD rather than wrapping round. "&#129;" keeps its control character, while
  // "&#x7f;" and "&#xFFFE;" give nothing.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"&amp;", "&"},
      {"&AMP", "&"},
      {"&AMP;", "&"},
      {"&notin;", "\xE2\x88\x89"},
      {"&notit;", "\xC2\xACit;"},
      {"&notin", "\xC2\xACin"},
      {"&nbsp", "\xC2\xA0"},
      {"&nbspx", "\xC2\xA0x"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#x80;", "\xE2\x82\xAC"},
      {"&#129;", "\xC2\x81"},
      {"&#x7f;", ""},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#xFFFE;", ""},
      {"&#12", "\x0C"},
      {"&#x;", "&#x;"},
      {"&#;", "&#;"},
      {"&", "&"},
      {"a & b", "a & b"},
      {"&&amp;", "&&"},
      {"&unknown;", "&unknown;"},
      {"&ampersand", "&ersand"},
      {"&lt;&gt", "<>"},
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},
      {"&#x1F600", "\xF0\x9F\x98\x80"},
      {"&#65;&#X41;&#x41", "AAA"},
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
      {"&Aacute;", "\xC3\x81"},
      {"&Aacutefoo", "\xC3\x81" "foo"},
      {"&copy2020", "\xC2\xA9" "2020"},
      {"caf\xC3\xA9 &eacute;t\xC3\xA9", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9"},
      {"&amp\xC3\xA9", "&\xC3\xA9"},
      {"&#9;&#10;&#13;", "\x09\x0A\x0D"},
      {"&#0013;", "\x0D"},
      {"&#x0000041;", "A"},
      {"&abcdefghijklmnopqrstuvwxyzabcdefghij;", "&abcdefghijklmnopqrstuvwxyzabcdefghij;"},
      {"&not;in", "\xC2\xACin"},
      {"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8"},
      {"&gt=", ">="},
      {"&amp amp", "& amp"},
      {"&\xC3\xA9" "amp;", "&\xC3\xA9" "amp;"},
      {"&ampamp;", "&amp;"},
      {"no references", "no references"},
      {"\xFF&amp;", "\xEF\xBF\xBD&"},
  };
  for (const auto& [in, want] : table) EXPECT_EQ(text::html_unescape(in), want) << in;
}

TEST(TextPercent, EncodeLikeQuote) {
  struct Case {
    std::string_view in, safe, want;
  };
  // Listing e-acute in safe has no effect, because only ASCII characters can be exempt. The row
  // with NUL needs the sv suffix: it takes the literal's full length, where a view made from a
  // plain pointer would stop at the NUL and be empty.
  const Case table[] = {
      {"a b/c", "/", "a%20b/c"},
      {"a b/c", "", "a%20b%2Fc"},
      {"~_.-azAZ09", "/", "~_.-azAZ09"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "/", "caf%C3%A9%20%F0%9F%98%80"},
      {"a?b=c&d", "/?=&", "a?b=c&d"},
      {"100%", "/", "100%25"},
      {"\xC3\xA9", "\xC3\xA9", "%C3%A9"},
      {"", "/", ""},
      {"\x00\x7F"sv, "/", "%00%7F"},
  };
  for (const auto& c : table) EXPECT_EQ(text::percent_encode(c.in, c.safe), c.want) << c.in;
  EXPECT_EQ(text::percent_encode("a b/c"), "a%20b/c");
}

TEST(TextPercent, DecodeLikeUnquote) {
  // In "%%41" the first percent is not followed by two hex digits and stays, and reading resumes
  // at the next one, which gives "A". Escapes are turned into bytes before characters are formed:
  // "%E2%82%AC" is one character, "%E2%82" is one cut sequence and so one U+FFFD, and "%FF%FE"
  // gives two. A plus sign is not a blank here.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"a%20b", "a b"},
      {"%E2%82%AC", "\xE2\x82\xAC"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%", "%"},
      {"%2", "%2"},
      {"%zz", "%zz"},
      {"%%41", "%A"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%C3x", "\xEF\xBF\xBDx"},
      {"%FF%FE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a+b", "a+b"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%E2%82", "\xEF\xBF\xBD"},
      {"100%25", "100%"},
      {"%4", "%4"},
      {"%41%", "A%"},
      {"%00", "\x00"sv},
  };
  for (const auto& [in, want] : table) EXPECT_EQ(text::percent_decode(in), want) << in;
}

TEST(TextPercent, RoundTrips) {
  // The samples are valid UTF-8, which the round trip needs: a bad byte would be encoded
  // faithfully but come back as U+FFFD. The percent sign in "100% sure" is itself encoded as %25,
  // so decoding cannot mistake it for an escape.
  const std::string_view samples[] = {
      "plain", "a b/c?d=e&f#g", "caf\xC3\xA9 \xF0\x9F\x98\x80", "100% sure", "\x00\x01\x7F"sv, "~_.-/",
  };
  for (auto s : samples) {
    EXPECT_EQ(text::percent_decode(text::percent_encode(s)), s) << s;
    EXPECT_EQ(text::percent_decode(text::percent_encode(s, "")), s) << s;
  }
}

TEST(TextNumbers, GroupThousands) {
  // The last row is the lowest int64_t, whose magnitude does not fit in int64_t, so code that
  // simply negates the number would overflow. In -1000 the sign must not count as a digit of the
  // leading group.
  const std::pair<int64_t, std::string_view> table[] = {
      {0, "0"},
      {5, "5"},
      {-5, "-5"},
      {999, "999"},
      {1000, "1,000"},
      {-1000, "-1,000"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {-1234567890, "-1,234,567,890"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& [n, want] : table) EXPECT_EQ(text::group_thousands(n), want) << n;
}

TEST(TextNumbers, FormatGLikePython) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x;
    int precision;
    std::string_view want;
  };
  // Scientific form is used when the exponent after rounding is below -4 or not below the
  // precision. 999999.5 lies halfway between 999999 and 1000000, rounds to the even 1000000, and
  // so has exponent 6 and prints as "1e+06". 100.0 with precision 0, taken as 1, has exponent 2
  // and becomes "1e+02". 2.5 with one digit goes to the even 2. Negative zero keeps its sign, a
  // negative NaN does not.
  const Case table[] = {
      {0.0, 6, "0"},
      {-0.0, 6, "-0"},
      {1.0, 6, "1"},
      {1000000.0, 6, "1e+06"},
      {123456.0, 6, "123456"},
      {1234567.0, 6, "1.23457e+06"},
      {0.0001, 6, "0.0001"},
      {1e-05, 6, "1e-05"},
      {1.5e-10, 6, "1.5e-10"},
      {3.14159265, 6, "3.14159"},
      {3.14159265, 3, "3.14"},
      {2.5, 1, "2"},
      {1e+100, 6, "1e+100"},
      {inf, 6, "inf"},
      {-inf, 6, "-inf"},
      {nan, 6, "nan"},
      {-nan, 6, "nan"},
      {100.0, 0, "1e+02"},
      {0.5, 0, "0.5"},
      {123.456, 10, "123.456"},
      {1e+16, 17, "10000000000000000"},
      {5e-324, 6, "4.94066e-324"},
      {1.7976931348623157e+308, 6, "1.79769e+308"},
      {12.0, 2, "12"},
      {99999.95, 6, "99999.9"},
      {999999.5, 6, "1e+06"},
  };
  for (const auto& c : table) EXPECT_EQ(text::format_g(c.x, c.precision), c.want) << c.want;
  EXPECT_EQ(text::format_g(0.1), "0.1");
}

TEST(FormatNumbers, WholeWithThousandsAndFixedPoint) {
  // As Python's f"{x:,.0f}" and f"{x:.nf}": the exact binary value decides,
  // an exact half goes to the even neighbour.
  struct Case {
    // The value, followed by what whole_thousands, format_f with no decimals and format_f with one
    // decimal give for it. 0.25 is stored exactly, so one decimal is a true half and goes to 0.2;
    // 0.35 is stored slightly below and gives 0.3. A negative value that rounds to zero keeps its
    // sign, as in "-0". 1e19 lies past the range of int64_t, so the digits cannot come from a
    // conversion to that type.
    double x;
    const char* whole;
    const char* f0;
    const char* f1;
  } table[] = {
      {1234.5, "1,234", "1234", "1234.5"},
      {1235.5, "1,236", "1236", "1235.5"},
      {0.5, "0", "0", "0.5"},
      {2.5, "2", "2", "2.5"},
      {1234567.0, "1,234,567", "1234567", "1234567.0"},
      {-45.4, "-45", "-45", "-45.4"},
      {-0.3, "-0", "-0", "-0.3"},
      {0.25, "0", "0", "0.2"},
      {0.35, "0", "0", "0.3"},
      {1e19, "10,000,000,000,000,000,000", "10000000000000000000", "10000000000000000000.0"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(core::text::whole_thousands(c.x), c.whole);
    EXPECT_EQ(core::text::format_f(c.x, 0), c.f0);
    EXPECT_EQ(core::text::format_f(c.x, 1), c.f1);
  }
  // Infinity has no digits to group and is written as a word. In the pairs below, 999.999 becomes
  // "1,000.00": rounding adds a digit, so the commas have to be placed after rounding and not from
  // the unrounded value.
  EXPECT_EQ(core::text::whole_thousands(std::numeric_limits<double>::infinity()), "inf");
  // Two decimals with thousands commas, as a balance is shown.
  for (auto [x, want] : std::vector<std::pair<double, std::string>>{{1234567.891, "1,234,567.89"},
                                                                    {50.0, "50.00"},
                                                                    {-1234.5, "-1,234.50"},
                                                                    {999.999, "1,000.00"},
                                                                    {0.0, "0.00"}})
    EXPECT_EQ(core::text::fixed_thousands(x, 2), want);
}

TEST(Crc32, ZlibPolynomial) {
  EXPECT_EQ(core::text::crc32(""), 0u);
  // The usual check value of this CRC variant; another polynomial, bit order or final inversion
  // would give a different number.
  EXPECT_EQ(core::text::crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(core::text::crc32("section-1"), core::text::crc32(std::string("section-1")));
  // Short texts take a table of their own: every length either side of its
  // limit and of its eight-byte steps, every byte value, against zlib.
  std::mt19937 rng(32);
  // Twenty random texts for each length from 0 to 300, so a wrong switch between the short-text
  // path and the other one, or a wrong tail after the eight-byte steps, shows up at its own
  // length.
  for (size_t len = 0; len <= 300; ++len)
    for (int k = 0; k < 20; ++k) {
      std::string s(len, '\0');
      for (char& ch : s) ch = static_cast<char>(rng());
      // The leading :: selects zlib's function instead of core::text::crc32. The inner call with
      // Z_NULL returns the starting value zlib wants for a new checksum.
      const uLong want =
          ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(len));
      ASSERT_EQ(core::text::crc32(s), static_cast<uint32_t>(want)) << len;
    }
}

TEST(Sha1Hex, KnownDigests) {
  EXPECT_EQ(core::text::sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(core::text::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Built with an explicit length so that the NUL is part of the input. Only the length is
  // checked, which shows that the digits are written in full for such bytes.
  EXPECT_EQ(core::text::sha1_hex(std::string("\0\xff", 2)).size(), 40u);
}

// Lower-case hex digits read as bytes and spelled back the same; any other
// text is refused, whatever bytes it would give.
TEST(Sha1Hex, LowerHexDigitsReadAsBytesAndSpellBack) {
  struct Case {
    const char* name;
    std::string text;
    // Whether the text is accepted as hexadecimal digits.
    bool bytes;
  };
  const Case cases[] = {
      {"a digest", "a9993e364706816aba3e25717850c26c9cd0d89d", true},
      {"every digit", "0123456789abcdef", true},
      {"empty", "", true},
      {"upper case", "A9993E36", false},
      {"odd length", "abc", false},
      {"past f", "0g", false},
      {"a space", "a9 3", false},
      {"a byte past ASCII", "a\xff", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The longest accepted text in the table has 40 digits and so needs 20 bytes. lower_hex_bytes
    // is not told the size of the buffer, so a longer case needs a larger one here.
    unsigned char bytes[32];
    ASSERT_EQ(core::text::lower_hex_bytes(c.text, bytes), c.bytes);
    // After a refusal the buffer may hold nothing or only part of the bytes, so it must not be
    // read.
    if (!c.bytes) continue;
    // hex_into writes two digits for each byte into space the caller provides, so the string gets
    // its full size first. The filler is not a hex digit, so a place left unwritten would fail the
    // comparison.
    std::string back(c.text.size(), '?');
    core::text::hex_into(bytes, c.text.size() / 2, back.data());
    EXPECT_EQ(back, c.text);
  }
  const core::text::Sha1 d = core::text::sha1("abc");
  unsigned char read[20];
  ASSERT_TRUE(core::text::lower_hex_bytes(core::text::hex(d), read));
  EXPECT_TRUE(std::equal(d.begin(), d.end(), read));
}

TEST(TextNumbers, ParseIntTakesTheWholeText) {
  struct Case {
    const char* in;
    std::optional<long long> want;
  };
  // The range is not symmetric: ...808 is accepted with a minus sign and refused without it, so
  // the sign has to be known before the limit is applied. An underscore counts only between two
  // digits, which rules out "_1", "1_" and "1__0". "1.0" and "1e3" are whole values but not
  // whole-number texts.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {" +7\t\n", 7},
      {"-15", -15},
      {"1_000", 1000},
      {"\xC2\xA0" "5", 5},  // U+00A0 is white space, as str.strip has it
      {"9223372036854775807", std::numeric_limits<long long>::max()},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"8x", std::nullopt},  // no prefix is read
      {"x8", std::nullopt},
      {"1 2", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1__0", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text::parse_int(c.in), c.want) << "'" << c.in << "'";
}

TEST(TextNumbers, ParseNumberTakesPlainDecimalsWhole) {
  struct Case {
    const char* in;
    std::optional<double> want;
  };
  // The two ends of the range differ: "1e-400" is a number that rounds to zero, while "1e400" has
  // no finite value and is refused. A point needs a digit on at least one side, so ".5" and "5."
  // pass and "." fails; an exponent needs digits of its own, so "1e+" fails as a whole and is not
  // read as 1.
  const Case cases[] = {
      {"3", 3.0},
      {" -2.5 ", -2.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"+1e3", 1000.0},
      {"1E-2", 0.01},
      {"1_000.000_5", 1000.0005},
      {"1e-400", 0.0},  // too small for a double: zero, as float() gives
      {"1e400", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x1p3", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1.2.3", std::nullopt},
      {"2.5s", std::nullopt},
      {"1,5", std::nullopt},
      {"- 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text::parse_number(c.in), c.want) << "'" << c.in << "'";
}

TEST(TextNumbers, ParseNumberWithPythonSpecials) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(text::parse_number("inf", true), inf);
  EXPECT_EQ(text::parse_number(" -Infinity ", true), -inf);
  EXPECT_EQ(text::parse_number("+INF", true), inf);
  EXPECT_EQ(text::parse_number("1e400", true), inf);
  EXPECT_EQ(text::parse_number("-1e400", true), -inf);
  // NaN is not equal even to itself, so it cannot be compared with an expected value as the
  // infinities can. The assertion comes first because dereferencing an empty optional is
  // undefined.
  auto nan = text::parse_number("NaN", true);
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_EQ(text::parse_number("2.5", true), 2.5);
  // "infinit" and "nan1" begin with an accepted word, so they show that the words too must be the
  // whole text.
  for (const char* bad : {"infinit", "in f", "0x10", "nan1", "--inf", ""})
    EXPECT_FALSE(text::parse_number(bad, true)) << bad;
}

TEST(TextAscii, LowerAndCompareChangeOnlyAsciiLetters) {
  // The bytes of the letters beyond ASCII pass through untouched, the capital ones included; the
  // plain "Z" right after one of them is still lowered.
  EXPECT_EQ(text::ascii_lower("Content-TYPE: \xC3\x89t\xC3\xA9 \xC4\xB0Z"), "content-type: \xC3\x89t\xC3\xA9 \xC4\xB0z");
  EXPECT_EQ(text::ascii_lower('Q'), 'q');
  EXPECT_EQ(text::ascii_lower('['), '[');
  EXPECT_TRUE(text::ascii_iequals("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(text::ascii_iequals("", ""));
  EXPECT_FALSE(text::ascii_iequals("abc", "abcd"));
  EXPECT_FALSE(text::ascii_iequals("\xC3\x89", "\xC3\xA9"));  // no Unicode folding
  EXPECT_FALSE(text::ascii_iequals("@", "`"));                 // 0x40 and 0x60 differ by case bit only
  EXPECT_TRUE(text::ascii_iequals_at("<!DOCTYPE html>", 2, "doctype"));
  // Only three bytes remain from offset 2, fewer than the seven of the word. In the next check the
  // offset lies past the end and must be refused before the remaining length is computed, since 2
  // - 3 would wrap to a huge unsigned value. An offset equal to the size is still valid, and an
  // empty word matches there.
  EXPECT_FALSE(text::ascii_iequals_at("<!DOC", 2, "doctype"));
  EXPECT_FALSE(text::ascii_iequals_at("ab", 3, "b"));
  EXPECT_TRUE(text::ascii_iequals_at("ab", 2, ""));
}

TEST(TextNumbers, ParseNumberReadsAsPythonFloat) {
  const auto parse_float = [](std::string_view s) { return text::parse_number(s, true); };
  struct Case {
    const char* in;
    std::optional<double> want;
  };
  // HUGE_VAL is positive infinity for the usual IEEE double. "nan(1)" and "0x10" are forms that
  // C's strtod accepts and Python's float() does not, so handing the text straight to strtod would
  // fail here.
  const Case cases[] = {
      {"1", 1.0},        {"+2", 2.0},       {"-0.5", -0.5},  {".5", 0.5},     {"5.", 5.0},
      {" 3 ", 3.0},      {"1e3", 1000.0},   {"1E-2", 0.01},  {"2.5e+1", 25.0}, {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL}, {"1e-400", 0.0}, {"Infinity", HUGE_VAL}, {"-inf", -HUGE_VAL}, {"+INF", HUGE_VAL},
      {"", std::nullopt}, {"+", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt},
      {"1,5", std::nullopt}, {"yes", std::nullopt}, {"1 2", std::nullopt}, {"nan(1)", std::nullopt},
      {"infinit", std::nullopt}, {"e5", std::nullopt}, {"1.2.3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_float(c.in), c.want) << c.in;
  auto n = parse_float("NaN");
  ASSERT_TRUE(n);
  EXPECT_TRUE(std::isnan(*n));
  // The same two limits reached by digits alone, without an exponent: 400 zeros after the point
  // make 1e-401, below the smallest double, and a 1 with 400 zeros is 1e400, past the largest.
  std::string zeros = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(parse_float(zeros), 0.0);
  EXPECT_EQ(parse_float("1" + std::string(400, '0')), HUGE_VAL);
}

TEST(TextDigits, IsDigitsLikePython) {
  struct Case {
    const char* s;
    bool want;
  };
  // Digits are told by character data and not by the ASCII range: Arabic-Indic three and four and
  // superscript two count, but the fraction one half and the Roman numeral one do not, although
  // they have numeric values. A minus sign is no digit, so this is no test for a number.
  const Case cases[] = {{"2024", true},      {"", false},         {"12a", false}, {"\xD9\xA3\xD9\xA4", true},
                        {"\xC2\xB2", true},  {"\xC2\xBD", false}, {"-1", false},  {"\xE2\x85\xA0", false}};
  for (const auto& c : cases) EXPECT_EQ(core::text::is_digits(c.s), c.want) << c.s;
}

// Expected texts are what Python's repr() writes for the same strings (the
// reading checks' tests hold the full table of characters).
TEST(Text, LiteralQuotesAndEscapesAsReprDoes) {
  struct Case {
    // The backslashes are doubled once more for C++, so the wanted text for "back\\slash" holds
    // two real backslashes. A lone single quote switches the enclosing quotes to double ones and
    // needs no escape; when both kinds occur, single quotes enclose and the inner single quote is
    // escaped. U+0085 is two bytes in UTF-8 but one escape, \x85, as escapes stand for code
    // points.
    std::string in, want;
  } table[] = {
      {"", "''"},
      {"it's", "\"it's\""},
      {"both ' and \"", "'both \\' and \"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"ctl \x01\x7f\u0085", "'ctl \\x01\\x7f\\x85'"},
  };
  for (const auto& c : table) EXPECT_EQ(text::literal(c.in), c.want) << c.in;
  // A bad byte is read as U+FFFD, which is printable.
  EXPECT_EQ(text::literal("a\xff"), "'a\uFFFD'");
}
