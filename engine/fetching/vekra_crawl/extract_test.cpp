#include "vekra_crawl/extract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/text.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/html.h"

using vekra_crawl::extract;
using vekra_crawl::Link;
using vekra_crawl::PageFacts;

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(vekra_test::source_dir() / "engine/fetching/vekra_crawl/testdata" / name,
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

PageFacts html(const std::string& body, const std::string& url = "https://a.test/p",
               int status = 200) {
  return extract(url, body, "text/html", "text/html", status);
}

}  // namespace

TEST(Extract, ShopPageFacts) {
  PageFacts f = extract("https://shop.test/shoes/blue", fixture("shop-page.html"), "text/html",
                        "text/html; charset=utf-8");
  EXPECT_EQ(f.title, "Blue Shoes \xE2\x80\x93 Example Shop");
  EXPECT_EQ(f.description, "Blue shoes for every day.");
  EXPECT_EQ(f.robots, "index, follow, max-snippet:50");
  EXPECT_EQ(f.canonical, "https://shop.test/shoes/blue?ref=canon");
  EXPECT_EQ(f.h1, "Blue Shoes");
  EXPECT_EQ(f.render_need, "server");
  EXPECT_EQ(f.render_why, "the content is in the HTML");
  EXPECT_EQ(f.alternates, (std::vector<std::string>{"https://shop.test/de/schuhe/blau",
                                                    "https://shop.test/amp/shoes/blue"}));
  EXPECT_EQ(f.resources, (std::vector<std::string>{
                             "https://shop.test/css/site.css",
                             "https://shop.test/img/hero.jpg",
                             "https://shop.test/img/hero-1x.jpg",
                             "https://shop.test/img/hero-2x.jpg",
                             "https://shop.test/favicon.ico",
                             "https://shop.test/js/app.js",
                             "https://shop.test/img/a.png",
                             "https://shop.test/img/a-320.png",
                             "https://shop.test/img/a-640.png",
                             "https://shop.test/img/b.webp",
                             "https://shop.test/media/clip.mp4",
                             "https://video.test/embed/1",
                         }));
  const std::vector<Link> links = {
      {"https://shop.test/", "Home", "", "menu"},
      {"https://shop.test/base/shoes/", "Shoes", "", "menu"},
      {"https://shop.test/hats/", "Hats", "", "menu"},
      {"https://shop.test/shoes/", "Shoes", "", "menu"},
      {"https://shop.test/author/ann", "Ann", "", "body"},
      {"https://other.test/x", "partner", "nofollow", "body"},
      {"https://shop.test/base/", "jump", "", "body"},
      {"https://shop.test/base/", "empty", "", "body"},
      {"https://shop.test/search?q=x", "search", "", "filters"},
      {"https://shop.test/shoes/blue?size=42", "Size 42", "", "filters"},
      {"https://shop.test/imprint", "Imprint", "", "footer"},
      {"https://shop.test/privacy", "Privacy", "", "footer"},
      {"https://shop.test/login", "Log in", "", "menu"},
  };
  ASSERT_EQ(f.links.size(), links.size());
  for (size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(f.links[i].url, links[i].url) << i;
    EXPECT_EQ(f.links[i].anchor, links[i].anchor) << i;
    EXPECT_EQ(f.links[i].rel, links[i].rel) << i;
    EXPECT_EQ(f.links[i].pos, links[i].pos) << i;
  }
}

TEST(Extract, ParsesOnlyHtmlBodies) {
  const std::string page = "<title>T</title><a href=/x>x</a>";
  struct Case {
    std::string body, ctype;
    bool parsed;
  };
  const Case cases[] = {
      {page, "text/html", true},
      {page, "application/xhtml+xml", true},
      {page, "text/plain", false},
      {page, "application/xml", false},
      {page, "", false},
      {"", "text/html", false},
      {"   ", "text/html", false},  // no document: no facts, no failure
  };
  for (const Case& c : cases) {
    PageFacts f = extract("https://a.test/", c.body, c.ctype, "");
    EXPECT_EQ(!f.title.empty(), c.parsed) << c.ctype;
    EXPECT_EQ(f.links.size(), c.parsed ? 1u : 0u) << c.ctype;
    if (!c.parsed) {
      EXPECT_EQ(f.render_need, "");
    }
  }
}

TEST(Extract, DecodesWithTheDetectedEncoding) {
  std::string latin = "<title>Caf\xE9</title><h1>\x93Quote\x94</h1>";
  PageFacts f = extract("https://a.test/", latin, "text/html", "text/html; charset=windows-1252");
  EXPECT_EQ(f.title, "Caf\xC3\xA9");
  EXPECT_EQ(f.h1, "\xE2\x80\x9CQuote\xE2\x80\x9D");
  // No charset anywhere and not UTF-8: cp1252.
  EXPECT_EQ(extract("https://a.test/", latin, "text/html", "text/html").title, "Caf\xC3\xA9");
  // A page in UTF-16 with its mark.
  std::string u16 = std::string("\xFF\xFE", 2);
  for (char c : std::string("<title>Wide</title>")) u16 += std::string{c, '\0'};
  EXPECT_EQ(extract("https://a.test/", u16, "text/html").title, "Wide");
}

TEST(Extract, TextFieldsEdgeCases) {
  // The first title outside svg and math, even after them; first H1 only.
  PageFacts f = html(
      "<body><math><title>m</title></math><svg><title>s</title></svg>"
      "<title>\xC2\xA0 Real \xE2\x80\x83</title><h1></h1><h1>Second</h1>"
      "<meta name=description><meta name=description content=later>"
      "<meta name=ROBOTS content=noindex><meta name=robots content=''>"
      "<meta name=googlebot content=nofollow><meta name=bingbot content=noarchive></body>");
  EXPECT_EQ(f.title, "Real");
  EXPECT_EQ(f.h1, "");  // the first H1 is empty
  EXPECT_EQ(f.description, "");  // the first description has no content
  EXPECT_EQ(f.robots, "noindex, nofollow");
  EXPECT_EQ(f.canonical, "");

  // Anchors: trimmed, then cut to 200 characters (not bytes).
  std::string long_text;
  for (int i = 0; i < 250; ++i) long_text += "\xC3\xA9";
  PageFacts g = html("<a href=/l> " + long_text + " </a><a href='/i'><img src=/i.png></a>");
  ASSERT_EQ(g.links.size(), 2u);
  EXPECT_EQ(g.links[0].anchor, long_text.substr(0, 400));
  EXPECT_EQ(g.links[1].anchor, "");
  // An http(s) canonical is resolved and normalised; any other target is
  // kept as written, so the page still has a canonical (an unusable one).
  struct Canon {
    const char* markup;
    const char* want;
  };
  const Canon canons[] = {
      {"<link rel='Canonical' href='HTTPS://A.Test:443/x#f'>", "https://a.test/x"},
      {"<link rel=canonical href='../q'>", "https://a.test/q"},
      {"<link rel=canonical href='ftp://a.test/x'>", "ftp://a.test/x"},
      {"<link rel=canonical href=' file:///usr/share/doc/html/index.html '>",
       "file:///usr/share/doc/html/index.html"},
      {"<link rel=canonical href='javascript:void(0)'>", "javascript:void(0)"},
      {"<link rel=canonical>", ""},
      {"<p>no canonical</p>", ""},
  };
  for (const Canon& c : canons) EXPECT_EQ(html(c.markup).canonical, c.want) << c.markup;
}

TEST(Extract, IconsAndObjectsAreResources) {
  PageFacts f = html(
      "<head><link rel=icon href=/favicon.ico><link rel='shortcut icon' href=/old.ico>"
      "<link rel=apple-touch-icon href=/touch.png><link rel=mask-icon href=/mask.svg>"
      "<link rel=icon><link rel=author href=/humans.txt></head>"
      "<body><object data=/diagram.svg type=image/svg+xml></object><object></object>"
      "<a href=/page>page</a></body>");
  EXPECT_EQ(f.resources, (std::vector<std::string>{"https://a.test/favicon.ico", "https://a.test/old.ico",
                                                   "https://a.test/touch.png", "https://a.test/diagram.svg"}));
  ASSERT_EQ(f.links.size(), 1u);
}

TEST(Extract, RenderVerdicts) {
  std::string many;
  for (int i = 0; i < 60; ++i) many += "word ";
  struct Case {
    const char* what;
    std::string body;
    int status;
    const char* need;
    const char* why;
  };
  const std::string js = "<script src=/app.js></script>";
  const Case cases[] = {
      {"app root, no text", "<body><div id=root></div><script>" + many + "</script></body>", 200,
       "javascript", "0 words of text in the HTML; the page builds its content with JavaScript"},
      {"next root, a few words",
       "<body><div id=__next><p>Loading your <b>page</b>now</p></div>" + js + "</body>", 200, "javascript",
       "3 words of text in the HTML; the page builds its content with JavaScript"},
      {"noscript asking", "<body><noscript>Please enable JavaScript.</noscript>" + js + "</body>", 200,
       "javascript", "3 words of text in the HTML; the page builds its content with JavaScript"},
      {"a body the script builds", "<head><script type=module src=/main.js></script></head><body></body>", 200,
       "javascript", "0 words of text in the HTML; the page builds its content with JavaScript"},
      {"ng-app with text", "<body ng-app><p>" + many + "</p>" + js + "</body>", 200, "partial",
       "the content is in the HTML and scripts take it over (hydration)"},
      {"react root with text", "<body><div data-reactroot>" + many + "</div>" + js + "</body>", 200,
       "partial", "the content is in the HTML and scripts take it over (hydration)"},
      {"styles and templates do not count",
       "<body><div id=app><style>" + many + "</style><template>" + many + "</template></div>" + js + "</body>",
       200, "javascript",
       "0 words of text in the HTML; the page builds its content with JavaScript"},
      {"plain page", "<body><p>Hello</p></body>", 200, "server", "the content is in the HTML"},
      {"noscript without JavaScript", "<body><noscript><img src=/t.gif></noscript>hi</body>", 200,
       "server", "the content is in the HTML"},
      // What no script acts on: an id on a heading, a root or a notice on a
      // page without a script, a stock notice beside the page's own text,
      // a script that only carries data.
      {"a heading's id, no script", "<body><h1 id=app>app</h1><p>The .app file.</p></body>", 200, "server",
       "the content is in the HTML"},
      {"a heading's id with a script", "<body><h1 id=root>root</h1><p>" + many + "</p>" + js + "</body>", 200,
       "server", "the content is in the HTML"},
      {"an empty root, no script", "<body><div id=root></div></body>", 200, "server",
       "the content is in the HTML"},
      {"a stock notice beside text",
       "<body><noscript><div>JavaScript is disabled on your browser.</div></noscript><p>" + many + "</p>" + js +
           "</body>",
       200, "server", "the content is in the HTML"},
      {"a data script only", "<body><div id=app></div><script type=application/ld+json>{}</script></body>", 200,
       "server", "the content is in the HTML"},
      {"not a 200", "<body><div id=root></div></body>", 404, "", ""},
  };
  for (const Case& c : cases) {
    PageFacts f = html(c.body, "https://a.test/", c.status);
    EXPECT_EQ(f.render_need, c.need) << c.what;
    EXPECT_EQ(f.render_why, c.why) << c.what;
  }
}

TEST(Extract, LinkPositionsFollowTheNearestDecidingAncestor) {
  struct Case {
    const char* html;
    const char* pos;
  };
  const Case cases[] = {
      {"<a href=/x>x</a>", "body"},
      {"<nav><a href=/x>x</a></nav>", "menu"},
      {"<div role=Navigation><a href=/x>x</a></div>", "menu"},
      {"<div role=menubar><a href=/x>x</a></div>", "menu"},
      {"<ul class='dropdown-megamenu'><li><a href=/x>x</a></li></ul>", "menu"},
      {"<div class='js-sidenav'><a href=/x>x</a></div>", "menu"},
      {"<div class='subnavbar'><a href=/x>x</a></div>", "menu"},
      {"<div class='navigational'><a href=/x>x</a></div>", "body"},  // no whole token
      {"<div id=MASTHEAD><a href=/x>x</a></div>", "menu"},
      {"<header><a href=/x>x</a></header>", "menu"},
      {"<div role=banner><a href=/x>x</a></div>", "menu"},
      {"<main><header><a href=/x>x</a></header></main>", "body"},
      {"<footer><a href=/x>x</a></footer>", "footer"},
      {"<div role=contentinfo><a href=/x>x</a></div>", "footer"},
      {"<div role=main><footer><a href=/x>x</a></footer></div>", "body"},
      {"<div class=sitefooter><a href=/x>x</a></div>", "footer"},
      {"<form><a href=/x>x</a></form>", "filters"},
      {"<div class='filter-panel'><a href=/x>x</a></div>", "filters"},
      {"<div class='facetnav'><a href=/x>x</a></div>", "filters"},  // filters is tried first
      {"<div id='sortBy'><a href=/x>x</a></div>", "filters"},
      {"<nav><div class=refine><a href=/x>x</a></div></nav>", "filters"},  // nearest wins
      {"<footer><nav><a href=/x>x</a></nav></footer>", "menu"},
      {"<nav><main><a href=/x>x</a></main></nav>", "body"},
      {"<nav><article><footer><a href=/x>x</a></footer></article></nav>", "body"},
      {"<a class=nav href=/x>x</a>", "body"},  // the element itself does not count
  };
  for (const Case& c : cases) {
    PageFacts f = html(c.html);
    ASSERT_EQ(f.links.size(), 1u) << c.html;
    EXPECT_EQ(f.links[0].pos, c.pos) << c.html;
    // The standalone walk up the ancestors agrees with the page walk.
    auto doc = vekra_crawl::parse_html(c.html);
    EXPECT_EQ(vekra_crawl::link_position(doc.root().find(".//a")), c.pos) << c.html;
  }
}

TEST(Extract, SrcsetCandidates) {
  struct Case {
    const char* srcset;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {"a.jpg", {"a.jpg"}},
      {"a.jpg 1x, b.jpg 2x", {"a.jpg", "b.jpg"}},
      {"  a.jpg  320w ,b.jpg 640w,", {"a.jpg", "b.jpg"}},
      {"a.jpg,b.jpg", {"a.jpg,b.jpg"}},  // a comma inside a URL belongs to it
      {"a.jpg, b.jpg", {"a.jpg", "b.jpg"}},
      {"https://c.test/w_100,h_100/x.jpg 100w, y.jpg 2x", {"https://c.test/w_100,h_100/x.jpg", "y.jpg"}},
      {"a.jpg 1x (x, y), b.jpg", {"a.jpg", "b.jpg"}},
      {"", {}},
      {" , ,", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(vekra_crawl::srcset_urls(c.srcset), c.urls) << c.srcset;
}

TEST(Extract, CssReferences) {
  const std::string sheet =
      "@import \"base.css\";\n"
      "@import url('print.css') print;\n"
      "/* url(commented.png) */\n"
      "body { background: URL( \"../img/bg.png\" ) no-repeat; }\n"
      ".a { background-image: url(/img/a.svg#frag), url(data:image/png;base64,AAAA); }\n"
      ".b::after { content: \"url(not-a-ref.png)\"; }\n"
      "@font-face { src: url(https://fonts.test/f.woff2) format('woff2'); }\n"
      ".c { mask: xurl(no.png); }\n";
  EXPECT_EQ(vekra_crawl::css_refs("https://a.test/css/site.css", sheet),
            (std::vector<std::string>{
                "https://a.test/css/base.css",
                "https://a.test/css/print.css",
                "https://a.test/img/bg.png",
                "https://a.test/img/a.svg",
                "https://fonts.test/f.woff2",
            }));
  EXPECT_TRUE(vekra_crawl::css_refs("https://a.test/", "").empty());
  EXPECT_TRUE(vekra_crawl::css_refs("https://a.test/", "a { b: url(").empty());
}

TEST(Extract, DeepNestingIsWalkedWithoutRecursion) {
  const int n = 100000;
  std::string page = "<title>Deep</title><nav>";
  page.reserve(n * 11 + 100);
  for (int i = 0; i < n; ++i) page += "<div>";
  page += "<a href=/deep>deep</a>";
  for (int i = 0; i < n; ++i) page += "</div>";
  page += "</nav><a href=/after>after</a>";
  PageFacts f = html(page);
  EXPECT_EQ(f.title, "Deep");
  ASSERT_EQ(f.links.size(), 2u);
  EXPECT_EQ(f.links[0], (Link{"https://a.test/deep", "deep", "", "menu"}));
  EXPECT_EQ(f.links[1], (Link{"https://a.test/after", "after", "", "body"}));
}

// Each link's anchor is its text stripped and cut to 200 characters, also
// when it is read only in part: links nested in links hundreds deep, texts
// split over many nodes, blanks around the 200th character.
TEST(Extract, AnchorsReadInPartAreTheWholeTextsCut) {
  std::string deep, words, spaced;
  for (int i = 0; i < 600; ++i) deep += "<a href='/d" + std::to_string(i) + "'> d" + std::to_string(i) + " <span>";
  for (int i = 0; i < 400; ++i) words += "<b>w" + std::to_string(i) + "</b> ";
  const std::string e250 = [] {
    std::string s;
    for (int i = 0; i < 250; ++i) s += "\xC3\xA9";
    return s;
  }();
  const std::string pages[] = {
      deep + "<a href=/after>after</a>",
      "<a href=/w>" + words + "</a>",
      // 200 characters, then only blanks over many nodes: the whole text
      // decides what is stripped.
      "<a href=/s>" + std::string(900, ' ') + std::string(200, 'x') + "<i>" + std::string(900, ' ') + "</i>\xC2\xA0</a>",
      "<a href=/t>" + std::string(199, 'x') + "<i>" + std::string(900, ' ') + "</i>y" + std::string(900, ' ') + "</a>",
      "<a href=/u>  " + e250 + "<a href=/v>" + e250 + "</a></a>",
  };
  for (const std::string& body : pages) {
    SCOPED_TRACE(body.substr(0, 120));
    const PageFacts f = html(body);
    const core::html::Document d = core::html::Document::html(body);
    const std::vector<core::html::Node> as = d.xpath("//a[@href]");
    ASSERT_EQ(f.links.size(), as.size());
    for (size_t i = 0; i < as.size(); ++i)
      EXPECT_EQ(f.links[i].anchor, core::text::cut(core::text::strip(as[i].text_content()), 200)) << i;
  }
}
