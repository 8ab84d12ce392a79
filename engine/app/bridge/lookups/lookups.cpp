/*
 * Answers questions about past crawls from catalogue records, without writing anything. The
 * records are expected newest first, and the code leans on that order: it takes the first match as
 * the latest and the front of a group as its newest. Fields are read through a tolerant helper, so
 * a missing or mistyped one becomes an empty string instead of an exception.
 */
#include "app/bridge/lookups/lookups.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/state/catalogue.h"
#include "core/errors.h"

namespace bridge {

using core::Json;

namespace {

std::string text(const Json& r, const char* key) {
  auto it = r.find(key);
  return it != r.end() && it->is_string() ? it->get<std::string>() : "";
}

template <size_t N>
bool in(const std::array<sv, N>& set, const std::string& v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// 0: full crawls; 1: samples and sections; 2: list and watch crawls.
int family(const std::string& kind) {
  if (kind == "crawl") return 0;
  if (kind == "sample" || kind == "sections") return 1;
  return 2;
}

// A missing, null or zero count means nothing was fetched, which leaves nothing to compare with.
bool counted(const Json& r) {
  auto it = r.find("urls");
  if (it == r.end() || it->is_null()) return false;
  return !(it->is_number() && it->get<double>() == 0);
}

}  // namespace

RunsOf runs_of(const std::string& host) {
  RunsOf out;
  const std::filesystem::path runs = ctx().RUNS;
  for (const auto& r : crawls()) {
    if (text(r, "host") != host) continue;
    out.folders.push_back((runs / text(r, "run")).string());
    out.labels.push_back(text(r, "label"));
  }
  if (out.folders.empty()) throw core::ExitRequest("no crawls of " + host + " in runs/");
  return out;
}

std::pair<std::optional<Json>, std::string> previous_crawl(const std::string& host,
                                                           const std::optional<std::string>& run,
                                                           const std::optional<std::vector<Json>>& listed) {
  std::vector<Json> read;
  if (!listed) read = crawls();
  const std::vector<Json>& all = listed ? *listed : read;
  bool candidates = false;
  // One slot per family, pointing into the list in use; read is declared outside the branch so
  // that these pointers stay valid until the copy is returned.
  const Json* best[3] = {nullptr, nullptr, nullptr};
  for (const auto& r : all) {
    if (text(r, "host") != host || (run && text(r, "run") == *run)) continue;
    // Set before the kind and state tests, so a host whose other crawls all fail them gives
    // "other" and not "".
    candidates = true;
    const std::string kind = text(r, "kind");
    if (!in(COMPARE_KINDS, kind) || !in(COMPARE_STATES, text(r, "state")) || !counted(r)) continue;
    const Json*& slot = best[family(kind)];
    // Only the first hit fills a slot, so an older crawl never replaces a newer one.
    if (!slot) slot = &r;
  }
  for (const Json* b : best)
    if (b) return {*b, ""};
  return {std::nullopt, candidates ? "other" : ""};
}

Json sites() { return sites(crawls()); }

Json sites(const std::vector<Json>& listed) {
  std::vector<std::pair<std::string, Json>> hosts;  // in order of first appearance
  std::unordered_map<std::string, size_t> at;
  for (const auto& r : listed) {
    const std::string h = text(r, "host");
    // The map stores each host's position in the vector, which keeps the order of first appearance
    // for the sort below.
    auto [it, fresh] = at.try_emplace(h, hosts.size());
    if (fresh) hosts.emplace_back(h, Json::array());
    hosts[it->second].second.push_back(r);
  }
  // A start time that is missing or not a number counts as 0 and sorts its host last. front() is
  // valid because a group is created together with its first record.
  auto newest = [](const Json& list) {
    auto it = list.front().find("started_at");
    return it != list.front().end() && it->is_number() ? it->get<double>() : 0.0;
  };
  std::stable_sort(hosts.begin(), hosts.end(),
                   [&](const auto& a, const auto& b) { return newest(a.second) > newest(b.second); });
  Json out = Json::array();
  for (auto& [h, list] : hosts) out.push_back({{"host", h}, {"crawls", std::move(list)}});
  return out;
}

}  // namespace bridge
