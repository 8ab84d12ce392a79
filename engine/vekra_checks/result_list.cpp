// The results a run keeps until they are stored: findings as numbers of
// pooled texts.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/errors.h"
#include "vekra_checks/vekra_checks.h"

namespace vekra_checks {

ResultList::ResultList(const Results& r) : ResultList() {
  for (const auto& [id, res] : r) add(id, res);
}

void ResultList::add(std::string id, const CheckResult& r) { add(std::move(id), pool(r)); }

// Turns each finding into the numbers of its texts in this list's pools, so the result can be read
// back only through those pools.
KeptResult ResultList::pool(const CheckResult& r) {
  KeptResult k;
  k.findings.reserve(r.findings.size());
  for (const auto& f : r.findings) {
    // Must run before the push below, while size() is still this finding's own position. Positions
    // therefore ascend, which severity() needs for its binary search.
    if (f.severity) k.severities.emplace_back(static_cast<uint32_t>(k.findings.size()), texts_->add(*f.severity));
    k.findings.push_back({texts_->add(f.url), details_->add(f.detail)});
  }
  k.severities.shrink_to_fit();
  k.pages_judged = r.pages_judged;
  k.pages_not_checkable = r.pages_not_checkable;
  k.needs = r.needs;
  return k;
}

void ResultList::add(std::string id, KeptResult k) { entries.emplace_back(std::move(id), std::move(k)); }

// Finds the first pair at or after i: with pairs for findings 2 and 5, i = 3 lands on 5, which is
// not 3, so the answer is nullopt.
std::optional<std::string_view> ResultList::severity(const KeptResult& k, size_t i) const {
  auto it = std::lower_bound(k.severities.begin(), k.severities.end(), i,
                             [](const std::pair<uint32_t, uint32_t>& s, size_t at) { return s.first < at; });
  if (it == k.severities.end() || it->first != i) return std::nullopt;
  return (*texts_)[it->second];
}

Finding ResultList::finding(const KeptResult& k, size_t i) const {
  const FindingRef& f = k.findings[i];
  Finding out{std::string(url(f)), std::string(detail(f))};
  if (auto s = severity(k, i)) out.severity = std::string(*s);
  return out;
}

// Copies the pooled texts into separate strings, so a URL shared by many findings takes memory
// once per finding again.
Results ResultList::expand() const {
  Results out;
  out.reserve(entries.size());
  for (const auto& [id, k] : entries) {
    CheckResult r;
    r.findings.reserve(k.findings.size());
    for (size_t i = 0; i < k.findings.size(); ++i) r.findings.push_back(finding(k, i));
    r.pages_judged = k.pages_judged;
    r.pages_not_checkable = k.pages_not_checkable;
    r.needs = k.needs;
    out.emplace_back(id, std::move(r));
  }
  return out;
}

void ResultList::merge() {
  // Equal texts have equal numbers, so URLs compare as numbers.
  vekra_library::fold_aliases(
      entries, [](KeptResult& a) { a.severities.clear(); },
      [](KeptResult& p, KeptResult&& a) {
        // Holds the URLs p had before the merge and is not extended, so two findings of a on one
        // URL that p lacks are both added. They carry no severity, since a's positions would not
        // hold in p.
        std::unordered_set<uint32_t> urls;
        for (const auto& f : p.findings) urls.insert(f.url);
        for (const auto& f : a.findings)
          if (!urls.count(f.url)) p.findings.push_back(f);
        vekra_library::fold_counts(p, a);
      });
}

}  // namespace vekra_checks
