// The site rules' page tests on small snippets, and the cross-page rules
// (pagination chains, search forms, fragments, case twins, tags) on small
// fixture crawls run by the check runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "checks/indexation/facts.h"
#include "checks/indexation/indexation.h"
#include "checks/indexation/run_state.h"
#include "core/html.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_robots/vekra_robots.h"

namespace ix = checks::indexation;
using core::Json;
using core::html::Document;

namespace {

// The body comes first and the head second, the other way round from page() further down. A case
// that is about the head alone passes an empty or one-letter body.
Document doc(const std::string& body, const std::string& head = "") {
  return Document::html("<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>");
}

// A skipped element loses its own text but not its tail, the text that follows its end tag. In the
// first case the blanks before and after the code element both stay, hence the two spaces in
// "Hello  world".
TEST(ShownText, SkipsCodeAndCommentsKeepsTails) {
  struct Case {
    const char* body;
    bool prose;
    const char* want;
  };
  // The fourth case sets the prose set apart from the quoted one: the heading, paragraph, list and
  // link texts H, P, L and A go, and the div, span and cell texts D, S and T are left. The last
  // case shows that a heading stays when only quoted text is skipped.
  const Case cases[] = {
      {"<p>Hello <code>x</code> world</p>", false, "Hello  world"},
      {"a<!-- b -->c", false, "ac"},
      {"<div>a<script>s()</script><style>p{}</style>b</div>", false, "ab"},
      {"<h1>H</h1><p>P</p><ul><li>L</li></ul><a href=x>A</a><div>D<span>S</span></div><table><tr><td>T</td></tr></table>",
       true, "DST"},
      {"<h1>H</h1><div>D</div>", false, "HD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ix::shown_text(doc(c.body), c.prose ? ix::PROSE() : ix::QUOTED()), c.want) << c.body;
  // Pinning the size makes a name added to or dropped from the set show up here, even if no case
  // above uses it.
  EXPECT_EQ(ix::PROSE().size(), 28u);
}

// One digit stands before each nested div, so a walk that loses its place gives the digits in
// another order. At 60,000 levels a walk that calls itself for each level is also likely to run
// out of stack.
TEST(ShownText, DeeplyNestedPageKeepsItsTextOrder) {
  std::string body;
  for (int i = 0; i < 60000; ++i) body += "<div>" + std::to_string(i % 10);
  body += "end";
  std::string want;
  for (int i = 0; i < 60000; ++i) want += std::to_string(i % 10);
  EXPECT_EQ(ix::shown_text(doc(body), ix::QUOTED()), want + "end");
}

// A page of random markup: elements named like the skipped ones (the same
// first letter, the same length), texts with white space of every kind and
// placeholder words, comments and processing instructions, nested at random.
// It holds no "{", "%", "$" or "[", so no template token can match it.
std::string random_markup(std::mt19937& rng) {
  static const char* const TAGS[] = {
      "div", "span",  "samp",   "p",       "pre",      "code",     "col",     "kbd",   "b",     "i",        "script",
      "s",   "style", "strong", "section", "template", "textarea", "table",   "td",    "tr",    "noscript", "nav",
      "h1",  "li",    "a",      "em",      "u",        "q",        "summary", "label", "title", "svg",      "math"};
  static const char* const TEXTS[] = {"null",
                                      "NaN",
                                      " TODO ",
                                      "fixme\u00a0",
                                      "tbd",
                                      "x",
                                      "hello world",
                                      "\n  ",
                                      "\u2003undefined\u2003",
                                      "\x1c"
                                      "nan\x0b",
                                      "caf\u00e9 au lait",
                                      "\u3000",
                                      "w\xff"
                                      "x",
                                      "n&#117;ll",
                                      "two  words\there",
                                      "todo x",
                                      "<link rel=canonical href=/c>",
                                      "<meta name=robots content=noindex>",
                                      "<meta name=googlebot content=nofollow>"};
  // n must be at least 1, since n - 1 would wrap at zero. The standard leaves the way a
  // distribution draws its numbers to the library, so one seed can give other pages with another
  // standard library.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::string out = "<!DOCTYPE html><html><head><title>t</title></head><body>";
  // The names of the elements opened and not yet closed, innermost last. Those still open at the
  // end get no end tag, so the parser has to close them itself.
  std::vector<const char*> open;
  for (int k = 0, n = static_cast<int>(pick(80)); k < n; ++k) {
    // Two of the six draws open an element and one closes one, so nesting tends to grow. Draws 4
    // and 5 both fall to the default and write a text; draw 2 does nothing while no element is
    // open.
    switch (pick(6)) {
      case 0:
      case 1:
        open.push_back(TAGS[pick(std::size(TAGS))]);
        out += std::string("<") + open.back() + ">";
        break;
      case 2:
        if (!open.empty()) {
          out += std::string("</") + open.back() + ">";
          open.pop_back();
        }
        break;
      case 3:
        out += pick(2) ? "<!-- c -->" : "<?pi x?>";
        break;
      default:
        out += TEXTS[pick(std::size(TEXTS))];
    }
  }
  return out + "</body></html>";
}

// The text shown_text gives, the long way: a recursive walk that looks each
// element's name up in the whole set.
void shown_long_way(core::html::Node n, const ix::NameSet& skip, std::string& out) {
  // The walk covers the children of n and does not test n itself, so a caller whose root may be a
  // skipped element must check the root first. It calls itself once per level, which suits the
  // shallow generated pages and not the deep ones.
  for (core::html::Node c = n.first(); c; c = c.next()) {
    if (c.is_text()) out += c.content();
    else if (c.is_element() && std::find(skip.begin(), skip.end(), c.tag()) == skip.end()) shown_long_way(c, skip, out);
  }
}

// The first element in document order, outside code and quoted text, that
// holds nothing but a placeholder word, the long way: "<tag>word</tag>".
std::string bare_long_way(core::html::Node n) {
  // The look-up is done with the lower-cased word, so the entries must be in lower case.
  static const std::set<std::string> BARE = {"undefined", "null", "nan", "[object object]", "todo", "fixme", "tbd"};
  const auto& quoted = ix::QUOTED();
  for (core::html::Node c = n.first(); c; c = c.next()) {
    if (!c.is_element() || std::find(quoted.begin(), quoted.end(), c.tag()) != quoted.end()) continue;
    // A comment or processing instruction among the children spoils the leaf as an element does.
    // An empty element passes this loop but fails the next test, which wants its first child to be
    // text.
    bool leaf = true;
    for (core::html::Node k = c.first(); k; k = k.next())
      leaf = leaf && !k.is_element() && !k.is_comment() && !k.is_pi();
    if (leaf && c.first() && c.first().is_text()) {
      const std::string t = core::text::strip(c.text().value_or(""));
      if (BARE.count(core::text::lower(t)))
        return "<" + std::string(c.tag()) + ">" + t + "</" + std::string(c.tag()) + ">";
    }
    // The element itself is judged before its children are entered and its next sibling comes
    // after them, which makes the first hit the first in document order. Quoted elements were
    // passed over above, so their insides are not reached.
    if (std::string inner = bare_long_way(c); !inner.empty()) return inner;
  }
  return "";
}

TEST(ShownText, GeneratedPagesReadAsTheLongWay) {
  const std::string long_name(70, 'd');
  // Names the quick test cannot hold: every element's name is compared.
  const ix::NameSet odd = {"spam", "", long_name, "d"};
  // The seed is fixed so that a failing page comes back on the next run; the markup is printed
  // with each failed check as well.
  std::mt19937 rng(20261230);
  size_t leaks = 0, in_body = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string markup = random_markup(rng);
    const Document d = Document::html(markup);
    // Each page is read with three sets: the two that the rules use and the odd one above. The
    // expected text then serves as input for the word count, with caps from zero to one that no
    // page can reach.
    for (const ix::NameSet* skip : {&ix::QUOTED(), &ix::PROSE(), &odd}) {
      std::string want;
      shown_long_way(d.root(), *skip, want);
      ASSERT_EQ(ix::shown_text(d, *skip), want) << markup;
      for (size_t most : {size_t{0}, size_t{1}, size_t{3}, size_t{400}, SIZE_MAX})
        ASSERT_EQ(ix::words_up_to(want, most), core::text::split_views(want, most).size()) << markup;
    }
    // The whole text and the shown text of one walk, from the document
    // element and from elements inside it, skipped ones among them.
    std::vector<core::html::Node> roots = {d.root()};
    for (const char* tag : {"body", "script", "pre", "div", "span"})
      for (const auto& el : checks::base::tagged(d, tag)) roots.push_back(el);
    for (const auto& root : roots) {
      std::string shown;
      // The slow walk does not test its own root, so a root that is itself code or quoted text is
      // handled here: its shown text is empty, while its whole text is still the full content.
      if (std::find(ix::QUOTED().begin(), ix::QUOTED().end(), root.tag()) == ix::QUOTED().end())
        shown_long_way(root, ix::QUOTED(), shown);
      const ix::Texts texts = ix::all_and_shown_text(root);
      ASSERT_EQ(texts.all, root.text_content()) << markup;
      ASSERT_EQ(texts.shown(), shown) << markup;
    }
    // The canonical and robots meta elements the parse put in the body,
    // asked of the page scan without the list of their places.
    const checks::base::Scan scan = checks::base::scan_html(markup);
    // The two ways must agree on each page, and the bool is added as 0 or 1. The total is checked
    // after the loop, as a run in which neither way found anything would prove little.
    for (auto pred : {&checks::base::is_canonical, &checks::base::is_robots_meta}) {
      ASSERT_EQ(ix::in_body(scan, pred), scan.landed(pred).contains("body")) << markup;
      in_body += ix::in_body(scan, pred);
    }
    const std::string bare = bare_long_way(d.root());
    leaks += !bare.empty();
    // The comparison covers the element chosen as well as the fact of a leak: with two placeholder
    // elements on a page, naming the second one fails.
    ASSERT_EQ(ix::template_leak(&d).detail, bare.empty() ? "" : "shown on the page: " + bare) << markup;
  }
  EXPECT_GT(leaks, 20u);    // the pages do hold placeholder elements
  EXPECT_GT(in_body, 20u);  // and canonical and robots meta elements in the body
}

// The whole and the shown text of a page of megabytes each hold about
// their own bytes (they are kept while the page is checked), not the room
// of buffers grown by doubling: about 1.1 MB of text, just past a step of
// that growth.
TEST(ShownText, TheTextsOfALargePageHoldAboutTheirOwnBytes) {
  // Some 46,600 paragraphs are needed to reach the 2.4 million bytes of markup. Without the code
  // elements they leave about 1.06 MB of shown text, a little over 1,048,576 bytes, where a
  // doubling buffer would grow to 2 MB.
  std::string body;
  for (int i = 0; body.size() < 2'400'000; ++i)
    body += "<p>Paragraph " + std::to_string(i) + " <code>x = " + std::to_string(i) + "</code> ends.</p>\n";
  const Document d = Document::html("<html><body>" + body + "</body></html>");
  const ix::Texts texts = ix::all_and_shown_text(d.root());
  ASSERT_EQ(texts.all, d.root().text_content());
  for (const std::string* t : {&texts.all, &texts.shown()}) {
    ASSERT_GT(t->size(), size_t{1'000'000});
    // An eighth of slack is allowed. For a text of 1,060,000 bytes the limit is 1,192,500, which a
    // buffer of 2,097,152 bytes from doubling would break.
    EXPECT_LE(t->capacity(), t->size() + t->size() / 8);
  }
  // Without quoted text the shown text is the whole one, held once.
  std::string plain;
  for (int i = 0; plain.size() < 2'400'000; ++i) plain += "<p>Paragraph " + std::to_string(i) + " ends.</p>\n";
  const Document p = Document::html("<html><body>" + plain + "</body></html>");
  const ix::Texts once = ix::all_and_shown_text(p.root());
  // Equal addresses show that shown() hands out the whole text itself and not an equal copy. The
  // capacity check below adds that the member for a separate shown text has taken no room of its
  // own.
  EXPECT_EQ(&once.shown(), &once.all);
  EXPECT_EQ(once.all, p.root().text_content());
  EXPECT_EQ(once.shown_text.capacity(), std::string().capacity());
}

TEST(ShownText, WordsCountedAsSplitViewsOnAnyBytes) {
  // White space of one and of several bytes, bytes that are no UTF-8 and
  // characters cut off at the end, in random runs.
  const std::string chunks[] = {" ",      "\t", "\n",   "\x1c",     "\u0085", "\u00a0",   "\u2003",           "\u3000",
                                "\u200b", "a",  "word", "\xe2\x80", "\xff",   "\xc3\xa9", "\xf0\x9f\x98\x80", "\x85"};
  std::mt19937 rng(42);
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    // The chunks are joined blindly, so their bytes can combine: the cut-off pair E2 80 followed
    // by the lone byte 85 makes U+2005, a white-space character that is not in the list by itself.
    for (int k = 0, n = static_cast<int>(rng() % 40); k < n; ++k) s += chunks[rng() % std::size(chunks)];
    for (size_t most : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, SIZE_MAX})
      ASSERT_EQ(ix::words_up_to(s, most), core::text::split_views(s, most).size()) << s;
  }
  // Long texts, mostly ASCII, read eight bytes at a time: every ASCII byte
  // and runs of every length on both sides of each block's edges.
  for (int i = 0; i < 500; ++i) {
    std::string s;
    for (int k = 0, n = static_cast<int>(rng() % 300); k < n; ++k) {
      // One draw in 50 takes a chunk from the list; the others add a run of 0 to 8 copies of one
      // ASCII byte. The runs shift what follows by varying amounts, so word edges fall at
      // differing places within the blocks.
      if (rng() % 50 == 0) s += chunks[rng() % std::size(chunks)];
      else s += std::string(rng() % 9, static_cast<char>(rng() % 0x80));
    }
    // The caps sit at and just past eight and near larger sizes, so that counting has to stop
    // inside a block as well as at its end.
    for (size_t most : {size_t{1}, size_t{8}, size_t{9}, size_t{63}, size_t{400}, SIZE_MAX})
      ASSERT_EQ(ix::words_up_to(s, most), core::text::split_views(s, most).size()) << s;
  }
}

TEST(DebugOutput, ShownErrorsAndTracesOnly) {
  const std::string php = "Warning: include(x.php): failed to open stream in /var/www/a.php on line 12";
  // The text is 140 characters long: 9 for the opening, 130 letters and the closing bracket. Its
  // finding is expected to hold the first 120, so the bracket is lost.
  const std::string long_code = "SQLSTATE[" + std::string(130, 'A') + "]";
  struct Case {
    std::string body;
    std::string want;
  };
  // The same PHP warning is reported in a div and passed over in pre and code. The SQLSTATE
  // sentence passes because it stands in a paragraph, which counts as prose here, and the
  // lower-case one because the match keeps case. Line breaks and runs of blanks in a match come
  // out as one space.
  const Case cases[] = {
      {"<div>" + php + "</div>", "server error or debug output: " + php},
      {"<pre>" + php + "</pre>", ""},
      {"<code>" + php + "</code>", ""},
      {"<div>an error occurred</div>", ""},
      {"<div>Stack trace:\n   #0 main</div>", "server error or debug output: Stack trace: #0"},
      {"<p>SQLSTATE[HY000] means a general error</p>", ""},
      {"<div>SQLSTATE[HY000] general error</div>", "server error or debug output: SQLSTATE[HY000]"},
      {"<div>sqlstate[HY000]</div>", ""},
      {"<div>" + long_code + "</div>", "server error or debug output: " + long_code.substr(0, 120)},
      {"<div>Traceback (most recent call last):\n  File \"x.py\"</div>",
       "server error or debug output: Traceback (most recent call last): File \""},
  };
  for (const auto& c : cases) {
    Document d = doc(c.body);
    EXPECT_EQ(ix::debug_output(&d), c.want) << c.body;
  }
  // A page without a parsed document passes.
  EXPECT_EQ(ix::debug_output(nullptr), "");
}

TEST(TemplateLeak, TokensBareWordsAndFrameworkPages) {
  struct Case {
    std::string page;  // whole markup
    std::string want;
    std::string severity;
  };
  // The attribute text is put directly behind the tag name, so it must begin with a blank, as in "
  // ng-app".
  auto body = [](const std::string& b, const std::string& html_attr = "") {
    return "<!DOCTYPE html><html" + html_attr + "><head></head><body>" + b + "</body></html>";
  };
  // The 3,000 divs are left open, so an element added behind them lies that deep in the tree.
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<div>";
  // A browser framework's mark (ng-app, v-cloak, the __NUXT__ script) turns a double-brace token
  // into a "review" finding with another wording; a brace-and-percent token under ng-app stays a
  // plain finding. A token wins over a placeholder element that comes before it, as the ${price}
  // case shows. Tokens are looked for in the joined text, so one split over two paragraphs is
  // found.
  const Case cases[] = {
      {body("<div>Hi {{ user.name }}</div>"), "shown on the page: {{ user.name }}", ""},
      {body("<div>Hi {{ user.name }}</div>", " ng-app"),
       "template code in the server HTML, filled in by the browser: {{ user.name }}", "review"},
      {body("<div v-cloak>{{ user.name }}</div>"),
       "template code in the server HTML, filled in by the browser: {{ user.name }}", "review"},
      {body("<div>{{ user.name }}</div><script>window.__NUXT__={}</script>"),
       "template code in the server HTML, filled in by the browser: {{ user.name }}", "review"},
      {body("<div>{% if user %}</div>", " ng-app"), "shown on the page: {% if user %}", ""},
      {body("<span>undefined</span>"), "shown on the page: <span>undefined</span>", ""},
      {body("<table><tr><td> NaN </td></tr></table>"), "shown on the page: <td>NaN</td>", ""},
      {body("<span>null<b>x</b></span>"), "", ""},
      {body("<code>null</code>"), "", ""},
      // Inside code or quoted text, at any depth, a placeholder word is the
      // code's own: highlighted listings and linked names.
      {body("<pre><span>TODO</span></pre>"), "", ""},
      {body("<pre><span class=\"kw103\">NULL</span></pre>"), "", ""},
      {body("<p>Returns <code><a href=\"/nan\">NaN</a></code>.</p>"), "", ""},
      {body("<kbd><b><i>undefined</i></b></kbd><samp><span>null</span></samp>"), "", ""},
      {body("<pre><span>NULL</span></pre><p><span>NULL</span></p>"), "shown on the page: <span>NULL</span>", ""},
      // Headings and cells are shown text: a heading that reads NULL is
      // reported like any other element.
      {body("<h1>NULL</h1>"), "shown on the page: <h1>NULL</h1>", ""},
      {body("<span>null</span><div>${price}</div>"), "shown on the page: ${price}", ""},
      {body("<script>var a = '{{ x }}';</script><pre>{{ y }}</pre><code>[object Object]</code>"), "", ""},
      {body("<p>%%FIRST_NAME%%</p>"), "shown on the page: %%FIRST_NAME%%", ""},
      // The first element in document order that holds nothing but the
      // word: a comment or processing instruction inside makes it no leaf.
      {body("<span><!-- c --></span><span>null<!-- c --></span><span>tbd<?pi x?></span><b>null</b>"),
       "shown on the page: <b>null</b>", ""},
      {body("<p><span>x</span></p><em> TODO </em><b>todo</b>"), "shown on the page: <em>TODO</em>", ""},
      {body("<textarea>null</textarea><template><i>nan</i></template><noscript>fixme</noscript><u>FixMe</u>"),
       "shown on the page: <u>FixMe</u>", ""},
      {body(deep + "<i>undefined</i>"), "shown on the page: <i>undefined</i>", ""},
      // The word as strip() and lower() read it: Unicode white space
      // around it goes, ASCII control separators too; a letter that only
      // Unicode case maps is no ASCII word, and an entity is its character.
      {body("<b>\u00a0NULL\u2003</b>"), "shown on the page: <b>NULL</b>", ""},
      {body("<b>\x1c\x1fnan\x0b</b>"), "shown on the page: <b>nan</b>", ""},
      {body("<b>f\u0130xme</b><i>\u212abd</i><u>tbd\u200b</u><s>n&#117;ll</s>"), "shown on the page: <s>null</s>", ""},
      {body("<b>[Object  Object]</b><i>[OBJECT OBJECT]</i>"), "shown on the page: <i>[OBJECT OBJECT]</i>", ""},
      {body("<b>nulls</b><i>nul</i><u>\u00a0</u><p></p><q> todo\u00a0x</q>"), "", ""},
      {body("<style>null</style><code>x</code><code><b>nan</b></code><b>nan</b>"), "shown on the page: <b>nan</b>", ""},
      {body("<p>got [object Object]</p>"), "shown on the page: [object Object]", ""},
      {body("<p>{%- endif %}</p>"), "shown on the page: {%- endif %}", ""},
      {body("<p>{{</p><p>x}}</p>"), "shown on the page: {{x}}", ""},
      {body("<p>[object object] %A% 100%% {</p>"), "", ""},
  };
  for (const auto& c : cases) {
    Document d = Document::html(c.page);
    checks::base::Verdict v = ix::template_leak(&d);
    EXPECT_EQ(v.detail, c.want) << c.page;
    // An unset severity is compared as the empty string, which is how the cases write "no severity
    // of its own".
    EXPECT_EQ(v.severity.value_or(""), c.severity) << c.page;
  }
}

TEST(ExplicitLabel, RatingLabelsAndAgeGates) {
  // Each of the n words brings its own blank in front, so the result can be put straight behind
  // other text.
  auto words = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " word";
    return s;
  };
  // The question counts as six words. With 24 more the page has 30, with 393 it has 399 and is
  // still taken for a gate, and with 394 it has 400 and passes. The finding quotes the matched
  // phrase, without the question mark.
  const std::string gate = "Are you 18 years or older?";
  struct Case {
    std::string head, body;
    std::vector<std::string> headers;
    std::string want;
  };
  // The finding writes the element in one form, with a lower-case name and quoted values, however
  // the page wrote it. That is why the unquoted "Rating" of the first case is expected as this
  // string.
  const std::string meta = "<meta name=\"rating\" content=\"adult\">";
  const Case cases[] = {
      {"<meta name=Rating content=adult>", "x", {}, "labeled explicit (SafeSearch filters it): " + meta},
      {"<meta name=rating content=adult>",
       "x",
       {"RTA-5042-1996-1400-1577-RTA", "mature"},
       "labeled explicit (SafeSearch filters it): " + meta + ", Rating header: RTA-5042-1996-1400-1577-RTA"},
      {"<meta name=rating content=general>", "x", {}, ""},
      {"<meta name=\" rating\" content=adult>", "x", {}, ""},
      {"", "<p>" + gate + words(24) + "</p>", {},
       "answers with an age gate in place of the page (\"Are you 18 years or older\", 30 words of text): Google sees "
       "the gate, not the content, and cannot tell the page from an explicit one"},
      {"", "<p>" + gate + words(394) + "</p>", {}, ""},
      {"", "<p>" + gate + words(393) + "</p>", {},
       "answers with an age gate in place of the page (\"Are you 18 years or older\", 399 words of text): Google "
       "sees the gate, not the content, and cannot tell the page from an explicit one"},
  };
  for (const auto& c : cases) EXPECT_EQ(ix::explicit_label(doc(c.body, c.head), c.headers), c.want) << c.head << c.body;

  // Every phrasing the age-gate pattern accepts is found, in any case, and
  // with the long s its case folding reads as s: the words the text is
  // tested for before the pattern runs never leave one out.
  std::vector<std::string> phrases = {"age verification", "verify your age"};
  // The two numbers give 11 phrases each: eight that begin "are you", two "must be" and one
  // "only". With the two above, four on birth dates, ten on confirming and two on legal age that
  // makes 40 phrases, and 160 checks in four forms.
  for (const std::string n : {"18", "21"}) {
    for (const std::string y : {"", " years"})
      for (const std::string t : {"", " or older", " years old", " years of age"})
        phrases.push_back("are you " + n + y + t);
    for (const std::string l : {"", "at least "}) phrases.push_back("must be " + l + n);
    phrases.push_back(n + "+ only");
  }
  for (const std::string b : {"date of birth", "birth date", "birthdate", "birthday"})
    phrases.push_back("enter your " + b);
  for (const std::string t : {"", "that "})
    for (const std::string a : {"of legal age", "over 18", "over 21", "18 or older", "21 or older"})
      phrases.push_back("confirm " + t + "you are " + a);
  for (const std::string d : {"", "drinking "}) phrases.push_back("of legal " + d + "age to enter");
  size_t tried = 0;
  for (const auto& p : phrases) {
    const std::string upper = core::text::upper(p);
    std::string mixed = p, long_s;
    // Taking single characters from the upper-case copy works because the phrases are plain ASCII,
    // so both strings have the same length and the same places.
    for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = upper[i];
    // Each s is replaced by U+017F, two bytes in UTF-8, so the text is built anew and not changed
    // in place. A quick byte search for a word with an s in it would miss this form.
    for (char ch : p) long_s += ch == 's' ? std::string("\u017F") : std::string(1, ch);
    for (const auto& form : {p, upper, mixed, long_s}) {
      const std::string got = ix::explicit_label(doc("<p>Hello. " + form + " now</p>"), {});
      // rfind with start 0 can match at the very beginning alone, so this is a prefix test. The
      // word count and quoted phrase in the rest of the finding vary and are not compared.
      EXPECT_EQ(got.rfind("answers with an age gate", 0), 0u) << form;
      ++tried;
    }
  }
  EXPECT_EQ(tried, 4 * phrases.size());
  // Each of these is one small step away from an accepted phrase: a blank lost or added, another
  // number, a hyphen, a letter missing or a word left out. None may count as a gate.
  for (const std::string near : {"are you18", "must be 17", "18 + only", "age-verification", "enter you birthday",
                                 "confirmed you are 21", "legal age to enter"})
    EXPECT_EQ(ix::explicit_label(doc("<p>" + near + "</p>"), {}), "") << near;
}

TEST(Soft404, NotFoundPhrasesInTitleAndH1) {
  struct Case {
    const char* head;
    const char* body;
    const char* phrase;  // "" for a pass
  };
  // The phrase is quoted as the page wrote it, its case and inner blanks kept. "error 4040" and
  // "404s" pass because the number must stand by itself, and the h2 and paragraph case passes
  // because those elements are not read. A phrase split by a b element passes as well: its texts
  // are joined with a blank, which leaves "page  not  found" with double blanks.
  const Case cases[] = {
      {"<title>Page Not Found</title>", "", "Page Not Found"},
      {"", "<h1>404 Not Found</h1>", "404 Not Found"},
      {"<title>Error 404</title>", "", "Error 404"},
      {"<title>error404</title>", "", "error404"},
      {"<title>ERROR   404</title>", "", "ERROR   404"},
      {"<title>error 4040</title>", "", ""},
      {"<title>404s</title>", "", ""},
      {"<title>It doesn\xE2\x80\x99t exist</title>", "", "doesn\xE2\x80\x99t exist"},
      {"<title>Nothing was found</title>", "", "Nothing was found"},
      {"<title>No results found</title>", "", "No results found"},
      {"<title>no result found</title>", "", ""},
      {"<title>Shop</title>", "<h1>page <b>not</b> found</h1>", ""},
      {"<title>Shop</title>", "<h2>Page not found</h2><p>not found</p>", ""},
      {"<title>Shop</title>", "<h1>Welcome</h1><h1>Item not found in stock</h1>", "not found"},
  };
  for (const auto& c : cases) {
    std::string want = *c.phrase ? std::string("phrase \"") + c.phrase + "\" in the title or H1 of a 200 page" : "";
    EXPECT_EQ(ix::soft_404(doc(c.body, c.head)), want) << c.head << c.body;
  }
}

// The title and H1 texts read from the element list are those the
// expression selects, each document parsed on its own.
TEST(Soft404, TitleAndH1TextsAreThoseTheExpressionSelects) {
  // Text 3,000 elements deep inside a heading still has to be found as that heading's text.
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<div>";
  const std::string cases[] = {
      "<html><head><title>A <b>b</b> c</title></head><body><h1>x<span>y<em>z</em></span>w</h1></body></html>",
      "<TITLE>Upper</TITLE><H1>Case &amp; entity</H1><h1></h1><h1><!-- c -->after<?pi x?></h1>",
      "<h1>outer<h1>inner</h1>tail</h1><h1>x<div><h1>nested</h1></div></h1>",
      "<svg><title>in svg</title><h1>h1 in svg</h1></svg><math><title>in math</title></math><title>t2</title>",
      "<template><h1>in template</h1></template><noscript><h1>in noscript</h1></noscript>",
      "<h1>" + deep + "deep</h1>",
      "<p>no heading</p>",
      "<title>one</title><title>two</title><h1>\xC3\xA9t\xC3\xA9</h1></html><h1>after the end</h1>",
      "<h1><script>s()</script><style>p{}</style><textarea>t</textarea></h1>",
  };
  // A union of node sets holds each text node once and in document order. The text of a heading
  // nested in another heading is therefore expected once, though it lies under two h1 elements.
  const std::string expr = std::string(checks::base::TITLE) + "//text() | //h1//text()";
  for (const auto& body : cases) {
    const Document mine = Document::html(body), theirs = Document::html(body);
    EXPECT_EQ(ix::title_h1_text(mine), core::text::join(theirs.xpath_strings(expr), " ")) << body.substr(0, 200);
  }
  // Generated pages with headings and titles nested in each other, in svg
  // and math, and in code.
  std::mt19937 rng(404);
  for (int i = 0; i < 400; ++i) {
    const std::string body = random_markup(rng);
    const Document mine = Document::html(body), theirs = Document::html(body);
    ASSERT_EQ(ix::title_h1_text(mine), core::text::join(theirs.xpath_strings(expr), " ")) << body;
  }
  // An XML document has neither an html nor a head element, and its title and h1 are read all the
  // same.
  const Document xml = Document::xml("<r><title>x</title><h1>y</h1></r>");
  EXPECT_EQ(ix::title_h1_text(xml), "x y");
}

TEST(Tags, TagTextAndIdentifiers) {
  EXPECT_EQ(ix::tag_text("<p>nothing</p>"), "");
  // Lines without an identifier are dropped and the kept ones joined by a plain newline. The input
  // is split at CR LF, at the vertical tab and at U+2028, so "b" is a line of its own and falls
  // away, while "UA-2" and "GTM-3" are kept as two lines.
  EXPECT_EQ(ix::tag_text("a\nG-1 x\r\nb\x0bUA-2\xe2\x80\xa8GTM-3\n\xff"), "G-1 x\nUA-2\nGTM-3");
  const auto& T = ix::tables();
  // These patterns tell a load from a mention: the script address or the config call counts as
  // loading an identifier, while the bare identifier elsewhere in the text only names it.
  const core::regex::Regex gtag(R"(gtag/js\?id=(G-[A-Z0-9]+|UA-[\d-]+))");
  const core::regex::Regex config(R"(['"]config['"]\s*,\s*['"](G-[A-Z0-9]+|UA-[\d-]+))");
  const core::regex::Regex gtm(R"(gtm\.js\?id=(GTM-[A-Z0-9]+))");
  struct Case {
    std::string text;
    bool gtm;
    std::string want;
  };
  // Two loads of one identifier are reported with their number, and two different identifiers are
  // reported together. An identifier named twice more but loaded once passes. Lower-case forms are
  // no identifiers, nor are those that stand in a URL fragment or run on into a longer name.
  const Case cases[] = {
      {"<script src=gtag/js?id=G-AB12CD34></script>\n<script src=gtag/js?id=G-AB12CD34></script>", false,
       "Google Analytics G-AB12CD34 loaded 2 times"},
      {"gtag('config', 'G-AB12CD34'); gtag('config', 'UA-1234567-1');", false,
       "2 Google Analytics IDs: G-AB12CD34, UA-1234567-1"},
      {"gtag/js?id=G-ABC12 gtag/js?id=G-ABC12", false, "Google Analytics G-ABC12 loaded 2 times"},
      {"g-ab12cd34 ua-1234567-1", false, ""},
      {"G-AB12CD34 named twice G-AB12CD34, loaded once gtag/js?id=G-AB12CD34", false, ""},
      {"gtm.js?id=GTM-AB12CD gtm.js?id=GTM-AB12CD", true, "Tag Manager GTM-AB12CD loaded 2 times"},
      {"GTM-AB12CD GTM-XY98ZW", true, "2 Tag Manager IDs: GTM-AB12CD, GTM-XY98ZW"},
      // Anchors of a reference manual: heads of longer names, URL fragments.
      {"<a href=\"GPollableInputStream.html#G-POLLABLE-RETURN-WOULD-BLOCK:CAPS\">x</a> "
       "<a name=\"G-DESKTOP-APP-INFO:CAPS\"></a> <a name=\"G-MEMORY:CAPS\"></a>",
       false, ""},
      {"<a href=\"gio.html#G-RESOLVER\">a</a> <a href='#UA-1234567-1'>b</a>", false, ""},
      {"<a href=\"#GTM-AB12CD\">GTM-XY98ZW-Foo</a>", true, ""},
      // An id followed by a digit, or a "-" and no letter, still stands whole;
      // a "#" earlier in another attribute does not reach it.
      {"gtag('config', 'G-AB12CD34-2'); x#y 'UA-1234567-1'", false, "2 Google Analytics IDs: G-AB12CD34, UA-1234567-1"},
      {"G-AB12CD34: G-ZZ12CD34-", false, "2 Google Analytics IDs: G-AB12CD34, G-ZZ12CD34"},
  };
  for (const auto& c : cases) {
    // Tag Manager has one way of being loaded and Analytics two, so the flag picks the identifier
    // pattern, the loader patterns and the product name together.
    std::string got = c.gtm ? ix::tag_ids(c.text, T.GTM_ID, {&gtm}, "Tag Manager")
                            : ix::tag_ids(c.text, T.GA_ID, {&gtag, &config}, "Google Analytics");
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(CanonicalAttributes, RestrictingExtraAndFragment) {
  using Params = std::vector<std::map<std::string, std::string, std::less<>>>;
  struct Case {
    std::string head;
    Params header;
    std::string bad, extra, frag;
  };
  // bad lists the attributes that restrict a canonical, from the elements and from the Link
  // header; extra looks at the elements alone and also takes class and id. Names from several
  // canonical elements are merged and sorted, so type on one and media on the other give "media,
  // type". A rel value joined by a tab is not read as canonical.
  const Case cases[] = {
      {"<title>t</title>", {}, "", "", ""},
      {"<link rel=canonical href=/a hreflang=en>", {}, "canonical carries hreflang", "canonical carries hreflang", ""},
      {"<link rel=canonical href=/a type=x><link rel=CANONICAL href=/b media=y>", {}, "canonical carries media, type",
       "canonical carries media, type", ""},
      {"<link rel=canonical href=/a lang=en>", {{{"rel", "canonical"}, {"type", "text/html"}}},
       "canonical carries lang; Link header canonical carries type", "canonical carries lang", ""},
      {"<link rel=\"canonical\tx\" href=/a hreflang=en>", {}, "", "", ""},
      {"<link rel=canonical href=/a id=c class=k>", {}, "", "canonical carries class, id", ""},
      {"<link rel=canonical href=\"/a#top\"><link rel=canonical href=\"#b\">", {}, "", "",
       "canonical with a #fragment: /a#top"},
      {"<link rel=canonical href=\"#only\">", {}, "", "", "canonical with a #fragment: #only"},
  };
  for (const auto& c : cases) {
    Document d = doc("x", c.head);
    EXPECT_EQ(ix::bad_attrs(d, c.header), c.bad) << c.head;
    EXPECT_EQ(ix::extra_attrs(d), c.extra) << c.head;
    EXPECT_EQ(ix::canon_fragment(d), c.frag) << c.head;
  }
  // The name is matched in whatever case and written in lower case in the finding. A blank inside
  // the quotes makes it another name, as the second check shows.
  EXPECT_EQ(ix::fragment_meta(doc("x", "<meta name=FRAGMENT content=!>")),
            "meta name=fragment content=! (old AJAX crawling scheme)");
  EXPECT_EQ(ix::fragment_meta(doc("x", "<meta name=\" fragment\" content=!>")), "");
}

TEST(CanonicalAttributes, ElementReadsSelectWhatTheirExpressionsSelect) {
  const char* rels[] = {"canonical",  "Canonical",    "CANONICAL",   "alternate canonical", " canonical ",
                        "canonicalx", "canonical\tx", "x-canonical", "can\xC3\xB3nical",    ""};
  const char* names[] = {"fragment", "FRAGMENT", "Fragment ", "fragments", "fr\xC3\xA1gment"};
  std::string head;
  for (const char* r : rels) head += "<link rel=\"" + std::string(r) + "\" href=/c>";
  head += "<link href=/no-rel>";
  const Document d = doc("<p><link rel=canonical href=/in-body></p>", head);
  const auto want = d.xpath("//link[contains(concat(' ',translate(@rel,'CANONICAL','canonical'),' '),' canonical ')]");
  // Five of the listed rel values match: the three spellings of the bare word, "alternate
  // canonical" and the one with blanks around it. The link in the body is the sixth. Fixing the
  // number keeps the comparison below from passing on two empty lists.
  EXPECT_EQ(want.size(), 6u);
  EXPECT_EQ(ix::canon_el(d), want);
  // Each name gets a document of its own, because fragment_meta answers for the document as a
  // whole and would not tell which element it found. The expression matches the first two names
  // and none of the others.
  for (const char* n : names) {
    const Document m = doc("", "<meta name=\"" + std::string(n) + "\" content=!>");
    const bool expr = !m.xpath("//meta[translate(@name,'FRAGMENT','fragment')='fragment']").empty();
    EXPECT_EQ(!ix::fragment_meta(m).empty(), expr) << n;
  }
}

TEST(BaseOther, BaseElementsThatSendLinksElsewhere) {
  const std::string u = "https://farm.test/a/b.html";
  // The href is 110 characters long: 20 up to the folder and 90 more. The finding cuts the href to
  // 80 but gives the resolved address whole.
  const std::string long_href = "https://farm.test/a/" + std::string(90, 'x');
  struct Case {
    std::string head, body, want;
  };
  // There are two kinds of finding. A base in another folder or on another host sends relative
  // links away. A base in the page's own folder leaves those alone, but a link such as #top then
  // leads to /a/ and not to /a/b.html. The hash-bang link is not counted, so four links give 3. A
  // base without an href, or with a blank one, changes nothing.
  const Case cases[] = {
      {"<base href=\"/\">", "", "base href / sends relative links to https://farm.test/, not the page's own folder /a/"},
      {"<base href=\"/a/\">", "<a href=#top>1</a><a href=' #x'>2</a><a href=#y>3</a><a href=#!z>4</a>",
       "base href /a/: the page's 3 #fragment links resolve to https://farm.test/a/, not to this page"},
      {"<base href=\"/a/\">", "<a href=#!z>4</a><a href=/p>5</a>", ""},
      {"<base href=\"https://other.test/a/\">", "",
       "base href https://other.test/a/ sends relative links to https://other.test/a/, not the page's own folder /a/"},
      {"<base target=_blank>", "", ""},
      {"<base href=\"  \">", "", ""},
      {"<base href=\"" + long_href + "\">", "<a href=#top>1</a>",
       "base href " + long_href.substr(0, 80) + ": the page's 1 #fragment links resolve to " + long_href +
           ", not to this page"},
  };
  for (const auto& c : cases) EXPECT_EQ(ix::base_other(u, doc(c.body, c.head)), c.want) << c.head << c.body;
}

TEST(UrlRules, ParametersPathsAndCharacters) {
  using P = std::vector<std::pair<std::string, std::string>>;
  // The first question mark alone starts the query, so the second one stays inside the value. In
  // the next line the tab is removed from the name and the fragment is cut off before the query is
  // split.
  EXPECT_EQ(ix::qs("https://f.test/p?a=1?b=2"), (P{{"a", "1?b=2"}}));
  EXPECT_EQ(ix::qs("https://f.test/p?a\t=1#x=2"), (P{{"a", "1"}}));
  EXPECT_EQ(ix::qs("https://f.test/p"), P{});
  const std::string S = "https://f.test";
  // The origin has 17 characters; with the slash and 97 letters the URL has exactly 115, the
  // longest that passes. One more letter gives the 116 that the long_url case expects.
  const std::string u115 = S + "/" + std::string(115 - S.size() - 1, 'a');
  struct Case {
    std::string u;
    std::string (*fn)(std::string_view);
    std::string want;
  };
  // Empty parameters do not count, so "a=1&&b=2&c=3" has three and passes, while one name given
  // four times counts as four. Page parameters need a number as value. A path repeat must follow
  // directly: /a/b/a passes. Of two repeats the shorter is named, /c/ before /b/a/, and a repeat
  // of numbers alone, as in a date, passes.
  const Case cases[] = {
      {S + "/p?a=1?b=2", ix::question_marks, "2 question marks"},
      {S + "/p?a=1", ix::question_marks, ""},
      {S + "/p?a&b&c&d", ix::many_params, "4 parameters"},
      {S + "/p?a=1&&b=2&c=3", ix::many_params, ""},
      {S + "/p?a=1&a=2&a=3&a=4", ix::many_params, "4 parameters"},
      {S + "/p?a=1&a=2&a=3&a=4", ix::repeated_params, "repeated parameters: a"},
      {S + "/p?A=1&a=2", ix::repeated_params, ""},
      {S + "/p?x=1&y=2&x=3&y=4&x=5", ix::repeated_params, "repeated parameters: x, y"},
      {S + "/p?page=2", ix::page_param, "paginated parameter URL"},
      {S + "/p?a=1&PG=7", ix::page_param, "paginated parameter URL"},
      {S + "/p?Paged=10", ix::page_param, "paginated parameter URL"},
      {S + "/p?page=two", ix::page_param, ""},
      {S + "/p?pages=2", ix::page_param, ""},
      {S + "/p?mypage=2", ix::page_param, ""},
      {S + "/a//b", ix::double_slash, "double slash in the path"},
      {S + "/a/b//", ix::double_slash, "double slash in the path"},
      {S + "/a_b", ix::underscore, "underscore in the path"},
      {S + "/a?b_c=1", ix::underscore, ""},
      {u115, ix::long_url, ""},
      {u115 + "b", ix::long_url, "URL 116 characters"},
      {S + "/a%2Cb", ix::punctuation, "punctuation in the path: ,"},
      {S + "/a,b;c,d!e'f", ix::punctuation, "punctuation in the path: !',;"},
      {S + "/-a/b", ix::stray_hyphen, "stray hyphen in /-a"},
      {S + "/a-/b", ix::stray_hyphen, "stray hyphen in /a-"},
      {S + "/x/a--b", ix::stray_hyphen, "stray hyphen in /a--b"},
      {S + "/a-b//c", ix::stray_hyphen, ""},
      {S + "/shop/shop/item", ix::rep_path, "path repeats /shop/"},
      {S + "/a/b/a", ix::rep_path, ""},
      {S + "/a/b/a/b/", ix::rep_path, "path repeats /a/b/"},
      {S + "/b/a/b/a/c/c", ix::rep_path, "path repeats /c/"},
      {S + "/2024/01/2024/01/post", ix::rep_path, ""},
      {S + "/a/1/a/1", ix::rep_path, "path repeats /a/1/"},
      {S + "/x//x", ix::rep_path, "path repeats /x/"},
      {S + "/Shop/shop", ix::rep_path, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.u), c.want) << c.u;

  using V = std::vector<std::string>;
  // Unlike rep_path, this lists the single segments that occur more than once anywhere in the
  // path, sorted. Numeric segments are left out, the superscript two among them, so /a/1/a/1 gives
  // just "a".
  EXPECT_EQ(ix::repeated(S + "/b/a/b/a/c/c"), (V{"a", "b", "c"}));
  EXPECT_EQ(ix::repeated(S + "/2024/01/2024/01/post"), V{});
  EXPECT_EQ(ix::repeated(S + "/a/1/a/1"), V{"a"});
  EXPECT_EQ(ix::repeated(S + "/\xC2\xB2/\xC2\xB2"), V{});
  const auto& T = ix::tables();
  // The names come back as written, in the order of the URL and with repeats. They are decoded
  // before the match: %71 is q, and "sid%0A" below becomes sid with a newline and still counts.
  // "filtered" and "sessid" are near misses that stay out.
  EXPECT_EQ(ix::names_matching(S + "/s?q=shoes&q=boots", T.SEARCH), (V{"q", "q"}));
  EXPECT_EQ(ix::names_matching(S + "/s?filter_colour=1&Filters=2&filtered=3&%71=4&q+x=5", T.SEARCH),
            (V{"filter_colour", "Filters", "q"}));
  EXPECT_EQ(ix::names_matching(S + "/s?sort=asc&Order=desc", T.SORT), (V{"sort", "Order"}));
  EXPECT_EQ(ix::names_matching(S + "/s?ASPSESSIONIDQQGGRRTT=1&JSESSIONID=2&sessid=3&sid%0A=4", T.SESSION),
            (V{"ASPSESSIONIDQQGGRRTT", "JSESSIONID", "sid\n"}));

  // The blanks around the href are dropped, the empty parameter between the two ampersands is
  // skipped, and a name without an equals sign gets an empty value. The fragment does not run into
  // it.
  EXPECT_EQ(ix::href_q(" /a?UTM_Source=x&&b#f=1 "), (P{{"UTM_Source", "x"}, {"b", ""}}));
  struct Raw {
    const char* h;
    bool want;
  };
  // Raw bytes count in the path, the query and the fragment. They do not count in a mailto link or
  // in the host name. The address with the unclosed bracket is no valid URL and is still reported.
  const Raw raws[] = {{"/caf\xC3\xA9", true},           {"/caf%C3%A9", false}, {"mailto:J\xC3\xB6rg@x.test", false},
                      {"https://b\xC3\xBC" "cher.test/a", false}, {"/a?q=\xC3\xA9", true},  {"/a#\xC3\xA9", true},
                      {"http://[x\xC3\xA9/", true},          {"", false}};
  for (const auto& r : raws) EXPECT_EQ(ix::raw_non_ascii(r.h), r.want) << r.h;
}

// ---- small crawls ----

const std::string S = "https://farm.test";

// The head comes first here, the body second. The two arguments can be swapped without a compile
// error.
std::string page(const std::string& head, const std::string& body = "") {
  return "<!DOCTYPE html><html><head><title>T</title>" + head + "</head><body>" + body + "</body></html>";
}

// Only the indexation group is run, on a crawl folder that must already be finished. The thread
// count is a parameter so that a test can ask for the same findings from one worker and from
// several.
Json run(const std::filesystem::path& folder, int threads = 1) {
  return vekra_test::run_group(vekra_test::only_group("indexation"), "indexation", folder, threads);
}

// The reference points into results, so a caller may pass a temporary only if it uses the answer
// within the same expression, as findings(rule(run(folder), id)) does. A missing rule fails the
// test and yields a static null value.
const Json& rule(const Json& results, const std::string& id) {
  for (const auto& r : results)
    if (r["id"] == id) return r;
  static const Json none;
  ADD_FAILURE() << id << " missing";
  return none;
}

// The rows are copied as URL and detail, in the order the run gave them. Comparing two lists
// therefore checks that order too.
std::vector<std::pair<std::string, std::string>> findings(const Json& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : r["findings"]) out.emplace_back(f[0].get<std::string>(), f[1].get<std::string>());
  return out;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

TEST(Pagination, LoopsChainsAndSeries) {
  auto folder = vekra_test::fresh_dir("indexation_pagination");
  {
    // The fixture and the database handle live in a block of their own, so both are closed before
    // the run opens the folder.
    vekra_test::CrawlFixture f(folder, S + "/");
    f.setting("links_done", "1");
    auto next = [&](const std::string& from, const std::string& to, const std::string& more = "") {
      f.page({.url = S + from, .body = page("<link rel=next href=\"" + to + "\">" + more)});
    };
    f.page({.url = S + "/", .body = page("")});
    // /a and /b point at each other, and /c leads into that loop from outside: /c, /a, /b and back
    // to /a makes 3 steps, with /a named as the place returned to and not /c.
    next("/a", "/b");
    next("/b", "/a");
    next("/c", "/a");
    next("/self", "/self");
    // A straight chain of 300 pages, whose last link names a page that was not added. It does not
    // return, so none of its pages may be reported.
    for (int i = 1; i <= 300; ++i) next("/s" + std::to_string(i), "/s" + std::to_string(i + 1));
    // The last page points back to the one before it. From /l2 it takes 197 steps to reach /l199
    // and two more to come back, 199 in all; from /l1 it takes 200 and the loop is not reported,
    // which pins how far a chain is followed.
    for (int i = 1; i <= 200; ++i) next("/l" + std::to_string(i), "/l" + std::to_string(i == 200 ? 199 : i + 1));
    // A series: page 2 points back to page 1, which has no rel=next.
    f.page({.url = S + "/list", .body = page("")});
    f.page({.url = S + "/list?page=2",
            .body = page("<link rel=prev href=/list><link rel=next href=\"/list?page=3\">",
                         "<a href=\"/list?page=3\">3</a><a href=\"/list?page=4\">4</a>")});
    f.page({.url = S + "/list?page=3", .status = 404, .body = page("")});
    f.page({.url = S + "/list?page=4", .status = 500, .body = page("")});
    f.page({.url = S + "/blog/page/2/", .body = page(""), .canonical = S + "/blog/"});
    f.page({.url = S + "/blog/", .body = page("")});
    f.link(S + "/", S + "/blog/page/2/");
    f.link(S + "/list?page=2", S + "/list?page=3");
    f.link(S + "/list?page=2", S + "/list?page=4");
    f.finish();
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    // The row is written straight into the database, after finish(), to get a URL that the sitemap
    // names and for which there is no page.
    db.exec("INSERT INTO sitemap_entries(sitemap, url) VALUES('" + S + "/sitemap.xml', '" + S + "/cat?page=3')");
  }
  // The same crawl is judged with one worker and with eight, and both must give the same rows in
  // the same order.
  for (int threads : {1, 8}) {
    Json r = run(folder, threads);
    auto loops = findings(rule(r, "IN-103"));
    auto find = [&](const std::string& u) -> std::string {
      for (const auto& [url, d] : loops)
        if (url == S + u) return d;
      return "";
    };
    EXPECT_EQ(find("/a"), "rel=next chain returns to " + S + "/a after 2 steps");
    EXPECT_EQ(find("/b"), "rel=next chain returns to " + S + "/b after 2 steps");
    EXPECT_EQ(find("/c"), "rel=next chain returns to " + S + "/a after 3 steps");
    EXPECT_EQ(find("/self"), "rel=next chain returns to " + S + "/self after 1 steps");
    EXPECT_EQ(find("/s1"), "");
    EXPECT_EQ(find("/l1"), "");
    EXPECT_EQ(find("/l2"), "rel=next chain returns to " + S + "/l199 after 199 steps");
    EXPECT_EQ(find("/l200"), "rel=next chain returns to " + S + "/l200 after 2 steps");
    // The four are /a, /b, /c and /self; the 199 are /l2 to /l200. The total also shows that none
    // of the 300 pages of the straight chain is among them.
    EXPECT_EQ(loops.size(), 4u + 199u) << threads;

    EXPECT_EQ(findings(rule(r, "IN-098")),
              (Rows{{S + "/list?page=2", S + "/list?page=3 returns 404; " + S + "/list?page=4 returns 500"}}));
    EXPECT_EQ(findings(rule(r, "IN-099")),
              (Rows{{S + "/blog/page/2/", "page 2 canonicalizes to page 1 (" + S + "/blog/)"}}));
    auto recip = findings(rule(r, "IN-105"));
    ASSERT_FALSE(recip.empty());
    EXPECT_EQ(recip.front(), (std::pair<std::string, std::string>{S + "/a", "rel=next " + S + "/b has no rel=prev back"}));
    // The chain pages above have no rel=prev either and fill this rule's list, so the row of the
    // series is searched for. The flag stays false if there is no such row.
    bool series = false;
    for (const auto& [u, d] : recip)
      if (u == S + "/list?page=2") series = d == "rel=prev " + S + "/list has no rel=next back";
    EXPECT_TRUE(series);
    auto nx = findings(rule(r, "IN-104"));
    EXPECT_EQ(std::count_if(nx.begin(), nx.end(), [&](const auto& p) { return p.first == S + "/list?page=2"; }), 0);
    // The inlink given to /blog/page/2/ above keeps it off this list. Page 2 of /list got none,
    // and /cat is known from the sitemap row alone, which its finding says.
    auto later = findings(rule(r, "IN-107"));
    EXPECT_EQ(later, (Rows{{S + "/cat?page=3", "paginated URL with 0 internal <a href> inlinks; known only from "
                                               "rel=next/prev or the sitemap, so the crawl never fetched it"},
                           {S + "/list?page=2", "paginated URL with 0 internal <a href> inlinks"}}));
  }
}

TEST(SearchForms, CrawlableGetFormsOnlyOncePerAction) {
  auto folder = vekra_test::fresh_dir("indexation_forms");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    f.setting("robots_status", "200");
    // The rule must read this text: the form to /closed passes only because its results are
    // disallowed here.
    f.setting("robots_txt", "User-agent: *\nDisallow: /closed\n");
    // The method is put directly behind the closing quote of the action, so it must begin with a
    // blank, as " method=post" does.
    auto form = [](const std::string& action, const std::string& field = "<input name=q>", const char* method = "") {
      return "<form action=\"" + action + "\"" + method + ">" + field + "</form>";
    };
    f.page({.url = S + "/", .body = page("", form("/search"))});
    f.page({.url = S + "/b", .body = page("", form("/search") + form("/search"))});
    // None of the three forms on this page is at fault: /closed is disallowed, /hidden has a
    // crawled result that says noindex (added below), and /post is no GET form.
    f.page({.url = S + "/c", .body = page("", form("/closed") + form("/hidden") + form("/post", "<input name=q>",
                                                                                        " method=post"))});
    // Only the first form counts. The second has no text field, the third goes to another host,
    // and the fourth differs from the start URL in its scheme, which makes it another origin.
    f.page({.url = S + "/d", .body = page("", form("/find?lang=en", "<input type=search name=term>") +
                                                  form("/nofield", "<input type=checkbox name=c>") +
                                                  form("https://other.test/s") + form("http://farm.test/s"))});
    f.page({.url = S + "/hidden?q=shoes", .body = page("<meta name=robots content=noindex>"), .robots = "noindex"});
    f.finish();
  }
  Json r = run(folder);
  const std::string tail = " makes crawlable result URLs (not disallowed, and no crawled result says noindex), on ";
  // There is one row per action, in the order of the actions: /find comes before /search, although
  // /d sorts after the start page. The form that /b holds twice adds one page, so /search is on 2
  // pages.
  EXPECT_EQ(findings(rule(r, "IN-072B")), (Rows{{S + "/d", "GET form to " + S + "/find?lang=en" + tail + "1 HTML page"},
                                                {S + "/", "GET form to " + S + "/search" + tail + "2 HTML pages"}}));
  EXPECT_EQ(rule(r, "IN-072B")["judged"], 5);
}

// The page facts of one page of a built crawl, as the page pass makes
// them, with the document and the texts they were made from.
struct FactsOf {
  // Members are initialised in the order they are declared, and the document needs the crawl and
  // the URL before it. The facts are made in the body, when the text pool exists. A page without a
  // document leaves got at its default, so tests check d first.
  FactsOf(const std::filesystem::path& folder, const std::string& url)
      : c(folder, checks::base::Crawl::Open::read_only), u(url), d(c.doc(u)) {
    if (d) got = ix::page_facts(c, u, d.get(), texts, home);
  }
  checks::base::Crawl c;
  const std::string u;
  // This must be the origin of the start URL that the fixtures are built with; what counts as
  // belonging to the site is measured against it.
  const ix::Origin home = ix::origin(S + "/");
  checks::base::DocPtr d;
  core::text::LockedPool texts;
  ix::Facts got;
};

// Words kept in a pool text are read back whatever the text's alignment,
// and the ascending lists of equal pages share one text.
TEST(PageFacts, WordsKeptInThePoolReadBackAtAnyAlignment) {
  // The values include zero, two neighbours, the first number with the top bit set and the largest
  // one. A read that took them as signed would put the last two before zero and break the
  // ascending order.
  const std::vector<uint32_t> words = {0, 7, 8, 0x80000000u, 0xFFFFFFFFu};
  std::string bytes(ix::Words::bytes_of(words));
  for (size_t shift = 0; shift < 4; ++shift) {
    // One to three bytes in front move the words off a four-byte boundary. The string is held in a
    // variable because Words reads through a view into it.
    const std::string held = std::string(shift, 'x') + bytes;
    const ix::Words w(std::string_view(held).substr(shift));
    ASSERT_EQ(w.size(), words.size()) << shift;
    EXPECT_EQ(w.list(), words) << shift;
    for (uint32_t v : words) EXPECT_TRUE(w.holds(v)) << v;
    // Each of these lies next to a kept value, where a search that is off by one would go wrong.
    for (uint32_t v : {1u, 6u, 9u, 0x7FFFFFFFu, 0xFFFFFFFEu}) EXPECT_FALSE(w.holds(v)) << v;
  }
  EXPECT_FALSE(ix::Words().holds(0));
  core::text::LockedPool texts;
  // The pool gives equal bytes the same number, however the two strings came about.
  EXPECT_EQ(texts.add(ix::Words::bytes_of(words)), texts.add(bytes));
}

TEST(PageFacts, OneWalkReadsWhatTheSelectingExpressionsSelect) {
  auto folder = vekra_test::fresh_dir("indexation_page_facts");
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<div>";
  // An image, an id and a rel=next link are placed under 3,000 open divs, so that the one walk has
  // to carry on to the bottom.
  deep += "<img src=deep.png id=deep><link rel=next href=/deep>";
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    // Near misses stand between the real ones: "style sheet" and "next " must not match,
    // "STYLESHEETS" must, since the test is for a part of the value. A link without an href gives
    // nothing. The two script addresses of blanks, one of them in wide Unicode blanks, count as
    // empty.
    const std::string head =
        "<base href=\"/dir/\"><link rel=\"StyleSheet\" href=a.css><link rel=\"alternate stylesheet\" href=b.css>"
        "<link rel=stylesheet><link rel=\"style sheet\" href=no.css><link rel=STYLESHEETS href=c.css>"
        "<link rel=NEXT href=/n1><link rel=\"next \" href=/no><link rel=Prev href=/p1><link rel=next>"
        "<link rel=next href=\"  \"><script src=j.js></script><script src=\" \"></script>"
        "<script src=\"&#xa0;&#x3000;\"></script>";
    const std::string body =
        "<img src=i.png><img><img src=\"\"><IMG SRC=I2.png><p id=\"x&amp;y\">p</p><a name=n href=#n>n</a>"
        "<a id=b name=b2>b</a><template><img src=t.png id=t></template>"
        "<form action=/s><input name=q></form><form method=post action=/x><input name=q></form>" +
        deep;
    // The last image follows the closing html tag. The parser still takes it into the tree, so its
    // address and its id are expected among the facts.
    f.page({.url = S + "/p", .body = page(head, body) + "<img src=after.png id=after>"});
    f.finish();
  }
  FactsOf p(folder, S + "/p");
  auto& [c, u, home, d, texts, got] = p;
  ASSERT_TRUE(d);
  ASSERT_TRUE(got.tree);
  const auto resources = ix::resources(c, u, *d);

  const std::string base = c.base_of(u, *d);
  const char* res[] = {"//img/@src", "//script/@src",
                       "//link[contains(translate(@rel,'STYLESHEET','stylesheet'),'stylesheet')]/@href"};
  // The scripts come to 1, as two of the three addresses are blank. The style sheets are a.css,
  // b.css and c.css. The images are i.png and I2.png besides the three named at the side.
  const size_t counts[] = {5, 1, 3};  // t.png, deep.png and after.png among the images
  for (size_t k = 0; k < 3; ++k) {
    // A set gives the distinct addresses in sorted order, which is also the form resources() must
    // return, so the lists can be compared directly.
    std::set<std::string> want;
    for (const auto& v : d->xpath_strings(res[k]))
      if (!core::text::strip(v).empty())
        if (std::string n = checks::base::normalize(v, base); !n.empty()) want.insert(n);
    EXPECT_EQ(want.size(), counts[k]) << res[k];
    EXPECT_EQ(resources[k], std::vector<std::string>(want.begin(), want.end())) << res[k];
  }
  std::vector<uint32_t> ids;
  for (const auto& v : d->xpath_strings("//@id | //a/@name")) ids.push_back(core::text::crc32(v));
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // The seven are the ids x&y, b, t, deep and after and the anchor names n and b2. The name q of
  // the form fields is not among them, because names count on a elements alone.
  EXPECT_EQ(ids.size(), 7u);
  const ix::Facts::Read words = got.read(texts);
  EXPECT_EQ(words.ids().list(), ids);
  EXPECT_TRUE(ix::has_id(words.ids(), "x&y"));
  // A target that does not normalize stays in the list as an empty optional and is not dropped, so
  // the places of the others do not move.
  auto targets = [&](std::string_view rel) {
    std::vector<std::optional<std::string>> out;
    for (const auto& h : ix::relnp(*d, rel)) {
      std::string n = checks::base::normalize(h, base);
      out.push_back(n.empty() ? std::nullopt : std::optional<std::string>(n));
    }
    return out;
  };
  // The three are /n1, the blank address and /deep. "next " is another value, and the link without
  // an href has no attribute to select.
  EXPECT_EQ(targets("next").size(), 3u);
  auto strings = [](const std::vector<std::optional<std::string_view>>& v) {
    std::vector<std::optional<std::string>> out;
    for (const auto& t : v) out.push_back(t ? std::optional<std::string>(*t) : std::nullopt);
    return out;
  };
  const ix::Facts::Paging paging = words.paging();
  EXPECT_EQ(strings(paging.next), targets("next"));
  EXPECT_EQ(strings(paging.prev), targets("prev"));
  // The page has two forms and the facts keep one, because the other is sent by post. Its action
  // starts at the root, so the base element's /dir/ does not show in it.
  ASSERT_EQ(words.n_forms(), 1u);
  EXPECT_EQ(texts[words.form(0).action], S + "/s");
  EXPECT_EQ(texts[words.form(0).name], "q");
}

// A GET form's field is its first named input of no type, type "text" or
// type "search", as .//input[not(@type) or @type='text' or @type='search'].
TEST(SearchForms, TheFieldIsTheFirstNamedTextInputInTheForm) {
  // The type is compared with its case, so TEXT is passed over and "low" is the field. An empty
  // type is no missing type. A text input without a name is skipped for the next one that has a
  // name, and inputs before or after the form do not belong to it.
  const std::pair<const char*, const char*> cases[] = {
      {"<form action=/s><input name=q></form>", "q"},
      {"<form action=/s><input type=TEXT name=up><input type=text name=low></form>", "low"},
      {"<form action=/s><input type=\"\" name=e><input type=search name=s></form>", "s"},
      {"<form action=/s><input type=checkbox name=c><div><p><input name=deep></p></div></form>", "deep"},
      {"<form action=/s><input type=text><input type=text name=\"\"><input name=named></form>", "named"},
      {"<input name=before><form action=/s><input type=hidden name=h></form><input name=after>", ""},
      {"<form action=/s><INPUT NAME=Upper></form>", "Upper"},
  };
  auto folder = vekra_test::fresh_dir("indexation_form_fields");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    for (size_t i = 0; i < std::size(cases); ++i)
      f.page({.url = S + "/f" + std::to_string(i), .body = page("", cases[i].first)});
    f.finish();
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    FactsOf p(folder, S + "/f" + std::to_string(i));
    ASSERT_TRUE(p.d);
    std::string want;
    // The expected name is worked out from the expression on the first form of the page, in
    // document order, stopping at the first name that is not empty.
    for (const auto& in : p.d->root().find(".//form").xpath(".//input[not(@type) or @type='text' or @type='search']"))
      if (auto n = in.get("name"); n && !n->empty()) {
        want = *n;
        break;
      }
    // The listed name and the expression must agree first; otherwise a wrong case could pass
    // against facts that are wrong in the same way.
    EXPECT_EQ(want, cases[i].second) << cases[i].first;
    const ix::Facts::Read words = p.got.read(p.texts);
    // A form without a usable field is not kept at all, so the number of forms is 0 and form(0)
    // must not be read.
    ASSERT_EQ(words.n_forms(), want.empty() ? 0u : 1u) << cases[i].first;
    if (!want.empty()) {
      EXPECT_EQ(p.texts[words.form(0).name], want);
    }
  }
}

TEST(Fragments, BookmarksHashBangsAndWhiteSpace) {
  auto folder = vekra_test::fresh_dir("indexation_fragments");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    // Two fragment links miss: #Sec, because ids keep their case, and /other#nope. #top, the
    // hash-bangs and a bare text directive need no id, #sec with a text directive is judged as
    // #sec, and /nowhere was not crawled. Among the links with white space only /a b counts:
    // blanks at the ends and %20 are fine, and the other host is not judged.
    f.page({.url = S + "/",
            .body = page("", "<p id=sec>s</p><p id=\"caf\xC3\xA9\">c</p><a name=anchor>a</a>"
                             "<a href=#top>1</a><a href=#!x>2</a><a href=\"#caf%C3%A9\">3</a>"
                             "<a href=\"#sec:~:text=x\">4</a><a href=#anchor>5</a><a href=\"#:~:text=y\">6</a>"
                             "<a href=#Sec>7</a><a href=/other#nope>8</a><a href=/nowhere#x>9</a>"
                             "<a href=\"/a b\">w</a><a href=\" /ends \">e</a><a href=\"/a%20b\">p</a>"
                             "<a href=\"https://other.test/a b\">x</a><a href=\"/#!/shop\">h</a><a href=\"#! \">h2</a>")});
    f.page({.url = S + "/other", .body = page("")});
    // With this base the link #x leads to /other and not to the page itself, so it is looked up
    // among the ids of /other, which has none.
    f.page({.url = S + "/based", .body = page("<base href=/other>", "<a href=#x>x</a>")});
    f.finish();
  }
  Json r = run(folder);
  EXPECT_EQ(findings(rule(r, "IN-027B")),
            (Rows{{S + "/", "2 links to a #fragment with no matching id in the target's raw HTML, first #Sec"},
                  {S + "/based", "1 links to a #fragment with no matching id in the target's raw HTML, first #x "
                                 "(resolves against the page's <base> to " + S + "/other)"}}));
  EXPECT_EQ(findings(rule(r, "IN-025B")), (Rows{{S + "/", "1 link, first /a b"}}));
  EXPECT_EQ(findings(rule(r, "IN-075B")), (Rows{{S + "/", "2 links, first #!x"}}));
}

// A fragment finds its target as a browser looks it up: the fragment as
// written first, then percent-decoded as UTF-8, against the ids and the names
// of a elements, on the page itself and on another page alike.
TEST(Fragments, AnEscapedFragmentFindsTheIdAsWrittenOrDecoded) {
  struct Case {
    const char* target;  // the id or a name on the linked page
    const char* href;    // the link's fragment
    bool found;
  };
  const Case cases[] = {
      {"id=\"impl-BitOr%3CNonZeroU64%3E\"", "impl-BitOr%3CNonZeroU64%3E", true},  // as written
      {"id=\"impl-BitOr<NonZeroU64>\"", "impl-BitOr%3CNonZeroU64%3E", true},      // decoded
      {"id=\"caf\xC3\xA9\"", "caf%C3%A9", true},
      {"id=\"caf%C3%A9\"", "caf%C3%A9", true},
      {"id=\"a%20b\"", "a%20b:~:text=x", true},
      {"id=\"xA\"", "x%41", true},
      {"id=\"x%41\"", "xA", false},          // an id is not decoded
      {"id=\"a%20b\"", "a%2520b", true},     // decoded once: %25 is the %
      {"id=\"a b\"", "a%2520b", false},      // and only once
      {"name=\"n%2Fm\"", "n%2Fm", true},     // an a element's name
      {"id=\"IMPL<\"", "IMPL%3c", true},     // decoded, whatever the escape's case
      {"id=\"impl%3c\"", "impl%3C", false},  // as written, the escape's case kept
  };
  // The cases run twice, once with the link on the target page itself and once with the links
  // gathered on the start page.
  for (const bool same_page : {true, false}) {
    auto folder =
        vekra_test::fresh_dir(same_page ? "indexation_fragments_escaped_own" : "indexation_fragments_escaped");
    size_t want = 0;
    std::string links, targets;
    for (size_t i = 0; i < std::size(cases); ++i) {
      const std::string n = std::to_string(i);
      // Each case on a page of its own, so no two cases' ids meet.
      links += "<a href=\"/t" + n + "#" + cases[i].href + "\">" + n + "</a>";
      // Three of the cases are meant to miss: xA against the id x%41, the doubly escaped blank
      // against "a b", and impl%3C against impl%3c.
      want += cases[i].found ? 0 : 1;
    }
    {
      vekra_test::CrawlFixture f(folder, S + "/");
      f.page({.url = S + "/", .body = page("", same_page ? "" : links)});
      for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        const std::string own = same_page ? std::string("<a href=\"#") + cases[i].href + "\">x</a>" : "";
        // A name is a link target on an a element alone, so the cases with a name get an a element
        // and those with an id a paragraph.
        const std::string el = std::string(cases[i].target).rfind("name=", 0) == 0
                                   ? "<a " + std::string(cases[i].target) + ">t</a>"
                                   : "<p " + std::string(cases[i].target) + ">t</p>";
        f.page({.url = S + "/t" + n, .body = page("", el + own)});
      }
      f.finish();
    }
    Json r = run(folder);
    size_t misses = 0;
    for (const auto& row : findings(rule(r, "IN-027B"))) {
      SCOPED_TRACE(row.first);
      // The count must be a single digit for the text to begin at place 1. stoul below then reads
      // that digit and stops at the blank.
      EXPECT_EQ(row.second.find(" links to a #fragment"), 1u) << row.second;
      // The misses are added up because they are spread differently: three pages with one each
      // when pages link to themselves, one page with three when the links stand on the start page.
      misses += std::stoul(row.second);
    }
    EXPECT_EQ(misses, want) << (same_page ? "links to the page itself" : "links to other pages");
    // The cases that miss, one by one: on its own page each one is found at
    // fault exactly when its case says so.
    if (same_page)
      for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string u = S + "/t" + std::to_string(i);
        bool flagged = false;
        for (const auto& row : findings(rule(r, "IN-027B"))) flagged = flagged || row.first == u;
        EXPECT_EQ(flagged, !cases[i].found) << cases[i].target << " <- #" << cases[i].href;
      }
  }
}

// The page facts keep only the fragment links a rule can find at fault:
// each kept one is judged against its target's ids as the rule does.
TEST(Fragments, KeptLinksAreThoseWhoseTargetIsAnHtmlPageAndNotAHitOnTheSamePage) {
  auto folder = vekra_test::fresh_dir("indexation_fragments_kept");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    // The first three links reach the same id of this page, written in three ways, and must all be
    // dropped. The relative link with #sec is a trap: this page has that id, but the link goes to
    // /other, which has not.
    f.page({.url = S + "/",
            .body = page("",
                         "<p id=sec>s</p><p id=Caf>c</p>"
                         "<a href=#sec>hit</a><a href=\"" +
                             S +
                             "/#sec\">absolute hit</a><a href=/#sec>root hit</a>"
                             "<a href=#SEC>case miss</a><a href=#caf>case miss 2</a>"
                             "<a href=/doc.pdf#page=2>not HTML</a><a href=/gone#x>404</a><a href=/nowhere#x>outside</a>"
                             "<a href=https://other.test/#x>other site</a><a href=other#in>relative hit</a>"
                             "<a href=other#out>relative miss</a><a href=other#sec>miss of an id this page has</a>"
                             "<a href=/empty#x>no document</a>")});
    f.page({.url = S + "/other", .body = page("", "<p id=in>i</p>")});
    f.page({.url = S + "/doc.pdf", .ctype = "application/pdf", .body = "%PDF-1.4"});
    f.page({.url = S + "/gone", .status = 404});
    f.page({.url = S + "/empty", .body = ""});
    f.finish();
  }
  {
    FactsOf p(folder, S + "/");
    auto& [c, u, home, d, texts, got] = p;
    ASSERT_TRUE(d);
    std::vector<std::string> hrefs;
    const ix::Facts::Read words = got.read(texts);
    for (size_t i = 0; i < got.n_frags; ++i) {
      const ix::Facts::Frag fr = words.frag(i);
      hrefs.emplace_back(texts[fr.href]);
      // The facts hold the fragment as the checksum of the text after the #, as written in the
      // href.
      EXPECT_EQ(fr.fragment, core::text::crc32(hrefs.back().substr(hrefs.back().find('#') + 1))) << hrefs.back();
    }
    // Hits on the page itself and links to a PDF, a 404, an uncrawled URL or another site are
    // gone. other#in stays although it will turn out to be a hit, since that depends on the ids of
    // another page.
    EXPECT_EQ(hrefs, (std::vector<std::string>{"#SEC", "#caf", "other#in", "other#out", "other#sec", "/empty#x"}));
    EXPECT_EQ(c.url_of(words.frag(2).target), S + "/other");
  }
  Json r = run(folder);
  // Of the six kept links four are at fault. other#in finds its id, and /empty has no document
  // whose ids could be asked.
  EXPECT_EQ(findings(rule(r, "IN-027B")),
            (Rows{{S + "/", "4 links to a #fragment with no matching id in the target's raw HTML, first #SEC"}}));
}

// Resources robots.txt keeps out are counted in the page pass: each kind's
// distinct URLs after normalising, the first by text, only URLs of the site
// with the start URL's origin, the path's case kept.
TEST(BlockedResources, CountedOncePerDistinctUrlOfTheSiteWithItsCrawler) {
  auto folder = vekra_test::fresh_dir("indexation_blocked_resources");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    f.setting("robots_status", "200");
    // A crawler obeys the group that names it and falls back to * otherwise. Googlebot-Image is
    // therefore bound by /private/ and not by /gb/, and Googlebot by /gb/ and not by /private/.
    f.setting("robots_txt", "User-agent: Googlebot-Image\nDisallow: /private/\n\nUser-agent: *\nDisallow: /gb/\n");
    // Two images count: /private/b.png, given twice and once with blanks around it, and a.png,
    // which is relative. /Private/ differs in case, two images are of other origins, and /gb/i.png
    // is closed to the other crawler only. The script in /gb/ is given in two forms and counts
    // once.
    f.page({.url = S + "/",
            .body = page("<link rel=stylesheet href=/gb/s.css><link rel=\"Alternate StyleSheet\" href=gb/t.css>"
                         "<link rel=stylesheet href=/ok.css><script src=/gb/x.js></script>"
                         "<script src=" +
                             S + "/gb/x.js></script><script src=/private/p.js></script>",
                         "<img src=/private/b.png><img src=private/a.png><img src=/Private/c.png>"
                         "<img src=https://other.test/private/x.png><img src=http://farm.test/private/d.png>"
                         "<img src=\" /private/b.png \"><img src=/gb/i.png>")});
    f.page({.url = S + "/hidden",
            .body = page("<meta name=robots content=noindex>", "<img src=/private/h.png>"),
            .robots = "noindex"});
    f.page({.url = S + "/clean", .body = page("<script src=/ok.js></script>", "<img src=/public.png>")});
    f.finish();
  }
  {
    FactsOf p(folder, S + "/");
    auto& [c, u, home, d, texts, got] = p;
    ASSERT_TRUE(d);
    // The same as judging each distinct resource URL of the page after the pass.
    const auto resources = ix::resources(c, u, *d);
    // The place k stands for the same kind in resources, RES_AGENTS, RES_KINDS and blocked(), so
    // the four must keep one order.
    for (size_t k = 0; k < 3; ++k) {
      std::vector<std::string> out;
      for (const auto& r : resources[k])
        if (ix::kept_out(c, home, r, ix::RES_AGENTS[k])) out.push_back(r);
      const ix::Facts::Blocked b = got.read(texts).blocked(k);
      ASSERT_EQ(b.count, out.size()) << ix::RES_KINDS[k];
      // first is read only when something was counted; without a blocked resource there is no text
      // for it to name.
      if (b.count) {
        EXPECT_EQ(texts[b.first], out.front()) << ix::RES_KINDS[k];
      }
    }
    EXPECT_EQ(got.read(texts).n_forms(), 0u);
    // Answers remembered for a run, asked again on the next pages, count the same.
    const uint64_t run = ix::new_run();
    // The same run number is used twice, so the second pass can draw on answers remembered from
    // the first. Both use one text pool, which is why first can be compared as a number.
    for (int pass = 0; pass < 2; ++pass) {
      const ix::Facts again = ix::page_facts(c, u, d.get(), texts, home, run);
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(again.read(texts).blocked(k).count, got.read(texts).blocked(k).count) << pass;
        EXPECT_EQ(again.read(texts).blocked(k).first, got.read(texts).blocked(k).first) << pass;
      }
    }
  }
  Json r = run(folder);
  EXPECT_EQ(findings(rule(r, "IN-030")),
            (Rows{{S + "/", "2 img files disallowed for Googlebot-Image, first " + S + "/private/a.png"}}));
  EXPECT_EQ(findings(rule(r, "IN-031")),
            (Rows{{S + "/", "1 js files disallowed for Googlebot, first " + S + "/gb/x.js"}}));
  EXPECT_EQ(findings(rule(r, "IN-032")),
            (Rows{{S + "/", "2 css files disallowed for Googlebot, first " + S + "/gb/s.css"}}));
  // /hidden holds a blocked image too, but it says noindex and is not judged. That leaves the
  // start page and /clean.
  EXPECT_EQ(rule(r, "IN-030")["judged"], 2);
}

TEST(CaseTwins, OtherCasesThatAnswer200) {
  auto folder = vekra_test::fresh_dir("indexation_case");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    // The three spellings of /shoes all answer 200, so each names the other two. /Boots, /Hats and
    // /BAGS test the other side: a redirect or a 404 is no twin. The expected rows are in byte
    // order, in which capitals come before small letters.
    for (const char* p : {"/shoes", "/Shoes", "/SHOES", "/Boots"}) f.page({.url = S + p, .body = page("")});
    f.page({.url = S + "/boots", .status = 301, .redirect_to = S + "/Boots"});
    f.page({.url = S + "/Hats", .body = page("")});
    f.page({.url = S + "/hats", .status = 404});
    f.page({.url = S + "/Bags", .body = page("")});
    f.page({.url = S + "/bags", .body = page("")});
    f.page({.url = S + "/BAGS", .status = 404});
    f.finish();
  }
  Json r = run(folder);
  // The run answers every rule of the group, in registration order.
  ASSERT_EQ(r.size(), ix::ORDER().size());
  for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i]["id"], std::string(ix::ORDER()[i]));
  // Every one of the twins that answer 200 is flagged, the lower-case one
  // too, each naming only the others that answer 200.
  EXPECT_EQ(findings(rule(r, "IN-024B")),
            (Rows{{S + "/Bags", "also answers in another case: " + S + "/bags"},
                  {S + "/SHOES", "also answers in another case: " + S + "/Shoes, " + S + "/shoes"},
                  {S + "/Shoes", "also answers in another case: " + S + "/SHOES, " + S + "/shoes"},
                  {S + "/bags", "also answers in another case: " + S + "/Bags"},
                  {S + "/shoes", "also answers in another case: " + S + "/SHOES, " + S + "/Shoes"}}));
}

// A linked internal URL that never answered: its finding tells the tries
// the crawl made (one for a body given up as too slow, which is not asked
// again) and its reason whole; a crawl that kept no count says none.
TEST(BrokenLinks, AFailedUrlTellsTheTriesMadeAndItsWholeReason) {
  const std::string slow =
      "TooSlow: the body of " + S + "/slow came at less than 1,024 bytes a second (2,048 bytes in all): given up, "
      "not asked again";
  struct Case {
    const char* path;
    const char* state;
    std::string reason;
    int tries;
    std::string want;
  };
  // An empty reason gives way to the state, and the colon and blank at the end of "timeout: " are
  // trimmed. One try is written in the singular. A count of 0 stands for no count kept, so that
  // finding has no note on tries.
  const Case cases[] = {
      {"/slow", "failed", slow, 1, "no answer: " + slow + " (1 try), 1 inlinks"},
      {"/timeout", "failed", "timeout: ", 3, "no answer: timeout (3 tries), 1 inlinks"},
      {"/refused", "failed", "", 2, "no answer: failed (2 tries), 1 inlinks"},
      {"/uncounted", "failed", "ConnectError: refused", 0, "no answer: ConnectError: refused, 1 inlinks"},
  };
  auto folder = vekra_test::fresh_dir("indexation_tries");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    std::string links;
    for (const auto& c : cases) links += "<a href='" + S + c.path + "'>x</a>";
    f.page({.url = S + "/", .body = page("", links)});
    // Each URL gets a state and a link from the start page but no page record, so it is known and
    // linked and has no answer.
    for (const auto& c : cases) {
      f.url_state(S + c.path, c.state, c.reason);
      f.link(S + "/", S + c.path);
    }
    f.finish();
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    // The number of tries is set in the database afterwards, once finish() has written the rows.
    for (const auto& c : cases) db.run("UPDATE urls SET tries=? WHERE url=?", int64_t{c.tries}, S + c.path);
  }
  // The cases are listed by topic and the findings come in URL order, so the expected rows are
  // sorted before the comparison.
  Rows want;
  for (const auto& c : cases) want.emplace_back(S + c.path, c.want);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(findings(rule(run(folder), "IN-001B")), want);
}

TEST(AnalyticsTags, UntaggedIndexablePagesAndTheSharedTagText) {
  auto folder = vekra_test::fresh_dir("indexation_tags");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    // The start page carries a Tag Manager identifier and /two carries two Analytics ones. These
    // are the 2 other pages that the finding for /none counts, so either kind of identifier is
    // enough to count as tagged.
    f.page({.url = S + "/", .body = page("<script src=\"https://www.googletagmanager.com/gtm.js?id=GTM-AB12CD\"></script>")});
    f.page({.url = S + "/two", .body = page("<script>gtag('config', 'G-AB12CD34');\ngtag('config', 'UA-1234567-1');</script>")});
    f.page({.url = S + "/none", .body = page("")});
    f.page({.url = S + "/hidden", .body = page("<meta name=robots content=noindex>"), .robots = "noindex"});
    f.finish();
  }
  for (int threads : {1, 8}) {
    Json r = run(folder, threads);
    EXPECT_EQ(findings(rule(r, "IN-016B")), (Rows{{S + "/two", "2 Google Analytics IDs: G-AB12CD34, UA-1234567-1"}}));
    EXPECT_EQ(findings(rule(r, "IN-018B")),
              (Rows{{S + "/none", "no Google Analytics or Tag Manager ID, while 2 other HTML pages carry one"}}));
    // /hidden carries no identifier either, but it says noindex and is not judged, which leaves
    // three of the four pages.
    EXPECT_EQ(rule(r, "IN-018B")["judged"], 3);
  }
}

// A reference manual in the form GTK-Doc writes: no script at all, and
// anchors named after the library's constants. None of them is an analytics
// ID, so no page names too many and none is missing one.
TEST(AnalyticsTags, ManualAnchorsAreNoIdentifiers) {
  auto folder = vekra_test::fresh_dir("indexation_tags_manual");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    f.page(
        {.url = S + "/",
         .body = page("",
                      "<a href=\"GPollableInputStream.html#G-POLLABLE-RETURN-WOULD-BLOCK:CAPS\">"
                      "G_POLLABLE_RETURN_WOULD_BLOCK</a>\n<a href=\"gio-GIOError.html#G-IO-ERROR-FAILED:CAPS\">"
                      "G_IO_ERROR_FAILED</a>\n<a name=\"G-DESKTOP-APP-INFO-LOOKUP-EXTENSION-POINT-NAME:CAPS\"></a>")});
    f.page({.url = S + "/memory", .body = page("", "<a href=\"GMemoryOutputStream.html#G-MEMORY\">m</a>")});
    f.page({.url = S + "/plain", .body = page("", "<p>No anchors here.</p>")});
    f.finish();
  }
  Json r = run(folder);
  EXPECT_EQ(findings(rule(r, "IN-016B")), Rows{});
  EXPECT_EQ(findings(rule(r, "IN-018B")), Rows{});
  // The three pages are judged and pass. An untagged page is a finding only where other pages
  // carry an identifier, and here no page does.
  EXPECT_EQ(rule(r, "IN-018B")["judged"], 3);
}

// A robots.txt over 500 KiB, whole or cut at the size the crawl keeps of it.
TEST(RobotsFile, SizeOfALargeFileAndOfOneCutAtTheCap) {
  struct Case {
    const char* name;
    std::string robots;
    std::string want;
  };
  const std::string line = "Disallow: /private/\n";
  // The line is repeated until the text is long enough and then cut to exactly n bytes, so the
  // last line may be incomplete. A head given by the caller counts towards n.
  auto of_size = [&](size_t n, std::string head = "") {
    while (head.size() < n) head += line;
    return head.substr(0, n);
  };
  // A file of the full kept size may have been longer, so its size is given as "at least". The
  // byte order mark takes three of the 8,388,608 bytes and is not counted, which gives 8,388,605.
  const Case cases[] = {
      {"small", "User-agent: *\n" + line, ""},
      {"large", of_size(600'000), "robots.txt is 600,000 bytes: Google reads the first 500 KiB and ignores the rest"},
      {"cut", of_size(vekra_robots::MAX_BYTES),
       "robots.txt is at least 8,388,608 bytes: Google reads the first 500 KiB and ignores the rest"},
      {"cut, with a byte order mark", of_size(vekra_robots::MAX_BYTES, "\xEF\xBB\xBF"),
       "robots.txt is at least 8,388,605 bytes: Google reads the first 500 KiB and ignores the rest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = vekra_test::fresh_dir("indexation_robots_size");
    {
      vekra_test::CrawlFixture f(folder, S + "/");
      f.setting("robots_status", "200");
      f.setting("robots_txt", c.robots);
      f.page({.url = S + "/", .body = page("")});
      f.finish();
    }
    EXPECT_EQ(findings(rule(run(folder), "RO-001")), c.want.empty() ? Rows{} : (Rows{{S + "/robots.txt", c.want}}));
  }
}

// A canonical is the page's clean form only when scheme, network location
// (lower-cased, with its port and user information) and path agree.
TEST(CanonicalTargets, CleanFormComparesTheWholeNetworkLocation) {
  struct Case {
    const char* page;
    std::string canonical;
    bool flagged;
  };
  // Dropping the query, a host in capitals and a missing slash at the end all leave the clean form
  // intact. A written port, even the scheme's usual 443, user information and a query in the
  // canonical each make it another address.
  const Case cases[] = {
      {"/a?x=1", S + "/a", false},
      {"/b/", "https://FARM.TEST/b", false},
      {"/c", "https://Farm.Test:443/c", true},
      {"/d", "https://user@farm.test/d", true},
      {"/e", "https://USER@FARM.TEST/e", true},
      {"/f", S + "/f?x=1", true},
  };
  auto folder = vekra_test::fresh_dir("indexation_clean_form");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    f.page({.url = S + "/", .body = page("")});
    for (const auto& c : cases) f.page({.url = S + c.page, .body = page(""), .canonical = c.canonical});
    f.finish();
  }
  const auto got = findings(rule(run(folder), "IN-016"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const bool flagged =
        std::find(got.begin(), got.end(),
                  std::pair<std::string, std::string>(S + c.page, "canonical to " + c.canonical)) != got.end();
    EXPECT_EQ(flagged, c.flagged);
  }
  // The four flagged cases are /c, /d, /e and /f. The total shows that the start page, which has
  // no canonical, is not reported.
  EXPECT_EQ(got.size(), 4u);
}

}  // namespace

namespace {

TEST(UrlConditions, IndexableLinkedAndAnswered) {
  auto folder = vekra_test::fresh_dir("indexation_url_conditions");
  {
    vekra_test::CrawlFixture f(folder, S + "/");
    f.page({.url = S + "/", .body = page("")});
    // This page and /n differ only in that /n says noindex, so of the two just this one may appear
    // under the search and sort rules.
    f.page({.url = S + "/s?q=a&sort=asc", .body = page("")});
    f.page({.url = S + "/n?q=a&sort=asc", .body = page("<meta name=robots content=noindex>"), .robots = "noindex"});
    f.page({.url = S + "/sess?sid=1", .body = page("")});
    f.page({.url = S + "/lone?sid=1", .body = page("")});
    f.page({.url = S + "/shop/shop/x", .body = page("")});
    f.page({.url = S + "/a/a/moved", .status = 301, .redirect_to = S + "/"});
    // /lone and /shop/shop/x get no link on purpose. /lone must then be missing from the session
    // rule, while the repeated segment is reported without an inlink.
    for (const char* u : {"/s?q=a&sort=asc", "/n?q=a&sort=asc", "/sess?sid=1", "/a/a/moved"}) f.link(S + "/", S + u);
    f.finish();
  }
  Json r = run(folder);
  EXPECT_EQ(findings(rule(r, "IN-011B")), (Rows{{S + "/s?q=a&sort=asc", "indexable search or filter URL: q"}}));
  EXPECT_EQ(findings(rule(r, "IN-012B")), (Rows{{S + "/s?q=a&sort=asc", "indexable sort URL: sort"}}));
  EXPECT_EQ(findings(rule(r, "IN-079")), (Rows{{S + "/sess?sid=1", "session ID parameter: sid"}}));
  EXPECT_EQ(findings(rule(r, "IN-021B")), (Rows{{S + "/shop/shop/x", "path segment repeated: shop"}}));
  EXPECT_EQ(findings(rule(r, "IN-022B")), Rows{});
  // The redirect, linked and with a repeated segment, is judged and passes:
  // only a 200 answer counts.
  EXPECT_EQ(rule(r, "IN-021B")["judged"], 7);
}

}  // namespace
