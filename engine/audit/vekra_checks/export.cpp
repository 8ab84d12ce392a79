// The definition export: the definitions file in the form of checks.json.
#include "core/fs.h"
#include "core/out.h"
#include "core/time.h"
#include "vekra_checks/vekra_checks.h"

namespace vekra_checks {

void export_definitions(const Context& ctx, const std::filesystem::path& list, const std::filesystem::path& out,
                        const std::vector<std::string>& fields) {
  Definitions defs = load_definitions(list);
  std::vector<std::pair<std::string, std::string>> sev;
  for (const auto& [name, g] : ctx.groups)
    for (const auto& s : g->severity) {
      // A later group's severity replaces an earlier one for the same id, so each id has one entry
      // and the last group in ctx.groups decides.
      bool found = false;
      for (auto& [k, v] : sev)
        if (k == s.id) {
          v = s.text;
          found = true;
        }
      if (!found) sev.emplace_back(std::string(s.id), std::string(s.text));
    }
  Json news = new_definitions(ctx);
  Json checks = Json::object();
  for (const auto& [id, phrase] : ctx.expect) {
    Pick p = pick(ctx, defs, id);
    std::optional<Json> row = p.row;
    // pick() returns no row when only a new definition can serve, so that is looked up here. Ids
    // still without a usable row are skipped, which is why the closing message can report fewer
    // checks than expected.
    if (!row)
      if (auto n = news.find(id); n != news.end()) row = *n;
    if (!row || !row->is_object() || row->empty()) continue;
    std::string severity;
    // Severity is settled in this order: tool-default checks are "advisory", then a non-empty
    // severity given by a group counts, and last the wording of the accept text.
    if (TOOL_DEFAULT().count(id)) {
      severity = "advisory";
    } else {
      for (const auto& [k, v] : sev)
        if (k == id && !v.empty()) severity = v;
      if (severity.empty()) {
        auto a = row->find("accept");
        severity = severity_of(a != row->end() && a->is_string() ? a->get<std::string>() : "");
      }
    }
    Json adj = advisory(ctx, id, *row);
    Json rec = Json::object();
    rec["id"] = id;
    for (const auto& f : fields) {
      auto it = adj.find(f);
      // A requested field that is missing or not a string is written as an empty string, so every
      // record has all the requested fields.
      rec[f] = it != adj.end() && it->is_string() ? it->get<std::string>() : "";
    }
    // Set after the field loop, so the severity worked out above replaces one copied from the row
    // when "severity" is among the fields.
    rec["severity"] = severity;
    checks[id] = std::move(rec);
  }
  Json doc = Json::object();
  doc["from"] = list.filename().string() + ", sheet v13-5";
  doc["exported_at"] = core::time::local_stamp(core::time::now(), "%Y-%m-%d %H:%M");
  doc["fields"] = fields;
  doc["checks"] = std::move(checks);
  core::fs::write_atomic(out, core::json::dumps_indent(doc, 1));
  std::string names;
  for (size_t i = 0; i < fields.size(); ++i) names += (i ? ", " : "") + fields[i];
  // The count is read from doc because checks was moved into it.
  core::out::line(std::to_string(doc["checks"].size()) + " of " + std::to_string(ctx.expect.size()) +
                  " implemented checks written to " + out.string() + " with " + names);
}

}  // namespace vekra_checks
