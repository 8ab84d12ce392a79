/*
 * Pins the text clean-up and record dressing functions to exact outputs, so that a changed pattern
 * or rule shows as a changed sentence. Tests that need library entries first call
 * use_data(sample_library()), which writes a fresh data folder and makes the module read it. That
 * call must come before the look-ups, because the module's folder and caches are shared by the
 * whole process. The other tests use functions that work on their arguments alone. Table-driven
 * cases print their input when they fail.
 */
#include <gtest/gtest.h>

#include "vekra_library/test_fixture.h"

namespace vl = vekra_library;
using namespace lib_test;

namespace {

TEST(FindingTexts, OneSentence) {
  // Has no space to fall back to, so the cut keeps all 220 characters before the dots.
  const std::string long_word(230, 'x');
  std::string words;  // 220 characters of words, no ending mark
  while (words.size() < 220) words += words.empty() ? "word" : " word";
  // The loop stops at 224 characters (4 + 44 times 5), and this cut leaves a space at the end. The
  // next line overwrites it; otherwise it would be stripped, and 219 characters plus the period
  // would just fit the limit.
  words.resize(220);
  words.back() = 'x';  // 220 characters ending in a letter; the added period makes 221
  struct Case {
    std::string in;
    size_t limit;
    std::string out;
  } cases[] = {
      {"  the page has 3 links. More text here", 220, "The page has 3 links."},
      {"version 2.5 is out", 220, "Version 2.5 is out."},
      {"Is it fast? Yes", 220, "Is it fast?"},
      {"...", 220, ""},
      {"  \n ", 220, ""},
      {long_word, 220, std::string(220, 'X').substr(0, 1) + std::string(219, 'x') + "..."},
      {"a, b; c: d ( e", 10, "A, b; c..."},
      {"\xc3\xa9t\xc3\xa9 fini", 220, "\xc3\x89t\xc3\xa9 fini."},
  };
  for (const auto& c : cases) EXPECT_EQ(vl::one_sentence(c.in, c.limit), c.out) << c.in;
  std::string cut = vl::one_sentence(words);
  // The last space is at index 214, so 214 characters stay before the dots.
  EXPECT_EQ(cut, "W" + words.substr(1, words.rfind(' ') - 1) + "...");  // last word dropped
}

TEST(FindingTexts, AiSentence) {
  const std::string dflt = "The AI reader suggests a person look at this HTML page.";
  // Two words are below the minimum of three.
  EXPECT_EQ(vl::ai_sentence("two words"), dflt);
  EXPECT_EQ(vl::ai_sentence(""), dflt);
  EXPECT_EQ(vl::ai_sentence("the title [x] is missing {y} here ok"), "The title is missing here ok.");
  EXPECT_EQ(vl::ai_sentence("the title is missing here", "  Buy   now "),
            "The title is missing here (\"Buy now\").");
  // Two characters are below the minimum of three for a quote, so the sentence stands alone.
  EXPECT_EQ(vl::ai_sentence("the title is missing here", "ab"), "The title is missing here.");
  EXPECT_EQ(vl::ai_sentence("the title is missing here", "<b>Buy</b>"), "The title is missing here.");
  // Already in the sentence when case is ignored, so it is not repeated.
  EXPECT_EQ(vl::ai_sentence("the title is missing here", "TITLE IS"), "The title is missing here.");
  // The label and None each turn into a space, which leaves four words.
  EXPECT_EQ(vl::ai_sentence("ANSWER: the title is None here"), "The title is here.");
}

// The cases with {0} and {1} show that the number rules also accept a placeholder in braces, so
// message templates are reworded like filled-in texts.
TEST(FindingTexts, Lexicon) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"1 broken links and 11 links; 1 page links to x; 1.1 pages",
       "1 broken link and 11 links; 1 page links to x; 1.1 pages"},
      {"the server answers 404 and got 3 redirects; Vekra asked twice",
       "the server returns 404 and received 3 redirects; Vekra requested twice"},
      {"axe-core image-alt: 1 images lack alt", "1 image lack alt"},
      {"No answer from this Mac's browser on this Mac; the Mac's disk",
       "No response from this computer's browser on this computer; the computer's disk"},
      {"gets {0} answers {1}", "receives {0} returns {1}"},
      {"the answer to a request did not answer", "the response to a request did not respond"},
      {"axe-core found automated WCAG A or AA findings", "accessibility rules found automated WCAG A or AA flags"},
  };
  for (const auto& c : cases) EXPECT_EQ(vl::lexicon(c.in), c.out) << c.in;
}

TEST(FindingTexts, CleanEvidence) {
  // G is marked as a guess and GA is its alias, so both get a capital first letter; Q is no guess
  // and keeps its lower case.
  use_data(sample_library());
  struct Case {
    std::string cid, in, out;
  } cases[] = {
      {"Q", "near duplicate (0.93 with /a/b)", "near duplicate (similarity 0.93)"},
      {"G", "near duplicate (0.93 with /a/b)", "Near duplicate (similarity 0.93)"},
      {"GA", "near duplicate (0.93 with /a/b)", "Near duplicate (similarity 0.93)"},
      {"Q", "1 page links to a missing page", "1 page link to a missing page"},
      {"Q", "1 pages have 1 errors", "1 page have 1 error"},
      {"Q", "recorded answers (test) proposes: too short", "The AI reader suggests a person look at this HTML page."},
      {"G",
       "the local model m1 on this computer proposes: the heading says nothing about the page "
       "(\"Welcome home\"). read 12 pages of the site",
       "The heading says nothing about the page (\"Welcome home\")."},
      {"G", "m2 with your own reader key (page excerpts sent to Anthropic) proposes: the intro repeats the title",
       "The intro repeats the title."},
  };
  for (const auto& c : cases) EXPECT_EQ(vl::clean_evidence(c.cid, c.in), c.out) << c.in;
  // Null, empty and zero values come back as they are, with their type; 7 is not empty and becomes
  // text.
  EXPECT_EQ(vl::clean_evidence("Q", Json()), Json());
  EXPECT_EQ(vl::clean_evidence("Q", ""), "");
  EXPECT_EQ(vl::clean_evidence("Q", 0), 0);
  EXPECT_EQ(vl::clean_evidence("Q", 7), "7");
}

TEST(FindingTexts, NeedsNotesAndAwaitingInput) {
  EXPECT_EQ(vl::clean_needs("no answer from this Mac"), "no response from this computer");
  EXPECT_EQ(vl::clean_needs(Json()), "");
  // The space at the end of the input is stripped, so the fixed tail follows the bracket directly.
  EXPECT_EQ(vl::ai_note("the AI reader (the local model m1 on this computer), read 15 key pages (chosen: x) "),
            "Read by the local model m1 on this computer: read 15 key pages (chosen: x). Each flag is a "
            "suggestion for a person to confirm.");
  // Does not name the reader, so the word "embedding" selects the "From" form.
  EXPECT_EQ(vl::ai_note("embeddings (AI review was not run on this crawl)"),
            "From embeddings (AI review was not run on this crawl). Each flag is a suggestion for a "
            "person to confirm.");
  EXPECT_EQ(vl::ai_note(""), "Read by a local AI model. Each flag is a suggestion for a person to confirm.");
  EXPECT_TRUE(vl::awaits_input("cant", "prompts: the app has no place to enter them"));
  // A null needs value becomes an empty text, which cannot hold the phrase.
  EXPECT_FALSE(vl::awaits_input("cant", vl::text_form(Json())));
  EXPECT_FALSE(vl::awaits_input("found", "the app has no place"));
  // The state is compared exactly, including case.
  EXPECT_FALSE(vl::awaits_input("Cant", "the app has no place"));
}

TEST(FindingTexts, DressFromTheLibrary) {
  use_data(sample_library());
  // A1 is an alias of P, so the title and acceptance given here must give way to P's title and
  // rule.
  Json c = {{"check_id", "A1"}, {"title", "Own"}, {"acceptance", "own acc"}, {"needs", "no answer"}};
  vl::dress(c);
  EXPECT_EQ(c["title"], "Primary check");
  EXPECT_EQ(c["means"], "P means");
  EXPECT_EQ(c["fix"], "P fix");
  EXPECT_EQ(c["rule"], "P rule");
  EXPECT_EQ(c["acceptance"], "P rule");
  EXPECT_EQ(c["category"], "Cat2");
  EXPECT_EQ(c["severity"], "fail");
  EXPECT_EQ(c["guess"], false);
  EXPECT_EQ(c["needs"], "no response");
  EXPECT_FALSE(c.contains("ai_note"));

  // G has neither a rule nor a needs text here, so the note falls back to its general wording.
  Json g = {{"check_id", "G"}, {"needs", ""}};
  vl::dress(g);
  EXPECT_EQ(g["guess"], true);
  EXPECT_EQ(g["ai_note"], "Read by a local AI model. Each flag is a suggestion for a person to confirm.");
  EXPECT_EQ(g["acceptance"], nullptr);  // no rule: the field stays absent (read as null)
}

TEST(FindingTexts, DressUnknownChecks) {
  use_data(sample_library());
  // Without a library entry the record's own title is used. Both remarks go, the first for a
  // listed tool name and the second for "default", while acceptance and severity stay.
  Json c = {{"check_id", "ZZ-1"},
            {"title", "Images without alt text (Siteimprove: Missing alt) (default on)"},
            {"acceptance", "keep"},
            {"severity", "review"}};
  vl::dress(c);
  EXPECT_EQ(c["title"], "Images without alt text");
  EXPECT_EQ(c["category"], "Other");
  EXPECT_EQ(c["means"], "");
  EXPECT_EQ(c["fix"], "");
  EXPECT_EQ(c["rule"], "");
  EXPECT_EQ(c["acceptance"], "keep");
  EXPECT_EQ(c["severity"], "review");
  EXPECT_EQ(c["guess"], false);
  EXPECT_EQ(c["needs"], "");
  EXPECT_FALSE(c.contains("ai_note"));

  // This remark holds none of the listed words, so it is part of the title and stays.
  Json whole = {{"check_id", "ZZ-2"}, {"title", "Title too long (over 60 characters)"}};
  EXPECT_EQ(vl::dress(whole)["title"], "Title too long (over 60 characters)");
  // An empty title counts as none, so the id takes its place.
  Json bare = {{"check_id", "ZZ-3"}, {"title", ""}};
  EXPECT_EQ(vl::dress(bare)["title"], "ZZ-3");

  Json none = {{"title", "x"}};
  EXPECT_THROW(vl::dress(none), core::Error);
  // The failed call must not have added any field.
  EXPECT_EQ(none, (Json{{"title", "x"}}));
}

}  // namespace
