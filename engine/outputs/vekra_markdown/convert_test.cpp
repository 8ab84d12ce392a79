// HTML to Markdown: escaping, addresses, inline content, tables, lists,
// code and quotations, with one row for each way page text could turn
// into markup or break the Markdown's structure.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_markdown/vekra_markdown.h"

namespace {

using vekra_markdown::MD;

const std::string BASE = "https://site.test/dir/page.html";

// The blocks of the body's content, the blank ones dropped, joined by a
// blank line as the page's file joins them.
std::string convert(const std::string& body, bool top_body = false) {
  // The snippet goes through the real HTML parser inside a whole document, so entities are decoded
  // and elements left open are closed before the conversion sees them.
  auto doc = vekra_crawl::parse_html("<!DOCTYPE html><html><head></head><body>" + body + "</body></html>");
  // A new converter for each call. Nothing here calls flatten_from_level, so the snippets take the
  // ordinary path through blocks, not the flattened one.
  MD md(BASE);
  std::vector<std::string> out;
  // The body element itself is passed, not its children: blocks reads an element's own leading
  // text first, and the row with a body of text alone depends on that.
  md.blocks(doc.root().find(".//body"), out, top_body);
  std::string s;
  for (const auto& b : out) {
    // blocks can add an empty string, for instance for a heading or paragraph without text, and
    // leaves it to the caller to drop it. An empty quotation survives this test because its "> "
    // holds a character other than a space or line feed.
    if (b.find_first_not_of(" \n") == std::string::npos) continue;
    // The separator depends on what has been written, not on the index, so a dropped first block
    // leaves no blank line at the start: {"", "x"} gives "x".
    if (!s.empty()) s += "\n\n";
    s += b;
  }
  return s;
}

// esc puts a backslash before a fixed set of characters wherever they stand and never looks at
// their position or neighbours. That is why "#", "-" and "1." pass unchanged in the second row,
// and why the "&" in "AT&T" is escaped although no entity follows it.
TEST(MarkdownConvert, Escaping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a*b_c[d]e|f`g\\h", "a\\*b\\_c\\[d\\]e\\|f\\`g\\\\h"},
      {"# not a heading - + > ! ( ) 1. ~", "# not a heading - + > ! ( ) 1. ~"},
      // "<" and "&" would let page text become HTML or an entity.
      {"<img src=x onerror=alert(1)>", "\\<img src=x onerror=alert(1)>"},
      {"AT&T &copy; &#60;", "AT\\&T \\&copy; \\&#60;"},
  };
  for (const auto& c : cases) {
    // The trace names the row in a failure message, and EXPECT lets the remaining rows run after
    // one fails.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(vekra_markdown::esc(c.in), c.out);
  }
}

TEST(MarkdownConvert, Addresses) {
  // One converter serves the whole table: url is const, so no row can affect the next.
  MD md(BASE);
  struct Case {
    const char* name;
    // nullopt is an attribute that is absent, as opposed to one that is present but blank. Both
    // end as an empty string.
    std::optional<std::string> value;
    // An empty string means that no usable address came out. The callers rely on it: a link then
    // writes only its label, and an image writes nothing.
    const char* out;
  } cases[] = {
      {"none", std::nullopt, ""},
      {"blank", "   ", ""},
      {"relative, trimmed", "  ../x.html ", "https://site.test/x.html"},
      {"network path", "//cdn.test/a.png", "https://cdn.test/a.png"},
      {"query only", "?q=1", "https://site.test/dir/page.html?q=1"},
      {"fragment only", "#top", "https://site.test/dir/page.html#top"},
      {"dot segments", "/a/./b/../c", "https://site.test/a/c"},
      {"another site", "http://other.test/p", "http://other.test/p"},
      {"https in capitals", "HTTPS://other.test/p", "HTTPS://other.test/p"},
      {"mail", "mailto:a@site.test", "mailto:a@site.test"},
      {"telephone", "tel:+15550100", "tel:+15550100"},
      {"javascript", "javascript:alert(1)", ""},
      {"javascript in capitals", "JavaScript:alert(1)", ""},
      {"javascript with a tab inside", "java\tscript:alert(1)", ""},
      {"javascript after a line feed and spaces", "\n  javascript:alert(1)", ""},
      {"javascript split by CR LF", "jav\r\nascript:alert(1)", ""},
      {"data", "data:text/html,<script>alert(1)</script>", ""},
      {"vbscript", "VBScript:msgbox", ""},
      {"file", "file:///etc/passwd", ""},
      {"unknown scheme", "intent://x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(md.url(c.value), c.out);
  }
  // A base that is itself a script address gives no link at all.
  EXPECT_EQ(MD("javascript:alert(1)//").url("x"), "");
}

// Whole snippets through convert, so a row checks parsing, inline content and the split into
// blocks together. For "one<br>two" the break enters the text as two spaces and a line feed, is
// swapped for a mark while white space folds, and is then put back. Source text with exactly those
// three bytes is taken for a break too, so "one  \n two" keeps its break and the space after it.
TEST(MarkdownConvert, Snippets) {
  struct Case {
    const char* name;
    const char* html;
    // In this column a blank line separates two blocks, and two spaces before a line feed are a
    // hard break inside one block. An empty string means that no block with text was left.
    const char* md;
  } cases[] = {
      // Lines and breaks.
      {"br inside a paragraph", "<p>one<br>two</p>", "one  \ntwo"},
      {"br before any text", "<p><br>two</p>", "two"},
      {"two spaces and a line feed in the text", "<p>one  \n two</p>", "one  \n two"},
      {"whitespace folds, no-break space included", "<p> a \t\n b\u00a0\u00a0c </p>", "a b c"},
      {"zero-width space is no whitespace", "<p>a\u200b b</p>", "a\u200b b"},
      // Inline chrome and block-level chrome.
      {"nav span inside a paragraph leaves its tail", "<p>a<span class=\"nav\">menu</span> b</p>", "a b"},
      {"chrome directly in a container keeps its tail", "<div><nav>x</nav> tail<p>p</p></div>", "tail\n\np"},
      {"text, bold and text in a div", "<div>a <b> bold </b> c</div>", "a **bold** c"},
      {"bold inside a paragraph", "<p>a <b> bold </b> c</p>", "a **bold** c"},
      {"em inside a paragraph", "<p>a <em>x</em>.</p>", "a *x*."},
      {"empty strong gives nothing", "<p>a<strong> </strong>b</p>", "ab"},
      {"link in a container", "<div><a href=\"/x\">label</a><p>p</p></div>", "[label](https://site.test/x)\n\np"},
      {"p then span", "<div><p>para</p><span>span</span></div>", "para\n\nspan"},
      {"span holding a p is a container", "<span>own<p>inner</p></span>", "own\n\ninner"},
      // Links and images.
      {"link", "<p><a href=\"/a\">A</a></p>", "[A](https://site.test/a)"},
      {"link around an image", "<p><a href=\"/a\"><img src=\"i.png\" alt=\"I\"></a></p>",
       "[![I](https://site.test/dir/i.png)](https://site.test/a)"},
      {"link without text", "<p><a href=\"/a\"></a>x</p>", "x"},
      {"javascript link keeps its label", "<p><a href=\"javascript:void(0)\">go</a></p>", "go"},
      {"javascript link in capitals", "<p><a href=\"JAVASCRIPT:alert(1)\">go</a></p>", "go"},
      {"javascript link with an entity tab", "<p><a href=\"java&#9;script:alert(1)\">go</a></p>", "go"},
      {"image from data-src", "<p><img src=\"\" data-src=\"/lazy.png\" alt=\"L\"></p>",
       "![L](https://site.test/lazy.png)"},
      {"image with neither address", "<p>a<img alt=\"x\">b</p>", "ab"},
      {"image of a data address", "<img src=\"data:image/png;base64,AAAA\" alt=\"x\">", ""},
      {"block image", "<img src=\"/i.png\" alt=\"a*b\">", "![a\\*b](https://site.test/i.png)"},
      // An alt with line breaks stays on the image's line: a site's text
      // turns into neither a heading nor a table row.
      {"block image with a multi-line alt", "<img src=\"/i.png\" alt=\"x\n# INJECTED\n| x | y |\">",
       "![x # INJECTED \\| x \\| y \\|](https://site.test/i.png)"},
      {"inline image with a hard break in its alt", "<p>a<img src=\"/i.png\" alt=\" x  \n# INJECTED \">b</p>",
       "a![x # INJECTED](https://site.test/i.png)b"},
      // Link targets that would end early.
      {"space in the target", "<p><a href=\"/a b.html\">x</a></p>", "[x](<https://site.test/a b.html>)"},
      {"parenthesis in the target", "<p><a href=\"/a)b\">x</a></p>", "[x](<https://site.test/a)b>)"},
      {"angle brackets and backslash in the target", "<p><a href=\"/a<b>\\c\">x</a></p>",
       "[x](<https://site.test/a\\<b\\>\\\\c>)"},
      {"entity-like text in the target", "<p><a href=\"/?a=1&amp;copy;\">x</a></p>",
       "[x](https://site.test/?a=1\\&copy;)"},
      {"plain ampersand in the target", "<p><a href=\"/?a=1&amp;b=2\">x</a></p>", "[x](https://site.test/?a=1&b=2)"},
      // Page text that would become markup.
      {"escaped tag in the text", "<p>&lt;img src=x onerror=alert(1)&gt;</p>", "\\<img src=x onerror=alert(1)>"},
      {"escaped script in a heading", "<h2>&lt;script&gt;alert(1)&lt;/script&gt;</h2>",
       "## \\<script>alert(1)\\</script>"},
      {"markdown characters", "<p>*a* _b_ [c](d) | e</p>", "\\*a\\* \\_b\\_ \\[c\\](d) \\| e"},
      {"number sign and hyphen at the start", "<p># a</p><p>- b</p>", "# a\n\n- b"},
      // Code.
      {"code span keeps an asterisk", "<p><code>a*b</code></p>", "`a*b`"},
      {"code span of spaces gives nothing", "<p>a<code>  </code>b</p>", "ab"},
      {"backtick inside a code span", "<p><code>a`b</code></p>", "``a`b``"},
      {"code span starting with a backtick", "<p><code>`a</code></p>", "`` `a ``"},
      {"code span of nested elements", "<p><code><b>x</b>*</code></p>", "`x*`"},
      {"pre loses line feeds at its end", "<pre>a\n\nb\n\n\n</pre>", "```\na\n\nb\n```"},
      {"empty pre", "<pre></pre>", "```\n\n```"},
      {"fence inside pre", "<pre>a\n```\nb</pre>", "````\na\n```\nb\n````"},
      {"long backtick run inside pre", "<pre>`````</pre>", "``````\n`````\n``````"},
      // Headings, rules, quotations.
      {"heading levels", "<h1>A</h1><h3>C</h3><h6>F</h6>", "# A\n\n### C\n\n###### F"},
      {"empty heading", "<h2> </h2><p>x</p>", "x"},
      {"rule", "<p>a</p><hr><p>b</p>", "a\n\n---\n\nb"},
      {"quotation of two paragraphs", "<blockquote><p>a</p><p>b</p></blockquote>", "> a\n> \n> b"},
      {"quotation of a line", "<blockquote>just <i>this</i></blockquote>", "> just *this*"},
      {"quotation keeps leading text before an element", "<blockquote>lead <em>e</em> after<p>p</p></blockquote>",
       "> lead *e* after\n> \n> p"},
      {"empty quotation", "<blockquote></blockquote>", "> "},
      // Tail text of blocks.
      {"tail after a block", "<div><p>a</p> tail * </div>", "a\n\ntail \\*"},
      // Loose text, in document order, around blocks, phrases, comments
      // and chrome.
      {"a body of text alone", "Plain words of a page.", "Plain words of a page."},
      {"lead text of an article", "<article>Lead words <a href=/l>here</a>.<p>A paragraph.</p>Last words</article>",
       "Lead words [here](https://site.test/l).\n\nA paragraph.\n\nLast words"},
      {"text between blocks and after a comment", "<h1>T</h1>one<!-- c -->two<br>three<p>p</p><nav>menu</nav>four",
       "# T\n\nonetwo  \nthree\n\np\n\nfour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the quotation rows every line gets its own "> ", blank ones included: the inner blocks
    // "a" and "b" are joined as "a\n\nb" and become "> a\n> \n> b". The loop that adds the prefix
    // runs at least once, so an empty quotation still gives "> ".
    EXPECT_EQ(convert(c.html), c.md);
  }
}

// The flag concerns only direct children of the element passed in. blocks does not hand it on when
// it enters a div, so the footer inside the div stays in both results.
TEST(MarkdownConvert, TopBodyLeavesOutItsOwnHeaderAndFooter) {
  const std::string page = "<header>H</header><p>x</p><div><footer>inner</footer></div><footer>F</footer>";
  EXPECT_EQ(convert(page, true), "x\n\ninner");
  EXPECT_EQ(convert(page, false), "H\n\nx\n\ninner\n\nF");
}

// The header and the separator are as wide as the widest row: with rows of 2 and 3 cells the width
// is 3, and the header gets an empty third cell. In the nested case the inner table's text is
// first read as part of the outer cell, then its own row is found by the search for rows at any
// depth, so "n" appears twice. "a|b" as text arrives already escaped and gets no second backslash;
// in a code span the bar is bare and gets one.
TEST(MarkdownConvert, Tables) {
  struct Case {
    const char* name;
    const char* html;
    const char* md;
  } cases[] = {
      {"td header row", "<table><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td></tr></table>",
       "| a | b |\n| --- | --- |\n| 1 | 2 |"},
      {"wider later row pads the header",
       "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
       "| a | b |  |\n| --- | --- | --- |\n| 1 | 2 | 3 |"},
      {"empty rows dropped", "<table><tr><td> </td></tr><tr><td>x</td></tr><tr></tr></table>", "| x |\n| --- |"},
      {"no cell with text", "<table><tr><td></td></tr></table>", ""},
      {"bar in the text", "<table><tr><td>a|b</td></tr></table>", "| a\\|b |\n| --- |"},
      {"bar in a code span", "<table><tr><td><code>a|b</code></td></tr></table>", "| `a\\|b` |\n| --- |"},
      {"bar in a link target", "<table><tr><td><a href=\"/a|b\">x</a></td></tr></table>",
       "| [x](https://site.test/a\\|b) |\n| --- |"},
      {"nested table rows count too",
       "<table><tr><td>a</td></tr><tr><td><table><tr><td>n</td></tr></table></td></tr></table>",
       "| a |\n| --- |\n| n |\n| n |"},
      {"br in a cell folds away", "<table><tr><td>a<br>b</td></tr></table>", "| a b |\n| --- |"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The std::string at the start is needed, as two C strings cannot be joined with "+".
    auto doc = vekra_crawl::parse_html(std::string("<html><body>") + c.html + "</body></html>");
    MD md(BASE);
    // table is called directly, without blocks around it. The first match is the outer table in
    // the nested row, and every row's HTML must hold a table or the index has nothing to refer to.
    EXPECT_EQ(md.table(doc.xpath("//table")[0]), c.md);
  }
}

// Each level indents by two spaces, and a nested list counts from 1 on its own. In the row with
// two nested lists, the item is cut at each list: "1. a", then "  - x", "  mid", "  1. y" and "
// end". The first line of an item is written even when empty, which gives the lone "- "; an empty
// line after a nested list is dropped. A menu item is skipped before the counter moves, so "b" is
// number 2.
TEST(MarkdownConvert, Lists) {
  struct Case {
    const char* name;
    const char* html;
    const char* md;
  } cases[] = {
      {"unordered", "<ul><li>a</li><li>b</li></ul>", "- a\n- b"},
      {"ordered inside unordered", "<ul><li>a<ol><li>x</li><li>y</li></ol></li><li>b</li></ul>",
       "- a\n  1. x\n  2. y\n- b"},
      {"text after a nested list follows it", "<ul><li>a<ul><li>n</li></ul>kept</li></ul>", "- a\n  - n\n  kept"},
      {"words after a nested list keep their order",
       "<ul><li>Apples <ul><li>Gala</li></ul> are <b>sold</b> all year.</li><li>Pears</li></ul>",
       "- Apples\n  - Gala\n  are **sold** all year.\n- Pears"},
      {"text between and after two nested lists",
       "<ol><li>a<ul><li>x</li></ul>mid<ol><li>y</li></ol>end</li></ol>", "1. a\n  - x\n  mid\n  1. y\n  end"},
      {"nested twice, text after each level",
       "<ul><li>a<ul><li>b<ul><li>c</li></ul>after c</li></ul>after b</li></ul>",
       "- a\n  - b\n    - c\n    after c\n  after b"},
      {"only blanks after a nested list add nothing", "<ul><li>a<ul><li>n</li></ul>  </li></ul>", "- a\n  - n"},
      {"item starting with its nested list", "<ul><li><ul><li>n</li></ul>tail</li></ul>", "- \n  - n\n  tail"},
      {"menu item left out and not counted", "<ol><li>a</li><li class=\"menu-item\">m</li><li>b</li></ol>",
       "1. a\n2. b"},
      {"empty item keeps its marker", "<ul><li></li><li>b</li></ul>", "- \n- b"},
      {"start and value are not read", "<ol start=\"5\"><li value=\"9\">a</li></ol>", "1. a"},
      {"text between items ignored", "<ul>stray<li>a</li></ul>", "- a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert(c.html), c.md);
  }
}

// A delimiter must be longer than any backtick run inside it, and a fence has at least three. For
// "```" the longest run is 3, so both get 4, and the span is padded because it starts with a
// backtick. " a " is padded because it has a space at both ends and text between them; "   " holds
// no text and is not.
TEST(MarkdownConvert, CodeDelimiters) {
  struct Case {
    const char* code;
    const char* span;
    const char* fence;
  } cases[] = {
      {"x", "`x`", "```"},       {"a``b", "```a``b```", "```"}, {"```", "```` ``` ````", "````"},
      {" a ", "`  a  `", "```"}, {"   ", "`   `", "```"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(vekra_markdown::code_span(c.code), c.span);
    const std::string f = vekra_markdown::fenced(c.code);
    EXPECT_EQ(f, std::string(c.fence) + "\n" + c.code + "\n" + c.fence);
  }
}

// Lists nested deeply, within what the conversion follows, keep every
// word of every item in its order: the words before each nested list, the
// innermost item's, then the words after each nested list on the way out.
TEST(MarkdownConvert, DeepListsKeepEveryWordInOrder) {
  // For 2 levels the page is a0, a nested list with "a1 mid", then b1, and the expected words are
  // a0, a1, mid, b1.
  for (const int levels : {2, 50, 200}) {
    SCOPED_TRACE(levels);
    std::string page = "<html><body>";
    std::vector<std::string> words;
    for (int i = 0; i < levels; ++i) {
      page += "<ul><li>a" + std::to_string(i) + " ";
      words.push_back("a" + std::to_string(i));
    }
    page += "mid";
    words.push_back("mid");
    for (int i = levels - 1; i >= 0; --i) {
      page += "</li></ul>";
      // The text after list i belongs to the item of list i - 1. After the outermost list there is
      // no such item, so no word is added for 0.
      if (i > 0) {
        page += " b" + std::to_string(i) + " ";
        words.push_back("b" + std::to_string(i));
      }
    }
    page += "</body></html>";
    const std::string md = vekra_markdown::page_markdown("https://site.test/", page);
    // The output opens with a "---" line of 4 bytes. The search starts after it, finds the closing
    // "---" line, and the second 4 skips that one as well.
    std::istringstream body(md.substr(md.find("---\n", 4) + 4));
    std::vector<std::string> got;
    // Reading by white space ignores indentation and line breaks, so only the words and their
    // order are compared. The bullets come out as words of their own and are dropped below.
    for (std::string w; body >> w;)
      if (w != "-") got.push_back(w);
    EXPECT_EQ(got, words) << md.substr(0, 600);
  }
}

// Elements nested past the parsed tree's deepest level, each with a word
// inside and a word right after its end tag, keep every word whole and in
// order, and no tag name turns into page text.
TEST(MarkdownConvert, ClosedElementsPastTheTreesDepthKeepTheirWords) {
  struct Case {
    const char* name;
    std::string open, close;
    int levels;
  } cases[] = {
      {"divs, 511 levels", "<div>", "</div>", 511},
      {"divs, 520 levels", "<div>", "</div>", 520},
      {"divs, 1,500 levels", "<div>", "</div>", 1500},
      {"spans, 600 levels", "<span>", "</span>", 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = "<html><body>", words;
    for (int i = 0; i < c.levels; ++i) {
      // The space after the word is in the page but not in the expected string, because white
      // space is removed from the output before the two are compared.
      page += c.open + "z" + std::to_string(i) + " ";
      words += "z" + std::to_string(i);
    }
    // The end tags run from the innermost outwards, so the y words count down: 2 levels give
    // "z0z1y1y0".
    for (int i = c.levels - 1; i >= 0; --i) {
      page += c.close + "y" + std::to_string(i);
      words += "y" + std::to_string(i);
    }
    page += "</body></html>";
    const std::string md = vekra_markdown::page_markdown("https://site.test/", page);
    std::string got;
    // Blocks that are converted are set apart by line feeds and flattened ones by spaces, so the
    // comparison leaves white space out. A tag name that leaked into the text would still show up
    // as extra letters.
    for (char ch : md.substr(md.find("---\n", 4) + 4))
      if (!std::isspace(static_cast<unsigned char>(ch))) got += ch;
    EXPECT_EQ(got, words);
  }
}

// Nesting past what conversion follows is written as the text of the
// deeper elements, never running the stack out or losing a word.
TEST(MarkdownConvert, DeepNestingKeepsTheTextFlattened) {
  const int levels = 100000;
  struct Case {
    const char* name;
    std::string open, close;
  } cases[] = {
      {"divs", "<div>", "</div>"},
      {"bold inside a paragraph", "<b>", "</b>"},
      {"lists", "<ul><li>", "</li></ul>"},
      {"quotations", "<blockquote>", "</blockquote>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = "<!DOCTYPE html><html><body><p>";
    for (int i = 0; i < levels; ++i) page += c.open + "<span>w" + std::to_string(i) + " </span>";
    // The asterisks show that flattened text is still escaped, and the script that its content is
    // left out even at this depth.
    page += "*last*<script>hidden()</script>";
    for (int i = 0; i < levels; ++i) page += c.close;
    page += "</p><p>after</p></body></html>";
    const std::string md = vekra_markdown::page_markdown("https://site.test/", page);
    // Every word, in order, each once; the script's text left out.
    size_t at = 0;
    // A sample of the words, every 997th from w0 to w99700, which keeps the searches few on a very
    // long output.
    for (int i = 0; i < levels; i += 997) {
      const std::string word = "w" + std::to_string(i);
      size_t found = md.find(word, at);
      // A match followed by another digit is a longer number: were w997 lost, w9970 would
      // otherwise be taken for it.
      while (found != std::string::npos && std::isdigit(static_cast<unsigned char>(md[found + word.size()])))
        found = md.find(word, found + 1);
      // ASSERT ends the test here, since the next line would compute a meaningless position from
      // npos.
      ASSERT_NE(found, std::string::npos) << word << md.substr(0, 2000);
      // Moving past the word makes the next search start behind it, so a word out of order counts
      // as missing.
      at = found + word.size();
    }
    EXPECT_NE(md.find("\\*last\\*", at), std::string::npos);
    EXPECT_EQ(md.find("hidden"), std::string::npos);
    EXPECT_NE(md.find("after"), std::string::npos);
  }
  // Nesting within the limit converts as before.
  std::string page = "<html><body>";
  // The divs are never closed in the source; the parser closes them. Staying ten below the limit
  // leaves room for the elements around and inside them.
  for (int i = 0; i < vekra_markdown::MAX_DEPTH - 10; ++i) page += "<div>";
  page += "<p>deep</p></body></html>";
  EXPECT_EQ(vekra_markdown::page_markdown("https://site.test/", page), "---\nurl: \"https://site.test/\"\n---\ndeep\n");
  // Past it, blocks become one paragraph of their text, spaced.
  page = "<html><body>";
  for (int i = 0; i < vekra_markdown::MAX_DEPTH + 10; ++i) page += "<div>";
  page += "<h2>Title</h2><p>one</p><p>two<br>three</p><ul><li>a</li><li>b</li></ul></body></html>";
  // The heading gets no "##" and the items no "-". The flattened text has a space at each block,
  // item and line break, and folding merges neighbouring ones, so one space is left between words.
  EXPECT_EQ(vekra_markdown::page_markdown("https://site.test/", page),
            "---\nurl: \"https://site.test/\"\n---\nTitle one two three a b\n");
}

}  // namespace
