// Probes that read the page's kept element lists in one pass select what
// the XPath expressions they stand for select, on realistic pages and on
// pages built to tell them apart.
#include "checks/reading/probe_cases_test.h"

using namespace probe_cases;

namespace {

namespace base = checks::base;

std::vector<std::string> pages() {
  std::vector<std::string> out;
  for (size_t i = 0; i < 12; ++i) out.push_back(vekra_test::realistic_page("https://site.test/", i, 12).html);
  // Each near miss sits beside a match. For bold lines, "Lead", "Lead  two" and "a" count, since
  // blanks are collapsed and a comment node is no element child, while "x y" fails because its
  // text goes past the bold part. For bullets, a tab before "- two" is stripped and a bullet after
  // a br or inside a span counts, but "-x" lacks the blank.
  out.push_back(
      page("<p><b>Lead</b></p><p> <strong>Lead  two</strong>\n</p><p><b>a</b><!-- c --></p><p><b>x</b> y</p>"
           "<p>\u2022 one</p><p>\t- two</p><p>-x</p><p>a<br>\u2022</p><p><span>\u2022</span></p>"
           "<img alt='Price list'><img alt='pricelist'><img alt=''><a href='/a.PDF'>a</a><a href='/a.pdf?x'>b</a>"
           "<img alt='TIMETABLES'><img alt='timetable'><img alt='Specs.'><img alt='MENUé'><img alt='me nu'>"
           "<a href='/b.Pdf&#10;'>c</a><a href='/b.pdf&#10;&#10;'>d</a><a href='/b.pdf '>e</a><a href='pdf'>f</a>"
           "<span role=tab></span><span role=TAB></span><span ROLE=dialog aria-x=1></span><i aria-expanded></i>"
           "<canvas></canvas><iframe src='/f' height=0></iframe><button><canvas></canvas></button>"
           "<details aria-expanded=true role=tab></details><dialog role=dialog></dialog><div aria-haspopup=menu></div>"
           "<nav><a href='/plain'>Home</a></nav><div class='x breadcrumbs'><nav><a href='/plain'>Here</a></nav></div>"
           "<div aria-label=breadcrumb><a href='/plain' aria-current=''>Crumb</a></div>"));
  return out;
}

// Keeps the order of els, so comparing the texts also compares document order.
std::vector<std::string> texts(const std::vector<core::html::Node>& els) {
  std::vector<std::string> out;
  for (const auto& e : els) out.push_back(base::text(e));
  return out;
}

}  // namespace

TEST(readingExpressions, OnePassSelectionsMatchTheirXPath) {
  for (const std::string& html : pages()) {
    auto d = vekra_crawl::parse_html(html);
    // Media items.
    std::vector<core::html::Node> items;
    // The union comes back in document order with no node twice, as the comparison below needs. On
    // the built page "Price list" and "Specs." match but "pricelist" and "TIMETABLES" do not, for
    // want of a word boundary; "/a.PDF" and an address ending in one line feed match, but
    // "/a.pdf?x", two line feeds or a trailing blank do not.
    for (const auto& el : base::xpath(
             d, R"(//img[re:test(@alt, '\b(table|price|prices|pricing|spec|specs|specification|chart|schedule|)"
                R"(timetable|menu)\b', 'i')] | //a[re:test(@href, '\.pdf$', 'i')] | //canvas | //iframe)")) {
      // Starts at the parent and goes up to the root, so a canvas at any depth inside a button is
      // dropped.
      bool button = false;
      for (auto p = el.parent(); p; p = p.parent()) button = button || p.tag() == "button";
      if (rd::in_chrome(el) || button) continue;
      // A missing height or width reads as empty text and drops nothing; only an exact 0 or 1
      // after stripping does, so "0px" would stay.
      if (el.tag() == "iframe") {
        const std::string h = core::text::strip(el.get("height").value_or("")),
                          w = core::text::strip(el.get("width").value_or(""));
        if (h == "0" || h == "1" || w == "0" || w == "1" ||
            rd::found(rd::patterns().TRACKERS, el.get("src").value_or("")))
          continue;
      }
      items.push_back(el);
    }
    EXPECT_EQ(rd::media_items(d), items);
    // Widgets with hidden states.
    const size_t states = base::xpath(d, "//*[@aria-expanded] | //*[@role='tab'] | //*[@role='dialog'] | //dialog | "
                                         "//details | //*[@aria-haspopup]")
                              .size();
    auto r = rd::p_hidden_states(Site::crawl(), "https://site.test/plain", d);
    // The finding has to open with its count: stoul reads the leading digits and throws when there
    // are none. The built page gives 6. Its details element meets three of the conditions and its
    // dialog two, yet each is one node of the union, and role=TAB does not count because attribute
    // values are compared by case.
    EXPECT_EQ(r ? std::stoul(r->first) : 0, states);
    // Bold lines and bullet paragraphs.
    const auto bold = texts(base::xpath(d, "//p[count(*)=1][b or strong][string-length(normalize-space(.)) < 80]"
                                           "[normalize-space(.) = normalize-space(b | strong)]"));
    auto bullets = texts(base::xpath(d, "//p[starts-with(normalize-space(.), '\u2022') or "
                                        "starts-with(normalize-space(.), '- ') or (br and contains(., '\u2022'))]"));
    // A single bullet paragraph makes no list, so the probe is expected to report bullets only
    // from two on.
    if (bullets.size() < 2) bullets.clear();
    // Takes its argument by value: the cut to five, which is how many the excerpt shows, leaves
    // the full lists intact for the emptiness check below.
    auto first5 = [](std::vector<std::string> v) {
      if (v.size() > 5) v.resize(5);
      return rd::lit(v);
    };
    auto s = rd::p_semantic(Site::crawl(), "https://site.test/plain", d);
    if (s) {
      // Only the part ahead of the tables is compared, because the excerpt goes on with content
      // these expressions do not select.
      EXPECT_EQ(s->second.substr(0, s->second.find("\nTABLES")),
                "BOLD LINES: " + first5(bold) + "\nBULLET PARAGRAPHS: " + first5(bullets));
    } else {
      // Checked in this direction only: a finding may also come with both lists empty, and then
      // the branch above expects two empty lists.
      EXPECT_TRUE(bold.empty() && bullets.empty());
    }
    // Links in navigation and breadcrumbs.
    std::vector<std::string> nav;
    for (const auto& a : base::xpath(d, "//nav//a[@href] | "
                                        "//*[@aria-label='breadcrumb' or contains(@class,'breadcrumb')]//a[@href]")) {
      const std::string href = core::text::strip(*a.get("href"));
      const size_t hash = href.find('#');
      // Links to a place within a page are no links to the page itself. For "/plain#a" the hash is
      // at 6 and 7 < 8, so it is skipped; for "/plain#" 7 < 7 fails and the link stays.
      if (href.empty() || href[0] == '#' || href.rfind("javascript:", 0) == 0 || (hash != std::string::npos && hash + 1 < href.size())) continue;
      // Both sides must be in normalized form, so "/plain" is resolved against the page's address
      // first. An empty aria-current counts as none, which keeps "Crumb" in the list.
      if (base::normalize(href, "https://site.test/plain") == "https://site.test/plain" &&
          a.get("aria-current").value_or("").empty())
        nav.push_back(base::text(a));
    }
    auto n = rd::p_aria_current(Site::crawl(), "https://site.test/plain", d);
    EXPECT_EQ(n.has_value(), !nav.empty());
    // EXPECT_EQ does not stop the test, so both sides are checked again before they are read.
    if (n && !nav.empty()) {
      EXPECT_NE(n->first.find("\"" + core::text::cut(nav[0], 60) + "\""), std::string::npos);
    }
  }
}

namespace {

// Pages that tell the element reads of the page helpers and of the
// control, background and byline probes apart from near misses.
std::vector<std::string> element_pages() {
  std::vector<std::string> out;
  for (size_t i = 0; i < 12; ++i) out.push_back(vekra_test::realistic_page("https://site.test/", i, 12).html);
  // The div with role=main comes before the main element and must win, as the first in document
  // order. The language has to come out as "en-gb".
  out.push_back("<html lang=' EN-gb '><body><div role=main><p>A</p></div><main><p>B</p></main></body></html>");
  // Two outermost articles, of which only the first holds an h1, through its nested article. Four
  // elements match as bylines, one more than is shown; "Byline co-author" matches by "author"
  // alone, since the capital B rules out "byline".
  out.push_back("<html><body><article><p>a</p><article><h1>Inner</h1></article></article>"
                "<article><p>b</p></article><p rel=author>r</p><span class='Byline co-author'>c</span>"
                "<i class=byline>d</i><b class=author>e</b></body></html>");
  // Both articles have an h1, so neither is chosen and the body is the main element. Five elements
  // count as controls (b, c, e, g and i) and three as backgrounds (j, k and m); m counts although
  // its url( belongs to another property.
  out.push_back("<html><body><article><h1>One</h1></article><article><h1>Two</h1></article>"
                "<div onclick=x role=button>a</div><div onclick=x>b</div><span tabindex=0>c</span><p tabindex=0>d</p>"
                "<a aria-pressed=true>e</a><a href=/ aria-pressed=true>f</a><li aria-selected=true>g</li>"
                "<summary aria-expanded=false>h</summary><input aria-pressed=true><section aria-expanded=true>i</section>"
                "<div style='background: url(a.png)'>j</div><div style='background-image:url(b.png)'>k</div>"
                "<div style='background:red'>l</div><div style='background-image:none;x:url(c)'>m</div></body></html>");
  // Only the outer article is outermost, so it is the main element even though the h1 belongs to
  // the inner one.
  out.push_back("<html><body><article><article><h1>Nested</h1></article></article><p>x</p></body></html>");
  return out;
}

// The probe's count: the number its finding starts with, 0 for no finding.
size_t counted_in(const rd::Result& r) { return r ? std::stoul(r->first) : 0; }

}  // namespace

TEST(readingExpressions, ElementReadsMatchTheirXPath) {
  const std::string u = "https://site.test/plain";
  for (const std::string& html : element_pages()) {
    auto d = vekra_crawl::parse_html(html);
    // The main content element and whether the page is an article.
    core::html::Node main;
    if (auto m = base::xpath(d, "//main | //*[@role='main']"); !m.empty()) {
      main = m[0];
    } else {
      const auto arts = base::xpath(d, "//article[not(ancestor::article)]");
      std::vector<core::html::Node> with_h1;
      for (const auto& a : arts)
        if (!base::xpath(a, ".//h1").empty()) with_h1.push_back(a);
      // A lone outermost article wins with or without an h1; among several, one is taken only if
      // it alone holds an h1, and otherwise the body stands in.
      main = arts.size() == 1 ? arts[0] : with_h1.size() == 1 ? with_h1[0] : d.root().find(".//body");
    }
    EXPECT_EQ(rd::main_el(d), main) << html.substr(0, 200);
    const auto lang = base::xpath_strings(d.root(), "//html/@lang");
    EXPECT_EQ(rd::lang_of(d), lang.empty() ? "" : core::text::lower(core::text::strip(lang[0])));
    // Elements scripted as controls.
    const auto controls = base::xpath(
        d, "//div[@onclick or @tabindex][not(@role)] | //span[@onclick or @tabindex][not(@role)] | "
           "//*[@aria-expanded or @aria-pressed or @aria-selected][not(@role)][not(self::button or self::a[@href] or "
           "self::input or self::select or self::textarea or self::summary or self::details)]");
    const auto control = rd::p_custom_control(Site::crawl(), u, d);
    EXPECT_EQ(counted_in(control), controls.size());
    if (control)
      for (size_t i = 0, at = 0; i < controls.size() && i < 6; ++i) {
        // Each search starts at the previous hit, so a tag listed ahead of its predecessor is not
        // found and the excerpt must follow document order.
        at = control->second.find("<" + std::string(controls[i].tag()) + " {", at);
        EXPECT_NE(at, std::string::npos) << i;
      }
    // Pictures set as CSS backgrounds.
    const auto bgs = base::xpath(
        d, "//*[contains(@style,'background-image') or contains(@style,'background:')][contains(@style,'url(')]");
    EXPECT_EQ(counted_in(rd::p_css_bg(Site::crawl(), u, d)), bgs.size());
    // Bylines: the first three texts, on article pages.
    bool article = !base::xpath(d, "//article[.//h1]").empty();
    // A declared type can make a page an article without any article element, so the h1 test alone
    // would not settle it.
    for (const auto& t : rd::types(d)) article = article || rd::ARTICLE_TYPES().count(t);
    EXPECT_EQ(rd::is_article(d), article);
    std::vector<std::string> bylines;
    for (const auto& el :
         base::xpath(d, "//*[@rel='author'] | //*[contains(@class,'author') or contains(@class,'byline')]"))
      if (bylines.size() < 3) bylines.push_back(core::text::cut(base::text(el), 80));
    const auto byline = rd::p_byline(Site::crawl(), u, d);
    // Stops the whole test on a mismatch, leaving the pages after this one unchecked.
    ASSERT_EQ(byline.has_value(), article);
    if (byline) {
      EXPECT_EQ(byline->second.substr(0, byline->second.find(" LINKS:")), "BYLINE: " + rd::lit(bylines));
    }
  }
}

TEST(readingExpressions, KeptElementsMatchTheirXPath) {
  auto pages = element_pages();
  // Nesting that the walk must close in the right places: deep chains,
  // siblings after a deep subtree, svg text, nested h1 and tables.
  pages.push_back("<html><body>" + repeat("<div>", 300) + "<p>deep</p>" + repeat("</div>", 300) +
                  "<p>after</p><h1>A<span>b<h1>c</h1></span> d</h1><svg><text>t</text><g><text>u</text></g></svg>"
                  "<table><tr><td><table><tr><th>x</th></tr></table></td></tr></table><!-- c --></body></html>");
  for (const std::string& html : pages) {
    auto d = vekra_crawl::parse_html(html);
    // The expression selects elements only, so the kept list must hold neither comments nor text
    // nodes, and must be in document order.
    EXPECT_EQ(rd::elements(d)->all, base::xpath(d, "//*"));
    // "nope" occurs on no page and checks the empty result; "text" is an element name here, found
    // inside the svg.
    for (const char* tag : {"p", "a", "h1", "table", "tr", "th", "text", "html", "script", "nope"}) {
      EXPECT_EQ(rd::tagged(d, tag), d.xpath(std::string("//") + tag)) << tag;
      for (const char* within : {"body", "table", "div", "svg", "h1"})
        for (const auto& el : d.xpath(std::string("//") + within)) {
          // The leading dot limits the search to descendants, so a table is never found within
          // itself, only the one nested in its cell.
          const auto want = base::xpath(el, std::string(".//") + tag);
          EXPECT_EQ(rd::tagged_in(d, el, tag), want) << within << " " << tag;
          EXPECT_EQ(rd::has_tagged_in(d, el, tag), !want.empty());
        }
    }
    // The tags are given out of order on purpose: the result follows the document, not the
    // argument list.
    EXPECT_EQ(rd::tagged_any(d, {"h2", "h1", "p"}), d.xpath("//h1 | //h2 | //p"));
    // Text inside the nested h1 lies under two h1 elements but is one node, so it must appear
    // once.
    EXPECT_EQ(rd::h1_text(d), core::text::join(base::xpath_strings(d.root(), "//h1//text()"), " "));
  }
}
