// Result merging: each alias's check result folded into its primary's.
#include <unordered_set>

#include "vekra_library/data.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {

// Folds alias results into their primaries on a copy of the input and returns that copy. Each
// alias present is taken out of the list; if its primary is missing, the alias result is appended
// under the primary's name, where a later alias of the same primary can merge into it.
Results merge_results(const Results& r) {
  Results out = r;
  const Json& al = aliases();
  auto find = [&out](const std::string& id) {
    for (auto it = out.begin(); it != out.end(); ++it)
      if (it->first == id) return it;
    return out.end();
  };
  for (auto pair = al.begin(); pair != al.end(); ++pair) {
    if (!pair->is_string()) continue;
    const std::string& alias = pair.key();
    const std::string main = pair->get<std::string>();
    auto a = find(alias);
    if (a == out.end()) continue;
    CheckResult ra = std::move(a->second);
    out.erase(a);
    for (auto& f : ra.findings) f.severity.reset();  // alias findings are cut to (URL, detail)

    // Looked up only after the erase, which can invalidate iterators into out.
    auto p = find(main);
    if (p == out.end()) {
      out.emplace_back(main, std::move(ra));
      continue;
    }
    CheckResult& rp = p->second;
    CheckResult m;
    m.findings = rp.findings;
    std::unordered_set<std::string> urls;
    // Only the primary's pages block an alias finding, so an alias's several findings on another
    // page all survive.
    for (const auto& f : rp.findings) urls.insert(f.url);
    for (auto& f : ra.findings)
      if (!urls.count(f.url)) m.findings.push_back(std::move(f));
    const int64_t jp = rp.pages_judged, ja = ra.pages_judged;
    m.pages_judged = ja > jp ? ja : jp;
    const int64_t kp = rp.pages_not_checkable, ka = ra.pages_not_checkable;
    // With not-checkable counts of 4 and 1, the result is 1 if either side judged pages and 4 if
    // neither did.
    if (jp || ja)
      m.pages_not_checkable = ka < kp ? ka : kp;
    else
      m.pages_not_checkable = ka > kp ? ka : kp;
    // The needs come from a side that judged pages, the primary first.
    m.needs = jp ? rp.needs : (ja ? ra.needs : rp.needs);
    rp = std::move(m);
  }
  return out;
}

}  // namespace vekra_library
