#include "checks/connected/title_index.h"

#include <algorithm>

#include "core/text.h"

namespace checks::connected {

namespace tx = core::text;

std::vector<std::string> distinct_words(std::string_view text) {
  std::vector<std::string> words = tx::split(tx::lower(text));
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

TitleIndex::TitleIndex(const std::vector<std::string_view>& titles) : pages_(titles.size()) {
  // (word id, page) for every distinct word of every title, pages
  // ascending; a counting sort by word id then keeps each word's pages
  // ascending.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t p = 0; p < titles.size(); ++p)
    for (auto& w : distinct_words(titles[p])) {
      auto [it, fresh] = id_.emplace(std::move(w), static_cast<uint32_t>(id_.size()));
      pairs.emplace_back(it->second, p);
    }
  start_.assign(id_.size() + 1, 0);
  for (const auto& [w, p] : pairs) ++start_[w + 1];
  for (size_t w = 0; w < id_.size(); ++w) start_[w + 1] += start_[w];
  of_.resize(pairs.size());
  std::vector<uint32_t> at(start_.begin(), start_.end() - 1);
  for (const auto& [w, p] : pairs) of_[at[w]++] = p;
  count_.assign(pages_, 0);
}

std::optional<std::pair<uint32_t, size_t>> TitleIndex::best(const std::vector<std::string>& words, size_t bar) const {
  if (bar == 0) bar = 1;
  lists_.clear();
  for (const auto& w : words) {
    auto it = id_.find(w);
    if (it != id_.end()) lists_.emplace_back(of_.data() + start_[it->second], of_.data() + start_[it->second + 1]);
  }
  if (lists_.size() < bar) return std::nullopt;
  // A page that shares `bar` of the L lists is in one of the L - bar + 1
  // shortest: only those pages are counted from zero (and remembered, to be
  // read and cleared); the longer lists add to pages already counted.
  std::sort(lists_.begin(), lists_.end(),
            [](const auto& a, const auto& b) { return a.second - a.first < b.second - b.first; });
  const size_t seeds = lists_.size() - bar + 1;
  touched_.clear();
  for (size_t i = 0; i < seeds; ++i)
    for (const uint32_t* p = lists_[i].first; p != lists_[i].second; ++p)
      if (count_[*p]++ == 0) touched_.push_back(*p);
  for (size_t i = seeds; i < lists_.size(); ++i)
    for (const uint32_t* p = lists_[i].first; p != lists_[i].second; ++p)
      if (count_[*p]) ++count_[*p];
  std::optional<std::pair<uint32_t, size_t>> top;
  for (uint32_t p : touched_) {
    const size_t shared = count_[p];
    count_[p] = 0;
    if (shared < bar) continue;
    if (!top || shared > top->second || (shared == top->second && p < top->first)) top = {p, shared};
  }
  return top;
}

}  // namespace checks::connected
