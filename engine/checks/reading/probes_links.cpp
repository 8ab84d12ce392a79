// Probes of link attributes: paid-looking links without sponsored or
// nofollow, and navigation links to the page itself without aria-current.
#include "checks/reading/probes.h"
#include "checks/reading/probes_extra.h"
#include "core/url.h"

namespace checks::reading {

Result p_rel_links(base::Crawl& c, const std::string& u, const Document& d) {
  std::vector<std::string> listed;
  for (const Node& a : xpath(d, "//a[@href]")) {
    const auto rel = tx::split(tx::lower(a.get("rel").value_or("")));
    if (std::find(rel.begin(), rel.end(), "sponsored") != rel.end() ||
        std::find(rel.begin(), rel.end(), "nofollow") != rel.end())
      continue;
    const std::string t = tx::strip(*a.get("href"));
    const std::string target = base::normalize(t.rfind("//", 0) == 0 ? "https:" + t : t, u);
    if (target.empty()) continue;
    if (!c.internal(target)) {
      if (found(patterns().AFFILIATE, t)) listed.push_back(t);
      continue;
    }
    const auto parts = core::url::split(target);
    if (!parts || !found(patterns().CLOAK, parts->path)) continue;
    const auto chain = c.chain(target);
    if (chain.size() >= 2 && !c.internal(chain.back())) {
      const auto end = core::url::split(chain.back());
      listed.push_back(t + " (redirects to " + (end ? core::url::netloc(*end) : chain.back()) + ")");
    }
  }
  if (listed.empty()) return std::nullopt;
  return Finding{std::to_string(listed.size()) + " affiliate or paid-looking link" + (listed.size() >= 2 ? "s" : "") +
                     " with neither sponsored nor nofollow, first " + tx::cut(listed[0], 120),
                 ""};
}

Result p_aria_current(base::Crawl&, const std::string& u, const Document& d) {
  for (const Node& a : xpath(d,
                             "//nav//a[@href] | "
                             "//*[@aria-label='breadcrumb' or contains(@class,'breadcrumb')]//a[@href]")) {
    const std::string href = tx::strip(*a.get("href"));
    if (href.empty() || href[0] == '#' || href.rfind("javascript:", 0) == 0) continue;
    if (const size_t hash = href.find('#'); hash != std::string::npos && hash + 1 < href.size()) continue;
    if (base::normalize(href, u) != u) continue;
    if (auto current = a.attr("aria-current"); current && !current->empty()) continue;
    return Finding{"a link to this very page in the navigation or breadcrumbs without aria-current: \"" +
                       tx::cut(base::text(a), 60) + "\"",
                   ""};
  }
  return std::nullopt;
}

}  // namespace checks::reading
