#include "core/pool.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using core::text::LockedPool;
using core::text::Pool;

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
  EXPECT_EQ(p[ids[123'456]], "https://ex.test/page/123456");
  // The empty text is a real, empty buffer: bound as a text, it is "" and not NULL.
  EXPECT_NE(p[empty].data(), nullptr);
  EXPECT_EQ(p[empty].size(), 0u);
  EXPECT_GT(p.bytes(), long_text.size());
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
