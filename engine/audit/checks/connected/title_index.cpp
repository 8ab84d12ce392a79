#include "checks/connected/title_index.h"

#include <algorithm>
#include <bit>

#include "core/text.h"

namespace checks::connected {

namespace tx = core::text;

namespace {

// The page with the greatest count above top.first over the sets (the
// first such page), or top itself. Block by block the 64 pages' counts are
// added up bit-sliced in S slices (slice s holds bit s of every page's
// count; S of at least the bit width of the number of sets), with a fixed
// number of steps a set, so no branch depends on the bits. Pages are met
// in ascending order and taken only over a strictly greater count, so ties
// go to the first page.
template <size_t S>
std::pair<size_t, uint32_t> sliced(const std::vector<const uint64_t*>& sets, size_t blocks,
                                   std::pair<size_t, uint32_t> top) {
  const size_t lists = sets.size();
  const size_t slices = S < 64 ? S : std::bit_width(lists);
  // The pages of the block whose count is at least t.
  auto at_least = [slices](const uint64_t* c, size_t t) {
    uint64_t below = 0, equal = ~uint64_t{0};
    for (size_t s = slices; s-- > 0;) {
      if ((t >> s) & 1) {
        below |= equal & ~c[s];
        equal &= c[s];
      } else {
        equal &= ~c[s];
      }
    }
    return ~below;
  };
  uint64_t c[S];
  for (size_t b = 0; b < blocks && top.first < lists; ++b) {
    std::fill(c, c + slices, 0);
    for (size_t j = 0; j < lists; ++j) {
      uint64_t x = sets[j][b];
      for (size_t s = 0; s < slices; ++s) {
        const uint64_t carry = c[s] & x;
        c[s] ^= x;
        x = carry;
      }
    }
    uint64_t m = at_least(c, top.first + 1);
    if (!m) continue;
    size_t t = top.first + 1;
    while (t < lists) {
      const uint64_t more = at_least(c, t + 1);
      if (!more) break;
      m = more;
      ++t;
    }
    top = {t, static_cast<uint32_t>(b * 64 + std::countr_zero(m))};
  }
  return top;
}

}  // namespace

std::vector<std::string> distinct_words(std::string_view text) {
  std::vector<std::string> words = tx::split(tx::lower(text));
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

TitleIndex::TitleIndex(const std::vector<std::string_view>& titles, Way way)
    : pages_(titles.size()), blocks_((titles.size() + 63) / 64), way_(way) {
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
  // Bits for the words on at least one page in 32 (the bits then weigh no
  // more than the list), or for every word when only bits are asked.
  at_.assign(id_.size(), NONE);
  for (size_t w = 0; w < id_.size(); ++w) {
    const size_t n = start_[w + 1] - start_[w];
    if (way_ == Way::count || (way_ == Way::choose && n * 32 < pages_)) continue;
    at_[w] = static_cast<uint32_t>(bits_.size());
    bits_.resize(bits_.size() + blocks_, 0);
    uint64_t* set = bits_.data() + at_[w];
    for (size_t i = start_[w]; i < start_[w + 1]; ++i) set[of_[i] / 64] |= uint64_t{1} << (of_[i] % 64);
  }
}

std::optional<std::pair<uint32_t, size_t>> TitleIndex::best(const std::vector<std::string>& words, size_t bar) const {
  if (bar == 0) bar = 1;
  lists_.clear();
  size_t entries = 0;
  for (const auto& w : words) {
    auto it = id_.find(w);
    if (it == id_.end()) continue;
    const uint32_t id = it->second;
    lists_.push_back({{of_.data() + start_[id], of_.data() + start_[id + 1]}, id});
    entries += start_[id + 1] - start_[id];
  }
  if (lists_.size() < bar) return std::nullopt;
  // Counting costs a few steps a list entry; the bits cost a step a block
  // for each list and bit of the count, whatever the lists hold.
  const size_t slices = std::bit_width(lists_.size());
  const bool bits =
      way_ == Way::bits || (way_ == Way::choose && entries * 10 > blocks_ * (lists_.size() * slices + 10));
  return bits ? by_bits(bar) : by_count(bar);
}

std::optional<std::pair<uint32_t, size_t>> TitleIndex::by_count(size_t bar) const {
  // A page that shares `bar` of the L lists is in one of the L - bar + 1
  // shortest: only those pages are counted from zero (and remembered, to be
  // read and cleared); the longer lists add to pages already counted.
  std::sort(lists_.begin(), lists_.end(), [](const auto& a, const auto& b) {
    return a.first.second - a.first.first < b.first.second - b.first.first;
  });
  const size_t seeds = lists_.size() - bar + 1;
  touched_.clear();
  for (size_t i = 0; i < seeds; ++i)
    for (const uint32_t* p = lists_[i].first.first; p != lists_[i].first.second; ++p)
      if (count_[*p]++ == 0) touched_.push_back(*p);
  for (size_t i = seeds; i < lists_.size(); ++i)
    for (const uint32_t* p = lists_[i].first.first; p != lists_[i].first.second; ++p)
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

std::optional<std::pair<uint32_t, size_t>> TitleIndex::by_bits(size_t bar) const {
  // Each list as a set of bits: its own, or its pages set in a spare one
  // (cleared again below).
  sets_.clear();
  size_t spare = 0;
  for (const auto& [list, id] : lists_) {
    if (at_[id] != NONE) {
      sets_.push_back(bits_.data() + at_[id]);
      continue;
    }
    if (spare_.size() <= spare) spare_.emplace_back(blocks_, 0);
    uint64_t* set = spare_[spare++].data();
    for (const uint32_t* p = list.first; p != list.second; ++p) set[*p / 64] |= uint64_t{1} << (*p % 64);
    sets_.push_back(set);
  }
  const size_t lists = sets_.size();
  std::pair<size_t, uint32_t> top{bar - 1, 0};  // the count to beat, and its page
  switch (std::bit_width(lists)) {
    case 1:
      top = sliced<1>(sets_, blocks_, top);
      break;
    case 2:
      top = sliced<2>(sets_, blocks_, top);
      break;
    case 3:
      top = sliced<3>(sets_, blocks_, top);
      break;
    case 4:
      top = sliced<4>(sets_, blocks_, top);
      break;
    case 5:
      top = sliced<5>(sets_, blocks_, top);
      break;
    case 6:
      top = sliced<6>(sets_, blocks_, top);
      break;
    default:
      top = sliced<64>(sets_, blocks_, top);
      break;
  }
  for (size_t k = 0, j = 0; j < lists_.size(); ++j) {
    if (at_[lists_[j].second] != NONE) continue;
    uint64_t* set = spare_[k++].data();
    for (const uint32_t* p = lists_[j].first.first; p != lists_[j].first.second; ++p) set[*p / 64] = 0;
  }
  if (top.first < bar) return std::nullopt;
  return std::make_pair(top.second, top.first);
}

}  // namespace checks::connected
