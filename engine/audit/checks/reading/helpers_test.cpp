// The group's numbers and page helpers over small HTML snippets.
#include <gtest/gtest.h>

#include "checks/reading/reading.h"
#include "core/text.h"
#include "vekra_crawl/html.h"

namespace rd = checks::reading;

namespace {

// Parses small HTML snippets and compares what the page helpers read from them with tables of
// expected values. Most tests walk such a table and print the failing input. Helpers keep their
// readings per document, so each row parses a document of its own. Elements and JSON-LD objects
// are reduced to short strings, which makes order and identity easy to compare. The long-words
// setting is the exception to this separation: it outlives a call, so its test sets it back at the
// end.
core::html::Document page(const std::string& html) { return vekra_crawl::parse_html(html); }
core::html::Document body(const std::string& b) { return page("<html><body>" + b + "</body></html>"); }

// The tag and id of an element, as "tag#id" ("tag" without an id).
std::string name_of(core::html::Node n) {
  std::string s(n.tag());
  if (auto id = n.get("id")) s += "#" + *id;
  return s;
}

}  // namespace

TEST(readingNumbers, LongWordsFromTheDecisions) {
  // A number is cut to its whole part, so 1999.9 gives 1999. A string must be a whole number,
  // blanks around it allowed, so "1999.9" falls back to 1500. Zero, null, an empty string, a
  // missing key and a value that is no object fall back as well.
  struct Case {
    core::Json decisions;
    long long want;
  } table[] = {
      {{{"long_words", 2000}}, 2000},
      {{{"long_words", "2000"}}, 2000},
      {{{"long_words", " 2000 "}}, 2000},
      {{{"long_words", 1999.9}}, 1999},
      {{{"long_words", "abc"}}, 1500},
      {{{"long_words", "1999.9"}}, 1500},
      {{{"long_words", 0}}, 1500},
      {{{"long_words", ""}}, 1500},
      {{{"long_words", nullptr}}, 1500},
      {{{"other", 3}}, 1500},
      {core::Json::array(), 1500},
  };
  for (const auto& c : table) {
    // Starting from 7 proves that a row expecting 1500 was really reset, not left at the value of
    // the row before.
    rd::set_long({{"long_words", 7}});
    rd::set_long(c.decisions);
    EXPECT_EQ(rd::LONG(), c.want) << c.decisions.dump();
  }
  // The setting lasts beyond this test, and an object without the key brings back the default for
  // the tests that follow.
  rd::set_long(core::Json::object());
}

TEST(readingNumbers, UnreadNotesAndSchema) {
  EXPECT_EQ(rd::unread("LI-023"),
            "; not read: a /go/ or /recommends/ link the crawl did not follow (nofollow, or disallowed) is not judged");
  // A check without a note gives an empty string, so appending it to a text changes nothing.
  EXPECT_EQ(rd::unread("CO-003"), "");
  // Comparing the written text also fixes the order of the keys. The quote is described but not
  // required.
  EXPECT_EQ(core::json::dumps(rd::SCHEMA()),
            R"({"type": "object", "properties": {"applies": {"type": "boolean"}, "problem": {"type": "boolean"}, )"
            R"("why": {"type": "string"}, "quote": {"type": "string"}}, "required": ["applies", "problem", "why"]})");
  EXPECT_EQ(rd::FEATURES.size(), 19u);
}

TEST(readingHelpers, MainElementRules) {
  // The first main element or role=main in document order wins, so the div comes before the later
  // main. The role is compared with its case, so Main does not count. Without either, a single
  // outermost article is taken, or else the only one holding an h1; two with an h1 are a tie and
  // give the body. A nested article is no candidate, which leaves its outer article as the single
  // one.
  struct Case {
    std::string html;
    std::string main;  // name_of(main_el)
    bool has_main;
  } table[] = {
      {"<html><body></body></html>", "body", false},
      {"<html><body><div id=a role=main>x</div><main id=b>y</main></body></html>", "div#a", true},
      {"<html><body><div id=a role=Main>x</div></body></html>", "body", false},
      {"<html><body><article id=a><h1>A</h1></article></body></html>", "article#a", true},
      {"<html><body><article id=a><p>A</p></article><article id=b><h1>B</h1></article></body></html>", "article#b",
       true},
      {"<html><body><article id=a><h1>A</h1></article><article id=b><h1>B</h1></article></body></html>", "body",
       false},
      {"<html><body><article id=a><p>x</p><article id=b><h1>B</h1></article></article></body></html>", "article#a",
       true},
      {"<html><body><article id=a>x</article><article id=b>y</article></body></html>", "body", false},
  };
  for (const auto& c : table) {
    auto d = page(c.html);
    EXPECT_EQ(name_of(rd::main_el(d)), c.main) << c.html;
    EXPECT_EQ(rd::has_main(d), c.has_main) << c.html;
  }
  // A tree without a body element: the root itself.
  auto bare = core::html::Document::xml("<div id=\"r\"><p>x</p></div>");
  // The tree is read as XML because an HTML parser would supply the missing body, and the fall
  // back to the root would not be reached.
  EXPECT_EQ(name_of(rd::main_el(bare)), "div#r");
  // has_main looks only at the tag of the chosen element, so any root other than html or body
  // counts as main content.
  EXPECT_TRUE(rd::has_main(bare));
  auto html_root = core::html::Document::xml("<html><p>x</p></html>");
  EXPECT_EQ(name_of(rd::main_el(html_root)), "html");
  EXPECT_FALSE(rd::has_main(html_root));
}

TEST(readingHelpers, EmptyPageGivesEmptyReadings) {
  auto d = page("<html><body></body></html>");
  EXPECT_EQ(rd::lang_of(d), "");
  // With no language given, only unspaced visible text would make the page not English.
  EXPECT_TRUE(rd::english(d));
  // A section with neither a title nor any text element is dropped; one empty paragraph would be
  // enough to keep it.
  EXPECT_TRUE(rd::sections(d)->empty());
  EXPECT_TRUE(rd::jsonld(d)->objects.empty());
  EXPECT_TRUE(rd::types(d).empty());
  EXPECT_FALSE(rd::is_article(d));
}

TEST(readingHelpers, LanguageAndEnglish) {
  const std::string cjk = "<p>\u4e2d\u6587\u7f51\u9875\u7684\u5185\u5bb9\u5f88\u591a</p>";
  // The language is stripped and lowercased, and any value beginning with en passes, which lets in
  // eng and en_gb. Unspaced text overrules the attribute, as in the en-gb row. In the last row the
  // navigation alone decides, since the whole visible page is read and not just the main content.
  struct Case {
    std::string html;
    std::string lang;
    bool english;
  } table[] = {
      {"<html lang=' EN-US '><body><p>Hello there</p></body></html>", "en-us", true},
      {"<html lang='EN-GB'><body>" + cjk + "</body></html>", "en-gb", false},
      {"<html lang=fr><body><p>Hello there</p></body></html>", "fr", false},
      {"<html lang=eng><body><p>Hello</p></body></html>", "eng", true},
      {"<html lang=en_gb><body><p>Hello</p></body></html>", "en_gb", true},
      {"<html><body>" + cjk + "</body></html>", "", false},
      {"<html><body><nav>" + cjk + "</nav><main><p>Hello there friends</p></main></body></html>", "", false},
  };
  for (const auto& c : table) {
    auto d = page(c.html);
    EXPECT_EQ(rd::lang_of(d), c.lang) << c.html;
    EXPECT_EQ(rd::english(d), c.english) << c.html;
  }
}

TEST(readingHelpers, CountWords) {
  // Unspaced text counts half its letters, an exact half going to the even number: 1 letter is 0.5
  // and gives 0, 3 are 1.5 and give 2, 5 are 2.5 and give 2, 7 are 3.5 and give 4. Spaced text
  // takes the ordinary word count instead.
  struct Case {
    std::string t;
    size_t want;
  } table[] = {
      {"\u4e2d\u6587\u5b57", 2},                        // 3 ideographs
      {"\u4e2d", 0},                                    // 1
      {"\u4e2d\u6587\u5b57\u6f22\u8a9e", 2},            // 5
      {"\u4e2d\u6587\u5b57\u6f22\u8a9e\u6587\u5b57", 4},  // 7
      {"\u4e2d\u6587\u3002\u5b57 12", 2},              // punctuation and digits are no letters
      {"two words", 2},
      {"", 0},
  };
  for (const auto& c : table) EXPECT_EQ(rd::count_words(c.t), c.want) << c.t;
}

TEST(readingHelpers, InChrome) {
  // The search starts at the parent, so the footer and the nav are not inside chrome themselves.
  // Only tag names count, so role=navigation has no effect, and the div between header and span
  // does not stop the climb.
  auto d = body(
      "<footer id=f><a id=l href=x>x</a></footer><div role=navigation><a id=r href=y>y</a></div>"
      "<nav id=n>n</nav><header><div><span id=deep>z</span></div></header>");
  auto by_id = [&](const std::string& id) { return d.xpath("//*[@id='" + id + "']").at(0); };
  EXPECT_TRUE(rd::in_chrome(by_id("l")));
  EXPECT_FALSE(rd::in_chrome(by_id("f")));
  EXPECT_FALSE(rd::in_chrome(by_id("r")));
  EXPECT_FALSE(rd::in_chrome(by_id("n")));
  EXPECT_TRUE(rd::in_chrome(by_id("deep")));
}

TEST(readingHelpers, Sections) {
  using S = std::vector<rd::Section>;
  // Text before the first heading goes under an empty title. A paragraph inside an item or cell is
  // skipped, as the outer text already holds it, but a nested item adds its text again:
  // "outerinner" and then "inner". Quotes and pre blocks repeat what is inside them in the same
  // way, hence "abc bc c d". An h5 opens no section, and loose text in a div is not gathered.
  struct Case {
    std::string body;
    S want;
  } table[] = {
      {"<main><p>One</p><p>Two</p><h2>Head</h2><p>Three</p></main>", {{"", "One Two"}, {"Head", "Three"}}},
      {"<main><p>x</p><h3>Last</h3></main>", {{"", "x"}, {"Last", ""}}},
      {"<main><p></p></main>", {{"", ""}}},
      {"<main><ul><li><p>a</p></li><li><p>b</p></li></ul></main>", {{"", "a b"}}},
      {"<main><ul><li>outer<ul><li>inner</li></ul></li></ul></main>", {{"", "outerinner inner"}}},
      {"<main><blockquote><p>q</p></blockquote></main>", {{"", "q q"}}},
      {"<main><table><tr><td><p>cell</p></td></tr></table></main>", {{"", "cell"}}},
      {"<main><h1>A</h1><h5>five</h5><div>loose</div><h4>B</h4><pre>code</pre></main>", {{"A", ""}, {"B", "code"}}},
      {"<p>before main</p><main><h2>Only</h2><p>in</p></main>", {{"Only", "in"}}},
      {"<main><blockquote>a<pre>b<blockquote>c</blockquote></pre></blockquote><pre>d</pre></main>",
       {{"", "abc bc c d"}}},
      {"<main><blockquote>q<ul><li>i<ul><li>j</li></ul></li></ul></blockquote></main>", {{"", "qij ij j"}}},
  };
  for (const auto& c : table) EXPECT_EQ(*rd::sections(body(c.body)), c.want) << c.body;
}

// Nested blocks hold the texts of those inside them: a section keeps the
// head of its text, whole characters, and each text is gathered once.
TEST(readingHelpers, SectionsOfDeeplyNestedBlocksKeepTheirHead) {
  for (const std::string unit : {"<blockquote>\u00e9", "<pre>\u00e9", "<ul><li>\u00e9", "<table><tr><td>\u00e9"}) {
    SCOPED_TRACE(unit);
    std::string b = "<main><h2>Deep</h2>";
    // The tags are never closed, so each unit opens inside the one before. Six thousand two-byte
    // letters make 12000 bytes, well past the 8192 a section keeps.
    for (int i = 0; i < 6000; ++i) b += unit;
    const auto d = body(b);
    const auto secs = rd::sections(d);
    ASSERT_EQ(secs->size(), 1u);
    const std::string& text = secs->front().second;
    // The texts of the outermost block and the ones below it, each at
    // least as long as the bound.
    EXPECT_GE(text.size(), 8190u);
    // The cut steps back to the start of a character, so the text may end a little below the bound
    // but never above it.
    EXPECT_LE(text.size(), 8192u);
    EXPECT_TRUE(core::text::is_utf8(text));
    std::string head;
    while (head.size() < text.size()) head += "\u00e9";
    // Texts are joined by blanks, so a text of nothing but the letter shows that the outermost
    // block filled the section by itself.
    EXPECT_EQ(text, head.substr(0, text.size()));
  }
}

TEST(readingHelpers, ClipAndHead) {
  // A text exactly as long as the limit stays whole and gets no mark.
  EXPECT_EQ(rd::clip("abcde", 5), "abcde");
  EXPECT_EQ(rd::clip("abcdef", 5), "abcde ...");
  EXPECT_EQ(rd::clip("", 5), "");
  // The limit counts characters, not bytes: two of these letters are four bytes, and both are
  // kept.
  EXPECT_EQ(rd::clip("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9 ...");
  const std::string long_text(3000, 'x');
  // Without a limit, clip keeps 2500 characters, and the mark comes on top of them.
  EXPECT_EQ(rd::clip(long_text), std::string(2500, 'x') + " ...");
  EXPECT_EQ(rd::head(long_text, 10), std::string(10, 'x') + " ...");
}

namespace {
std::string ld(const std::string& json, const std::string& type = "application/ld+json") {
  return "<script type=\"" + type + "\">" + json + "</script>";
}
// The "@id" of each object jsonld gives, in its order.
std::vector<std::string> ids(const core::html::Document& d) {
  std::vector<std::string> out;
  // The objects are pointers into the parsed blocks, so this shared result must stay alive while
  // they are read.
  const auto j = rd::jsonld(d);
  for (const auto* o : j->objects) out.push_back(o->value("@id", "?"));
  return out;
}
}  // namespace

TEST(readingHelpers, JsonLdObjectsAndTheBlocksSkipped) {
  // Three hundred arrays around one object go past the nesting bound. That block is skipped before
  // parsing, and the block after it is still read.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "[";
  deep += "{\"@id\":\"deep\"}";
  for (int i = 0; i < 300; ++i) deep += "]";
  // The objects come off a stack, so siblings appear last first: B and its author B1 are finished
  // before A and A1. The type must match whole apart from case, so a charset or a leading blank
  // rules the block out. A block that does not parse, such as one with a raw line break, NaN or no
  // content, is dropped without stopping the next.
  struct Case {
    std::string body;
    std::vector<std::string> ids;
  } table[] = {
      {ld(R"([{"@id":"a"},{"@id":"b"}])"), {"b", "a"}},
      {ld(R"({"@id":"top","list":[{"@id":"A","author":{"@id":"A1"}},{"@id":"B","author":{"@id":"B1"}}]})"),
       {"top", "B", "B1", "A", "A1"}},
      {ld(R"({"@id":"caps"})", "APPLICATION/LD+JSON"), {"caps"}},
      {ld(R"({"@id":"charset"})", "application/ld+json; charset=utf-8"), {}},
      {ld(R"({"@id":"space"})", " application/ld+json"), {}},
      {ld("{\"@id\":\"raw\",\"name\":\"line\nbreak\"}"), {}},
      {ld("\xEF\xBB\xBF{\"@id\":\"bom\"}"), {}},
      {ld(R"(<!-- {"@id":"comment"} -->)"), {}},
      {ld(R"({"@id":"nan","x":NaN})"), {}},
      {ld(deep) + ld(R"({"@id":"after"})"), {"after"}},
      {ld("") + ld(R"({"@id":"second"})"), {"second"}},
  };
  for (const auto& c : table) EXPECT_EQ(ids(page("<html><head>" + c.body + "</head><body></body></html>")), c.ids) << c.body;
}

TEST(readingHelpers, TypesAndArticles) {
  // A type is cut after its last slash, so a bare address ending in one leaves an empty name,
  // while schema:Article has no slash and stays whole, matching no article type. Empty, null,
  // false and zero entries are dropped. Types of nested objects count too, so a NewsArticle
  // publisher makes the page an article.
  struct Case {
    std::string json;
    std::set<std::string> types;
    bool article;
  } table[] = {
      {R"({"@type":"https://schema.org/BlogPosting"})", {"BlogPosting"}, true},
      {R"({"@type":["WebPage","Article"]})", {"WebPage", "Article"}, true},
      {R"({"@type":"schema:Article"})", {"schema:Article"}, false},
      {R"({"@type":"https://schema.org/"})", {""}, false},
      {R"({"@type":["", null, false, 0, "Thing"]})", {"Thing"}, false},
      {R"({"type":"Article"})", {}, false},
      {R"({"@type":"Organization","publisher":{"@type":"NewsArticle"}})", {"Organization", "NewsArticle"}, true},
  };
  for (const auto& c : table) {
    auto d = page("<html><head>" + ld(c.json) + "</head><body></body></html>");
    EXPECT_EQ(rd::types(d), c.types) << c.json;
    EXPECT_EQ(rd::is_article(d), c.article) << c.json;
  }
  // The article may stand at any height above the h1, but a lower heading is not enough.
  EXPECT_TRUE(rd::is_article(body("<div><article><section><h1>T</h1></section></article></div>")));
  EXPECT_FALSE(rd::is_article(body("<article><h2>T</h2></article>")));
}

TEST(readingHelpers, LiteralFormOfValues) {
  struct Case {
    core::Json v;
    std::string want;  // what Python's repr writes
  } table[] = {
      {"plain", "'plain'"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"tab\there", "'tab\\there'"},
      {"line\nfeed\r", "'line\\nfeed\\r'"},
      {"zero\u200bwidth", "'zero\\u200bwidth'"},
      {"para\u2028sep", "'para\\u2028sep'"},
      {"nbsp\u00a0x", "'nbsp\\xa0x'"},
      {"pua\ue000", "'pua\\ue000'"},
      {"astral \U0001F600", "'astral \U0001F600'"},
      {"astral pua \U000F0000", "'astral pua \\U000f0000'"},
      {"\u00e9 \u00df \u4e2d", "'\u00e9 \u00df \u4e2d'"},
      {core::Json::array(), "[]"},
      {core::Json::array({"a", "it's"}), "['a', \"it's\"]"},
      {core::Json::parse(R"({"k": [1, 2.5, true], "n": null})"), "{'k': [1, 2.5, True], 'n': None}"},
      {core::Json::object(), "{}"},
      {false, "False"},
      {-3, "-3"},
      {1e16, "1e+16"},
  };
  for (const auto& c : table) EXPECT_EQ(rd::lit(c.v), c.want) << c.v.dump();
  // The explicit type picks the overload for optional strings, where a missing value is written as
  // None without quotes.
  EXPECT_EQ(rd::lit(std::optional<std::string>()), "None");
}
