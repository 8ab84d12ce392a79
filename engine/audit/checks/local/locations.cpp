// Which pages present one shop, office or branch: the pages under the
// owner's folders (decisions.json, location_pages) when it names any, else
// the pages with a tel: link next to a map that is not the site's footer;
// in both cases every page with LocalBusiness markup.
#include <algorithm>
#include <map>
#include <set>

#include "checks/local/rules.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::local {

namespace tx = core::text;

namespace {

// The path of a URL as written, without query or fragment.
std::string raw_path(std::string_view u) {
  auto p = core::url::split(u);
  return p ? p->path : std::string();
}

}  // namespace

Locations location_pages(base::Crawl& c, const FactsMap& F, const std::vector<std::string>& pages) {
  const Json d = decisions(c.run);
  Locations out;
  const Json& folders = member(d, "location_pages");
  std::set<std::string> found;
  for (const auto& u : pages)
    if (const PageFacts* f = F.get(u); f && (!f->lb().empty() || f->micro)) found.insert(u);

  if (folders.is_array() && !folders.empty()) {
    std::vector<std::string> prefixes;
    for (const auto& e : folders) {
      if (!e.is_string() || tx::strip(e.get_ref<const std::string&>()).empty()) continue;
      const std::string& s = e.get_ref<const std::string&>();
      prefixes.push_back(s.starts_with('/') ? s : "/" + s);
    }
    if (!prefixes.empty()) {
      const size_t n = c.url_count();
      for (size_t id = 0; id < n; ++id) {
        const auto r = c.resp(static_cast<base::UrlId>(id));
        if (!r) continue;
        const std::string& u = c.url_of(static_cast<base::UrlId>(id));
        if (!c.is_html(u) && r->status.value_or(0) < 300) continue;
        if (!c.internal(u)) continue;
        const std::string path = raw_path(u);
        if (std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return path.starts_with(p); }))
          found.insert(u);
      }
    }
    out.pages.assign(found.begin(), found.end());
    out.how = HOW_FOLDERS;
    out.folders = folders;
    return out;
  }

  std::map<std::vector<std::string>, size_t> count;
  std::vector<std::pair<std::string, const std::vector<std::string>*>> signed_pages;
  for (const auto& u : pages) {
    const PageFacts* f = F.get(u);
    if (!f || f->tels().empty() || !f->map) continue;
    ++count[f->tels()];
    signed_pages.emplace_back(u, &f->tels());
  }
  for (const auto& [u, sig] : signed_pages)
    if (!footer(count[*sig], pages.size())) found.insert(u);
  out.pages.assign(found.begin(), found.end());
  out.how = HOW_PAGES;
  return out;
}

}  // namespace checks::local
