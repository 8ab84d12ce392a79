/*
 * Feeds byte strings and encoding names to parse_html and checks the title, the root tag, the body
 * text or the kind of error that comes back. Expected texts are UTF-8 bytes whatever the input
 * encoding was.
 */
#include "vekra_crawl/html.h"

#include <gtest/gtest.h>

#include "core/errors.h"

using vekra_crawl::parse_html;

namespace {

std::string title_of(std::string_view body, std::string_view enc) {
  auto doc = parse_html(body, enc);
  core::html::Node t = doc.root().find(".//title");
  return t ? t.text_content() : "<none>";
}

}  // namespace

TEST(ParseHtml, DecodesInTheGivenEncoding) {
  struct Case {
    const char* what;
    std::string body;
    const char* encoding;
    std::string title;
  };
  // Bodies holding a NUL are built with an explicit length, since a plain literal would end at it:
  // 7 bytes of tag, 4 of text and 8 of closing tag make 19. The split before "b" keeps it out of
  // the hex escape.
  const Case cases[] = {
      {"utf-8", "<title>caf\xC3\xA9</title>", "utf-8", "caf\xC3\xA9"},
      {"label spelled with _", "<title>caf\xE9</title>", "ISO_8859_1", "caf\xC3\xA9"},
      {"bad utf-8 bytes replaced", "<title>a\xFF\xC3\xA9</title>", "utf-8", "a\xEF\xBF\xBD\xC3\xA9"},
      {"a byte-order mark before bad bytes", "\xEF\xBB\xBF<title>a\xFF\xE3\x80</title>", "utf-8",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bad bytes and a NUL", std::string("<title>a\xFF\0b</title>", 19), "UTF-8",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"given encoding beats the meta", "<meta charset=utf-8><title>caf\xE9</title>", "cp1252", "caf\xC3\xA9"},
      {"xml declaration of a decoded page dropped", "  <?xml version=\"1.0\" encoding=\"utf-8\"?><title>\xE9</title>",
       "cp1252", "\xC3\xA9"},
      {"shift_jis", "<title>\x82\xA0</title>", "shift_jis", "\xE3\x81\x82"},
      {"utf-16-le with its mark", std::string("\xFF\xFE<\0t\0i\0t\0l\0e\0>\0x\0", 18), "utf-16-le", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(title_of(c.body, c.encoding), c.title) << c.what;
}

TEST(ParseHtml, XmlDeclarationLeftOnlyWhereItIsNoDeclaration) {
  // "?>" must close it; anything else is page text and stays.
  auto doc = parse_html("<?xml version='1.0'><p>kept</p>", "cp1252");
  // The quote is followed by ">" alone, so nothing closes the declaration and the paragraph must
  // survive.
  EXPECT_EQ(doc.root().text_content().find("kept") != std::string::npos, true);
  auto plain = parse_html("<?xml version=\"1.0\"?><html><body><p>x</p></body></html>", "latin-1");
  EXPECT_EQ(plain.root().tag(), "html");
  EXPECT_EQ(plain.root().find("body").text_content(), "x");
}

TEST(ParseHtml, FailuresGoToTheCaller) {
  // Gives the kind of the core::Error, or an empty text when parsing succeeds; any other exception
  // fails the test.
  auto kind = [](std::string_view body, std::string_view enc) -> std::string {
    try {
      parse_html(body, enc);
    } catch (const core::Error& e) {
      return e.kind();
    }
    return "";
  };
  EXPECT_EQ(kind("", "utf-8"), "ParserError");
  // White space alone counts as an empty page.
  EXPECT_EQ(kind(" \n ", "cp1252"), "ParserError");
  EXPECT_EQ(kind("<p>x</p>", "no-such-codec"), "LookupError");
  EXPECT_EQ(kind("<p>x</p>", "utf-8"), "");
}
