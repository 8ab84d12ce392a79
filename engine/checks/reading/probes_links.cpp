// Probes of link attributes: paid-looking links without sponsored or
// nofollow, and navigation links to the page itself without aria-current.
#include "checks/reading/probes.h"
#include "checks/reading/probes_extra.h"
#include "core/url.h"

namespace checks::reading {

namespace {

bool holds_any_ci(std::string_view s, std::initializer_list<std::string_view> words) {
  const std::string low = tx::ascii_lower(s);
  for (std::string_view w : words)
    if (low.find(w) != std::string::npos) return true;
  return false;
}

// Whether the path a link resolves to may begin with a cloaking folder: a
// cheap test that never says no to one, so most links skip resolving. A
// path written with an escape, a backslash or a tab or line break (which
// resolving drops), or taken from the page's own path (a relative link),
// is always resolved.
bool may_cloak(std::string_view t, bool page_may_cloak) {
  if (t.find_first_of("%\\\t\r\n") != std::string_view::npos) return true;
  if (holds_any_ci(t, {"go", "recommend", "out", "refer"})) return true;
  const bool own_path = t.rfind('/', 0) == 0 || t.find("://") != std::string_view::npos;
  return !own_path && page_may_cloak;
}

}  // namespace

Result p_rel_links(base::Crawl& c, const std::string& u, const Document& d) {
  std::vector<std::string> listed;
  const bool page_may_cloak = may_cloak(base::path_of(u), false) || u.find('%') != std::string::npos;
  for (const Node& a : tagged(d, "a")) {
    if (!a.has("href")) continue;
    if (const auto rel = a.attr("rel")) {
      const auto tokens = tx::split(tx::lower(*rel));
      if (std::find(tokens.begin(), tokens.end(), "sponsored") != tokens.end() ||
          std::find(tokens.begin(), tokens.end(), "nofollow") != tokens.end())
        continue;
    }
    const std::string t = tx::strip(*a.get("href"));
    // Only an affiliate address or a cloaking path can be listed.
    const bool affiliate = found(patterns().AFFILIATE, t);
    if (!affiliate && !may_cloak(t, page_may_cloak)) continue;
    const std::string target = base::normalize(t.rfind("//", 0) == 0 ? "https:" + t : t, u);
    if (target.empty()) continue;
    if (!c.internal(target)) {
      if (affiliate) listed.push_back(t);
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

namespace {

// Whether a link lies in a nav element or in an element whose aria-label is
// "breadcrumb" or whose class holds "breadcrumb": the links of
// "//nav//a[@href] | //*[@aria-label='breadcrumb' or
// contains(@class,'breadcrumb')]//a[@href]", found from the page's kept
// link list instead of a walk under every such element.
bool in_navigation(Node a) {
  for (Node p = a.parent(); p; p = p.parent()) {
    if (p.tag() == "nav" || p.attr("aria-label") == "breadcrumb") return true;
    if (auto cls = p.attr("class"); cls && cls->find("breadcrumb") != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

Result p_aria_current(base::Crawl&, const std::string& u, const Document& d) {
  for (const Node& a : tagged(d, "a")) {
    if (!a.has("href")) continue;
    if (!in_navigation(a)) continue;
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
