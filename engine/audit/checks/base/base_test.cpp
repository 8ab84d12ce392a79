#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "checks/base/base.h"
#include "checks/base/page_lists.h"
#include "checks/base/xpath_plain.h"
#include "core/errors.h"
#include "core/html_parse.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/vekra_crawl.h"

using namespace checks::base;

namespace {

std::string page(const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>";
}

// A small crawl: two HTML pages, one without a title, an image, a redirect.
std::filesystem::path small_crawl(const std::string& name, const std::string& robots = "") {
  auto dir = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  if (!robots.empty()) f.setting("robots_txt", robots);
  f.page({.url = "https://s.test/", .body = page("<title>Home</title>", "<main><p>Hello there</p></main>"),
          .links = {"https://s.test/b", "https://s.test/b", "https://s.test/"}});
  f.page({.url = "https://s.test/b", .body = page("", "<p>No title</p>"),
          .headers = {{"X-Robots-Tag", "googlebot: noindex"}}, .links = {"https://s.test/"}});
  f.page({.url = "https://s.test/logo.png", .ctype = "image/png", .body = "\x89PNG"});
  f.page({.url = "https://s.test/old", .status = 301, .ctype = "", .redirect_to = "https://s.test/b"});
  f.finish();
  return dir;
}

}  // namespace

TEST(CheckBase, StateWords) {
  struct Case {
    int64_t n, judged, nc;
    const char* want;
  } cases[] = {{2, 0, 0, "found"}, {0, 0, 3, "cant"}, {0, 0, 0, "na"}, {0, 5, 1, "partial"}, {0, 5, 0, "clean"}};
  for (const auto& c : cases) EXPECT_EQ(state_of(c.n, c.judged, c.nc), c.want) << c.want;
  EXPECT_TRUE(blocked_by_rendering("cant", "Rendered HTML", 0));
  EXPECT_FALSE(blocked_by_rendering("cant", "Rendered HTML", 3));
  EXPECT_FALSE(blocked_by_rendering("na", "rendered", 0));
}

TEST(CheckBase, RobotsDirectives) {
  using S = std::set<std::string>;
  EXPECT_EQ(robots_directives("NoIndex, Follow"), (S{"noindex", "follow"}));
  EXPECT_EQ(robots_directives("googlebot: noindex"), (S{"noindex"}));
  EXPECT_EQ(robots_directives("max-snippet:20, none"), (S{"max-snippet", "none"}));
  EXPECT_EQ(robots_directives("noindex nofollow"), (S{"noindex", "nofollow"}));
  EXPECT_EQ(robots_directives(std::nullopt), S{});
  EXPECT_EQ(robots_directives(""), S{});
}

TEST(CheckBase, Words) {
  using V = std::vector<std::string>;
  EXPECT_EQ(words("Don't stop-here, now!"), (V{"Don't", "stop-here", "now"}));
  EXPECT_EQ(words("a--b end- 'q'"), (V{"a", "b", "end", "q"}));
  EXPECT_EQ(words("caf\xc3\xa9 12 \xc3\xb1u l\xe2\x80\x99" "eau"), (V{"caf\xc3\xa9", "12", "\xc3\xb1u", "l\xe2\x80\x99" "eau"}));
  EXPECT_TRUE(words("  ... ").empty());
  for (const char* t : {"Don't stop-here, now!", "a--b end- 'q'", "caf\xc3\xa9 12 l\xe2\x80\x99" "eau", "  ... ", "", "x"})
    EXPECT_EQ(word_count(t), words(t).size()) << t;
}

TEST(CheckBase, WordsAndTheirCountAreThoseOfTheWordWalkInRandomTexts) {
  // Pieces around each joining rule: apostrophes and hyphens inside, at
  // either end, doubled or before a non-word character; letters, marks and
  // digits outside ASCII; symbols, spaces and bytes that are no UTF-8.
  const std::string_view parts[] = {"a", "Zz9", "'", "\xe2\x80\x99", "-", "--", " ", "\t", ".", "_", "\xc3\xa9",
                                    "e\xcc\x81", "\xd9\xa3", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xc2\xbd", "\xff",
                                    "\xe2\x80", "\xc2\xa0",
                                    // ASCII as long as a block of sixteen bytes or longer, with
                                    // joiners inside, in pairs and at either end.
                                    "abcdefghijklmnopq", "one-two three's x", "a-b-c-d-e-f-g-h-", "'-'-'-'-'-'-'-'-",
                                    "0123456789 ABCDEF", "@[`{/:~ ^_|} !?.,"};
  uint64_t seed = 7;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(seed >> 33);
  };
  for (int k = 0; k < 8000; ++k) {
    std::string t;
    const size_t n = next() % 24;
    for (size_t i = 0; i < n; ++i) t += parts[next() % std::size(parts)];
    ASSERT_EQ(word_count(t), words(t).size()) << testing::PrintToString(t);
    std::vector<std::string> each;
    for_each_word(t, [&](std::string_view w) { each.emplace_back(w); });
    ASSERT_EQ(words(t), each) << testing::PrintToString(t);
  }
}

TEST(CheckBase, SquashJoinsWhiteSpaceRunsWithOneBlank) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a \t\n b  ", "a b"},
      {"one\xc2\xa0two\xe3\x80\x80three", "one two three"},       // no-break and ideographic spaces
      {"zero\xe2\x80\x8bwidth", "zero\xe2\x80\x8bwidth"},            // U+200B is no white space
      {"caf\xc3\xa9\x1f  na\xc3\xafve", "caf\xc3\xa9 na\xc3\xafve"},  // U+001F is
      {"bad\xff byte", "bad\xff byte"},                                // kept as it is
      {"\xc2\x85", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(squash(in), want) << in;
}

namespace {

// squash as first written: one character at a time.
std::string squash_by_characters(std::string_view s) {
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    const char32_t c = core::text::decode_one(s, i, len);
    if (core::text::is_space(c)) {
      gap = true;
    } else {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace

TEST(CheckBase, SquashGivesWhatACharacterByCharacterReadingGives) {
  // Texts made of pieces that test each way a run starts and ends: lone and
  // doubled blanks, other ASCII and Unicode white space, a blank before a
  // Unicode space or at the end, bytes that are no UTF-8, a cut sequence.
  const std::string_view parts[] = {
      " ", "  ", "\t", "\n ", "a", "word", "\xc3\xa9", "\xe2\x80\x8b", "\xc2\xa0", "\xe3\x80\x80", "\x1f", "\x1c",
      "\xff", "\xe3\x80", "\xc2", "\x85", "\xc2\x85", "-", "\xf0\x9f\x98\x80",
      // Runs of ASCII as long as a block of sixteen bytes or longer,
      // with single blanks inside, one at either end, and DEL.
      "abcdefghijklmnop", "sixteen byte run", "ab cd ef gh ij kl mn", "0123456789abcde ", " 0123456789abcdef",
      "x y z w v u t s r q", "\x7f",
      // Stops inside a block: a doubled blank, a line break, a control
      // byte that is no white space, a blank before a Unicode space or
      // last in a block; long stretches of white space.
      "abcdefgh  ijklmnopqrst", "abcdefghijklmno\nxyz", "abcdefgh\x01ijklmnopq", "abcdefghijklmn \xc2\xa0",
      "abcdefghijklmno ", "                    ", "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t", "\n                  \n",
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"};
  uint64_t seed = 61;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(seed >> 33);
  };
  for (int k = 0; k < 6000; ++k) {
    std::string t;
    const size_t n = next() % 24;
    for (size_t i = 0; i < n; ++i) t += parts[next() % std::size(parts)];
    ASSERT_EQ(squash(t), squash_by_characters(t)) << testing::PrintToString(t);
  }
}

TEST(CheckBase, TextsOfAHostilePage) {
  // Upper-case markup, text in template, noscript, svg and math, inline
  // and block neighbours, white space of every kind, 3,000 nested divs and
  // text after </html>. The expected texts are what the page gave when
  // each text was first gathered whole and then squashed (what follows
  // </html> is a second root element, which the texts of the first do not
  // read).
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<DIV>";
  deep += "deep\xc2\xa0 down";
  for (int i = 0; i < 3000; ++i) deep += "</DIV>";
  const std::string html =
      "<!DOCTYPE html><HTML><HEAD><TITLE>  Up\tper  </TITLE></HEAD><BODY>"
      "<HEADER>Top <B>bar</B></HEADER><NAV>menu</NAV><H1> Big<SPAN>gest</SPAN>\n title <IMG ALT=x></H1>"
      "<P>one<BR>two\xe3\x80\x80three</P><template>tpl text</template><noscript>no script</noscript>"
      "<svg><text>svg text</text></svg><math><mi>math text</mi></math><P HIDDEN>hidden</P>"
      "<SPAN ARIA-HIDDEN=' TRUE '>aria</SPAN><UL><LI>a</LI><LI>b</LI></UL>in<I>line</I>s "
      "zero\xe2\x80\x8bwidth" +
      deep + "<FOOTER>Foot</FOOTER></BODY></HTML><P>after</P> tail";
  auto d = core::html::Document::html(html);
  EXPECT_EQ(body_text(d.root(), true),
            "Biggest title one two three math text a b inlines zero\xe2\x80\x8bwidth deep down");
  EXPECT_EQ(body_text(d.root(), false),
            "Top bar menu Biggest title one two three math text a b inlines zero\xe2\x80\x8bwidth deep down Foot");
  EXPECT_EQ(text(tagged(d, "h1").at(0)), "Biggest title");
  EXPECT_EQ(titles(d), std::vector<std::string>{"Up per"});
  // A heading's permalink sign is no part of its text; the link alone
  // still reads as it shows, and another link in a heading stays.
  const auto sphinx = core::html::Document::html(
      "<body><h2>debug mode<a class=headerlink href=#debug-mode title='Link to this heading'>Â¶</a></h2>"
      "<h3>See <a class='reference internal' href=#x>x</a></h3></body>");
  EXPECT_EQ(text(tagged(sphinx, "h2").at(0)), "debug mode");
  EXPECT_EQ(text(tagged(sphinx, "a").at(0)), "Â¶");
  EXPECT_EQ(text(tagged(sphinx, "h3").at(0)), "See x");
  // A page that is not UTF-8: decoded from windows-1252 (0xA0 is a
  // no-break space there), and a UTF-8 page with bytes that are not,
  // which the parse replaces.
  const auto latin = core::html::parse_html(
      "<html><body><p>caf\xe9\xa0\xa0na\xefve</p><p>\x93quoted\x94 \x96 dash</p></body></html>", "windows-1252");
  EXPECT_EQ(body_text(latin.root(), false),
            "caf\xc3\xa9 na\xc3\xafve \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x93 dash");
  const auto broken = core::html::parse_html("<html><body><p>bad\xff\xfe byte\xe3\x80 cut</p></body></html>");
  EXPECT_EQ(body_text(broken.root(), false), "bad\xef\xbf\xbd\xef\xbf\xbd byte\xef\xbf\xbd cut");
}

TEST(CheckBase, EachTagIsReadInlineAsABlockOrNotAtAll) {
  // Between two words: a phrase joins them, a block puts a blank on
  // either side, content never shown leaves its text out; page chrome is
  // left out of the main text read from the body, inside a wrapper too.
  const std::string_view phrases[] = {"a",   "abbr", "b",    "bdi", "bdo",  "cite",  "code",  "data", "dfn",    "em",
                                      "i",   "kbd",  "mark", "q",   "s",    "samp",  "small", "span", "strong", "sub",
                                      "sup", "time", "u",    "var", "font", "label", "del",   "ins"};
  const std::string_view blocks[] = {"div", "p", "li", "h1", "section", "article2", "bb", "spa", "strongs", "tt"};
  const std::string_view unshown[] = {"script", "style", "template", "noscript", "svg"};
  const std::string_view chrome[] = {"nav", "header", "footer", "aside"};
  using Texts = std::pair<std::string, std::string>;  // the visible text, the main text
  auto texts = [](std::string_view tag) {
    const std::string t(tag);
    auto d = core::html::Document::html(page("", "<div>x<" + t + ">y</" + t + ">z</div><" + t + ">w</" + t + ">"));
    return Texts(body_text(d, false), body_text(d, true));
  };
  for (std::string_view t : phrases) EXPECT_EQ(texts(t), Texts("xyz w", "xyz w")) << t;
  for (std::string_view t : blocks) EXPECT_EQ(texts(t), Texts("x y z w", "x y z w")) << t;
  for (std::string_view t : unshown) EXPECT_EQ(texts(t), Texts("xz", "xz")) << t;
  for (std::string_view t : chrome) EXPECT_EQ(texts(t), Texts("x y z w", "x z")) << t;
  // A line break inside a word, as an empty phrase, joins it.
  auto wbr = core::html::Document::html(page("", "<p>ab<wbr>cd</p>"));
  EXPECT_EQ(body_text(wbr, false), "abcd");
}

// The main text of the layouts sites are built with: page chrome left out
// however deep the wrappers nest it, an article's or section's own header
// and footer kept, and one outermost article read as the page's main text
// only when it holds the page's H1 or most of its words. Each page is read
// alone and in its page view (where the elements the text starts from are
// found in the page's element list).
TEST(CheckBase, TheMainTextLeavesOutPageChromeWhateverTheLayoutNests) {
  std::string menu = "<ul>";  // a site menu of 300 words
  for (int i = 0; i < 100; ++i) menu += "<li><a href=/x>Menu entry " + std::to_string(i) + "</a></li>";
  menu += "</ul>";
  std::string long_text;  // 60 words
  for (int i = 0; i < 20; ++i) long_text += " words of text";
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {"a header and menu in a wrapper",
       "<div class=wrap><header><a href=/>Logo</a><nav>" + menu +
           "</nav></header><div class=content><h1>Title</h1><p>Body text.</p></div><footer>Foot</footer></div>",
       "Title Body text."},
      {"a menu in an aside in a div",
       "<div id=container><aside><nav>" + menu + "</nav></aside><div id=content><h1>Title</h1><p>Body text.</p></div></div>",
       "Title Body text."},
      {"a header inside a div", "<div id=top><div><header>Site name</header></div></div><h1>T</h1><p>Text.</p>", "T Text."},
      {"a footer inside a div", "<p>Text.</p><div id=bottom><div><footer>Copyright line</footer></div></div>", "Text."},
      {"a menu deep inside the content", "<div><p>Text</p><div><div><nav>" + menu + "</nav></div></div><p>more</p></div>",
       "Text more"},
      {"an article with its own header",
       "<div><header>Site</header></div><article><header><h1>Post</h1></header><p>Post text.</p>"
       "<footer>Posted by me</footer></article><aside>Related</aside>",
       "Post Post text. Posted by me"},
      {"several articles with their own headers",
       "<div><header>Site</header></div><article><header><h2>A</h2></header><p>a text</p></article>"
       "<article><section><header>B</header><p>b</p><footer>end</footer></section></article><footer>Foot</footer>",
       "A a text B b end"},
      {"one small article among text",
       "<header>Site</header><h1>Functions</h1><p>" + long_text + "</p><article>f returns x</article><p>last</p>",
       "Functions" + long_text + " f returns x last"},
      {"one article holding most words, its H1 outside",
       "<header>Site</header><h1>Title</h1><article><p>" + long_text + "</p></article><p>aside text</p><footer>F</footer>",
       long_text.substr(1)},
      {"a nested article is part of the outer one",
       "<article><h1>Post</h1><p>text</p><article>comment</article></article><p>other</p>", "Post text comment"},
      {"main present",
       "<div><header>Site</header><main><header>Main head</header><nav>Contents</nav><p>M</p></main><aside>Side</aside></div>",
       "Main head Contents M"},
      {"role main present", "<div><nav>" + menu + "</nav><div role=main><p>R</p></div></div>", "R"},
      {"a footer named by its class in a layout table",
       "<table><tr><td><a href=/>Home</a></td></tr></table><div class=refentry><h2>F</h2><p>Text.</p></div>"
       "<table><tr><td><div class=copyright-footer>Copyright 2020, distributed under the licence</div></td></tr>"
       "</table><div id=Footer>Generated by a tool</div>",
       "Home F Text."},
      {"a footer named by its class in the content column",
       "<div id=content><p>Text.</p><div class='footer small'><p>Copyright line</p></div></div>", "Text."},
      {"names that are no footer, and an article's footer by its class",
       "<div class=footnote>Note.</div><div class=footers>Kept.</div><div class=prefooter>Kept too.</div>"
       "<section><p>S</p><div class=post-footer>Posted</div></section>",
       "Note. Kept. Kept too. S Posted"},
      {"a wrapper named for the footer beside it",
       "<div class='content has-footer'><p>Text.</p></div><div class=above-footer>More.</div>"
       "<div class=page_footer>Foot</div>",
       "Text. More."},
      // Navigation bars that generators mark by a class, and the ARIA
      // landmarks of chrome on plain elements.
      {"a DocBook page: its Prev/Up/Next tables above and below",
       "<div class=navheader><table width='100%' summary='Navigation header'><tr><th colspan=3>2.1. Accounts</th>"
       "</tr><tr><td><a accesskey=p href=ch01.html>Prev</a></td><th>Chapter 2. Basics</th><td><a accesskey=n "
       "href=ch02s02.html>Next</a></td></tr></table><hr></div><div class=sect1><div class=titlepage><div><div>"
       "<h2 class=title><a name=accounts></a>2.1. Accounts</h2></div></div></div><p>Body text.</p></div>"
       "<div class=navfooter><hr><table width='100%' summary='Navigation footer'><tr><td><a href=ch01.html>Prev"
       "</a></td><td><a accesskey=u href=ch02.html>Up</a></td><td><a href=ch02s02.html>Next</a></td></tr><tr><td>"
       "Chapter 1. Overview</td><td><a accesskey=h href=index.html>Home</a></td><td>2.2. Transactions</td></tr>"
       "</table></div>",
       "2.1. Accounts Body text."},
      {"ARIA landmarks in wrappers",
       "<div id=page><div role=banner><div class=logo>Site</div><div role=search><form>Search the site</form>"
       "</div></div><div class=wrap><div role=Navigation><ul><li>" + menu + "</li></ul></div><div id=content>"
       "<h1>T</h1><p>Body text.</p><div><div role='complementary extra'>Related posts</div></div></div></div>"
       "<div role=contentinfo>Copyright line</div></div>",
       "T Body text."},
      {"a plain navbar, a generator's navigation table and panel",
       "<div class=navbar>" + menu + "</div><table class=navigation id=top><tr><td><a href=/>Home</a></td>"
       "<td><a href=up>Up</a></td></tr></table><div class='nav-panel'><p>Next: <a href=n>Bar</a></p></div>"
       "<div class=content><h1>T</h1><p>Text.</p></div><div class=BottomNav><a href=/>Overview</a></div>",
       "T Text."},
      {"a section's own banner and navigation bar kept, its landmark menu left out",
       "<div role=banner>Site</div><section><div role=banner>Section head</div><p>S</p><div role=navigation>"
       "Menu</div><div class=navfooter>Prev Next</div></section>",
       "Section head S Prev Next"},
      {"names and roles that are no chrome",
       "<div class=navbar-brand>Brand</div><div class=post-navigation>Older posts</div><div role=region>R</div>"
       "<div role=navigationx>N</div><p>Text.</p>",
       "Brand Older posts R N Text."},
  };
  auto dir = vekra_test::fresh_dir("main_text_layouts");
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  const auto url = [](size_t i) { return "https://s.test/" + std::to_string(i); };
  for (size_t i = 0; i < std::size(cases); ++i) f.page({.url = url(i), .body = page("<title>t</title>", cases[i].body)});
  f.finish();
  Crawl crawl(dir);
  crawl.prime();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto d = core::html::Document::html(page("<title>t</title>", c.body));
    EXPECT_EQ(body_text(d.root(), true), c.want);
    EXPECT_EQ(body_text(d), c.want);
    EXPECT_EQ(main_word_count(d), word_count(c.want));
    PageView v(crawl, *crawl.id_of(url(i)));
    ViewScope scope(&v);
    ASSERT_TRUE(v.doc());
    EXPECT_EQ(*main_text(*v.doc()), c.want);
    EXPECT_EQ(*visible_text(*v.doc()), body_text(d.root(), false));
  }
}

namespace {

// The texts the long way, through the element API: a stack of every node
// still to read and of each block's closing blank, the whole text
// gathered and then squashed.
std::string texts_the_long_way(Node root, bool main_only, bool body_rules) {
  const std::set<std::string_view> phrase = {"a",    "b",    "i",     "q",     "s",     "u",    "em",   "bdi",
                                             "bdo",  "del",  "dfn",   "ins",   "kbd",   "sub",  "sup",  "var",
                                             "wbr",  "abbr", "cite",  "code",  "data",  "mark", "samp", "span",
                                             "time", "font", "small", "label", "strong"};
  const std::set<std::string_view> unshown = {"svg", "style", "script", "template", "noscript"};
  Node scope = root;
  bool strip_chrome = false;
  if (body_rules) {
    if (root.tag() != "body")
      if (Node b = root.find(".//body")) scope = b;
    if (main_only) {
      const auto roles = scope.xpath(".//*[@role='main']");
      const auto articles = scope.xpath(".//article[not(ancestor::article)]");
      const auto h1 = scope.xpath("(.//h1)[1]");
      // An article holds the first H1 when it is among the H1's ancestors,
      // or most words when its whole text has more than half of the body's.
      auto holds_h1 = [&](Node a) {
        for (Node up = h1.empty() ? Node() : h1[0]; up; up = up.parent())
          if (up == a) return true;
        return false;
      };
      auto most_words = [&](Node a) {
        const bool shown = !a.has("hidden") && core::text::lower(core::text::strip(a.attr("aria-hidden").value_or(""))) != "true";
        bool under_shown = shown;
        for (Node up = a.parent(); up && up != scope; up = up.parent())
          under_shown = under_shown && !up.has("hidden") && up.tag() != "noscript" && up.tag() != "template" &&
                        up.tag() != "svg" && up.tag() != "script" && up.tag() != "style" &&
                        core::text::lower(core::text::strip(up.attr("aria-hidden").value_or(""))) != "true";
        return under_shown && 2 * words(texts_the_long_way(a, false, true)).size() >
                                  words(texts_the_long_way(scope, false, true)).size();
      };
      if (Node m = scope.find(".//main")) scope = m;
      else if (!roles.empty()) scope = roles[0];
      else if (articles.size() == 1 && (holds_h1(articles[0]) || most_words(articles[0]))) scope = articles[0];
      else strip_chrome = true;
    }
  }
  std::string all;
  std::vector<std::pair<Node, bool>> stack;  // node, closing blank
  std::vector<Node> kids;
  for (Node c = scope.first(); c; c = c.next()) kids.push_back(c);
  for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.emplace_back(*k, false);
  while (!stack.empty()) {
    auto [n, closing] = stack.back();
    stack.pop_back();
    if (closing) {
      all += ' ';
      continue;
    }
    if (n.is_text()) {
      all += n.content();
      continue;
    }
    if (!n.is_element()) continue;
    const std::string_view t = n.tag();
    bool block = false;
    if (body_rules) {
      const auto aria = n.attr("aria-hidden");
      if (unshown.count(t) || n.has("hidden") || (aria && core::text::lower(core::text::strip(*aria)) == "true"))
        continue;
      // Page chrome, left out with a blank in its place: nav and aside,
      // and a header or footer unless an article, section or main element
      // holds it.
      // An element's ARIA role, its first name in any case: navigation,
      // complementary and search as nav and aside, banner and contentinfo
      // as header and footer.
      const auto role_words = core::text::split(core::text::lower(n.attr("role").value_or("")));
      const std::string role = role_words.empty() ? std::string() : role_words[0];
      if (strip_chrome && (t == "nav" || t == "aside" || role == "navigation" || role == "complementary" ||
                           role == "search")) {
        all += ' ';
        continue;
      }
      // An element whose class or id has the name "footer", alone or as a
      // part between hyphens or underscores, is a footer, unless the part
      // before says the element is beside a footer or holds one.
      auto footer_name = [&] {
        const std::set<std::string> beside = {"has", "with", "without", "no", "show", "hide", "above", "before", "pre"};
        for (const char* a : {"class", "id"})
          for (std::string name : core::text::split(core::text::lower(n.attr(a).value_or("")))) {
            std::replace(name.begin(), name.end(), '-', ' ');
            std::replace(name.begin(), name.end(), '_', ' ');
            const auto parts = core::text::split(name);
            for (size_t i = 0; i < parts.size(); ++i)
              if (parts[i] == "footer" && (i == 0 || !beside.count(parts[i - 1]))) return true;
          }
        return false;
      };
      // A class or id that is one navigation bar's name, in any case.
      auto navigation_name = [&] {
        const std::set<std::string> names = {"navheader", "navfooter", "navigation", "navbar",     "nav-panel",
                                             "topnav",    "bottomnav", "subnav",     "navpath",    "breadcrumb",
                                             "breadcrumbs"};
        for (const char* a : {"class", "id"})
          for (const std::string& name : core::text::split(core::text::lower(n.attr(a).value_or(""))))
            if (names.count(name)) return true;
        return false;
      };
      if (strip_chrome && (t == "header" || t == "footer" || role == "banner" || role == "contentinfo" ||
                           footer_name() || navigation_name())) {
        bool own = false;
        for (Node up = n.parent(); up && up != scope; up = up.parent())
          own = own || up.tag() == "article" || up.tag() == "section" || up.tag() == "main";
        if (!own) {
          all += ' ';
          continue;
        }
      }
      block = !phrase.count(t);
    } else if (t == "script" || t == "style" || t == "template") {
      continue;
    }
    if (block) {
      all += ' ';
      stack.emplace_back(n, true);
    }
    kids.clear();
    for (Node c = n.first(); c; c = c.next()) kids.push_back(c);
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.emplace_back(*k, false);
  }
  return squash(all);
}

}  // namespace

// The body texts and each element's text over random pages (blocks,
// phrases, content never shown, chrome, hidden elements, empty elements,
// comments, deep nesting, text outside ASCII) are those of the long way.
TEST(CheckBase, TextsOfRandomPagesAreThoseOfTheLongWay) {
  const char* const tags[] = {"div",    "p",     "span",     "b",        "a",       "li",  "ul",
                              "script", "style", "template", "noscript", "svg",     "nav", "header",
                              "footer", "aside", "main",     "article",  "section", "h1",  "wbr",
                              "br",     "table", "td",       "strong",   "label",   "img", "em"};
  const char* const attrs[] = {
      "",         " hidden",       " aria-hidden='true'", " aria-hidden=' TRUE '", " aria-hidden=false", " role='main'",
      " class=x", " HIDDEN=hidden",   " role=MAIN",          " role='main '",
      // Names of a footer and one that is none.
      " class='a Site-Footer'", " id=footer", " class=footnote", " class='page has-footer'",
      " class=is-footer",
      // Landmarks of chrome, navigation bars by name, and names that are none.
      " role=navigation", " role='Banner x'", " role=contentinfo", " role=search", " role=complementary",
      " class=navheader", " id=NavBar", " class='a navfooter'", " class=navbar-brand"};
  const char* const words[] = {"one",    " two ", "\n\t three", "caf\xc3\xa9",     "\xc2\xa0nb\xc2\xa0",
                               "&amp;x", " ",     "",           "\xe3\x80\x80wide"};
  uint64_t seed = 11;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(seed >> 33);
  };
  for (int k = 0; k < 300; ++k) {
    std::string body;
    std::vector<std::string> open;
    const size_t n = 10 + next() % 60;
    for (size_t i = 0; i < n; ++i) {
      switch (next() % 6) {
        case 0:
        case 1: {
          const std::string t = tags[next() % std::size(tags)];
          body += "<" + t + attrs[next() % std::size(attrs)] + ">";
          open.push_back(t);
          break;
        }
        case 2:
          if (!open.empty()) {
            body += "</" + open.back() + ">";
            open.pop_back();
          }
          break;
        case 3:
          body += "<!-- note -->";
          break;
        default:
          body += words[next() % std::size(words)];
      }
    }
    SCOPED_TRACE(body);
    const auto d = core::html::Document::html(page("<title>t</title>", body));
    ASSERT_EQ(body_text(d.root(), false), texts_the_long_way(d.root(), false, true));
    ASSERT_EQ(body_text(d.root(), true), texts_the_long_way(d.root(), true, true));
    const auto all = elements(d);
    for (Node el : all->all) ASSERT_EQ(text(el), texts_the_long_way(el, false, false)) << el.tag();
  }
}

TEST(CheckBase, TextsOfAPage) {
  auto d = core::html::Document::html(page(
      "<title> A  <b>t</b>itle </title><meta name='Description' content=' d1 '><meta name=description>"
      "<meta property='og:title' content='OG'><link rel='Canonical Other' href=' /c '>"
      "<meta name='googlebot-news' content='noindex'><meta name='robots'>",
      "<header>Top</header><nav>Menu</nav><div>he<b>llo</b><p>one</p><p>two</p>"
      "<script>x()</script><span hidden>secret</span><i aria-hidden='true'>icon</i></div><footer>Foot</footer>"));
  EXPECT_EQ(titles(d), std::vector<std::string>{"A title"});
  EXPECT_EQ(descs(d), (std::vector<std::string>{"d1", ""}));
  EXPECT_EQ(prop(d, "og:title"), std::vector<std::string>{"OG"});
  EXPECT_EQ(canon_raw(d), std::vector<std::string>{" /c "});
  EXPECT_EQ(robots_metas(d), (std::vector<std::string>{"noindex", ""}));
  EXPECT_EQ(body_text(d), "hello one two");
  EXPECT_EQ(body_text(d, false), "Top Menu hello one two Foot");
  auto m = core::html::Document::html(page("", "<nav>n</nav><main><h1>Head</h1> text</main>"));
  EXPECT_EQ(body_text(m), "Head text");
}

// A page's texts are kept while the page is checked: on a page of
// megabytes each holds about its own bytes, not the room of a buffer grown
// by doubling (up to twice them). About 1.1 MB of text, just past a step of
// that growth.
TEST(CheckBase, TheTextsOfALargePageHoldAboutTheirOwnBytes) {
  std::string body = "<header>Top</header><article>";
  for (int i = 0; body.size() < 2'100'000; ++i)
    body += "<p>Paragraph " + std::to_string(i) + " of <b>the</b> page,\n  with  words.</p><script>x()</script>";
  body += "</article><footer>Foot</footer>";
  const auto d = core::html::Document::html(page("<title>t</title>", body));
  const Node article = tagged(d, "article").at(0);
  // Each text as made (moved, never copied: a copy has its own room).
  auto made = [](std::string t) { return std::make_shared<const std::string>(std::move(t)); };
  const struct {
    const char* what;
    std::shared_ptr<const std::string> text;
  } cases[] = {
      {"main content", made(body_text(d.root(), true))}, {"whole body", made(body_text(d.root(), false))},
      {"page text, main content", main_text(d)},         {"page text, whole body", visible_text(d)},
      {"an element's text", made(text(article))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.text->size(), size_t{1'000'000});
    EXPECT_LE(c.text->capacity(), c.text->size() + c.text->size() / 8);
  }
}

TEST(CheckBase, XPathWithVariablesAndRegex) {
  auto d = core::html::Document::html(page("", "<a href='/x?page=2'>a</a><a href='/y'>b</a><img alt='Logo'>"));
  auto hits = xpath(d, "//a[@href=$h]", {{"h", std::string("/y")}});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(text(hits[0]), "b");
  EXPECT_EQ(xpath(d, "//a[re:test(@href, '[?&]page=\\d+')]").size(), 1u);
  EXPECT_EQ(xpath(d, "//img[re:test(@alt, '^logo$', 'i')]").size(), 1u);
  EXPECT_EQ(xpath_strings(d.root(), "count(//a) + $n", {{"n", 1.0}}), std::vector<std::string>{"3"});
  EXPECT_THROW(xpath(d, "//a[", {}), core::Error);
}

// Expressions a page supplies run under an operation bound, without
// variables or functions beyond XPath's own and re:test.
TEST(CheckBase, XPathFromOutside) {
  std::string divs;
  for (int i = 0; i < 300; ++i) divs += "<div class=d><p>x</p></div>";
  auto d = core::html::Document::html(page("", "<h1>T</h1>" + divs));
  using T = core::html::XPathValue::Type;
  auto v = xpath_outside(d, "//h1 | //p[1]", 2000, 100000);
  EXPECT_EQ(v.type, T::nodes);
  EXPECT_EQ(v.nodes.size(), 301u);
  EXPECT_EQ(xpath_outside(d, "count(//div)", 2000, 100000).number, 300);
  EXPECT_TRUE(xpath_outside(d, "re:test(string(//h1), '^t$', 'i')", 2000, 100000).boolean);
  EXPECT_EQ(xpath_outside(d.root(), "string(.//h1)", 2000, 100000).string, "T");
  auto kind = [&](std::string_view expr, size_t max_length = 2000) -> std::string {
    try {
      xpath_outside(d, expr, max_length, 100000);
      return "ok";
    } catch (const core::regex::LimitError&) {
      return "regex limit";
    } catch (const core::Error& e) {
      return e.kind();
    }
  };
  // Every div against every div against every node: about 27 million steps.
  EXPECT_EQ(kind("count(//div[count(//div[count(//*) > 0]) > 0])"), "XPathLimitError");
  EXPECT_EQ(kind("//h1", 3), "XPathLimitError");
  EXPECT_EQ(kind("//h1["), "XPathSyntaxError");
  EXPECT_EQ(kind("//h1[$i]"), "XPathEvalError");
  EXPECT_EQ(kind("ex:f(//h1)"), "XPathEvalError");
  EXPECT_EQ(kind("document('/etc/passwd')"), "XPathEvalError");
  EXPECT_EQ(kind("re:test(concat(string(//h1), '" + std::string(40, 'a') + "!'), '(\\w+)+$')"), "regex limit");
}

TEST(CheckBase, UrlHelpers) {
  EXPECT_EQ(page_number("https://s.test/list?page=3"), 3);
  EXPECT_EQ(page_number("https://s.test/blog/page/12/"), 12);
  EXPECT_EQ(page_number("https://s.test/pages"), std::nullopt);
  EXPECT_EQ(path_of("https://s.test"), "/");
  EXPECT_EQ(path_of("https://s.test/A%20b?x"), "/A%20b");
  EXPECT_TRUE(is_https("HTTPS://s.test/"));
  EXPECT_EQ(normalize("/a#f", "https://S.test/b"), "https://s.test/a");
  EXPECT_EQ(normalize("mailto:x@y"), "");
  EXPECT_TRUE(lang_ok("en-GB"));
  EXPECT_TRUE(lang_ok("i-klingon"));
  EXPECT_FALSE(lang_ok(" en"));
  EXPECT_FALSE(lang_ok("english-language-tag"));
}

// The answers a thread keeps for its last base are that base's: the same
// links resolved against bases taken in turn (the empty one too), and more
// links than are kept, each answer as the crawl's normal form gives it.
TEST(CheckBase, NormalizeAnswersEachBaseOfItsOwn) {
  const std::vector<std::string> bases = {"https://a.test/x/", "https://b.test/y", "", "https://a.test/x/",
                                          "not a url"};
  std::vector<std::string> links = {"p", "/p", "../q?z#f", "HTTPS://C.test/r", "mailto:m@a.test", ""};
  for (int i = 0; i < 1100; ++i) links.push_back("n" + std::to_string(i));
  for (int round = 0; round < 2; ++round)
    for (const auto& b : bases)
      for (const auto& l : links)
        ASSERT_EQ(normalize(l, b), vekra_crawl::normalize(l, b).value_or("")) << b << " " << l;
}

TEST(CheckBase, DeferredResultsResolveOnceAndCyclesFail) {
  int runs = 0;
  auto shared = make_later([&]() -> ResultValue {
    ++runs;
    return CheckResult{{{"u", "d"}}, 1, 0, "n"};
  });
  auto pending = std::make_shared<Pending>([&]() -> ResultValue { return shared; });
  EXPECT_EQ(resolve(pending, "A").findings.size(), 1u);
  EXPECT_EQ(resolve(shared, "B").pages_judged, 1);
  EXPECT_EQ(runs, 1);

  DeferredPtr self;
  self = make_later([&]() -> ResultValue { return self; });
  try {
    resolve(self, "X-1");
    FAIL();
  } catch (const core::Error& e) {
    EXPECT_STREQ(e.what(), "deferred result of X-1 did not resolve");
  }
  self.reset();
  // A chain longer than the cap fails the same way.
  std::function<ResultValue(int)> chain = [&](int k) -> ResultValue {
    if (k == 0) return CheckResult{};
    return make_later([&, k] { return chain(k - 1); });
  };
  EXPECT_NO_THROW(resolve(chain(10), "C"));
  EXPECT_THROW(resolve(chain(MAX_DEFERRED_DEPTH + 5), "C"), core::Error);
}

namespace {

// Findings of the shapes a result hands over: an own severity, an empty
// detail, a URL twice, an empty URL and one outside the crawl.
const std::vector<Finding> HANDED = {{"https://s.test/a", "first", std::string("review")},
                                     {"https://s.test/a", ""},
                                     {"", "no page"},
                                     {"https://elsewhere.test/x", "first"}};

// A sink that keeps what it is given.
struct Recorder : FindingSink {
  using FindingSink::put;
  std::vector<Finding> got;
  void put(std::string_view url, std::string_view detail, std::optional<std::string_view> severity) override {
    got.push_back(
        {std::string(url), std::string(detail), severity ? std::optional<std::string>(*severity) : std::nullopt});
  }
};

}  // namespace

// A written result asked for once hands its findings over without keeping
// them; asked for again (or computed before) it keeps its value as any
// deferred result does. Whichever way, resolve gives the whole result.
TEST(CheckBase, AWrittenResultHandsItsFindingsOverOrKeepsThem) {
  struct Case {
    const char* name;
    bool behind_later, once, computed_before, keeps;
  };
  const Case cases[] = {
      {"asked once: written straight", false, true, false, false},
      {"asked again later: kept", false, false, false, true},
      {"behind a later value, asked once", true, true, false, false},
      {"behind a later value, asked again", true, false, false, true},
      {"computed before: handed over from what it kept", false, true, true, true},
  };
  const CheckResult counts{{}, 4, 1, "n"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int writes = 0;
    auto w = std::make_shared<Written>([&](FindingSink& out) {
      ++writes;
      for (const auto& f : HANDED) out.put(f);
      return counts;
    });
    const ResultValue v = c.behind_later ? ResultValue(make_later([w]() -> ResultValue { return w; })) : ResultValue(w);
    if (c.computed_before) resolve(v, "W");
    Recorder rec;
    EXPECT_EQ(resolve_into(v, "W", rec, c.once), counts);
    EXPECT_EQ(rec.got, HANDED);
    EXPECT_EQ(w->computed(), c.keeps);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(resolve(v, "W"), (CheckResult{HANDED, 4, 1, "n"}));
    EXPECT_EQ(writes, c.keeps ? 1 : 2);  // written again when nothing was kept
  }
  // A plain result hands its findings over too.
  Recorder rec;
  EXPECT_EQ(resolve_into(ResultValue(CheckResult{HANDED, 2, 0, "p"}), "P", rec, true), (CheckResult{{}, 2, 0, "p"}));
  EXPECT_EQ(rec.got, HANDED);
  // A write that asks for its own value fails as a cycle does.
  for (bool once : {true, false}) {
    DeferredPtr self;
    self = make_written([&](FindingSink&) { return resolve(self, "X-2"); });
    Recorder none;
    try {
      resolve_into(self, "X-1", none, once);
      ADD_FAILURE() << "once " << once;
    } catch (const core::Error& e) {
      EXPECT_TRUE(std::string(e.what()).ends_with("did not resolve")) << e.what();
    }
    self.reset();
  }
}

TEST(CheckBase, OpeningACrawl) {
  EXPECT_THROW(Crawl(vekra_test::fresh_dir("empty")), core::Error);
  auto dir = small_crawl("open");
  { Crawl c(dir, Crawl::Open::read_only); }
  auto db = core::sqlite::open_ro((dir / "crawl.sqlite").string());
  EXPECT_FALSE(db.table_exists("findings"));
  db.close();
  {
    auto rw = core::sqlite::open_rw((dir / "crawl.sqlite").string());
    rw.exec("CREATE TABLE checks_run(check_id TEXT, title TEXT)");
  }
  Crawl c(dir, Crawl::Open::checks);
  auto cols = c.db.columns_of("checks_run");
  EXPECT_NE(std::find(cols.begin(), cols.end(), "needs"), cols.end());
  EXPECT_TRUE(c.db.table_exists("findings"));
  EXPECT_EQ(c.run, dir.string());
}

TEST(CheckBase, CrawlCollections) {
  Crawl c(small_crawl("colls"));
  EXPECT_EQ(c.html(), (std::vector<std::string>{"https://s.test/", "https://s.test/b"}));
  EXPECT_EQ(c.indexable(), std::vector<std::string>{"https://s.test/"});
  EXPECT_TRUE(c.noindex("https://s.test/b"));
  EXPECT_EQ(c.inlinks("https://s.test/b"), 2);
  EXPECT_EQ(c.inlinks("https://s.test/"), 1);
  EXPECT_EQ(c.header("https://s.test/b", "x-robots-tag"), std::vector<std::string>{"googlebot: noindex"});
  EXPECT_EQ(c.chain("https://s.test/old"), (std::vector<std::string>{"https://s.test/old", "https://s.test/b"}));
  EXPECT_EQ(c.root_host(), "s.test");
  EXPECT_FALSE(c.resp("https://nope/"));
  EXPECT_THROW(c.resp_at("https://nope/"), core::Error);
  EXPECT_TRUE(c.has_headers());
  EXPECT_TRUE(c.has_links());
  EXPECT_EQ(c.raw("https://s.test/logo.png"), std::optional<std::string>("\x89PNG"));
  EXPECT_EQ(c.doc("https://s.test/logo.png"), nullptr);
  auto d1 = c.doc("https://s.test/");
  EXPECT_EQ(c.doc("https://s.test/"), d1);  // kept until dropped
  c.drop("https://s.test/");
  EXPECT_NE(c.doc("https://s.test/"), d1);
}

TEST(CheckBase, AnAscendingPageListIsHeldAsItselfAndAnyOtherAsASortedCopy) {
  Crawl c(small_crawl("lists"));
  // The crawl's own list: the very object, no copy.
  EXPECT_EQ(ascending_pages(c, c.html()).get(), &c.html());
  // The indexable pages are places in it: each page is the list's own string.
  ASSERT_FALSE(c.indexable().empty());
  for (const std::string& u : c.indexable())
    EXPECT_TRUE(std::any_of(c.html().begin(), c.html().end(), [&](const std::string& h) { return &h == &u; })) << u;
  // Any other list is copied, even when ascending (it may not outlive the
  // holder): out of order, repeated, bytes past 0x7f after ASCII, an empty
  // URL; the copy in byte order, each once.
  const std::vector<std::vector<std::string>> others = {
      c.html(),
      {},
      {"https://s.test/b", "https://s.test/a"},
      {"https://s.test/a", "https://s.test/a"},
      {"https://s.test/\xc3\xa9", "https://s.test/z", ""},
  };
  const std::vector<std::vector<std::string>> want = {
      c.html(),
      {},
      {"https://s.test/a", "https://s.test/b"},
      {"https://s.test/a"},
      {"", "https://s.test/z", "https://s.test/\xc3\xa9"},
  };
  for (size_t i = 0; i < others.size(); ++i) {
    auto held = ascending_pages(c, others[i]);
    EXPECT_NE(held.get(), &others[i]) << i;
    EXPECT_EQ(*held, want[i]) << i;
  }
}

TEST(CheckBase, OnlyAWebCanonicalElsewhereMakesAPageNotIndexable) {
  auto dir = vekra_test::fresh_dir("canonicals");
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  const std::pair<const char*, const char*> pages[] = {
      {"https://s.test/", "https://s.test/"},          // itself
      {"https://s.test/a", "https://s.test/"},         // another page: not indexable
      {"https://s.test/f", "file:///usr/share/doc/f"}, // no web address: ignored
      {"https://s.test/n", ""},                        // none
  };
  for (const auto& [u, canon] : pages)
    f.page({.url = u, .body = page("<title>T</title>", "<p>x</p>"), .canonical = std::string(canon)});
  f.finish();
  Crawl c(dir);
  EXPECT_EQ(c.indexable(), (std::vector<std::string>{"https://s.test/", "https://s.test/f", "https://s.test/n"}));
}

TEST(CheckBase, CheckPagesJudgesEachListedPage) {
  Crawl c(small_crawl("rules"));
  std::vector<std::string> pages = {"https://s.test/b", "https://s.test/", "https://s.test/logo.png",
                                    "https://s.test/b"};
  auto r = std::get<CheckResult>(check_pages(c, pages, [&](const std::string& u, const Document* d) -> Verdict {
    EXPECT_EQ(c.doc(u).get(), d);  // the predicate's tree is the crawl's
    return titles(*d).empty() ? Verdict("no title", "review") : Verdict("");
  }));
  EXPECT_EQ(r.pages_judged, 2);
  EXPECT_EQ(r.pages_not_checkable, 1);
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0], (Finding{"https://s.test/b", "no title", std::string("review")}));
  EXPECT_EQ(r.needs, "raw HTML");

  int nulls = 0;
  auto f = std::get<CheckResult>(check_pages(
      c, pages,
      [&](const std::string& u, const Document* d) -> Verdict {
        if (!d) ++nulls;
        if (u == "https://s.test/") throw std::runtime_error("boom");
        return d ? NOT_CHECKABLE : Verdict("no document");
      },
      {.needs = "raw HTML + x", .fields = true, .name = "T"}));
  EXPECT_EQ(nulls, 1);
  EXPECT_EQ(f.pages_not_checkable, 2);  // the throwing page and NOT_CHECKABLE
  EXPECT_EQ(f.pages_judged, 1);
  EXPECT_EQ(f.needs, "raw HTML + x");
}

// A page rule keeps a run of equal findings on consecutive list pages as
// one, and the pages committed as ranges: whatever the verdicts, the order
// the pages are committed in, pages never committed and pages committed
// twice, the result is the findings page by page in list order, each page
// counted once and a page never committed not checkable.
TEST(CheckBase, PageRuleFindingsOfEqualTextsOnConsecutivePagesComeBackPageByPage) {
  auto dir = vekra_test::fresh_dir("rule-runs");
  std::vector<std::string> urls;
  {
    vekra_test::CrawlFixture f(dir, "https://s.test/");
    for (int i = 0; i < 14; ++i) {
      urls.push_back("https://s.test/p" + std::to_string(10 + i));
      f.page({.url = urls.back(), .body = page("<title>T</title>", "<p>x</p>")});
    }
    f.finish();
  }
  Crawl c(dir);
  // Passes, not checkable, two texts and severities, so runs break on each.
  const std::vector<Verdict> kinds = {Verdict("same"),  Verdict("same"), Verdict("same", "high"),
                                      Verdict("other"), Verdict(""),     NOT_CHECKABLE};
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> list = urls;
    if (round % 3 == 1) std::shuffle(list.begin(), list.end(), rng);  // a list that does not ascend
    std::map<std::string, Verdict> verdict;
    for (const auto& u : urls) verdict[u] = kinds[rng() % (round < 20 ? 2 : kinds.size())];
    c.deferred = true;
    c.pending.clear();
    auto v = check_pages(c, list, [&](const std::string& u, const Document*) { return verdict.at(u); });
    ASSERT_EQ(c.pending.size(), 1u);
    std::vector<UrlId> order = c.pending[0]->pages();
    if (round % 2) std::shuffle(order.begin(), order.end(), rng);
    std::set<UrlId> left_out;
    if (round % 5 >= 3)
      for (int k = 0; k < 3; ++k) left_out.insert(order[rng() % order.size()]);
    for (UrlId id : order)
      if (!left_out.count(id)) c.pending[0]->page(c, id);
    if (round % 4 == 3)
      for (int k = 0; k < 4; ++k)
        if (UrlId again = order[rng() % order.size()]; !left_out.count(again)) c.pending[0]->page(c, again);
    c.deferred = false;
    std::vector<Finding> want;
    int64_t judged = 0;
    for (const auto& u : list) {
      if (left_out.count(c.intern(u))) continue;
      const Verdict& w = verdict.at(u);
      if (w.kind != Verdict::Kind::not_checkable) ++judged;
      if (w.kind == Verdict::Kind::finding) want.push_back(Finding{u, w.detail, w.severity});
    }
    const CheckResult r = resolve(v, "T");
    EXPECT_EQ(r.findings, want);
    EXPECT_EQ(r.pages_judged, judged);
    EXPECT_EQ(r.pages_not_checkable, static_cast<int64_t>(list.size()) - judged);
  }
}

TEST(CheckBase, ARunawayPatternMakesItsPageNotCheckableAlsoInStrictRuns) {
  Crawl c(small_crawl("limits"));
  const core::regex::Regex runaway("(a+)+$");
  const std::string subject = std::string(40, 'a') + "!";
  setenv("VEKRA_CHECKS_STRICT", "1", 1);
  auto r = std::get<CheckResult>(check_pages(c, c.html(), [&](const std::string& u, const Document*) -> Verdict {
    if (u == "https://s.test/b") return runaway.search(subject) ? "matched" : "";
    return "judged";
  }));
  // The same limit met inside an XPath re:test is the same error.
  auto x = std::get<CheckResult>(check_pages(c, c.html(), [&](const std::string&, const Document* d) -> Verdict {
    return xpath(*d, "//p[re:test(concat(string(.), '" + subject + "'), '(\\w+)+$')]").empty() ? "" : "p";
  }));
  unsetenv("VEKRA_CHECKS_STRICT");
  EXPECT_EQ(r.pages_not_checkable, 1);
  EXPECT_EQ(r.pages_judged, 1);
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].url, "https://s.test/");
  EXPECT_EQ(x.pages_not_checkable, 2);
}

TEST(CheckBase, DeferredRulesWaitForThePass) {
  Crawl c(small_crawl("deferred"));
  c.deferred = true;
  auto v = check_pages(c, c.html(), [](const std::string&, const Document*) -> Verdict { return "x"; });
  ASSERT_TRUE(std::holds_alternative<DeferredPtr>(v));
  ASSERT_EQ(c.pending.size(), 1u);
  for (UrlId id : c.pending[0]->pages()) c.pending[0]->page(c, id);
  // A page rule's result hands its findings over in list order without
  // keeping them, and gives them whole when resolved.
  Recorder rec;
  EXPECT_EQ(resolve_into(v, "T", rec, true), (CheckResult{{}, 2, 0, "raw HTML"}));
  EXPECT_EQ(rec.got, (std::vector<Finding>{{"https://s.test/", "x"}, {"https://s.test/b", "x"}}));
  EXPECT_FALSE(std::get<DeferredPtr>(v)->computed());
  EXPECT_EQ(resolve(v, "T").findings, rec.got);
  c.in_pass = true;
  EXPECT_THROW(check_pages(c, c.html(), [](const std::string&, const Document*) -> Verdict { return ""; }),
               core::Error);
}

TEST(CheckBase, HeadersLinksAndRobotsForms) {
  auto dir = vekra_test::fresh_dir("bare");
  {
    vekra_test::CrawlFixture f(dir, "https://s.test/");
    f.setting("robots_txt", "User-agent: *\nDisallow: /\n");
    f.finish();
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
    db.exec("INSERT INTO responses(url,status,content_type) VALUES('https://s.test/',200,'text/html')");
  }
  Crawl c(dir);
  auto r = std::get<CheckResult>(needs_headers(c, {"https://s.test/"}, [](const std::string&) -> Verdict { return ""; }));
  EXPECT_EQ(r.pages_not_checkable, 1);
  EXPECT_EQ(r.needs, "responses + headers (this crawl kept no response headers)");
  auto l = needs_links(c, CheckResult{{}, 3, 0, "links"});
  EXPECT_EQ(l.pages_not_checkable, 3);
  EXPECT_EQ(l.needs, "links (this crawl kept no links)");
  EXPECT_TRUE(c.disallowed("https://s.test/x"));
  EXPECT_FALSE(c.disallowed("https://other.test/x"));
  vekra_library::Results in = {{"A", CheckResult{}}, {"B", CheckResult{{{"u", "d"}}, 1, 0, "n"}}};
  auto out = robots_not_checkable(c, in);
  EXPECT_EQ(out[0].second.pages_not_checkable, 1);
  EXPECT_EQ(out[0].second.needs, " (robots.txt kept the crawler out)");
  EXPECT_EQ(out[1].second, in[1].second);
}

// After the crawl finish the bodies live in bodies.zst and bodies_raw is gone;
// the check run still reads every page body.
TEST(CheckBase, ReadsBodiesFromTheFinishedStore) {
  auto dir = small_crawl("finished-store");
  std::string hash;
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
    hash = db.scalar<std::string>("SELECT body_hash FROM responses WHERE url='https://s.test/'").value_or("");
    auto stored = vekra_bodies::store_bodies(db, dir, 3, {}, 3);
    (void)stored;
    vekra_bodies::retire_raw(db);
  }
  ASSERT_FALSE(hash.empty());
  EXPECT_FALSE(bodies_raw_reader(dir)->get(hash).has_value());
  auto body = stored_bodies_reader(dir)->get(hash);
  ASSERT_TRUE(body.has_value());
  EXPECT_NE(body->find("<title>Home</title>"), std::string::npos);
}

// Look-ups by URL whether the URLs came in the page pass's ascending order
// (no index kept) or not (the index is built then): a URL out of order, a
// repeated URL (its last value wins) and an absent one.
TEST(Collected, LooksUpInOrderAndOutOfOrder) {
  Collected<int> in_order;
  for (int i = 0; i < 5; ++i) in_order.put("https://a.test/p" + std::to_string(i), i);
  EXPECT_EQ(*in_order.get("https://a.test/p3"), 3);
  EXPECT_EQ(*in_order.get("https://a.test/p0"), 0);
  EXPECT_EQ(in_order.get("https://a.test/p5"), nullptr);
  EXPECT_EQ(in_order.get("https://a.test/"), nullptr);

  Collected<int> mixed;
  mixed.put("https://a.test/b", 1);
  mixed.put("https://a.test/c", 2);
  mixed.put("https://a.test/a", 3);  // out of order
  mixed.put("https://a.test/c", 4);  // repeated
  EXPECT_EQ(*mixed.get("https://a.test/b"), 1);
  EXPECT_EQ(*mixed.get("https://a.test/a"), 3);
  EXPECT_EQ(*mixed.get("https://a.test/c"), 4);
  EXPECT_EQ(mixed.get("https://a.test/d"), nullptr);
  EXPECT_EQ(mixed.size(), 4u);

  Collected<int> repeated;
  repeated.put("https://a.test/a", 1);
  repeated.put("https://a.test/a", 2);
  EXPECT_EQ(*repeated.get("https://a.test/a"), 2);
}

// A crawl's collector names its items by URL id and copies no URL: look-ups
// and the items' URLs read the crawl's own, in and out of order. An item by
// text in such a map, or by id in one made on its own, is refused.
TEST(Collected, ItemsByIdReadTheirUrlsFromTheCrawl) {
  const std::vector<std::string> urls = {"https://a.test/b", "https://a.test/c", "https://a.test/a"};
  Collected<int> by_id([&](UrlId id) -> const std::string& { return urls[id]; });
  by_id.put(UrlId{0}, 1);
  by_id.put(UrlId{1}, 2);
  EXPECT_EQ(*by_id.get("https://a.test/c"), 2);
  EXPECT_EQ(by_id.get("https://a.test/a"), nullptr);
  by_id.put(UrlId{2}, 3);  // out of order
  EXPECT_EQ(*by_id.get("https://a.test/a"), 3);
  EXPECT_EQ(*by_id.get("https://a.test/b"), 1);
  std::vector<std::pair<std::string, int>> seen;
  for (const auto& [u, v] : by_id.items()) seen.emplace_back(u, v);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"https://a.test/b", 1}, {"https://a.test/c", 2}, {"https://a.test/a", 3}}));
  EXPECT_THROW(by_id.put(std::string("https://a.test/d"), 4), std::logic_error);
  Collected<int> own;
  EXPECT_THROW(own.put(UrlId{0}, 1), std::logic_error);
}

// The pages' values cross many of the map's blocks: the map holds exactly the
// pages the pass gave it a value for (a page left out by the plan, or whose
// function gave none, is absent), in order, and a move keeps every value in
// place. A URL out of order after many blocks still builds a right index.
TEST(Collected, KeepsThePassOrderAcrossBlocksAndValuesInPlaceThroughMoves) {
  struct Big {
    int n = 0;
    char pad[1000] = {};
  };
  static_assert(core::Blocks<std::pair<UrlId, Big>>::PER_BLOCK == 16);
  auto dir = vekra_test::fresh_dir("collected_blocks");
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  auto url = [](int n) {
    char b[32];
    std::snprintf(b, sizeof b, "https://s.test/p%03d", n);
    return std::string(b);
  };
  for (int n = 0; n < 100; ++n) f.page({.url = url(n), .body = page("<title>T</title>", "<p>x</p>")});
  f.finish();
  Crawl c(dir);
  c.deferred = true;
  auto m = collect<Big>(
      c,
      [&](const std::string& u, const Document*) -> std::optional<Big> {
        const int n = std::stoi(u.substr(u.size() - 3));
        if (n % 3 == 0) return std::nullopt;
        Big b;
        b.n = n;
        return b;
      },
      c.html());
  ASSERT_EQ(c.pending.size(), 1u);
  // The plan gives the pass the first 90 pages only.
  for (UrlId id : c.pending[0]->pages())
    if (std::stoi(c.url_of(id).substr(c.url_of(id).size() - 3)) < 90) c.pending[0]->page(c, id);
  std::vector<int> want;
  for (int n = 0; n < 90; ++n)
    if (n % 3 != 0) want.push_back(n);
  ASSERT_EQ(m->size(), want.size());
  std::vector<int> seen;
  std::string last;
  for (const auto& [u, v] : m->items()) {
    EXPECT_EQ(u, url(v.n));
    EXPECT_LT(last, u);
    last = u;
    seen.push_back(v.n);
  }
  EXPECT_EQ(seen, want);
  std::vector<const Big*> at;
  for (int n = 0; n < 100; ++n) {
    const Big* b = m->get(url(n));
    at.push_back(b);
    if (n < 90 && n % 3 != 0) {
      ASSERT_NE(b, nullptr) << n;
      EXPECT_EQ(b->n, n);
    } else {
      EXPECT_EQ(b, nullptr) << n;
    }
  }
  Collected<Big> moved(std::move(*m));
  Collected<Big> assigned;
  assigned = std::move(moved);
  for (int n = 0; n < 100; ++n) EXPECT_EQ(assigned.get(url(n)), at[n]) << n;

  std::vector<std::string> urls;
  for (int n = 0; n < 5000; ++n) urls.push_back("https://a.test/" + std::to_string(100000 + n));
  Collected<int> by_id([&](UrlId id) -> const std::string& { return urls[id]; });
  for (UrlId id = 0; id < 4000; ++id) by_id.put(id, static_cast<int>(id));
  by_id.put(UrlId{10}, -10);  // out of order, repeated: the index is built
  by_id.put(UrlId{4500}, 4500);
  EXPECT_EQ(*by_id.get(urls[10]), -10);
  EXPECT_EQ(*by_id.get(urls[3999]), 3999);
  EXPECT_EQ(*by_id.get(urls[4500]), 4500);
  EXPECT_EQ(by_id.get(urls[4001]), nullptr);
  EXPECT_EQ(by_id.size(), 4002u);
}

// The page's shared values: within the view of the page each is made once
// and the same object is handed to every caller; the main and whole-body
// texts and their counts stay apart; outside a view each call makes its own,
// equal to what the plain readers give.
TEST(PageWalk, TheValuesOfAPageAreMadeOnceInItsView) {
  auto dir = vekra_test::fresh_dir("walk");
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  const std::string body =
      page("<base href='/docs/'><script type='application/ld+json'>{\"@type\": \"Thing\"}</script>",
           "<nav>Menu <a href='/'>Home</a></nav><main><h1>Head</h1><p>one <a href='x'>two</a></p>"
           "<div><p>three</p></div></main><footer>Foot</footer>");
  f.page({.url = "https://s.test/", .body = body});
  f.finish();
  Crawl c(dir);
  auto check = [](const Document& d, Crawl& c) {
    EXPECT_EQ(*main_text(d), "Head one two three");
    EXPECT_EQ(*visible_text(d), "Menu Home Head one two three Foot");
    EXPECT_EQ(main_word_count(d), 4u);
    EXPECT_EQ(visible_word_count(d), 7u);
    EXPECT_EQ(jsonld_blocks(d)->size(), 1u);
    EXPECT_EQ(jsonld_blocks(d)->at(0).value.at("@type"), "Thing");
    const auto a = c.anchors("https://s.test/", d);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].target, "https://s.test/");
    EXPECT_EQ(a[1].target, "https://s.test/docs/x");
    EXPECT_EQ(a[1].text, "two");
    EXPECT_EQ(tagged(d, "p").size(), 2u);
    const Node main = tagged(d, "main").at(0);
    EXPECT_EQ(tagged_in(d, main, "p"), xpath(d, "//main//p"));
    EXPECT_TRUE(has_tagged_in(d, main, "a"));
    EXPECT_FALSE(has_tagged_in(d, main, "nav"));
    EXPECT_EQ(tagged_any(d, {"p", "h1"}), d.xpath("//h1 | //p"));
    EXPECT_EQ(elements(d)->all, xpath(d, "//*"));
  };
  c.prime();
  {
    PageView v(c, *c.id_of("https://s.test/"));
    ViewScope scope(&v);
    ASSERT_TRUE(v.doc());
    const Document& d = *v.doc();
    check(d, c);
    EXPECT_EQ(main_text(d), main_text(d));
    EXPECT_EQ(visible_text(d), visible_text(d));
    EXPECT_EQ(elements(d), elements(d));
    EXPECT_EQ(jsonld_blocks(d), jsonld_blocks(d));
    // Another document is not the view's: its values are its own.
    auto other = core::html::Document::html(page("", "<p>other</p>"));
    EXPECT_EQ(*main_text(other), "other");
    EXPECT_EQ(*main_text(d), "Head one two three");
  }
  auto d = c.doc("https://s.test/");
  ASSERT_TRUE(d);
  check(*d, c);
  EXPECT_NE(main_text(*d), main_text(*d));
  EXPECT_EQ(body_text(*d), body_text(d->root()));
  EXPECT_EQ(body_text(*d, false), body_text(d->root(), false));
}

// (//s | //t)//*[self::a or ...] read from the element list: each element
// once, in document order, never the scope itself, on nested and disjoint
// scopes, a template, deep nesting and elements after the html element.
TEST(PageWalk, ElementsBelowScopesAreThoseTheExpressionSelects) {
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<div>";
  deep += "<p>deep</p><li>deep</li>";
  for (int i = 0; i < 3000; ++i) deep += "</div>";
  const std::string bodies[] = {
      "<h1>out</h1><main><h1>m</h1><article><h2>a</h2><p>p</p></article><li>l</li></main><p>after</p>",
      "<article><p>1</p></article><p>between</p><article><h3>2</h3><main><li>3</li></main></article>",
      "<p>only body</p><ul><li>x</li></ul>",
      "<template><main><p>t</p></main></template><h2>x</h2>",
      "<main>" + deep + "</main>" + deep,
      "<main><p>in</p></main></body></html><article><p>after html</p></article><h1>last</h1>",
      "<li><article><main></main></article></li><main><h1>e</h1><h4>no</h4></main>",
      "<ul><li>a<ul><li>b<p>c</p></li></ul></li></ul><article><article><p>d</p></article></article>",
  };
  for (const auto& body : bodies) {
    auto d = core::html::Document::html(page("<title>t</title>", body));
    EXPECT_EQ(tagged_any_below(d, {"main", "article"}, {"h1", "h2", "h3", "p", "li"}),
              xpath(d, "(//main | //article)//*[self::h1 or self::h2 or self::h3 or self::p or self::li]"))
        << body;
    EXPECT_EQ(tagged_any_below(d, {"body"}, {"h1", "h2", "h3", "p", "li"}),
              xpath(d, "(//body)//*[self::h1 or self::h2 or self::h3 or self::p or self::li]"))
        << body;
    EXPECT_EQ(tagged_any_below(d, {"main"}, {"title", "h4"}), xpath(d, "(//main)//*[self::title or self::h4]")) << body;
    EXPECT_EQ(tagged_any_below(d, {"li", "article"}, {"li", "article", "p"}),
              xpath(d, "(//li | //article)//*[self::li or self::article or self::p]"))
        << body;
  }
}

// Each tag's list in the element list holds what //tag selects, in document
// order, on pages with more distinct tags than the walk's first table holds
// (custom elements, names that share a start, upper-case markup, svg), in
// an HTML and in an XML document.
TEST(PageWalk, EachTagsListIsWhatItsExpressionSelects) {
  std::string many;
  for (int i = 0; i < 150; ++i) {
    const std::string t = "x-" + std::to_string(i % 75);
    many += "<" + t + "><p>" + std::to_string(i) + "</p><" + t + "a>i</" + t + "a></" + t + ">";
  }
  const auto html = core::html::Document::html(
      page("<title>t</title>", many + "<DIV><Span>s</Span><svg><circle/><g><circle/></g></svg></DIV><b></b>"));
  const auto xml = core::html::Document::xml("<r><a><b/><ab/></a><b><a/></b><ns:a xmlns:ns='u'/></r>");
  for (const Document* d : {&html, &xml}) {
    const auto e = elements(*d);
    EXPECT_EQ(e->all, xpath(*d, "//*"));
    size_t listed = 0;
    for (const auto& [tag, list] : e->by_tag) {
      std::vector<Node> nodes;
      for (uint32_t i : list) nodes.push_back(e->all[i]);
      std::vector<Node> selected;
      for (Node n : e->all)
        if (n.tag() == tag) selected.push_back(n);
      EXPECT_EQ(nodes, selected) << tag;
      listed += list.size();
    }
    EXPECT_EQ(listed, e->all.size());
    EXPECT_GT(e->by_tag.size(), d == &html ? 150u : 2u);
  }
  EXPECT_EQ(tagged(html, "x-7"), xpath(html, "//x-7"));
  EXPECT_EQ(tagged(html, "x-7a"), xpath(html, "//x-7a"));
  EXPECT_EQ(tagged(html, "circle"), xpath(html, "//circle"));
  EXPECT_EQ(tagged(html, "span").size(), 1u);
}

// A union of plain paths (//tag, //tag[@a][@b], //a//b[not(@c='v') and
// ancestor::d], ending in the elements, /@attr, /text() or //text()) in an
// HTML document is read from the element list: the same nodes or strings in
// the same order as libxml2's XPath gives, on upper-case markup, templates,
// noscript, svg, nested scopes, deep nesting, repeated steps and elements
// after the html element; any other expression and an XML document are
// still evaluated as XPath.
TEST(PageWalk, PlainStepsReadFromTheElementListSelectWhatXPathSelects) {
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<div>";
  deep += "<IMG SRC='d.png' ALT=''><a href='#deep'>x</a>";
  for (int i = 0; i < 3000; ++i) deep += "</div>";
  const std::string html =
      "<!DOCTYPE html><html><head><title>t</title><meta name=description content=x><META NAME=robots>"
      "<meta name=VIEWPORT><meta name='viewport '><meta name=viewport><meta name='vi\xc5\xbfwport'>"
      "<link rel='Alternate StyleSheet' href=a.css><link rel=stylesheetx><link rel=STYLE><link rel='x|y'>"
      "<script type='Application/LD+JSON'>{}</script><script type='application/ld+json '>{}</script>"
      "<meta charset=utf-8><link rel=canonical href=/c><base href=/b/><base target=_top></head><body>"
      "<h1>one</h1><template><h1>in template</h1><img src=t.png><title>tt</title></template><noscript>"
      "<img src=n.png alt=n></noscript><ul><li>a<ol><li>b</li></ol></li></ul><a name=x>no href</a>"
      "<a href=''>empty</a><form action=/f><input type=image src=i.png></form><table><tr><td><table></table>"
      "</td></tr></table><svg><title>s</title><g><title>g</title></g></svg><math><mi><title>m</title></mi></math>" +
      deep +
      "<video src=v.mp4></video><nav lang=en><a href=/n1>n1</a><header><a href=/both>both</a><a>none</a></header>"
      "<ul><li><a href=' /n2 '>n2<b>bold</b></a></li></ul></nav><header><div><a href=/h1 lang=''>h1</a></div>"
      "</header><nav><nav><a href=/nested>x</a></nav></nav><p lang=de-DE>p<span LANG=fr>s</span></p>"
      "<map name=m><area href=/m1><area nohref></map><a href=/i><img alt=linked src=l.png></a>"
      "<button><img alt='' src=b.png><span><img alt=deep src=d2.png></span></button><noscript><a href=/ns>"
      "<img alt=ns src=ns.png></a></noscript><img src=bare.png title=' '><img src=titled.png title=' t '>"
      "<img src=labelled.png aria-labelledby=x><img src=pres.png role=presentation><img src=none.png role=NONE>"
      "<iframe src=/f></iframe><iframe></iframe><table role=presentation><tr><td>l</td></tr></table>"
      "<table role=grid><tr><td><form></form></td></tr></table><table><tr><td><table role=none></table></td></tr>"
      "</table><table><tr><th>h</th></tr></table><style>a{b:c}</style><style></style><style>/* two */ "
      "<b>x</b></style><h1>h<b>b</b><h1>in</h1>"
      "t&amp;x<!-- c --></h1><svg><style>s{}</style></svg></body></html><h1>after</h1><title>late</title>"
      "<script src=after.js></script><html lang=late>";
  // Each expression is read from the element list on one document and by
  // libxml2 on another (a document keeps a node set per expression text);
  // the nodes are compared by their place among all elements.
  auto places = [](const core::html::Document& d, const std::vector<Node>& nodes) {
    std::vector<uint32_t> out;
    for (const Node n : nodes) out.push_back(elements(d)->position(n).value_or(UINT32_MAX));
    return out;
  };
  const std::string tested[] = {
      "//h1",
      "//meta",
      "//meta[@name]",
      "//link[@rel]",
      "//base[@href]",
      "//a",
      "//a[@href]",
      "//img[@alt][@src]",
      "//ul | //ol",
      "//li",
      "//frame | //frameset | //noframes",
      "//img[@src] | //script[@src] | //iframe[@src] | //source[@src] | //video[@src] | //input[@src]",
      "//table",
      "//h1 | //h1",
      "//a[@href] | //a",
      " //li|//ul ",
      "//IMG",
      "//nope",
      std::string(TITLE),
      "//meta[translate(@name,'VIEWPORT','viewport')='viewport']",
      "//link[contains(translate(@rel,'STYLESHEET','stylesheet'),'stylesheet')]",
      "//script[translate(@type,'APLICTONJSD','aplictonjsd')='application/ld+json'] | //title",
      "//link[@rel='canonical'] | //link[@rel='x|y'] | //body[@aria-hidden='true']",
      "//link[@rel=\"x|y\"]",
      "//a[@href='']",
      "//body//img",
      "//*",
      "//*[@lang]",
      "//body//*[@lang] | //body[@lang]",
      "//nav//a[@href] | //header//a[@href]",
      "//nav//nav//a",
      "//ul//li//a//b",
      "//body//iframe[@src]",
      "//a//img[@alt] | //button//img[@alt]",
      "//img[not(ancestor::noscript)]",
      "//img[not(@alt) and not(@role='presentation') and not(@role='none')][not(ancestor::noscript)]"
      "[not(normalize-space(@aria-label)) and not(@aria-labelledby) and not(normalize-space(@title))]",
      "//img[normalize-space(@title)]",
      "//table[not(@role='presentation') and not(@role='none')]",
      "//table[not(@role='presentation') and not(@role='none')][not(.//table) and not(ancestor::table)][not(.//form)]",
      "//table[.//table]",
      "//td[ancestor::table and not(.//form)]",
      "//h1[.//h1]",
  };
  // Strings read from the element list: attribute values and text nodes.
  const std::string strings[] = {
      "//nav//a/@href | //header//a/@href",
      "//a/@href",
      "//map//area/@href",
      "//body//*/@lang",
      "//style/text()",
      "//h1/text()",
      std::string(TITLE) + "//text() | //h1//text()",
      "//nav//text()",
      "//nope/@x",
      "//nope//text()",
  };
  // Left to libxml2: an empty compared value (it holds for a missing
  // attribute too), a fold that misses a letter, white space inside a
  // predicate, a position, a child step, an "or", other functions and axes,
  // a union of unlike endings, a relative path.
  const std::string evaluated[] = {
      "//meta[translate(@name,'VIEWPORT','viewport')='']",
      "//meta[translate(@name,'VIEWPOR','viewpor')='viewport']",
      "//link[contains(translate(@rel,'STYLESHEET','stylesheet'),'')]",
      "//meta[translate(@name, 'VIEWPORT', 'viewport') = 'viewport']",
      "//li[1]",
      "(//h1)[2]",
      "//ul/li",
      "//body//li[1]",
      "//img[not(@alt) or @src]",
      "//img[not(@alt)and @src]",
      "//img[not( @alt)]",
      "//table[not(.//table[@role])]",
      "//a[ancestor::*]",
      "//a[descendant::b]",
      "//a[normalize-space()]",
      "//a[normalize-space(@href)='/n1']",
      "//*[local-name()='svg']",
      "//a/@href | //a",
      "//a/@href | //img/@src",
      "//a/text() | //a//text()",
      "//a/@*",
      "//a/@href[.='/n1']",
      ".//a",
      "//text()",
  };
  for (const auto& expr : tested) EXPECT_TRUE(from_element_list(expr)) << expr;
  for (const auto& expr : strings) EXPECT_TRUE(from_element_list(expr)) << expr;
  for (const auto& expr : evaluated) EXPECT_FALSE(from_element_list(expr)) << expr;
  std::vector<std::string> all(std::begin(tested), std::end(tested));
  all.insert(all.end(), std::begin(evaluated), std::end(evaluated));
  for (const auto& expr : all) {
    auto by_list = core::html::Document::html(html);
    auto by_xpath = core::html::Document::html(html);
    const auto want = by_xpath.xpath(expr);
    if (expr != "//nope" && expr != "//IMG" && expr.find("frame") == std::string::npos &&
        expr.find("aria-hidden") == std::string::npos && expr.find("VIEWPOR'") == std::string::npos) {
      EXPECT_FALSE(want.empty()) << expr;
    }
    EXPECT_EQ(places(by_list, xpath(by_list, expr)), places(by_xpath, want)) << expr;
  }
  for (const auto& expr : strings) {
    auto by_list = core::html::Document::html(html);
    auto by_xpath = core::html::Document::html(html);
    const auto want = xpath_strings(by_xpath.root(), expr);
    if (expr.find("nope") == std::string::npos) {
      EXPECT_FALSE(want.empty()) << expr;
    }
    EXPECT_EQ(xpath_strings(by_list, expr), want) << expr;
  }
  // An XML document's names are not read from the element list: a default
  // namespace hides its elements from an unprefixed step.
  auto x = core::html::Document::xml("<r xmlns='urn:x'><h1/><h1/></r>");
  EXPECT_TRUE(xpath(x, "//h1").empty());
  EXPECT_EQ(xpath(x, "//*").size(), 3u);
}

// In a page's view the main text is cut out of the body's text when the
// body's walk passes through the main element: whichever text is asked
// first, both are what the walks of the main element and of the body give.
TEST(PageWalk, TheMainTextCutFromTheBodysWalkIsTheMainElementsOwn) {
  const char* const bodies[] = {
      "<p>before</p><main><p>m one</p> two </main><p>after</p>",
      "before<main>m</main>after",
      "before <span role='main'>m</span>after",
      "before<span role='main'> m </span> after",
      "before<span role='main'>m</span>after",
      "<main>first</main> then",
      "<p>x</p><main></main><p>y</p>",
      "<p>x</p><main>  \n </main><p>y</p>",
      "<p>x</p><main hidden>h</main><p>y</p>",
      "<p>x</p><main aria-hidden='true'>h</main><p>y</p>",
      "<div hidden><main>h</main></div><p>y</p>",
      "<svg><main>s</main></svg>z",
      "<nav>n <main>m</main></nav><p>y</p>",
      "<header>h</header><article>a <b>b</b></article><footer>f</footer>",
      "<nav>n</nav><p>no main</p><footer>f</footer>",
      "<div role='main'><nav>in</nav>r</div><aside>s</aside>",
      "w\xC2\xA0<main>\xC2\xA0m\xE2\x80\x83n</main>",
  };
  auto dir = vekra_test::fresh_dir("walk_texts");
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  const auto url = [](size_t i) { return "https://s.test/" + std::to_string(i); };
  for (size_t i = 0; i < std::size(bodies); ++i) f.page({.url = url(i), .body = page("", bodies[i])});
  f.finish();
  Crawl crawl(dir);
  crawl.prime();
  for (size_t i = 0; i < std::size(bodies); ++i) {
    const auto plain = core::html::Document::html(page("", bodies[i]));
    const std::string want_main = body_text(plain.root(), true), want_body = body_text(plain.root(), false);
    for (const bool main_first : {true, false}) {
      PageView v(crawl, *crawl.id_of(url(i)));
      ViewScope scope(&v);
      ASSERT_TRUE(v.doc());
      const Document& d = *v.doc();
      if (main_first) {
        EXPECT_EQ(*main_text(d), want_main) << bodies[i];
      }
      EXPECT_EQ(*visible_text(d), want_body) << bodies[i];
      EXPECT_EQ(*main_text(d), want_main) << bodies[i] << (main_first ? " main first" : " body first");
    }
  }
}

// The marked text finds each item's and cell's text in the outermost one's:
// what text() gives each of them alone, also where the item starts or ends
// with blanks, joins the text before it without one, holds nothing, or lies
// where the walk does not go.
TEST(ElementText, EveryMarkedItemsTextIsItsOwnText) {
  const char* const bodies[] = {
      "<ul><li>a<ul><li>b</li><li> c <b>d</b> </li></ul>e</li></ul>",
      "<ul><li>x<ul><li>y</li></ul></li></ul>",
      "<ul><li>x <ul><li>  \n y\tz  </li></ul> w</li></ul>",
      "<ol><li><ol><li><ol><li>deep</li></ol>mid</li></ol>top</li></ol>",
      "<ul><li>a<ul><li></li><li>  </li><li>b</li></ul></li></ul>",
      "<ul><li>a<script>s</script><ul><li>in<style>x</style></li></ul></li></ul>",
      "<ul><li>a<template><li>t</li></template><ul><li>b</li></ul></li></ul>",
      "<ul><li>p<table><tr><td>c1</td><td> c2 <i>i</i></td></tr></table></li></ul>",
      "<table><tr><td>t<ul><li>l\xC2\xA0m</li></ul>\xE2\x80\x83</td></tr></table>",
      "<ul><li>\xC2\xA0<ul><li>\xC2\xA0n\xC2\xA0</li></ul></li></ul>",
      "<ul><li>one</li><li>two<ul><li>three</li></ul></li></ul>",
  };
  size_t marked = 0;
  for (const char* body : bodies) {
    const auto d = core::html::Document::html(page("", body));
    for (const Node& top : xpath(d, "//*[(self::li or self::td) and not(ancestor::li or ancestor::td)]")) {
      const MarkedText m = text_marking(top, [](std::string_view t) { return t == "li" || t == "td"; });
      EXPECT_EQ(m.text, text(top)) << body;
      size_t found = 0;
      for (const Node& e : xpath(top, ".//li | .//td")) {
        const auto got = m.of(e);
        if (!got) {
          // Only an element inside a template is left out.
          EXPECT_FALSE(xpath(e, "ancestor::template").empty()) << body;
          continue;
        }
        ++found;
        EXPECT_EQ(std::string(*got), text(e)) << body << " | " << text(e);
      }
      marked += found;
    }
  }
  // Every item and cell below an outermost one but the template's.
  EXPECT_EQ(marked, 16u);
}

// main_text_is_of holds exactly when the main content's text and the whole
// text of the element agree because they read the same element the same way.
TEST(PageWalk, TheMainTextIsThatOfAnElementOnlyWhenBothReadIt) {
  struct Case {
    const char* body;
    const char* el;  // the element asked about: the first of this XPath
    bool want;
  };
  const Case cases[] = {
      {"<nav>n</nav><main><p>m</p></main>", "//main", true},
      {"<nav>n</nav><main><p>m</p></main>", "//body", false},
      {"<main>a</main><main>b</main>", "(//main)[2]", false},
      {"<div role='main'>r</div><main>m</main>", "//div", false},
      {"<div role='main'>r</div>", "//div", true},
      {"<article>a</article>", "//article", true},
      {"<article>a</article><article>b</article>", "//article", false},
      {"<nav>n</nav><p>no main</p>", "//body", false},
  };
  for (const auto& c : cases) {
    auto d = core::html::Document::html(page("", c.body));
    const Node el = xpath(d, c.el).at(0);
    EXPECT_EQ(main_text_is_of(d, el), c.want) << c.body << " " << c.el;
    if (c.want) {
      EXPECT_EQ(body_text(el, false), *main_text(d)) << c.body;
    }
  }
  // The same in each page's view, where the elements the texts start from
  // are found in the page's element list: the same answers and the same
  // texts as the walks of the tree give.
  auto dir = vekra_test::fresh_dir("walk_main_of");
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  const auto url = [](size_t i) { return "https://s.test/" + std::to_string(i); };
  for (size_t i = 0; i < std::size(cases); ++i) f.page({.url = url(i), .body = page("", cases[i].body)});
  f.finish();
  Crawl crawl(dir);
  crawl.prime();
  for (size_t i = 0; i < std::size(cases); ++i) {
    PageView v(crawl, *crawl.id_of(url(i)));
    ViewScope scope(&v);
    ASSERT_TRUE(v.doc());
    const Document& d = *v.doc();
    for (const char* at : {cases[i].el, "/html", "//body"}) {
      const Node el = xpath(d, at).at(0);
      const auto plain = core::html::Document::html(page("", cases[i].body));
      EXPECT_EQ(main_text_is_of(d, el), main_text_is_of(plain, xpath(plain, at).at(0))) << cases[i].body << " " << at;
    }
    EXPECT_EQ(main_text_is_of(d, xpath(d, cases[i].el).at(0)), cases[i].want) << cases[i].body;
    EXPECT_EQ(*main_text(d), body_text(d.root(), true)) << cases[i].body;
    EXPECT_EQ(*visible_text(d), body_text(d.root(), false)) << cases[i].body;
  }
}
