// The outdated-versions row's candidates: the dated or versioned pages for
// which the site holds a newer page with the same title, each shown to the
// reader with its newest version and whether it links to a newer one.
#include <algorithm>
#include <unordered_map>

#include "checks/reading/run.h"
#include "core/text.h"

namespace checks::reading {

namespace tx = core::text;

namespace {

// The title is copied out as an owned string. A page with no stored response gives an empty
// string, so the newest page's line is still written with a blank title.
std::string title_of(base::Crawl& c, const std::string& u) {
  const auto r = c.resp(u);
  return r ? std::string(r->title) : std::string();
}

}  // namespace

VersionTables version_tables(RunState& s) {
  base::Crawl& c = *s.c;
  VersionTables vt;
  // Most titles have no key: only the pages with one are kept.
  for (const auto& u : c.indexable())
    if (const auto r = c.resp(u))
      if (auto key = version_key(r->title)) vt.titles.emplace_back(u, std::move(*key));
  // URLs are the sort key, so each list in newer is then filled in URL order.
  std::sort(vt.titles.begin(), vt.titles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [u, key] : vt.titles) vt.newer[key.title].emplace_back(key.number, u);
  return vt;
}

std::vector<std::pair<std::string, Finding>> versions_candidates(RunState& s, const VersionTables& vt, size_t i) {
  base::Crawl& c = *s.c;
  // The keys view the URL strings inside vt.titles and the values point at its entries, so vt must
  // stay unchanged while this map is in use.
  std::unordered_map<std::string_view, const VersionKey*> key_of_page;
  for (const auto& [u, key] : vt.titles) key_of_page.emplace(u, &key);

  struct Kept {
    std::string url;
    std::vector<std::string> newer;
  };
  std::vector<Kept> kept;
  // The page pass files only the ids of this row's pages, since a newer page can be known only
  // once the whole site is tabled.
  for (const base::UrlId id : s.versioned) {
    const std::string& u = c.url_of(id);
    auto k = key_of_page.find(u);
    if (k == key_of_page.end()) continue;
    auto list = vt.newer.find(k->second->title);
    if (list == vt.newer.end()) continue;
    std::vector<std::pair<VersionNumber, std::string>> later;
    // A page is listed under its own title too. The strict comparison leaves out the page itself
    // and others with an equal number: of 2022, 2023 and 2024, the 2023 page keeps just 2024.
    for (const auto& e : list->second)
      if (e.first > k->second->number) later.push_back(e);
    if (later.empty()) continue;
    // Ordered by number, then URL, so the last entry is the newest; on equal numbers the greater
    // URL wins.
    std::sort(later.begin(), later.end());
    Kept p{u, {}};
    for (auto& e : later) p.newer.push_back(std::move(e.second));
    kept.push_back(std::move(p));
  }
  // Counted before the cut to CANDIDATES, so the total covers every page with a newer one.
  s.found[i] = static_cast<int64_t>(kept.size());
  std::sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) { return s.ranks_before(a.url, b.url); });

  std::vector<std::pair<std::string, Finding>> out;
  s.best[i].clear();
  for (size_t k = 0; k < kept.size() && k < static_cast<size_t>(CANDIDATES); ++k) {
    const Kept& p = kept[k];
    base::DocPtr d = c.doc(p.url);
    // A page without a document is passed over and not replaced, so fewer than CANDIDATES may come
    // out.
    if (!d) continue;
    // The probe runs again because the page pass kept the id and not its finding.
    Result r = p_versions(c, p.url, *d);
    Finding res = r ? *r : Finding{};
    std::set<std::string, std::less<>> links;
    for (const Node& a : base::xpath(*d, "//a[@href]")) {
      const std::string href = tx::strip(a.get("href").value_or(""));
      // Resolved against this page's URL, so a relative link can equal a full URL in p.newer.
      if (!href.empty()) links.insert(base::normalize(href, p.url));
    }
    c.drop(p.url);
    const bool links_newer =
        std::any_of(p.newer.begin(), p.newer.end(), [&](const std::string& n) { return links.count(n) > 0; });
    const std::string& newest = p.newer.back();
    res.second = clip("NEWER PAGE: " + newest + " (title: " + title_of(c, newest) + ")\n" +
                      "THIS PAGE LINKS TO A NEWER VERSION: " + (links_newer ? "yes" : "no") + "\n" + res.second);
    // The finding is copied here first; the next line moves it away.
    s.best[i].push_back({s.inlinks(p.url), p.url, res});
    out.emplace_back(p.url, std::move(res));
  }
  return out;
}

}  // namespace checks::reading
