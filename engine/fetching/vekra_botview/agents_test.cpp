// The agents table, page labels and the word count of a page.
#include <gtest/gtest.h>

#include "vekra_botview/vekra_botview.h"

namespace bv = vekra_botview;

// The table's order is part of what is checked: names are compared by position, and AGENTS renames
// its last row through back(), so a row appended after it would take that name instead.
TEST(BotAgents, TableOrderRolesAndUserAgents) {
  const auto& a = bv::AGENTS();
  // Stops the test on a wrong size, because the loop indexes names by the table's length.
  ASSERT_EQ(a.size(), 8u);
  const std::vector<std::string> names = {"ChatGPT-User", "Claude-User",   "Perplexity-User", "OAI-SearchBot",
                                          "GPTBot",       "ClaudeBot",     "PerplexityBot",   "Meta-ExternalAgent"};
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].name);
    EXPECT_EQ(a[i].name, names[i]);
    EXPECT_EQ(a[i].role, i < 3 ? bv::LIVE : bv::COLLECT);
  }
  const std::string compat = "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ";
  // rfind with position 0 can match only at the start, so a result of 0 means "starts with". The
  // prefix ends at the plus sign, leaving the address after it unchecked.
  EXPECT_EQ(a[0].user_agent.rfind(compat + "ChatGPT-User/1.0; +", 0), 0u) << a[0].user_agent;
  EXPECT_EQ(a[4].user_agent.rfind(compat + "GPTBot/1.2; +", 0), 0u) << a[4].user_agent;
  // The user agent keeps its lower-case token although the row's name was changed to
  // Meta-ExternalAgent.
  EXPECT_EQ(a[7].user_agent.rfind("meta-externalagent/1.1 (+", 0), 0u) << a[7].user_agent;
  for (const auto& r : a) EXPECT_EQ(r.user_agent.back(), ')') << r.user_agent;
  EXPECT_EQ(a[3].assistant, "ChatGPT search");
  // The expected JSON is joined by hand without escaping, so it matches only while the value holds
  // no quote or backslash.
  EXPECT_EQ(bv::SIMULATION().dump(),
            R"({"X-Vekra-Simulation":")" + bv::SIMULATION_VALUE() + "\"}");
  EXPECT_EQ(bv::SIMULATION_VALUE().rfind("AI bot view by Vekra, borrowed user agent (+", 0), 0u);
}

// label_of tests single codes first, then the range 300 to 399, and everything left is an error
// page. That is why 201, 204 and 100 land there, while 202 counts as a bot check.
TEST(BotLabels, LabelOfStatus) {
  const std::vector<std::pair<std::vector<int>, std::string_view>> cases = {
      {{200}, "Full page"},
      {{401, 403}, "Refused"},
      {{0}, "No response"},
      {{202, 429}, "Stopped at a bot check"},
      {{300, 301, 304, 399}, "Redirected"},
      {{400, 404, 410, 500, 503, 201, 204, 100}, "Error page"},
  };
  for (const auto& [codes, label] : cases)
    for (int c : codes) EXPECT_EQ(bv::label_of(c), label) << c;
}

// The comparison is strict and done by multiplying: 5 * 19 = 95 is below 100, but 5 * 20 = 100 is
// not. With a reference of 6, one word gives 5 < 6, a case that the rounded-down division 6 / 5 =
// 1 would miss. A reference of 0 or a status other than 200 leaves the status label in place.
TEST(BotLabels, DifferentPageBelowAFifthOfTheReference) {
  struct Case {
    int status;
    long long words, reference;
    std::string_view label;
  } cases[] = {
      {200, 19, 100, "Different page"}, {200, 20, 100, "Full page"},   {200, 0, 0, "Full page"},
      {200, 0, 50, "Different page"},   {403, 0, 50, "Refused"},       {200, 1, 6, "Different page"},
      {200, 2, 6, "Full page"},         {301, 0, 1000, "Redirected"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bv::label_for(c.status, c.words, c.reference), c.label) << c.status << " " << c.words << "/"
                                                                     << c.reference;
}

TEST(BotWords, VisibleTextOnly) {
  struct Case {
    const char* what;
    // A std::string with an explicit length is needed for the body of two NUL bytes, which a C
    // string would cut to nothing.
    std::string body;
    std::string content_type;
    long long words;
  } cases[] = {
      {"only skipped elements", "<html><head><title>A title</title><style>p{}</style></head><body>"
                                "<script>var a = 1</script><noscript>turn on</noscript><template>t u</template>"
                                "<svg><text>x y</text></svg><iframe>in frame</iframe><canvas>c d</canvas></body></html>",
       "", 0},
      {"text after a removed element stays", "<body>a <script>one two</script> b c</body>", "", 3},
      {"and joins the text before it", "<body>a<script>one two</script>b c</body>", "", 2},
      {"adjacent paragraphs run together", "<body><p>one</p><p>two</p></body>", "", 1},
      {"apostrophe splits, underscore joins, numbers count", "<p>don't snake_case 42 3.5</p>", "", 6},
      // A combining mark is no word character: e + U+0301 then "te" is two
      // words (a newer PCRE2 that takes marks into \w would make it one).
      {"combining mark", "<p>e\xCC\x81te</p>", "", 2},
      {"letters of other scripts", "<p>\xD0\xBC\xD0\xB8\xD1\x80 \xE4\xB8\x96\xE7\x95\x8C \xD9\xA3</p>", "", 3},
      {"comments are no text", "<p>one<!-- two three -->four</p>", "", 1},
      {"encoding from the content type", "<p>caf\xE9 au lait</p>", "text/html; charset=windows-1252", 3},
      {"empty body", "", "", 0},
      {"no document", std::string("\0\0", 2), "", 0},
  };
  // Text pieces are joined without a separator before \w+ is counted, so "a", a skipped script and
  // "b c" become "ab c", two words. The apostrophe and the decimal point split: don, t,
  // snake_case, 42, 3, 5 make six.
  for (const auto& c : cases) EXPECT_EQ(bv::words(c.body, c.content_type), c.words) << c.what;
}
