// One stored page as the text of its Markdown file: front matter, the
// title heading and the body.
#include <gtest/gtest.h>

#include <string>

#include "vekra_markdown/vekra_markdown.h"

namespace {

using core::Json;
using vekra_markdown::page_markdown;

// Checks page_markdown and front_string by comparing their complete output with literal text, so a
// change to a single space or line feed shows up as a failure. The helper wraps head and body
// fragments in a small document, page_markdown turns that into front matter, heading and body, and
// the table loops trace the row at hand so that a failure names it. The rows share no state and
// can be reordered or extended freely.
std::string html(const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>";
}

TEST(MarkdownPage, FrontMatterAndHeading) {
  // Null and empty values are dropped and "other" is not among the front-matter keys, so title,
  // status and fetched are what remains. Status is a JSON number and is therefore written without
  // quotes.
  const Json full = {{"title", "Caf\u00e9"},
                     {"description", nullptr},
                     {"canonical", ""},
                     {"status", 200},
                     {"fetched", "March 5, 2025, 9:07 AM CST"},
                     {"other", "ignored"}};
  // The expected text is the whole file, including how it ends. With an empty body and title "T"
  // the heading brings two line feeds and the file's end one more, hence "# T" followed by three.
  struct Case {
    const char* name;
    std::string url, page;
    Json meta;
    std::string md;
  } cases[] = {
      {"no meta: url alone and no heading", "https://site.test/", html("", "<p>x</p>"), nullptr,
       "---\nurl: \"https://site.test/\"\n---\nx\n"},
      {"empty meta is no meta", "https://site.test/", html("", "<p>x</p>"), Json::object(),
       "---\nurl: \"https://site.test/\"\n---\nx\n"},
      {"present keys in their order, non-ASCII kept in values, escaped in the url", "https://site.test/caf\u00e9",
       html("", "<p>x</p>"), full,
       "---\nurl: \"https://site.test/caf\\u00e9\"\ntitle: \"Caf\u00e9\"\nstatus: 200\n"
       "fetched: \"March 5, 2025, 9:07 AM CST\"\n---\n# Caf\u00e9\n\nx\n"},
      {"astral character in the url as a surrogate pair", "https://site.test/\U0001F600", html("", ""), nullptr,
       "---\nurl: \"https://site.test/\\ud83d\\ude00\"\n---\n\n"},
      {"body with its own first-level heading gets none added", "https://site.test/", html("", "<h1>Own</h1><p>x</p>"),
       Json{{"title", "T"}}, "---\nurl: \"https://site.test/\"\ntitle: \"T\"\n---\n# Own\n\nx\n"},
      {"second-level headings do not count", "https://site.test/", html("", "<h2>Sub</h2>"), Json{{"title", "T"}},
       "---\nurl: \"https://site.test/\"\ntitle: \"T\"\n---\n# T\n\n## Sub\n"},
      {"nothing to convert: front matter, heading and a line feed", "https://site.test/",
       html("", "<script>x</script>"), Json{{"title", "T"}},
       "---\nurl: \"https://site.test/\"\ntitle: \"T\"\n---\n# T\n\n\n"},
      {"title text cannot become markup or end the heading", "https://site.test/", html("", ""),
       Json{{"title", "<script>alert(1)</script>\n# [x](javascript:alert(1)) *"}},
       "---\nurl: \"https://site.test/\"\n"
       "title: \"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\\n# \\u005bx\\u005d(javascript:alert(1)) *\"\n---\n"
       "# \\<script>alert(1)\\</script> # \\[x\\](javascript:alert(1)) \\*\n\n\n"},
      {"blocks joined by one blank line, runs of line feeds squeezed", "https://site.test/",
       html("", "<p>A</p><p>   </p><p>B</p><pre>c\n\n\n\nd</pre>"), nullptr,
       "---\nurl: \"https://site.test/\"\n---\nA\n\nB\n\n```\nc\n\nd\n```\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The content type is empty and the page bodies are plain ASCII; the non-ASCII text of these
    // rows comes in through the url and the meta.
    EXPECT_EQ(page_markdown(c.url, c.page, "", c.meta), c.md);
  }
}

TEST(MarkdownPage, BaseAddress) {
  struct Case {
    const char* name;
    std::string head;
    // The expected body line, not an address: a link with a refused scheme leaves its bare text
    // "a".
    const char* link;
  } cases[] = {
      {"no base: the page's own address", "", "[a](https://site.test/x/b.html)"},
      {"base path with spaces around", "<base href=\"  /docs/  \">", "[a](https://site.test/docs/b.html)"},
      {"first of two bases", "<base href=\"https://one.test/\"><base href=\"https://two.test/\">",
       "[a](https://one.test/b.html)"},
      {"base without href is passed over", "<base target=\"_blank\"><base href=\"/k/\">",
       "[a](https://site.test/k/b.html)"},
      {"a script base gives no links", "<base href=\"javascript:alert(1)//\">", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without meta no title heading is added, so the body is the link's line alone.
    const std::string md =
        page_markdown("https://site.test/x/page.html", html(c.head, "<p><a href=\"b.html\">a</a></p>"));
    EXPECT_EQ(md, std::string("---\nurl: \"https://site.test/x/page.html\"\n---\n") + c.link + "\n");
  }
}

TEST(MarkdownPage, CharsetFromTheContentType) {
  // The byte E9 is é in ISO-8859-1 but is not valid UTF-8 before "<". The page declares no charset
  // itself, so the content type has to decide, and the output is UTF-8.
  const std::string latin1 = "<html><body><p>caf\xE9</p></body></html>";
  EXPECT_EQ(page_markdown("https://site.test/", latin1, "text/html; charset=iso-8859-1"),
            "---\nurl: \"https://site.test/\"\n---\ncaf\u00e9\n");
}

TEST(MarkdownPage, FrontStrings) {
  struct Case {
    std::string text;
    bool ascii;
    std::string json;
  } cases[] = {
      {"plain", false, "\"plain\""},
      {"q\"b\\s/", false, "\"q\\\"b\\\\s/\""},
      {"\b\f\n\r\t\x01", false, "\"\\b\\f\\n\\r\\t\\u0001\""},
      {"caf\u00e9 \U0001D11E", false, "\"caf\u00e9 \U0001D11E\""},
      {"caf\u00e9 \U0001D11E", true, "\"caf\\u00e9 \\ud834\\udd1e\""},
      // Markup characters, and what a YAML reader refuses or breaks lines at.
      {"<a>&[b]", false, "\"\\u003ca\\u003e\\u0026\\u005bb\\u005d\""},
      {"x\x7f\u0085\u009f\u2028\u2029\uFFFE\uFFFF", false, "\"x\\u007f\\u0085\\u009f\\u2028\\u2029\\ufffe\\uffff\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // This pins the exact spelling of the escapes, which the parse after it would not notice.
    EXPECT_EQ(vekra_markdown::front_string(c.text, c.ascii), c.json);
    // Whatever the escapes, the text reads back as it was.
    EXPECT_EQ(core::json::parse(c.json).get<std::string>(), c.text);
  }
}

}  // namespace
