// Check definitions: the definitions list, tiers, new definitions,
// overrides, the tool-default note, severity wording and picking.
#include <algorithm>

#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_checks/vekra_checks.h"
#include "vekra_checks/xlsx.h"

namespace vekra_checks {

namespace {

using core::json::text_member;

// The position in this array is the column number in the sheet, so the order must follow the
// sheet's columns. load_definitions relies on column 2 being the id and on "verdict" being the
// last name.
const char* const WORKBOOK_FIELDS[19] = {"type",   "index",  "id",   "title",    "category", "tags", "check",
                                         "business", "accept", "notes", "deps",   "doc",      "refA", "refB",
                                         "refC",   "evidence", "status", "applies", "verdict"};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

Json read_json(const std::filesystem::path& p) { return core::json::parse(core::fs::read_text(p)); }

}  // namespace

// Both branches give the same shape, an object from check id to an array of rows, so the pick
// functions need not know which kind of file was read. A .json file gives one row per id, while
// the sheet may give several.
Definitions load_definitions(const std::filesystem::path& path) {
  Definitions defs = Json::object();
  std::string p = path.string();
  if (ends_with(p, ".json")) {
    Json doc = read_json(path);
    if (!doc.is_object() || !doc.contains("checks") || !doc["checks"].is_object())
      throw core::Error("KeyError", "the definitions file " + p + " has no \"checks\"");
    for (const auto& [id, e] : doc["checks"].items()) {
      Json row = Json::object();
      for (const char* f : {"id", "title", "accept", "refA", "severity"}) row[f] = text_member(e, f);
      defs[id] = Json::array({row});
    }
    return defs;
  }
  for (const auto& cells : read_sheet(path, "v13-5")) {
    // A row too short to reach the id column, or with an empty id, can't be keyed and is left out.
    if (cells.size() < 3 || cells[2].empty()) continue;
    Json row = Json::object();
    // Short rows are padded with empty strings, so every field exists and the verdict read below
    // always finds a string.
    for (size_t i = 0; i < 19; ++i) row[WORKBOOK_FIELDS[i]] = i < cells.size() ? cells[i] : "";
    auto verdict = row["verdict"].get<std::string>();
    // The match is on the start of the verdict and is case-sensitive, so "MERGED into another"
    // drops the row. An id whose rows are all dropped doesn't appear in the result at all.
    if (verdict.rfind("RETIRED", 0) == 0 || verdict.rfind("MERGED", 0) == 0 || verdict.rfind("NOT ADOPTED", 0) == 0)
      continue;
    std::string id = cells[2];
    if (!defs.contains(id)) defs[id] = Json::array();
    defs[id].push_back(std::move(row));
  }
  return defs;
}

// No tiers file means no tiers, but a file that is there without an id column is an error. Short
// rows are padded with empty strings, cells beyond the header are ignored, and the last of several
// rows with one id wins.
Json tiers(const Context& ctx) {
  Json out = Json::object();
  std::error_code ec;
  if (!std::filesystem::exists(ctx.tiers_path(), ec)) return out;
  auto rows = core::csv::read(core::fs::read_text(ctx.tiers_path()));
  if (rows.empty()) throw core::Error("KeyError", "tiers.csv has no id column");
  const auto& head = rows[0];
  auto idc = std::find(head.begin(), head.end(), "id");
  if (idc == head.end()) throw core::Error("KeyError", "tiers.csv has no id column");
  size_t idi = static_cast<size_t>(idc - head.begin());
  for (size_t r = 1; r < rows.size(); ++r) {
    Json rec = Json::object();
    for (size_t i = 0; i < head.size(); ++i) rec[head[i]] = i < rows[r].size() ? rows[r][i] : "";
    std::string id = idi < rows[r].size() ? rows[r][idi] : "";
    out[id] = std::move(rec);
  }
  return out;
}

Json new_definitions(const Context& ctx) {
  std::error_code ec;
  if (!std::filesystem::exists(ctx.new_path(), ec)) return Json::object();
  Json doc = read_json(ctx.new_path());
  if (!doc.is_object() || !doc.contains("checks"))
    throw core::Error("KeyError", "new_definitions.json has no \"checks\"");
  return doc["checks"];
}

Json overrides(const Context& ctx) {
  Json out = Json::object();
  std::error_code ec;
  if (!std::filesystem::is_directory(ctx.overrides_path(), ec)) return out;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(ctx.overrides_path()))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified, so sorting fixes which file wins. If a.json and b.json both
  // hold an id, b.json's whole record replaces the other; the two are not merged field by field.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    if (!ends_with(n, ".json")) continue;
    Json doc = read_json(ctx.overrides_path() / n);
    if (!doc.is_object()) continue;
    for (const auto& [id, rec] : doc.items()) out[id] = rec;
  }
  return out;
}

Json advisory(const Context& ctx, std::string_view id, const Json& row) {
  if (!TOOL_DEFAULT().count(id)) return row;
  std::string text = core::text::rstrip(text_member(row, "accept"));
  Json ov = overrides(ctx);
  std::string note(TOOL_NOTE);
  // A non-empty note in the check's override takes the place of the general tool note.
  if (auto it = ov.find(std::string(id)); it != ov.end()) {
    auto n = text_member(*it, "note");
    if (!n.empty()) note = n;
  }
  Json out = row.is_object() ? row : Json::object();
  out["severity"] = "advisory";
  // The note is added only when the text doesn't already end with it, so a second pass doesn't
  // repeat it. With an empty accept text, the strip leaves the note alone without a leading space.
  out["accept"] = ends_with(text, note) ? text : core::text::strip(text + " " + note);
  return out;
}

// The wording is compared in lower case and by its start, so "Warning above 60" gives "review"
// through "warn", while "Must not warn" gives "fail". Text that matches nothing, empty text
// included, is "fail".
std::string severity_of(std::string_view accept) {
  static const std::string_view prefixes[] = {
      "review",      "informational", "info:",         "flag",        "warn",       "no fail",
      "no numeric",  "no engine",     "no standard",   "no official", "none official", "inventory",
      "tool default", "screaming frog flags"};
  std::string t = core::text::lower(accept);
  for (auto p : prefixes)
    if (t.rfind(p, 0) == 0) return "review";
  // "review flag" wholly within the first 60 characters.
  std::string head = core::text::cut(t, 60);
  if (head.find("review flag") != std::string::npos) return "review";
  return "fail";
}

Pick pick_raw(const Context& ctx, const Definitions& defs, std::string_view id) {
  std::string key(id);
  Json cands = Json::array();
  if (auto it = defs.find(key); it != defs.end()) cands = *it;
  if (cands.empty()) {
    // The mapped list id is tried only when the check's own id has no rows.
    auto li = LIST_ID().find(id);
    if (li != LIST_ID().end())
      if (auto it = defs.find(li->second); it != defs.end()) cands = *it;
  }
  // Without a phrase, matches() is false for every row, and the choice falls through to the first
  // candidate.
  std::string want = core::text::lower(ctx.phrase(id));
  auto matches = [&](const Json& row) {
    return !want.empty() && core::text::lower(text_member(row, "title")).find(want) != std::string::npos;
  };
  bool any = false;
  for (const auto& r : cands) any = any || matches(r);
  int n = static_cast<int>(cands.size());
  // The phrase is in none of the candidates' titles, so the row may sit under a longer id that
  // begins with this one, such as A-1b for A-1. The first such match is taken, and the count
  // covers both sets: 2 candidates and 1 moved row give 3.
  if (!want.empty() && !any) {
    std::vector<Json> moved;
    for (const auto& [other, rows] : defs.items()) {
      if (other == key || other.rfind(key, 0) != 0) continue;
      for (const auto& r : rows)
        if (matches(r)) moved.push_back(r);
    }
    if (!moved.empty()) return {moved.front(), n + static_cast<int>(moved.size())};
  }
  if (cands.empty()) return {std::nullopt, 0};
  for (const auto& r : cands)
    if (matches(r)) return {r, n};
  // No title has the phrase but a new definition exists, so no row is returned and the caller can
  // use that definition instead of an unrelated first candidate.
  if (!want.empty() && new_definitions(ctx).contains(key)) return {std::nullopt, n};
  return {cands[0], n};
}

Pick pick(const Context& ctx, const Definitions& defs, std::string_view id) {
  Pick p = pick_raw(ctx, defs, id);
  Json ov = overrides(ctx);
  auto it = ov.find(std::string(id));
  if (it == ov.end() || !it->is_object() || it->empty()) return p;
  // An override needs a row to lie on: the picked one, else the new definition, else a bare row
  // titled with the id. A check with an override therefore gets a row even when its count is 0.
  Json base;
  if (p.row) {
    base = *p.row;
  } else {
    Json news = new_definitions(ctx);
    if (auto n = news.find(std::string(id)); n != news.end() && n->is_object())
      base = *n;
    else
      base = Json{{"id", id}, {"title", id}, {"accept", ""}, {"refA", ""}};
  }
  // Only these four fields are laid over the row. An override's note is left to advisory(), which
  // reads it itself.
  for (const char* f : {"title", "accept", "refA", "severity"})
    if (it->contains(f)) base[f] = (*it)[f];
  return {base, p.count};
}

}  // namespace vekra_checks
