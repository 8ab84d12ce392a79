// The group's rule tables and source lists.
#include "checks/connected/connected.h"

namespace checks::connected {

// Holds one entry for every id in GSC(), GA4() and BING(), in that order; a new rule needs an
// entry here and in one of those lists. Like the other tables it is a function-local static, built
// on first use, so it can be used during start-up of other files and the returned reference stays
// valid.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"OR-001", "AMP URL is Invalid"},
      {"OR-003", "Canonicalized URL"},
      {"OR-004", "Disallowed URL"},
      {"OR-005", "Forbidden"},
      {"OR-007", "Not Indexed"},
      {"OR-008", "Noindex URL"},
      {"OR-009", "Not Found"},
      {"OR-012", "Orphan URL"},
      {"OR-014", "Redirect"},
      {"OR-015", "Rich Result"},
      {"OR-016", "Not on Google"},
      {"OR-017", "But Has Issues"},
      {"OR-018", "desktop"},
      {"OR-010", "mobile"},
      {"OR-022", "no organic search traffic"},
      {"OR-025", "User-Declared Canonical"},
      {"TE-031", "SERP features"},
      {"TE-014", "indexes AI answers"},
      {"OR-002", "engagement time"},
      {"OR-006", "bounce rate"},
      {"OR-024", "key events"},
      {"OR-026", "drop well below"},
      {"TE-004", "AI-referred visits"},
      {"TE-027", "Scroll Depth"},
      {"TE-028", "engage less"},
      {"CO-002", "AI citations and impressions"},
      {"CO-028", "rarely or never cite"},
      {"CO-034", "Topic coverage"},
      {"TE-006", "grounding queries"},
      {"TE-017", "citation share"},
  };
  return t;
}

// Covers only part of the rules: all Analytics and Bing ones, but just OR-018, OR-010, OR-022 and
// TE-031 of the Search Console ones. OR-001 or TE-014, for instance, has no entry.
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"OR-018", "review"}, {"OR-010", "review"}, {"OR-022", "review"}, {"OR-002", "review"},
      {"OR-006", "review"}, {"OR-024", "review"}, {"OR-026", "review"}, {"TE-004", "review"},
      {"TE-027", "review"}, {"TE-028", "review"}, {"TE-031", "review"}, {"CO-002", "review"},
      {"CO-028", "review"}, {"CO-034", "review"}, {"TE-006", "review"}, {"TE-017", "review"},
  };
  return t;
}

// Each id stands in exactly one of the three source lists. TE-014 belongs here, although it
// concerns AI answers, and not in BING().
const std::vector<std::string_view>& GSC() {
  static const std::vector<std::string_view> t = {"OR-001", "OR-003", "OR-004", "OR-005", "OR-007", "OR-008",
                                                  "OR-009", "OR-012", "OR-014", "OR-015", "OR-016", "OR-017",
                                                  "OR-018", "OR-010", "OR-022", "OR-025", "TE-031", "TE-014"};
  return t;
}

const std::vector<std::string_view>& GA4() {
  static const std::vector<std::string_view> t = {"OR-002", "OR-006", "OR-024", "OR-026",
                                                  "TE-004", "TE-027", "TE-028"};
  return t;
}

const std::vector<std::string_view>& BING() {
  static const std::vector<std::string_view> t = {"CO-002", "CO-028", "CO-034", "TE-006", "TE-017"};
  return t;
}

// Matches exact upper-case text, so "pass" or an unknown verdict gives no label and the caller
// must handle that case. The views point to string literals and never expire.
std::optional<std::string_view> verdict_label(std::string_view verdict) {
  if (verdict == "PASS") return "Valid";
  if (verdict == "PARTIAL") return "Valid with warnings";
  if (verdict == "FAIL") return "Error";
  if (verdict == "NEUTRAL") return "Excluded";
  return std::nullopt;
}

// Building g calls EXPECT() and SEVERITY(), so both tables exist before the group is first handed
// out.
const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

}  // namespace checks::connected
