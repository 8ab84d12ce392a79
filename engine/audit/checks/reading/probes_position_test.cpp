// Long and thin pages, late answers and the every-page probes, over inline
// pages.
#include "checks/reading/probe_cases_test.h"

using namespace probe_cases;

namespace {

// The length in characters is 5n - 1, since the last word has no blank after it: words(1500) is
// 7,499 long, well past the 1,200 + 600 characters that the long-page excerpt keeps.
std::string words(size_t n) { return repeat("word", n, " "); }

std::string main_of(const std::string& text) { return page("<main><p>" + text + "</p></main>"); }

// Expected where the word count is estimated. The cases below pin its rounding: 2,999 letters come
// out as 1,500 words, while 2,998 stay under the limit.
const std::string UNSPACED = " estimated as letters / 2, the text has no spaces between words";

// Restores the default threshold when a test that set another ends.
struct LongWords {
  explicit LongWords(int n) { rd::set_long(core::Json{{"long_words", n}}); }
  ~LongWords() { rd::set_long(core::Json::object()); }
};

}  // namespace

TEST(readingPosition, LongPages) {
  const std::string t1500 = words(1500);
  const std::string excerpt = core::text::cut(t1500, 1200) + " ...\n...\nLAST: " + t1500.substr(t1500.size() - 600);
  const std::string han = "\u6f22";
  expect_cases(rd::p_long_tldr,
               {
                   {main_of(t1500),
                    Finding{"a long page (1,500 words; long means 1,500 or more, the default)", excerpt}},
                   {main_of(words(1499)), std::nullopt},
                   {main_of(""), std::nullopt},
                   {main_of(repeat(han, 2999)),
                    Finding{"a long page (1,500 words" + UNSPACED + "; long means 1,500 or more, the default)",
                            repeat(han, 1200) + " ...\n...\nLAST: " + repeat(han, 600)}},
                   {main_of(repeat(han, 2998)), std::nullopt},
               });
  // Both guards live to the end of the test: low replaces the 2000 with 3, and its destructor then
  // sets the default, not 2000. No probe runs between the two destructors, so that makes no
  // difference here.
  LongWords raised(2000);
  EXPECT_EQ(run(rd::p_long_tldr, main_of(words(1999))), std::nullopt);
  auto r = run(rd::p_long_tldr, main_of(words(2400)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, "a long page (2,400 words; long means 2,000 or more)");
  LongWords low(3);
  // Under 1,800 characters the first 1,200 and the last 600 overlap.
  EXPECT_EQ(run(rd::p_long_tldr, main_of("one two three")),
            (Result{Finding{"a long page (3 words; long means 3 or more)", "one two three\n...\nLAST: one two three"}}));
}

TEST(readingPosition, ThinPages) {
  const std::string han = "\u6f22";
  // The limit is exclusive: 199 words are thin and 200 are not. A page with no text counts as 0
  // words and is still reported, and 390 letters without blanks count as 390 / 2 = 195.
  expect_cases(rd::p_thin,
               {
                   {main_of(words(199)),
                    Finding{"a low-content page (199 words; under 200 words counts as thin by default)", words(199)}},
                   {main_of(words(200)), std::nullopt},
                   {page(""), Finding{"a low-content page (0 words; under 200 words counts as thin by default)", ""}},
                   {main_of(repeat(han, 390)),
                    Finding{"a low-content page (195 words" + UNSPACED + "; under 200 words counts as thin by default)",
                            repeat(han, 390)}},
               });
}

TEST(readingPosition, AnswerLate) {
  // The reported start is one above the length of the navigation text, so 5000 gives 5,001 and a
  // finding, while 4999 gives none.
  auto at = [](size_t nav, const std::string& rest) { return page("<nav>" + std::string(nav, 'n') + "</nav>" + rest); };
  // With no main element the H1 is taken as the start. A main or an H1 without text, or a page
  // with neither, gives nothing.
  expect_cases(rd::p_answer_late,
               {
                   {at(4999, "<main>Answer</main>"), std::nullopt},
                   {at(5000, "<main>Answer</main>"),
                    Finding{"the main content starts 5,001 characters into the body text, in source order", ""}},
                   {at(6000, "<h1>Title</h1><p>x</p>"),
                    Finding{"the H1 starts 6,001 characters into the body text, in source order", ""}},
                   {at(6000, "<p>no heading</p>"), std::nullopt},
                   {at(6000, "<h1></h1><p>x</p>"), std::nullopt},
                   // The start also stands earlier (a heading repeated in the navigation).
                   {page("<nav>Answer " + std::string(6000, 'n') + "</nav><main>Answer</main>"), std::nullopt},
                   {at(6000, "<main><script>x</script></main>"), std::nullopt},
                   {at(5200, "<main>\u00e9" + std::string(70, 'a') + "</main>"),
                    Finding{"the main content starts 5,201 characters into the body text, in source order", ""}},
               });
}

TEST(readingPosition, EveryPage) {
  const std::string t = words(1000);
  for (rd::Probe p : {rd::p_quality, rd::p_audience}) {
    EXPECT_EQ(run(p, main_of("Short")), (Result{Finding{"one of the most linked pages", "Short"}}));
    auto r = run(p, main_of(t));
    ASSERT_TRUE(r);
    // t is 4,999 characters long, so its excerpt is cut at 2,500 and marked; "Short" above comes
    // back whole and unmarked.
    EXPECT_EQ(r->second, core::text::cut(t, 2500) + " ...");
  }
}
