// The group's tables and its text and price helpers, over the examples that
// show where a reading could go wrong.
#include <gtest/gtest.h>

#include "checks/services/services.h"
#include "core/json.h"
#include "core/url.h"

namespace checks::services {
namespace {

TEST(ServicesTables, SeveritiesKeepTheRuleOrder) {
  // Asserts, because the loop reads both tables at the same index.
  ASSERT_EQ(EXPECT().size(), 13u);
  ASSERT_EQ(SEVERITY().size(), 13u);
  for (size_t i = 0; i < EXPECT().size(); ++i) {
    SCOPED_TRACE(std::string(EXPECT()[i].id));
    EXPECT_EQ(SEVERITY()[i].id, EXPECT()[i].id);
    const std::string_view id = EXPECT()[i].id;
    // Two rules are "fail", one is "optional" and the other ten are "review"; a rule whose
    // severity is changed on purpose has to be changed here too.
    const std::string_view want = id == "DU-010" || id == "TE-007B" ? "fail" : id == "TE-001" ? "optional" : "review";
    EXPECT_EQ(SEVERITY()[i].text, want);
  }
}

TEST(ServicesFacts, SectionsKeepEachHeadingWithItsText) {
  // Empty texts (a page that is not full), a heading of more than 127 bytes
  // (a two-byte length) and an empty heading, each read back in its place.
  const std::string long_heading(300, 'h');
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Prices", ""}, {long_heading, "text after a long heading"}, {"", "no heading"}, {"Contact", ""}};
  Sections secs;
  EXPECT_TRUE(secs.empty());
  for (const auto& [h, t] : want) secs.push_back(h, t);
  // Called before the reading, so the checks below also show that fit() loses none of the
  // sections.
  secs.fit();
  ASSERT_EQ(secs.size(), want.size());
  // Counted by hand so that the walk by iterator and the access by index are held against the same
  // entry of want.
  size_t i = 0;
  for (const auto& [h, t] : secs) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h, want[i].first);
    EXPECT_EQ(t, want[i].second);
    EXPECT_EQ(secs[i].first, want[i].first);
    EXPECT_EQ(secs[i].second, want[i].second);
    ++i;
  }
  // Without this a walk that ended early would pass, as the checks inside the loop see just the
  // sections it reached.
  EXPECT_EQ(i, want.size());
}

TEST(ServicesFacts, LinkHrefsAreWhatTheWholeTreeXPathSelects) {
  // Nested scopes, links in nav/header/footer inside and outside them, an a
  // inside another, hrefs empty or absent, upper-case tags, text after </html>.
  const std::string body =
      "<html><head><a href='/head'>h</a></head><body><a href='/top'>t</a><nav><a href='/nav'>n</a>"
      "<div><a href='/nav-deep'>d</a></div></nav><header><A HREF='/hdr'>h</A></header>"
      "<main><a href='/m1'>1</a><article><a href='/both'>b</a><nav><a href='/main-nav'>x</a></nav></article>"
      "<a href=''>e</a><a>none</a><a href='/outer'><a href='/inner'>i</a></a></main>"
      "<article><footer><a href='/art-foot'>f</a></footer></article><ARTICLE><a href='/art2'>a</a></ARTICLE>"
      "<footer><a href='/foot'>f</a></footer><p><a href='/p'>p</a></p></body></html><a href='/after'>z</a>";
  // No main or article here, so the scoped list is empty and the other one does the work. The href
  // with blanks around it must come back as it is written.
  const std::string plain =
      "<html><body><a href='/top'>t</a><nav><a href='/nav'>n</a></nav><header><p><a href='/hdr'>h</a></p>"
      "</header><div><a href='/d'>d</a><footer><a href='/f'>f</a></footer></div><a href=' /sp '>s</a></body>"
      "</html><a href='/after'>z</a>";
  // Links nested hundreds deep inside a nav, after it and inside a footer
  // inside a header.
  std::string deep = "<html><body><nav>";
  // The spans are left open on purpose, so that each link sits deeper than the one before it.
  for (int i = 0; i < 600; ++i) deep += "<span><a href='/n" + std::to_string(i) + "'>n</a>";
  deep += "</nav><a href='/kept'>k</a><header><div><footer><a href='/hf'>f</a></footer></div></header>";
  for (int i = 0; i < 600; ++i) deep += "<div><a href='/s" + std::to_string(i) + "'>s</a>";
  deep += "</body></html>";
  for (const auto& html : {body, plain, deep}) {
    const auto d = core::html::Document::html(html);
    // The plain XPath says what is meant; the constant and the function used by the rules must
    // give the same hrefs for each of the three pages.
    const auto scoped = d.xpath_strings("(//main | //article)//a/@href");
    EXPECT_EQ(base::xpath_strings(d, LINKS_SCOPED), scoped);
    // The list is about ancestors: a link inside a nav is out even when that nav lies in an
    // article, as /main-nav does.
    const auto rest = d.xpath_strings("//body//a[not(ancestor::nav or ancestor::header or ancestor::footer)]/@href");
    EXPECT_EQ(body_link_hrefs(d), rest);
    // Two empty lists would be equal and prove nothing. The scoped list has no such check, because
    // two of the pages have no main or article.
    EXPECT_FALSE(rest.empty());
  }
}

TEST(ServicesTables, QuestionAndTrackingPatterns) {
  // The question word must stand at the very start and be a whole word, in either case: "Who's
  // there" counts, while "whose car", "howto fix" and " how to fix" do not.
  struct Case {
    const char* text;
    bool question;
  } questions[] = {{"How do I reset it", true}, {"WHAT is a lien", true},  {"Who's there", true},
                   {"doesn't it work", false},  {"whose car", false},      {"isn't it", false},
                   {"whatever", false},         {" how to fix", false},    {"howto fix", false},
                   {"fix leak how", false}};
  for (const auto& c : questions) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QUESTION().match(c.text).has_value(), c.question);
  }
  // The whole parameter name has to fit, in either case: "gclid2" and "my_gclid" are no tracking
  // names, and "utm_" needs something after it.
  struct Param {
    const char* name;
    bool tracking;
  } params[] = {{"UTM_Source", true}, {"utm_campaign", true}, {"gclid", true}, {"FBCLID", true},
                {"utm_", false},      {"gclid2", false},      {"ref", false},  {"my_gclid", false}};
  for (const auto& p : params) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(TRACKING().match(p.name).has_value(), p.tracking);
  }
}

TEST(ServicesTables, StreetWordsAndPrefixes) {
  // Gives the word back unchanged when the table does not list it, so a missing entry shows up as
  // the long word in the failure.
  auto short_of = [](std::string_view w) {
    for (const auto& [k, v] : STREET())
      if (k == w) return std::string(v);
    return std::string(w);
  };
  // The sizes are fixed so that an entry added or lost by accident is noticed, even if no example
  // below uses it.
  EXPECT_EQ(STREET().size(), 25u);
  EXPECT_EQ(STOP().size(), 35u);
  EXPECT_EQ(short_of("avenue"), "ave");
  EXPECT_EQ(short_of("av"), "ave");
  EXPECT_EQ(short_of("number"), "no");
  EXPECT_EQ(short_of("#"), "no");
  // Addresses are compared, so the function must hand out the table itself and not an equal copy.
  EXPECT_EQ(&prefixes_for("nomic-embed-text:v1.5"), &NOMIC());
  // This name holds both model names, and the nomic table wins.
  EXPECT_EQ(&prefixes_for("mxbai-nomic"), &NOMIC());
  EXPECT_EQ(&prefixes_for("mxbai-embed-large"), &MXBAI());
  // The match depends on case, and a model name that fits neither table gets no prefixes.
  EXPECT_TRUE(prefixes_for("Nomic-embed").empty());
  EXPECT_TRUE(prefixes_for("word counts").empty());
}

TEST(ServicesHelpers, Amounts) {
  // An empty set means that no number could be read, which is not the same as {0}, the result for
  // "0,000".
  struct Case {
    const char* text;
    std::set<double> all;
  } cases[] = {
      {"$1,234.56", {1234.56}},  {"1.234,56 €", {1234.56}}, {"1.234.567", {1234567}},  {"12,5", {12.5}},
      {"12.50", {12.5}},         {"1,500", {1500, 1.5}},    {"1.500", {1500, 1.5}},    {"0,000", {0}},
      {"1.2.3,4", {123.4}},      {"1,2.3,4", {}},           {".5", {5}},               {"from 10 to 20", {1020}},
      {"Free", {}},              {"", {}},                  {"19.99 USD", {19.99}},    {"1.299,00 EUR", {1299}},
      {"\u0661\u0662.\u0665\u0660", {12.5}},  // Arabic-Indic digits at their values
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(amounts(std::string_view(c.text)), c.all);
  }
  // An absent text reads like an empty one.
  EXPECT_TRUE(amounts(std::nullopt).empty());
}

TEST(ServicesHelpers, Amount) {
  // The first two cases differ only in their mark: both have the readings 1.5 and 1500, and the
  // point picks the smaller, the comma the larger.
  struct Case {
    std::optional<std::string_view> text;
    std::optional<double> one;
  } cases[] = {{"1.500", 1.5},  {"1,500", 1500},  {"19.99", 19.99}, {"Free", std::nullopt},
               {std::nullopt, std::nullopt}, {"1.500, free delivery", 1500}, {"USD", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.value_or("(absent)")));
    // Both sides are optionals, so "no amount" is compared as well and cannot pass for 0.
    EXPECT_EQ(amount(c.text), c.one);
  }
}

TEST(ServicesHelpers, TermsStemsAndStreet) {
  // "to", "a" and "it" are too short, while "how" has three letters and goes because it is a stop
  // word. The second "fix" stays.
  EXPECT_EQ(terms("How to fix a leaking tap? Fix it_now!"),
            (std::vector<std::string>{"fix", "leaking", "tap", "fix", "now"}));
  // These texts have letters beyond ASCII and so take the way through the case map and the
  // pattern.
  EXPECT_EQ(terms("ÉCOLE Straße"), (std::vector<std::string>{"école", "straße"}));
  // Digits and ASCII marks between words; a text with one letter beyond
  // ASCII keeps its other words as a text without it would.
  EXPECT_EQ(terms("Top10 WIDGETS;2024-edition"), (std::vector<std::string>{"top10", "widgets", "2024", "edition"}));
  EXPECT_EQ(terms("naïve Top10 WIDGETS;2024-edition"),
            (std::vector<std::string>{"naïve", "top10", "widgets", "2024", "edition"}));
  // "boxes" and "axes" show the length limit: five letters lose "es" and give "box", four lose
  // just the s and give "axe".
  struct Case {
    const char* word;
    const char* stem;
  } cases[] = {{"companies", "company"}, {"churches", "church"}, {"boxes", "box"}, {"classes", "class"},
               {"cars", "car"},          {"status", "status"},   {"analysis", "analysis"}, {"class", "class"},
               {"ties", "tie"},          {"axes", "axe"},        {"bus", "bus"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(stem(c.word), c.stem);
  }
  EXPECT_EQ(stems("Router resets"), (std::set<std::string>{"router", "reset"}));
  // "Street", "Suite" and # turn into "st", "ste" and "no", and the comma goes.
  EXPECT_EQ(street(std::string_view("123 Main Street, Suite #4")),
            (std::set<std::string>{"123", "main", "st", "ste", "no", "4"}));
  // The short form with its point gives the same tokens as "Street" does above, which lets the two
  // spellings match.
  EXPECT_EQ(street(std::string_view("123 main st.")), (std::set<std::string>{"123", "main", "st"}));
  EXPECT_TRUE(street(std::nullopt).empty());
}

TEST(ServicesHelpers, PhoneDigitsHostsAndPanelUrls) {
  // The left side loses its leading 1 because eleven digits are cut to the last ten.
  EXPECT_EQ(digits(core::Json("+1 (555) 123-4567")), digits(core::Json("555.123.4567")));
  // A phone number stored as a JSON number goes through its text form first.
  EXPECT_EQ(digits(core::Json(5551234567)), "5551234567");
  EXPECT_EQ(digits(core::Json("12-34")), "1234");
  EXPECT_EQ(digits(core::Json()), "");
  EXPECT_EQ(bare_host("https://WWW.Ace.com:8443/x"), "ace.com");
  EXPECT_EQ(bare_host("https://www.www.ace.com/"), "www.ace.com");
  EXPECT_EQ(bare_host("mailto:a@b.c"), "");
  // Holds one trap for each rule of the walk: a string under "link", which is not taken, a "url"
  // below a key that is not followed, and the record's own "url" written last.
  const core::Json panel = core::json::parse(R"({"title": "Ace", "link": "https://no.test/",
    "items": [{"url": "https://one.test/", "links": [{"url": "https://two.test/"}]}],
    "other": {"url": "https://hidden.test/"}, "url": "https://www.ace.com/"})");
  std::vector<std::string> got;
  urls(panel, got);
  // The record's own URL comes first although it is written last, since the walk looks for "url"
  // before "items".
  EXPECT_EQ(got, (std::vector<std::string>{"https://www.ace.com/", "https://one.test/", "https://two.test/"}));
}

TEST(ServicesHelpers, FormEncodingAndDigitValues) {
  const std::vector<std::pair<std::string, std::string>> pairs = {{"a b", "x+y"}, {"empty", ""}, {"k", "é/_.-~&="}};
  EXPECT_EQ(form_encode(pairs), "a+b=x%2By&empty=&k=%C3%A9%2F_.-~%26%3D");
  // Reading the encoded text back must give the same pairs, including the empty value and the +,
  // which would turn into a blank if it were left unquoted.
  EXPECT_EQ(core::url::form_pairs(form_encode(pairs), true), pairs);
  EXPECT_EQ(decimal_value(U'\u0663'), 3);   // Arabic-Indic three
  EXPECT_EQ(decimal_value(U'\u096F'), 9);   // Devanagari nine
  EXPECT_EQ(decimal_value(U'\u00B2'), -1);  // a superscript two is no decimal digit
  EXPECT_EQ(decimal_value('a'), -1);
}

}  // namespace
}  // namespace checks::services
