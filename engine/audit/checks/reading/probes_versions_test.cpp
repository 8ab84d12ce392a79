// Version keys, the excerpt JSON, and the version, Q&A and FAQ probes over
// inline pages.
#include "checks/reading/probe_cases_test.h"

using namespace probe_cases;

namespace {

std::string ld(const std::string& json) { return "<script type='application/ld+json'>" + json + "</script>"; }

}  // namespace

// Each row gives a title and the expected key text and number, or nullopt where no version may be
// found. The rows fix that a bare number such as the 15 in "iPhone 15" stays in the title, that
// years like 1999 and 2040 do not count, and that a version glued to other word characters ("kv2",
// "x_2024") is no match.
TEST(readingVersions, VersionKeys) {
  struct Row {
    std::string title;
    std::optional<std::pair<std::string, std::string>> want;
  } table[] = {
      {"Best Laptops 2024", {{"best laptops", "2024"}}},
      {"Best laptops (2023) \u2013 Buyer's Guide", {{"best laptops buyer s guide", "2023"}}},
      {"\u00dcberblick 2022: \u00c4rger", {{"\u00fcberblick \u00e4rger", "2022"}}},
      {"Guide 2023 v2", {{"guide", "2023"}}},
      {"Product V3 release notes", {{"product release notes", "3"}}},
      {"Release notes version 12", {{"release notes", "12"}}},
      {"v2.5 API", {{"5 api", "2"}}},
      {"2024-2025 season", {{"season", "2024"}}},
      {"API v02", {{"api", "2"}}},
      {"API v000", {{"api", "0"}}},
      {"iPhone 15 review 2024", {{"iphone 15 review", "2024"}}},
      {"Version 2 \u2013 2021", {{"", "2"}}},
      {"Pricing 2023", {{"pricing", "2023"}}},
      {"Pricing\t2024", {{"pricing", "2024"}}},
      {"Release v\u0663", {{"release", "3"}}},
      {"Tips 1999", std::nullopt},
      {"Top 10 tools 2040", std::nullopt},
      {"20245 plan", std::nullopt},
      {"kv2 setup", std::nullopt},
      {"x_2024", std::nullopt},
      {"Version10", std::nullopt},
      {"version  3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : table) {
    auto k = rd::version_key(r.title);
    if (!r.want) {
      EXPECT_FALSE(k) << r.title;
      // Rows without a key end here, since the checks below read through the optional.
      continue;
    }
    // An assertion rather than an expectation, because the next lines dereference k. It ends the
    // whole test, so rows after a failing one are not tried.
    ASSERT_TRUE(k) << r.title;
    EXPECT_EQ(k->title, r.want->first) << r.title;
    EXPECT_EQ(k->number.digits, r.want->second) << r.title;
  }
}

// Numbers of any length keep their value and order: a one with 30 digits
// after it is above 29 nines, and leading zeros carry nothing.
TEST(readingVersions, VersionNumbersCompareExactly) {
  // This number has 31 digits, more than a 64-bit integer can hold, so a conversion to one would
  // fail these checks.
  const auto big = rd::version_key("Docs v1" + std::string(30, '0'));
  const auto less = rd::version_key("Docs v" + std::string(29, '9'));
  // The three zeros go when the key is built: 32 digits become 29, and the number equals that of
  // the unpadded title.
  const auto padded = rd::version_key("Docs v000" + std::string(29, '9'));
  ASSERT_TRUE(big && less && padded);
  EXPECT_EQ(big->number.digits, "1" + std::string(30, '0'));
  EXPECT_GT(big->number, less->number);
  EXPECT_LT(less->number, big->number);
  EXPECT_EQ(padded->number, less->number);
  EXPECT_EQ(big->title, less->title);
  EXPECT_LT(rd::version_key("Pricing 2023")->number, rd::version_key("Pricing 2024")->number);
  // A plain text comparison would put "10" before "9"; the length check puts it after.
  EXPECT_GT(rd::version_key("Docs v10")->number, rd::version_key("Docs v9")->number);
}

TEST(readingVersions, ExcerptJson) {
  const auto v = core::json::parse(
      R"J({"b": 1, "a": [1.5, 1e16, true, null], "t": "caf\u00e9 \"q\" \\ / \b\f\n\r\t\u0001\u007f \ud83d\ude00 \u2028"})J");
  EXPECT_EQ(rd::excerpt_json(v),
            R"J({"b": 1, "a": [1.5, 1e+16, true, null], "t": "caf\u00e9 \"q\" \\ / \b\f\n\r\t\u0001\u007f \ud83d\ude00 \u2028"})J");
}

TEST(readingVersions, DatedPages) {
  // At 1300 letters the body passes the limit of 1200, so the second case shows the cut and its "
  // ..." mark.
  const std::string body = "<p>" + std::string(1300, 't') + "</p>";
  // The third value of a case is the page's address, which selects the stored response and so the
  // title. The markup of the pages carries no version, which proves that the title comes from the
  // crawl.
  expect_cases(rd::p_versions,
               {
                   {page("<p>x</p>"),
                    Finding{"a dated or versioned page",
                            "TITLE: Pricing 2023\nURL: https://site.test/pricing-2023\nCANONICAL: "
                            "https://site.test/pricing-2023\nTEXT: x"},
                    "https://site.test/pricing-2023"},
                   {page(body),
                    Finding{"a dated or versioned page", "TITLE: Pricing 2024\nURL: https://site.test/pricing-2024\n"
                                                         "CANONICAL: None\nTEXT: " + std::string(1200, 't') + " ..."},
                    "https://site.test/pricing-2024"},
                   {page("<p>x</p>"), std::nullopt, "https://site.test/untitled"},
                   {page("<p>x</p>"), std::nullopt, "https://site.test/plain"},
               });
  // A page without a response record must raise an error rather than give an empty result, as
  // callers take the error for "no result".
  EXPECT_THROW(run(rd::p_versions, page(""), "https://site.test/never-crawled"), std::exception);
}

TEST(readingVersions, QuestionsAndAnswers) {
  // Builds one Question object whose name carries its number, so the expected text shows which
  // questions were kept and in what order.
  auto q = [](int i) { return R"J({"@type":"Question","name":"Q)J" + std::to_string(i) + R"J("})J"; };
  const std::string four = R"J({"@type":"QAPage","mainEntity":[)J" + q(1) + "," + q(2) + "," + q(3) + "," + q(4) + "]}";
  // The cases cover the limit of three questions in reverse order, types given as a list or an
  // address (named in the finding, but with 0 questions counted), an escaped accent, and a page
  // whose FAQPage type does not concern this probe and whose second block is broken JSON.
  expect_cases(
      rd::p_qa,
      {
          {page(ld(four) + "<p>Hi</p>"),
           Finding{"QAPage markup with 4 questions",
                   R"J([{"@type": "Question", "name": "Q4"}, {"@type": "Question", "name": "Q3"}, )J"
                   R"J({"@type": "Question", "name": "Q2"}])J"
                   "\nVISIBLE: Hi"}},
          {page(ld(R"J({"@type":["QAPage"],"x":{"@type":"https://schema.org/DiscussionForumPosting"},)J"
                   R"J("q":{"@type":["Question"]}})J")),
           Finding{"DiscussionForumPosting, QAPage markup with 0 questions", "[]\nVISIBLE: "}},
          {page(ld(R"J({"@type":"QAPage","mainEntity":{"@type":"Question","name":"Caf\u00e9?"}})J")),
           Finding{"QAPage markup with 1 questions", R"J([{"@type": "Question", "name": "Caf\u00e9?"}])J"
                                                      "\nVISIBLE: "}},
          {page(ld(R"J({"@type":"FAQPage"})J") + ld("{bad json")), std::nullopt},
      });
  // At most 1,204 + 10 + 1,004 characters: never cut as a whole.
  const std::string big = ld(R"J({"@type":"QAPage","mainEntity":{"@type":"Question","text":")J" +
                             std::string(3000, 'a') + R"J("}})J") + "<p>" + std::string(3000, 'b') + "</p>";
  // Both the markup and the visible text are 3000 letters long, so each part reaches its own
  // limit.
  auto r = run(rd::p_qa, page(big));
  ASSERT_TRUE(r);
  // The sum stays below the 2500 characters of EXCERPT. A cut by clip would give 2504 instead.
  EXPECT_EQ(core::text::length(r->second), 2218u);
}

TEST(readingVersions, FaqSections) {
  const std::string MARKUP = R"J({"@type":"FAQPage","mainEntity":[]})J";
  const std::string V = "\nVISIBLE QUESTIONS AND THE TEXT BELOW THEM: ";
  // A heading with one paragraph makes one section, the unit whose title and text the probe pairs.
  auto h = [](const std::string& q, const std::string& a) { return "<h2>" + q + "</h2><p>" + a + "</p>"; };
  // Two questions give nothing and three do, with the "FAQ" heading left out as it asks nothing.
  // Markup alone is enough even without visible questions. Three headings with full-width question
  // marks do not count. The case of mixed elements fixes the order of summaries, terms and leads;
  // its last pair keeps "Price?" because the bold text is not at the start: six characters, "Cost?
  // ", are dropped from the front.
  expect_cases(
      rd::p_faq,
      {
          {page(h("Why?", "Because.") + h("How?", "So.")), std::nullopt},
          {page(h("Why?", "Because.") + h("How?  ", "So.") + h("FAQ", "List") + h("When?", "Now.")),
           Finding{"an FAQ section",
                   "MARKUP: []" + V + R"J([["Why?", "Because."], ["How?", "So."], ["When?", "Now."]])J"}},
          {page(ld(MARKUP)),
           Finding{"an FAQ section with FAQPage markup", R"J(MARKUP: [{"@type": "FAQPage", "mainEntity": []}])J" + V + "[]"}},
          {page(h("Why\uFF1F", "a") + h("How\uFF1F", "b") + h("When\uFF1F", "c")), std::nullopt},
          {page("<details><summary>Free? </summary><p>Yes,</p><!-- c --><p>always.</p></details>"
                "<dl><dt>Open?</dt><dt>Closed?</dt><dd>No.</dd><dt>Last?</dt></dl>"
                "<p>Cost? <b>Price?</b> It is free.</p>"),
           Finding{"an FAQ section", "MARKUP: []" + V +
                                         R"J([["Free?", "Yes, always."], ["Open?", ""], ["Closed?", "No."], )J"
                                         R"J(["Last?", ""], ["Price?", "Price? It is free."]])J"}},
          {page(h("\u00c9t\u00e9?", "\u00e0 Paris") + h("B?", "") + h("C?", "")),
           Finding{"an FAQ section", "MARKUP: []" + V +
                                         R"J([["\u00c9t\u00e9?", "\u00e0 Paris"], ["B?", ""], ["C?", ""]])J"}},
      });
  // Twelve terms and one heading make 13 questions, three more than the excerpt shows.
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "<dt>Q" + std::to_string(i) + "?</dt><dd>A</dd>";
  auto r = run(rd::p_faq, page("<h2>First?</h2><p>" + std::string(300, 'x') + "</p><dl>" + twelve + "</dl>"));
  ASSERT_TRUE(r);
  // The heading comes first and takes one of the ten places, leaving room for Q1 to Q9. Its 300
  // letters are cut to 200 with no " ..." mark, unlike texts that pass through head.
  EXPECT_EQ(r->second, "MARKUP: []" + V + "[[\"First?\", \"" + std::string(200, 'x') + "\"], " +
                           [] {
                             // Builds the nine expected pairs, each but the first preceded by a
                             // comma because "First?" already stands before them.
                             std::string s;
                             for (int i = 1; i <= 9; ++i) s += std::string(i > 1 ? ", " : "") + "[\"Q" + std::to_string(i) + "?\", \"A\"]";
                             return s;
                           }() + "]");
}
