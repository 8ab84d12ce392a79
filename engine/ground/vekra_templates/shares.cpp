/*
 * Counts the distinct pages each check flagged in each group. add appends cheaply, flagged removes
 * duplicates from a copy when first asked and caches the count, and share divides that count by
 * the caller's page total.
 */
#include "vekra_templates/shares.h"

#include <algorithm>

namespace vekra_templates {

std::string GroupShares::key(std::string_view check, std::string_view group) {
  std::string k(check);
  k += '\n';
  k += group;
  return k;
}

void GroupShares::add(std::string_view check, std::string_view group, uint64_t page) {
  auto& list = pages_[key(check, group)];
  // Only an immediate repeat is skipped: 1, 2, 1 is stored whole, and flagged reduces it to 2.
  if (list.empty() || list.back() != page) list.push_back(page);
  counted_.clear();
}

int64_t GroupShares::flagged(std::string_view check, std::string_view group) const {
  const std::string k = key(check, group);
  if (const auto c = counted_.find(k); c != counted_.end()) return c->second;
  const auto it = pages_.find(k);
  int64_t n = 0;
  if (it != pages_.end()) {
    std::vector<uint64_t> distinct = it->second;
    std::sort(distinct.begin(), distinct.end());
    n = static_cast<int64_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
  }
  // Zero is cached too, so unknown pairs are looked up once.
  counted_[k] = n;
  return n;
}

std::optional<double> GroupShares::share(std::string_view check, std::string_view group, double pages) const {
  const int64_t n = flagged(check, group);
  if (pages <= 0 || n == 0) return std::nullopt;
  return static_cast<double>(n) / pages;
}

}  // namespace vekra_templates
