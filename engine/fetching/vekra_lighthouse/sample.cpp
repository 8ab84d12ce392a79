// The page sample: the start address, then the best-linked pages, at most
// per_family of each page family, up to the cap.
#include <algorithm>
#include <unordered_map>

#include "vekra_lighthouse/vekra_lighthouse.h"

namespace vekra_lighthouse {

Sample sample_from(const std::string& start, std::vector<std::string> candidates,
                   const std::function<int64_t(const std::string&)>& inlinks,
                   const std::function<std::string(const std::string&)>& family, long per_family, long cap) {
  std::vector<std::pair<int64_t, std::string>> keyed;
  keyed.reserve(candidates.size());
  for (auto& u : candidates) keyed.emplace_back(-inlinks(u), std::move(u));
  std::sort(keyed.begin(), keyed.end());
  Sample out{{start, "start address"}};
  std::unordered_map<std::string, long> taken;
  for (const auto& [neg, u] : keyed) {
    if (static_cast<long>(out.size()) >= cap) break;
    if (u == start) continue;
    std::string fam = family(u);
    long& n = taken[fam];
    if (n >= per_family) continue;
    ++n;
    out.emplace_back(u, std::move(fam));
  }
  return out;
}

}  // namespace vekra_lighthouse
