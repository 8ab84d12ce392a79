// What the page work learns of one page: its annotations (markup kept in the
// head, then the Link header), its html lang and its misplacement note.
#include <gtest/gtest.h>

#include "checks/hreflang/facts.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace hr = checks::hreflang;
namespace base = checks::base;

namespace {

const std::string S = "https://f.test";

// One row of the table. The name serves twice: it is the page's path under S and the label that
// every failed check prints.
struct Case {
  std::string name;
  std::string body;
  // Left empty, the page is stored without any Link header, not with an empty one.
  std::string link_header;
  // Expected annotations as "code|target|method|relative raw" lines.
  std::vector<std::string> recs;
  std::string mis;
  std::string lang;
  // True unless a row says otherwise; only no-doc, whose body is empty, sets it to false.
  bool has_doc = true;
};

std::vector<Case> cases() {
  // H leaves the head open, so whatever a row appends to it directly is markup inside the head; E
  // then closes the head.
  const std::string H = "<!doctype html><html lang=\"de\"><head><title>t</title>";
  // Its first seven characters are exactly "</head>". The div row cuts them off with substr(0, 7)
  // to supply a body of its own, so a change to the start of E changes that row too.
  const std::string E = "</head><body><p>x</p></body></html>";
  return {
      {"stylesheet", H + "<link rel=\"Alternate Stylesheet\" hreflang=\"de\" href=\"/de\">" + E, "",
       {"de|" + S + "/de|html|/de"}, "", "de"},
      {"alternates", H + "<link rel=\"alternates\" hreflang=\"de\" href=\"/de\">" + E, "", {}, "", "de"},
      {"div", H + E.substr(0, 7) + "<body><div hreflang=\"fr\">x</div></body></html>", "", {},
       std::string(hr::MIS_ELEMENT), "de"},
      // The rel test is an ASCII case-insensitive "alternate" anywhere in it.
      {"upper", H + "<link rel=\"ALTERNATE\" hreflang=\"de\" href=\"/de\">" + E, "",
       {"de|" + S + "/de|html|/de"}, "", "de"},
      {"no-rel", H + "<link hreflang=\"de\" href=\"/de\">" + E, "", {}, std::string(hr::MIS_ELEMENT), "de"},
      {"other-rel", H + "<link rel=\"stylesheet\" hreflang=\"de\" href=\"/de.css\">" + E, "", {},
       std::string(hr::MIS_ELEMENT), "de"},
      {"anchor", H + "</head><body><a hreflang=\"fr\" href=\"/fr\">fr</a></body></html>", "", {}, "", "de"},
      {"no-href", H + "<link rel=\"alternate\" hreflang=\"de\">" + E, "", {"de||html|"}, "", "de"},
      {"spaces", H + "<link rel=\"alternate\" hreflang=\" en \" href=\" " + S + "/en \">" + E, "",
       {" en |" + S + "/en|html|"}, "", "de"},
      {"header", H + E, "<" + S + "/fr>; rel=\"alternate\"; hreflang=\"fr\", <" + S + "/x>; rel=\"alternate\"",
       {"fr|" + S + "/fr|header|"}, "", "de"},
      // Text in the head ends it: the second link lands in the body and is dropped.
      {"moved", H + "<link rel=\"alternate\" hreflang=\"en\" href=\"" + S + "/en\"><p>hi</p>" +
                    "<link rel=\"alternate\" hreflang=\"fr\" href=\"" + S + "/fr\">" + E,
       "", {"en|" + S + "/en|html|"}, std::string(hr::MIS_BODY), "de"},
      {"no-doc", "", "", {}, "", "", false},
  };
}

// Puts all rows into one crawl and collects them in one pass, so each page must find its own slice
// and texts in tables shared with the others.
TEST(Facts, OnePageEach) {
  auto dir = vekra_test::fresh_dir("facts");
  vekra_test::CrawlFixture f(dir, S + "/");
  const auto all = cases();
  std::vector<std::string> pages;
  for (const auto& c : all) {
    vekra_test::FixturePage p;
    p.url = S + "/" + c.name;
    p.body = c.body;
    if (!c.link_header.empty()) p.headers = {{"link", c.link_header}};
    f.page(p);
    pages.push_back(p.url);
  }
  f.finish();
  base::Crawl c(dir);
  auto F = hr::collect_facts(c, pages);
  // Must come before the lookups below, because page() takes dense ids and its index is built by
  // settle().
  F->settle();
  for (const auto& k : all) {
    const std::string u = S + "/" + k.name;
    // An unknown URL would give NONE here, which page() answers with null, so the lookup needs no
    // check of its own.
    const hr::PageFacts* p = F->page(F->urls.find(u));
    // Fatal, since p is dereferenced below; a failure here also ends the loop, leaving the later
    // rows unjudged.
    ASSERT_TRUE(p) << k.name;
    EXPECT_EQ(p->has_doc, k.has_doc) << k.name;
    EXPECT_EQ(std::string(F->mis_text(*p)), k.mis) << k.name;
    EXPECT_EQ(F->langs[p->lang], k.lang) << k.name;
    std::vector<std::string> got;
    // All pages share recs and this one owns the half-open range from begin to end. With begin
    // equal to end, got stays empty and matches a row that expects {}.
    for (uint32_t i = p->begin; i < p->end; ++i) {
      const hr::Rec& r = F->recs[i];
      // NONE has to be caught before indexing: its top bit is set, so urls would take it for an
      // own text at place 0x7fffffff. The no-href row takes this branch and yields "de||html|".
      got.push_back(F->codes[r.code] + "|" + (r.target == hr::NONE ? "" : F->urls[r.target]) + "|" +
                    (r.method == hr::Method::html ? "html" : "header") + "|" +
                    (r.rel == hr::NONE ? "" : F->rel_raw[r.rel]));
    }
    EXPECT_EQ(got, k.recs) << k.name;
  }
}

// A target the crawl holds goes by the crawl's id, any other by one id of
// its own after the crawl's; a target the crawl interns between the pass and
// the analysis takes the crawl's id, so each URL text has one id.
TEST(Facts, EachUrlHasOneDenseId) {
  auto dir = vekra_test::fresh_dir("facts_urls");
  vekra_test::CrawlFixture f(dir, S + "/");
  const std::string H = "<!doctype html><html><head><title>t</title>";
  auto link = [](const std::string& code, const std::string& href) {
    return "<link rel=\"alternate\" hreflang=\"" + code + "\" href=\"" + href + "\">";
  };
  // The four targets are the page itself, another crawled page, a URL interned only later and a
  // foreign one. Page /b repeats the last two in swapped order, so the final list shows that
  // record order is kept.
  f.page({.url = S + "/a",
          .body = H + link("en", S + "/a") + link("de", S + "/b") + link("fr", S + "/late") +
                  link("it", "https://other.test/it") + "</head><body></body></html>"});
  f.page({.url = S + "/b",
          .body = H + link("en", S + "/a") + link("it", "https://other.test/it") + link("fr", S + "/late") +
                  "</head><body></body></html>"});
  f.finish();
  base::Crawl c(dir);
  auto F = hr::collect_facts(c, {S + "/a", S + "/b"});
  // The place of this call matters. After settle() the new id would not be below crawl_ids(),
  // where the table's own texts begin.
  const base::UrlId late = c.intern(S + "/late");
  F->settle();
  const hr::Urls& U = F->urls;
  EXPECT_EQ(U.find(S + "/a"), *c.id_of(S + "/a"));
  EXPECT_EQ(U.find(S + "/late"), late);
  const uint32_t other = U.find("https://other.test/it");
  ASSERT_NE(other, hr::NONE);
  // Own texts fill the range from crawl_ids() up to, but not including, size().
  EXPECT_GE(other, U.crawl_ids());
  EXPECT_LT(other, U.size());
  EXPECT_EQ(U[other], "https://other.test/it");
  EXPECT_EQ(U.find("https://other.test/none"), hr::NONE);
  std::vector<std::string> got;
  for (const char* page : {"/a", "/b"}) {
    const hr::PageFacts* p = F->page(U.find(S + page));
    ASSERT_TRUE(p) << page;
    for (uint32_t i = p->begin; i < p->end; ++i) {
      const hr::Rec& r = F->recs[i];
      // Id to text and back must return the same id. For /late a record still holding its
      // provisional OWN id would print the right text, yet find() would answer the crawl's id, so
      // only this check notices it.
      EXPECT_EQ(U.find(U[r.target]), r.target) << U[r.target];
      got.push_back(F->codes[r.code] + " " + U[r.target]);
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{"en " + S + "/a", "de " + S + "/b", "fr " + S + "/late",
                                           "it https://other.test/it", "en " + S + "/a", "it https://other.test/it",
                                           "fr " + S + "/late"}));
}

TEST(Facts, SchemeTest) {
  for (const char* yes : {"https://x.test/", "HTTP://x.test/", "mailto:a@b", "a+b-c.d:x"})
    EXPECT_TRUE(hr::has_scheme(yes)) << yes;
  // The refusals include an empty scheme (":x"), a leading digit ("1a:b") and a character a scheme
  // may not hold ("a_b:c"); the others have no colon at all.
  for (const char* no : {"//x.test/", "/de/", "de/", "?q=1", "#top", ":x", "1a:b", "a_b:c"})
    EXPECT_FALSE(hr::has_scheme(no)) << no;
}

}  // namespace
