// Every rule over small inline pages: one table of cases (rule, page,
// expected outcome), each page stored in one fixture crawl and judged
// through the rule's own registration (page set, wrappers, fields).
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "checks/page_signals/facts.h"
#include "checks/page_signals/page_signals.h"
#include "checks/page_signals/rules.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"

namespace ps = checks::page_signals;
namespace base = checks::base;

namespace {

// Outcomes: "" pass, NC not checkable, anything else the finding's detail.
const std::string NC = "<not checkable>";

// One row of the table. Rows are built by position from braced lists, so a new field belongs at
// the end with a default; inserting one in the middle would shift the arguments of the longer rows
// that pair and dated build below.
struct Case {
  const char* rule;
  std::string html;
  std::string expect;
  // Runs on the stored page just before it enters the crawl, after the body is set, so a case can
  // set crawl-time fields such as the title or the headers. An empty function means the page is
  // stored as it is.
  std::function<void(vekra_test::FixturePage&)> tweak = nullptr;
  // The day the rule is told it is. It is fixed here so that the date cases do not change their
  // outcome with the clock.
  ps::Day today{2025, 6, 15};
  std::string rendered = "";  // the rendered HTML, when the crawl rendered the page
};

// Builds a page by plain concatenation with no escaping. html_attrs lands directly behind "<html",
// so it must bring its own leading blank, as in " lang=\"en\"".
std::string doc(const std::string& head, const std::string& body, const std::string& html_attrs = "") {
  return "<!doctype html><html" + html_attrs + "><head>" + head + "</head><body>" + body + "</body></html>";
}
std::string title(const std::string& t) { return "<title>" + t + "</title>"; }
std::string desc(const std::string& t) { return "<meta name=\"description\" content=\"" + t + "\">"; }
// Open Graph tags carry their key in the property attribute, while the description and twitter:
// tags use name, hence two helpers. Values go in unescaped, so a double quote in one would end the
// attribute early.
std::string prop(const std::string& p, const std::string& v) {
  return "<meta property=\"" + p + "\" content=\"" + v + "\">";
}
std::string named(const std::string& n, const std::string& v) {
  return "<meta name=\"" + n + "\" content=\"" + v + "\">";
}
std::string chars(size_t n, char c = 'a') { return std::string(n, c); }
// n words of the given word, blank-separated.
std::string words(size_t n, const std::string& w = "cat") {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i ? " " : "") + w;
  return s;
}
std::string para(const std::string& t) { return "<p>" + t + "</p>"; }
// A text with exactly n words and exactly len characters (len >= 2n - 1).
std::string sized_text(size_t n, size_t len) {
  // The n - 1 blanks come off the length first and the rest is dealt out evenly. For 150 words in
  // 1000 characters that leaves 851 letters: 5 for each word and one more for the first 101. The
  // subtraction is unsigned, so len must meet the bound above.
  size_t letters = len - (n - 1);
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    size_t w = letters / n + (i < letters % n ? 1 : 0);
    s += (i ? " " : "") + std::string(w, 'b');
  }
  return s;
}
// Pads a page with a head comment to exactly `size` bytes.
std::string padded(const std::string& head, const std::string& body, size_t size) {
  // The unpadded page already includes the empty comment's own markers, so the filler is exactly
  // the difference. size must not be smaller than this page, because the unsigned subtraction
  // would wrap to a huge count.
  std::string base = doc(head + "<!---->", body);
  return doc(head + "<!--" + std::string(size - base.size(), 'p') + "-->", body);
}

// Thai text without a single blank, so words cannot be counted by splitting at blanks. The rules
// that depend on a word count are expected to answer NC for it instead of reporting a very short
// text.
const std::string THAI = "ภาษาไทยเขียนติดกันโดยไม่มีช่องว่างระหว่างคำเลยแม้แต่น้อย";
// The four properties og_req asks for, each with a value. Cases drop, empty or move them to get
// the findings about missing and late properties.
const std::string OG_ALL = prop("og:title", "T") + prop("og:type", "website") + prop("og:image", "https://site.test/i.png") +
                           prop("og:url", "https://site.test/");

// Called twice, once to build the crawl and once to judge it. A case is tied to its page by its
// index alone, so both calls must return the same rows in the same order; nothing in here may
// depend on time, chance or outside state.
std::vector<Case> cases() {
  std::vector<Case> v;
  // Shorthand for rows that need only a page and an outcome: no tweak, the default day and no
  // rendered page.
  auto add = [&](const char* rule, std::string html, std::string expect) {
    v.push_back({rule, std::move(html), std::move(expect)});
  };
  // 50 characters, inside the 30 to 60 range that ON-038 and ON-037 accept, so it can serve as a
  // neutral title in cases about other things.
  const std::string T = title("A title that is long enough to pass both bounds ok");

  // Titles.
  add("ON-036", doc("", para("x")), "no title element");
  // An empty element still counts as present here. Emptiness belongs to ON-035, which in turn
  // passes a page with no element, so one fault does not give two findings.
  add("ON-036", doc(title(""), para("x")), "");
  add("ON-035", doc(title(""), para("x")), "title element with no text");
  add("ON-035", doc("", para("x")), "");
  add("ON-037", doc(title(chars(60)), ""), "");
  add("ON-037", doc(title(chars(61)), ""), "title 61 characters");
  // The limit counts characters, not bytes: é takes two bytes in UTF-8, so a byte count would say
  // 62.
  add("ON-037", doc(title("é" + chars(60)), ""), "title 61 characters");
  add("ON-037", doc(title(chars(70)) + title(chars(10)), ""), "title 70 characters");
  add("ON-037", doc("", ""), "");
  add("ON-038", doc(title(chars(30)), ""), "");
  add("ON-038", doc(title(chars(29)), ""), "title 29 characters");
  add("ON-038", doc(title(""), ""), "");
  add("ON-027", doc(title("one") + title("two"), ""), "2 title elements");
  add("ON-027", doc(title("one"), ""), "");
  // Without a stored body, the crawl-time value decides.
  v.push_back({"ON-037", "", "title 61 characters", [](vekra_test::FixturePage& p) { p.title = "  " + chars(61) + " "; }});
  // A crawl-time title of blanks is trimmed to nothing, and an empty title has no length to
  // complain about.
  v.push_back({"ON-037", "", "", [](vekra_test::FixturePage& p) { p.title = "   "; }});
  v.push_back({"ON-038", "", "title 5 characters", [](vekra_test::FixturePage& p) { p.title = "short"; }});
  // The crawl-time title says nothing certain about the element itself, so without a body its
  // presence cannot be judged, even though a title is known.
  v.push_back({"ON-036", "", NC, [](vekra_test::FixturePage& p) { p.title = "short"; }});

  // Descriptions.
  add("ON-018", doc(T, ""), "no meta description");
  add("ON-018", doc(T + desc(""), ""), "");
  add("ON-017", doc(T + desc(""), ""), "meta description tag with empty content");
  // One filled description is enough to satisfy ON-017 although an empty one comes first. The
  // duplicate is reported by ON-025 in the next case.
  add("ON-017", doc(T + desc("") + desc("filled"), ""), "");
  add("ON-025", doc(T + desc("") + desc("filled"), ""), "2 meta description elements");
  add("ON-019", doc(T + desc(chars(155)), ""), "");
  add("ON-019", doc(T + desc(chars(156)), ""), "meta description 156 characters");
  add("ON-020", doc(T + desc(chars(70)), ""), "");
  add("ON-020", doc(T + desc(chars(69)), ""), "meta description 69 characters");
  add("ON-020", doc(T + desc(""), ""), "");
  v.push_back({"ON-019", "", "meta description 156 characters",
               [](vekra_test::FixturePage& p) { p.description = chars(156); }});
  // Both texts are trimmed and compared without regard to case.
  add("ON-034", doc(title(" Hello World ") + desc("hello world"), ""), "title and meta description are the same");
  // ß is not matched with SS in this comparison, while ON-054 below does match the same two words.
  // The two rules fold case differently, so they cannot share one helper without changing an
  // outcome.
  add("ON-034", doc(title("Straße") + desc("STRASSE"), ""), "");
  add("ON-034", doc(title("") + desc(""), ""), "");
  add("ON-054", doc(T + desc("Straße"), "<h1>STRASSE</h1>"), "meta description repeats the H1");
  add("ON-054", doc(T + desc(""), "<h1></h1>"), "");
  add("ON-054", doc(T + desc("Other words"), "<h1>STRASSE</h1>"), "");
  // Both texts hold a symbol, but the detail names a single one, and the title's comes before the
  // description's.
  add("ON-051", doc(title("Deals \u2605 today") + desc("go \u2192"), ""),
      "symbol \u2605 in the title or meta description");
  add("ON-051", doc(T + desc("go \u2192 now"), ""), "symbol \u2192 in the title or meta description");
  // U+FE0F is an invisible variation selector that asks for the emoji form of the character before
  // it. It is reported even behind a plain letter.
  add("ON-051", doc(T + desc("x\uFE0F"), ""), "symbol \uFE0F in the title or meta description");
  add("ON-051", doc("", ""), "");

  // Headings.
  add("ON-004", doc(T, para("x")), "no H1 element");
  add("ON-004", doc(T, "<h1></h1>"), "");
  add("ON-003", doc(T, "<h1></h1>"), "H1 element with no text");
  // Several empty H1 elements still give one finding with the same detail, with no count in it.
  add("ON-003", doc(T, "<h1></h1><h1> </h1><h1></h1>"), "H1 element with no text");
  // The alt text of an image counts as the heading's text, so a logo heading is not empty; the
  // next case shows that a blank alt does not.
  add("ON-003", doc(T, "<h1><img src=l.png alt=\"Acme\"></h1>"), "");
  add("ON-003", doc(T, "<h1><img src=l.png alt=\" \"></h1>"), "H1 element with no text");
  // A reference to an id that is not on the page passes, while an empty aria-labelledby on the H1
  // itself, two cases below, is reported. The same empty attribute on a child span passes again.
  add("ON-003", doc(T, "<h1 aria-labelledby=\"nowhere\"></h1>"), "");
  add("ON-003", doc(T, "<h1 aria-label=\"   \"></h1>"), "H1 element with no text");
  add("ON-003", doc(T, "<h1 aria-labelledby=\"\"></h1>"), "H1 element with no text");
  add("ON-003", doc(T, "<h1><span aria-labelledby=\"\"></span></h1>"), "");
  add("ON-003", doc(T, "<h1 title=\" Name \"></h1>"), "");
  add("ON-001", doc(T, "<h1>" + words(10, chars(6)) + "</h1>"), "");  // 69 characters, 10 words
  // 25 + 25 + 19 letters and two blanks make 71 characters. Either measure alone is enough for a
  // finding: this one has just 3 words, and the next has 43 characters but 11 words. The case
  // above, with 69 characters and 10 words, passes both.
  add("ON-001", doc(T, "<h1>" + chars(25) + " " + chars(25) + " " + chars(19) + "</h1>"), "H1 71 characters, 3 words");
  add("ON-001", doc(T, "<h1>" + words(11, "abc") + "</h1>"), "H1 43 characters, 11 words");
  // The first H1 decides; the 90 characters of the second are not looked at.
  add("ON-001", doc(T, "<h1>short</h1><h1>" + chars(90) + "</h1>"), "");
  v.push_back({"ON-001", "", "H1 71 characters, 1 words", [](vekra_test::FixturePage& p) { p.h1 = chars(71); }});
  add("ON-002", doc(T, "<h1>Two words</h1>"), "H1 2 words");
  add("ON-002", doc(T, "<h1>One</h1>"), "H1 1 words");
  add("ON-002", doc(T, "<h1>Three whole words</h1>"), "");
  add("ON-002", doc(T, "<h1></h1>"), "");
  // The Thai paragraph gives the page enough text to show its script. The single blank-free H1
  // would otherwise be reported as one word.
  add("ON-002", doc(T, "<h1>ไทย</h1>" + para(THAI)), NC);
  v.push_back({"ON-002", "", "H1 1 words", [](vekra_test::FixturePage& p) { p.h1 = "Hello"; }});
  {
    // The title has five words. "Blue widgets Acme" covers three of them and "Blue widgets for
    // sale" four, which is what the two cases with that first H1 turn on: in main three of five is
    // enough, in the site header the better rival wins.
    std::string t = title("Blue widgets for sale | Acme");
    std::string logo = "<header><h1><img src=l.png alt=\"Acme\"></h1></header>";
    add("ON-024", doc(t, logo + "<main><h1>Blue widgets for sale</h1></main>"),
        "2 H1 elements; the first, \"Acme\", is not the page title");
    // A first H1 that carries over half the title words, inside main.
    add("ON-024", doc(t, "<main><header><h1>Blue widgets Acme</h1></header><h1>Blue widgets for sale</h1></main>"), "");
    // The same first H1 in the site header: a rival covering more is enough.
    add("ON-024", doc(t, "<header><h1>Blue widgets Acme</h1></header><main><h1>Blue widgets for sale</h1></main>"),
        "2 H1 elements; the first, \"Blue widgets Acme\", is not the page title");
    // A matching H1 in the footer is no rival to the logo heading, so nothing is reported. The
    // next case has no second H1 at all.
    add("ON-024", doc(t, logo + "<footer><h1>Blue widgets for sale</h1></footer>"), "");
    add("ON-024", doc(t, logo), "");
    // With an empty title there are no words to compare, so the place of the first H1 matters: an
    // unnamed logo in nav is reported, whereas a bare empty H1 outside such a block, in the case
    // below, is not.
    add("ON-024", doc(title(""), "<nav><h1><img src=l.png alt=\"\"></h1></nav><h1>Other</h1>"),
        "2 H1 elements; the first, \"\", is not the page title");
    add("ON-024", doc(title(""), "<h1></h1><h1>Other</h1>"), "");
  }
  add("ON-014", doc(T, "<img src=a.png>"), "1 images without alt attribute");
  // An empty alt is a deliberate statement that the image is decorative, so it passes, as do the
  // presentation role and a title with text.
  add("ON-014", doc(T, "<img src=a.png alt=\"\"><img src=b.png role=presentation><img src=c.png title=\"C\">"), "");
  // The role is compared with its exact lower-case spelling, and a label of blanks does not
  // replace an alt, so both images count.
  add("ON-014", doc(T, "<img src=a.png role=Presentation><img src=b.png aria-label=\" \">"),
      "2 images without alt attribute");
  add("ON-014", doc(T, "<noscript><img src=a.png></noscript>"), "");
  add("ON-014",
      doc(T,
          "<img src=a aria-label=\"\t\n \"><img src=b role=none><img src=c aria-labelledby=\"\"><img src=d title=\" x "
          "\">"
          "<div><noscript><p><img src=e></p></noscript></div><img src=f title=\"\r\">"),
      "2 images without alt attribute");
  // The detail gives the first H2 over the limit, 75 characters, not the longest. ON-013 below
  // does the opposite and gives the longest alt text.
  add("ON-005", doc(T, "<h2>" + chars(75) + "</h2><h2>" + chars(90) + "</h2>"), "H2 of 75 characters");
  add("ON-005", doc(T, "<h2>" + chars(70) + "</h2>"), "");
  add("ON-007", doc(T, "<h2></h2><h2></h2>"), "H2 element with no text");
  add("ON-007", doc(T, "<h2>Named</h2>"), "");
  add("ON-008", doc(T, "<main>" + para(words(1000)) + "</main>"),
      "1,000 words of main text and no H2 (team line: 1,000 words)");
  add("ON-008", doc(T, "<main>" + para(words(999)) + "</main>"), "");
  // The empty H2 is enough to satisfy ON-008; ON-007 is the rule that reports it.
  add("ON-008", doc(T, "<main>" + para(words(1200)) + "</main><h2></h2>"), "");
  // The page has 1,200 words, but the 600 in nav are not main text, which leaves 600 and no
  // finding.
  add("ON-008", doc(T, "<nav>" + para(words(600)) + "</nav><main>" + para(words(600)) + "</main>"), "");
  add("ON-013", doc(T, "<img src=a alt=\"" + chars(101) + "\">"), "1 alt texts over 100 characters, longest 101");
  // 102 characters as written, 100 once the blanks around it are trimmed, which is still within
  // the limit.
  add("ON-013", doc(T, "<img src=a alt=\" " + chars(100) + " \">"), "");
  add("ON-013", doc(T, "<img src=a alt=\"" + chars(120) + "\"><img src=b alt=\"" + chars(150) + "\">"),
      "2 alt texts over 100 characters, longest 150");
  add("ON-043", doc(T, "<h1>Hi <img src=a alt=\"  \"></h1>"), "");
  // The empty alt is passed over for the next image in the heading, and the 70 letters are cut to
  // 60 in the detail.
  add("ON-043", doc(T, "<h1><img src=a alt=\"\"><img src=b alt=\"" + chars(70, 'z') + "\"></h1>"),
      "image alt text inside the H1: " + chars(60, 'z'));
  // An image outside the headings is ignored, and the search goes on to later H1 elements and into
  // nested tags.
  add("ON-043", doc(T, "<h1>Hi</h1><p><img src=a alt=Outside></p><h1><b><img src=b alt=\" Second \"></b></h1>"),
      "image alt text inside the H1: Second");

  // Body text.
  add("ON-012", doc(T, "<img src=a.png>"), "");
  add("ON-012", doc(T, "<div> </div>"), "200 HTML page with no text, image or embed in its body");
  // A canvas counts as content at whatever depth it is nested here, since a page can draw
  // everything it shows into one.
  add("ON-012", doc(T, "<div><div><canvas></canvas></div></div>"), "");
  add("ON-012", doc(T, "<section><video src=v.mp4></video></section>"), "");
  add("ON-012", doc(T, "<p>Hello</p>"), "");
  // Marks and symbols are no words; one letter or digit of any script is.
  add("ON-012", doc(T, "<p>\u2014 ... !? \u2605</p>"), "200 HTML page with no text, image or embed in its body");
  add("ON-012", doc(T, "<p>\u2014 \u00e9</p>"), "");
  add("ON-012", doc(T, "<p>-- 7</p>"), "");
  add("ON-016", doc(T, "<main>" + para(words(199)) + "</main>"), "199 words of main text");
  add("ON-016", doc(T, "<main>" + para(words(200)) + "</main>"), "");
  add("ON-016", doc(T, para(THAI)), NC);
  add("CO-037", doc(T, para(words(5001))), "5,001 words in the main content (Conductor's line: 5,000)");
  add("CO-037", doc(T, para(words(12345))), "12,345 words in the main content (Conductor's line: 5,000)");
  add("CO-037", doc(T, para(words(5000))), "");
  {
    // 100 words in two sentences: 156.085 - 0.846 * syllables.
    auto flesch_page = [](size_t the, size_t table, size_t beautiful, size_t sentences, const std::string& lang) {
      // Builds a text with a known syllable count: the, table and beautiful have 1, 2 and 3. With
      // 85 and 15 of the first and last there are 130 syllables, so 156.085 - 0.846 * 130 =
      // 46.105.
      std::string t;
      size_t n = the + table + beautiful;
      for (size_t i = 0; i < n; ++i) {
        t += i < the ? "the" : i < the + table ? "table" : "beautiful";
        // For two sentences the first full stop follows the middle word, index 49 of 100; the last
        // one is added on return. This keeps the average at 50 words a sentence.
        if (sentences == 2 && i == n / 2 - 1) t += ".";
        t += " ";
      }
      return doc(title("T"), para(t + "."), lang);
    };
    add("ON-031", flesch_page(85, 0, 15, 2, ""), "Flesch Reading Ease 46");   // 46.105
    // The two rules cover separate bands: a score of 20.725 is left to ON-032, and 46.105 is left
    // to ON-031, so a page is not reported by both.
    add("ON-031", flesch_page(70, 0, 30, 2, ""), "");                         // 20.725
    add("ON-032", flesch_page(70, 0, 30, 2, ""), "Flesch Reading Ease 21");
    add("ON-032", flesch_page(85, 0, 15, 2, ""), "");
    // One sentence of 100 words and 125 syllables: 206.835 - 101.5 - 105.75 = -0.415. Rounding to
    // a whole number keeps the sign, hence "-0".
    add("ON-032", flesch_page(75, 25, 0, 1, ""), "Flesch Reading Ease -0");  // -0.415
    add("ON-031", flesch_page(85, 0, 15, 2, " lang=\"fr-FR\""), NC);
    add("ON-031", flesch_page(85, 0, 15, 2, " lang=\"fr\""), NC);
    // The language value is trimmed and compared without regard to case, and a region behind "en"
    // is accepted.
    add("ON-031", flesch_page(85, 0, 15, 2, " lang=\" EN-US \""), "Flesch Reading Ease 46");
    add("ON-031", flesch_page(85, 0, 15, 2, " lang=\"en-GB\""), "Flesch Reading Ease 46");
    add("ON-031", flesch_page(20, 0, 20, 1, ""), "");  // 40 words: no score
    add("ON-031", doc(title("T"), para(words(60, "beautiful"))), NC);  // no lang, not English
    // The lang attribute does not settle it alone: text in another script is not scored even when
    // the page claims English.
    add("ON-031", doc(title("T"), para(THAI), " lang=\"en\""), NC);
    // The same text as the case without lang, now judged because the page declares English. One
    // sentence of 60 words with 3 syllables each: 206.835 - 60.9 - 253.8 = -107.865.
    add("ON-032", doc(title("T"), para(words(60, "beautiful")), " lang=\"en\""), "Flesch Reading Ease -108");
  }
  add("ON-039", doc(T, para("Lorem ipsum")), "lorem ipsum in the page text: \"Lorem ipsum\"");
  // Script source is not page text, so a placeholder inside it is no finding.
  add("ON-039", doc(T, "<script>var x = 'lorem ipsum';</script>" + para("fine")), "");
  add("ON-042", doc(T, para("Lorem ipsum")), "lorem ipsum in the page text: \"Lorem ipsum\"");
  {
    // 1000 characters in a page of 20000 bytes are exactly 5.0%. The title's 50 characters are not
    // part of the share, or the figure would come out higher.
    std::string t150 = sized_text(150, 1000);
    add("ON-049", padded(T, para(t150), 20000), "text is 5.0% of the HTML, with 150 words");
    std::string t250 = sized_text(250, 1000);
    // At the same 5.0% a page with 250 words passes. More words lower the share that is demanded,
    // but do not lift the demand: at 2,000,000 bytes the same text is 0.05%, printed as 0.1%, and
    // is reported.
    add("ON-049", padded(T, para(t250), 20000), "");
    add("ON-049", padded(T, para(t250), 2000000), "text is 0.1% of the HTML, with 250 words");
    add("ON-049", padded(T, para(sized_text(150, 2100)), 20000), "");
    // 2000 of 20000 is exactly 10.0% and still a finding, so the bound is inclusive; the 10.5% of
    // the case above passes.
    add("ON-049", padded(T, para(sized_text(150, 2000)), 20000), "text is 10.0% of the HTML, with 150 words");
    add("ON-049", doc(T, para(THAI)), NC);
  }
  // The count covers different symbols together, two stars and a check mark, while the brackets
  // show the first one.
  add("CO-042", doc(T, para("\u2605 good \u2605 great \u2713 done")), "3 decorative symbols (\u2605) in body text");
  add("CO-042", doc(T, para("\u2713 done")), "1 decorative symbol (\u2713) in body text");
  // Two runs are counted and the first is quoted at its own length. A single mark, or two with a
  // blank between them, is no run, as the later passing cases show.
  add("CO-042", doc(T, para("wow!!! and again!!")), "run of exclamation marks !!! (2 in all)");
  add("CO-042", doc(T, para("\u2714 wow!!")),
      "1 decorative symbol (\u2714) in body text, run of exclamation marks !! (1 in all)");
  add("CO-042", doc(T, para("one! two -> three")), "");
  add("CO-042", doc(T, para("click \U0001F449 here")), "1 decorative symbol (\U0001F449) in body text");
  add("CO-042", doc(T, para("caf\u00e9 \u2026 \u00bb ! !")), "");
  // The arrows of a menu path between DocBook's menu names are no
  // decoration; a bare one beside them still is.
  {
    const std::string menu = "select <span class=\"guimenu\"><strong>Reports</strong></span> \u2192 "
                             "<span class=\"guisubmenu\"><strong>Income &amp; Expense</strong></span> \u2192 "
                             "<span class=\"guimenuitem\"><strong>Cash Flow</strong></span>";
    add("CO-042", doc(T, para(menu)), "");
    add("CO-042", doc(T, para(menu) + para("\u2192 Read on")), "1 decorative symbol (\u2192) in body text");
    // Bold text around an arrow is not enough for the exemption; without the menu classes the
    // arrow counts as decoration.
    add("CO-042", doc(T, para("<b>Reports</b> \u2192 <b>Cash Flow</b>")), "1 decorative symbol (\u2192) in body text");
  }

  // Raw against rendered pages.
  auto pair = [&](const char* rule, std::string raw, std::string ren, std::string expect) {
    // The rendered page is the last field, so the two before it must be spelled out with their
    // defaults.
    v.push_back({rule, std::move(raw), std::move(expect), nullptr, {2025, 6, 15}, std::move(ren)});
  };
  pair("ON-004", doc(T, "<h1>Raw</h1>"), doc(T, para("no heading")), "no H1 element after rendering");
  pair("ON-004", doc(T, para("x")), doc(T, "<h1>Added by script</h1>"), "");
  pair("ON-003", doc(T, "<h1></h1>"), doc(T, "<h1>Filled</h1>"), "");
  pair("ON-003", doc(T, "<h1>Raw</h1>"), doc(T, "<h1></h1>"), "H1 element with no text");
  // ON-007 judges the raw page: the H2 filled by script is still reported. ON-003 above judges the
  // rendered one, where the same change clears the finding.
  pair("ON-007", doc(T, "<h2></h2>"), doc(T, "<h2>Filled</h2>"), "H2 element with no text");
  pair("ON-012", doc(T, "<div id=app></div>"), doc(T, para("Hello there")), "");
  pair("ON-012", doc(T, "<div id=app></div>"), doc(T, "<div></div>"),
       "200 HTML page with no text, image or embed in its body after rendering");
  pair("ON-016", doc(T, para(words(50))), doc(T, para(words(300))), "");
  pair("ON-016", doc(T, para(words(300))), doc(T, para(words(50))), "50 words of main text");
  // The H2 exists in the raw page but is gone after rendering, and the rendered page decides.
  pair("ON-008", doc(T, para(words(1100)) + "<h2>x</h2>"), doc(T, para(words(1100))),
       "1,100 words of main text and no H2 (team line: 1,000 words)");
  // ON-001 reads the raw heading, so the 80 characters that appear after rendering are not
  // measured.
  pair("ON-001", doc(T, "<h1>Short raw</h1>"), doc(T, "<h1>" + chars(80) + "</h1>"), "");
  // The ratio takes the text share from the raw page and the words from the rendered one.
  pair("ON-049", padded(T, para(sized_text(150, 1000)), 20000), doc(T, para(words(300))), "");
  // By its raw 250 words this page would pass at 5.0%; the 20 rendered words turn it into a
  // finding.
  pair("ON-049", padded(T, para(sized_text(250, 1000)), 20000), doc(T, para(words(20))),
       "text is 5.0% of the HTML, with 20 words");

  // Head placement, from the raw HTML.
  const std::string D = desc("Fresh eggs every day");
  add("ON-040", doc(T + D, para("x")), "");
  // A div is not allowed in a head, so an HTML parser ends the head there and the description
  // behind it falls into the body. The detail names the element that ended it.
  add("ON-040", doc(T + "<div>banner</div>" + D, para("x")), "meta description outside <head> (head ended by <div>)");
  add("ON-045", doc(T + "<div>banner</div>" + D, para("x")), "meta description outside <head> (head ended by <div>)");
  // The head was closed by its own end tag, so there is no culprit to name and the bracketed part
  // is left out.
  add("ON-040", doc(T, D + para("x")), "meta description outside <head>");
  // The HTML parser moves a meta found between the end of the head and the body back into the
  // head, so this is no misplacement.
  add("ON-040", "<html><head>" + T + "</head>" + D + "<body><p>x</p></body></html>", "");  // after the head
  add("ON-040", doc(T + "<noscript><img src=p.gif></noscript>" + D, ""), "");
  add("ON-040", doc(T + "<noscript>Turn on scripts</noscript>" + D, ""), "");
  add("ON-040", doc(T + "<noscript><link rel=stylesheet href=s.css></noscript>" + D, ""), "");
  // Tags inside script text or a template are not part of the page's own structure and do not end
  // the head.
  add("ON-040", doc(T + "<script>document.write('<div>')</script><template><div>t</div></template>" + D, ""), "");
  add("ON-040", doc(T + "<!-- <div> -->" + D, ""), "");
  add("ON-041", doc("Stray words" + T, ""), "title element outside <head> (head ended by text)");
  add("ON-046", doc("Stray words" + T, ""), "title element outside <head> (head ended by text)");
  // The head tag is optional in HTML: a title right after the html tag opens one by itself.
  add("ON-041", "<html>" + T + "<p>x</p></html>", "");
  add("ON-041", doc("<meta charset=utf-8>", "<p>x</p>" + title("late")), "title element outside <head>");
  add("ON-041", doc("<img src=a.png>" + T, ""), "title element outside <head> (head ended by <img>)");
  // The image does end the head, but the title stands before it, so its order alone decides.
  add("ON-041", doc(T + "<IMG SRC=a.png>", ""), "");
  // An inline icon's <title> is SVG's own, not a misplaced page title.
  const std::string ICON = "<svg viewBox=\"0 0 24 24\"><title>Menu</title><path d=\"M3 6h18\"/></svg>";
  add("ON-041", doc(T, ICON + para("x")), "");
  add("ON-046", doc(T, ICON + para("x")), "");
  add("ON-041", doc(T, "<math><mi>x</mi><title>m</title></math>"), "");
  add("ON-041", doc(T + ICON, para("x")), "");  // an icon in the head ends it, still no title outside
  add("ON-041", doc(T, ICON + para("x") + title("late")), "title element outside <head>");

  // Social cards.
  add("ON-048", doc(T + OG_ALL, ""), "");
  add("ON-048", doc(T + prop("og:title", "T") + prop("og:image", "i") + prop("og:url", "u"), ""),
      "missing or empty: og:type");
  // An empty value counts as missing, and the names come in the fixed order of OG4 whatever their
  // order in the page.
  add("ON-048", doc(T + prop("og:title", "") + prop("og:type", "") + prop("og:image", "") + prop("og:url", ""), ""),
      "missing or empty: og:title, og:type, og:image, og:url");
  // Exactly at the window size og_req returns before it searches the body, since its test is size
  // <= WINDOW.
  add("ON-048", padded(T + OG_ALL, "", 1048576), "");
  // The page is over the window size, but a missing property is reported first and the search for
  // late ones is not reached.
  add("ON-048", padded(T + prop("og:title", "T") + prop("og:type", "w") + prop("og:image", "i"), "", 1048600),
      "missing or empty: og:url");
  {
    // The properties stand after the first 1 MiB, and one of them is named early.
    std::string late = doc(T + "<!--" + std::string(1048576, 'p') + "-->" + OG_ALL, "");
    add("ON-048", late, "after the first 1 MB of HTML: og:title, og:type, og:image, og:url");
    // og_req looks for the bare property name in the raw bytes, not for a parsed tag, so a mention
    // in a comment counts as early and og:image drops out of the list.
    std::string named_early = doc(T + "<!-- og:image -->" + "<!--" + std::string(1048576, 'p') + "-->" + OG_ALL, "");
    add("ON-048", named_early, "after the first 1 MB of HTML: og:title, og:type, og:url");
  }
  add("ON-050", doc(T + named("twitter:card", "summary"), ""), "");
  add("ON-050", doc(T + prop("og:title", "a") + prop("og:description", "b") + prop("og:image", "c"), ""), "");
  // An empty card tag is treated as none, and the fallback needs all three Open Graph values; the
  // description is missing here.
  add("ON-050", doc(T + prop("og:title", "a") + prop("og:image", "c") + named("twitter:card", ""), ""),
      "no twitter:card and no complete Open Graph title, description and image");
  add("ON-052", doc(T + prop("og:title", chars(60)) + prop("og:description", chars(65)), ""), "");
  add("ON-052", doc(T + prop("og:title", chars(61)), ""), "og:title 61 characters");
  add("ON-052", doc(T + prop("og:title", chars(61)) + prop("og:description", chars(66)), ""),
      "og:title 61 characters, og:description 66 characters");
  // too_long measures the first value alone, so the second title of 90 characters has no effect.
  add("ON-052", doc(T + prop("og:title", chars(10)) + prop("og:title", chars(90)), ""), "");
  add("ON-053", doc(T + named("twitter:title", chars(70)) + named("twitter:description", chars(200)), ""), "");
  add("ON-053", doc(T + named("twitter:title", chars(71)) + named("twitter:description", chars(201)), ""),
      "twitter:title 71 characters, twitter:description 201 characters");
  add("ON-055", doc(T, ""), "");
  add("ON-055", doc(T + prop("og:url", ""), ""), "");
  // With no canonical declared, og_url falls back to the page's own address. That depends on the
  // case's index, so the test puts it in place of the @URL@ marker.
  add("ON-055", doc(T + prop("og:url", "https://other.test/x"), ""), "og:url https://other.test/x is not the canonical @URL@");
  // The marker becomes the page's own path when the page is stored. The relative value passes
  // because og_url resolves it against the page address before comparing.
  add("ON-055", doc(T + prop("og:url", "@PATH@"), ""), "");
  add("ON-055", doc(T + prop("og:url", "https://site.test/" + chars(100)), ""),
      "og:url https://site.test/" + chars(62) + " is not the canonical @URL@");
  v.push_back({"ON-055", doc(T + prop("og:url", "https://site.test/canon"), ""), "",
               [](vekra_test::FixturePage& p) {
                 // Two canonical targets in one header: og_url takes the first, so a page naming
                 // that one passes and the next case, naming the second, does not.
                 p.headers = {{"Link", "<https://site.test/canon>; rel=\"canonical\", <https://site.test/b>; rel=canonical"}};
               }});
  v.push_back({"ON-055", doc(T + prop("og:url", "https://site.test/b"), ""),
               "og:url https://site.test/b is not the canonical https://site.test/canon",
               [](vekra_test::FixturePage& p) {
                 p.headers = {{"Link", "<https://site.test/canon>; rel=\"canonical\", <https://site.test/b>; rel=canonical"}};
               }});

  // Dates (today 2025-06-15 unless given).
  add("ON-056", doc(title("Best laptops 2024"), ""), "title names 2024: Best laptops 2024");
  add("ON-056", doc(title("Best laptops 2025"), ""), "");
  // The newest year in the title counts: 2026 is not past, so the older 2019 beside it is no
  // finding.
  add("ON-056", doc(title("From 2019 to 2026"), ""), "");
  // Digits that belong to a date, a decimal or a longer number are not read as a year, although
  // each of these contains one.
  add("ON-056", doc(title("Sale 2021-05-01, 01/05/2021, 2021.1, 12021"), ""), "");
  add("ON-056", doc(title("The 2021s"), ""), "title names 2021: The 2021s");
  add("ON-056", doc(title("1999 and 2050"), ""), "");
  // Wordings in which a past year is meant to stay: ranges, founding years, histories, archives
  // and yearly reviews. The match is on whole words, so "Recaps" in the case below gets no
  // exemption.
  for (const char* t : {"Results 2019 \u2013 2023", "Results 2019 - 2023", "Serving you since 2015", "Founded in 2010",
                        "Company history 2019", "Archives 2021", "2023 in review", "Wrapped 2022", "2021 Recap"})
    add("ON-056", doc(title(t), ""), "");
  add("ON-056", doc(title("Recaps 2021"), ""), "title names 2021: Recaps 2021");
  // The title is exempt for its wording, but the H1 is judged by itself. Its line break and
  // repeated blanks are folded to single blanks in the detail.
  add("ON-056", doc(title("Company history 2019"), "<h1>Top picks   of\n2023</h1>"), "H1 names 2023: Top picks of 2023");
  add("ON-056", doc(title("Guide 2020 " + chars(100)), ""), "title names 2020: " + ("Guide 2020 " + chars(100)).substr(0, 90));
  auto dated = [&](const char* text, ps::Day today, std::string expect) {
    v.push_back({"ON-057", doc(T, para(text)), std::move(expect), nullptr, today});
  };
  // The date has to be more than one day old: on March 7 the offer of March 5 is reported, on
  // March 6 and on the day itself it is not. The spare day allows for time zones where it is still
  // the day before.
  dated("Offer ends March 5, 2024", {2024, 3, 7}, "\"Offer ends March 5, 2024\" (2024-03-05, passed)");
  dated("Offer ends March 5, 2024", {2024, 3, 6}, "");
  dated("Offer ends March 5, 2024", {2024, 3, 5}, "");
  dated("Valid until Sept. 30, 2024!", {2025, 1, 1}, "\"Valid until Sept. 30, 2024\" (2024-09-30, passed)");
  dated("Deadline: 5th August 2024", {2025, 1, 1}, "\"Deadline: 5th August 2024\" (2024-08-05, passed)");
  dated("register by 1st Aug 2024", {2025, 1, 1}, "\"register by 1st Aug 2024\" (2024-08-01, passed)");
  dated("until 2024-03-05", {2025, 1, 1}, "\"until 2024-03-05\" (2024-03-05, passed)");
  // The month and the wording in capitals are not recognised, so this passes in spite of the past
  // date.
  dated("ENDS SEPT 30, 2024", {2025, 1, 1}, "");
  // February 30 is no real date and is skipped; the first valid one that has passed is quoted, and
  // the later one is left out.
  dated("Ends February 30, 2024. Ends March 1, 2024. Ends March 2, 2024.", {2025, 1, 1},
        "\"Ends March 1, 2024\" (2024-03-01, passed)");
  dated("Sale ends on March 5, 2024", {2025, 1, 1}, "");
  // A period between two dates (a tutorial's example year) is no offer.
  dated("look at all the transactions from Jan. 1, 2005 through Dec. 31, 2005.", {2025, 1, 1}, "");
  dated("the figures from 2023-01-01 until 2023-12-31", {2025, 1, 1}, "");
  dated("Offer valid through Dec. 31, 2024", {2025, 3, 1}, "\"valid through Dec. 31, 2024\" (2024-12-31, passed)");
  // A start date normally marks a period and exempts its end date, but here a full stop separates
  // the two, so the second sentence is judged alone.
  dated("Open from March 1, 2024. Until May 5, 2024 only!", {2025, 1, 1},
        "\"Until May 5, 2024\" (2024-05-05, passed)");
  return v;
}

// Both tests read one crawl on disk, built once for the suite because storing hundreds of pages
// for each test would be slow. They open it separately and must leave it unchanged.
class Rules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(vekra_test::fresh_dir("ps_rules"));
    vekra_test::CrawlFixture f(*folder_, "https://site.test/");
    auto all = cases();
    for (size_t i = 0; i < all.size(); ++i) {
      vekra_test::FixturePage p;
      // The index is the link between a case and its page; the test rebuilds the same address from
      // it.
      p.url = "https://site.test/c" + std::to_string(i);
      p.body = all[i].html;
      std::string path = "/c" + std::to_string(i);
      // Replaces each marker until none is left. The loop ends because the inserted path does not
      // contain the marker itself.
      for (auto pos = p.body.find("@PATH@"); pos != std::string::npos; pos = p.body.find("@PATH@"))
        p.body.replace(pos, 6, path);
      if (all[i].tweak) all[i].tweak(p);
      f.page(p);
    }
    // The crawl is completed before its database is opened a second time for the rendered rows.
    f.finish();
    auto db = core::sqlite::open_rw((*folder_ / "crawl.sqlite").string());
    db.exec(
        "CREATE TABLE IF NOT EXISTS rendered(url TEXT PRIMARY KEY, state TEXT, wait_mode TEXT, ms INT, "
        "console_errors INT, same_host_requests INT, third_party_requests INT, blocked_requests INT, body_hash TEXT, "
        "body BLOB, rendered_at REAL, final_url TEXT)");
    for (size_t i = 0; i < all.size(); ++i) {
      // Cases without a rendered page get no row, so their rules see a page that was never
      // rendered and fall back to the raw HTML.
      if (all[i].rendered.empty()) continue;
      const std::string frame = vekra_bodies::pack_frame(all[i].rendered, 3);
      std::string url = "https://site.test/c" + std::to_string(i);
      db.run("INSERT INTO rendered(url, state, body, final_url) VALUES(?,?,?,?)", url, "rendered",
             core::sqlite::Blob{frame}, url);
    }
  }
  // Frees the path object; the directory on disk is not removed here.
  static void TearDownTestSuite() { delete folder_; }
  static std::filesystem::path* folder_;
};
std::filesystem::path* Rules::folder_ = nullptr;

TEST_F(Rules, EachCaseThroughItsRegistration) {
  base::Crawl c(*folder_);
  auto all = cases();
  for (size_t i = 0; i < all.size(); ++i) {
    const Case& k = all[i];
    std::string url = "https://site.test/c" + std::to_string(i);
    // The context is built for each case because the day can differ. It points to the crawl, which
    // outlives it.
    ps::Ctx x{&c, k.today};
    auto rows = ps::rules(x);
    // Returns a pointer into rows, which stays valid because rows is not changed while the case is
    // judged.
    auto find = [&](std::string_view id) -> const ps::Rule* {
      for (const auto& r : rows)
        if (r.id == id) return &r;
      return nullptr;
    };
    const ps::Rule* row = find(k.rule);
    // A rule that shares another's result has no judgement of its own, so its case runs the
    // original, one step away, while the outcome is still resolved under the case's own
    // identifier.
    if (row && row->same_as) row = find(row->same_as);
    ASSERT_TRUE(row) << k.rule;
    std::string expect = k.expect;
    for (auto pos = expect.find("@URL@"); pos != std::string::npos; pos = expect.find("@URL@"))
      expect.replace(pos, 5, url);
    // The page set holds this single address, so the first finding can only be about this case's
    // page.
    base::CheckResult r = base::resolve(ps::register_rule(c, *row, {url}), k.rule);
    // Not checkable is tested first, because such a result also has no findings and would
    // otherwise read as a pass.
    std::string got = r.pages_not_checkable ? NC : r.findings.empty() ? "" : r.findings[0].detail;
    EXPECT_EQ(got, expect) << "case " << i << " " << k.rule << " on " << k.html.substr(0, 300);
    // The page must be counted exactly once. Without this a rule that skipped the page would look
    // the same as one that passed it.
    EXPECT_EQ(r.pages_judged + r.pages_not_checkable, 1) << "case " << i;
  }
}

TEST_F(Rules, AllFortyFourIdentifiersWithSharedResults) {
  base::Crawl c(*folder_);
  auto R = ps::run_on(c, {2025, 6, 15});
  ASSERT_EQ(R.size(), 44u);
  // Registration order.
  const std::vector<std::string> want = {
      "ON-036", "ON-035", "ON-037", "ON-038", "ON-027", "ON-018", "ON-017", "ON-019", "ON-020",
      "ON-025", "ON-004", "ON-003", "ON-001", "ON-002", "ON-024", "ON-014", "ON-005", "ON-007",
      "ON-008", "ON-012", "ON-013", "ON-016", "ON-031", "ON-032", "ON-034", "ON-039", "ON-042",
      "ON-040", "ON-045", "ON-041", "ON-046", "ON-043", "ON-048", "ON-049", "ON-050", "ON-051",
      "ON-052", "ON-053", "CO-037", "CO-042", "ON-055", "ON-056", "ON-057", "ON-054"};
  // A set ignores order and repeats, so this compares just which identifiers are declared; the
  // order is checked on the results below.
  std::set<std::string> ids;
  for (const auto& e : ps::EXPECT()) ids.emplace(e.id);
  EXPECT_EQ(ids, std::set<std::string>(want.begin(), want.end()));
  std::vector<std::string> got;
  for (const auto& [id, v] : R) got.push_back(id);
  EXPECT_EQ(got, want);
  // Looks a result up by identifier and returns a reference into R. An unknown identifier throws
  // and fails the test with its name.
  auto at = [&](const char* id) -> const base::ResultValue& {
    for (const auto& [k, v] : R)
      if (k == id) return v;
    throw std::runtime_error(id);
  };
  // Not deferred: finished results, and the copies equal their originals.
  for (auto [copy, of] : {std::pair{"ON-042", "ON-039"}, {"ON-045", "ON-040"}, {"ON-046", "ON-041"}})
    EXPECT_EQ(std::get<base::CheckResult>(at(copy)), std::get<base::CheckResult>(at(of)));
}

}  // namespace
