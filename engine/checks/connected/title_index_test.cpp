// The title index against a plain count over every page.
#include <gtest/gtest.h>

#include <random>

#include "checks/connected/title_index.h"

namespace cc = checks::connected;

TEST(ConnectedTitleIndex, AgreesWithCountingEveryPage) {
  // Titles of few distinct words, so that many pages share words and ties
  // are common; words repeated within a title or a query, mixed case.
  const char* vocab[] = {"alpha", "Beta", "gamma", "delta", "eps", "zeta", "eta", "theta", "|", "Site"};
  std::mt19937 rng(7);
  auto text = [&](size_t most) {
    std::string s;
    for (size_t k = 1 + rng() % most; k > 0; --k) s += std::string(vocab[rng() % 10]) + (rng() % 3 ? " " : "  ");
    return s;
  };
  std::vector<std::string> titles;
  for (int i = 0; i < 400; ++i) titles.push_back(i % 37 == 5 ? std::string() : text(7));
  std::vector<std::string_view> views(titles.begin(), titles.end());
  const cc::TitleIndex index(views);
  std::vector<std::vector<std::string>> words;
  for (const auto& t : titles) words.push_back(cc::distinct_words(t));
  for (int q = 0; q < 600; ++q) {
    std::vector<std::string> query = cc::distinct_words(text(6) + (q % 5 ? "" : " unknownword"));
    const size_t bar = q % 6;
    std::optional<std::pair<uint32_t, size_t>> want;
    for (uint32_t p = 0; p < words.size(); ++p) {
      size_t shared = 0;
      for (const auto& w : query) shared += std::binary_search(words[p].begin(), words[p].end(), w);
      if (shared >= std::max<size_t>(bar, 1) && (!want || shared > want->second)) want = {p, shared};
    }
    SCOPED_TRACE(testing::Message() << "query " << q << " bar " << bar);
    EXPECT_EQ(index.best(query, bar), want);
  }
  // Nothing to share: no titles, or no query words.
  EXPECT_EQ(cc::TitleIndex({}).best({"alpha"}, 1), std::nullopt);
  EXPECT_EQ(index.best({}, 1), std::nullopt);
}
