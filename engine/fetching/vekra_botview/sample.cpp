// The pages of a crawl that the bot view asks for.
#include <algorithm>
#include <unordered_map>

#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_botview {

// Reads the crawl's HTML pages into memory, drops those marked noindex or canonical to another
// URL, and ranks the rest by inlinks. The start page bypasses that filter and ranking but must be
// among the pages read. The full URL list ignores both filter and limit.
Sample sample_pages(core::sqlite::Db& db, const std::optional<std::string>& start, long long n) {
  struct Page {
    std::string url, robots, canonical;
  };
  std::vector<Page> pages;
  std::unordered_map<std::string, size_t> known;  // url -> first position in pages
  {
    auto st = vekra_crawldb::pages::html_heads(db);  // url, h1, robots, canonical
    for (auto& r : st.rows()) {
      Page p{r.text(0), r.text(2), r.text(3)};
      known.emplace(p.url, pages.size());
      pages.push_back(std::move(p));
    }
  }

  std::vector<std::string> ok;
  for (const auto& p : pages) {
    if (core::text::ascii_lower(p.robots).find("noindex") != std::string::npos) continue;
    // The match is exact, so a canonical differing only in letter case excludes the page.
    if (!p.canonical.empty() && p.canonical != p.url) continue;
    ok.push_back(p.url);
  }

  std::unordered_map<std::string, long long> inlinks;
  // With no page to rank, links stay unread and a start page reports 0 inlinks.
  if (!ok.empty()) {
    auto st = vekra_crawldb::links::plain_counts(db);
    for (auto& r : st.rows()) inlinks[r.text(0)] = r.int64(1);
  }
  const auto count = [&](const std::string& url) {
    auto it = inlinks.find(url);
    return it == inlinks.end() ? 0LL : it->second;
  };
  std::stable_sort(ok.begin(), ok.end(),
                   [&](const std::string& a, const std::string& b) { return count(a) > count(b); });

  Sample out;
  // Clamped before the cast, since -3 as size_t would become a huge limit.
  const size_t limit = n > 0 ? static_cast<size_t>(n) : 0;
  const bool start_first = start && known.count(*start);
  if (start_first && out.sample.size() < limit) out.sample.push_back({*start, count(*start)});
  for (const auto& url : ok) {
    if (out.sample.size() >= limit) break;
    if (start && url == *start) continue;
    out.sample.push_back({url, count(url)});
  }
  out.html200.reserve(pages.size());
  // Moves the URLs out of pages, so nothing may read them there afterwards.
  for (auto& p : pages) out.html200.push_back(std::move(p.url));
  return out;
}

}  // namespace vekra_botview
