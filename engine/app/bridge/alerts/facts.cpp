// A site's facts for its alerts, read from what other parts of the engine
// stored. Each of the four steps stands alone: whatever goes wrong in one
// (a view that fails or stops, a record of the wrong shape) leaves its fact
// out and the next step runs. A fact enters the map only whole.
#include <algorithm>
#include <filesystem>

#include "app/bridge/alerts/alerts.h"
#include "core/errors.h"
#include "core/text.h"

namespace bridge::alerts {

namespace {

const Json& need(const std::function<Json(const std::string&)>& view, const std::string& h, Json& keep) {
  if (!view) throw core::Error("NotBuilt", "this view is not part of the build");
  keep = view(h);
  return keep;
}

// A day row's date, as text.
const std::string& date_of(const Json& row) { return row.at(0).get_ref<const std::string&>(); }

// Rows sorted by date, oldest first; rows of equal dates keep their order.
std::vector<Json> by_date(const Json& rows) {
  std::vector<Json> out;
  if (rows.is_null()) return out;
  for (const auto& r : rows) {
    date_of(r);  // a row without a text date is a damaged record
    out.push_back(r);
  }
  std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) { return date_of(a) < date_of(b); });
  return out;
}

double num(const Json& v) {
  if (!v.is_number()) throw core::Error("TypeError", "a day row holds a number here");
  return v.get<double>();
}

// The sum of the clicks of rows [from, to), integers kept as integers.
Json clicks(const std::vector<Json>& rows, size_t from, size_t to) {
  bool whole = true;
  long long n = 0;
  double d = 0;
  for (size_t i = from; i < to; ++i) {
    const Json& c = rows[i].at(1);
    num(c);
    if (c.is_number_integer()) n += c.get<long long>();
    else whole = false;
    d += c.get<double>();
  }
  return whole ? Json(n) : Json(d);
}

void cwv_step(const std::string& h, const Sources& src, Json& facts) {
  Json keep;
  const Json& view = need(src.cwv, h, keep);
  const Json* snaps = view.is_object() && view.contains("snapshots") ? &view["snapshots"] : nullptr;
  if (!snaps || !snaps->is_array() || snaps->empty()) return;
  const Json& newest = snaps->back();
  for (const auto& row : newest.at("rows")) {
    if (row.value("kind", "") != "origin" || row.value("form", "") != "PHONE") continue;
    auto m = row.find("metrics");
    if (m == row.end() || !m->is_object() || m->empty()) return;
    auto metric = [&](const char* name) { return m->contains(name) ? (*m)[name] : Json(); };
    Json c = Json::object();
    c["at"] = newest.contains("at") ? newest["at"] : Json();
    c["lcp"] = metric("largest_contentful_paint");
    c["inp"] = metric("interaction_to_next_paint");
    c["cls"] = metric("cumulative_layout_shift");
    facts["cwv"] = std::move(c);
    return;
  }
}

void gsc_step(const std::string& h, const Sources& src, Json& facts) {
  Json keep;
  const Json& view = need(src.gsc_archive, h, keep);
  const std::vector<Json> rows = by_date(view.is_object() && view.contains("days") ? view["days"] : Json());
  if (rows.size() < 14) return;
  const size_t n = rows.size();
  Json g = Json::object();
  g["to"] = date_of(rows.back());
  g["last7"] = clicks(rows, n - 7, n);
  g["prev7"] = clicks(rows, n - 14, n - 7);
  facts["gsc"] = std::move(g);
}

void tracked_step(const std::string& h, const Sources& src, Json& facts) {
  Json keep;
  const Json& view = need(src.tracked, h, keep);
  if (!view.is_object()) throw core::Error("TypeError", "the tracked searches are not a record");
  const Json queries = view.contains("queries") ? view["queries"] : Json::array();
  const Json days = view.contains("days") ? view["days"] : Json::object();
  Json pos = Json::object();
  std::string to;
  for (const auto& q : queries) {
    const std::string& text = q.get_ref<const std::string&>();
    const Json rows_stored = days.contains(text) ? days[text] : Json();
    std::vector<Json> rows = by_date(rows_stored);
    if (rows.empty()) continue;
    if (rows.size() > 7) rows.erase(rows.begin(), rows.end() - 7);
    double sum = 0, weight = 0;
    for (const auto& r : rows) {
      const double w = std::max(num(r.at(2)), 1.0);
      sum += num(r.at(3)) * w;
      weight += w;
    }
    pos[text] = core::text::round_to(sum / weight, 1);
    // The newest date as the rows are stored, not as sorted.
    const std::string& last = date_of(rows_stored.back());
    if (last > to) to = last;
  }
  if (pos.empty()) return;
  facts["tracked"] = Json{{"to", to}, {"pos", std::move(pos)}};
}

// Findings of a flags entry: its first element.
double findings(const Json& entry) { return num(entry.at(0)); }

void crawl_step(const std::string& h, const Sources& src, Json& facts) {
  if (!src.crawls) throw core::Error("NotBuilt", "the catalogue is not part of the build");
  std::vector<std::string> finished;
  for (const auto& r : src.crawls()) {
    const std::string state = r.value("state", "");
    if (r.value("host", "") != h || r.value("kind", "") != "crawl") continue;
    if (state == "running" || state == "interrupted" || state == "blocked" || state == "empty") continue;
    finished.push_back(r.at("run").get<std::string>());
    if (finished.size() == 2) break;
  }
  if (finished.empty()) return;
  facts["crawl"] = Json{{"run", finished[0]}};
  if (finished.size() < 2 || !src.flags) return;
  try {
    const Json now = src.flags((std::filesystem::path(src.runs) / finished[0]).string());
    const Json before = src.flags((std::filesystem::path(src.runs) / finished[1]).string());
    if (now.empty() || before.empty()) return;
    long long fresh = 0;
    for (const auto& [id, entry] : now.items()) {
      if (findings(entry) == 0) continue;
      auto was = before.find(id);
      if (was == before.end() || findings(*was) == 0) ++fresh;
    }
    facts["crawl"]["new"] = fresh;
  } catch (...) {
    // The run stays; only the count of new flags is missing.
  }
}

}  // namespace

Json alert_facts(const std::string& h, const Sources& src) {
  Json facts = Json::object();
  for (auto step : {cwv_step, gsc_step, tracked_step, crawl_step}) {
    try {
      step(h, src, facts);
    } catch (...) {
      // A step that fails leaves its fact out; nothing is told.
    }
  }
  return facts;
}

}  // namespace bridge::alerts
