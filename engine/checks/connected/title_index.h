// The pages' title words, indexed so that a grounding query meets only the
// pages that share words with it. Only this folder includes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace checks::connected {

// The distinct lower-case words of a text (split at runs of white space),
// in ascending order.
std::vector<std::string> distinct_words(std::string_view text);

class TitleIndex {
 public:
  // titles[i] is page i's title; ties between pages go to the lower index.
  explicit TitleIndex(const std::vector<std::string_view>& titles);

  // The page whose title shares most of the distinct words `words` (the
  // lowest index among equals) and the number it shares, when that number
  // is at least `bar` (taken as 1 when 0); none otherwise. A page below the
  // bar is never the answer, so the caller asks with the bar its rule
  // needs. Not thread-safe: the counts are kept between calls.
  std::optional<std::pair<uint32_t, size_t>> best(const std::vector<std::string>& words, size_t bar) const;

 private:
  size_t pages_ = 0;
  std::unordered_map<std::string, uint32_t> id_;  // word -> word id
  // The pages of word id w are of_[start_[w]] .. of_[start_[w + 1]] - 1,
  // ascending: one array for all words, without a vector per word.
  std::vector<uint32_t> start_, of_;

  // Working space of best(), kept between calls: the shared words by page
  // (zero between calls), the pages a call raised, the call's word lists.
  mutable std::vector<uint32_t> count_;
  mutable std::vector<uint32_t> touched_;
  mutable std::vector<std::pair<const uint32_t*, const uint32_t*>> lists_;
};

}  // namespace checks::connected
