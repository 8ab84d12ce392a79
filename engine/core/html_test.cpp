#include "core/html.h"
#include "core/html_attrs.h"
#include "core/html_memory.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/hash.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/text.h"

using core::html::Document;
using core::html::Node;

namespace {

std::vector<std::string> tags(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (const Node& n : nodes) {
    auto id = n.get("id");
    out.push_back(std::string(n.tag()) + (id ? "#" + *id : ""));
  }
  return out;
}

std::string kind_of_error(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::Error& e) {
    return e.kind();
  }
  return "";
}

}  // namespace

TEST(HtmlDocument, ElementApiTextTailChildrenAndAttributes) {
  Document d = Document::html(
      "<HTML><Body><P Class=x ID=\"p1\" data-e=\"\">one<b>two</b>three<!-- c -->four"
      "<?pi x?></p>after</body></html>");
  Node root = d.root();
  EXPECT_EQ(root.tag(), "html");
  Node body = root.find("body");
  ASSERT_TRUE(body);
  EXPECT_FALSE(root.find("p"));  // not a direct child
  Node p = root.find(".//p");
  ASSERT_TRUE(p);
  EXPECT_EQ(p.parent(), body);
  EXPECT_EQ(p.get("class"), "x");
  EXPECT_EQ(p.get("id"), "p1");
  EXPECT_EQ(p.get("data-e"), "");  // present and empty
  EXPECT_EQ(p.get("title"), std::nullopt);
  EXPECT_TRUE(p.has("data-e"));
  EXPECT_EQ(p.text(), "one");
  EXPECT_EQ(p.tail(), "after");
  EXPECT_EQ(p.text_content(), "onetwothreefour");

  std::vector<std::string> kinds;
  for (Node c : p.children()) {
    if (c.is_element()) kinds.push_back("el:" + std::string(c.tag()));
    if (c.is_comment()) kinds.push_back("comment");
    if (c.is_pi()) kinds.push_back("pi");
    EXPECT_TRUE(c.is_element() || c.tag().empty());
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"el:b", "comment", "pi"}));
  Node b = p.find("b");
  EXPECT_EQ(b.text(), "two");
  EXPECT_EQ(b.tail(), "three");
  EXPECT_EQ(body.text(), std::nullopt);
  EXPECT_EQ(body.parent(), root);
  EXPECT_FALSE(root.parent());

  // The names walk gives what attributes() gives, in the same order, and
  // nothing for an element without attributes or a node that is no element.
  std::vector<std::string> names, from_pairs;
  for (std::string_view n : core::html::attribute_names(p)) names.emplace_back(n);
  for (const auto& [k, v] : p.attributes()) from_pairs.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"class", "id", "data-e"}));
  EXPECT_EQ(names, from_pairs);
  EXPECT_EQ(core::html::attribute_names(b).begin(), core::html::attribute_names(b).end());
  Node comment;
  for (Node c : p.children())
    if (c.is_comment()) comment = c;
  ASSERT_TRUE(comment);
  EXPECT_EQ(core::html::attribute_names(comment).begin(), core::html::attribute_names(comment).end());
}

TEST(HtmlDocument, DetachTakesTheTailAlong) {
  Document d = Document::html("<p>a<script>x()</script>b<span>c</span>d</p>");
  Node p = d.root().find(".//p");
  Node script = p.find("script");
  script.detach();
  EXPECT_EQ(p.text_content(), "acd");
  EXPECT_EQ(script.text_content(), "x()");
  EXPECT_EQ(script.tail(), "b");  // the detached node keeps its tail
  EXPECT_FALSE(script.parent());
  script.detach();  // a second detach changes nothing
  p.find("span").detach();
  EXPECT_EQ(p.text_content(), "a");
}

TEST(HtmlDocument, EmptyAndUnknownInputsAreErrors) {
  EXPECT_EQ(kind_of_error([] { Document::html(""); }), "ParserError");
  EXPECT_EQ(kind_of_error([] { Document::html("   "); }), "ParserError");
  EXPECT_EQ(kind_of_error([] { Document::html("<html/>", "no-such-charset"); }), "LookupError");
  // Plain text still makes a document with the implied html and body.
  EXPECT_EQ(Document::html("hello").root().find(".//p").text(), "hello");
}

TEST(HtmlDocument, EncodingGivenWinsOverTheDocumentsOwnDeclaration) {
  std::string page = "<meta charset=\"windows-1252\"><p>caf\xC3\xA9</p>";
  EXPECT_EQ(Document::html(page).root().find(".//p").text(), "caf\xC3\xA9");
  std::string latin = "<meta charset=\"utf-8\"><p>caf\xE9</p>";
  EXPECT_EQ(Document::html(latin, "windows-1252").root().find(".//p").text(), "caf\xC3\xA9");
  // A leading byte-order mark is not content.
  EXPECT_EQ(Document::html("\xEF\xBB\xBF<p>x</p>").root().text_content(), "x");
}

TEST(HtmlDocument, EntitiesAreDecodedButNeverLoaded) {
  Document d = Document::html(
      "<!DOCTYPE html SYSTEM \"http://127.0.0.1:1/x.dtd\"><p title=\"a&amp;b\">&lt;&eacute;&#x41;</p>");
  Node p = d.root().find(".//p");
  EXPECT_EQ(p.get("title"), "a&b");
  EXPECT_EQ(p.text(), "<\xC3\xA9"
                      "A");
}

TEST(HtmlDocument, XPathNodesStringsAndScalars) {
  Document d = Document::html(
      "<ul><li id=a><a href='/1'>One</a></li><li id=b><a href='/2'>Two</a></li></ul>");
  EXPECT_EQ(tags(d.xpath("//li")), (std::vector<std::string>{"li#a", "li#b"}));
  EXPECT_EQ(d.xpath_strings("//a/@href"), (std::vector<std::string>{"/1", "/2"}));
  EXPECT_EQ(d.xpath_strings("//a/text()"), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(d.xpath_strings("//li"), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(d.xpath_strings("count(//a)"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(d.eval("count(//a)").number, 2);
  EXPECT_TRUE(d.eval("boolean(//li[@id='b'])").boolean);
  EXPECT_EQ(d.eval("string(//li[2])").string, "Two");

  Node second = d.xpath("//li")[1];
  EXPECT_EQ(second.xpath_strings(".//a/@href"), (std::vector<std::string>{"/2"}));
  EXPECT_EQ(tags(second.xpath("preceding-sibling::li")), (std::vector<std::string>{"li#a"}));

  core::html::XPath q("./a/@href");
  EXPECT_EQ(q.strings(second), (std::vector<std::string>{"/2"}));
  EXPECT_EQ(q.strings(d.xpath("//li")[0]), (std::vector<std::string>{"/1"}));

  EXPECT_EQ(kind_of_error([&] { d.xpath("//li[");}), "XPathEvalError");
  EXPECT_EQ(kind_of_error([&] { d.xpath("count(//li)"); }), "XPathEvalError");
  EXPECT_EQ(kind_of_error([] { core::html::XPath bad("//*["); }), "XPathSyntaxError");
}

TEST(XmlDocument, NamespacesAndSyntaxErrors) {
  std::string sitemap =
      "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
      "<url><loc>https://a.test/</loc><lastmod>2024-01-01</lastmod></url>"
      "<url><loc>https://a.test/b</loc></url></urlset>";
  Document d = Document::xml(sitemap);
  EXPECT_FALSE(d.is_html());
  EXPECT_EQ(d.root().tag(), "urlset");
  EXPECT_EQ(d.root().ns_uri(), "http://www.sitemaps.org/schemas/sitemap/0.9");
  EXPECT_TRUE(d.xpath_strings("//loc").empty());  // default namespace needs a prefix
  d.register_ns("sm", "http://www.sitemaps.org/schemas/sitemap/0.9");
  EXPECT_EQ(d.xpath_strings("//sm:url/sm:loc"),
            (std::vector<std::string>{"https://a.test/", "https://a.test/b"}));
  d.register_ns("x", "urn:other");  // registering after the first query works too
  EXPECT_TRUE(d.xpath("//x:url").empty());

  EXPECT_EQ(kind_of_error([] { Document::xml("<a><b></a>"); }), "XMLSyntaxError");
  EXPECT_EQ(kind_of_error([] { Document::xml(""); }), "XMLSyntaxError");
  Document rec = Document::xml("<a><b>x</a>", {.recover = true});
  EXPECT_EQ(rec.root().text_content(), "x");
}

TEST(XmlDocument, EntitiesAreNotSubstitutedAndNothingIsLoaded) {
  std::string doc =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"EXPANDED\">"
      "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><r a=\"&e;\">&e;&ext;<c>t</c></r>";
  Document d = Document::xml(doc);
  EXPECT_EQ(d.root().text_content(), "t");
  EXPECT_EQ(d.root().get("a"), "&e;");
}

namespace {
// The number of element ancestors of n.
int ancestors(Node n) {
  int depth = 0;
  for (Node p = n.parent(); p; p = p.parent()) ++depth;
  return depth;
}
}  // namespace

TEST(HtmlDocument, DeepNestingIsKeptAndWalkedWithoutRecursion) {
  const int n = 100000;
  std::string page;
  page.reserve(n * 5 + 64);
  for (int i = 0; i < n; ++i) page += "<div>";
  page += "<a href=\"/deep\">deep</a>";
  Document d = Document::html(page);
  Node a = d.root().find(".//a");
  ASSERT_TRUE(a);  // the parser keeps content past the 256th level
  EXPECT_EQ(a.get("href"), "/deep");
  EXPECT_EQ(d.root().text_content(), "deep");
  // Placed at the deepest level the tree holds, under the divs, body and html.
  EXPECT_EQ(ancestors(a), static_cast<int>(core::html::MAX_DEPTH) - 1);
  EXPECT_TRUE(core::html::depth_capped(d));
  // XPath sees the whole depth too, plain paths and compiled ones.
  EXPECT_EQ(d.xpath("//a").size(), 1u);
  EXPECT_EQ(d.xpath("//div").size(), static_cast<size_t>(n));
  EXPECT_EQ(d.root().xpath(".//a").size(), 1u);
  EXPECT_EQ(core::html::XPath("//a").nodes(d.root()).size(), 1u);
  EXPECT_EQ(d.xpath_strings("//a/@href"), std::vector<std::string>{"/deep"});
  a.parent().detach();
  EXPECT_EQ(d.root().text_content(), "");
  EXPECT_TRUE(d.xpath("//a").empty());  // kept node sets go with the change
}

// Elements opened past the deepest level go into the element at the level
// above it, each after the one before, with their own texts; once their
// end tags close them, what follows goes where it would have gone, the
// texts after their end tags included, each whole.
TEST(HtmlDocument, ElementsPastTheDeepestLevelAreItsChildrenInOrder) {
  const size_t max = core::html::MAX_DEPTH;
  struct Case {
    size_t levels;  // nested divs, each with a text
    bool capped;
    bool tails;  // a text after each end tag
  } cases[] = {{max - 2, false, false}, {max - 1, true, false}, {max + 300, true, false},
               {max - 2, false, true},  {max - 1, true, true},  {max + 300, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + (c.tails ? " with texts after the end tags" : ""));
    std::string page = "<html><body>", after_ends;
    for (size_t i = 0; i < c.levels; ++i) page += "<div>" + std::to_string(i) + ",";
    for (size_t i = c.levels; i-- > 0;) {
      page += "</div>";
      if (!c.tails) continue;
      page += "y" + std::to_string(i);
      after_ends += "y" + std::to_string(i);
    }
    page += "<p>after</p></body></html>";
    Document d = Document::html(page);
    EXPECT_EQ(core::html::depth_capped(d), c.capped);
    const std::vector<Node> divs = d.xpath("//div");
    ASSERT_EQ(divs.size(), c.levels);
    // Every text in page order, none lost.
    std::string all;
    for (size_t i = 0; i < c.levels; ++i) all += std::to_string(i) + ",";
    // The texts after the end tags follow, in order, each whole (past the
    // deepest level an end tag may close an element further out).
    if (!c.tails) {
      EXPECT_EQ(d.root().find("body").find("div").text_content(), all);
    }
    EXPECT_EQ(d.root().find("body").text_content(), all + after_ends + "after");
    int deepest = 0;
    for (size_t i = 0; i < divs.size(); ++i) {
      deepest = std::max(deepest, ancestors(divs[i]));
      EXPECT_EQ(divs[i].text(), std::to_string(i) + ",");
    }
    EXPECT_LE(deepest, static_cast<int>(max) - 1);
    if (c.capped) {
      // The last divs are siblings under the div at the level above.
      EXPECT_EQ(divs.back().parent(), divs[max - 4]);
      EXPECT_EQ(divs[max - 2].parent(), divs[max - 4]);
    }
    const Node p = d.root().find(".//p");
    ASSERT_TRUE(p);
    EXPECT_EQ(p.parent().tag(), "body");
  }
}

TEST(XPathSteps, DescendantOnlyWhereNoPredicateCanCountPositions) {
  const std::pair<const char*, const char*> cases[] = {
      {"//a", "/descendant::a"},
      {".//a[@href]", "./descendant::a[@href]"},
      {"//ul | //ol", "/descendant::ul | /descendant::ol"},
      {"//*[@itemscope]/@itemtype", "/descendant::*[@itemscope]/@itemtype"},
      {"//svg:rect", "/descendant::svg:rect"},
      {"//h1//img/@alt", "/descendant::h1/descendant::img/@alt"},
      {"//img[not(ancestor::noscript)][normalize-space(@aria-label)]",
       "/descendant::img[not(ancestor::noscript)][normalize-space(@aria-label)]"},
      {"//table[not(.//table)]", "/descendant::table[not(./descendant::table)]"},
      {"//meta[re:test(@name, '^x$', 'i')]", "/descendant::meta[re:test(@name, '^x$', 'i')]"},
      {"//a[@title='//b']", "/descendant::a[@title='//b']"},
      // Kept: positions, numbers, variables, counts, axes, node tests, attributes.
      {"//li[1]", "//li[1]"},
      {"//li[last()]", "//li[last()]"},
      {"//li[position() > 2]", "//li[position() > 2]"},
      {"//li[@a][2]", "//li[@a][2]"},
      {"//li[$n]", "//li[$n]"},
      {"//li[count(b)]", "//li[count(b)]"},
      {"//li[@a - @b]", "//li[@a - @b]"},
      {"//li[@a * 2]", "//li[@a * 2]"},
      {"//li[@a div @b]", "//li[@a div @b]"},
      {"//text()", "//text()"},
      {"//@id", "//@id"},
      {"//ancestor::a", "//ancestor::a"},
      {"'//a'", "'//a'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(core::html::descendant_steps(in), out) << in;
}

// "//" by its definition, which no rewrite touches.
std::string spelled_out(std::string_view e) {
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    if (quote) {
      if (e[i] == quote) quote = 0;
    } else if (e[i] == '\'' || e[i] == '"') {
      quote = e[i];
    } else if (e[i] == '/' && i + 1 < e.size() && e[i + 1] == '/') {
      out += "/descendant-or-self::node()/";
      ++i;
      continue;
    }
    out += e[i];
  }
  return out;
}

TEST(XPathSteps, RewrittenExpressionsSelectWhatTheirDefinitionSelects) {
  Document d = Document::html(
      "<html><head><title>t</title><meta name=robots content=x><noscript><img id=n src=a></noscript></head>"
      "<body><ul id=u1><li id=a1>1<ul id=u2><li id=b1>x</li><li id=b2>y</li></ul></li><li id=a2>2</li></ul>"
      "<table id=t1><tr><td><table id=t2><tr><td>in</td></tr></table></td></tr></table>"
      "<h1 id=h><img id=i1 alt='logo'></h1><p><img id=i2 aria-label=' x '><img id=i3></p>"
      "<div itemscope itemtype='https://schema.org/Thing' id=d1><span itemprop=name id=s1>n</span></div>"
      "<svg><title id=st>icon</title></svg><a id=x1 href='/a' title='//b'>a</a><a id=x2>b</a></body></html>");
  const char* exprs[] = {
      "//li",      "//li[1]",        "//ul/li[2]",   "//li[last()]",  ".//li[@id]",   "//ul//li",
      "//table[not(.//table) and not(ancestor::table)]", "//img[not(ancestor::noscript)]",
      "//h1//img/@alt", "//*[@itemscope]/@itemtype", "//*[@itemprop][not(ancestor-or-self::*[@itemscope])]",
      "//title[not(ancestor::svg)]", "//a[@href] | //img[@alt]", "//a[@title='//b']", "//@id",
      "//img[not(@alt)][not(normalize-space(@aria-label))]", "//li[position() = 1]",
  };
  for (const char* e : exprs) {
    EXPECT_EQ(tags(d.xpath(e)), tags(d.xpath(spelled_out(e)))) << e;
    EXPECT_EQ(tags(d.root().xpath(e)), tags(d.root().xpath(spelled_out(e)))) << e;
  }
}

struct CssCase {
  const char* selector;
  std::vector<std::string> expected;
};

TEST(CssSelector, MatchesLikeABrowser) {
  Document d = Document::html(
      "<div id=top class='box  main'>"
      "<p id=p1 class=intro lang=en-GB data-x='a b'>1</p>"
      "<p id=p2 class='Intro x' title=\"it's\">2</p>"
      "<section id=s><p id=p3>3</p><span id=sp><p id=p4>4</p></span></section>"
      "<a id=l1 href='https://a.test/x.pdf'>l</a><a id=l2 href='/y.html'>m</a>"
      "</div><p id=p5>5</p>");
  const CssCase cases[] = {
      {"p", {"p#p1", "p#p2", "p#p3", "p#p4", "p#p5"}},
      {"P", {"p#p1", "p#p2", "p#p3", "p#p4", "p#p5"}},
      {"#p2", {"p#p2"}},
      {".intro", {"p#p1"}},
      {".box.main", {"div#top"}},
      {"div.box > p", {"p#p1", "p#p2"}},
      {"section p", {"p#p3", "p#p4"}},
      {"section > p", {"p#p3"}},
      {"[title]", {"p#p2"}},
      {"[title=\"it's\"]", {"p#p2"}},
      {"[data-x~=b]", {"p#p1"}},
      {"[lang|=en]", {"p#p1"}},
      {"a[href^='https:']", {"a#l1"}},
      {"a[href$=\".pdf\"]", {"a#l1"}},
      {"a[href*=html]", {"a#l2"}},
      {"a[href^='']", {}},
      {"p:first-child", {"p#p1", "p#p3", "p#p4"}},
      {"a:last-child", {"a#l2"}},
      {"#p1 + p", {"p#p2"}},
      {"#p1 ~ a", {"a#l1", "a#l2"}},
      {"#p5, #p1", {"p#p1", "p#p5"}},
      {"*#s", {"section#s"}},
  };
  for (const CssCase& c : cases) {
    EXPECT_EQ(tags(d.select(c.selector)), c.expected) << c.selector << " -> "
                                                      << core::html::css_to_xpath(c.selector);
  }
  // Relative to an element, the element itself is included.
  Node s = d.root().find(".//section");
  EXPECT_EQ(tags(s.select("p")), (std::vector<std::string>{"p#p3", "p#p4"}));
  EXPECT_EQ(tags(s.select("section")), (std::vector<std::string>{"section#s"}));

  for (const char* bad : {"", "p >", "[x", "p:hover", "a[href=", "p,", "!x"}) {
    EXPECT_EQ(kind_of_error([&] { core::html::css_to_xpath(bad); }), "SelectorSyntaxError")
        << bad;
  }
}

TEST(CssSelector, XPathLiteralsQuoteAnyText) {
  EXPECT_EQ(core::html::xpath_literal("a"), "'a'");
  EXPECT_EQ(core::html::xpath_literal("it's"), "\"it's\"");
  std::string both = "a'b\"c";
  Document d = Document::html("<p title='x'>y</p>");
  std::string lit = core::html::xpath_literal(both);
  EXPECT_EQ(d.eval("string(" + lit + ")").string, both);
  EXPECT_EQ(d.eval("string(" + core::html::xpath_literal("'") + ")").string, "'");
}

TEST(HtmlDocument, Utf8InputIgnoresEveryOtherDeclaration) {
  // Well-formed and malformed UTF-8, with declarations of other encodings.
  const std::string decls[] = {
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
      "<meta charset=\"shift_jis\">",
  };
  for (const std::string& d : decls) {
    EXPECT_EQ(Document::html(d + "<p>caf\xC3\xA9</p>").root().find(".//p").text(),
              "caf\xC3\xA9")
        << d;
    EXPECT_EQ(Document::html(d + "<p>\xC3\xA9\xFF\xC3\xA9</p>").root().find(".//p").text(),
              "\xC3\xA9\xEF\xBF\xBD\xC3\xA9")
        << d;
  }
}

TEST(HtmlDocument, NulBytesBecomeReplacementCharactersAndKeepTheRestOfThePage) {
  using namespace std::string_literals;
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string html;
    std::string meta;  // the meta content expected ("" when the page has none)
  } cases[] = {
      {"<html><head><meta name=description content=\"d\0e\"></head>"
       "<body><h1>Title</h1><a href=\"/x\">x</a></body></html>"s,
       "d" + fffd + "e"},
      {"\0<html><body><h1>Title</h1><a href=\"/x\">x</a></body></html>"s, ""},
      {"<html><body><h1>Ti\0\0tle</h1><a href=\"/x\">x</a>\0</body></html>"s, ""},
      {"\xC3\0\xFF<html><body><h1>Title</h1><a href=\"/x\">x</a></body></html>"s, ""},
  };
  for (const Case& c : cases) {
    Document d = Document::html(c.html);
    auto h1 = d.xpath_strings("string(//h1)");
    ASSERT_EQ(h1.size(), 1u);
    EXPECT_NE(h1[0].find("le"), std::string::npos) << c.html.size();
    EXPECT_EQ(h1[0].find('\0'), std::string::npos);
    EXPECT_EQ(d.xpath_strings("//a/@href"), std::vector<std::string>{"/x"}) << c.html.size();
    if (!c.meta.empty()) {
      EXPECT_EQ(d.xpath_strings("//meta/@content"), std::vector<std::string>{c.meta});
    }
  }
}

TEST(HtmlDocument, AnAttributeIsFoundByItsWholeName) {
  // Names that share first bytes, are prefixes of one another or run on
  // past one, the empty name and names with a NUL in them.
  Document d = Document::html("<p a ab='1' abc='2' b='3' data-x='4' x-a='5'>t</p>");
  Node p = d.root().find(".//p");
  ASSERT_TRUE(p);
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {{"a", ""},
                                                                           {"ab", "1"},
                                                                           {"abc", "2"},
                                                                           {"abcd", std::nullopt},
                                                                           {"b", "3"},
                                                                           {"data-x", "4"},
                                                                           {"data", std::nullopt},
                                                                           {"data-xy", std::nullopt},
                                                                           {"x-a", "5"},
                                                                           {"x", std::nullopt},
                                                                           {"", std::nullopt},
                                                                           {std::string_view("a\0", 2), std::nullopt},
                                                                           {std::string_view("\0", 1), std::nullopt}};
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(p.get(name), want) << name;
    EXPECT_EQ(p.has(name), want.has_value()) << name;
  }
}

// Generated elements with names that share first bytes and run on past
// one another, repeated names, empty and missing values, and values made of
// entity references (XML): attr, get and has answer what a walk of all the
// attributes finds first.
TEST(HtmlDocument, AttributeReadsMatchAWalkOfAllAttributes) {
  std::mt19937 rng(62);
  const char* names[] = {"a", "ab", "abc", "b", "class", "cl", "classes", "id", "i", "data-a", "data-ab", "href", "h"};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int round = 0; round < 2000; ++round) {
    const bool xml = round % 4 == 3;
    std::string el = xml ? "<!DOCTYPE r [<!ENTITY e 'E'>]><r" : "<p";
    std::vector<std::string> used;
    for (size_t k = 0, n = pick(6); k < n; ++k) {
      std::string name = names[pick(std::size(names))];
      if (xml && std::find(used.begin(), used.end(), name) != used.end()) continue;  // XML names are unique
      used.push_back(name);
      el += " " + name;
      switch (pick(xml ? 4 : 3)) {
        case 0:
          if (xml) el += "=''";
          break;  // an HTML attribute without a value
        case 1:
          el += "='v" + std::to_string(k) + "'";
          break;
        case 2:
          el += "=\"\"";
          break;
        default:
          el += "='x&e;y'";
      }
    }
    el += xml ? ">t</r>" : ">t</p>";
    Document d = xml ? Document::xml(el) : Document::html(el);
    Node e = xml ? d.root() : d.root().find(".//p");
    ASSERT_TRUE(e) << el;
    const auto all = e.attributes();
    for (const char* q : names) {
      std::optional<std::string> want;
      for (const auto& [k, v] : all)
        if (k == q) {
          want = v;
          break;
        }
      EXPECT_EQ(e.get(q), want) << q << " in " << el;
      EXPECT_EQ(e.has(q), want.has_value()) << q << " in " << el;
      const auto view = e.attr(q);
      EXPECT_EQ(view ? std::optional<std::string>(*view) : std::nullopt, want) << q << " in " << el;
    }
  }
}

// Element and attribute names of every length from one byte to past
// several rounds of four, in HTML and XML: their texts are whole, and an
// element is found by its name and not by a name one byte longer or shorter.
TEST(HtmlDocument, NamesOfEveryLengthReadWhole) {
  std::string html = "<html><body>", xml = "<r>";
  std::vector<std::string> names;
  for (size_t len = 1; len <= 19; ++len) {
    std::string name;
    for (size_t k = 0; k < len; ++k) name += static_cast<char>('a' + (k * 7 + len) % 26);
    names.push_back(name);
    html += "<" + name + " " + name + "='v'></" + name + ">";
    xml += "<" + name + " " + name + "='v'/>";
  }
  for (bool is_xml : {false, true}) {
    Document d = is_xml ? Document::xml(xml + "</r>") : Document::html(html + "</body></html>");
    for (const std::string& name : names) {
      Node e = d.root().find(".//" + name);
      ASSERT_TRUE(e) << name;
      EXPECT_EQ(e.tag(), name);
      std::vector<std::string> attr_names;
      for (std::string_view a : core::html::attribute_names(e)) attr_names.emplace_back(a);
      EXPECT_EQ(attr_names, std::vector<std::string>{name});
      EXPECT_FALSE(d.root().find(".//" + name + "x")) << name;
      if (name.size() > 1) {
        EXPECT_NE(d.root().find(".//" + name.substr(0, name.size() - 1)), e) << name;
      }
    }
  }
}

TEST(HtmlDocument, MarkupWritesAttributesCommentsAndScriptsBack) {
  auto d = Document::html("<html ng-app><body><!-- c --><div class=\"v-cloak\">{{ x }}</div>"
                                "<script>window.__NUXT__={}</script></body></html>");
  std::string m = d.markup();
  for (const char* part : {"ng-app", "<!-- c -->", "class=\"v-cloak\"", "{{ x }}", "window.__NUXT__={}"})
    EXPECT_NE(m.find(part), std::string::npos) << part << " in " << m;
}

// A text or an attribute value the parse grows piece by piece (an entity
// between the pieces) is moved as it grows: within a block of the tree's
// memory, to the next block, then to malloc past the largest small size.
// Every byte must survive each move, whatever its length.
TEST(HtmlDocument, TextsGrownPieceByPieceKeepEveryByte) {
  struct Case {
    size_t pieces, piece;
  };
  for (const Case c :
       std::initializer_list<Case>{{1, 5}, {12, 7}, {40, 97}, {3, 1500}, {90, 45}, {700, 93}, {9, 8000}, {2000, 61}}) {
    std::string markup = "<html><body><div id=before class=x>" + std::string(300, 'b') + "</div><p title=\"";
    // The i-th piece: letters from `first` on, each piece shifted by `step`.
    auto piece_of = [&c](size_t i, char first, size_t step) {
      std::string piece;
      for (size_t k = 0; k < c.piece; ++k) piece += static_cast<char>(first + (i * step + k) % 26);
      return piece;
    };
    std::string text, value;
    for (size_t i = 0; i < c.pieces; ++i) {
      const std::string piece = piece_of(i, 'a', 7);
      value += piece + "&";
      markup += piece + "&amp;";
    }
    markup += "\">";
    for (size_t i = 0; i < c.pieces; ++i) {
      const std::string piece = piece_of(i, 'A', 5);
      text += piece + "<";
      markup += piece + "&lt;";
    }
    markup += "</p><p>after</p></body></html>";
    const auto d = Document::html(markup);
    const Node p = d.root().find(".//p");
    ASSERT_TRUE(p) << c.pieces << "x" << c.piece;
    EXPECT_EQ(p.text_content(), text) << c.pieces << "x" << c.piece;
    EXPECT_EQ(p.attr("title").value_or("<none>"), value) << c.pieces << "x" << c.piece;
    EXPECT_EQ(d.xpath_strings("//p[2]"), std::vector<std::string>{"after"}) << c.pieces << "x" << c.piece;
  }
}

// Trees are parsed on several threads at once, freed on other threads than
// the one that parsed them, and their memory serves the next ones: each tree
// must read as the same page parsed alone, before and after.
TEST(HtmlDocument, TreesParsedAndFreedOnManyThreadsStayWhole) {
  std::vector<std::pair<std::string, std::string>> pages;  // (bytes, encoding)
  std::string big = "<html><body>";
  for (int i = 0; i < 4000; ++i)
    big += "<div class=c" + std::to_string(i % 7) + "><a href='/p" + std::to_string(i) + "'>link " + std::to_string(i) +
           "</a></div>";
  pages.emplace_back(big + "</body></html>", "UTF-8");
  pages.emplace_back("<p title='" + std::string(9000, 'a') + "'>" + std::string(20000, 'x') + "</p><p>after", "UTF-8");
  pages.emplace_back("<table><tr><td>a<td>b</tr><p>unclosed <b><i>mis</b>nested</i> &bogus; <x:y z>", "UTF-8");
  pages.emplace_back("<p>caf\xE9 \x80 na\xEFve</p>", "windows-1252");
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<div>";
  pages.emplace_back(deep + "bottom", "UTF-8");
  pages.emplace_back("<title>t</title><p>small", "UTF-8");
  // Large texts grown piece by piece (entities between the pieces), and more
  // large texts and values than the parse lists, so the tree is freed node
  // by node.
  std::string grown = "<p>";
  for (int i = 0; i < 40; ++i) grown += std::string(3000, 'g') + "&amp;";
  pages.emplace_back(grown + "</p><script>" + std::string(5000, 's') + "</script>", "UTF-8");
  std::string many;
  for (int i = 0; i < 300; ++i)
    many += "<script>" + std::string(4500 + i, 'm') + "</script><i title='" + std::string(5000, 't') + "'>x</i>";
  pages.emplace_back(many, "UTF-8");
  pages.emplace_back("<p>" + std::string(6000, '\xE9') + "</p>", "windows-1252");

  auto reading = [](const Document& d) {
    return d.markup() + "|" + std::to_string(d.xpath("//*").size()) + "|" +
           std::to_string(d.xpath_strings("//a/@href").size());
  };
  std::vector<std::string> expected;
  for (const auto& [bytes, enc] : pages) expected.push_back(reading(Document::html(bytes, enc)));

  constexpr int THREADS = 8, ROUNDS = 40;
  std::mutex mu;
  std::vector<std::unique_ptr<Document>> handed;  // freed by the next thread that passes
  std::vector<std::string> wrong;
  std::vector<std::thread> pool;
  for (int t = 0; t < THREADS; ++t)
    pool.emplace_back([&, t] {
      for (int r = 0; r < ROUNDS; ++r) {
        const size_t k = static_cast<size_t>(t * 5 + r) % pages.size();
        auto d = std::make_unique<Document>(Document::html(pages[k].first, pages[k].second));
        std::string got = reading(*d);
        if (Node first = d->root().find(".//p|.//div"); first) first.detach();
        std::unique_ptr<Document> other;
        std::lock_guard<std::mutex> lk(mu);
        if (got != expected[k]) wrong.push_back(std::to_string(k));
        if (!handed.empty()) {
          other = std::move(handed.back());
          handed.pop_back();
        }
        handed.push_back(std::move(d));
      }
    });
  for (auto& th : pool) th.join();
  handed.clear();
  EXPECT_TRUE(wrong.empty()) << "pages read differently: " << core::text::join(wrong, ", ");
  for (size_t k = 0; k < pages.size(); ++k)
    EXPECT_EQ(reading(Document::html(pages[k].first, pages[k].second)), expected[k]) << k;
}

namespace {

std::string text_of(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : "<null>"; }

// Every node of a tree from the document node down, in document order, as
// lines of what libxml2 keeps for it: type, name, content, line, namespace
// declarations, namespace, and each attribute with its kind and value
// nodes. A stack walk, so any depth is safe.
std::string tree_lines(xmlDoc* doc) {
  std::string out;
  if (xmlDtd* dtd = doc->intSubset)
    out += "dtd " + text_of(dtd->name) + " " + text_of(dtd->ExternalID) + " " + text_of(dtd->SystemID) + "\n";
  out += "ids " + std::to_string(doc->ids ? xmlHashSize(static_cast<xmlHashTable*>(doc->ids)) : -1) + " refs " +
         (doc->refs ? "some" : "none") + "\n";
  std::vector<std::pair<xmlNode*, int>> stack;
  for (xmlNode* c = doc->last; c; c = c->prev) stack.emplace_back(c, 0);
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    out += std::string(static_cast<size_t>(depth), ' ') + std::to_string(n->type) + " " + text_of(n->name);
    if (n->type == XML_DTD_NODE) {  // an xmlDtd: read above
      out += "\n";
      continue;
    }
    out += " line " + std::to_string(n->line) + " extra " + std::to_string(n->extra);
    if (n->type != XML_ELEMENT_NODE) out += " [" + text_of(n->content) + "]";
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlNs* ns = n->nsDef; ns; ns = ns->next) out += " nsdef " + text_of(ns->prefix) + "=" + text_of(ns->href);
      if (n->ns) out += " ns " + text_of(n->ns->prefix);
      for (xmlAttr* a = n->properties; a; a = a->next) {
        out += " @" + text_of(a->name) + " atype " + std::to_string(a->atype) + (a->ns ? " ns" : "");
        for (xmlNode* v = a->children; v; v = v->next)
          out += " (" + std::to_string(v->type) + " " + text_of(v->name) + " " + text_of(v->content) + ")";
        if (a->type == XML_ATTRIBUTE_NODE && a->atype == XML_ATTRIBUTE_ID && a->children) {
          xmlAttr* found = xmlGetID(doc, a->children->content);
          out += found == a ? " listed" : " not listed";
        }
      }
    }
    out += "\n";
    for (xmlNode* c = n->last; c; c = c->prev) stack.emplace_back(c, depth + 1);
  }
  return out;
}

// A page of random markup of the kinds HTML parses differently: known,
// unknown and prefixed tags, boolean, repeated, prefixed and ID attributes
// with and without values, entities, comments, scripts, unclosed and stray
// tags, text outside ASCII.
std::string random_page(std::mt19937& rng) {
  static const char* const TAGS[] = {"p",    "div",  "a",     "span",    "b",     "table",  "tr",      "td",
                                     "li",   "ul",   "img",   "br",      "input", "option", "select",  "nav",
                                     "svg",  "path", "o:p",   "fb:like", "my-el", "head",   "body",    "html",
                                     "meta", "link", "title", "form",    "label", "h1",     "section", "x:"};
  static const char* const ATTRS[] = {"id",       "name",   "class",    "href",     "checked",    "selected",
                                      "disabled", "data-x", "xml:lang", "xmlns:og", "xlink:href", "for",
                                      "headers",  "nowrap", "onclick",  "ID",       "noshade",    "style"};
  static const char* const VALUES[] = {"",    "a",   "x y",  "&amp;q", "caf\xC3\xA9", "&#233;&nbsp;z",
                                       "id1", "id2", "a\"b", "checked"};
  static const char* const TEXTS[] = {
      " ", "\n  ", "text", "na\xC3\xAFve caf\xC3\xA9", "&lt;&amp;&bogus;", "a < b", "\xE2\x80\x99quoted\xE2\x80\x99"};
  auto pick = [&](auto& list) { return list[rng() % (sizeof(list) / sizeof(list[0]))]; };
  std::string page;
  switch (rng() % 4) {
    case 0:
      page += "<!DOCTYPE html>";
      break;
    case 1:
      page += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">";
      break;
    case 2:
      page += "<html><head><title>t</title></head>";
      break;
    default:
      break;
  }
  const int items = 20 + static_cast<int>(rng() % 80);
  for (int i = 0; i < items; ++i) {
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2: {
        page += "<";
        page += pick(TAGS);
        const int n = static_cast<int>(rng() % 4);
        for (int k = 0; k < n; ++k) {
          page += " ";
          page += pick(ATTRS);
          switch (rng() % 4) {
            case 0:
              break;  // no value
            case 1:
              page += "=" + std::string(pick(VALUES)).substr(0, 1) + "v";
              break;
            default:
              page += "=\"" + std::string(pick(VALUES)) + "\"";
          }
        }
        page += rng() % 6 == 0 ? "/>" : ">";
        break;
      }
      case 3:
        page += "</";
        page += pick(TAGS);
        page += ">";
        break;
      case 4:
        page += "<!-- c -->";
        break;
      case 5:
        page += rng() % 2 ? "<script>var a = '<p>' && 1;</script>" : "<style>p > a { x: 1 }</style>";
        break;
      default:
        page += pick(TEXTS);
    }
  }
  return page;
}

}  // namespace

// The parse builds elements and attributes with a start-tag handler of its
// own: over pages of random markup its trees equal libxml2's own handler's
// node for node (names, texts, lines, namespaces, attributes and the IDs
// listed).
TEST(HtmlDocument, TreesEqualThoseOfLibxmlsOwnHandler) {
  const int opts = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER |
                   HTML_PARSE_COMPACT | XML_PARSE_HUGE | HTML_PARSE_IGNORE_ENC;
  std::vector<std::string> pages = {
      "<p id=a name=b><a name=top id=x>t</a><a name=top>dup</a><input checked disabled=disabled>",
      "<o:p>office</o:p><svg:rect x=1></svg:rect><p xml:lang=en xmlns:og='http://ogp.me/ns#'>x</p>",
      "<div id=''>empty id</div><div id>no value</div><td nowrap>cell",
      std::string("<p ") + std::string(300, 'q') + "=1>" + "<" + std::string(150, 'e') + ">long names",
      "text first<p>then<b>bold<i>both</b>after</i>",
  };
  std::mt19937 rng(20261230);
  for (int i = 0; i < 400; ++i) pages.push_back(random_page(rng));
  for (size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE(pages[k]);
    const Document fast = Document::html(pages[k]);
    xmlDoc* own = htmlReadMemory(pages[k].data(), static_cast<int>(pages[k].size()), nullptr, nullptr, opts);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(tree_lines(fast.root().raw()->doc), tree_lines(own));
    xmlFreeDoc(own);
  }
}

namespace {

// The process's anonymous resident memory in MB (/proc/self/status).
long rss_anon_mb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb < 0 ? -1 : kb / 1024;
}

}  // namespace

TEST(HtmlDocument, AVeryLargeTreeFreedGivesItsPagesBack) {
  // Free trees' memory is kept for the next documents only up to 32 MB;
  // past that their pages go back to the system, whatever the size of the
  // one tree freed (a tree of a few hundred MB once stayed resident whole).
  // The tree below takes well over 128 MB (checked before it is freed).
  std::string html = "<html><body>";
  for (int i = 0; i < 160'000; ++i)
    html += "<p class=\"c" + std::to_string(i % 7) + "\" id=\"p" + std::to_string(i) + "\">word <b>more</b></p>";
  html += "</body></html>";
  const long before = rss_anon_mb();
  ASSERT_GE(before, 0) << "no RssAnon in /proc/self/status";
  long held = 0;
  {
    auto doc = std::make_unique<Document>(Document::html(html));
    ASSERT_EQ(doc->root().tag(), "html");
    held = rss_anon_mb() - before;
  }
  std::string().swap(html);
  const long after = rss_anon_mb() - before;
  ASSERT_GE(held, 128) << "the tree is too small to tell";
  EXPECT_LE(after, 48) << "of " << held << " MB held by the tree";
}

TEST(HtmlDocument, FreedTreesKeepTheMemoryTheProcessAsksFor) {
  // A process may keep more or less of freed trees' memory than the
  // default: a tree of well over 160 MB freed leaves about what was asked for
  // resident, not the whole tree; what is kept goes back when the process
  // asks. (Each test runs in a process of its own, so the setting reaches
  // no other test.)
  std::string html = "<html><body>";
  for (int i = 0; i < 160'000; ++i)
    html += "<p class=\"c" + std::to_string(i % 7) + "\" id=\"p" + std::to_string(i) + "\">word <b>more</b></p>";
  html += "</body></html>";
  struct Case {
    long keep_mb;
    bool give_back;
  };
  for (const Case& c : {Case{0, false}, Case{96, true}, Case{96, false}}) {
    SCOPED_TRACE("kept: " + std::to_string(c.keep_mb) + " MB" + (c.give_back ? ", given back" : ""));
    core::html::keep_free_tree_memory(static_cast<size_t>(c.keep_mb) << 20);
    const long before = rss_anon_mb();
    long held = 0;
    {
      const Document doc = Document::html(html);
      held = rss_anon_mb() - before;
    }
    if (c.give_back) core::html::give_back_free_tree_memory();
    const long after = rss_anon_mb() - before;
    const long kept = c.give_back ? 0 : c.keep_mb;
    ASSERT_GE(held, c.keep_mb + 64) << "the tree is too small to tell";
    EXPECT_LE(after, kept + 16) << "of " << held << " MB held by the tree";
    // What is kept is the tree's own memory (with none kept, memory that
    // earlier trees left may go too).
    if (kept > 0) {
      EXPECT_GE(after, kept - 16) << "of " << held << " MB held by the tree";
    }
  }
}

TEST(HtmlDocument, ATreeStopsAtItsMemoryBoundAndKeepsTheRestAsText) {
  // A page of millions of small elements would take dozens of times its
  // bytes as a tree. Past the bound the parse makes no element, and the rest
  // of the page's characters are one text in the element open there: every
  // word of the page stays readable, scripts, styles and comments after the
  // bound are no text, and a page under the bound parses as it always did.
  core::html::bound_tree_memory(size_t{1} << 20);
  std::string big = "<html><head><title>T</title></head><body><h1>Top</h1>";
  constexpr int N = 40'000;
  for (int i = 0; i < N; ++i) big += "<p>a</p>";
  big +=
      "<script>var hidden = 1;</script><style>p{}</style><!-- gone --><a href=\"/late\">late &amp; "
      "last</a></body></html>";
  const std::string small =
      "<html><head><title>T</title></head><body><p>a</p><!-- c --><script>x</script></body></html>";

  const Document cut = Document::html(big);
  EXPECT_TRUE(core::html::cut_at_bound(cut));
  const size_t ps = cut.xpath("//p").size();
  EXPECT_GT(ps, 1000u);
  EXPECT_LT(ps, static_cast<size_t>(N) / 2);
  EXPECT_TRUE(cut.xpath("//a").empty());
  EXPECT_TRUE(cut.xpath("//script").empty());
  EXPECT_TRUE(cut.xpath("//comment()").empty());
  const std::string text = cut.root().find("body").text_content();
  EXPECT_EQ(std::count(text.begin(), text.end(), 'a'), N + 2) << "every a, and the two of \"late & last\"";
  EXPECT_NE(text.find("late & last"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_EQ(text.find("gone"), std::string::npos);
  EXPECT_EQ(cut.root().find("body").find("h1").text_content(), "Top");
  // The text after the bound is one node, not one a word.
  const Node last = cut.xpath("//body/node()[last()]").at(0);
  EXPECT_TRUE(last.is_text());
  EXPECT_GE(last.content().size(), static_cast<size_t>(N - ps));

  const Document whole_small = Document::html(small);
  EXPECT_FALSE(core::html::cut_at_bound(whole_small));
  core::html::bound_tree_memory(size_t{256} << 20);
  const Document unbounded_big = Document::html(big);
  EXPECT_FALSE(core::html::cut_at_bound(unbounded_big));
  EXPECT_EQ(unbounded_big.xpath("//p").size(), static_cast<size_t>(N));
  EXPECT_EQ(Document::html(small).markup(), whole_small.markup());
}
