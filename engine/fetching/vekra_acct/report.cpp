// The accounting document and the URL mix.
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "core/time.h"
#include "vekra_acct/vekra_acct.h"

namespace vekra_acct {

namespace {
// Caps for one row of the report: detail entries from sub, and source shapes from shapes().
constexpr size_t SUBS = 6, SRC_ROWS = 3;
}  // namespace

// Writes one row for each class with a nonzero count, in ORDER, then makes the current counts the
// baseline for the next call. So "new" means new since the last report: with n at 12 and was at 10
// it is 2, and a second call straight after gives 0.
Json Acct::report(const Counter& queued) {
  Json rows = Json::array();
  for (const std::string& b : ORDER) {
    const int64_t count = n.get(b);
    if (count == 0) continue;
    Counter& details = sub[b];
    Json subs = Json::array();
    for (const auto& [key, c] : details.most_common(SUBS)) {
      // subex is keyed by class, newline and detail, the same joined key that has to be built here
      // to find the example URL.
      auto it = subex.find(b + '\n' + key);
      subs.push_back(Json::array({key, c, it == subex.end() ? std::string() : it->second}));
    }
    const Counter& from = src[b];
    Json src_rows = Json::array();
    const std::vector<Shape> sh = shapes(from);
    for (size_t i = 0; i < sh.size() && i < SRC_ROWS; ++i)
      src_rows.push_back(Json::array({sh[i].shape, sh[i].total, sh[i].sources, sh[i].example}));
    int64_t linking = 0;
    for (const auto& e : from.items())
      if (e.first != "sitemap" && e.first != "section" && e.first != "watch") ++linking;
    const auto f = first.find(b);
    const int64_t rel = relc.get(b);

    Json row = Json::object();
    row["b"] = b;
    row["n"] = count;
    row["got"] = got.get(b);
    row["q"] = queued.get(b);
    row["new"] = std::max<int64_t>(count - was.get(b), 0);
    row["subs"] = std::move(subs);
    // Details beyond the listed ones: 9 distinct details give 3. Both sizes are made signed first,
    // since an unsigned 2 - 6 would wrap instead of clamping to 0.
    row["more"] = std::max<int64_t>(int64_t(details.size()) - int64_t(SUBS), 0);
    row["src"] = std::move(src_rows);
    row["pages"] = linking;
    row["ex"] = ex[b];
    row["out"] = out[b].to_json();
    row["depth"] = depth.get(b);
    row["first"] = f == first.end() || f->second == 0 ? Json(0) : Json(f->second);
    row["rel"] = rel > 0 ? Json::array({rel, relf[b].size()}) : Json(nullptr);
    rows.push_back(std::move(row));
  }
  // Must follow the loop, whose rows still compare against the old baseline.
  was = n;
  Json doc = Json::object();
  doc["total"] = n.total();
  doc["at"] = core::time::now();
  doc["rows"] = std::move(rows);
  return doc;
}

// Links and resources share one seen set, and links go first, so a URL found in both counts once,
// as a page link.
Json mix(const std::vector<std::string>& links, const std::vector<std::string>& resources, int64_t pages) {
  std::unordered_set<std::string> seen;
  Counter c, params, broken;
  for (const auto& u : links) {
    if (!seen.insert(u).second) continue;
    const Class k = classify(u, "html", 1);
    c.add(k.cls);
    if (k.cls == "params") params.add(k.detail);
    if (k.cls == "broken") broken.add(k.detail);
  }
  for (const auto& u : resources) {
    if (!seen.insert(u).second) continue;
    c.add(classify(u, "resource", 1).cls);
  }
  // Zero or negative page counts become 1, which keeps the division below defined.
  const int64_t p = pages > 1 ? pages : 1;
  Json per_page = Json::object();
  for (const std::string& b : ORDER) {
    const int64_t k = c.get(b);
    if (k <= 0) continue;
    // Rounded to one decimal on the exact binary value of the quotient, ties
    // to even, as a correctly rounded decimal conversion does.
    const double q = double(k) / double(p);
    // 7 URLs on 3 pages give 2.3. A class that was seen stays listed even when it rounds down, as
    // 1 URL on 30 pages gives 0.0.
    per_page[b] = std::stod(fmt::format("{:.1f}", q));
  }
  Json top = Json::array();
  for (const auto& [detail, k] : params.most_common(5)) top.push_back(Json::array({detail, k}));
  Json doc = Json::object();
  doc["per_page"] = std::move(per_page);
  doc["params"] = std::move(top);
  doc["broken"] = broken.to_json();
  doc["pages"] = p;
  return doc;
}

}  // namespace vekra_acct
