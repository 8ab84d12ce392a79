#include "core/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using core::text::LockedPool;
using core::text::Pool;
using core::text::SortedTexts;
using core::text::TextIndex;

// Texts filed under hashes the test chooses: equal hashes, hashes that share
// a first slot, a run of slots that wraps past the table's end, and growth
// while such runs are in the table.
TEST(TextIndex, TextsUnderOneHashOrOneSlotAreToldApartByTheirBytes) {
  std::vector<std::string> texts;
  TextIndex ix;
  auto text = [&](uint32_t n) { return std::string_view(texts[n]); };
  auto file = [&](std::string t, uint32_t h) {
    texts.push_back(std::move(t));
    ix.insert(static_cast<uint32_t>(texts.size() - 1), h);
  };
  EXPECT_EQ(ix.find("", 0, text), std::nullopt);  // an empty index
  file("", 7);
  file("a", 7);         // the same hash as ""
  file("b", 7 + 1024);  // a different hash, the same first slot at any size up to 1024
  file("c", 15);        // the last slot of 16: its neighbours wrap to the start
  file("d", 15);
  for (uint32_t i = 0; i < 3000; ++i) file("t" + std::to_string(i), i % 5 == 0 ? 15 : i * 2654435761u);
  ASSERT_EQ(ix.size(), texts.size());
  for (uint32_t n = 0; n < 5; ++n) {
    const uint32_t h = n < 2 ? 7 : n == 2 ? 7 + 1024 : 15;
    EXPECT_EQ(ix.find(texts[n], h, text), n) << texts[n];
  }
  for (uint32_t i = 0; i < 3000; ++i)
    ASSERT_EQ(ix.find("t" + std::to_string(i), i % 5 == 0 ? 15 : i * 2654435761u, text), i + 5) << i;
  EXPECT_EQ(ix.find("e", 7, text), std::nullopt);  // a hash filed, other bytes
  EXPECT_EQ(ix.find("a", 8, text), std::nullopt);  // the bytes filed, another hash
  EXPECT_EQ(ix.find("t1", 15, text), std::nullopt);
  EXPECT_GE(ix.bytes(), 2 * texts.size() * sizeof(uint64_t));
}

TEST(Pool, OneNumberPerTextAndViewsThatOutliveGrowth) {
  Pool p;
  const std::string long_text(400'000, 'x');  // takes a block of its own
  const uint32_t a = p.add("https://ex.test/a"), empty = p.add(""), big = p.add(long_text);
  const std::string_view a_view = p[a], big_view = p[big];
  // Enough texts to need several blocks and grow the index many times.
  std::vector<uint32_t> ids;
  for (int i = 0; i < 200'000; ++i) ids.push_back(p.add("https://ex.test/page/" + std::to_string(i)));
  EXPECT_EQ(p.add(std::string("https://ex.test/a")), a);
  EXPECT_EQ(p.add(long_text), big);
  EXPECT_EQ(p.size(), 200'003u);
  EXPECT_EQ(a_view.data(), p[a].data());  // the bytes never moved
  EXPECT_EQ(big_view, long_text);
  // Every text reads back from the block that took it, whatever its size.
  for (int i = 0; i < 200'000; ++i) ASSERT_EQ(p[ids[i]], "https://ex.test/page/" + std::to_string(i)) << i;
  // The empty text is a real, empty buffer: bound as a text, it is "" and not NULL.
  EXPECT_NE(p[empty].data(), nullptr);
  EXPECT_EQ(p[empty].size(), 0u);
  EXPECT_GT(p.bytes(), long_text.size());
}

// The blocks grow with the texts kept: a pool of a few short texts (a
// crawl's content types) holds kilobytes, not a block sized for a crawl.
TEST(Pool, AFewTextsHoldAFewKilobytes) {
  Pool p;
  for (const char* t : {"text/html", "image/png", "application/pdf", "text/css"}) p.add(t);
  EXPECT_LT(p.bytes(), size_t{16} << 10);
}

TEST(Pool, FindGivesTheNumberOfAKeptTextOnly) {
  Pool p;
  EXPECT_EQ(p.find(""), std::nullopt);  // nothing kept yet
  std::vector<uint32_t> ids;
  for (int i = 0; i < 5'000; ++i) ids.push_back(p.add("/t/" + std::to_string(i)));
  const uint32_t empty = p.add("");
  for (int i = 0; i < 5'000; i += 7) EXPECT_EQ(p.find("/t/" + std::to_string(i)), ids[i]) << i;
  EXPECT_EQ(p.find(""), empty);
  EXPECT_EQ(p.find("/t/5000"), std::nullopt);
  EXPECT_EQ(p.find("/t/"), std::nullopt);  // a prefix of kept texts
  EXPECT_EQ(p.size(), 5'001u);             // finding adds nothing
}

// Each text reads back at its place and is found there; a text between two
// kept ones, a prefix of one, one longer than one, one past the last and
// one before the first are not found. The empty text, a long text and texts sharing long
// prefixes (link ends of one share button) among them.
TEST(SortedTexts, EachTextReadsBackAndIsFoundAtItsPlace) {
  const std::string long_text(300'000, 'z');
  std::vector<std::string> texts = {"", "a", "ab", "abc", "https://mail.example/send?u=", long_text};
  for (int i = 0; i < 3'000; ++i) texts.push_back("https://mail.example/send?u=blog/" + std::to_string(i));
  std::sort(texts.begin(), texts.end());
  const SortedTexts t(std::vector<std::string_view>(texts.begin(), texts.end()));
  ASSERT_EQ(t.size(), texts.size());
  for (uint32_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(t[i], texts[i]) << i;
    ASSERT_EQ(t.find(texts[i]), i) << texts[i];
  }
  EXPECT_NE(t[0].data(), nullptr);  // the empty text is a real, empty view
  for (const char* absent :
       {"aa", "abd", "https://mail.example/send?u=blog/", "https://mail.example/send?u=blog/3000", "{", "zz"})
    EXPECT_EQ(t.find(absent), std::nullopt) << absent;
  EXPECT_EQ(t.find(long_text + "z"), std::nullopt);
  EXPECT_EQ(t.find(long_text.substr(1)), std::nullopt);

  const SortedTexts none(std::vector<std::string_view>{});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.find(""), std::nullopt);
  const SortedTexts two(std::vector<std::string_view>{"b", "c"});
  EXPECT_EQ(two.find("a"), std::nullopt);  // before the first
  EXPECT_EQ(two.find(""), std::nullopt);
  EXPECT_EQ(two.find("c"), 1u);
  const SortedTexts only_empty(std::vector<std::string_view>{std::string_view()});
  EXPECT_EQ(only_empty.find(""), 0u);
  EXPECT_EQ(only_empty[0], "");
}

TEST(LockedPool, ThreadsAddingTheSameTextsAgreeOnTheirNumbers) {
  LockedPool p;
  constexpr int THREADS = 8, TEXTS = 5'000;
  std::vector<std::vector<uint32_t>> got(THREADS);
  std::vector<std::thread> pool;
  for (int t = 0; t < THREADS; ++t)
    pool.emplace_back([&, t] {
      // Each thread walks the texts from its own starting point.
      for (int k = 0; k < TEXTS; ++k) {
        const int i = (k + t * 611) % TEXTS;
        got[t].push_back(p.add("/r/" + std::to_string(i)));
        if (p[got[t].back()] != "/r/" + std::to_string(i)) got[t].back() = UINT32_MAX;
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(p.size(), static_cast<size_t>(TEXTS));
  for (int t = 0; t < THREADS; ++t)
    for (int k = 0; k < TEXTS; ++k) {
      const int i = (k + t * 611) % TEXTS;
      ASSERT_EQ(got[t][k], got[0][i]) << "thread " << t << " text " << i;
    }
}

}  // namespace
