// The title index against a plain count over every page.
#include <gtest/gtest.h>

#include <random>

#include "checks/connected/title_index.h"

namespace cc = checks::connected;
using Way = cc::TitleIndex::Way;

TEST(ConnectedTitleIndex, AgreesWithCountingEveryPage) {
  // Titles of 10 words (many pages share words, ties are common) and of 400
  // (few do), with words repeated within a title or a query and mixed case;
  // each way of counting, and the one the index chooses.
  for (size_t vocab : {10, 400}) {
    std::mt19937 rng(7);
    auto word = [&] {
      const size_t k = rng() % vocab;
      return k == 0 ? std::string("|") : k == 1 ? std::string("Site") : "w" + std::to_string(k);
    };
    auto text = [&](size_t most) {
      std::string s;
      for (size_t k = 1 + rng() % most; k > 0; --k) s += word() + (rng() % 3 ? " " : "  ");
      return s;
    };
    std::vector<std::string> titles;
    for (int i = 0; i < 1000; ++i) titles.push_back(i % 37 == 5 ? std::string() : text(7));
    std::vector<std::vector<std::string>> words;
    for (const auto& t : titles) words.push_back(cc::distinct_words(t));
    std::vector<std::string_view> views(titles.begin(), titles.end());
    std::vector<std::pair<std::vector<std::string>, size_t>> queries;
    for (int q = 0; q < 400; ++q)
      queries.emplace_back(cc::distinct_words(text(q % 50 == 0 ? 80 : 6) + (q % 5 ? "" : " unknownword")), q % 6);
    for (Way way : {Way::choose, Way::count, Way::bits}) {
      const cc::TitleIndex index(views, way);
      for (size_t q = 0; q < queries.size(); ++q) {
        const auto& [query, bar] = queries[q];
        std::optional<std::pair<uint32_t, size_t>> want;
        for (uint32_t p = 0; p < words.size(); ++p) {
          size_t shared = 0;
          for (const auto& w : query) shared += std::binary_search(words[p].begin(), words[p].end(), w);
          if (shared >= std::max<size_t>(bar, 1) && (!want || shared > want->second)) want = {p, shared};
        }
        SCOPED_TRACE(testing::Message() << "vocabulary " << vocab << " way " << int(way) << " query " << q);
        ASSERT_EQ(index.best(query, bar), want);
      }
    }
  }
  // Nothing to share: no titles, or no query words.
  EXPECT_EQ(cc::TitleIndex({}).best({"alpha"}, 1), std::nullopt);
  EXPECT_EQ(cc::TitleIndex({"alpha"}).best({}, 1), std::nullopt);
}
