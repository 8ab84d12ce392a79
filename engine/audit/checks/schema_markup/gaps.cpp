// TE-022: pages lacking a structured-data type that at least half of the
// pages of their page template carry.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "checks/schema_markup/rules.h"
#include "vekra_templates/vekra_templates.h"

namespace checks::schema_markup {

std::optional<Gathered> gather(base::Crawl& c, const std::string& u, const Document* d) {
  // The page's own document from the pass: its body is read only when the
  // pass has no document for it.
  const bool answered = c.resp(u).has_value();
  const bool stored = answered && (d != nullptr || c.raw(u).has_value());
  // The name of a page's own document is kept in the page's view under the
  // key the other groups that name its template read, so one of them builds
  // its skeleton.
  std::string id = answered && stored && d
                       ? base::per_document<std::string>(*d, "vekra_templates:name",
                                                         [&] { return vekra_templates::template_of_doc(u, d).name; })
                       : vekra_templates::template_of_page(u, answered, stored, d).name;
  return Gathered{std::move(id), d ? types(*d, true) : std::set<std::string>{}};
}

std::string pack_types(const std::set<std::string>& types) {
  std::string out;
  for (const auto& t : types) {
    const auto n = static_cast<uint32_t>(t.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n).append(t);
  }
  return out;
}

std::set<std::string> unpack_types(std::string_view packed) {
  std::set<std::string> out;
  while (packed.size() >= sizeof(uint32_t)) {
    uint32_t n = 0;
    std::memcpy(&n, packed.data(), sizeof n);
    packed.remove_prefix(sizeof n);
    out.emplace(packed.substr(0, n));
    packed.remove_prefix(std::min<size_t>(n, packed.size()));
  }
  return out;
}

base::CheckResult template_gaps(const Families& fam, const std::vector<std::set<std::string>>& sets,
                                base::PageUrls pages) {
  std::vector<base::Finding> found;
  int64_t judged = 0;
  for (const auto& [id, members] : fam) {
    judged += static_cast<int64_t>(members.size());
    if (members.size() < 3) continue;
    std::map<std::string, size_t> common;
    for (const auto& p : members)
      for (const auto& t : sets[p.types]) ++common[t];
    std::vector<std::string> want;
    for (const auto& [t, n] : common)
      if (static_cast<double>(n) >= static_cast<double>(members.size()) * 0.5 && !CONTENT_TYPES().count(t))
        want.push_back(t);
    for (const auto& p : members) {
      const auto& have = sets[p.types];
      std::vector<std::string> miss;
      size_t most = 0;
      for (const auto& t : want)
        if (!have.count(t)) {
          miss.push_back(t);
          most = std::max(most, common[t]);
        }
      if (miss.empty()) continue;
      std::string d = "lacks ";
      for (size_t i = 0; i < miss.size(); ++i) d += (i ? ", " : "") + miss[i];
      d += ", which " + std::to_string(most) + " of the " + std::to_string(members.size()) +
           " pages of its template carry";
      found.push_back({std::string(p.url), std::move(d)});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
  base::CheckResult r;
  r.findings = std::move(found);
  r.pages_judged = judged;
  r.pages_not_checkable = static_cast<int64_t>(pages.size()) - judged;
  r.needs = "raw HTML";
  return r;
}

}  // namespace checks::schema_markup
