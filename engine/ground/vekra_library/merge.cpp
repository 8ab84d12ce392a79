// Result merging: each alias's check result folded into its primary's.
#include <unordered_set>

#include "vekra_library/data.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {

std::vector<std::pair<std::string, std::string>> alias_pairs() {
  std::vector<std::pair<std::string, std::string>> out;
  const Json& al = aliases();
  for (auto pair = al.begin(); pair != al.end(); ++pair)
    if (pair->is_string()) out.emplace_back(pair.key(), pair->get<std::string>());
  return out;
}

Results merge_results(const Results& r) {
  Results out = r;
  fold_aliases(
      out, [](CheckResult& a) {
        for (auto& f : a.findings) f.severity.reset();  // alias findings are cut to (URL, detail)
      },
      [](CheckResult& p, CheckResult&& a) {
        std::unordered_set<std::string> urls;
        for (const auto& f : p.findings) urls.insert(f.url);
        for (auto& f : a.findings)
          if (!urls.count(f.url)) p.findings.push_back(std::move(f));
        fold_counts(p, a);
      });
  return out;
}

}  // namespace vekra_library
