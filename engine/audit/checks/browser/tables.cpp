// The browser group's tables and the evidence of an audit entry.
#include "checks/browser/browser.h"
#include "core/text.h"

namespace checks::browser {

// Built on the first call and kept until the program ends, so a reference taken from it stays
// valid.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"AC-019", "sufficient color contrast"},
      {"AC-022", "frame"},
      {"AC-038", "7:1"},
      {"AC-040", "orientation"},
      {"AC-042", "distinguished from surrounding"},
      {"AC-050", "1.4.8"},
      {"AC-052", "errors not announced"},
      {"AC-053", "focus indicator"},
      {"AC-054", "all caps"},
      {"AC-057", "Focus not moved"},
      {"AC-060", "block pasting"},
      {"AC-062", "focus trapped"},
      {"AC-063", "Offscreen"},
      {"AC-065", "Tab order"},
      {"AC-067", "200%"},
      {"AC-068", "Visual order"},
      {"HT-016", "320"},
      {"HT-029", "heading"},
      {"IM-009", "aspect ratio"},
      {"IM-010", "low a resolution"},
      {"MO-001", "12 CSS px"},
      {"MO-002", "Touch targets"},
      {"PE-041", "scrollable region"},
      {"PE-060", "landmarks"},
      {"TE-038", "consistent layout"},
      {"TE-047", "Task controls"},
      {"TE-049", "invisible overlays"},
  };
  return t;
}

// Holds only some of EXPECT()'s identifiers: AC-019, for one, has a key phrase there and no word
// here.
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"AC-038", "optional"}, {"AC-040", "review"}, {"AC-050", "review"}, {"AC-054", "review"},
      {"AC-063", "review"},   {"AC-065", "review"}, {"AC-067", "review"}, {"AC-068", "review"},
      {"HT-029", "review"},   {"MO-001", "advisory"}, {"PE-060", "review"},
  };
  return t;
}

// Each row pairs one of the group's identifiers with the axe rule that answers it. The count is
// part of the type, so a tenth row does not compile until the 9 is raised.
const std::array<AxeRule, 9> AXE = {{
    {"AC-019", "color-contrast"},
    {"AC-038", "color-contrast-enhanced"},
    {"AC-022", "frame-focusable-content"},
    {"AC-040", "css-orientation-lock"},
    {"AC-042", "link-in-text-block"},
    {"HT-029", "p-as-heading"},
    {"PE-041", "scrollable-region-focusable"},
    {"PE-060", "region"},
    {"MO-002", "target-size"},
}};

// Identifiers of EXPECT() that have no row in AXE; the two lists share none. TE-038 and TE-047
// stand in neither.
const std::array<std::string_view, 16> OWN = {"AC-050", "AC-052", "AC-053", "AC-054", "AC-057", "AC-060",
                                              "AC-062", "AC-063", "AC-065", "AC-067", "AC-068", "HT-016",
                                              "IM-009", "IM-010", "MO-001", "TE-049"};

// Gives the first item's text, cut to 220, and a count of the others; an entry without a numeric
// n, or with n at 0, gives "".
std::string evidence(const core::Json& o, std::string_view unit) {
  if (!o.is_object() || o.empty() || !o.contains("n") || !o["n"].is_number()) return "";
  const long long n = o["n"].get<long long>();
  if (n == 0) return "";
  std::string first;
  if (o.contains("items") && o["items"].is_array() && !o["items"].empty() && o["items"][0].is_string())
    first = core::text::cut(o["items"][0].get<std::string>(), 220);
  // n counts the first item too, so the rest is n - 1: with unit "element", n = 2 adds " (+1 more
  // element)" and n = 3 adds " (+2 more elements)".
  if (n > 1) first += " (+" + std::to_string(n - 1) + " more " + std::string(unit) + (n > 2 ? "s" : "") + ")";
  return first;
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::browser
