// The packed page facts: every page gives back what was put for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "checks/reading/facts.h"

namespace rd = checks::reading;

namespace {

// Puts hand-made page facts into a PageFactsMap and checks that lookups and iteration return the
// same family, feature types, keyed texts and languages. The helpers build the input and turn the
// returned views into strings for comparison. One test covers neighbouring pages, a replaced page
// and pages never put. The other covers the sorted feature names whose positions serve as bits,
// and the error for a type outside them.
rd::PageFacts facts(std::string family, std::vector<std::string> feats,
                    std::vector<std::pair<std::string, std::string>> out, std::vector<std::string> langs) {
  rd::PageFacts pf;
  pf.f = std::move(family);
  pf.feats = std::move(feats);
  pf.out = std::move(out);
  pf.langs = std::move(langs);
  return pf;
}

std::vector<std::string> texts(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }

}  // namespace

TEST(readingFacts, EachPageGivesBackWhatWasPut) {
  // Pages with and without keys and languages side by side, texts shared
  // between pages, and a page put again out of order (the last put wins).
  const std::vector<std::pair<std::string, rd::PageFacts>> put = {
      {"https://site.test/a", facts("blog", {"Article", "BreadcrumbList"}, {}, {})},
      {"https://site.test/b",
       facts("blog", {}, {{"TE-029", "1 image with no alt"}, {"TE-046", "paywall words"}}, {"de-ch", "en-us"})},
      {"https://site.test/c", facts("", {"VacationRental"}, {}, {"en-us"})},
      {"https://site.test/d", facts("shop", {"Product"}, {{"TE-046", "paywall words"}}, {})},
      {"https://site.test/e", facts("shop", {}, {}, {})},
  };
  rd::PageFactsMap V;
  for (const auto& [u, f] : put) V.put(u, f);
  // This adds a second item for the address: get must return this one, while items still lists
  // both.
  V.put("https://site.test/c", facts("again", {}, {{"IN-117", "Hotjar"}}, {}));

  auto expect = [&](const std::string& u, const rd::PageFacts& want) {
    // The ASSERT below leaves only this lambda, which is enough to keep the later lines from
    // reading an empty result.
    const auto got = V.get(u);
    ASSERT_TRUE(got) << u;
    EXPECT_EQ(got->family(), want.f) << u;
    EXPECT_EQ(got->feats(), want.feats) << u;
    EXPECT_EQ(texts(got->langs()), want.langs) << u;
    for (const auto& [k, v] : want.out) EXPECT_EQ(got->get(k), v) << u << " " << k;
    // The last key begins with IN-117 but is never put, so a lookup that matched on a prefix would
    // fail for the page that holds IN-117.
    for (const char* k : {"TE-029", "TE-046", "IN-117", "IN-117 tag manager"}) {
      const bool filed = std::any_of(want.out.begin(), want.out.end(), [&](const auto& e) { return e.first == k; });
      EXPECT_EQ(got->has(k), filed) << u << " " << k;
    }
    for (const auto& t : want.feats) EXPECT_TRUE(got->has_feature(t)) << u << " " << t;
  };
  for (const auto& [u, f] : put)
    if (u != "https://site.test/c") expect(u, f);
  expect("https://site.test/c", facts("again", {}, {{"IN-117", "Hotjar"}}, {}));
  EXPECT_FALSE(V.get("https://site.test/")) << "a page never put";
  // Product is a known type, put for page d only, so a bit that leaked from another page would
  // show here.
  EXPECT_FALSE(V.get("https://site.test/a")->has_feature("Product"));
  EXPECT_FALSE(V.get("https://site.test/a")->has_feature("NotAType"));

  // Iteration gives every item put, each with its own facts.
  std::vector<std::string> families;
  for (const auto& [u, f] : V.items()) families.push_back(u + " " + std::string(f.family()));
  // Five addresses give six entries in put order; the replaced one keeps its empty family in third
  // place.
  EXPECT_EQ(families, (std::vector<std::string>{"https://site.test/a blog", "https://site.test/b blog",
                                                "https://site.test/c ", "https://site.test/d shop",
                                                "https://site.test/e shop", "https://site.test/c again"}));
}

TEST(readingFacts, FeatureTypesAreTheFeatureTable) {
  // Bits follow the names in ascending order, so a bit walk lists them sorted.
  for (size_t i = 0; i + 1 < 19; ++i)
    EXPECT_LT(rd::PageFactsMap::feature_name(i), rd::PageFactsMap::feature_name(i + 1));
  EXPECT_EQ(rd::PageFactsMap::feature_bit("Article"), 0u);
  // One letter more than a known name must find nothing, so the whole name has to match.
  EXPECT_EQ(rd::PageFactsMap::feature_bit("Articles"), std::nullopt);
  rd::PageFactsMap V;
  // A type without a bit cannot be packed, so put throws instead of dropping it.
  EXPECT_THROW(V.put("https://site.test/", facts("t", {"WebPage"}, {}, {})), std::invalid_argument);
}
