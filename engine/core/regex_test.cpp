/*
 * Checks the regex classes through their public calls, mostly by feeding tables of pattern,
 * subject and expected result to a newly compiled Regex. The tests share no state, so they may run
 * in any order. Subjects given to search, match, fullmatch and finditer are literals or named
 * strings, since a Match only views its subject. The error tests catch the exception and look for
 * a fragment of its message. The limit tests need bounds low enough to stop runaway backtracking,
 * yet high enough for plain work on megabytes of text.
 */
#include "core/regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rx = core::regex;
using Strings = std::vector<std::string>;
using namespace std::string_view_literals;

// Expected results below were produced with Python's re module.

TEST(Regex, FindallLikePython) {
  struct Case {
    std::string_view pattern, subject;
    Strings want;
  };
  // Row one shows the rule for empty matches: on "axb", x* is empty at 0, takes "x" at 1, is empty
  // again at 2 right after that match, and is empty at the end, 3. Some literals are cut in two,
  // as in "\x82" "b", because a hex escape takes in every hex digit that follows it, and b is one.
  const Case table[] = {
      {"x*", "axb", {"", "x", "", ""}},
      {R"(\d+)", "a1b22c333", {"1", "22", "333"}},
      {R"((\w)\w*)", "hello big world", {"h", "b", "w"}},
      {"", "ab", {"", "", ""}},
      {R"(\b)", "a b", {"", "", "", ""}},
      {"(?i)ABC", "abc AbC", {"abc", "AbC"}},
      {R"((?im)^\s*sitemap:\s*(\S+))", "User-agent: *\x0A  Sitemap: https://a/s.xml\x0Asitemap:/b\x0A",
       {"https://a/s.xml", "/b"}},
      {R"(caf\u00e9)", "CAF\xC3\x89 caf\xC3\xA9", {"caf\xC3\xA9"}},
      {R"([\u3040-\u30ff\u4e00-\u9fff])", "a\xE3\x81\x82" "b\xE4\xB8\x80\xF0\x9F\x98\x80",
       {"\xE3\x81\x82", "\xE4\xB8\x80"}},
      {R"(\U0001F600+)", "x\xF0\x9F\x98\x80\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}},
      {".", "\xF0\x9F\x98\x80\xC3\xA9", {"\xF0\x9F\x98\x80", "\xC3\xA9"}},
      {"a$", "a\x0A" "a\x0A", {"a"}},
      {R"(a\Z)", "a\x0A" "a\x0A", {}},
      {"(?m)a$", "a\x0A" "a\x0A", {"a", "a"}},
      {R"(\s)", " \x1C\xC2\x85\xC2\xA0\xE2\x80\x8B", {" ", "\x1C", "\xC2\x85", "\xC2\xA0"}},
      {R"([\s])", " \x1F\xE2\x80\x8B", {" ", "\x1F"}},
      {R"(\S+)", "a\x1D" "b", {"a", "b"}},
      {"x{,2}", "xxxxx", {"xx", "xx", "x", ""}},
      {R"(\w+)",
       "na\xC3\xAFve \xD0\xB7\xD0\xB4\xD1\x80\xD0\xB0\xD0\xB2\xD1\x81\xD1\x82\xD0\xB2\xD1\x83\xD0\xB9 "
       "\xD9\xA1\xD9\xA2",
       {"na\xC3\xAFve", "\xD0\xB7\xD0\xB4\xD1\x80\xD0\xB0\xD0\xB2\xD1\x81\xD1\x82\xD0\xB2\xD1\x83\xD0\xB9",
        "\xD9\xA1\xD9\xA2"}},
      {"(?s).", "a\x0A" "b", {"a", "\x0A", "b"}},
      {".", "a\x0A" "b", {"a", "b"}},
      {"a|ab", "ab", {"a"}},
      {R"(\\)", R"(a\b)", {R"(\)"}},
      {R"((?i)stra\u00dfe)", "STRA\xC3\x9F" "E", {"STRA\xC3\x9F" "E"}},
      {"(?x) a b # comment [", "ab a b", {"ab"}},
      {R"((?P<q>['"]).*?(?P=q))", "say \x22hi\x22 'yo'", {"\x22", "'"}},
      {"[]a]+", "a]b", {"a]"}},
      {"[^]a]+", "a]bc", {"bc"}},
      {"(?u)a", "a", {"a"}},
  };
  // The Regex is a temporary, which is fine here: findall returns strings of its own, not views.
  for (const auto& c : table) EXPECT_EQ(rx::Regex(c.pattern).findall(c.subject), c.want) << c.pattern;
}

TEST(Regex, FlagsAsArguments) {
  // DOTALL lets the dot take the newline at offset 1, and MULTILINE lets $ hold before the newline
  // at 3 and ^ hold after the one at 5. Without either flag, "a\nb" would not be found.
  EXPECT_EQ(rx::Regex("^a.b$", rx::MULTILINE | rx::DOTALL).findall("a\nb\nx\na-b"), (Strings{"a\nb", "a-b"}));
  EXPECT_EQ(rx::Regex("ÉTÉ", rx::IGNORECASE).findall("été"), (Strings{"été"}));
  // The raw string holds a real line break, and that break ends the "# digits" comment inside the
  // pattern. "2." matches because \d* may be empty.
  EXPECT_EQ(rx::Regex(R"(\d+  # digits
                          [.] \d*  # then a fraction)", rx::VERBOSE).findall("pi 3.14 e 2."),
            (Strings{"3.14", "2."}));
  // The inline flag reaches only as far as its own group: the a is caseless but the b is not, so
  // "AB" and "aB" are passed over.
  EXPECT_EQ(rx::Regex("(?i:a)b").findall("AB Ab ab aB"), (Strings{"Ab", "ab"}));
}

// Byte mode reads every byte as one character: invalid UTF-8 is matched
// like any byte (text mode never matches it, so a run such as [^>]*? stops
// there), and classes and case folding stay ASCII.
TEST(Regex, ByteModeOverRawBytes) {
  // Group 1 is the attribute's value, without its quote.
  const std::string lang = R"(<html\b[^>]*?\blang\s*=\s*["']?([A-Za-z0-9_-]+))";
  struct Row {
    const char* pattern;
    rx::Flags flags;
    std::string subject;
    std::string want;  // group 1 (or 0 without groups); "-" for no match
  };
  // The first two rows differ only in BYTES: [^>]*? has to cross \xff\xfe to reach LANG, which
  // only byte mode allows. In the \xc3\xa9 row the subject's second byte is \x89, and ASCII case
  // folding does not join \x89 with \xa9, so nothing matches.
  const std::vector<Row> table = {
      {lang.c_str(), rx::IGNORECASE | rx::BYTES, "<HTML data-x=\"\xff\xfe\" LANG='en-GB'>", "en-GB"},
      {lang.c_str(), rx::IGNORECASE, "<HTML data-x=\"\xff\xfe\" LANG='en-GB'>", "-"},
      {lang.c_str(), rx::IGNORECASE | rx::BYTES, "<html class=\"\xc3\x28\">x</html>", "-"},
      {"\\w+", rx::BYTES, "caf\xc3\xa9!", "caf"},
      {"\\w+", rx::NONE, "caf\xc3\xa9!", "caf\xc3\xa9"},
      {"\xc3\xa9", rx::IGNORECASE | rx::BYTES, "\xc3\x89", "-"},
      {"a.b", rx::BYTES, "a\xff" "b", "a\xff" "b"},
  };
  for (const auto& r : table) {
    rx::Regex re(r.pattern, r.flags);
    // The match views r.subject, which the table owns, so it stays valid while the group is read
    // below.
    auto m = re.search(r.subject);
    std::string got = m ? m->group(re.groups() ? 1 : 0) : "-";
    EXPECT_EQ(got, r.want) << r.pattern << " on " << r.subject;
  }
}

TEST(Regex, SearchMatchFullmatch) {
  const rx::Regex b("b");
  EXPECT_FALSE(b.match("ab"));
  // The offset moves the anchor: match must begin exactly at byte 1, where the b is.
  EXPECT_TRUE(b.match("ab", 1));
  EXPECT_TRUE(b.search("ab"));
  EXPECT_FALSE(rx::Regex("^b").search("ab", 1));  // ^ is the start of the text, not of pos
  // An offset beyond the two bytes of the subject gives no match and does not throw.
  EXPECT_FALSE(b.search("ab", 5));
  // The first alternative, a, ends at offset 1, short of the end, so fullmatch has to go on to ab.
  // The Regex is gone after this statement, but the match shares ownership of the compiled pattern
  // and can still be used.
  const auto full = rx::Regex("a|ab").fullmatch("ab");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->group(), "ab");
  EXPECT_FALSE(rx::Regex("a").fullmatch("ab"));
  EXPECT_TRUE(rx::Regex("").fullmatch(""));
}

TEST(Regex, MatchGroups) {
  const rx::Regex re(R"((?P<w>\w+)(x)?)");
  const std::string s = " h\xC3\xA9llo";
  const auto m = re.search(s);
  // ASSERT rather than EXPECT, because the lines below dereference m and must not run without a
  // match.
  ASSERT_TRUE(m);
  EXPECT_EQ(m->groups(), 2u);
  EXPECT_EQ(m->group(), "h\xC3\xA9llo");
  EXPECT_EQ(m->group("w"), "h\xC3\xA9llo");
  EXPECT_EQ(m->index("w"), 1u);
  EXPECT_EQ(m->start(), 1);  // byte offsets
  // One byte for the space, one for h, two for é and three for "llo" make 7; counted in characters
  // it would be 6.
  EXPECT_EQ(m->end(), 7);
  EXPECT_TRUE(m->matched("w"));
  EXPECT_FALSE(m->matched(2));
  EXPECT_EQ(m->group(2), "");
  // group gives "" both for a group that matched nothing and for one that took no part; matched
  // and a start of -1 tell the two apart.
  EXPECT_EQ(m->start(2), -1);
  EXPECT_EQ(m->expand(R"([\g<w>|\2])"), "[h\xC3\xA9llo|]");
  // A group number beyond the pattern's two throws, unlike group 2 above, which exists but took no
  // part.
  EXPECT_THROW(m->group(3), std::out_of_range);
  EXPECT_THROW(m->group("nope"), std::out_of_range);
  EXPECT_EQ(re.groups(), 2u);
  ASSERT_EQ(re.group_names().size(), 1u);
  EXPECT_EQ(re.group_names()[0], (std::pair<std::string, size_t>{"w", 1}));

  const auto all = rx::Regex(R"((\d)(\w)?)").finditer("1a 2 3c");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].group(1), "2");
  EXPECT_FALSE(all[1].matched(2));
  // The matches cover bytes 0 to 2, 3 to 4 and 5 to 7.
  EXPECT_EQ(all[2].start(), 5);
  // spans gives finditer's offsets, empty matches included.
  for (auto [pattern, subject] : {std::pair{R"((\d)(\w)?)", "1a 2 3c"}, std::pair{"x*", "axbc"}}) {
    std::vector<std::pair<size_t, size_t>> want;
    // For x* on "axbc" this collects (0,0), (1,2), (2,2), (3,3) and (4,4). The casts lose nothing,
    // as group 0 of a match is set and its offsets are never -1.
    for (const auto& m : rx::Regex(pattern).finditer(subject))
      want.emplace_back(static_cast<size_t>(m.start()), static_cast<size_t>(m.end()));
    EXPECT_EQ(rx::Regex(pattern).spans(subject), want) << pattern;
  }
  EXPECT_EQ(rx::Regex(R"((\d)(\w)?)").findall_groups("1a 2"), (std::vector<Strings>{{"1", "a"}, {"2", ""}}));
  EXPECT_EQ(rx::Regex(R"(\d)").findall_groups("12"), (std::vector<Strings>{{"1"}, {"2"}}));
  // With two groups findall cannot tell which text to return, so it throws even though the pattern
  // matches.
  EXPECT_THROW(rx::Regex("(a)(b)").findall("ab"), std::logic_error);
}

TEST(Regex, SubLikePython) {
  struct Case {
    std::string_view pattern, repl, subject;
    size_t count;
    std::string_view want;
  };
  // In the first row the x is replaced at 2 and the empty match right after it at 3, which gives
  // the double dash in "-a-b--d-". The \0 row needs the sv suffix, as a view made from a plain
  // literal would stop at the zero byte. \101 is read as three octal digits, 65 or "A", while \11
  // is group 11 and not group 1 followed by a 1.
  const Case table[] = {
      {"x*", "-", "abxd", 0, "-a-b--d-"},
      {R"((\w+)@(\w+))", R"(\2 at \1)", "joe@site", 0, "site at joe"},
      {R"((?P<y>\d{4})-(?P<m>\d\d))", R"(\g<m>/\g<y>)", "on 2024-05 and 2023-01", 0, "on 05/2024 and 01/2023"},
      {"a", R"(\n\\\t)", "xa", 0, "x\x0A\x5C\x09"},
      {"(a)|b", R"([\1])", "ab", 0, "[a][]"},
      {"a", "b", "aaaa", 2, "bbaa"},
      {R"(\s+)", " ", "  a \x09 b  ", 0, " a b "},
      {R"((\d))", R"(\g<1>0)", "a1b2", 0, "a10b20"},
      {"a", R"(\.\&)", "a", 0, R"(\.\&)"},
      {"", "-", "abc", 0, "-a-b-c-"},
      {R"(\b)", "|", "hi there", 0, "|hi| |there|"},
      {"(?i)b", "X", "aBcb", 0, "aXcX"},
      {"x", R"(\0)", "x", 0, "\x00"sv},
      {"x", R"(\101)", "x", 0, "A"},
      {"(x)", R"(\g<0>\g<0>)", "axb", 0, "axxb"},
      {"\xC3\xA9", "e", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9", 0, "cafe ete"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", R"(\11\1)", "abcdefghijk", 0, "ka"},
  };
  for (const auto& c : table)
    EXPECT_EQ(rx::Regex(c.pattern).sub(c.subject, c.repl, c.count), c.want) << c.pattern << " " << c.repl;
}

TEST(Regex, SubWithFunction) {
  const rx::Regex num(R"(\d+)");
  int calls = 0;
  const auto twice = [&](const rx::Match& m) {
    ++calls;
    return std::to_string(2 * std::stoi(m.group()));
  };
  EXPECT_EQ(num.sub("a1 b22 c3", twice), "a2 b44 c6");
  EXPECT_EQ(num.sub("a1 b22 c3", twice, 1), "a2 b22 c3");
  // Three calls came from the first sub and one from the second, which stops calling the function
  // once its count of 1 is reached.
  EXPECT_EQ(calls, 4);
  // A replacement function may run other patterns on the same thread.
  const rx::Regex word(R"(\w+)");
  // In the inner template the first > closes the group reference and the second is plain text, so
  // "ab" turns into "<a><b>".
  EXPECT_EQ(word.sub("ab cd", [&](const rx::Match& m) { return rx::Regex("[a-z]").sub(m.view(), "<\\g<0>>"); }),
            "<a><b> <c><d>");
}

TEST(Regex, SplitLikePython) {
  struct Case {
    std::string_view pattern, subject;
    size_t maxsplit;
    Strings want;
  };
  // For x* on "axbc" the cuts fall at (0,0), (1,2), (2,2), (3,3) and (4,4), which leaves "", "a",
  // "", "b", "c" and "". In the (,)|(;) row each separator adds two fields, one of them empty for
  // the alternative that took no part.
  const Case table[] = {
      {",", "a,b,,c", 0, {"a", "b", "", "c"}},
      {"(,)", "a,b", 0, {"a", ",", "b"}},
      {"(,)|(;)", "a,b;c", 0, {"a", ",", "", "b", "", ";", "c"}},
      {R"(\s*)", "a b", 0, {"", "a", "", "b", ""}},
      {R"(\b)", "a b", 0, {"", "a", " ", "b", ""}},
      {",", "a,b,c,d", 2, {"a", "b", "c,d"}},
      {"x*", "axbc", 0, {"", "a", "", "b", "c", ""}},
      {",", "", 0, {""}},
  };
  for (const auto& c : table) EXPECT_EQ(rx::Regex(c.pattern).split(c.subject, c.maxsplit), c.want) << c.pattern;
}

TEST(Regex, Escape) {
  const std::string s = "a.b*c (d) [e] {f} ?+|^$\\ & ~ # \t\n-_\xC3\xA9";
  EXPECT_EQ(rx::escape(s),
            "a\\.b\\*c\\ \\(d\\)\\ \\[e\\]\\ \\{f\\}\\ \\?\\+\\|\\^\\$\\\\\\ \\&\\ \\~\\ \\#\\ \\\t\\\n\\-_\xC3\xA9");
  // The escaped text matches itself and nothing else, with and without VERBOSE.
  for (auto flags : {rx::NONE, rx::VERBOSE}) {
    // VERBOSE is the harder case: there an unescaped blank would be dropped and an unescaped #
    // would start a comment.
    const rx::Regex re(rx::escape(s), flags);
    EXPECT_TRUE(re.fullmatch(s));
    EXPECT_FALSE(re.fullmatch("a.b*c"));
  }
}

TEST(RegexErrors, BadPatternNamesPatternAndPosition) {
  struct Case {
    std::string_view pattern;
    std::string_view expect;  // a part of the message
  };
  const Case table[] = {
      {"(a", "\"(a\" is not valid at position 2"},
      {"a)", "position 1"},
      {"[a", "position 2"},
      {"(?P<n>a)(?P=m)", "position 12"},
      {"a{2,1}", "position 5"},
      {"*a", "position 0"},
      {"ab\\", "position 3"},
      {"\\u12", "position 0: incomplete escape \\u12"},
      {"caf\xC3\xA9(", "position 5"},  // counted in characters
      {"(?a)x", "ASCII"},
      {"a\\Z\\u00e9{,1}(", "position 14"},  // positions refer to the pattern as written
  };
  for (const auto& c : table) {
    try {
      rx::Regex re(c.pattern);
      // Reached only when the constructor did not throw; it records the failure and the loop goes
      // on to the next row.
      ADD_FAILURE() << "compiled: " << c.pattern;
    } catch (const rx::PatternError& e) {
      EXPECT_EQ(e.kind(), "PatternError");
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST(RegexErrors, BadTemplate) {
  const rx::Regex re("(?P<a>a)");
  // \400 is octal for 256, one more than the largest value an octal escape may have, 255.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"\\", "bad escape (end of template)"},
      {R"(\g<x>)", "unknown group name 'x'"},
      {R"(\g<2>)", "invalid group reference 2"},
      {R"(\q)", "bad escape \\q"},
      {R"(\g<)", "missing group name"},
      {R"(\g<1)", "missing >"},
      {R"(\2)", "position 1: invalid group reference 2"},
      {R"(\400)", "outside of range"},
  };
  for (const auto& [templ, expect] : table) {
    try {
      re.sub("a", templ);
      ADD_FAILURE() << "accepted: " << templ;
    } catch (const rx::PatternError& e) {
      EXPECT_NE(std::string(e.what()).find(expect), std::string::npos) << e.what();
    }
  }
  // Even with no match the template is checked, as Python does.
  EXPECT_THROW(re.sub("zzz", R"(\9)"), rx::PatternError);
}

TEST(RegexLimits, RunawayBacktrackingEndsWithAnError) {
  // A run of 40 letters can be cut into pieces in 2^39 ways, far more than the ten million steps
  // of MATCH_LIMIT, and the "!" makes each of them fail for (a+)+$.
  const std::string hostile = std::string(40, 'a') + "!";
  for (std::string_view p : {"(a+)+$"sv, R"((a|a)*\d)"sv, "(a*)*(?=b)"sv}) {
    const rx::Regex re(p);
    try {
      re.search(hostile);
      ADD_FAILURE() << "no limit hit: " << p;
    } catch (const rx::LimitError& e) {
      EXPECT_EQ(e.kind(), "RegexLimitError");
      EXPECT_NE(std::string(e.what()).find(std::string(p)), std::string::npos);
    }
    // The anchored path (interpreter, depth and heap limits) too.
    EXPECT_THROW(re.fullmatch(hostile), rx::LimitError) << p;
  }
  // Deep but linear work on a large text is not a runaway.
  const std::string big(1 << 20, 'a');
  EXPECT_EQ(rx::Regex("a+$").search(big)->group().size(), big.size());
  // The group repeats 1,048,576 times, so the match must stay below about nine steps a round to
  // fit MATCH_LIMIT, and HEAP_LIMIT_KIB leaves it 256 bytes a round.
  EXPECT_EQ(rx::Regex("(?:a|b)*$").fullmatch(big)->end(), static_cast<std::ptrdiff_t>(big.size()));
}

TEST(RegexLimits, AMatchDeeperThanTheFirstStackHasTheSameAnswer) {
  // A search whose backtracking frames outgrow a thread's first pattern
  // stack is run again on the large one, with the answer it has there, on
  // every thread.
  const std::string text = std::string(1 << 20, 'a') + "b" + std::string(1 << 20, 'a') + "c";
  // Returns 0 when nothing matches, which can never equal the size of the text. The pattern is
  // compiled anew on each call.
  auto deep = [&] {
    auto m = rx::Regex("(?:a|b)*c").search(text);
    return m ? m->group().size() : size_t{0};
  };
  EXPECT_EQ(deep(), text.size());
  size_t on_thread = 0;
  // The join comes before on_thread is read, so the thread's write is finished and visible by
  // then.
  std::thread([&] { on_thread = deep(); }).join();
  EXPECT_EQ(on_thread, text.size());
}

TEST(RegexLimits, TheOrNoneSearchesGiveNoMatchAtTheLimitAndMatchesOtherwise) {
  const std::string hostile = std::string(40, 'a') + "!";
  const rx::Regex runaway("(a+)+$"), plain("a+");
  EXPECT_FALSE(rx::search_or_none(runaway, hostile));
  EXPECT_FALSE(rx::match_or_none(runaway, hostile));
  EXPECT_FALSE(rx::fullmatch_or_none(runaway, hostile));
  EXPECT_TRUE(rx::finditer_or_none(runaway, hostile).empty());
  EXPECT_TRUE(rx::spans_or_none(runaway, hostile).empty());
  // Without a runaway they are the Regex calls.
  EXPECT_EQ(rx::search_or_none(plain, hostile, 5)->start(), 5);
  EXPECT_EQ(rx::match_or_none(plain, hostile)->end(), 40);
  // This is an ordinary failure, not the limit: a+ stops at 40 and the "!" is left over.
  EXPECT_FALSE(rx::fullmatch_or_none(plain, hostile));
  EXPECT_EQ(rx::finditer_or_none(plain, "ab aa").size(), 2u);
  EXPECT_EQ(rx::spans_or_none(plain, "ab aa"), (std::vector<std::pair<size_t, size_t>>{{0, 1}, {3, 5}}));
}

TEST(RegexUtf8, InvalidBytesNeverMatchButDoNotFail) {
  // \xFF never occurs in valid UTF-8, and \xE2\x82 is a three-byte character cut short after two
  // bytes.
  const std::string s = "a\xFF" "b\xC3\xA9\xE2\x82";
  EXPECT_EQ(rx::Regex(".").findall(s), (Strings{"a", "b", "\xC3\xA9"}));
  // Bytes that cannot match are still copied to the result unchanged.
  EXPECT_EQ(rx::Regex("b").sub(s, "B"), "a\xFF" "B\xC3\xA9\xE2\x82");
  // The pattern itself must be valid UTF-8 in text mode; the tolerance for bad bytes covers
  // subjects only.
  EXPECT_THROW(rx::Regex("\xFF"), rx::PatternError);
}

TEST(RegexBytes, EveryByteIsOneCharacterWithAsciiClasses) {
  using namespace core::regex;
  // Invalid UTF-8 between the tag's parts is matched by [^>] in byte mode.
  std::string body = "<meta \xff\xfe http-equiv=Content-Security-Policy content=x>";
  EXPECT_TRUE(Regex(R"(<meta[^>]+http-equiv\s*=\s*["']?content-security-policy["'\s>])", IGNORECASE | BYTES).search(body));
  EXPECT_FALSE(Regex(R"(<meta[^>]+http-equiv)", IGNORECASE).search(body));
  // \s is ASCII white space only; case folding covers ASCII letters only.
  std::string nbsp = "a\xc2\xa0" "b", fs = "a\x1c" "b";
  // \x1c counts as white space in Python's text patterns but not in the ASCII set, so the same
  // subject fails here and matches on the next line.
  EXPECT_FALSE(Regex(R"(a\s+b)", BYTES).search(fs));
  EXPECT_TRUE(Regex(R"(a\s+b)").search(fs));
  EXPECT_FALSE(Regex(R"(a\s+b)", BYTES).search(nbsp));
  std::string lower = "\xc3\xa9";
  // The two bytes of é are two separate characters here and match themselves, with no folding
  // involved.
  EXPECT_TRUE(Regex("\xc3\xa9", BYTES | IGNORECASE).search(lower));
  std::string upper = "\xc3\x89";
  EXPECT_FALSE(Regex("\xc3\xa9", BYTES | IGNORECASE).search(upper));
  // A pattern of three raw bytes, such as a binary marker, is found anywhere.
  std::string bin = std::string("ab\x1c\x02tz", 6);
  auto m = Regex("\x1c\x02t", BYTES).search(bin);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start(), 2);
}

TEST(RegexThreads, OneRegexFromManyThreads) {
  const rx::Regex re(R"((?P<k>\w+)=(?P<v>\d+))");
  // The threads only count failures in this atomic, and the main thread checks the total once at
  // the end.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run; re and bad may be
    // references, as both outlive the joins below.
    threads.emplace_back([&, t] {
      // Thread 3, for example, searches "k3=21 x=1": the first v is 21, sub leaves "21 1", match
      // succeeds at 0, and fullmatch fails because of the second pair.
      const std::string s = "k" + std::to_string(t) + "=" + std::to_string(t * 7) + " x=1";
      for (int i = 0; i < 2000; ++i) {
        const auto m = re.search(s);
        if (!m || m->group("v") != std::to_string(t * 7)) ++bad;
        if (re.sub(s, R"(\g<v>)") != std::to_string(t * 7) + " 1") ++bad;
        if (!re.match(s) || re.fullmatch(s)) ++bad;  // anchored forms compile on first use
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}
