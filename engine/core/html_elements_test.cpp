#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/html.h"
#include "core/html_elements.h"
#include "core/html_parse.h"
#include "core/text.h"

namespace {

using namespace std::string_view_literals;
using core::html::Document;
using core::html::ElementTree;

// Every element below n as "tag(children)", with the class and id of each
// body element, the same text for a document's nodes and a tree's.
template <class N>
void dump(N n, std::string& out) {
  out += n.tag();
  if (n.tag() == "body") out += "[" + n.get("class").value_or("-") + "|" + n.get("id").value_or("-") + "]";
  out += '(';
  bool first = true;
  for (N c : n.children()) {
    if (!c.is_element()) continue;
    if (!first) out += ',';
    first = false;
    dump(c, out);
  }
  out += ')';
}

template <class N>
std::string dump(N n) {
  std::string out;
  dump(n, out);
  return out;
}

// The documents whose elements libxml2's HTML parser places in ways of its
// own: implied elements, elements closed by others, misplaced and repeated
// document parts, nodes before and after the document element, raw text,
// broken bytes.
const std::string_view TRICKY[] = {
    "<html><head><title>t</title></head><body class='home page' id=b><div><p>a<p>b</div></body></html>",
    "text only",
    "   \n  <div>after blanks</div>",
    "<!-- c --><html><body><div></div></body></html><div>after</div>",
    "<html><body><div></div></body></html><p>after</p><!-- x --><section></section>",
    "<!DOCTYPE html><html><body></body></html><div>after</div>",
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><body> <div> </div> x </body>",
    "<body class=a><div><body class=home id=second><p>x</p></div>",
    "<html><html lang=x><body><table><tr><td>1<td>2</table><ul><li>a<li>b</ul>",
    "<div><span><div>x</div></span><b><p>y</p></b></div>",
    "<p>a<div>b</div>c</p><dl><dt>x<dd>y</dl>",
    "<?php echo 1 ?><html><body><h1>x</h1></body></html><h2>y</h2>",
    "<html><body><p>x</body></html><!DOCTYPE html><div>late</div>",
    "\xEF\xBB\xBF<body><div>bom</div></body>",
    "<body><div>\xff\xfe cut \xe3\x80</div>\0<p>after a nul</p></body>"sv,
    "<frameset><frame src=a><frame src=b></frameset>",
    "<head><script>if (a<b) document.write('<div>')</script><style>p>a{}</style></head>"
    "<body><textarea><div></textarea><select><option>1<option>2</select></body>",
    "<body><input disabled><br/><img src=x /><hr><class></body>",
    "<table><div>foster</div><tr><td>x</td></tr></table>",
    "<form><form><input></form></form><a><a>x</a></a><button><div></div></button><li>out<li>list",
    "<body><p>x</p><title>late</title><meta charset=x><link rel=a></body>",
    "<html><body>x</body></html>   trailing text <em>and</em> <div>more</div>",
    "<head><p>in head</p></head><body class=x></body>",
    "<body class>valueless</body>",
    "<body class=\"a\" class=\"home\">repeated</body>",
    "</div></p></body>stray ends<div>x</div>",
    "<!-- only a comment -->",
    "<div><div><div><div><div><div><div><div><div><div><div><div><div><div>deep",
};

// The element tree holds the elements where the whole parse places them.
TEST(ElementTree, PlacesElementsAsTheDocumentDoes) {
  for (std::string_view html : TRICKY) {
    std::optional<std::string> whole;
    try {
      whole = dump(Document::html(html).root());
    } catch (const core::Error&) {
    }
    const auto tree = core::html::element_tree(html, "body");
    if (!whole) {
      EXPECT_FALSE(tree) << html;
      continue;
    }
    ASSERT_TRUE(tree) << html;
    EXPECT_EQ(dump(tree->root()), *whole) << html;
  }
  // Nesting past the deepest level the document holds, closed and not.
  std::string deep;
  for (int i = 0; i < 700; ++i) deep += i % 3 ? "<div>" : "<ul><li></i>";
  for (int i = 0; i < 300; ++i) deep += "</div>";
  deep += "<p>x<b>y";
  for (int i = 0; i < 600; ++i) deep += "<b>";
  const auto deep_tree = core::html::element_tree(deep, "body");
  ASSERT_TRUE(deep_tree);
  EXPECT_EQ(dump(deep_tree->root()), dump(Document::html(deep).root()));
  // Also the text parse_html decodes first.
  const std::string latin = "<?xml version=\"1.0\"?><body class=\"caf\xe9\"><div>\xe9t\xe9</div></body>";
  const auto tree = core::html::parse_html_elements(latin, "windows-1252", "body");
  ASSERT_TRUE(tree);
  EXPECT_EQ(dump(tree->root()), dump(core::html::parse_html(latin, "windows-1252").root()));
}

// Token soups of start and end tags in any order, text, comments and
// document parts out of place: the same elements in the same places.
TEST(ElementTree, TagSoupsPlaceAsTheDocument) {
  const std::vector<std::string> tokens = core::text::split(
      "<div>|</div>|<p>|</p>|<li>|<ul>|</ul>|<table>|<tr>|<td>|</table>|<span>|</span>|<b>|</b>|"
      "<body class=home id=x>|<html>|</body>|</html>|<head>|</head>|<title>t</title>|text| |\n|<!-- c -->|"
      "<dl><dt>|<dd>|<form>|</form>|<section>|<h2>|</h2>|<a>|</a>|<br>|<img src=x>|<select><option>|"
      "<frameset>|<frame>|<!DOCTYPE html>|<?pi x?>|<meta charset=utf-8>|<noscript>|<script>x</script>|"
      "&amp;|<button>|<textarea>t</textarea>|<caption>|<colgroup>|<option>",
      "|");
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    std::string html;
    const size_t n = 1 + rng() % 40;
    for (size_t k = 0; k < n; ++k) html += tokens[rng() % tokens.size()];
    std::optional<std::string> whole;
    try {
      whole = dump(Document::html(html).root());
    } catch (const core::Error&) {
    }
    const auto tree = core::html::element_tree(html, "body");
    ASSERT_EQ(tree.has_value(), whole.has_value()) << html;
    if (whole) {
      ASSERT_EQ(dump(tree->root()), *whole) << html;
    }
  }
}

// Names with a namespace prefix are left to the whole parse, as is an
// encoding nobody knows.
TEST(ElementTree, LeavesToTheWholeParseWhatItCannotPlace) {
  for (std::string_view html :
       {"<p>a<o:p>word</o:p></p>", "<body xml:lang=en class=home></body>", "<svg><use xlink:href=#a></use></svg>"})
    EXPECT_FALSE(core::html::element_tree(html, "body")) << html;
  EXPECT_FALSE(core::html::parse_html_elements("<body></body>", "x-no-such-code", "body"));
  EXPECT_TRUE(core::html::parse_html_elements("<body></body>", "utf-8", "body"));
}

}  // namespace
