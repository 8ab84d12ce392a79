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
  EXPECT_EQ(du::body_tech(c)(S + "w49"),
            du::tech_fingerprint("<html><body><p>" + n_words(49) + "</p></body></html>", S + "w49"));
  EXPECT_TRUE(f49.words);

  // The heads as the rules read them from the page's kept facts, with its
  // response record.
  auto title = [&](const std::string& path, const du::Facts& f) {
    du::FactsTable kept;
    kept.put(0, f);
    return std::string(du::record_heads(c)(S + path, *kept.get(0)).title);
  };
  auto t = facts("titles");
  EXPECT_EQ(title("titles", t), "First");
  EXPECT_EQ(t.h2, (std::vector<du::H2Book::Seen>{du::H2Book::unchecked("a"), du::H2Book::unchecked("b b")}));
  EXPECT_EQ(title("untitled", facts("untitled")), "");  // the document has no title: the stored one is not read
  auto nb = facts("nobody");
  EXPECT_FALSE(nb.parsed);
  EXPECT_EQ(title("nobody", nb), "Stored");
  EXPECT_FALSE(du::body_tech(c)(S + "nobody").has_value());
  EXPECT_FALSE(nb.has_shingles);
  // Rendered: text and words from the rendered page, shingles from the raw.
  auto sh = facts("shown");
  EXPECT_FALSE(sh.words);
  EXPECT_EQ(sh.text, du::text_fingerprint(""));
  const du::Shingled again = du::body_shingles(c)(S + "shown");
  EXPECT_NE(again.text, sh.text);
  EXPECT_EQ(again.set.size(), sh.shingle_count);
  EXPECT_TRUE(sh.has_shingles);
}

// The view form of strip takes off what core::text::strip takes off.
TEST(PageFacts, StrippedIsStripAsAView) {
  const std::vector<std::string> cases = {
      "",
      " ",
      "a",
      "  a b  ",
      "\t\n\v\f\ra\x1c\x1f",
      "\xc2\xa0x\xc2\xa0",                  // no-break spaces
      "\xe2\x80\x83x\xe3\x80\x80\xc2\x85",  // em space, ideographic space, next line
      "\xe2\x80\x8bx\xe2\x80\x8b",          // zero width spaces stay
      "\xff x \xc2",                        // bytes that are not UTF-8
      " \xc3\xa9 ",
  };
  for (const auto& s : cases) {
    SCOPED_TRACE(s);
    EXPECT_EQ(std::string(du::stripped(s)), core::text::strip(s));
  }
}

// A page's title, description and H1 cost nothing in its facts when they
// are its response record's texts trimmed; any other text is kept, and both
// read back as the document gave them. Texts that differ only in the white
// space trimming takes off are one title; letter case is not folded.
TEST(PageFacts, HeadsLeftToTheRecordReadBackAsTheDocumentGaveThem) {
  const std::string S = "https://heads.test/";
  auto folder = vekra_test::fresh_dir("duplicates-heads");
  {
    vekra_test::CrawlFixture f(folder, S);
    auto add = [&](const std::string& path, const std::string& head, std::optional<std::string> title,
                   std::optional<std::string> desc = std::nullopt, std::optional<std::string> h1 = std::nullopt) {
      vekra_test::FixturePage p;
      p.url = S + path;
      p.body = "<html><head>" + head + "</head><body><h1>Big</h1></body></html>";
      p.title = std::move(title);
      p.description = std::move(desc);
      p.h1 = std::move(h1);
      f.page(p);
    };
    add("same", "<title>  Home\n</title><meta name=\"description\" content=\" D \">", " Home ", "D", "Big");
    add("nbsp", "<title>Home&nbsp;</title>", "\xe2\x80\x83Home\xc2\xa0");
    add("cased", "<title>HOME</title>", "Home");
    add("other", "<title>Shop</title>", "Shop old", "stored only");
    add("derived", "<title>Home</title>", std::nullopt);  // the fixture stores the document's texts
    f.finish();
  }
  base::Crawl c(folder);
  du::FactsTable F;
  for (size_t i = 0; i < c.indexable().size(); ++i) {
    const std::string& u = c.indexable()[i];
    F.put(i, du::page_facts(c, u, c.doc(u).get()));
  }
  const du::HeadsFn heads = du::record_heads(c);
  struct Want {
    std::string path;
    unsigned owned;
    std::string title, description, h1;
  };
  const std::vector<Want> want = {
      {"same", 0, "Home", "D", "Big"},     {"nbsp", 0, "Home", "", "Big"},    {"cased", 0b001, "HOME", "", "Big"},
      {"other", 0b011, "Shop", "", "Big"}, {"derived", 0, "Home", "", "Big"},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.path);
    const auto it = std::find(c.indexable().begin(), c.indexable().end(), S + w.path);
    ASSERT_NE(it, c.indexable().end());
    const size_t i = static_cast<size_t>(it - c.indexable().begin());
    EXPECT_EQ(du::page_facts(c, *it, c.doc(*it).get()).owned, w.owned);
    const auto f = F.get(i);
    ASSERT_TRUE(f.has_value());
    const du::Heads h = heads(S + w.path, *f);
    EXPECT_EQ(h.title, w.title);
    EXPECT_EQ(h.description, w.description);
    EXPECT_EQ(h.h1, w.h1);
  }
  auto r = du::shared(
      c.indexable(), F, {}, heads, [](const du::Heads& h) { return std::string(h.title); }, "title");
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& x : r.findings) rows.emplace_back(x.url, x.detail);
  const std::string d = "title shared by 3 HTML pages: Home";
  EXPECT_EQ(rows,
            (std::vector<std::pair<std::string, std::string>>{{S + "derived", d}, {S + "nbsp", d}, {S + "same", d}}));
}

}  // namespace
