// The structured-data rules case by case on pages of one fixture crawl,
// the price forms, the date reader and the template gaps.
#include <gtest/gtest.h>

#include "checks/schema_markup/rules.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace sm = checks::schema_markup;
using checks::base::Crawl;

namespace {

// Tests each rule on small pages of one fixture crawl, then the helpers behind the rules on plain
// values. The rule table becomes one page per case; the crawl is then opened, rule_of picks the
// page test, and the verdict's text is compared with the expected one. The later tests need no
// crawl: they call forms, day_of_text, day, the type packing and template_gaps directly and check
// exact results, including the edges of their ranges.
std::string ld(const std::string& json) { return "<script type=\"application/ld+json\">" + json + "</script>"; }

// One page and the verdict expected for it. The defaulted members let a case name only what it
// needs, but they are filled by position, so a case with headers must also give a severity, if
// only an empty one.
struct Case {
  const char* rule;
  std::string body;
  std::string want;  // the finding, "" for a pass
  // Empty means that the severity is not compared, not that the verdict must have none.
  std::string severity = "";
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Empty means that no rendered copy is stored, which makes price_shown answer with review
  // instead of fail.
  std::string rendered = "";
};

// An identifier not listed here falls through to the RI-006 test, so a new rule needs its own line
// or its cases run against the wrong test.
sm::PageFn rule_of(const sm::CtxPtr& x, std::string_view id) {
  if (id == "RI-001") return sm::none(x);
  if (id == "RI-002") return sm::errors(x);
  if (id == "TE-016") return sm::org(x);
  if (id == "RI-004") return sm::dates(x);
  if (id == "RI-005") return sm::price_shown(x);
  return sm::valid_until(x);
}

// The offers text is inserted as raw JSON, so a case may pass one object or an array, and must
// write its own quotes.
std::string product(const std::string& offers) {
  return ld("{\"@context\":\"https://schema.org\",\"@type\":\"Product\",\"name\":\"P\",\"offers\":" + offers + "}");
}

// A case is tied to its page by its index in the table, both when the pages are written and when
// they are judged. Cases can be added anywhere, as the failure messages give the index and the
// rule.
TEST(SchemaRules, CasesOfEachRule) {
  const std::string C(sm::CONTROL);
  // Several cases sit on either side of a limit. With today 2025-06-15, datePublished 2025-06-16
  // passes and 2025-06-17 does not; a dateModified one day after the Last-Modified header passes
  // and two days after does not; priceValidUntil 2025-06-15 still holds and 2025-06-14 has passed.
  // The price texts with two spaces before "is not" come from an absent priceCurrency, whose empty
  // text still stands between two spaces.
  const std::vector<Case> cases = {
      // RI-001
      {"RI-001", "<p>x</p>", "no structured data (JSON-LD, microdata or RDFa)"},
      {"RI-001", ld("{bad"), ""},
      {"RI-001", "<div itemscope itemtype='https://schema.org/Thing'></div>", ""},
      {"RI-001", "<p>x</p>", "", "", {}, "<html><body>" + ld("{\"@type\":\"Thing\"}") + "</body></html>"},
      {"RI-001", "<p>x</p>", "no structured data (JSON-LD, microdata or RDFa) after rendering", "", {},
       "<html><body><p>y</p></body></html>"},
      // RI-002
      {"RI-002", ld("5") + ld("[]"), "JSON-LD top level is not an object"},
      {"RI-002", ld("{\"@graph\":[]}"), "JSON-LD object without @context"},
      {"RI-002", ld("{\"name\":1}"), "JSON-LD object without @context; JSON-LD object without @type"},
      {"RI-002", ld("[{\"@type\":\"A\"},{\"@type\":\"B\"},{\"@type\":\"C\"}]"), "JSON-LD object without @context"},
      {"RI-002", ld("{\"@context\":{\"x\":1},\"@type\":\"A\",\"b\":{\"@type\":5},\"c\":{\"@type\":[]}}"),
       "@type is not text"},
      {"RI-002", ld("{\"@context\":\"x\",\"@type\":\"A\",\"n\":\"a\tb\"}"), C, "review"},
      {"RI-002", ld("{\"@context\":\"x\",\"@type\":\"A\",\"n\":\"a\tb\"}") + "<span itemprop=name>x</span>",
       "microdata itemprop=name outside any itemscope"},
      {"RI-002", ld("{bad") + ld("[1,"),
       // Both reasons, joined (the reader's texts are its own).
       "JSON-LD does not parse: invalid JSON at line 1, column 2: '{b'; expected string literal; JSON-LD does not "
       "parse: invalid JSON at line 1, column 4: syntax error while parsing value - unexpected "},
      {"RI-002", "<div itemscope itemref='a b'></div><span id=a itemprop=name>x</span>", ""},
      {"RI-002", "<div itemscope itemref='a'></div><div id=a><span itemprop=name>x</span></div>", ""},
      {"RI-002", "<span itemprop=''>x</span><span itemprop=two>y</span>", "microdata itemprop= outside any itemscope"},
      {"RI-002", "<div itemref='a'></div><span id=a itemprop=name>x</span>",
       "microdata itemprop=name outside any itemscope"},
      {"RI-002", "<div itemscope itemprop=self><i itemprop=in>x</i></div>", ""},
      {"RI-002", "<div itemscope><i itemprop=in>x</i></div><b itemprop=out>y</b>",
       "microdata itemprop=out outside any itemscope"},
      {"RI-002", "<div itemscope itemref=a></div><span id=a itemprop=one>x</span><b itemprop=two>y</b>",
       "microdata itemprop=two outside any itemscope"},
      // TE-016
      {"TE-016", ld("{\"@type\":\"Organization\",\"name\":\"n\",\"url\":\"u\"}"),
       "Organization markup without sameAs, logo"},
      {"TE-016", ld("{\"@type\":\"Organization\",\"name\":\"n\",\"url\":\"u\",\"sameAs\":[],\"logo\":\"l\"}"),
       "Organization markup without sameAs"},
      {"TE-016", ld("{\"@type\":\"Person\",\"name\":\"n\",\"sameAs\":\"s\"}"), ""},
      {"TE-016", ld("{\"@type\":\"Person\"}"), "Person markup without name, url or sameAs"},
      {"TE-016", ld("{\"@type\":[\"Person\",\"Organization\"],\"name\":\"n\",\"url\":\"u\",\"sameAs\":\"s\"}"),
       "Person markup without logo"},
      {"TE-016", ld("{\"@type\":[\"\",\"Corporation\"],\"name\":\"n\",\"url\":\"u\",\"sameAs\":\"s\"}"),
       "Corporation markup without logo"},
      {"TE-016", ld("{\"@type\":\"Restaurant\"}") + ld("{\"@type\":\"organization\"}"), ""},
      {"TE-016", ld("{\"@type\":\"Article\",\"publisher\":{\"@type\":\"Organization\"}}"), ""},
      {"TE-016", ld("{\"@graph\":[{\"@type\":\"Person\",\"name\":\"a\"},{\"@type\":\"Organization\"}]}"),
       "Person markup without url or sameAs"},
      // RI-004 (today 2025-06-15)
      {"RI-004", ld("{\"datePublished\":\"2025-01-02\",\"dateModified\":\"2025-01-02\"}"), ""},
      {"RI-004", ld("{\"datePublished\":\"2025-01-02\",\"dateModified\":\"2025-01-01\"}"),
       "dateModified 2025-01-01 is before datePublished 2025-01-02"},
      {"RI-004", ld("{\"datePublished\":\"2025-06-16\"}"), ""},
      {"RI-004", ld("{\"datePublished\":\"2025-06-17\",\"dateModified\":\"2025-06-20\"}"),
       "datePublished 2025-06-17 is in the future; dateModified 2025-06-20 is in the future"},
      {"RI-004", ld("{\"datePublished\":\"soon\"}") + ld("{\"datePublished\":\"2025-W02-3T23:30:00-08:00\"}"), ""},
      {"RI-004", ld("{\"datePublished\":\"2025-06-01T23:30:00-08:00\"}"),
       "dateModified 2025-06-01 is after the Last-Modified header 2025-05-30", "",
       {{"Last-Modified", "Fri, 30 May 2025 10:00:00 GMT"}}},
      {"RI-004", ld("{\"dateModified\":\"2025-06-01\"}"), "", "", {{"Last-Modified", "Sat, 31 May 2025 10:00:00 GMT"}}},
      {"RI-004", ld("{\"@type\":\"Article\",\"review\":{\"dateModified\":\"2025-03-01\"},\"datePublished\":\"2025-04-01\"}"),
       "dateModified 2025-03-01 is before datePublished 2025-04-01"},
      // RI-005
      {"RI-005", product("{\"price\":20,\"priceCurrency\":\"EUR\"}") + "<p>now 20 EUR</p>", ""},
      {"RI-005", product("{\"price\":\"20\"}") + "<p>only 20,00</p>", ""},
      {"RI-005", product("{\"price\":20,\"priceCurrency\":\"EUR\"}") + "<p>120 or 20.5</p>",
       "structured data price 20 EUR is not in the page's text (server HTML; a script may add it)", "review"},
      {"RI-005", product("{\"price\":19.5}") + "<p>19.5</p>",
       "structured data price 19.5  is not in the page's text (server HTML; a script may add it)", "review"},
      {"RI-005", product("{\"price\":\"1,234.50\",\"priceCurrency\":\"USD\"}") + "<p>1\u00a0234,50 $</p>", ""},
      {"RI-005", product("{\"price\":\"12,50\"}") + "<p>12,50</p>",
       "structured data price 12,50  is not in the page's text (server HTML; a script may add it)", "review"},
      {"RI-005", product("[{\"price\":0,\"lowPrice\":\"9\"},{\"price\":\"77\"}]") + "<p>9</p>", ""},
      {"RI-005", product("[{\"price\":\"EUR 5\"},{\"price\":\"6\"}]") + "<p>5</p>",
       "structured data price 6  is not in the page's text (server HTML; a script may add it)", "review"},
      {"RI-005", product("{\"price\":\"30\"}") + "<p>x</p>", "structured data price 30  is not in the page's text",
       "fail", {}, "<html><body><p>29</p></body></html>"},
      {"RI-005", ld("{\"@type\":\"ProductGroup\",\"offers\":{\"price\":\"3\"}}") + "<p>x</p>", ""},
      // RI-006
      {"RI-006", product("{\"priceValidUntil\":\"2025-06-15\"}"), ""},
      {"RI-006", product("[{\"priceValidUntil\":\"2025-06-14T10:00:00+09:00\"},{\"priceValidUntil\":\"2020-01-01\"}]"),
       "priceValidUntil 2025-06-14 has passed"},
  };
  // The inner scope ends the fixture's life after finish(), before the crawl is opened on the same
  // folder.
  auto folder = vekra_test::fresh_dir("schema_rules");
  {
    vekra_test::CrawlFixture f(folder, "https://sm.test/");
    for (size_t i = 0; i < cases.size(); ++i) {
      vekra_test::FixturePage p;
      p.url = "https://sm.test/c" + std::to_string(i);
      p.body = "<html><head></head><body>" + cases[i].body + "</body></html>";
      p.headers = cases[i].headers;
      f.page(p);
      // A rendered copy is stored only where the case has one, because its presence alone changes
      // how RI-001 and RI-005 word their findings.
      if (!cases[i].rendered.empty()) f.rendered(p.url, cases[i].rendered);
    }
    f.finish();
  }
  Crawl c(folder);
  auto x = std::make_shared<sm::Ctx>();
  // The context holds a plain pointer, so the crawl must outlive the tests that use it. Its
  // lastmod map stays empty here, so the sitemap comparison of RI-004 does not take part.
  x->c = &c;
  // A fixed day keeps the date cases from depending on when the test runs.
  x->today = sm::Day{2025, 6, 15};
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string u = "https://sm.test/c" + std::to_string(i);
    auto d = c.doc(u);
    // Stops the test at once, since the document is dereferenced on the next step.
    ASSERT_TRUE(d) << u;
    auto v = rule_of(x, cases[i].rule)(u, d.get());
    EXPECT_EQ(v.detail, cases[i].want) << cases[i].rule << " case " << i;
    if (!cases[i].severity.empty()) {
      // A verdict without a severity reads as an empty text, so it fails the comparison instead of
      // throwing.
      EXPECT_EQ(v.severity.value_or(""), cases[i].severity) << i;
    }
  }
}

// Compares whole sets, so an extra spelling fails as surely as a missing one. An extra one would
// matter, because it could make a wrong price on a page count as shown.
TEST(SchemaRules, PriceForms) {
  using S = std::set<std::string>;
  // Zero has no cents, so the bare "0" joins the two forms with decimals.
  EXPECT_EQ(sm::forms(0), (S{"0", "0.00", "0,00"}));
  EXPECT_EQ(sm::forms(19.5), (S{"19.50", "19,50"}));
  // Five ways to write the whole part times two decimal marks give ten forms. With 50 cents there
  // is no form without decimals.
  EXPECT_EQ(sm::forms(1234.5), (S{"1234.50", "1234,50", "1,234.50", "1,234,50", "1.234.50", "1.234,50", "1 234.50",
                                  "1 234,50", "1\u00a0234.50", "1\u00a0234,50"}));
  // Below 1000 the grouped spellings are all the same, leaving "20", "20.00" and "20,00".
  EXPECT_EQ(sm::forms(20).size(), 3u);
  EXPECT_TRUE(sm::forms(std::numeric_limits<double>::infinity()).empty());
  // The fraction rounds up to 100 cents and carries into the whole part.
  EXPECT_EQ(sm::forms(19.999), (S{"20", "20.00", "20,00"}));
}

// Covers trimming, both calendar layouts, both week layouts and the refusals.
TEST(SchemaRules, DayReader) {
  struct Case {
    std::string text;
    std::string want;  // ISO date, "" for none
  };
  // 2024 is a leap year and 2025 is not, so only the first has a 29 February. Week 1 of 2025
  // starts on Monday 2024-12-30, so its day 7 is 2025-01-05. Week 53 of 2020 starts on 2020-12-28,
  // and its day 5 is 2021-01-01. 2025 has 52 weeks, so its week 53 is refused.
  const std::vector<Case> cases = {
      {" 2025-02-28T23:00:00-05:00", "2025-02-28"}, {"20240229", "2024-02-29"}, {"2025-02-29", ""},
      {"2025-W01", "2024-12-30"},                   {"2025W017", "2025-01-05"}, {"2020-W53-5", "2021-01-01"},
      {"2025-W53", ""},                             {"2025/01/02", ""},         {"", ""},
  };
  for (const auto& k : cases) {
    auto d = sm::day_of_text(k.text);
    EXPECT_EQ(d ? d->iso() : "", k.want) << k.text;
  }
  // An integer is read through its decimal text, as the compact layout YYYYMMDD.
  EXPECT_EQ(sm::day(core::Json(20250102))->iso(), "2025-01-02");
  EXPECT_FALSE(sm::day(core::Json(true)));
  EXPECT_FALSE(sm::day(core::Json(nullptr)));
}

TEST(SchemaRules, PackedTypesReadBackAsTheSetAndTwoSetsPackAlikeOnlyWhenEqual) {
  using Set = std::set<std::string>;
  using namespace std::string_literals;
  // Hostile sets: empty, an empty type, bytes that a joined text would
  // take for boundaries (NUL, a length's bytes), not UTF-8, a long type.
  const std::vector<Set> sets = {
      {},
      {""},
      {"", ""s + '\0'},
      {"a", "b"},
      {"a\0b"s},
      {"a\0"s, "b"},
      {"\x01\0\0\0a"s},
      {"\xff\xfe", "Product"},
      {std::string(300, 'x'), "Organization", "BreadcrumbList"},
  };
  // Reading back proves that nothing is lost; comparing each set with those before it covers every
  // pair once.
  for (size_t i = 0; i < sets.size(); ++i) {
    EXPECT_EQ(sm::unpack_types(sm::pack_types(sets[i])), sets[i]) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(sm::pack_types(sets[i]), sm::pack_types(sets[j])) << i << " " << j;
  }
}

// Each template exercises one side of a condition in template_gaps: the minimum of three pages,
// the share of at least half, or the types left out of the comparison.
TEST(SchemaRules, TemplateGaps) {
  using Set = std::set<std::string>;
  // "two" is too small to compare. In "three", 2 of 3 pages carry three common types, so b3 is
  // reported, while its own Extra is on 1 of 3 and is not expected of the others. In "four", 2 of
  // 4 is exactly half and counts, so c3 and c4 are reported. In "five", 2 of 5 is under half. In
  // "faq", FAQPage is on 2 of 3 pages, yet no finding is expected.
  const std::vector<std::pair<std::string, std::vector<std::string>>> lists = {
      {"two", {"https://t/a1", "https://t/a2"}},
      {"three", {"https://t/b1", "https://t/b2", "https://t/b3"}},
      {"four", {"https://t/c1", "https://t/c2", "https://t/c3", "https://t/c4"}},
      {"five", {"https://t/d1", "https://t/d2", "https://t/d3", "https://t/d4", "https://t/d5"}},
      {"faq", {"https://t/e1", "https://t/e2", "https://t/e3"}},
  };
  std::map<std::string, Set> tps = {
      {"https://t/a1", {"Organization"}}, {"https://t/a2", {}},
      {"https://t/b1", {"Organization", "Product", "BreadcrumbList"}}, {"https://t/b2", {"Organization", "Product", "BreadcrumbList"}},
      {"https://t/b3", {"Extra"}},
      {"https://t/c1", {"Organization"}}, {"https://t/c2", {"Organization"}}, {"https://t/c3", {}}, {"https://t/c4", {}},
      {"https://t/d1", {"Organization"}}, {"https://t/d2", {"Organization"}}, {"https://t/d3", {}},
      {"https://t/d4", {}}, {"https://t/d5", {}},
      {"https://t/e1", {"FAQPage"}}, {"https://t/e2", {"FAQPage"}}, {"https://t/e3", {}},
  };
  // Each page refers to its set by number; equal sets are one.
  std::vector<Set> sets;
  sm::Families fam;
  std::vector<std::string> pages;
  for (const auto& [f, ps] : lists) {
    fam.push_back({f, {}});
    for (const auto& p : ps) {
      const Set& have = tps.at(p);
      auto it = std::find(sets.begin(), sets.end(), have);
      if (it == sets.end()) it = sets.insert(sets.end(), have);
      // The page stores an index and not an iterator, because a later insert may move the vector's
      // elements.
      fam.back().second.push_back({p, static_cast<uint32_t>(it - sets.begin())});
      pages.push_back(p);
    }
  }
  // A page that belongs to no template, which must be counted as not checkable.
  pages.push_back("https://t/uncollected");
  auto r = sm::template_gaps(fam, sets, pages);
  // Stops here if the count is wrong, as the lines below index into the findings.
  ASSERT_EQ(r.findings.size(), 3u);
  EXPECT_EQ(r.findings[0].url, "https://t/b3");
  // The missing types come in alphabetical order, and the number is the highest count among them.
  EXPECT_EQ(r.findings[0].detail, "lacks BreadcrumbList, Organization, Product, which 2 of the 3 pages of its template carry");
  EXPECT_EQ(r.findings[1].url, "https://t/c3");
  EXPECT_EQ(r.findings[2].detail, "lacks Organization, which 2 of the 4 pages of its template carry");
  // Pages of the template with two members count as judged even though they are not compared.
  EXPECT_EQ(r.pages_judged, static_cast<int64_t>(tps.size()));
  EXPECT_EQ(r.pages_not_checkable, 1);
  EXPECT_EQ(r.needs, "raw HTML");
}

}  // namespace
