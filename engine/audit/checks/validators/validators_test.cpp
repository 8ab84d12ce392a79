/*
 * Feeds small pages, built as strings and parsed in memory, to the JSON-LD walk and the word
 * reader, and plain strings to word_set and flat. The helpers build a page, build a typed script,
 * and turn each walk into a list of strings, so one comparison covers block numbers, pointers,
 * types and order together. Words are compared as sets, so those tests say nothing of order or
 * repeats.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "checks/validators/validators.h"
#include "core/text.h"

using namespace checks::validators;
using core::html::Document;

namespace {

Document page(const std::string& head, const std::string& body = "") {
  return Document::html("<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>");
}

// The JSON goes in unescaped, so it must not contain a closing script tag, which would end the
// element early.
std::string ld(const std::string& json, const std::string& type = "application/ld+json") {
  return "<script type=\"" + type + "\">" + json + "</script>";
}

// "block:path:@type" for each node, to compare whole walks at once.
std::vector<std::string> walk_of(const Document& d) {
  std::vector<std::string> out;
  for (const auto& n : jsonld_nodes(d)) {
    auto t = n.node.find("@type");
    // A node without "@type" prints as "-", and a type that is no string prints as its JSON text.
    // The path of a top value is empty, so a lone Dentist object reads "0::Dentist".
    out.push_back(std::to_string(n.block) + ":" + n.path + ":" +
                  (t == n.node.end() ? "-" : t->is_string() ? t->get<std::string>() : t->dump()));
  }
  return out;
}

}  // namespace

// In the top-level array case the number 3 gives nothing, and the object in the inner array is
// left out because it has no "@type", while the untyped object directly in the array counts. In
// the scalar case "42" and the two blank scripts take block numbers 0 to 2, so Z comes out as
// block 3.
TEST(JsonLdNodes, WhichNodesComeOut) {
  struct Case {
    const char* name;
    std::string head;
    std::vector<std::string> want;
    std::string body = "";
  } cases[] = {
      {"one object", ld(R"({"@context":"https://schema.org","@type":"Dentist","name":"A"})"), {"0::Dentist"}},
      {"graph members, typed or not, after the wrapper",
       ld(R"({"@context":"https://schema.org","@graph":[{"@type":"WebSite"},{"@id":"#x"},{"@type":"Dentist"}]})"),
       {"0::-", "0:/@graph/0:WebSite", "0:/@graph/1:-", "0:/@graph/2:Dentist"}},
      {"graph holding a single object", ld(R"({"@graph":{"@type":"Store"}})"), {"0::-", "0:/@graph:Store"}},
      {"top-level array", ld(R"([{"@type":"A"},{"name":"untyped"},3,[{"name":"deeper, untyped"}]])"),
       {"0:/0:A", "0:/1:-"}},
      {"nested typed objects depth first",
       ld(R"({"@type":"Dentist","address":{"@type":"PostalAddress","geo":{"@type":"GeoCoordinates"}},)"
          R"("openingHoursSpecification":[{"@type":"OpeningHoursSpecification"},{"opens":"09:00"}],)"
          R"("brand":{"name":"untyped, skipped","logo":{"@type":"ImageObject"}}})"),
       {"0::Dentist", "0:/address:PostalAddress", "0:/address/geo:GeoCoordinates",
        "0:/openingHoursSpecification/0:OpeningHoursSpecification", "0:/brand/logo:ImageObject"}},
      {"type list kept as it is", ld(R"({"@type":["Dentist","LocalBusiness"]})"), {R"(0::["Dentist","LocalBusiness"])"}},
      {"pointer escapes", ld(R"({"a/b":{"@type":"X"},"c~d":{"@type":"Y"}})"), {"0::-", "0:/a~1b:X", "0:/c~0d:Y"}},
      {"broken block skipped, later block still counted",
       ld(R"({"@type":"Broken",)") + ld(R"({"@type":"Fine"})"), {"1::Fine"}},
      {"type attribute trimmed and in any case", ld(R"({"@type":"A"})", "  Application/LD+JSON ") +
                                                     ld(R"({"@type":"B"})", "application/json") +
                                                     "<script>{\"@type\":\"C\"}</script>",
       {"0::A"}},
      {"scalar and empty blocks give nothing", ld("42") + ld("") + ld("  ") + ld(R"({"@type":"Z"})"), {"3::Z"}},
      {"body scripts count too", ld(R"({"@type":"Head"})"), {"0::Head", "1::Body"}, ld(R"({"@type":"Body"})")},
  };
  // The name is printed on a mismatch, since all cases share this one assertion.
  for (const auto& c : cases) EXPECT_EQ(walk_of(page(c.head, c.body)), c.want) << c.name;
}

TEST(JsonLdNodes, ScriptsAreTheTypedScriptElementsInDocumentOrder) {
  // Typed scripts wherever a page may hold them, each naming its place;
  // the walk must meet them as the XPath //script[@type] does.
  auto t = [](int i) { return "{\"@type\": \"T" + std::to_string(i) + "\"}"; };
  std::string deep;
  // Script 5 sits under 3000 open divs, so a walk that gave up at a modest element depth would
  // lose it and shift the block numbers after it.
  for (int i = 0; i < 3000; ++i) deep += "<div>";
  deep += ld(t(5));
  for (int i = 0; i < 3000; ++i) deep += "</div>";
  // The script without a type takes no block number, so T1 is block 1. T6 has another type and
  // takes none either, so number 6 falls to the svg:script element, whose empty object has no
  // "@type" and prints "6::-". T7 stands after the closing html tag and must still be met last.
  const std::string html = "<!DOCTYPE html><html><head>" + ld(t(0)) + "<script>{\"@type\": \"untyped\"}</script>" +
                           "<SCRIPT TYPE='Application/LD+JSON '>" + t(1) + "</SCRIPT></head><body>" + "<template>" +
                           ld(t(2)) + "</template><svg>" + ld(t(3)) + "</svg>" + "<p><b><i>" + ld(t(4)) +
                           "</i></b></p>" + deep + ld(t(6), "text/javascript") +
                           "<svg:script type='application/ld+json'>{}</svg:script></body></html>" + ld(t(7));
  const Document d = Document::html(html);
  // The parser takes svg:script for a script element, as XPath does.
  const std::vector<std::string> want = {"0::T0", "1::T1", "2::T2", "3::T3", "4::T4", "5::T5", "6::-", "7::T7"};
  EXPECT_EQ(walk_of(d), want);
  auto texts = [](const std::vector<core::html::Node>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.text_content());
    return out;
  };
  // This second document is never walked, so its XPath answer is a reference that the walk on d
  // cannot have influenced.
  const Document fresh = Document::html(html);
  const auto by_xpath = texts(fresh.xpath("//script[@type]"));
  // T0 to T7 make eight and svg:script the ninth. T6 counts here because the query asks only for a
  // type attribute, whatever its value.
  EXPECT_EQ(by_xpath.size(), 9u);
  EXPECT_EQ(texts(d.xpath("//script[@type]")), by_xpath);  // the walk's answer, kept as the XPath's
}

TEST(JsonLdNodes, NumbersKeepTheirKind) {
  auto nodes = jsonld_nodes(page(ld(
      R"({"@type":"Place","i":40,"neg":-7,"f":40.0,"e":1e3,"E":2E-2,"big":12345678901234567890,"s":"40","b":true,"n":null})")));
  // An assertion that stops the test, because nodes[0] is read next.
  ASSERT_EQ(nodes.size(), 1u);
  const auto& n = nodes[0].node;
  EXPECT_TRUE(n["i"].is_number_integer());
  EXPECT_EQ(n["i"].get<int64_t>(), 40);
  EXPECT_TRUE(n["neg"].is_number_integer());
  EXPECT_TRUE(n["f"].is_number_float());
  EXPECT_TRUE(n["e"].is_number_float());
  EXPECT_TRUE(n["E"].is_number_float());
  // The value lies above the signed 64-bit maximum (about 9.22e18) but below the unsigned one
  // (about 1.84e19). Only its kind is checked, as int64_t could not hold it.
  EXPECT_TRUE(n["big"].is_number_integer());
  EXPECT_TRUE(n["s"].is_string());
  EXPECT_TRUE(n["b"].is_boolean());
  EXPECT_TRUE(n["n"].is_null());
  // Member order stays as written.
  EXPECT_EQ(n.begin().key(), "@type");
}

TEST(JsonLdNodes, DepthCaps) {
  // A chain of typed objects 40 levels deep: only the first 32 levels count.
  std::string chain;
  // Each round opens one object and leaves its "x" waiting for the next, so the object named L7 is
  // at level 7. The null fills the innermost "x" and the 40 braces close the chain.
  for (int i = 0; i < 40; ++i) chain += R"({"@type":"L)" + std::to_string(i + 1) + R"(","x":)";
  chain += "null";
  chain += std::string(40, '}');
  auto nodes = jsonld_nodes(page(ld(chain)));
  // Must hold before back() is called, which needs a non-empty vector.
  ASSERT_EQ(nodes.size(), static_cast<size_t>(MAX_NODE_DEPTH));
  EXPECT_EQ(nodes.back().node["@type"], "L32");

  // A block nested past all reason is skipped whole, without exhausting the
  // stack, and the page's other blocks still come out.
  std::string deep = R"({"@type":"Deep","x":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  // "After" comes out as block 1, so a block skipped for its depth keeps its number just as a
  // broken one does.
  EXPECT_EQ(walk_of(page(ld(deep) + ld(R"({"@type":"After"})"))), std::vector<std::string>{"1::After"});
  // Brackets inside strings are text, not nesting.
  std::string quoted = R"({"@type":"Q","t":")" + std::string(1000, '[') + R"("})";
  // The 1000 brackets exceed MAX_BLOCK_DEPTH (256), so counting them would drop the block.
  EXPECT_EQ(walk_of(page(ld(quoted))), std::vector<std::string>{"0::Q"});
}

TEST(VisibleWords, WordsAndText) {
  auto d = page("<title>Not shown</title><style>.x{color:red}</style>",
                "<nav>Home</nav><main><h1>Harbor Dental</h1><p>123 North Main St., Suite #5</p>"
                "<p>Straße O'Farrell café_bar ٣٤ Ⅻ</p><script>var hidden = 1;</script></main>"
                "<footer>Call 555-0100</footer>");
  auto v = visible_words(d);
  // The apostrophe, underscore and hyphen all cut: "O'Farrell" gives "o" and "farrell", "café_bar"
  // gives "café" and "bar", "555-0100" gives "555" and "0100". "#5" gives two words. Arabic digits
  // stay as written, and the Roman numeral is kept as a numeric character but lower-cased.
  const std::set<std::string> want = {"home", "harbor", "dental", "123", "north", "main", "st", "suite", "#",
                                      "5", "straße", "o", "farrell", "café", "bar", "٣٤", "ⅻ", "call",
                                      "555", "0100"};
  EXPECT_EQ(v.words, want);
  // The text keeps its capitals; only the words are lower-cased.
  EXPECT_NE(v.text.find("Harbor Dental"), std::string::npos);
  EXPECT_NE(v.text.find("Home"), std::string::npos);    // the whole body, chrome included
  EXPECT_NE(v.text.find("555-0100"), std::string::npos);
  EXPECT_EQ(v.text.find("hidden"), std::string::npos);
  EXPECT_EQ(v.text.find("Not shown"), std::string::npos);
}

TEST(VisibleWords, AsciiWordCharactersAreUnicodesAlphabeticAndNumericOnes) {
  // Each ASCII character between two letters: a word character joins them.
  for (int c = 1; c < 0x80; ++c) {
    // Asks ICU for the two properties directly, so the ASCII shortcut in word_char is held to the
    // same answer as its general branch.
    const bool unicode =
        u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    const std::string ch(1, static_cast<char>(c));
    const std::string lowered = ch == "#" ? "#" : core::text::lower(ch);
    const std::set<std::string> joined = {"x" + lowered + "y"};
    std::set<std::string> apart = {"x", "y"};
    if (c == '#') apart.insert("#");
    // For "A" the set is {"xay"}, for "-" it is {"x", "y"}, and for "#" it is {"x", "#", "y"}. The
    // character's code is printed on failure, since many of these characters are not printable.
    EXPECT_EQ(word_set("x" + ch + "y"), unicode ? joined : apart) << c;
  }
}

TEST(VisibleWords, EmptyPage) {
  auto v = visible_words(page(""));
  // No text gives an empty set, not a set holding one empty word.
  EXPECT_TRUE(v.words.empty());
  EXPECT_EQ(v.text, "");
}

// The one-half sign decomposes to 1, a fraction slash and 2, and the slash is dropped, which
// leaves "12". The trademark sign becomes the letters "tm", so it does not vanish like other
// symbols. Input with no letter or digit flattens to the empty string.
TEST(Flat, LevelsCaseAccentsAndPunctuation) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Harbor Dental", "harbordental"},
      {"  HARBOR-dental, Inc. ", "harbordentalinc"},
      {"Café Müller", "cafemuller"},
      {"Straße", "strasse"},
      {"ＡＢＣ １２３", "abc123"},   // full-width forms
      {"ﬁne", "fine"},             // ligature
      {"Ⅻ ½", "xii12"},
      {"Ελληνικά", "ελληνικα"},
      {"İstanbul", "istanbul"},
      {"O'Brien & Sons™", "obriensonstm"},
      {"!!! ...", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(flat(c.in), c.want) << c.in;
  // What the comparisons of names rely on.
  EXPECT_EQ(flat("Harbor Dental"), flat("harbor dental"));
  // Containment works despite the double space because flat removes all spaces; for the same
  // reason it ignores word boundaries.
  EXPECT_NE(flat("Harbor Dental Clinic Downtown").find(flat("Harbor  Dental")), std::string::npos);
}
