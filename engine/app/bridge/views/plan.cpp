// The property plans: one plan per property in DATA/plans/KEY.json, stored
// whole on every put; a property without one adopts the newest plan kept
// in one of its crawl folders (plan.json).
#include <chrono>

#include "app/bridge/base/names.h"
#include "app/bridge/pages/pages.h"
#include "app/bridge/views/common.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/text.h"

namespace bridge::views {

namespace {

namespace fs = std::filesystem;

void write_plan(const fs::path& file, const Json& plan) {
  core::fs::ensure_dir(file.parent_path());
  core::fs::write_atomic(file, core::json::dumps_indent(plan, 1));
}

// When a crawl's plan was saved: its `saved`, or the file's time when it
// has none. None when `saved` is no number (such a plan is passed over).
std::optional<double> plan_time(const Json& plan, const fs::path& file) {
  auto s = plan.find("saved");
  if (s == plan.end() || !core::json::truthy(*s)) {
    const auto at = std::chrono::file_clock::to_sys(fs::last_write_time(file));
    return std::chrono::duration<double>(at.time_since_epoch()).count();
  }
  if (s->is_boolean()) return s->get<bool>() ? 1.0 : 0.0;
  if (s->is_number()) return s->get<double>();
  if (s->is_string()) return core::text::parse_number(core::text::strip(s->get<std::string>()), true);
  return std::nullopt;
}

// The newest counting plan among the property's crawl folders.
std::optional<Json> crawl_plan(const Env& env, const std::string& key) {
  std::optional<Json> best;
  double best_at = 0;
  for (const auto& e : fs::directory_iterator(env.runs)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.' || name[0] == '_') continue;
    const fs::path dir = e.path();
    std::error_code ec;
    if (!fs::is_regular_file(dir / "plan.json", ec) || !fs::is_regular_file(dir / "crawl.sqlite", ec)) continue;
    Json plan;
    try {
      std::string host = host_of_run(dir.string());
      for (char& c : host)
        if (c == ':') c = '_';
      if (host != key) continue;
      const std::string bytes = core::fs::read_file(dir / "plan.json");
      if (!core::text::is_utf8(bytes)) continue;
      plan = core::json::parse(bytes);
    } catch (const std::exception&) {
      continue;
    }
    // A plan that is no object, or whose time cannot be told, is passed over.
    if (!plan.is_object()) continue;
    auto items = plan.find("items");
    auto cleared = plan.find("cleared");
    const bool counts =
        (items != plan.end() && core::json::truthy(*items)) || (cleared != plan.end() && core::json::truthy(*cleared));
    if (!counts) continue;
    std::optional<double> at;
    try {
      at = plan_time(plan, dir / "plan.json");
    } catch (const std::exception&) {
      continue;
    }
    if (!at) continue;
    if (!best || *at > best_at) {
      best = std::move(plan);
      best_at = *at;
    }
  }
  return best;
}

}  // namespace

Json plan(const Env& env, const std::string& action, const std::string& host, const std::string& text) {
  const std::string key = property_key(host);
  if (key.empty()) throw core::ExitRequest("no property named");
  const fs::path file = fs::path(env.data) / "plans" / (key + ".json");
  if (action == "put") {
    Json p = core::json::parse(text.empty() ? "{}" : text);
    if (!p.is_object()) throw core::Error("ValueError", "the plan is not a JSON object");
    p["saved"] = detail::now_of(env);
    write_plan(file, p);
    return p;
  }
  std::error_code ec;
  if (fs::exists(file, ec)) return core::json::parse(core::fs::read_file(file));
  if (auto best = crawl_plan(env, key)) {
    write_plan(file, *best);
    return *best;
  }
  return Json{{"items", Json::array()}};
}

}  // namespace bridge::views
