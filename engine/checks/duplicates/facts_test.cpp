// The page facts of small fixture pages: which keys a page gets and from
// where.
#include <gtest/gtest.h>

#include "checks/duplicates/duplicates.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace du = checks::duplicates;
namespace base = checks::base;

namespace {

std::string n_words(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "Word" + std::to_string(i) + " ";
  return s;
}

// The packed H2 list gives back each text whole, in order, whatever its
// length: one, two and three bytes of length, empty texts, bytes of 0x80 and
// more inside a text.
TEST(PageFacts, PackedTextsKeepEveryTextWhole) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"a", "", "b b"},
      {std::string(127, 'x'), std::string(128, 'y'), "z"},
      {std::string(16383, 'p'), std::string(16384, 'q'), std::string(300000, 'r')},
      {"\xC3\xA9t\xC3\xA9", std::string(1, '\x80'), std::string(200, '\xff')},
  };
  for (const auto& texts : cases) {
    SCOPED_TRACE(texts.size());
    du::PackedTexts packed(texts);
    EXPECT_TRUE(packed == texts);
    EXPECT_EQ(packed.size(), texts.size());
    EXPECT_EQ(packed.empty(), texts.empty());
    du::PackedTexts grown;
    for (const auto& t : texts) grown.push_back(t);
    EXPECT_EQ(std::vector<std::string>(grown.begin(), grown.end()), texts);
  }
}

TEST(PageFacts, KeysByWhatTheCrawlKept) {
  const std::string S = "https://farm.test/";
  auto folder = vekra_test::fresh_dir("duplicates-facts");
  {
    vekra_test::CrawlFixture f(folder, S);
    auto add = [&](const std::string& path, const std::string& body) {
      vekra_test::FixturePage p;
      p.url = S + path;
      p.body = body;
      f.page(p);
    };
    add("w49", "<html><body><p>" + n_words(49) + "</p></body></html>");
    add("w50", "<html><body><p>" + n_words(50) + "</p></body></html>");
    add("titles", "<html><head><title>  First  </title><title>Second</title></head><body><h2>A</h2><h2> </h2>"
                  "<h2>b B</h2></body></html>");
    vekra_test::FixturePage untitled;
    untitled.url = S + "untitled";
    untitled.body = "<html><body><p>no title element</p></body></html>";
    untitled.title = "Stored title";
    f.page(untitled);
    vekra_test::FixturePage nobody;
    nobody.url = S + "nobody";
    nobody.title = " Stored ";
    f.page(nobody);
    vekra_test::FixturePage shown;
    shown.url = S + "shown";
    shown.body = "<html><body><p>" + n_words(60) + "</p></body></html>";
    shown.rendered = "<html><body><p></p></body></html>";
    f.page(shown);
    f.finish();
  }
  base::Crawl c(folder);
  // The facts as the page pass makes them (pages without a document too).
  auto facts = [&](const std::string& path) {
    auto F = base::collect<du::Facts>(
        c, [&c](const std::string& u, const base::Document* d) -> std::optional<du::Facts> { return du::page_facts(c, u, d); },
        {S + path}, true);
    return *F->get(S + path);
  };
  auto f49 = facts("w49"), f50 = facts("w50");
  EXPECT_FALSE(f49.has_shingles);
  ASSERT_TRUE(f50.parsed);
  ASSERT_TRUE(f50.has_shingles);
  EXPECT_EQ(f50.shingle_count, 46u);
  EXPECT_EQ(f50.sketch.size(), 46u);
  EXPECT_TRUE(f49.tech.has_value());
  EXPECT_TRUE(f49.words);

  auto t = facts("titles");
  EXPECT_EQ(t.title(), "First");
  EXPECT_EQ(t.h2, (std::vector<std::string>{"a", "b b"}));
  EXPECT_EQ(facts("untitled").title(), "");  // the document has no title: the stored one is not read
  auto nb = facts("nobody");
  EXPECT_FALSE(nb.parsed);
  EXPECT_EQ(nb.title(), "Stored");
  EXPECT_FALSE(nb.tech.has_value());
  EXPECT_FALSE(nb.has_shingles);
  // Rendered: text and words from the rendered page, shingles from the raw.
  auto sh = facts("shown");
  EXPECT_FALSE(sh.words);
  EXPECT_EQ(sh.text, du::text_fingerprint(""));
  EXPECT_NE(sh.shtext, sh.text);
  EXPECT_TRUE(sh.has_shingles);
}

}  // namespace
