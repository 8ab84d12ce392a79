// The word and sentence-start readers of the text probes, against the
// plain forms they replace (split the whole text, lower the whole span).
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "checks/reading/probes.h"
#include "checks/reading/tables.h"
#include "tests/support/led_matches.h"

namespace rd = checks::reading;
namespace tx = core::text;

namespace {

// The start of a sentence as it was made first: split into views, lower the
// span of the first eight words, split that again and join by blanks.
std::optional<std::string> plain_start(std::string_view s) {
  const auto w = tx::split_views(s, 8);
  if (w.size() < 8) return std::nullopt;
  const size_t from = static_cast<size_t>(w[0].data() - s.data());
  const std::string low = tx::lower(s.substr(from, static_cast<size_t>(w[7].data() - s.data()) + w[7].size() - from));
  std::string key;
  for (const auto word : tx::split_views(low)) {
    if (!key.empty()) key += ' ';
    key += word;
  }
  return key;
}

const std::vector<std::string>& hostile_texts() {
  static const std::vector<std::string> texts = {
      "",
      "   \t\n ",
      "one",
      "One two three four five six seven",
      "One two three four five six seven eight",
      "  ONE\ttwo\nthree\r\nfour\x0b"
      "five\x0c six\x1cseven\x1f eight nine ten",
      "One\u00a0two\u2028three\u3000four\u2009five\u0085six\u202fseven\u205feight nine",
      // U+200B is no white space: it stays inside a word.
      "one\u200btwo three four five six seven eight nine",
      "\u8fd9\u662f\u4e00\u4e2a\u6ca1\u6709\u7a7a\u683c\u7684\u53e5\u5b50\u3002",
      "\u65e5\u672c \u8a9e \u306e \u6587 \u7ae0 \u3067 \u3059 \u3002 \u3088",
      "\u0130stanbul \u0130ZM\u0130R Ankara BURSA Konya ADANA Gaziantep KOCAEL\u0130 Mersin",
      "\u039f\u0394\u039f\u03a3 \u03a3\u0391\u03a3 two three four five six seven eight",
      "STRA\u1e9eE Gr\u00fc\u00dfe \u00c4rger \u00d6l \u00dcbel \u00c9t\u00e9 \u00c7a \u00c5se end",
      "e.g. Mr. Dr. U.S.A. i.e. etc. vs. No. 5 and more",
      "1 2 3 4 5 6 7 8 9 10",
      "3.14 2,718 1e10 -5 +7 100% $20 \u20ac30 \u0661\u0662\u0663 done",
      "Eight words here and then non ASCII \u00e9l\u00e8ve after",
      "bad \xc3 bytes \xff here \xe2\x80 and \xed\xa0\x80 more words now",
      "Word\xe2\x80\xa8"
      "after a line separator three four five six seven",
      "x" + std::string(300, ' ') + "y z a b c d e f",
      std::string(2000, 'w'),
      // Every ASCII byte between two letters, so white space and the rest
      // are read sixteen bytes at a time as well as one by one.
      [] {
        std::string t;
        for (int b = 0; b < 0x80; ++b) t += std::string("ab") + static_cast<char>(b);
        return t;
      }(),
  };
  return texts;
}

}  // namespace

TEST(readingWords, LeadingWordsAndSentenceStartsAreThoseOfTheWholeSplit) {
  // The hostile texts, then thousands glued from them at random.
  const auto texts = vekra_test::mixed_texts(hostile_texts(), 17, 3000);
  for (const std::string& t : texts) {
    for (size_t most : {size_t{0}, size_t{1}, size_t{8}, size_t{151}, SIZE_MAX}) {
      const auto want = tx::split_views(t, most);
      EXPECT_EQ(rd::leading_words(t, most), want.size()) << t << " / " << most;
      if (most > 200) continue;
      std::vector<std::string_view> got(most);
      ASSERT_EQ(rd::leading_words(t, most, got.data()), want.size()) << t;
      got.resize(want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        // The same views into the text, not equal copies.
        EXPECT_EQ(got[i].data(), want[i].data()) << t << " word " << i;
        EXPECT_EQ(got[i].size(), want[i].size()) << t << " word " << i;
      }
    }
    std::string key = "left over";
    const bool has = rd::sentence_start(t, key);
    const auto want = plain_start(t);
    ASSERT_EQ(has, want.has_value()) << t;
    if (has) {
      EXPECT_EQ(key, *want) << t;
    }
  }
}

TEST(readingWords, TheTailStartsWhereTheCountFromTheStartPutsIt) {
  // Against the count over the whole text: texts of every length around
  // four bytes a character, bad bytes and continuation bytes at the cut,
  // and no ASCII byte at all.
  std::vector<std::string> texts = vekra_test::mixed_texts(hostile_texts(), 5, 2000);
  for (const char* unit : {"a", "\u00e9", "\u4e2d", "\U0001F600", "\xc3", "\xe2\x80", "\xf0\x9f\x98", "\x80", "\xff"})
    for (size_t n : {1, 2, 3, 599, 600, 601, 1200}) {
      std::string t;
      for (size_t i = 0; i < n; ++i) t += unit;
      texts.push_back(t);
      texts.push_back("x" + t);
      texts.push_back(t + "\xbf\xbf\xbf");
    }
  for (const std::string& t : texts)
    for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{7}, size_t{600}}) {
      const size_t len = tx::length(t);
      EXPECT_EQ(rd::tail_offset(t, n), tx::cut_offset(t, len > n ? len - n : 0)) << t << " / " << n;
    }
}

TEST(readingWords, DigitLedMatchesCountAsTheWholeScanDoes) {
  // Patterns whose every match starts with a digit after a word boundary,
  // over texts with digits of other scripts, digits inside words, bad bytes
  // and characters no table knows.
  const std::vector<core::regex::Regex> patterns = {
      core::regex::Regex(R"(\b\d+)"),
      core::regex::Regex(
          R"(\b\d+(?:[.,]\d+)?\s?(?:%|percent\b)|\b\d{1,3}(?:,\d{3})+\b|\b\d+(?:\.\d+)?\s(?:thousand|million|billion)\b|\b\d+\.\d+\b)",
          core::regex::IGNORECASE),
      core::regex::Regex(R"(\b\d{2}\b)"),
  };
  std::vector<std::string> texts = hostile_texts();
  for (const char* t : {
           "12% of 3,400 users saw 2.5 million views and 7 percent more; 1.2.3.4",
           "abc123 _45 x6 7y 8_ 9",
           "\u0663\u0664% \u0969\u096a \uff11\uff12 percent \u00b2\u00b3 \u0660.\u0661 \u1040\u1041",
           "\u00e95 \u00e9 5 \u03b11 \u4e2d3 \u7b2c3\u7ae0 \u0378"
           "5 5\u0378 \u05d0"
           "12",
           "\xc3"
           "5 \xe2\xd9\xa3 \xff"
           "12 \xed\xa0\x80"
           "34 \xf0\x9f"
           "56",
           "1,000,000 and 10,00 and 1,0000 and 999,999,999,999",
           "3.14 thousand 2 billion 4\tmillion 5\u00a0million 6\npercent",
       })
    texts.push_back(t);
  texts.push_back(std::string(5000, '7') + " 1.5% " + std::string(3000, 'x') + " 2,000");
  std::string many;
  for (int i = 0; i < 2000; ++i) many += std::to_string(i * 37 % 1000) + (i % 3 ? ". " : "% ");
  texts.push_back(many);
  for (const auto& re : patterns)
    for (const std::string& t : texts)
      EXPECT_EQ(rd::count_digit_led(re, t), re.spans(t).size()) << re.pattern() << " / " << t;
  // The figures probe's count, which tries its pattern only where a figure
  // may go on after its first digits.
  // Figures and what follows them glued at random: each form, words of
  // either case, white space of every kind, digits of other scripts, the
  // long s, and bytes that start no character.
  const auto glued = vekra_test::mixed_texts(
      {"12",      "3,400", "2.5", "1.2.3", "007",    "million", "Thousand",      "BILLION", "percent",
       "PerCent", "%",     " ",   "\t",    "\n",     "\x1c",    "\u00a0",        "\u2003",  ".",
       ",",       "p",     "x",   "_",     "\u0663", "\uff11",  "thou\u017fand", "\xc3"},
      53, 4000);
  texts.insert(texts.end(), glued.begin(), glued.end());
  size_t counted = 0;
  for (const std::string& t : texts) {
    const size_t want = patterns[1].spans(t).size();
    counted += want;
    EXPECT_EQ(rd::count_figures(t), want) << t;
  }
  EXPECT_GT(counted, 1000u);
}

TEST(readingWords, AcronymsAreThoseTheWholeSearchFinds) {
  // Runs of capitals of every length, with and without a closing s, beside
  // ASCII word characters, letters outside ASCII (a word boundary the
  // pattern reads), marks, digits and bytes that start no character, across
  // eight-byte steps.
  const auto texts = vekra_test::mixed_texts(
      {"API",    "APIs",   "HTML",   "Api",    "AB",     "ABCDEF", "ABCDEFs", "ABCDEFG", "ABCDEFGH", "A",
       "s",      "S",      "x",      "_",      "7",      " ",      ". ",      "\n",      "-",        "'",
       "\u00c9", "\u00e9", "\u0301", "\u00a0", "\u4e2d", "\xc3",   "IDs's",   "NASA's"},
      61, 6000);
  size_t found = 0;
  for (const std::string& t : texts) {
    const auto want = core::regex::spans_or_none(rd::patterns().ACRONYM, t);
    found += want.size();
    ASSERT_EQ(rd::acronym_spans(t), want) << t;
  }
  EXPECT_GT(found, 1500u);
}

TEST(readingWords, SentencesAreCutWhereThePatternCutsThem) {
  // The cuts as the pattern finds them: views of the pieces between its
  // matches.
  const core::regex::Regex end(R"((?<=[.!?])\s+)");
  auto plain = [&](std::string_view t) {
    std::vector<std::string_view> out;
    size_t last = 0;
    for (const auto& [from, to] : end.spans(t)) {
      out.push_back(t.substr(last, from - last));
      last = to;
    }
    out.push_back(t.substr(last));
    return out;
  };
  std::vector<std::string> texts = vekra_test::mixed_texts(hostile_texts(), 29, 2000);
  for (const char* t : {
           "One. Two! Three? Four",
           "Ends with a mark.",
           "Ends with a mark and space.  \n",
           ". Leading mark",
           "Marks without space.Then!Then?Then",
           "Runs...  of marks?!  \t and!?\u00a0more",
           "Other spaces.\u2028After.\u3000After.\u0085After.\x1c"
           "After.\u200bNot a cut.\u180eA cut too.\u180f\u180eNot one",
           "Bad bytes.\xe2 after.\xc2\xa0 cut.\xff end",
           "Unicode marks\u3002 \u00bfno\uff01 cut",
       })
    texts.push_back(t);
  for (const std::string& t : texts) {
    const auto want = plain(t);
    const auto got = rd::sentences(t);
    ASSERT_EQ(got.size(), want.size()) << t;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].data(), want[i].data()) << t << " piece " << i;
      EXPECT_EQ(got[i].size(), want[i].size()) << t << " piece " << i;
    }
  }
}

TEST(readingWords, RepeatedStartsAreThoseOfTheKeysOfEverySentence) {
  // Against the plain form: cut by the pattern, make every start's key as
  // it was made first and look for one seen before. Starts that differ
  // only in case, in white space, in letters that lower to two, or in a
  // ninth word, and starts of seven words, glued at random.
  const core::regex::Regex end(R"((?<=[.!?])\s+)");
  auto plain = [&](std::string_view t) {
    std::set<std::string> seen;
    size_t last = 0;
    auto take = [&](std::string_view s) {
      const auto key = plain_start(s);
      return key && !seen.insert(*key).second;
    };
    for (const auto& [from, to] : end.spans(t)) {
      if (take(t.substr(last, from - last))) return true;
      last = to;
    }
    return take(t.substr(last));
  };
  std::vector<std::string> starts;
  for (const char* t : {
           "The quick brown fox jumps over the lazy dog. ",
           "THE QUICK BROWN FOX JUMPS OVER THE LAZY cat! ",
           "the  quick\tbrown fox jumps over the\u00a0lazy dog? ",
           "The quick brown fox jumps over the lazy",
           "The quick brown fox jumps over the. ",
           "\u0130stanbul is a city of many old and new streets. ",
           "i\u0307stanbul is a city of many old and new bridges. ",
           "STRA\u1e9eE one two three four five six seven. ",
           "stra\u00dfe one two three four five six seven! ",
           "Caf\u00e9 one two three four five six seven. ",
           "CAF\u00c9 one two three four five six seven. ",
           "one two three four five six seven eight\u00e9. ",
           "one two three four five six seven eight. ",
           "one two three four five six seven eight\xc3. ",
       })
    starts.push_back(t);
  // Pairs of starts with one key: words across eight-byte steps, the bytes
  // beside 'A' and 'Z', DEL and a control inside a word; and a start of
  // seven words with a blank before its end.
  std::vector<std::string> pairs;
  for (const char* t : {
           "INTERNATIONALIZATION Considerations outweigh EVERYTHING else here today now. ",
           "internationalization considerations outweigh everything ELSE HERE TODAY later! ",
           "Word@ [Zed] `tick` {brace} AZ az Q end here. ",
           "word@ [zed] `tick` {brace} az AZ q end there? ",
           "one\x7ftwo three four five six seven eight nine. ",
           "ONE\x7fTWO three four five six seven eight ten. ",
           "one\x01two three four five six seven eight nine. ",
           "ONE\x01TWO three four five six seven eight ten! ",
           "one two three four five six seven ",
           "One two three four five six seven",
           // Two blanks in a row: early, just before the eighth word, and
           // across an eight-byte step.
           "one  two three four five six seven eight nine. ",
           "One two three four five six seven eight ten! ",
           "a b c d e f g  h i. ",
           "A B C D E F G H j? ",
           "abcdefg  hij k l m n o p q. ",
           "ABCDEFG HIJ K L M N O P r! ",
       })
    pairs.push_back(t);
  // Each pair by itself: the first is read one way, the second the other.
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const std::string t = pairs[i] + pairs[i + 1];
    EXPECT_EQ(rd::repeats_start(t), plain(t)) << t;
  }
  auto texts = vekra_test::mixed_texts(starts, 23, 4000);
  const auto paired = vekra_test::mixed_texts(pairs, 41, 1000);
  texts.insert(texts.end(), paired.begin(), paired.end());
  std::vector<std::string> with_hostile = hostile_texts();
  with_hostile.insert(with_hostile.end(), starts.begin(), starts.end());
  const auto more = vekra_test::mixed_texts(with_hostile, 31, 1000);
  texts.insert(texts.end(), more.begin(), more.end());
  size_t repeated = 0;
  for (const std::string& t : texts) {
    const bool want = plain(t);
    repeated += want;
    EXPECT_EQ(rd::repeats_start(t), want) << t;
  }
  EXPECT_GT(repeated, 500u);  // both answers are well represented
  EXPECT_LT(repeated, texts.size() - 500);
}

TEST(readingWords, EveryPhraseAPatternMatchesHoldsOneOfItsWords) {
  // Each phrasing the patterns take, in odd cases, and with the Kelvin sign
  // and the long s their case folding reads as k and s: wherever the
  // pattern matches, the words say it may.
  struct Case {
    const core::regex::Regex& re;
    const std::vector<std::string_view>& words;
    std::vector<std::string> phrases;
  };
  const auto& p = rd::patterns();
  const std::vector<Case> table = {
      {p.HYPE,
       rd::HYPE_WORDS,
       {"next-gen",
        "Next Generation",
        "cutting-edge",
        "CUTTING EDGE",
        "world-class",
        "best-in-class",
        "Revolutionary",
        "game-changing",
        "Game-Changer",
        "industry-leading",
        "market-leading",
        "leading providers",
        "Leading Brand",
        "leading company",
        "leading experts",
        "unparalleled",
        "State-Of-The-Art",
        "the best in town",
        "the very best in the world",
        "the best in the business",
        "the best in class",
        "the best on the market",
        "THE VERY BEST THERE IS",
        "next generation",
        "Next-Gen",
        "be\u017Ft-in-cla\u017F\u017F",
        "world-cla\u017F\u017F",
        "mar\u212Aet-leading",
        "\u017Ftate-of-the-art"}},
      {p.PAYWALL,
       rd::PAYWALL_WORDS,
       {"subscribe to read", "Subscribe to continue", "SUBSCRIBERS ONLY", "paywall", "Members Only", "log in to read",
        "\u017Fub\u017Fcribe to read", "member\u017F only", "\u017Fub\u017Fcriber\u017F only"}},
      {p.AI_MARK,
       rd::AI_MARK_WORDS,
       {"AI-generated",
        "ai generated",
        "Midjourney",
        "DALL-E",
        "dall e",
        "DALL\u00b7E",
        "dalle",
        "Stable Diffusion",
        "stable-diffusion",
        "Adobe Firefly",
        "firefly-AI",
        "Firefly generated",
        "firefly image 3",
        "Google Imagen",
        "imagen-2",
        "Imagen4",
        "generated by AI",
        "Generated with an AI",
        "ai-generated-cat.png",
        "\u017Ftable diffu\u017Fion"}},
      {p.VISUAL,
       rd::VISUAL_WORDS,
       {"https://www.clarity.ms/tag/abc", "static.HOTJAR.com/c/hotjar-1.js", "FullStory", "cdn.mouseflow.com",
        "SmartLook", "tools.luckyorange.com", "\u017Fmartlook", "luc\u212Ayorange", "\u017Fmartloo\u212A"}},
  };
  for (const auto& c : table) {
    for (const std::string& phrase : c.phrases) {
      const std::string t = "Before, " + phrase + " after.";
      ASSERT_TRUE(c.re.search(t)) << phrase;
      EXPECT_TRUE(rd::may_match(t, c.words)) << phrase;
    }
    // A text without the words gives no match, and says so.
    for (const std::string& t : hostile_texts()) {
      if (rd::may_match(t, c.words)) continue;
      EXPECT_FALSE(c.re.search(t)) << t;
    }
  }
  EXPECT_FALSE(rd::may_match("the finest in town, members-only", rd::PAYWALL_WORDS));
  EXPECT_TRUE(rd::may_match("a KELVIN \u212A anywhere", rd::PAYWALL_WORDS));
}

TEST(readingWords, TheWordTestIsThatOfTheLoweredText) {
  // Against its plain form: lower the whole text as ASCII and look for each
  // word; texts of every length around the eight-byte steps, every ASCII
  // byte and bytes outside ASCII next to the letters.
  const std::vector<std::string_view> words = {"best", "members only", "z@", "[a`", "\x7f"};
  auto plain = [&](const std::string& t) {
    if (t.find("\u212A") != std::string::npos || t.find("\u017F") != std::string::npos) return true;
    const std::string low = core::text::ascii_lower(t);
    for (auto w : words)
      if (low.find(w) != std::string::npos) return true;
    return false;
  };
  std::vector<std::string> texts = hostile_texts();
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  texts.push_back(every);
  for (const char* t : {"BEST", "xBeSt", "MEMBERS ONLY", "Members\u00a0Only", "Z@", "z`", "{A`", "[A`", "[a@",
                        "\xc2\xc5\xbf", "\xe2\x84\xaa", "b\xc3\x89st", "BES", "Z\x80@", "\xda@"})
    for (size_t pad = 0; pad < 17; ++pad) {
      texts.push_back(std::string(pad, 'q') + t);
      texts.push_back(std::string(pad, '\xc3') + t + std::string(pad % 5, 'Z'));
    }
  for (const std::string& t : texts) EXPECT_EQ(rd::may_match(t, words), plain(t)) << t;
  // Groups read at once say for each group what it says alone, also for a
  // group of one-byte words, which is looked for in the lowered text.
  const std::vector<std::string_view> other = {"only", "q", "@"};
  for (const std::string& t : texts) {
    const uint32_t want = (rd::may_match(t, words) ? 1u : 0u) | (rd::may_match(t, other) ? 2u : 0u);
    EXPECT_EQ(core::regex::may_match_groups(t, {&words, &other}), want) << t;
    EXPECT_EQ(core::regex::may_match_groups(t, {&other, &words}), (want >> 1) | ((want & 1) << 1)) << t;
  }
  // More words than the pass keeps apart: the last ones are looked for in
  // the lowered text.
  std::vector<std::string> many;
  for (int i = 0; i < 70; ++i) many.push_back("w" + std::to_string(i) + "x");
  const std::vector<std::string_view> many_words(many.begin(), many.end());
  for (const char* t : {"W69X", "w61x", "w0X", "w70x", "W6 9x", "", "\u017F"}) {
    bool want = std::string_view(t).find("\u017F") != std::string_view::npos;
    for (auto w : many_words) want = want || core::text::ascii_lower(t).find(w) != std::string::npos;
    EXPECT_EQ(rd::may_match(t, many_words), want) << t;
  }
}

TEST(readingWords, VisibleDatesAreThoseTheWholeSearchFinds) {
  // The label-led scan against the pattern's own search over the whole
  // text: labels in every language and case, after word characters of
  // every kind, letters case folding reads as ASCII (the long s, the Kelvin
  // sign), bad bytes, every white space, and many pieces mixed at random.
  const auto& re = rd::patterns().VISIBLE_DATE;
  std::vector<std::string> texts = hostile_texts();
  const std::vector<std::string> pieces = {
      "Last updated: March 5, 2024",
      "LAST UPDATED 2024-03-05",
      "updated on 5th Jan 2023",
      "Publi\u00e9 le 1er mars 2024",
      "PUBLI\u00c9 LE 3 avril 2024",
      "Aktualisiert am 05.03.2024",
      "aktualisiert am 5. M\u00e4rz 2024",
      "a\u212Atualisiert 5.3.2024",
      "\u017Ftand: 12.04.2023",
      "Stand 12.04.2023",
      "xStand 12.04.2023",
      "_date 2024-01-01",
      "9posted 2024-01-01",
      "\u00e9posted 2024-01-01",
      "\u0130published 2024-01-01",
      "Posted\u00a0on\u2009June 3, 2022",
      "reviewed\tMay 2021",
      "DATE\n2024-01-01",
      "date. 2024-01-01",
      "\u66f4\u65b0\u65e5 2024\u5e743\u67085\u65e5",
      "\u516c\u958b\u65e5\uff1a2023\u5e7412\u6708",
      "\u767c\u4f48 2024/1/2",
      "Publicado el 5 de marzo de 2024",
      "gepubliceerd op 3 mei 2024",
      "bijgewerkt 1 januari 2020",
      "zuletzt aktualisiert 5. Dezember 2024",
      "\u03a3\u03b1\u03c2 date 2024-02-02 \u03c3\u03bf\u03c2",
      "stra\u00dfe datum 1.2.2003",
      "bad \xc3 updated \xff 2024-05-06",
      "updated \xed\xa0\x80 2024-05-06",
      "\xe2\x84updated 2024-05-06",
      "modified 2024",
      "modified Mar 2024",
      "posted ab 2024-13-99",
      "\u0663\u0664 date \u0662\u0660\u0662\u0664-01-01",
      "lastupdated 2024-01-01",
      "u",
      "L",
      " ",
      ".",
      "\n",
      "2024-01-01",
      "Update",
      "dATe",
  };
  const auto mixed = vekra_test::mixed_texts(pieces, 61, 1500);
  texts.insert(texts.end(), mixed.begin(), mixed.end());
  const size_t matches = vekra_test::expect_whole_search_matches(
      re, texts, [](const std::string& t) { return rd::visible_dates(t); }, 2);
  EXPECT_GT(matches, 2000u);  // the table is not one of misses
}
