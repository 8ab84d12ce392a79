// The text measures and the group's patterns, over inline snippets.
#include <gtest/gtest.h>

#include "checks/page_signals/facts.h"
#include "checks/page_signals/page_signals.h"
#include "checks/page_signals/rules.h"
#include "checks/page_signals/tables.h"
#include "core/regex.h"
#include "core/text.h"
#include "tests/support/led_matches.h"
#include "vekra_crawl/html.h"

namespace ps = checks::page_signals;

namespace {

core::html::Document page(const std::string& body) {
  return vekra_crawl::parse_html("<html><head><title>t</title></head><body>" + body + "</body></html>");
}

std::string words(size_t n, const std::string& w = "cat") {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i ? " " : "") + w;
  return s;
}

}  // namespace

TEST(TextBlocks, CutsAtBlockElementsOnly) {
  struct Case {
    const char* body;
    std::vector<std::string> blocks;
  } cases[] = {
      {"<p>One</p><ul><li>a</li><li>b</li></ul>after", {"One", "a", "b", "after"}},
      {"<p>before <a href=x>link</a> after</p>", {"before", "link", "after"}},
      {"<p>an <em>emphasised</em> word</p>", {"an emphasised word"}},
      {"<div>x<script>lorem()</script>tail<style>p{}</style>y<noscript>n</noscript>z</div>", {"x tail y z"}},
      {"<p>a<!-- hidden words -->b</p>", {"a b"}},
      {"<p>  </p><p>\n\t</p><p>line\none\ttab</p>", {"line one tab"}},
      {"<p>x<svg><text>drawn</text></svg>y<template>t</template></p>", {"x y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ps::text_blocks(page(c.body)), c.blocks) << c.body;
}

TEST(TextBlocks, DeepNestingDoesNotOverflow) {
  std::string body;
  for (int i = 0; i < 50000; ++i) body += "<div>";
  body += "deep";
  auto blocks = ps::text_blocks(page(body));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], "deep");
}

TEST(Lorem, PlaceholdersAgainstMentions) {
  std::string long_block = "Lorem ipsum dolor sit amet, " + words(40, "consectetur");
  struct Case {
    std::string body;
    std::string snippet;
  } cases[] = {
      {"<p>Lorem Ipsum</p>", "Lorem Ipsum"},
      {"<p>-- LOREM  IPSUM! --</p>", "LOREM IPSUM! --"},
      {"<p>Lorem\nipsum dolor sit amet</p>", "Lorem ipsum dolor sit amet"},
      {"<p>lorem ipsum, consectetur elit</p>", "lorem ipsum, consectetur elit"},
      {"<p>Lorem Ipsum is simply dummy text</p>", "Lorem Ipsum is simply dummy text"},
      {"<p>We never ship lorem ipsum on live pages.</p>", ""},
      {"<p>Lorem ipsum dolorem est</p>", ""},
      {"<p>loremipsum</p>", ""},
      {"<script>var t = 'lorem ipsum';</script><p>clean</p>", ""},
      {"<p>" + long_block + "</p>", long_block.substr(0, 80) + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(ps::lorem_placeholder(page(c.body)), c.snippet) << c.body;
  // Exactly 80 characters from the match on: no ellipsis.
  std::string eighty = "Lorem ipsum dolor " + std::string(62, 'x');
  ASSERT_EQ(eighty.size(), 80u);
  EXPECT_EQ(ps::lorem_placeholder(page("<p>" + eighty + "</p>")), eighty);
}

TEST(Syllables, EnglishEstimates) {
  std::pair<const char*, int> cases[] = {{"the", 1},   {"free", 1}, {"queue", 1},     {"rhythm", 1}, {"psst", 1},
                                         {"table", 2}, {"make", 1}, {"beautiful", 3}, {"Café", 1},   {"", 1},
                                         {"TABLE", 2}, {"MakE", 1}, {"FREE", 1},      {"AgrEE", 2},  {"e", 1},
                                         {"LE", 1},    {"Ye", 1},   {"CAFÉS", 1},     {"ÉTÉ", 1},    {"İzmir", 2}};
  for (auto [w, n] : cases) EXPECT_EQ(ps::syllables(w), n) << w;
}

namespace {

// Flesch reading ease as first written: each word lowered by
// core::text::lower, the sentences split by the pattern [.!?]+, a piece
// with a letter, mark or number counted as one.
std::optional<double> flesch_by_pattern(std::string_view t) {
  size_t W = 0;
  double Y = 0;
  checks::base::for_each_word(t, [&](std::string_view w) {
    ++W;
    const std::string s = core::text::lower(w);
    int n = 0;
    bool run = false;
    for (char ch : s) {
      bool v = std::string_view("aeiouy").find(ch) != std::string_view::npos;
      if (v && !run) ++n;
      run = v;
    }
    auto ends = [&](std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); };
    if (ends("e") && !ends("le") && !ends("ee") && n > 1) --n;
    Y += n < 1 ? 1 : n;
  });
  if (W < 50) return std::nullopt;
  size_t S = 0;
  // A piece is a sentence when it holds a letter, mark or number.
  const core::regex::Regex has_words(R"([\p{L}\p{M}\p{N}])");
  for (const auto& piece : core::regex::Regex(R"([.!?]+)").split(std::string(t)))
    if (has_words.search(piece)) ++S;
  if (S < 1) S = 1;
  return 206.835 - 1.015 * (static_cast<double>(W) / static_cast<double>(S)) - 84.6 * (Y / static_cast<double>(W));
}

}  // namespace

TEST(Flesch, ScoresAsTheSentencePatternAndLoweredWordsScoreThem) {
  const std::string many = words(60, "Cake") + " ";
  const std::string texts[] = {
      words(60),
      many + "The END. Is it? Yes!!! No...",
      many + "Pi is 3.14 and e is 2.71. ?!? . ! Done",
      "...!!!" + many + "..." + words(5, "AGREE") + "?",
      many + "Café NAÏVE İstanbul déjà-vu l'été. ÉTÉ? 東京。 Ünïcödé words.",
      many + "\u00a0 \t tabs\tand\nlines. – — … “quoted.” ‘single’",
      many + "x.y.z.w!a?b",
      many + "Year 2026. 42. 7! ½. ٣.",
      words(49) + ". " + words(1, "TABLE"),
      std::string(".") + many,
  };
  for (const std::string& t : texts) {
    const auto want = flesch_by_pattern(t);
    const auto got = ps::flesch(t);
    ASSERT_EQ(got.has_value(), want.has_value()) << t;
    if (want) {
      EXPECT_DOUBLE_EQ(*got, *want) << t;
    }
  }
}

TEST(Flesch, MixedTextsScoreAsTheReference) {
  // Words joined by apostrophes and hyphens of both kinds at every place,
  // letters whose lower case is or holds ASCII (the dotted capital I, the
  // Kelvin sign, the long s), combining marks, numbers that are no word
  // characters but make a sentence, bad and cut bytes, runs of marks, and
  // ten-word runs that take a text of its own across the 50-word line.
  const std::vector<std::string> bits = {words(10, "Cake"),
                                         words(10, "TABLE"),
                                         "don't",
                                         "co-op",
                                         "re-",
                                         "-e",
                                         "'e",
                                         "l'\u00e9t\u00e9",
                                         "rock\u2019n\u2019roll",
                                         "Hawai\u2019i",
                                         "\u2019tis",
                                         "x\u2019",
                                         "AgrEE.",
                                         "e.g.",
                                         "?!",
                                         "...",
                                         "3.14",
                                         "\u00bd",
                                         "\u0663",
                                         "\u216b",
                                         "\u0130zmir",
                                         "\u212aite",
                                         "\u017fee",
                                         "e\u0301",
                                         "\xc3",
                                         "\xe2\x80",
                                         "\xe2\x80\x99",
                                         "\u6771\u4eac\u3002",
                                         "\u00a0",
                                         "--",
                                         "''",
                                         "'",
                                         "-",
                                         "a-'b",
                                         "le-e",
                                         "Ye'E",
                                         "y",
                                         "queue!",
                                         "\t\n"};
  size_t scored = 0;
  for (const std::string& t : vekra_test::mixed_texts(bits, 61, 4000)) {
    for (const std::string& text : {t, words(50, "Cake") + " " + t}) {
      const auto want = flesch_by_pattern(text);
      const auto got = ps::flesch(text);
      ASSERT_EQ(got.has_value(), want.has_value()) << text;
      if (!want) continue;
      EXPECT_DOUBLE_EQ(*got, *want) << text;
      ++scored;
    }
  }
  EXPECT_GT(scored, 4000u);  // the texts after 50 words and some without them are scored
}

TEST(Flesch, LongAsciiStretchesScoreAsTheReference) {
  // Texts mostly of ASCII, read sixteen bytes at a time: words, vowel runs,
  // final e's after l or e, joiners and sentence marks at every place of a
  // block (its last byte and the first of the next included), words longer
  // than a block, and now and then a byte outside ASCII that sends a block
  // to the character-by-character reading; stretches without a word
  // character or a mark that fill a block.
  const std::string alphabet = "aeiouyAEYbcdlLtrsnxqz0123456789'-'-.!?  \t\n,;:\"()_";
  const std::vector<std::string> odd = {"\u00e9", "\u2019", "\u3002", "\xc3", "\u00a0", "\u0130"};
  uint32_t seed = 73;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  size_t scored = 0;
  for (size_t round = 0; round < 6000; ++round) {
    std::string text = round % 2 ? words(50, "Cake") + " " : "";
    const size_t length = 1 + next() % 300;
    while (text.size() < length + (round % 2 ? 255 : 0)) {
      const uint32_t r = next() % 100;
      if (r < 2) {
        text += odd[next() % odd.size()];
      } else if (r < 12) {
        // A word of one letter repeated, longer than a block at times.
        text += std::string(1 + next() % 20, "eEleoiyzb"[next() % 9]);
      } else if (r < 15) {
        // A stretch of no word character and no mark, a block long at times.
        text += std::string(1 + next() % 40, " ,;\"("[next() % 5]);
      } else if (r < 20) {
        text += " ";
      } else {
        text += alphabet[next() % alphabet.size()];
      }
    }
    const auto want = flesch_by_pattern(text);
    const auto got = ps::flesch(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << "[" << text << "]";
    if (!want) continue;
    EXPECT_DOUBLE_EQ(*got, *want) << "[" << text << "]";
    ++scored;
  }
  EXPECT_GT(scored, 2500u);
}

TEST(Flesch, FiftyWordsAndSentences) {
  EXPECT_FALSE(ps::flesch(words(49)).has_value());
  auto one = ps::flesch(words(50));
  ASSERT_TRUE(one.has_value());
  // 50 one-syllable words in one sentence.
  EXPECT_DOUBLE_EQ(*one, 206.835 - 1.015 * 50.0 - 84.6 * 1.0);
  // The empty piece after a final stop and the piece between mark runs
  // are no sentences.
  auto two = ps::flesch(words(25) + ". ... !? " + words(25) + ".");
  ASSERT_TRUE(two.has_value());
  EXPECT_DOUBLE_EQ(*two, 206.835 - 1.015 * 25.0 - 84.6 * 1.0);
}

TEST(JoinWords, TextsAlreadyJoinedAreKeptAsTheyAre) {
  // Blanks alone, doubled and at either end, every other white space
  // (control, no-break, ideographic), bytes next to them and runs of ASCII
  // that fill eight- and sixteen-byte blocks or stop short of one.
  const std::vector<std::string> bits = {"a",
                                         "abcdefgh",
                                         "abc def gh",
                                         "abcdefg ",
                                         " abcdefg",
                                         "  ",
                                         " ",
                                         "\t",
                                         "\n",
                                         "\x0b",
                                         "\x1c",
                                         "\x1f",
                                         "\x7f",
                                         "\x01",
                                         "\u00a0",
                                         "\u3000",
                                         "\u0085",
                                         "\u200b",
                                         "\xc3",
                                         "x y z w v u t s r",
                                         "~}|{",
                                         "abcdefghijklmnop",
                                         "abcdefghijklmno ",
                                         " bcdefghijklmnop",
                                         "a b c d e f g h ",
                                         "abcdefghijklmnopqrstuvwxyz0123456"};
  size_t kept = 0;
  for (const std::string& t : vekra_test::mixed_texts(bits, 67, 6000)) {
    std::string own;
    const bool joined = core::text::join(core::text::split(t), " ") == t;
    EXPECT_EQ(ps::join_words(t, own).data() == t.data(), joined) << "[" << t << "]";
    kept += joined;
  }
  EXPECT_GT(kept, 500u);  // the table holds joined texts, not only others
}

TEST(Social, OneWalkGivesWhatEachPropertyAndNameGives) {
  // Meta elements with a property, a name, both or neither, in any case and
  // with white space around them, near misses of the names, contents
  // missing, empty or padded, in the head, the body and a noscript.
  const std::vector<std::string> keys = {
      "og:title",       " OG:Title ", "og:type",      "og:image",      "og:url",
      "og:description", "og:titles",  "twitter:card", "TWITTER:title", "twitter:description",
      "description",    "",           "og:url\u00a0", "og: url"};
  const std::vector<std::string> contents = {
      "", " content=\"\"", " content=\"v\"", " content=\"  w x  \"", " content=\"\u00a0y\u00a0\"", " content='z'"};
  uint32_t seed = 29;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  auto key = [&] { return keys[next() % keys.size()]; };
  size_t found = 0;
  for (size_t round = 0; round < 1500; ++round) {
    std::string head, body;
    for (size_t n = next() % 8; n > 0; --n) {
      std::string m = "<meta";
      const uint32_t which = next() % 4;
      if (which & 1) m += " property=\"" + key() + "\"";
      if (which & 2) m += " name=\"" + key() + "\"";
      m += contents[next() % contents.size()] + ">";
      switch (next() % 4) {
        case 0:
          body += m;
          break;
        case 1:
          body += "<noscript>" + m + "</noscript>";
          break;
        default:
          head += m;
      }
    }
    const auto d = vekra_crawl::parse_html("<html><head>" + head + "</head><body><p>t</p>" + body + "</body></html>");
    const ps::Social got = ps::social_of(d);
    for (size_t i = 0; i < ps::OG_PROPS.size(); ++i) {
      EXPECT_EQ(got.og[i], checks::base::prop(d, ps::OG_PROPS[i])) << head << body;
      found += got.og[i].size();
    }
    for (size_t i = 0; i < ps::X_NAMES.size(); ++i) {
      EXPECT_EQ(got.x[i], checks::base::meta(d, ps::X_NAMES[i])) << head << body;
      found += got.x[i].size();
    }
  }
  EXPECT_GT(found, 1500u);
}

TEST(EnglishText, CommonWordShare) {
  EXPECT_FALSE(ps::english_text(""));
  EXPECT_TRUE(ps::english_text("The cat sat on the mat and it was happy"));
  EXPECT_FALSE(ps::english_text("Le chat est assis sur le tapis et il est content"));
  // English words only beyond the first 20,000 characters do not count.
  std::string far = std::string(20000, 'x') + " the the the the";
  EXPECT_FALSE(ps::english_text(far));
  // A common word counts in any ASCII case and only whole: "these" and
  // "thé" are not "the". Three common words in nineteen pass the 15% needed, two do not.
  const std::string filler = " alpha beta gamma delta epsilon zeta theta iota kappa lambda mu nu xi omicron pi rho";
  struct Case {
    std::string text;
    bool english;
  };
  const Case cases[] = {
      {"THE Of aNd" + filler, true},
      {"the of" + filler + " tau", false},
      {"these ofs andy" + filler, false},
      {"th\xc3\xa9 of and" + filler, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ps::english_text(c.text), c.english) << c.text;
}

TEST(Unspaced, ScriptsWithoutSpaces) {
  EXPECT_TRUE(ps::unspaced("日本語の文章はスペースなしで書かれます"));
  EXPECT_TRUE(ps::unspaced("ภาษาไทยเขียนติดกันโดยไม่มีช่องว่าง"));
  EXPECT_FALSE(ps::unspaced("한국어는 띄어쓰기를 합니다"));
  EXPECT_FALSE(ps::unspaced("English prose that quotes 中文 once is still spaced text"));
  EXPECT_FALSE(ps::unspaced("12345 !!! ..."));
  EXPECT_FALSE(ps::unspaced(""));
  // ASCII capitals and small letters count as letters alike; digits and
  // marks do not.
  EXPECT_TRUE(ps::unspaced("ABC 日本"));
  EXPECT_FALSE(ps::unspaced("ABCDefg 日本"));
  EXPECT_TRUE(ps::unspaced("123 !!! A 日本"));
  // Only the first 5,000 characters are read.
  EXPECT_FALSE(ps::unspaced(std::string(5000, 'a') + "日本語日本語日本語日本語"));
  // ASCII up to the last few of them, then the script: read as a whole.
  EXPECT_TRUE(ps::unspaced(std::string(4990, ' ') + "日本語日本語日本語日本語"));
  EXPECT_TRUE(ps::unspaced(std::string(4995, ' ') + "\u00e9日本語日本語"));
  EXPECT_FALSE(ps::unspaced(std::string(4999, ' ') + "\u00e9日本語日本語"));
}

TEST(Patterns, TableCases) {
  const auto& T = ps::tables();
  EXPECT_TRUE(T.LOREM.search(std::string_view("LOREM  IPSUM")));
  EXPECT_TRUE(T.LOREM.search(std::string_view("lorem\nipsum")));
  EXPECT_FALSE(T.LOREM.search(std::string_view("loremipsum")));
  EXPECT_TRUE(T.LOREM_ON.match(std::string_view(" dolor")));
  EXPECT_TRUE(T.LOREM_ON.match(std::string_view(", consectetur")));
  EXPECT_TRUE(T.LOREM_ON.match(std::string_view(" is simply dummy")));
  EXPECT_FALSE(T.LOREM_ON.match(std::string_view(" dolorem")));
  EXPECT_TRUE(T.DECOR.search(std::string_view("\u2605")));
  EXPECT_TRUE(T.DECOR.search(std::string_view("\u2714")));
  EXPECT_TRUE(T.DECOR.search(std::string_view("\u21D2")));
  EXPECT_TRUE(T.DECOR.search(std::string_view("\U0001F449")));
  EXPECT_FALSE(T.DECOR.search(std::string_view("->")));
  EXPECT_TRUE(T.EMOJI.search(std::string_view("\uFE0F")));
  EXPECT_TRUE(T.EMOJI.search(std::string_view("\U0001F600")));
  EXPECT_FALSE(T.EMOJI.search(std::string_view("plain")));
  auto past = [&](const std::string& s) { return T.PAST.findall(s); };
  EXPECT_EQ(past("since 2031, and"), std::vector<std::string>{"2031"});
  EXPECT_TRUE(past("2031-05").empty());
  EXPECT_TRUE(past("01/2031").empty());
  EXPECT_TRUE(past("2031.").empty());
  EXPECT_TRUE(past("1999 2050 12021").empty());
  EXPECT_EQ(past("the 2021s"), std::vector<std::string>{"2021"});
  std::string a = "Offer ends: March 3rd, 2031", b = "valid through 3 Sept. 2031", c = "UNTIL 2031-05-04";
  auto m1 = T.ENDS.search(a), m2 = T.ENDS.search(b), m3 = T.ENDS.search(c);
  ASSERT_TRUE(m1 && m2 && m3);
  EXPECT_EQ(m1->group(1), "March 3rd, 2031");
  EXPECT_EQ(m2->group(1), "3 Sept. 2031");
  EXPECT_EQ(m3->group(1), "2031-05-04");
  EXPECT_FALSE(T.ENDS.search(std::string_view("ends on March 5, 2024")));
}

TEST(Patterns, DecorGateHoldsForEverySymbol) {
  // Every character up to U+2FFFF alone and between curly quotes: where
  // the pattern finds a symbol, the byte gate lets the text through.
  const auto& T = ps::tables();
  size_t symbols = 0;
  for (char32_t c = 0x80; c < 0x30000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string s;
    core::text::append_utf8(s, c);
    const std::string quoted = "\u201c" + s + "\u201d";
    if (!T.DECOR.search(std::string_view(quoted))) continue;
    ++symbols;
    EXPECT_TRUE(ps::may_hold_decor(s)) << static_cast<uint32_t>(c);
    EXPECT_TRUE(ps::may_hold_decor(quoted)) << static_cast<uint32_t>(c);
  }
  EXPECT_GT(symbols, 100u);
  EXPECT_FALSE(ps::may_hold_decor("\u201cquoted\u201d \u2014 dash \u2026 \u00e9"));
  EXPECT_FALSE(ps::may_hold_decor("\xE2"));
}

TEST(ParseDate, FormatsAndBadDays) {
  struct Case {
    const char* text;
    const char* iso;  // "" = no date
  } cases[] = {
      {"Sep 30, 2024", "2024-09-30"},   {"September 30, 2024", "2024-09-30"}, {"5th August 2024", "2024-08-05"},
      {"1st Aug 2024", "2024-08-01"},   {"2024-03-05", "2024-03-05"},         {"march 5 2024", "2024-03-05"},
      {"SEPT 30, 2024", ""},            {"February 30, 2024", ""},            {"2024-13-01", ""},
      {"February 29, 2024", "2024-02-29"}, {"February 29, 2023", ""},
  };
  for (const auto& c : cases) {
    auto d = ps::parse_date(c.text);
    EXPECT_EQ(d ? d->iso() : "", c.iso) << c.text;
  }
}

TEST(Day, SerialsCountDays) {
  EXPECT_EQ((ps::Day{1970, 1, 1}.serial()), 0);
  EXPECT_EQ((ps::Day{2024, 3, 1}.serial() - ps::Day{2024, 2, 28}.serial()), 2);
  EXPECT_EQ((ps::Day{2025, 1, 1}.serial() - ps::Day{2024, 1, 1}.serial()), 366);
}

TEST(EndDates, AreThoseTheWholeSearchFinds) {
  // The end-word-led scan against the pattern's own search over the whole
  // text: each end word in every case, after word characters of every
  // kind, letters case folding reads as ASCII (the long s, the Kelvin
  // sign), bad bytes, CJK, every white space, and pieces mixed at random.
  const auto& re = ps::tables().ENDS;
  const std::vector<std::string> pieces = {
      "Offer ends March 5, 2024",
      "OFFER VALID 3rd June 2023",
      "ends: 2024-03-05",
      "Ending Jan. 12th, 2025",
      "expires 1 Sept 2022",
      "EXPIRE\u00a0Dec 31 2021",
      "valid until 2023-12-31",
      "Valid Thru Nov 3, 2022",
      "valid till 4 aug 2020",
      "until: 2024-01-01",
      "through\tMay 5 2026",
      "Deadline: 1st April 2024",
      "register by 2024-02-02",
      "apply by Feb 2, 2024",
      "last day 2024-09-09",
      "la\u017Ft day 2024-09-09",
      "regi\u017Fter by 2024-02-02",
      "e\u0301nds 2024-01-01",
      "xends 2024-01-01",
      "_until 2024-01-01",
      "9through 2024-01-01",
      "\u00e9until 2024-01-01",
      "\u0130until 2024-01-01",
      "\u4e2duntil 2024-01-01",
      "\u03a3\u03b1\u03c2 ends 2024-02-02 \u03c3\u03bf\u03c2",
      "stra\u00dfe expires 2024-01-01",
      "bad \xc3 ends \xff 2024-05-06",
      "ends \xed\xa0\x80 2024-05-06",
      "\xe2\x84"
      "ends 2024-05-06",
      "ends 1999-01-01",
      "ends March 2024",
      "endsMarch 5, 2024",
      "\u0662\u0660\u0662\u0664-01-01 ends \u0662\u0660\u0662\u0664-01-01",
      "E",
      "",
      " ",
      ".",
      "\n",
      "2024-01-01",
      "in 2020 the offer ends",
      "ends 20",
      "until 12 March 20",
  };
  const size_t matches = vekra_test::expect_whole_search_matches(
      re, vekra_test::mixed_texts(pieces, 57, 1500), [](const std::string& t) { return ps::end_dates(t); }, 1);
  EXPECT_GT(matches, 2000u);  // the table is not one of misses
}
