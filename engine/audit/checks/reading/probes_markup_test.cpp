// Structure written with styling, CSS selectors as XPath, speakable markup
// and Accept-Language variation, over inline pages.
#include "checks/reading/probe_cases_test.h"

using namespace probe_cases;

namespace {

// The title is the same for every finding of this probe, so the cases differ in their excerpts
// alone.
const std::string SEMANTIC = "structure written with styling, not HTML";

// Bold, bullets and texts come as list literals already written out, "[]" for an empty one. The
// table count is separate because it covers all tables while the texts stop at three: the
// seven-table case passes 7 with three texts. Nothing is clipped here, so it suits short excerpts
// only.
std::string semantic_excerpt(const std::string& bold, const std::string& bullets, size_t tables,
                             const std::string& texts) {
  return "BOLD LINES: " + bold + "\nBULLET PARAGRAPHS: " + bullets +
         "\nTABLES WITH NO HEADER CELL AND 2 ROWS OR FEWER (" + std::to_string(tables) + "): " + texts;
}

// A page with speakable markup in its JSON-LD, a language and a body.
std::string speakable(const std::string& json, const std::string& body = "<p>x</p>", const std::string& lang = "") {
  // An empty `lang` leaves the attribute out, which the probe takes as no declared language and
  // goes on to the selectors. The JSON is placed in the script as given.
  return "<html" + (lang.empty() ? "" : " lang='" + lang + "'") +
         "><head><script type='application/ld+json'>" + json + "</script></head><body>" + body + "</body></html>";
}

}  // namespace

// One bullet paragraph alone gives no finding, since the probe drops the list below two; that is
// why later rows put `bullet` in front of the paragraphs they test. "-three" stays out because no
// white space follows its hyphen.
TEST(readingMarkup, Semantic) {
  const std::string bullet = "<p>\u2022 one</p>";
  // The limit is strictly under 80 characters, so 80 is the shortest bold line that is left out.
  const std::string long_bold = "<p><b>" + std::string(80, 'b') + "</b></p>";
  // Twelve bold lines match, but the excerpt lists the first five and gives no count.
  const std::string twelve_bold = repeat("<p><strong>Lead</strong></p>", 12);
  // The cell of 50 letters must come back cut to 40, and only three of the seven tables are
  // written out.
  const std::string seven_tables = repeat("<table><tr><td>" + std::string(50, 'c') + "</td><td>d</td></tr></table>", 7);
  const std::string cell40 = std::string(40, 'c');
  // In the row with two tables, the empty table still counts and shows as ''. The empty second row
  // of the other joins as an empty text, which leaves the trailing " / " in 'a | b / '.
  expect_cases(rd::p_semantic,
               {
                   {page("<p>plain</p>" + bullet), std::nullopt},
                   {page(bullet + "<p>  - two</p><p>a<br>b \u2022 c</p><p>-three</p>"),
                    Finding{SEMANTIC, semantic_excerpt("[]", "['\u2022 one', '- two', 'ab \u2022 c']", 0, "[]")}},
                   // A hyphen needs white space and then more text; only XML white space leads.
                   {page(bullet + "<p>- </p><p>-\n\tx</p><p>\u00a0- y</p><p> \u2022</p>"),
                    Finding{SEMANTIC, semantic_excerpt("[]", "['\u2022 one', '- x', '\u2022']", 0, "[]")}},
                   {page(long_bold + "<p>Some <b>bold</b> words</p><p><b>a</b><i>b</i></p>"), std::nullopt},
                   {page(twelve_bold),
                    Finding{SEMANTIC, semantic_excerpt(repeat("'Lead'", 5, ", ").insert(0, "[") + "]", "[]", 0, "[]")}},
                   {page("<table><tr><td>a</td></tr><tr><th>h</th></tr></table>"
                         "<table><tr><td>1</td></tr><tr><td>2</td></tr><tr><td>3</td></tr></table>"),
                    std::nullopt},
                   {page("<table></table><table><tr><td>a</td><td>b</td></tr><tr></tr></table>"),
                    Finding{SEMANTIC, semantic_excerpt("[]", "[]", 2, "['', 'a | b / ']")}},
                   {page(seven_tables), Finding{SEMANTIC, semantic_excerpt("[]", "[]", 7,
                                                                           "['" + cell40 + " | d', '" + cell40 +
                                                                               " | d', '" + cell40 + " | d']")}},
               });
  // Cells of exactly 40 characters pass uncut, and the count of 70 stands beside three texts.
  auto r = run(rd::p_semantic, page(repeat("<table><tr><td>" + std::string(40, 'x') + "</td></tr></table>", 70)));
  ASSERT_TRUE(r);
  const std::string cell = "'" + std::string(40, 'x') + "'";
  EXPECT_EQ(r->second, semantic_excerpt("[]", "[]", 70, "[" + repeat(cell, 3, ", ") + "]"));
  // Five bold lines of 70 letters and five bullets of over 500 characters take the excerpt past
  // its limit, so that the clipping shows.
  auto big = run(rd::p_semantic, page(repeat("<p><b>" + std::string(70, 'w') + "</b></p>", 5) +
                                      repeat("<p>\u2022 " + std::string(500, 'v') + "</p>", 5)));
  ASSERT_TRUE(big);
  // 2504 is 2500 characters kept plus the four of the " ..." ending checked next.
  EXPECT_EQ(core::text::length(big->second), 2504u);
  EXPECT_EQ(big->second.substr(big->second.size() - 4), " ...");
}

// White space splits a selector into steps joined by "//", so a blank means any descendant. Each
// step must fit the tag, class and id form in full, and one that does not voids the whole
// selector: "div > p" fails on its ">".
TEST(readingMarkup, CssXpath) {
  // The class attribute is padded with blanks and the name searched with a blank on each side, so
  // "speakable" does not match inside "speakable-box".
  const std::string C = "[contains(concat(' ',normalize-space(@class),' '),' ";
  struct Row {
    std::string selector;
    std::optional<std::string> want;
  } table[] = {
      {"div.speakable p", "//div" + C + "speakable ')]//p"},
      {"*", "//*"},
      {"#intro", "//*[@id='intro']"},
      {".a#b", "//*" + C + "a ')][@id='b']"},
      {"  h1\t.sum-mary_2  ", "//h1//*" + C + "sum-mary_2 ')]"},
      {"section.über", "//section" + C + "über ')]"},
      {"h1, h2", std::nullopt},
      {"div > p", std::nullopt},
      {"a[href]", std::nullopt},
      {"p:first-child", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1abc", std::nullopt},
      {"p.", std::nullopt},
      {"p#a'b", std::nullopt},
  };
  // The selector is printed on failure, since all rows share this one line.
  for (const auto& r : table) EXPECT_EQ(rd::css_xpath(r.selector), r.want) << r.selector;
}

// A finding needs every selector to be tested and to miss; one hit, or one that cannot be tested,
// gives none. The language is judged before any selector, so the "de" row reports it although its
// h1 matches. "EN-GB" passes because the value is lowercased and only its start compared.
TEST(readingMarkup, Speakable) {
  // Also expected where the members are present but empty ("", 0, {}) or where the speakable value
  // is no object.
  const std::string NONE = "speakable markup with neither cssSelector nor xpath";
  const std::string MISS = "speakable selectors match nothing on the page: ";
  const std::string two = R"J({"@type":"WebPage","speakable":{"cssSelector":["h1",".summary"]}})J";
  // number('x') is NaN, which differs from 0 and so counts as a match. In the row with ["//b", 5],
  // the 5 is tested as an expression too, and being non-zero it matches.
  expect_cases(rd::p_speakable,
               {
                   {speakable(R"J({"@type":"WebPage"})J"), std::nullopt},
                   {speakable(two, "<h1>T</h1>"), std::nullopt},
                   {speakable(two, "<p>x</p>", "EN-GB"), Finding{MISS + "h1, .summary", ""}},
                   {speakable(two, "<h1>T</h1>", "de"),
                    Finding{"speakable markup on a page in de: the beta reads English pages only", ""}},
                   {speakable(R"J({"speakable":true})J"), Finding{NONE, ""}},
                   {speakable(R"J({"speakable":"h1"})J"), Finding{NONE, ""}},
                   {speakable(R"J({"speakable":[{"cssSelector":""},{"xpath":0},{"xpath":{}},7]})J"), Finding{NONE, ""}},
                   // An untestable selector among ones that match nothing: no finding.
                   {speakable(R"J({"speakable":{"cssSelector":[".missing","div > p"]}})J"), std::nullopt},
                   {speakable(R"J({"speakable":{"xpath":["//h9","//p["]}})J"), std::nullopt},
                   {speakable(R"J({"speakable":{"xpath":"count(//h2)"}})J"), Finding{MISS + "count(//h2)", ""}},
                   {speakable(R"J({"speakable":{"xpath":"count(//p)"}})J"), std::nullopt},
                   {speakable(R"J({"speakable":{"xpath":"string(//h2)"}})J"), Finding{MISS + "string(//h2)", ""}},
                   {speakable(R"J({"speakable":{"xpath":"/html/head/title"}})J"),
                    Finding{MISS + "/html/head/title", ""}},
                   {speakable(R"J({"speakable":{"xpath":"number('x')"}})J"), std::nullopt},
                   {speakable(R"J({"speakable":{"xpath":"//p[$i]"}})J"), std::nullopt},
                   {speakable(R"J({"speakable":[{"cssSelector":["#a"]},{"xpath":["//b", 5]}]})J", "<i>x</i>"),
                    std::nullopt},
                   {speakable(R"J({"speakable":{"cssSelector":[")J" + std::string(130, 'z') + R"J("]}})J"),
                    Finding{MISS + std::string(120, 'z'), ""}},
               });
}

// Selectors come from the page: an expression that would run for long is
// stopped by the operation bound and counts as untestable (no finding), as
// does an expression past the length cap or a pattern past the regular-
// expression limits; the same page with only the cheap selector has one.
TEST(readingMarkup, SpeakableSelectorsUnderLimits) {
  const std::string divs = repeat("<div><p>x</p></div>", 400);
  const std::string MISS = "speakable selectors match nothing on the page: .missing";
  // The expression lands inside a JSON string, so it may hold no double quote, and a backslash
  // meant for the pattern is doubled for JSON and again for C++.
  auto with = [&](const std::string& xpath) {
    return speakable(R"J({"speakable":{"cssSelector":".missing","xpath":")J" + xpath + R"J("}})J", divs);
  };
  EXPECT_EQ(run(rd::p_speakable, speakable(R"J({"speakable":{"cssSelector":".missing"}})J", divs)),
            (Result{Finding{MISS, ""}}));
  EXPECT_EQ(run(rd::p_speakable, with("//h9")), (Result{Finding{MISS + ", //h9", ""}}));
  // Run to its end this would count 0 and give a finding, as no count is below 0; no finding
  // therefore shows that it was stopped. With 400 divs, the innermost count would run 400 * 400 =
  // 160,000 times.
  EXPECT_EQ(run(rd::p_speakable, with("count(//div[count(//div[count(//*) > 0]) < 0])")), std::nullopt);
  // 4 characters, 665 times 3 and one blank make 2000, which the next line holds against the cap.
  const std::string longest = "//h9" + repeat("[1]", 665) + " ";
  ASSERT_EQ(longest.size(), rd::SPEAKABLE_XPATH_MAX);
  // The probe cuts only the selector list, at 120 characters; 47 is the length of the title text
  // before it.
  EXPECT_EQ(run(rd::p_speakable, with(longest)), (Result{Finding{core::text::cut(MISS + ", " + longest, 120 + 47), ""}}));
  // One more blank changes nothing in the meaning, so the length alone makes it untestable.
  EXPECT_EQ(run(rd::p_speakable, with(longest + " ")), std::nullopt);
  // The nested repeat can split the 40 letters in a huge number of ways, and the "!" makes each
  // fail, which runs into the match limit.
  EXPECT_EQ(run(rd::p_speakable, with("//p[re:test(concat(., '" + std::string(40, 'a') + "!'), '(\\\\w+)+$')]")),
            std::nullopt);
  // The same function with a cheap pattern is an ordinary miss, so the case above fails by its
  // cost and not by calling re:test.
  EXPECT_EQ(run(rd::p_speakable, with("//p[re:test(., '^y$')]")), (Result{Finding{MISS + ", //p[re:test(., '^y$')]", ""}}));
}

// The expected text shows the Vary values lowercased and joined by a blank. The probe reads
// headers by address and never the document, so the pages are empty and only the addresses differ.
TEST(readingMarkup, Geo) {
  const std::string F = "the page varies by Accept-Language (Vary: accept-encoding accept-language); Googlebot sends "
                        "no Accept-Language, so other-language versions may not be crawled: give each its own URL "
                        "with hreflang";
  expect_cases(rd::p_geo, {
                              {page(""), Finding{F, ""}, "https://site.test/vary"},
                              {page(""), std::nullopt, "https://site.test/star"},
                              {page(""), std::nullopt, "https://site.test/plain"},
                          });
}
