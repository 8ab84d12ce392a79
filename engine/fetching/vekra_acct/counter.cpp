/*
 * Keeps named counts in the order their keys first appeared. items_ holds the pairs and index_
 * maps each key to its position there; add and raise append to both together, and nothing here
 * removes or reorders items, so the positions stay right.
 */
#include <algorithm>

#include "vekra_acct/vekra_acct.h"

namespace vekra_acct {

void Counter::add(const std::string& key, int64_t n) {
  auto it = index_.find(key);
  if (it == index_.end()) {
    index_.emplace(key, items_.size());
    items_.emplace_back(key, n);
  } else {
    items_[it->second].second += n;
  }
}

// Keeps the largest value seen. A new key is stored even with 0 or a negative value.
void Counter::raise(const std::string& key, int64_t v) {
  auto it = index_.find(key);
  if (it == index_.end()) {
    index_.emplace(key, items_.size());
    items_.emplace_back(key, v);
  } else if (items_[it->second].second < v) {
    items_[it->second].second = v;
  }
}

// An unknown key reads as 0 and is not inserted.
int64_t Counter::get(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? 0 : items_[it->second].second;
}

int64_t Counter::total() const {
  int64_t t = 0;
  for (const auto& e : items_) t += e.second;
  return t;
}

std::vector<std::pair<std::string, int64_t>> Counter::most_common(size_t n) const {
  std::vector<size_t> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const size_t k = std::min(n, order.size());
  // partial_sort is not stable, so equal counts are ordered by position: the earlier key comes
  // first.
  std::partial_sort(order.begin(), order.begin() + k, order.end(), [&](size_t a, size_t b) {
    if (items_[a].second != items_[b].second) return items_[a].second > items_[b].second;
    return a < b;
  });
  std::vector<std::pair<std::string, int64_t>> out;
  out.reserve(k);
  for (size_t i = 0; i < k; ++i) out.push_back(items_[order[i]]);
  return out;
}

Json Counter::to_json() const {
  Json j = Json::object();
  for (const auto& [k, v] : items_) j[k] = v;
  return j;
}

}  // namespace vekra_acct
