// The internal link score: a PageRank over the followed links between the
// crawl's 200 HTML pages, on a log scale from 1 to 100, and the crawl graph.
#include "vekra_reports/vekra_reports.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <unordered_map>

#include "core/errors.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "core/sqlite_json.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_reports {

namespace fs = std::filesystem;
using core::Json;

namespace {

// The part of a page's rank that its links pass on; the remaining 0.15 is shared out evenly among
// all pages.
constexpr double DAMPING = 0.85;
// A fixed number of rounds with no test for convergence, so the work grows only with the pages and
// links.
constexpr int ITERATIONS = 20;
// The smallest gap between the natural logs of the highest and lowest rank that is still scored:
// about a 1% difference.
constexpr double FLAT = 0.01;

core::sqlite::Db open_crawl(const std::string& folder) {
  return core::sqlite::open_ro((fs::path(folder) / "crawl.sqlite").string());
}

// Page URL -> its number, by the URL's 64-bit hash in one flat table with
// linear probing: one memory access per look-up of the millions of link
// ends. Two URLs of one crawl sharing a 64-bit hash is not a practical case.
class PageIds {
 public:
  // Marks a URL that is not in the table; a page number can therefore never have this value.
  static constexpr uint32_t NONE = UINT32_MAX;
  // Numbers are positions in the vector. Only hashes are stored, not the URLs, so the vector may
  // change afterwards.
  explicit PageIds(const std::vector<std::string>& urls) {
    // A power of two lets the mask replace a division, and at least twice the number of URLs
    // leaves half the slots empty: 100 URLs get 256 slots. Without an empty slot, a search for an
    // unknown URL would not end.
    size_t cap = 16;
    while (cap < urls.size() * 2) cap <<= 1;
    mask_ = cap - 1;
    keys_.assign(cap, 0);
    ids_.assign(cap, NONE);
    for (uint32_t i = 0; i < urls.size(); ++i) {
      const uint64_t h = key(urls[i]);
      size_t at = h & mask_;
      while (keys_[at] != 0 && keys_[at] != h) at = (at + 1) & mask_;
      keys_[at] = h;
      ids_[at] = i;
    }
  }
  uint32_t find(std::string_view url) const {
    const uint64_t h = key(url);
    // Follows the same path as the insertion, so the first empty slot proves that the URL was not
    // put in.
    for (size_t at = h & mask_;; at = (at + 1) & mask_) {
      if (keys_[at] == h) return ids_[at];
      if (keys_[at] == 0) return NONE;
    }
  }

 private:
  static uint64_t key(std::string_view s) {
    const uint64_t h = std::hash<std::string_view>{}(s);
    return h ? h : 1;  // 0 marks an empty slot
  }
  size_t mask_ = 0;
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> ids_;
};

}  // namespace

std::string report_folder(const std::string& runs, const std::string& run) {
  auto folder = vekra_paths::run_folder(runs, run);
  if (!folder) throw core::ExitRequest("no crawl named " + run + " in runs/");
  return *folder;
}

// The members keep the order of the given pairs. A repeated URL would be written twice, so the
// caller must pass distinct ones.
Json link_score_json(const std::vector<std::pair<std::string, int>>& scores) {
  // The URLs are distinct: members are appended without a look-up each.
  Json out = Json::object();
  auto& obj = out.get_ref<Json::object_t&>();
  obj.reserve(scores.size());
  for (const auto& [url, s] : scores) obj.emplace_back(url, s);
  return out;
}

// Returns the scores sorted by URL and writes them to link_score.json in the run's folder. The
// result is empty when there is no HTML page or the ranks are too alike to scale.
std::vector<std::pair<std::string, int>> link_score(const std::string& runs, const std::string& run) {
  const std::string folder = report_folder(runs, run);
  auto db = open_crawl(folder);
  std::vector<std::string> urls;
  { urls = vekra_crawldb::pages::html_urls(db); }
  // Everything below divides by the number of pages.
  if (urls.empty()) return {};
  // Sorting and removing repeats fixes the page numbers, so it must be done before PageIds is
  // built.
  std::sort(urls.begin(), urls.end());
  urls.erase(std::unique(urls.begin(), urls.end()), urls.end());
  const size_t n = urls.size();
  const PageIds id(urls);
  // Links between two different pages as (source, target) ids; several rows
  // of one pair are one link.
  std::vector<uint64_t> edges;
  {
    auto st = vekra_crawldb::links::followed_pairs(db);
    while (st.step()) {
      const uint32_t s = id.find(st.text_view(0));
      if (s == PageIds::NONE) continue;
      const uint32_t d = id.find(st.text_view(1));
      // A link from a page to itself is left out, so it cannot raise its own page's rank.
      if (d == PageIds::NONE || s == d) continue;
      // The source is in the high 32 bits and the target in the low ones, so sorting the plain
      // numbers groups the links by source.
      edges.push_back(uint64_t{s} << 32 | d);
    }
  }
  db.close();
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  // The links of page u are target[first[u]] up to, not including, target[first[u + 1]]. With
  // three pages and the links 0-1, 0-2 and 2-0, the counts 0, 2, 0, 1 add up to 0, 2, 2, 3, and
  // page 1 has an empty range.
  std::vector<uint32_t> first(n + 1, 0), target(edges.size());
  for (size_t i = 0; i < edges.size(); ++i) {
    // Counted one place to the right, so that the running sum below turns counts into starting
    // positions.
    ++first[(edges[i] >> 32) + 1];
    target[i] = static_cast<uint32_t>(edges[i]);
  }
  // Swapping with an empty vector gives the memory back before the rounds start; clear() would
  // keep it.
  std::vector<uint64_t>().swap(edges);
  for (size_t i = 0; i < n; ++i) first[i + 1] += first[i];

  std::vector<double> rank(n, 1.0 / static_cast<double>(n)), next(n);
  const double base = (1 - DAMPING) / static_cast<double>(n);
  for (int it = 0; it < ITERATIONS; ++it) {
    std::fill(next.begin(), next.end(), base);
    double dangling = 0;
    // Pages without followed links would let their rank drain away each round. Their sum is spread
    // over all pages below, which keeps the total at 1.
    for (size_t u = 0; u < n; ++u)
      if (first[u] == first[u + 1]) dangling += rank[u];
    for (size_t u = 0; u < n; ++u) {
      const uint32_t k = first[u + 1] - first[u];
      if (!k) continue;
      // A page with rank 0.2 and 4 links gives each target 0.85 * 0.2 / 4 = 0.0425.
      const double share = (DAMPING * rank[u]) / k;
      for (uint32_t e = first[u]; e < first[u + 1]; ++e) next[target[e]] += share;
    }
    const double spread = (DAMPING * dangling) / static_cast<double>(n);
    for (size_t u = 0; u < n; ++u) next[u] += spread;
    // The old ranks become the buffer that the next round overwrites.
    rank.swap(next);
  }
  const auto [mn, mx] = std::minmax_element(rank.begin(), rank.end());
  // The logs are finite because each rank is at least base, which is above 0.
  const double lo = std::log(*mn), hi = std::log(*mx);
  const fs::path file = fs::path(folder) / "link_score.json";
  // Also keeps the scaling below from dividing by a gap near 0. A file from an earlier run of this
  // function is removed so that it does not pass for the current result; the error code keeps a
  // missing file from throwing.
  if (n < 2 || hi - lo < FLAT) {
    std::error_code ec;
    fs::remove(file, ec);
    return {};
  }
  std::vector<std::pair<std::string, int>> scores;
  scores.reserve(n);
  // The lowest rank becomes 1 and the highest 100; a page a quarter of the way up in logs gets 1 +
  // 24.75, rounded to 26. The URLs are moved out, so urls is of no use afterwards.
  for (size_t i = 0; i < n; ++i)
    scores.emplace_back(std::move(urls[i]),
                        static_cast<int>(std::nearbyint(1 + 99 * (std::log(rank[i]) - lo) / (hi - lo))));
  core::fs::write_atomic(file, core::json::dumps(link_score_json(scores)));
  return scores;
}

// The limit may come as a number, a numeric string, a boolean or null; any other JSON type throws.
// It ends between 50 and 6000.
Json graph(const std::string& runs, const std::string& run, const Json& limit_value, bool resources) {
  double lim = 0;
  if (limit_value.is_boolean()) lim = limit_value.get<bool>() ? 1 : 0;
  else if (limit_value.is_number()) lim = std::trunc(limit_value.get<double>());
  else if (limit_value.is_string()) {
    auto v = core::text::parse_int(core::text::strip(limit_value.get<std::string>()));
    if (!v) throw core::Error("ValueError", "the graph limit is not a whole number: " + limit_value.get<std::string>());
    lim = static_cast<double>(*v);
  } else if (limit_value.is_null()) {
    lim = 0;
  } else {
    throw core::Error("ValueError", "the graph limit is not a number");
  }
  // Held in range as a double first: a huge or NaN value never reaches the cast.
  if (!(lim <= 6000)) lim = std::isnan(lim) ? 50 : 6000;
  // Null, false, true and negative numbers all end up here as 50.
  if (lim < 50) lim = 50;
  const size_t limit = static_cast<size_t>(lim);

  auto db = open_crawl(report_folder(runs, run));
  struct Row {
    std::string url;
    Json depth, from, status, ctype;
    int64_t inlinks;
    bool html;
  };
  std::vector<Row> rows;
  auto st = vekra_crawldb::pages::by_depth(db);
  auto js = [&](int i) { return core::sqlite::to_json(st.value(i)); };
  long long resources_n = 0;
  while (st.step()) {
    Row r{st.text(0), js(1), js(2), js(3), js(4), st.int64(5), false};
    const std::string ct = r.ctype.is_string() ? r.ctype.get<std::string>() : "";
    r.html = ct.rfind("text/html", 0) == 0;
    // A status that is absent or not an integer reads as 0 and so is not a success.
    const int64_t status = r.status.is_number_integer() ? r.status.get<int64_t>() : 0;
    // Only successful answers that are not HTML are resources. A 404 or a redirect without an HTML
    // type stays in the graph even when resources are left out.
    const bool resource = !r.html && status >= 200 && status < 300;
    // Counted before the skip, so the answer tells how many there are even when they are not
    // shown.
    resources_n += resource;
    if (resource && !resources) continue;
    rows.push_back(std::move(r));
  }
  // Taken after the resources are left out but before the cut, so "total" and "shown" differ only
  // through the limit.
  const size_t total = rows.size();
  if (rows.size() > limit) rows.resize(limit);
  // Built after the cut, so a position always refers to a node in the answer.
  std::unordered_map<std::string, long long> pos;
  for (size_t i = 0; i < rows.size(); ++i) pos.emplace(rows[i].url, static_cast<long long>(i));
  Json nodes = Json::array();
  for (auto& r : rows) {
    const std::string from = r.from.is_string() ? r.from.get<std::string>() : "";
    auto p = pos.find(from);
    // The parent is an index into nodes, or -1 when the page has no source or its source is not
    // shown.
    long long parent = from.empty() || p == pos.end() ? -1 : p->second;
    // Filled only when a source exists but is not among the nodes, so its URL is not lost with the
    // index.
    std::string via = !from.empty() && p == pos.end() ? from : "";
    // The values go by position and must stay in step with the names in "fields" below.
    nodes.push_back(Json::array({r.url, r.depth, r.status, r.html ? "html" : "other", r.inlinks, parent, via}));
  }
  Json ans = Json::object();
  ans["nodes"] = std::move(nodes);
  ans["total"] = total;
  ans["shown"] = rows.size();
  ans["resources"] = resources_n;
  ans["with_resources"] = resources;
  ans["fields"] = Json::array({"url", "depth", "status", "kind", "inlinks", "parent", "via"});
  return ans;
}

}  // namespace vekra_reports
