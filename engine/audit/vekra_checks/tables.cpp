/*
 * Holds the runner's fixed lookup tables and turns environment settings into the Context a run
 * works from. Each table is a function-local static, built on first use. Settings::from_env reads
 * the environment, then init fills in defaults, picks the definitions source and flattens the slot
 * table into groups, lanes and key phrases, which Context::phrase searches later.
 */
#include <cstdlib>

#include "core/env.h"
#include "vekra_checks/vekra_checks.h"

namespace vekra_checks {

const std::set<std::string, std::less<>>& TOOL_DEFAULT() {
  static const std::set<std::string, std::less<>> s = {
      "ON-037", "ON-038", "ON-019", "ON-020", "ON-001", "ON-002", "ON-005", "ON-013", "IN-028B", "ON-052",
      "PE-065", "PE-066", "PE-079", "ON-016", "ON-031", "ON-032", "ON-008", "CO-037", "ON-054", "DU-001"};
  return s;
}

// Twelve entries drop a trailing B, but OR-018 and OR-010 map to other numbers, so the target
// cannot be derived by trimming the identifier.
const std::map<std::string, std::string, std::less<>>& LIST_ID() {
  static const std::map<std::string, std::string, std::less<>> m = {
      {"IN-029B", "IN-029"}, {"IN-033B", "IN-033"}, {"IN-034B", "IN-034"}, {"IN-035B", "IN-035"},
      {"IN-044B", "IN-044"}, {"IN-045B", "IN-045"}, {"IN-046B", "IN-046"}, {"IN-056B", "IN-056"},
      {"IN-072B", "IN-072"}, {"IN-073B", "IN-073"}, {"IN-074B", "IN-074"}, {"IN-075B", "IN-075"},
      {"OR-018", "OR-020"},  {"OR-010", "OR-021"},
  };
  return m;
}

// Matching is exact and case-sensitive: "Hreflang" gives "International", while "hreflang" comes
// back unchanged.
std::string label_alias(std::string_view label) {
  static const std::pair<std::string_view, std::string_view> rows[] = {
      {"Structured data", "Structured Data"}, {"AI search", "AI Search"},
      {"Log files", "Log Files"},             {"Hreflang", "International"},
      {"Search Console", "Search Traffic"},   {"Visitor Experience", "Visitor Behavior"},
  };
  for (const auto& [from, to] : rows)
    if (label == from) return std::string(to);
  return std::string(label);
}

std::string Context::phrase(std::string_view id) const {
  for (const auto& [k, v] : expect)
    if (k == id) return v;
  return "";
}

Settings Settings::from_env() {
  const auto env = [](const char* name) { return core::env::get(name); };
  Settings s;
  s.list = env("VEKRA_CHECKS").value_or("");
  s.threads = check_threads(env("VEKRA_CHECK_THREADS"));
  s.page_memory = page_memory_budget(env("VEKRA_CHECK_PAGE_MEMORY"));
  // Any non-empty value turns this on, so "0" is strict too.
  s.strict = !env("VEKRA_CHECKS_STRICT").value_or("").empty();
  return s;
}

Context init(const std::vector<GroupSlot>& table, const Settings& settings) {
  Context ctx;
  ctx.checks_dir = vekra_library::checks_dir();
  ctx.shipped = ctx.checks_dir / "checks.json";
  ctx.xlsx = ctx.checks_dir / "definitions.xlsx";
  ctx.threads = settings.threads > 0 ? settings.threads : check_threads(std::nullopt);
  ctx.page_memory = settings.page_memory > 0 ? settings.page_memory : page_memory_budget(std::nullopt);
  ctx.strict = settings.strict;
  std::error_code ec;
  // An explicit list wins without an existence check. An error while looking for the shipped JSON
  // counts as absent, which selects the workbook.
  if (!settings.list.empty()) ctx.list = settings.list;
  else if (std::filesystem::exists(ctx.shipped, ec)) ctx.list = ctx.shipped;
  else ctx.list = ctx.xlsx;
  for (const auto& slot : table)
    if (slot.def) {
      // Only the address is stored, so the definition must outlive the Context.
      ctx.groups.emplace_back(std::string(slot.name), &slot.def());
      if (slot.own_lane) ctx.lanes.emplace(slot.name);
    }
  auto put = [&](std::string_view id, std::string_view phrase) {
    for (auto& [k, v] : ctx.expect)
      if (k == id) {
        // A repeated id takes the later phrase but keeps its first position.
        v = phrase;
        return;
      }
    ctx.expect.emplace_back(std::string(id), std::string(phrase));
  };
  for (const auto& [name, g] : ctx.groups)
    for (const auto& e : g->expect) put(e.id, e.text);
  put("D12", "");
  return ctx;
}

}  // namespace vekra_checks
