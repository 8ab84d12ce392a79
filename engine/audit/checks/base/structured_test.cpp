// Reading structured data: JSON-LD blocks, the objects of a value, the
// top-level items and type names, also on deeply nested input.
#include <gtest/gtest.h>

#include "checks/base/structured.h"
#include "core/html.h"
#include "core/json.h"
#include "core/text.h"

namespace sm = checks::base;
using core::Json;

namespace {

core::html::Document page(const std::string& body) {
  return core::html::Document::html("<html><head></head><body>" + body + "</body></html>");
}

// The JSON goes in unescaped, so a case controls the exact characters the script holds.
std::string ld(const std::string& json, const std::string& type = "application/ld+json") {
  return "<script type=\"" + type + "\">" + json + "</script>";
}

// Each case is a page with one script, checked for its value and its note. Strict JSON leaves the
// note empty, a raw tab inside a string needs the lenient reader and gets CONTROL, and what
// neither reads gives null with the error.
TEST(SchemaJsonLd, BlocksStrictThenLenient) {
  struct Case {
    std::string html;
    std::string value;  // dumps of the value
    std::string note;   // "" / "CONTROL" / prefix of the error note
  };
  const std::string C = "CONTROL";
  // In the last case the tab rules out strict reading and the absent comma defeats the lenient
  // one. Counting from 1, the string "b" opens at column 13 and closes at 15, the column the error
  // names.
  const std::vector<Case> cases = {
      {ld("{\"@type\": \"Thing\"}"), "{\"@type\": \"Thing\"}", ""},
      {ld("{\"a\":1}", "APPLICATION/LD+JSON"), "{\"a\": 1}", ""},
      {ld("<!-- {\"a\": 1} -->"), "{\"a\": 1}", ""},
      {ld("  <!--{\"a\": 2}"), "{\"a\": 2}", ""},
      {ld("\"text\""), "\"text\"", ""},
      {ld("5"), "5", ""},
      {ld("null"), "null", ""},
      {ld("{\"a\": \"x\ty\"}"), "{\"a\": \"x\\ty\"}", C},
      {ld(""), "null", "JSON-LD does not parse: "},
      {ld("{\"a\": \"x\ty\" \"b\": 1}"), "null", "JSON-LD does not parse: invalid JSON at line 1, column 15"},
  };
  for (const auto& k : cases) {
    auto d = page(k.html);
    auto b = sm::jsonld(d);
    // An assertion that ends the test, since the lines below read b[0].
    ASSERT_EQ(b.size(), 1u) << k.html;
    EXPECT_EQ(core::json::dumps(b[0].value), k.value) << k.html;
    if (k.note == C) EXPECT_EQ(b[0].note, sm::CONTROL);
    else if (k.note.empty()) EXPECT_EQ(b[0].note, "") << k.html;
    else {
      // Finding the text at position 0 makes this a prefix test, so a case need not spell out the
      // whole parser message.
      EXPECT_EQ(b[0].note.rfind(k.note, 0), 0u) << b[0].note;
      EXPECT_LE(b[0].note.size(), std::string("JSON-LD does not parse: ").size() + 80);
    }
  }
  // A type with a parameter or surrounding blanks is no JSON-LD script.
  auto d = page(ld("{}", "application/ld+json; charset=utf-8") + ld("{}", " application/ld+json"));
  EXPECT_TRUE(sm::jsonld(d).empty());
}

TEST(SchemaJsonLd, NodesAndTopOrder) {
  // The @context object is written after m, so its place in the second walk also shows that
  // members keep their written order.
  Json v = Json::parse(R"([{"@type":"A","m":{"@type":"B"},"@context":{"@type":"Ctx"}},{"@type":"C"}])");
  std::vector<std::string> seen;
  for (const Json* o : sm::nodes(v)) seen.push_back(o->value("@type", ""));
  // B comes before C because the first item's subtree is finished before the second item starts,
  // and Ctx is left out by default.
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C"}));
  seen.clear();
  sm::nodes(
      v,
      [&](const Json& o) {
        seen.push_back(o.value("@type", ""));
        return true;
      },
      true);
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "Ctx", "C"}));
  // top: the @graph objects, then the item when it has a @type.
  Json g = Json::parse(R"({"@graph":[{"@type":"X"},"t",{"@type":"Y"}]})");
  // The text entry "t" is no object, and the outer item has a @graph but no @type, so X and Y
  // alone remain.
  EXPECT_EQ(sm::top(g).size(), 2u);
  // With a @type the outer item counts too, and comes after its graph's objects, at index 2.
  g["@type"] = "Z";
  auto t = sm::top(g);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ((*t[2])["@type"], "Z");
  // A @graph that is text offers no objects, yet still keeps the untyped item from being reported;
  // an item with neither key is reported as it is.
  EXPECT_TRUE(sm::top(Json::parse(R"({"@graph":"text"})")).empty());
  EXPECT_EQ(sm::top(Json::parse(R"({"name":"n"})")).size(), 1u);
  EXPECT_TRUE(sm::nodes(Json("text")).empty());
}

TEST(SchemaTypes, JsonLdMicrodataAndRdfa) {
  struct Case {
    std::string html;
    std::set<std::string> all, top;
  };
  const std::vector<Case> cases = {
      {ld(R"({"@type":["Product", 5, "https://schema.org/Offer"]})"), {"Product", "Offer"}, {"Product", "Offer"}},
      {ld(R"({"@type":"schema:Thing"})") + ld(R"({"@type":"https://schema.org/"})"), {"schema:Thing"}, {"schema:Thing"}},
      {ld(R"({"@context":{"@type":"Hidden"},"@type":"Article","author":{"@type":"Person"}})"),
       {"Article", "Person"},
       {"Article"}},
      {"<div itemscope itemtype='https://schema.org/Product/ https://schema.org/Thing'>"
       "<div itemprop=offers itemscope itemtype='https://schema.org/Offer'></div></div>",
       {"Product", "Thing", "Offer"},
       {"Product", "Thing"}},
      {"<div vocab='https://schema.org/' typeof='schema:Event'><span typeof='http://schema.org/Place'></span></div>",
       {"Event", "//schema.org/Place"},
       {"Event"}},
      {"<div itemscope><span itemprop=name>x</span></div><p property='name'>y</p>", {}, {}},
  };
  for (const auto& k : cases) {
    auto d = page(k.html);
    EXPECT_EQ(sm::types(d), k.all) << k.html;
    EXPECT_EQ(sm::types(d, true), k.top) << k.html;
  }
}

// The microdata and RDFa types come from one pass over the element list:
// the same types as the four selecting expressions give on hostile markup
// (nested, empty and upper-case attributes, templates, noscript, deep
// nesting, elements after the end of the html element).
TEST(SchemaTypes, MarkupTypesAreThoseTheSelectingExpressionsSelect) {
  // Works out the expected set with XPath selection in place of the element scan. The cutting of
  // names is repeated here by the same rules, so a mismatch points to which elements were
  // selected.
  auto by_xpath = [](const core::html::Document& d, bool top_only) {
    std::set<std::string> out;
    auto after_last = [](std::string_view s, char sep) {
      const size_t p = s.rfind(sep);
      return std::string(p == std::string_view::npos ? s : s.substr(p + 1));
    };
    for (const auto& v :
         d.xpath_strings(top_only ? "//*[@itemscope][not(@itemprop)]/@itemtype" : "//*[@itemscope]/@itemtype"))
      for (const auto& tok : core::text::split(v)) out.insert(after_last(core::text::rstrip(tok, "/"), '/'));
    for (const auto& v :
         d.xpath_strings(top_only ? "//*[@typeof][not(ancestor::*[@typeof])]/@typeof" : "//*[@typeof]/@typeof"))
      for (const auto& tok : core::text::split(v)) out.insert(after_last(tok, ':'));
    out.erase(std::string());
    return out;
  };
  // One typed element under 3000 plain ones. The body that uses it twice puts it first inside an
  // element with typeof, then outside, so Deep is nested in one place and top in the other.
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<div>";
  deep += "<b typeof='Deep' itemscope itemtype='x/DeepItem'></b>";
  for (int i = 0; i < 3000; ++i) deep += "</div>";
  // Attributes that are empty or hold only blanks yield no names, and an itemtype without
  // itemscope must not count. An itemprop element's own microdata type is not top, while the RDFa
  // type inside it can be.
  const std::string bodies[] = {
      "<div typeof='s:A'><p typeof='s:B'><i typeof='C'></i></p></div><span typeof='D E'></span>",
      "<div ITEMSCOPE ITEMTYPE='https://s.test/Up'><p itemprop=x itemscope itemtype='https://s.test/In/'></p></div>"
      "<p itemtype='https://s.test/NoScope'></p><p itemscope itemtype=''></p><p itemscope itemtype=' \t\n'></p>",
      "<p itemscope itemtype='https://s.test/A&amp;B\thttps://s.test/C'></p><p typeof=''></p><p typeof='&#x20;'></p>",
      "<template><div typeof='InTemplate' itemscope itemtype='t/Templ'></div></template>"
      "<noscript><div typeof='InNoscript'></div></noscript><svg><g typeof='InSvg'></g></svg>",
      "<div typeof='Outer'>" + deep + "</div>" + deep,
      "<div typeof='Top'></div></body></html><div typeof='After' itemscope itemtype='a/AfterItem'></div>",
      "<p itemprop=name itemscope itemtype='x/PropOnly'><span typeof='In'>"
      "<b typeof='Under'></b></span></p>",
  };
  for (const auto& body : bodies) {
    auto d = page(body);
    EXPECT_EQ(sm::types(d), by_xpath(d, false)) << body;
    EXPECT_EQ(sm::types(d, true), by_xpath(d, true)) << body;
    // Every body declares at least one type; without this check, two empty sets would agree and
    // prove nothing.
    EXPECT_FALSE(sm::types(d).empty()) << body;
  }
}

TEST(SchemaTypes, DeepNestingIsReadWithoutRecursion) {
  // JSON-LD nested as deep as the JSON readers go is read whole; one level
  // deeper, the block is unreadable and the page's other markup still counts.
  // Microdata 20,000 elements deep is walked without recursion.
  std::string divs;
  // The divs are left open for the HTML parser to close, so each lies inside the one before. Their
  // itemscope has no itemtype, so Deep is the one name this markup adds.
  for (int i = 0; i < 20000; ++i) divs += "<div itemscope>";
  divs += "<span itemscope itemtype='https://schema.org/Deep'></span>";
  // The Outer and Inner objects take one level each, so MAX_DEPTH - 2 arrays between them reach
  // exactly MAX_DEPTH. One array more is too deep, and then Outer is lost along with Inner,
  // because a block that fails to parse keeps no part of its value.
  for (const auto& [arrays, want] :
       std::vector<std::pair<size_t, std::set<std::string>>>{{core::json::MAX_DEPTH - 2, {"Outer", "Inner", "Deep"}},
                                                             {core::json::MAX_DEPTH - 1, {"Deep"}},
                                                             {100000, {"Deep"}}}) {
    // Names the array count in a failure message, since the page text is far too long to print.
    SCOPED_TRACE(arrays);
    std::string json = "{\"@type\":\"Outer\",\"x\":";
    for (size_t i = 0; i < arrays; ++i) json += "[";
    json += "{\"@type\":\"Inner\"}";
    for (size_t i = 0; i < arrays; ++i) json += "]";
    json += "}";
    auto d = page(ld(json) + divs);
    EXPECT_EQ(sm::types(d), want);
  }
}

}  // namespace
