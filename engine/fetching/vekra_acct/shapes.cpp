// Discovery sources folded into URL shapes.
#include <algorithm>
#include <unordered_set>

#include "vekra_acct/split.h"
#include "vekra_acct/vekra_acct.h"

namespace vekra_acct {

namespace {

// The label of a source word, or nullptr for a page source.
const char* named(std::string_view s) {
  if (s == "sitemap") return "XML Sitemaps";
  if (s.empty()) return "start URL";
  if (s == "section") return "chosen folders";
  if (s == "watch") return "URL list";
  return nullptr;
}

// Empty segments are dropped, so "/a//b/" gives "a" and "b"; a trailing slash is therefore lost
// here and shapes() restores it from the source text.
std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  for (size_t i = 0; i <= path.size();) {
    const size_t j = std::min(path.find('/', i), path.size());
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

// Works in two passes: the first counts the segment texts at each path position, the second writes
// each source as a shape and sums equal shapes. The sources /blog/1, /blog/2 and /blog/3 fold into
// "/blog/{n}", because "blog" occurs three times and stays literal while each number occurs once.
std::vector<Shape> shapes(const Counter& src) {
  const auto& items = src.items();
  struct Page {
    std::vector<std::string> segs;
    bool has_query = false;
  };
  std::vector<std::optional<Page>> pages(items.size());
  std::vector<Counter> at;
  for (size_t k = 0; k < items.size(); ++k) {
    // Leaves pages[k] empty; the second pass asks named() again before it dereferences that entry.
    if (named(items[k].first)) continue;
    const Split parts = split_url(items[k].first);
    Page p{segments(parts.path), !parts.query.empty()};
    if (at.size() < p.segs.size()) at.resize(p.segs.size());
    // Each source weighs 1 here, whatever its own count; the counts enter only in the row totals.
    for (size_t i = 0; i < p.segs.size(); ++i) at[i].add(p.segs[i]);
    pages[k] = std::move(p);
  }

  // The texts that stay literal at each position: only at a stable position
  // (few distinct texts, or one that holds half), those of enough sources.
  std::vector<std::unordered_set<std::string>> keep(at.size());
  for (size_t i = 0; i < at.size(); ++i) {
    const double total = double(at[i].total());
    int64_t top = 0;
    for (const auto& e : at[i].items()) top = std::max(top, e.second);
    if (!(at[i].size() < 9 || double(top) >= 0.5 * total)) continue;
    // At least three sources and at least 5 % of those reaching this position: 40 sources need 3,
    // 200 need 10.
    const double floor = std::max(3.0, 0.05 * total);
    for (const auto& [text, n] : at[i].items())
      if (double(n) >= floor) keep[i].insert(text);
  }

  std::vector<Shape> out;
  std::vector<int64_t> best;
  std::unordered_map<std::string, size_t> where;
  for (size_t k = 0; k < items.size(); ++k) {
    const auto& [s, n] = items[k];
    std::string shape;
    if (const char* label = named(s)) {
      shape = label;
    } else {
      const Page& p = *pages[k];
      shape = "/";
      for (size_t i = 0; i < p.segs.size(); ++i) {
        const std::string& x = p.segs[i];
        if (i) shape += '/';
        shape += keep[i].count(x) ? x : all_digits(x) ? "{n}" : "*";
      }
      const std::string_view before_query = std::string_view(s).substr(0, s.find('?'));
      if (!p.segs.empty() && !before_query.empty() && before_query.back() == '/') shape += '/';
      if (p.has_query) shape += '?';
    }
    // The index offered is the slot the new row is about to take, so out and best must grow
    // together.
    auto [it, fresh] = where.emplace(shape, out.size());
    if (fresh) {
      out.push_back(Shape{shape, 0, 0, ""});
      best.push_back(0);
    }
    Shape& row = out[it->second];
    row.total += n;
    row.sources += 1;
    // The example is the source with the largest count; the strict comparison keeps the earlier
    // one on a tie. Labelled rows keep an empty example.
    if (n > best[it->second] && !named(s)) {
      row.example = s;
      best[it->second] = n;
    }
  }
  // Stability keeps equal totals in order of first appearance. The indexes in where no longer
  // match after this.
  std::stable_sort(out.begin(), out.end(), [](const Shape& a, const Shape& b) { return a.total > b.total; });
  return out;
}

}  // namespace vekra_acct
