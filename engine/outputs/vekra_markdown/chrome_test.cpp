// Which elements are page chrome, and where a page's main content starts.
#include <gtest/gtest.h>

#include <string>

#include "vekra_crawl/vekra_crawl.h"
#include "vekra_markdown/vekra_markdown.h"

namespace {

using vekra_markdown::chrome;
using vekra_markdown::content_root;

// The fragment goes into the body unescaped, so a case can hold any markup, including a comment.
core::html::Document doc_of(const std::string& body) {
  return vekra_crawl::parse_html("<!DOCTYPE html><html><head></head><body>" + body + "</body></html>");
}

// The class and id cases turn on how the text is cut into runs of a-z and 0-9. "menu-item" gives
// "menu" and "item" and matches on the first, while "mainmenu" stays one run and does not. Class
// "na" and id "v" are joined with a blank, so "nav" never forms. In the accented case the runs are
// "m", "nu" and "nav". The Kelvin sign is lower-cased before the cut, which makes "cookie" in one
// case and the harmless "facekt" in the other.
TEST(MarkdownChrome, EachMarkOfChrome) {
  // The element under test carries data-t; comments are found by XPath.
  struct Case {
    const char* name;
    const char* html;
    bool chrome;
  } cases[] = {
      {"plain div", "<div data-t>x</div>", false},
      {"nav tag whatever its attributes", "<nav data-t class=\"content\">x</nav>", true},
      {"aside tag", "<aside data-t>x</aside>", true},
      {"script", "<script data-t>x</script>", true},
      {"form", "<form data-t></form>", true},
      {"role navigation with a capital", "<div data-t role=\"Navigation\">x</div>", true},
      {"role naming two roles", "<div data-t role=\"navigation main\">x</div>", false},
      {"role banner", "<div data-t role=\"banner\">x</div>", true},
      {"role with spaces around is not trimmed", "<div data-t role=\" menu \">x</div>", false},
      {"hidden without value", "<div data-t hidden>x</div>", true},
      {"hidden=false still hidden", "<div data-t hidden=\"false\">x</div>", true},
      {"aria-hidden true", "<div data-t aria-hidden=\"true\">x</div>", true},
      {"aria-hidden false", "<div data-t aria-hidden=\"false\">x</div>", false},
      {"aria-hidden TRUE in capitals", "<div data-t aria-hidden=\"TRUE\">x</div>", false},
      {"class menu-item", "<ul><li data-t class=\"menu-item\">x</li></ul>", true},
      {"class mainmenu is one token", "<div data-t class=\"mainmenu\">x</div>", false},
      {"class footers is not footer", "<div data-t class=\"footers\">x</div>", false},
      {"class site-footer", "<div data-t class=\"site-footer\">x</div>", true},
      {"class nav_primary", "<div data-t class=\"nav_primary\">x</div>", true},
      {"class Footer in capitals", "<div data-t class=\"Footer\">x</div>", true},
      {"id cookie-notice", "<div data-t id=\"cookie-notice\">x</div>", true},
      {"class visually-hidden", "<span data-t class=\"visually-hidden\">x</span>", true},
      {"class sr-only", "<span data-t class=\"sr-only\">x</span>", false},
      {"class screen-reader-text", "<span data-t class=\"screen-reader-text\">x</span>", false},
      {"filter token", "<div data-t class=\"product-filters\">x</div>", true},
      {"token in id only", "<div data-t class=\"box\" id=\"breadcrumbs\">x</div>", true},
      {"class and id do not join into a token", "<div data-t class=\"na\" id=\"v\">x</div>", false},
      {"non-ASCII letters separate tokens", "<div data-t class=\"m\u00e9nu\u00fcnav\">x</div>", true},
      {"Kelvin sign lower-cases to k", "<div data-t class=\"face\u212At\">x</div>", false},
      {"Kelvin sign making a token", "<div data-t class=\"coo\u212Aie\">x</div>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = doc_of(c.html);
    auto nodes = doc.xpath("//*[@data-t]");
    // Makes nodes[0] valid. As a fatal check it leaves the whole test, so the cases after a broken
    // one do not run.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(chrome(nodes[0]), c.chrome);
  }
  auto doc = doc_of("<div><!-- menu --></div>");
  auto comments = doc.xpath("//comment()");
  ASSERT_EQ(comments.size(), 1u);
  // The comment's text is a chrome word, yet the answer is false, because chrome turns away
  // whatever is not an element before it reads any attribute.
  EXPECT_FALSE(chrome(comments[0]));
  // A default-constructed node stands for no element and must give false, not fail.
  EXPECT_FALSE(chrome(core::html::Node()));
}

// The rows follow the order in which content_root looks: a main element or role, then a single
// article, then the body. The first match in document order wins, so the div with the role beats
// the later main element. Three articles are not a single one, so that page falls through to the
// body.
TEST(MarkdownChrome, ContentRoot) {
  struct Case {
    const char* name;
    const char* page;
    const char* root;  // the data-r value of the root, or the tag when it has none
    // True when no main part was found and the root is the body or the document itself.
    bool whole;
  } cases[] = {
      {"main element", "<body><div>a</div><main data-r=\"m\">b</main></body>", "m", false},
      {"role main before a main element",
       "<body><div role=\"main\" data-r=\"r\">a</div><main data-r=\"m\">b</main></body>", "r", false},
      {"hidden main is still the root", "<body><main hidden class=\"menu\" data-r=\"m\">b</main></body>", "m", false},
      {"one article", "<body><article data-r=\"a\">a</article></body>", "a", false},
      {"three articles: the body", "<body><article>1</article><article>2</article><article>3</article></body>", "body",
       true},
      {"no marks: the body", "<body><p>x</p></body>", "body", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each page brings its own body tags, so doc_of, which adds a pair, is not used here.
    auto doc = vekra_crawl::parse_html(std::string("<!DOCTYPE html><html><head></head>") + c.page + "</html>");
    auto [root, whole] = content_root(doc.root());
    ASSERT_TRUE(root);
    // The two rows that expect "body" carry no data-r, so the tag name is compared instead.
    EXPECT_EQ(root.get("data-r").value_or(std::string(root.tag())), c.root);
    EXPECT_EQ(whole, c.whole);
  }
  // A document without a body element (an XML-shaped page): its root element.
  auto xml = core::html::Document::xml("<page><p>x</p></page>");
  // With no main, article or body to find, content_root hands back the node it was given.
  auto [root, whole] = content_root(xml.root());
  EXPECT_EQ(root.tag(), "page");
  EXPECT_TRUE(whole);
}

}  // namespace
