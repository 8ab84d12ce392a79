// The page input of a prompt: title, description, H1s and the input kinds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_prompts/vekra_prompts.h"

namespace vekra_prompts {
// Checks how page_input turns a page's HTML into title, description, headings and input: first
// over a table of small pages, then with bodies it must refuse, then from several threads at once.
// Each table row is one call whose whole PageInput is compared with the wanted one. PrintTo writes
// those four fields into a failure message; GoogleTest finds it by argument-dependent lookup, so
// it has to stay in the namespace of PageInput.
void PrintTo(const PageInput& p, std::ostream* os) {
  *os << "{" << p.title << " | " << p.description << " | " << p.headings << " | " << p.input << "}";
}
}  // namespace vekra_prompts

namespace {

using vekra_prompts::page_input;
using vekra_prompts::PageInput;

// The kind decides what fills input: "html" takes the source, "meta" leaves it empty and every
// other kind, "HTML" in capitals included, takes the main text.
TEST(PageInput, EdgeCases) {
  struct Case {
    const char* name;
    std::string body;
    std::string kind;
    long long limit;
    // In the order title, description, headings, input.
    PageInput want;
  };
  // The walk starts below main, so "outside" is never reached. "Main " and "words" are joined, the
  // seven chrome elements are skipped, and " after all" follows the footer as text of main itself:
  // "Main words after all".
  const std::string main_page =
      "<html><head><title>T</title></head><body><header>Top</header><main><nav>Menu</nav><p>Main "
      "<b>words</b></p><script>var x=1;</script><style>p{}</style><noscript>no</noscript><form>Form</form>"
      "<aside>Side</aside><footer>Foot</footer> after all</main><p>outside</p></body></html>";
  // A limit of 12000 is longer than any text here, so only the rows with 10 and 3 cut. The limit
  // counts characters: 3 of the four two-byte letters leave 6 bytes.
  const Case cases[] = {
      {"nothing to find", "<html><body><p>just text</p></body></html>", "text", 12000, {"", "", "", "just text"}},
      {"capital name, spaced content",
       "<html><head><meta NAME=\"DESCRIPTION\" content=\"  two \t\n  words  \"></head><body></body></html>",
       "meta",
       12000,
       {"", "two words", "", ""}},
      {"og:description does not count",
       "<html><head><meta property=\"og:description\" content=\"x\"></head><body>b</body></html>",
       "meta",
       12000,
       {"", "", "", ""}},
      {"the first of two descriptions",
       "<html><head><meta name=description content=first><meta name=Description content=second></head></html>",
       "meta",
       12000,
       {"", "first", "", ""}},
      {"two of three H1s, nested markup on one line",
       "<html><body><h1>One <em>big</em>\n  title</h1><h1>Two</h1><h1>Three</h1></body></html>",
       "meta",
       12000,
       {"", "", "One big title Two", ""}},
      {"main without its chrome; a dropped element's tail stays",
       main_page,
       "text",
       12000,
       {"T", "", "", "Main words after all"}},
      {"content inside a form",
       "<html><body><form><p>All of it</p></form></body></html>",
       "text",
       12000,
       {"", "", "", ""}},
      {"the body without header and footer",
       "<html><body><header>H</header><div>Body text</div><footer>F</footer></body></html>",
       "text",
       12000,
       {"", "", "", "Body text"}},
      {"article before body",
       "<html><body><p>x</p><article>The article</article></body></html>",
       "text",
       12000,
       {"", "", "", "The article"}},
      {"html: the source cut", "<html><body>abcdef</body></html>", "html", 10, {"", "", "", "<html><bod"}},
      {"html: a limit beyond the text", "<p>x</p>", "html", 12000, {"", "", "", "<p>x</p>"}},
      {"HTML in capitals takes the main text",
       "<html><body><p>plain</p></body></html>",
       "HTML",
       12000,
       {"", "", "", "plain"}},
      {"accented letters cut by characters",
       "<html><body><p>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9</p></body></html>",
       "text",
       3,
       {"", "", "", "\xC3\xA9\xC3\xA9\xC3\xA9"}},
      {"no-break spaces collapse",
       "<html><head><title>a\xC2\xA0\xC2\xA0 b</title></head></html>",
       "meta",
       12000,
       {"a b", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_input(c.body, c.kind, c.limit), c.want);
  }
}

TEST(PageInput, EmptyBodiesAreRefused) {
  for (const char* body : {"", "  \n\t "}) {
    SCOPED_TRACE(body);
    try {
      page_input(body, "text", 100);
      // Reached only when page_input returns; without it a missing error would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), "ParserError");
    }
  }
}

TEST(PageInput, ManyThreadsParseAtOnce) {
  std::string body = "<html><head><title>T</title></head><body><main>";
  // The nav texts are dropped and the paragraphs run together as "para 0para 1...", 1490
  // characters in all, so the limit of 100000 cuts nothing.
  for (int i = 0; i < 200; ++i) body += "<p>para " + std::to_string(i) + "</p><nav>n</nav>";
  body += "</main></body></html>";
  const PageInput want = page_input(body, "text", 100000);
  std::vector<std::thread> threads;
  // One counter for each thread, so no two threads write the same element and no lock is needed.
  std::vector<int> same(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // The comparison binds tighter than +=, so each equal result adds 1 and a faultless thread
      // ends at 20.
      for (int i = 0; i < 20; ++i) same[t] += page_input(body, "text", 100000) == want;
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(same[t], 20);
}

}  // namespace
