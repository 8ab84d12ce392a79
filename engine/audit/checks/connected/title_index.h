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
  // How best() counts: by choice (the default), or always one way (tests).
  enum class Way : uint8_t { choose, count, bits };

  // titles[i] is page i's title; ties between pages go to the lower index.
  explicit TitleIndex(const std::vector<std::string_view>& titles, Way way = Way::choose);

  // The page whose title shares most of the distinct words `words` (the
  // lowest index among equals) and the number it shares, when that number
  // is at least `bar` (taken as 1 when 0); none otherwise. A page below the
  // bar is never the answer, so the caller asks with the bar its rule
  // needs. Not thread-safe: the working space is kept between calls.
  std::optional<std::pair<uint32_t, size_t>> best(const std::vector<std::string>& words, size_t bar) const;

 private:
  using List = std::pair<const uint32_t*, const uint32_t*>;
  std::optional<std::pair<uint32_t, size_t>> by_count(size_t bar) const;
  std::optional<std::pair<uint32_t, size_t>> by_bits(size_t bar) const;

  size_t pages_ = 0, blocks_ = 0;  // blocks_: 64-page words of a page set
  Way way_;
  std::unordered_map<std::string, uint32_t> id_;  // word -> word id
  // The pages of word id w are of_[start_[w]] .. of_[start_[w + 1]] - 1,
  // ascending: one array for all words, without a vector per word.
  std::vector<uint32_t> start_, of_;
  // A word on many pages also has its pages as a set of bits (no larger
  // than its list): bits_[at_[w]] .. for blocks_ words, none at NONE.
  static constexpr uint32_t NONE = UINT32_MAX;
  std::vector<uint32_t> at_;
  std::vector<uint64_t> bits_;

  // Working space of best(), kept between calls: the shared words by page
  // (zero between calls), the pages a count raised, the call's word lists
  // with their bits, and zeroed bits for lists without their own.
  mutable std::vector<uint32_t> count_;
  mutable std::vector<uint32_t> touched_;
  mutable std::vector<std::pair<List, uint32_t>> lists_;  // list, word id
  mutable std::vector<const uint64_t*> sets_;
  mutable std::vector<std::vector<uint64_t>> spare_;
};

}  // namespace checks::connected
