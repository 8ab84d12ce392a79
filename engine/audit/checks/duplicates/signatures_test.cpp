/*
 * These tests pin down the signatures by which pages are compared: address removal, the technical
 * and letter-case fingerprints, word shingles with their sketch, and the URL key. Fixed tables
 * give exact results for small inputs, while the faster routines are held against slow, plain
 * references built inside the tests. The parts build on each other: the technical fingerprint is
 * the SHA-1 of a body after its page-specific spans and then its own address are cut, and a text's
 * sketch is checked against the shingle set that an earlier test has compared with its reference.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "checks/duplicates/duplicates.h"
#include "core/regex.h"
#include "core/text.h"

namespace du = checks::duplicates;
namespace tx = core::text;

namespace {

// Each word carries its own number, so no run of five repeats and n words (n at least 5) give n -
// 4 different runs.
std::vector<std::string> n_words(size_t n, const std::string& stem = "w") {
  std::vector<std::string> w;
  for (size_t i = 0; i < n; ++i) w.push_back(stem + std::to_string(i));
  return w;
}

// The capital W and the double blanks make the callee lower-case the words and join them by one
// blank itself; a plain copy of the text's bytes would give other checksums.
std::string n_words_text(size_t n) {
  std::string s;
  for (const auto& w : n_words(n, "Word")) s += w + "  ";
  return s;
}

TEST(OwnUrlOut, EveryWrittenFormOfTheAddress) {
  const std::string u = "https://ex.test/blog/caf\xC3\xA9 x?q=1#top";
  struct Case {
    const char* what;
    std::string in, out;
  };
  // The longer forms have to win over the bare path: cutting only the path from the relative link
  // with its query would leave "?q=1#top" behind. The bare path is also cut as a prefix, which is
  // why "/more" survives from the sub-page link.
  const Case table[] = {
      {"absolute", "<a href=\"" + u + "\">", "<a href=\"\">"},
      {"escaped slashes", R"({"u":"https:\/\/ex.test\/blog\/café x?q=1#top"})", R"({"u":""})"},
      {"relative with query", "<a href=\"/blog/caf\xC3\xA9 x?q=1#top\">", "<a href=\"\">"},
      {"bare path, sub-page links too", "<a href=\"/blog/caf\xC3\xA9 x/more\">", "<a href=\"/more\">"},
      {"path with escaped slashes", R"("\/blog\/café x")", R"("")"},
      {"percent-encoded path", "<a href=\"/blog/caf%C3%A9%20x\">", "<a href=\"\">"},
      {"capitals", "<a href=\"HTTPS://EX.TEST/BLOG/CAF\xC3\xA9 X?Q=1#TOP\">", "<a href=\"\">"},
      {"other pages stay", "<a href=\"/blog/other\">", "<a href=\"/blog/other\">"},
  };
  for (const auto& c : table) EXPECT_EQ(du::own_url_out(c.in, u), c.out) << c.what;
}

TEST(OwnUrlOut, AtTheRootOnlyTheAbsoluteForms) {
  // The path here is only "/", so cutting it as a bare path would take the slash out of "</b>" and
  // "/x". The expected output keeps both and loses just the plain and the slash-escaped absolute
  // address.
  const std::string u = "https://ex.test/";
  EXPECT_EQ(du::own_url_out("<a href=\"https://ex.test/\"> <b>/x</b> https:\\/\\/ex.test\\/", u),
            "<a href=\"\"> <b>/x</b> ");
}

TEST(TechFingerprint, CanonicalOgUrlNonceAndOwnAddressLeftOut) {
  auto page = [](const std::string& u, const std::string& canon, const std::string& nonce) {
    return "<html><head><link rel=\"canonical\" href=\"" + canon + "\"><meta property=\"og:url\" content=\"" + u +
           "x\"><script" + nonce + ">1</script></head><body><a href=\"" + u + "\">me</a></body></html>";
  };
  // Paths of two letters would also be cut out of every "</a>" and "</b>".
  const std::string a = "https://ex.test/page-one", b = "https://ex.test/page-two";
  // The two pages differ in canonical target, in the nonce's value and quote style, and in their
  // own address. One of these left in either body would make the hashes differ.
  EXPECT_EQ(du::tech_fingerprint(page(a, "/one", " nonce=\"r1\""), a),
            du::tech_fingerprint(page(b, "/two", " nonce='r2'"), b));
  // A bare nonce goes up to the next blank or closing bracket, with the blank before it.
  EXPECT_EQ(du::tech_fingerprint("<script nonce=abc>x</script>", a),
            du::tech_fingerprint("<script nonce=zzz9>x</script>", a));
  // Equality with a tag that never had a nonce shows that the blank before it goes too; otherwise
  // "<script >" would be hashed against "<script>".
  EXPECT_EQ(du::tech_fingerprint("<script nonce=abc>x</script>", a), du::tech_fingerprint("<script>x</script>", a));
  // Canonical in capitals goes; a rel listing another word first stays.
  EXPECT_EQ(du::tech_fingerprint("<LINK REL=CANONICAL HREF=/x>", a), du::tech_fingerprint("", a));
  // The pattern wants the word right after "rel=" and at most one quote, so "alternate" in between
  // keeps the whole tag in the hash.
  EXPECT_NE(du::tech_fingerprint("<link rel=\"alternate canonical\" href=/x>", a), du::tech_fingerprint("", a));
  EXPECT_EQ(tx::hex(du::tech_fingerprint("", a)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// The fingerprint finds the canonical, og:url and nonce spans from where
// their opening words are; over random bodies of those words, quotes,
// brackets, blanks and broken UTF-8 it is the one the whole search of the
// pattern gives.
TEST(TechFingerprint, SameAsSearchingTheWholeBody) {
  // Matching is by bytes because the bodies hold invalid UTF-8. [^>]* keeps the link and meta
  // matches inside one tag, but a quoted nonce may run across a ">". With an unclosed quote the
  // last alternative applies: in nonce="x> it takes "x with its quote and stops before the
  // bracket.
  const core::regex::Regex whole(
      R"(<link\b[^>]*\brel\s*=\s*[\"']?canonical\b[^>]*>|<meta\b[^>]*\bproperty\s*=\s*[\"']?og:url\b[^>]*>|\snonce\s*=\s*(?:\"[^\"]*\"|'[^']*'|[^\s>]+))",
      core::regex::BYTES | core::regex::IGNORECASE);
  const std::vector<std::string> chunks = {"<link",       "<LiNk",
                                           " rel=",       "REL = ",
                                           "canonical",   "CANONICAL",
                                           "'",           "\"",
                                           ">",           "<meta",
                                           "<META",       " property=",
                                           "og:url",      "OG:URL",
                                           " nonce=",     "\tNONCE = ",
                                           "nonce",       "x",
                                           "<",           " ",
                                           "\n",          "\xc3",
                                           "\xff",        "https://ex.test/p",
                                           "/p",          "HTTPS://EX.TEST/P",
                                           "<a href=/p>", "\\/p"};
  const std::string u = "https://ex.test/p";
  // The fixed seed gives the same bodies on each run, so a failure can be repeated. It must not be
  // zero, since the shifts and xors below would then return zero for ever.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  size_t cut = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string body;
    // The count is drawn once, in the loop's initialiser, and gives 1 to 16 chunks.
    for (uint64_t k = 1 + next() % 16; k-- > 0;) body += chunks[next() % chunks.size()];
    const std::string cleaned = whole.sub(body, "");
    if (cleaned != body) ++cut;
    // The order matters: spans are cut first, then the address. In <link rel=/p"canonical> the
    // pattern finds nothing, but with "/p" cut first the tag would become <link rel="canonical>
    // and vanish as well.
    ASSERT_EQ(tx::hex(du::tech_fingerprint(body, u)), tx::hex(tx::sha1(du::own_url_out(cleaned, u)))) << body;
  }
  // This guards against an empty test: more than a tenth of the bodies must have lost something to
  // the pattern, or the comparison would say little about the cutting.
  EXPECT_GT(cut, 2000u);
}

TEST(TextFingerprint, LetterCaseOnly) {
  // The last letter differs only in its second UTF-8 byte, so lowering has to reach beyond ASCII.
  // Blanks and punctuation still count, as the next two checks show.
  EXPECT_EQ(du::text_fingerprint("Hello World \xC3\x84"), du::text_fingerprint("hello world \xC3\xA4"));
  EXPECT_NE(du::text_fingerprint("hello world"), du::text_fingerprint("hello  world"));
  EXPECT_NE(du::text_fingerprint("hello world"), du::text_fingerprint("hello world."));
}

TEST(ShingleSet, RunsOfFiveWords) {
  auto fifty = du::shingle_set(n_words(50));
  // 50 - 5 + 1 = 46 runs.
  EXPECT_EQ(fifty.size(), 46u);
  EXPECT_TRUE(std::is_sorted(fifty.begin(), fifty.end()));
  std::vector<std::string> w = {"a", "b", "c", "d", "e"};
  // Exactly five words are one run. The minimum word count that the text reference below applies
  // is not applied to a list of words.
  EXPECT_EQ(du::shingle_set(w), std::vector<uint32_t>{tx::crc32("a b c d e")});
  // A repeated run gives one value.
  std::vector<std::string> rep;
  // Twelve equal words make eight equal runs, which collapse to a single value.
  for (int i = 0; i < 12; ++i) rep.push_back("x");
  EXPECT_EQ(du::shingle_set(rep).size(), 1u);
  std::vector<std::string> utf = {"caf\xC3\xA9", "b", "c", "d", "e"};
  EXPECT_EQ(du::shingle_set(utf), std::vector<uint32_t>{tx::crc32("caf\xC3\xA9 b c d e")});
}

// A text's shingle set is that of its words lower-cased one by one, each
// run of five joined by single spaces: mixed scripts, case that changes a
// word's length, joined words, digits and runs of spaces and punctuation.
TEST(ShingleSet, TextShinglesAreTheRunsOfItsLowerCasedWords) {
  auto reference = [](std::string_view text) {
    std::vector<std::string> w;
    checks::base::for_each_word(text, [&](std::string_view x) { w.push_back(tx::lower(x)); });
    std::vector<uint32_t> out;
    // Writing the bound as i + 5 <= size avoids an unsigned wrap-around: size - 5 would be huge
    // for a text of fewer than five words.
    for (size_t i = 0; i + 5 <= w.size(); ++i)
      out.push_back(tx::crc32(w[i] + " " + w[i + 1] + " " + w[i + 2] + " " + w[i + 3] + " " + w[i + 4]));
    std::sort(out.begin(), out.end());
    // Only neighbours are compared by std::unique, so the sort has to come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return w.size() < du::SHINGLE_MIN_WORDS ? std::vector<uint32_t>{} : out;
  };
  std::string mixed;
  const char* words[] = {"The",
                         "RIVER's",
                         "well-known",
                         "\xC4\xB0stanbul",
                         "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91\xCE\xA3",
                         "caf\xC3\xA9",
                         "2024",
                         "x",
                         "\xE5\x8C\x97\xE4\xBA\xAC",
                         "don\xE2\x80\x99t"};
  for (int i = 0; i < 80; ++i) mixed += std::string(words[i % 10]) + (i % 7 == 0 ? " ,  -- " : " ");
  // Long texts, with and without repeated runs, sort by another way than
  // short ones.
  std::string repeated;
  // Each round appends one more numbered word than the last, so the runs of the mixed text recur
  // while those across the joins keep changing.
  for (int i = 0; i < 30; ++i) repeated += mixed + n_words_text(i);
  // Words whose lower-case form is longer (a dotted capital I of two bytes
  // lowers to three): the joined words outgrow the text.
  std::string longer;
  // Three capitals take six bytes and lower to nine, so a buffer sized by the input would be too
  // short. The number cycles through 37 values, so runs repeat too.
  for (int i = 0; i < 200; ++i) longer += "\xC4\xB0\xC4\xB0\xC4\xB0" + std::to_string(i % 37) + " ";
  const std::vector<std::string> texts = {
      mixed, n_words_text(49), n_words_text(50), n_words_text(3000), repeated, longer, ""};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.substr(0, 40));
    EXPECT_EQ(du::text_shingles(t), reference(t));
  }
  EXPECT_EQ(du::text_shingles(mixed).size(), reference(mixed).size());
  // Two empty sets would also compare equal, so this makes sure the mixed text is long enough to
  // yield shingles.
  EXPECT_FALSE(du::text_shingles(mixed).empty());
}

// A text's sketch is its shingle set's size and first K values, whether the
// set is short or long, spread or all one value, or empty.
TEST(ShingleSet, TextSketchIsTheSetsSizeAndSmallest) {
  std::string one_run, two_runs, many;
  for (int i = 0; i < 600; ++i) one_run += "same ";
  // Alternating words leave just two different runs, "a b a b a" and "b a b a b", however long the
  // text is.
  for (int i = 0; i < 600; ++i) two_runs += i % 2 ? "b " : "a ";
  for (int i = 0; i < 40; ++i) many += n_words_text(100 + i);
  const std::vector<std::string> texts = {"",
                                          n_words_text(49),
                                          n_words_text(50),
                                          n_words_text(68),
                                          n_words_text(69),
                                          n_words_text(131),
                                          n_words_text(132),
                                          n_words_text(133),
                                          n_words_text(3000),
                                          n_words_text(20000),
                                          one_run,
                                          two_runs,
                                          many};
  for (const auto& t : texts) {
    // The numbered texts share their first 40 bytes, so the size is what tells them apart in a
    // failure message.
    SCOPED_TRACE(t.substr(0, 40) + " (" + std::to_string(t.size()) + " bytes)");
    const std::vector<uint32_t> set = du::text_shingles(t);
    const du::TextSketch sk = du::text_sketch(t);
    EXPECT_EQ(sk.count, set.size());
    // The set is ascending, so its front holds the smallest values. The minimum keeps the end
    // iterator inside a set of fewer than K values.
    EXPECT_EQ(sk.smallest, std::vector<uint32_t>(set.begin(), set.begin() + std::min(du::K, set.size())));
  }
}

TEST(UrlKey, VariantsOfOnePage) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case table[] = {
      {"https://ex.test/a", "http://ex.test/a", true},
      {"https://ex.test/a/", "https://ex.test/a", true},
      {"https://ex.test/", "https://ex.test", true},
      {"https://EX.test/A", "https://ex.test/a", true},
      {"https://www.ex.test/a", "https://ex.test/a", true},
      {"https://www.www.ex.test/a", "https://ex.test/a", false},
      {"https://ex.test/a?utm_source=x", "https://ex.test/a", true},
      {"https://ex.test/a?b=2&a=1", "https://ex.test/a?a=1&b=2", true},
      {"https://ex.test/a?a=1&b=", "https://ex.test/a?a=1", true},
      {"https://ex.test/a?a=1&flag", "https://ex.test/a?a=1", true},
      {"https://ex.test/a?ref=1&Source=2&SID=3&gclid=4&fbclid=5&sessionid9=6&utm_campaign=7", "https://ex.test/a", true},
      {"https://ex.test/a?refresh=1", "https://ex.test/a", false},
      {"https://ex.test/a?sources=1", "https://ex.test/a", false},
      {"https://ex.test/a?gclid_extra=1", "https://ex.test/a", true},
      {"https://ex.test/a#frag", "https://ex.test/a", true},
      {"https://ex.test/a", "https://ex.test/b", false},
      {"https://ex.test:8080/a", "https://ex.test/a", false},
  };
  // Only equality of the two keys is checked, so the key's own form may change without touching
  // the table.
  for (const auto& c : table) EXPECT_EQ(du::url_key(c.a) == du::url_key(c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
