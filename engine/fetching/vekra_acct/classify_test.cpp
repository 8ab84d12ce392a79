/*
 * Pins down how URLs are sorted into classes, cut to folder keys and, when they are sources,
 * folded into shapes. The classify and folder tests run tables of single URLs, many chosen where
 * two rules could both apply. The shapes tests fill a Counter with sources and compare the folded
 * rows, whose order depends on the order of the adds when totals are equal.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "vekra_acct/vekra_acct.h"

namespace ua = vekra_acct;
using ua::Class;

// For resources the path's last extension decides, whatever its case: a.tar.GZ is "gz", and a
// query after the path is ignored.
TEST(Classify, Resources) {
  const std::pair<const char*, Class> cases[] = {
      {"https://a.test/img/Photo.JPG", {"images", "jpg"}},
      {"https://a.test/styles/site.css?v=3", {"files", "css"}},
      {"https://a.test/doc.PDF", {"docs", "pdf"}},
      {"https://a.test/v/clip.webm", {"media", "webm"}},
      {"https://a.test/a.tar.GZ", {"other", "gz"}},
      {"https://a.test/api/data", {"other", "none"}},
      {"https://a.test/file.php", {"other", "php"}},
      {"https://a.test/a.jpeg/", {"other", "none"}},
      {"https://a.test/x.webmanifest", {"other", "none"}},
      {"https://a.test/-/media/hero.ashx?w=100", {"images", "media handler"}},
      {"https://a.test/~/media/Project/Banner", {"images", "media handler"}},
      {"https://a.test/-/media/Project/banner.png", {"images", "png"}},
  };
  for (const auto& [u, want] : cases) EXPECT_EQ(ua::classify(u, "image", 0), want) << u;
  // An empty kind is also treated as a resource, since only "html" takes the page rules.
  EXPECT_EQ(ua::classify("https://a.test/x.css", "", std::nullopt), (Class{"files", "css"}));
}

TEST(Classify, Pages) {
  // Several rows settle which rule goes first or how far it reaches. x=1;month=5 is no calendar
  // trap because that pattern wants the start of the query or "&" before the name, while
  // param_names also splits at ";".
  const std::pair<const char*, Class> cases[] = {
      {"https://a.test/a%20/b", {"broken", "space"}},
      {"https://a.test/about%20", {"broken", "space"}},
      {"https://a.test/a /", {"broken", "space"}},
      {"https://a.test/about ", {"broken", "space"}},  // a blank at the end of the path stays
      {"https://a.test/a//b?sid=1", {"broken", "slash"}},
      {"https://a.test/a%2520b", {"broken", "encoded"}},
      {"https://a.test/p;jsessionid=ABC", {"trap", "session"}},
      {"https://a.test/p?PHPSESSID=1", {"trap", "session"}},
      {"https://a.test/p#x&sid=1", {"trap", "session"}},
      {"https://a.test/a/b/a/c/a", {"trap", "repeating"}},
      {"https://a.test/a/a/b", {"pages", "0-3"}},
      {"https://a.test/a/ab/ab", {"pages", "0-3"}},
      {"https://a.test/e?month=5", {"trap", "calendar"}},
      {"https://a.test/e?Start_Date=1", {"trap", "calendar"}},
      {"https://a.test/e?startdate=1", {"trap", "calendar"}},
      {"https://a.test/e?x=1;month=5", {"params", "month&x"}},
      {"https://a.test/e?B=1&a=2&b=3", {"params", "a&b"}},
      {"https://a.test/e?=1", {"params", "?"}},
      {"https://a.test/e?&&", {"params", "?"}},
      {"https://a.test/e?", {"pages", "0-3"}},
      {"  \thttps://a.test/e\n", {"pages", "0-3"}},
  };
  for (const auto& [u, want] : cases) EXPECT_EQ(ua::classify(u, "html", 0), want) << u;

  std::string many = "https://a.test/s?";
  // 26 names of four letters joined by 25 "&" make 129 characters, so the detail has to be cut to
  // 80.
  for (char c = 'a'; c <= 'z'; ++c) many += std::string(4, c) + "=1&";
  EXPECT_EQ(ua::classify(many, "html", 0).detail.size(), 80u);

  // Both edges of each band are tested; an absent or negative depth falls in the first.
  const std::pair<std::optional<int64_t>, const char*> bands[] = {
      {std::nullopt, "0-3"}, {0, "0-3"}, {3, "0-3"}, {-1, "0-3"}, {4, "4-9"}, {9, "4-9"},
      {10, "10-19"},         {19, "10-19"}, {20, "20+"}, {500, "20+"}};
  for (const auto& [d, band] : bands) EXPECT_EQ(ua::classify("https://a.test/p", "html", d).detail, band);

  // The bracket of the host is never closed, and the error passes through classify to the caller.
  EXPECT_THROW(ua::classify("https://[::1/p", "html", 0), core::Error);
}

TEST(Classify, Folder) {
  // The first folder is compared without regard to case but returned as written, as /IMG/x/ shows.
  const std::pair<const char*, const char*> cases[] = {
      {"/wp-content/uploads/2024/05/a.jpg", "/wp-content/uploads/"},
      {"/en/shop/item", "/en/shop/"},
      {"/a/b/c.jpg", "/a/b/"},
      {"/Blog/2020/post.html", "/Blog/"},
      {"/blog/2020/05/post", "/blog/"},
      {"/Static/js/app.js", "/Static/js/"},
      {"/IMG/x/y.png", "/IMG/x/"},
      {"/images/a.png", "/images/"},
      {"/a.png", "/"},
      {"/blog/", "/"},
      {"/", "/"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(ua::folder(std::string("https://a.test") + path), want) << path;
}

// Each row holds a shape, its total count, the number of different sources and an example.
TEST(Shapes, FoldsSources) {
  using ua::Shape;
  ua::Counter src;
  src.add("https://a.test/blog/a/", 5);
  src.add("sitemap", 40);
  src.add("https://a.test/blog/b/", 3);
  src.add("", 1);
  src.add("https://a.test/blog/c/", 2);
  // The three blog sources add up to 5 + 3 + 2 = 10, and the first one added serves as the
  // example. Rows are sorted by total, so the sitemap leads.
  EXPECT_EQ(ua::shapes(src), (std::vector<Shape>{{"XML Sitemaps", 40, 1, ""},
                                                    {"/blog/*/", 10, 3, "https://a.test/blog/a/"},
                                                    {"start URL", 1, 1, ""}}));

  ua::Counter shop;
  // Numeric last segments fold to {n} and stay apart from the word "red-shoe", which folds to "*".
  for (int i = 1000; i < 1020; ++i) shop.add("https://a.test/product/" + std::to_string(i));
  shop.add("https://a.test/product/red-shoe", 7);
  shop.add("https://a.test/search?q=x", 2);
  shop.add("https://a.test/search?q=y", 1);
  shop.add("https://a.test/", 3);
  shop.add("watch", 4);
  shop.add("section", 4);
  // Equal totals keep the order added: "watch" before "section" at 4, and the searches (2 + 1)
  // before the root at 3.
  EXPECT_EQ(ua::shapes(shop), (std::vector<Shape>{{"/product/{n}", 20, 20, "https://a.test/product/1000"},
                                                     {"/product/*", 7, 1, "https://a.test/product/red-shoe"},
                                                     {"URL list", 4, 1, ""},
                                                     {"chosen folders", 4, 1, ""},
                                                     {"/*?", 3, 2, "https://a.test/search?q=x"},
                                                     {"/", 3, 1, "https://a.test/"}}));

  ua::Counter ten;
  for (int i = 0; i < 10; ++i) ten.add("https://a.test/c" + std::to_string(i) + "/item");
  // Ten different first segments are too many to keep, while "item" is the same in all sources and
  // stays literal.
  EXPECT_EQ(ua::shapes(ten), (std::vector<Shape>{{"/*/item", 10, 10, "https://a.test/c0/item"}}));
  for (int i = 0; i < 12; ++i) ten.add("https://a.test/shop/x" + std::to_string(i));
  // Now "shop" holds 12 of 22 sources, more than half, and stays. "item" has 10 of 22 among 13
  // different texts, so it turns into "*".
  EXPECT_EQ(ua::shapes(ten), (std::vector<Shape>{{"/shop/*", 12, 12, "https://a.test/shop/x0"},
                                                    {"/*/*", 10, 10, "https://a.test/c0/item"}}));
  EXPECT_TRUE(ua::shapes(ua::Counter()).empty());
}

TEST(Shapes, StablePositions) {
  // Eight distinct texts at a position are stable whatever their counts: the
  // texts of at least 3 sources stay literal.
  ua::Counter eight;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 3; ++j) eight.add("https://a.test/t" + std::to_string(i) + "/p" + std::to_string(i * 3 + j));
  // All eight shapes tie at 3, so the first one added leads. The second position has 24 different
  // texts and folds.
  EXPECT_EQ(ua::shapes(eight).front().shape, "/t0/*");
  // With a ninth, no text holds half, so every text becomes a token.
  for (int j = 0; j < 3; ++j) eight.add("https://a.test/t8/p" + std::to_string(24 + j));
  const auto rows = ua::shapes(eight);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].shape, "/*/*");
  EXPECT_EQ(rows[0].total, 27);
  // A source word never becomes the example.
  ua::Counter words;
  words.add("sitemap", 9);
  EXPECT_EQ(ua::shapes(words)[0].example, "");
}
