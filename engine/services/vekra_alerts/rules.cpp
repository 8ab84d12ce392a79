/*
 * Decides which alert rules count as failures and builds a crawl's default watch list from its
 * start page, its link counts and its failing pages.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "core/errors.h"
#include "vekra_alerts/vekra_alerts.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_alerts {

bool fails(std::string_view rule) { return std::find(FAIL.begin(), FAIL.end(), rule) != FAIL.end(); }

std::vector<std::string> default_watch(const WatchSource& P) {
  const std::optional<std::string> start = vekra_crawldb::settings::get(P.db, vekra_crawldb::settings::START);
  if (!start) throw core::Error("KeyError", "the crawl has no start address in its settings");

  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // The first place a URL gets is the one it keeps; later repeats are dropped.
  auto add = [&](const std::string& u) {
    if (seen.insert(u).second) out.push_back(u);
  };
  add(*start);

  // Most linked first; equal counts keep the map's own (URL) order.
  auto pairs = P.inlinks;
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Counts indexable pages, not additions: a start page among the 100 uses up a place, leaving 1 +
  // 99 entries.
  size_t kept = 0;
  for (const auto& [u, n] : pairs) {
    if (kept == 100) break;
    if (!P.is_indexable(u)) continue;
    ++kept;
    add(u);
  }

  std::vector<std::string> failing;
  // A NULL URL is read as empty text, and sorting makes the order independent of the query's.
  auto s = vekra_crawldb::stages::failing_urls(P.db);
  while (s.step()) failing.push_back(s.type(0) == core::sqlite::Type::Null ? "" : s.text(0));
  std::sort(failing.begin(), failing.end());
  for (const auto& u : failing) add(u);
  return out;
}

}  // namespace vekra_alerts
