// Check progress: checks_progress.json beside the crawl and @CHK lines.
#include <cstdio>

#include "core/fs.h"
#include "core/out.h"
#include "core/time.h"
#include "vekra_checks/vekra_checks.h"

namespace vekra_checks {

Progress::Progress(const std::filesystem::path& run, Json tree, std::function<double()> clock)
    : tree_(std::move(tree)), o_(Json{{"st", "start"}}), clock_(clock ? std::move(clock) : core::time::now) {
  if (!run.empty()) f_ = run / "checks_progress.json";
}

void Progress::operator()(bool force, const Json& fields) {
  // Merged before the time gate, so the fields of a call that returns early still go out with the
  // next report.
  for (const auto& [k, v] : fields.items()) o_[k] = v;
  double now = clock_();
  if (!force && now - t_ < 1.5) return;
  t_ = now;
  ++n_;
  Json rec = o_;
  rec["at"] = now;
  if (f_) {
    Json full = rec;
    full["tree"] = tree_;
    std::string text = core::json::dumps_compact(full);
    // Best effort: a file that cannot be written is skipped, the line printed.
    try {
      core::fs::write_atomic(*f_, text);
    } catch (const std::exception&) {
    }
  }
  // The file carries the tree in each report, the printed line only in the first and in those
  // whose state is "done".
  if (n_ == 1 || o_.value("st", "") == "done") rec["tree"] = tree_;
  core::out::tag("CHK", {core::json::dumps_compact(rec)});
}

Json check_tree(const Json& tier_rows, const std::set<std::string>& skip, const std::set<std::string>& off) {
  Json tree = Json::object();
  const Json& lib = vekra_library::lib();
  const Json empty = Json::object();
  const Json& checks = lib.is_object() && lib.contains("checks") && lib["checks"].is_object() ? lib["checks"] : empty;
  for (const auto& [id, row] : tier_rows.items()) {
    auto it = checks.find(id);
    std::string group = row.is_object() && row.contains("group") && row["group"].is_string()
                            ? row["group"].get<std::string>() : "";
    if (it == checks.end() || !it->is_object() || it->empty() || off.count(id)) continue;
    std::string cat = it->contains("category") && (*it)["category"].is_string()
                          ? (*it)["category"].get<std::string>() : "";
    if (cat.empty()) cat = "Other";
    if (skip.count(cat) || skip.count(group) || off.count(cat)) continue;
    Json& c = tree[cat];
    if (!c.is_object()) c = Json::object();
    // Counts the rows left by category and group: two rows of group "a" in category "Links" give
    // {"Links": {"a": 2}}.
    c[group] = c.value(group, 0) + 1;
  }
  return tree;
}

}  // namespace vekra_checks
