// The DataForSEO cost ledger and the estimate of a planned run. The ledger
// keeps the 20 latest per-call costs of each kind in the data folder; the
// estimate prices each kind at the median of those, else at the list price.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "core/fs.h"
#include "core/json.h"
#include "core/number_text.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace fs = std::filesystem;

namespace {

constexpr size_t KEEP = 20;

// The ledger as a map of kinds to lists; a missing, unreadable or invalid
// file is an empty ledger, and so is one that is no object.
Json read_ledger(const std::string& path) {
  auto text = core::fs::try_read(path);
  if (!text) return Json::object();
  Json doc = core::json::try_parse(*text);
  if (doc.is_discarded() || !doc.is_object()) return Json::object();
  return doc;
}

// The numbers of one kind's list; an entry that is no number (an outside
// edit) is left out.
std::vector<double> numbers_of(const Json& ledger, const std::string& kind) {
  std::vector<double> out;
  auto it = ledger.find(kind);
  if (it == ledger.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_number()) out.push_back(v.get<double>());
  return out;
}

}  // namespace

std::string dfs_costs_file(const std::string& data_dir) { return (fs::path(data_dir) / DFS_COSTS).string(); }

void dfs_costs_keep(const std::string& data_dir, const RunCosts& costs) {
  if (costs.empty()) return;
  const std::string path = dfs_costs_file(data_dir);
  // Two runs ending at once would otherwise each replace the other's costs.
  vekra_paths::DataLock lock(data_dir, std::string(DFS_COSTS));
  std::lock_guard guard(lock);
  Json ledger = read_ledger(path);
  for (const auto& [kind, list] : costs) {
    Json kept = Json::array();
    auto it = ledger.find(kind);
    if (it != ledger.end() && it->is_array())
      for (const auto& v : *it)
        if (v.is_number()) kept.push_back(v);
    for (double c : list) kept.push_back(core::text::round_to(c, 6));
    Json last = Json::array();
    const size_t from = kept.size() > KEEP ? kept.size() - KEEP : 0;
    for (size_t i = from; i < kept.size(); ++i) last.push_back(kept[i]);
    ledger[kind] = std::move(last);
  }
  core::fs::ensure_dir(fs::path(path).parent_path());
  core::fs::write_atomic(path, core::json::dumps(ledger));
}

std::map<std::string, double> dfs_units(const std::string& data_dir) {
  const Json ledger = read_ledger(dfs_costs_file(data_dir));
  std::map<std::string, double> out;
  for (const auto& [kind, label] : DFS_KINDS()) {
    std::vector<double> known = numbers_of(ledger, kind);
    if (known.empty()) continue;
    std::sort(known.begin(), known.end());
    out[kind] = known[known.size() / 2];
  }
  return out;
}

Json dfs_estimate(const std::string& data_dir, int64_t pages, int64_t prompts, double max_cost, int64_t searches) {
  const Json ledger = read_ledger(dfs_costs_file(data_dir));
  auto planned = [&](const std::string& kind) -> int64_t {
    if (kind == "index-google" || kind == "index-bing" || kind == "copies") return pages;
    if (kind == "brand" || kind == "business") return 1;
    if (kind == "ai-chatgpt" || kind == "ai-perplexity") return prompts;
    if (kind == "ai-overview") return searches * AI_RUNS;
    return 0;
  };
  Json rows = Json::array();
  int64_t calls = 0;
  double total = 0.0;
  for (const auto& [kind, label] : DFS_KINDS()) {
    const int64_t n = planned(kind);
    if (n == 0) continue;
    std::vector<double> known = numbers_of(ledger, kind);
    std::sort(known.begin(), known.end());
    double unit;
    std::string source;
    if (!known.empty()) {
      unit = known[known.size() / 2];
      source = "your last " + std::to_string(known.size()) + (known.size() == 1 ? " call" : " calls");
    } else {
      const auto& [price, basis] = DFS_LIST().at(kind);
      unit = price;
      source = "DataForSEO's price list, read " + std::string(DFS_LIST_READ) + ": " + basis;
    }
    const double cost = unit * static_cast<double>(n);
    total += cost;
    calls += n;
    Json row = Json::object();
    row["kind"] = kind;
    row["label"] = label;
    row["calls"] = n;
    row["unit"] = unit;
    row["cost"] = core::text::round_to(cost, 4);
    row["source"] = source;
    rows.push_back(std::move(row));
  }
  const double step = total < 5 ? 0.5 : 1.0;
  const double rounded = std::max(step, std::ceil(core::text::round_to(total, 6) / step) * step);
  Json rec = Json::object();
  rec["calls"] = calls;
  rec["rows"] = std::move(rows);
  rec["total"] = core::text::round_to(total, 2);
  rec["rounded"] = rounded;
  rec["unknown"] = Json::array();
  rec["cap"] = max_cost;
  rec["said"] = "up to about $" + core::text::format_f(rounded, 2) +
                ", rounded up to be safe; never more than your cap of $" + core::text::format_f(max_cost, 2);
  return rec;
}

}  // namespace vekra_sources
