// The group's tables, built once on first use, and the validation of one
// hreflang code.
#include <algorithm>

#include "checks/hreflang/hreflang.h"
#include "core/text.h"

namespace checks::hreflang {

// run() walks this table in order and emits one result per row, so an id listed here needs a
// result from the analysis or resolving it throws. HR-032 must stay ahead of IN-056B, which reuses
// the value stored when HR-032 was reached.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"HR-001", "Canonicalized URL has incoming"},
      {"HR-002", "conflicts in page source"},
      {"HR-003", "Disallowed URL has incoming"},
      {"HR-005", "conflicting incoming"},
      {"HR-006", "two different languages"},
      {"HR-007", "multiple methods"},
      {"HR-009", "invalid outgoing"},
      {"HR-010", "lists itself"},
      {"HR-011", "multiple URLs"},
      {"HR-012", "broken URLs"},
      {"HR-013", "canonicalized URLs"},
      {"HR-014", "blocked by robots"},
      {"HR-015", "noindex URLs"},
      {"HR-016", "redirecting URLs"},
      {"HR-017", "relative URLs"},
      {"HR-019", "unsupported or misconfigured"},
      {"HR-020", "x-default"},
      {"HR-022", "locale home"},
      {"HR-024", "country value"},
      {"HR-025", "language value"},
      {"HR-026", "Invalid HTML lang"},
      {"HR-027", "Invalid incoming"},
      {"HR-028", "Mismatched hreflang"},
      {"HR-029", "fallback"},
      {"HR-030", "Missing hreflang annotations"},
      {"HR-031", "Missing HTML lang"},
      {"HR-032", "reciprocal"},
      {"HR-033", "Self Reference"},
      {"HR-034", "No x-default"},
      {"HR-036", "Noindex URL has incoming"},
      {"HR-037", "Non-200"},
      {"HR-038", "Non-Canonical Return"},
      {"HR-039", "Unlinked"},
      {"HR-040", "X-default points"},
      {"IN-056B", "return tag"},
      {"IN-071", "non-canonical URL"},
      {"HR-042", "only the page itself"},
  };
  return t;
}

// Holds only some of the rules. HR-007 and HR-016 also set a severity on the single finding, so a
// redirect can come out as review although the row here says fail.
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"HR-042", "review"}, {"HR-007", "review"}, {"HR-016", "fail"}, {"HR-020", "review"},
      {"HR-029", "review"}, {"HR-030", "review"}, {"HR-034", "review"},
  };
  return t;
}

namespace {

// The published list: no user-assigned, exceptionally reserved or
// transitional code (UK, EU, XK) is in it.
constexpr std::string_view ISO3166_TEXT =
    "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV BW BY "
    "BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK "
    "FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR "
    "IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK "
    "ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM "
    "PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF "
    "TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW";

// The lookup is a binary search, so ISO639_1 has to stay sorted. The lower-cased copy is a named
// variable because the view passed to the search points into it.
bool is_language(std::string_view sub) {
  std::string low = core::text::lower(sub);
  return std::binary_search(base::ISO639_1.begin(), base::ISO639_1.end(), std::string_view(low));
}

bool is_country(std::string_view sub) {
  return sub.size() == 2 && ISO3166().count(core::text::upper(sub)) > 0;
}

// Setting bit 0x20 folds A-Z onto a-z and moves no other byte into that range. An empty string
// passes, so callers have to check the length themselves.
bool ascii_letters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z'; });
}

}  // namespace

// The set stores views into the constant text above, which lives as long as the program, so no
// code is copied.
const std::unordered_set<std::string_view>& ISO3166() {
  static const std::unordered_set<std::string_view> set = [] {
    std::unordered_set<std::string_view> s;
    // The text must have exactly one space between codes, including where two source lines meet.
    // Without the space that ends a line, its last code and the next one would merge into a single
    // entry.
    std::string_view t = ISO3166_TEXT;
    while (!t.empty()) {
      size_t sp = t.find(' ');
      s.insert(t.substr(0, sp));
      // After the last code there is no space left; the view becomes empty and the loop ends.
      t = sp == std::string_view::npos ? std::string_view() : t.substr(sp + 1);
    }
    return s;
  }();
  return set;
}

// Matches "/", "/de", "/de/" and "/pt_BR/", but not "/deu" or a deeper path such as "/de/shop".
const core::regex::Regex& LOCALE_ROOT() {
  static const core::regex::Regex re("^/([a-z]{2}([-_][a-z]{2})?/?)?$", core::regex::IGNORECASE);
  return re;
}

// Group 1 is the language value, with or without quotes. The [^>] part keeps the match inside the
// opening html tag, and the underscore in the last class lets a value such as en_US be captured
// whole.
const core::regex::Regex& HTML_LANG() {
  static const core::regex::Regex re(R"(<html\b[^>]*?\blang\s*=\s*["']?([A-Za-z0-9_-]+))",
                                     core::regex::IGNORECASE | core::regex::BYTES);
  return re;
}

// Returns the first problem as a kind and a message, or nothing for a valid code. HR-024 and
// HR-025 select by the kinds "country" and "language", so these strings must match theirs; a
// "form" problem appears in HR-009, which takes every kind.
std::optional<std::pair<std::string, std::string>> code_problem(std::string_view raw) {
  const std::string code = core::text::strip(raw);
  if (core::text::lower(code) == "x-default") return std::nullopt;
  // Tested before the split, since en_GB has no hyphen and would otherwise be reported as an
  // unknown language.
  if (code.find('_') != std::string::npos) return std::make_pair("form", code + ": underscore instead of a hyphen");
  std::vector<std::string_view> subs;
  // Yields at least one part even for an empty code, so subs[0] exists. A trailing hyphen leaves
  // an empty last part: "en-" becomes "en" and "", and the country test rejects the second.
  for (size_t i = 0;;) {
    size_t h = code.find('-', i);
    subs.push_back(std::string_view(code).substr(i, h == std::string::npos ? std::string::npos : h - i));
    if (h == std::string::npos) break;
    i = h + 1;
  }
  const std::string_view lang = subs[0];
  if (lang.size() != 2 || !is_language(lang)) {
    std::string msg = code + ": " + std::string(lang) + " is not an ISO 639-1 language";
    // For "gb" the hint is added, because GB is a country but gb is no language. "uk" does not get
    // this far, being the language code for Ukrainian.
    if (ISO3166().count(core::text::upper(lang))) msg += " (a region alone?)";
    return std::make_pair("language", std::move(msg));
  }
  // rest is the index of the first part after the language and an optional four-letter script. For
  // zh-Hant-TW it is 2, leaving one part, TW, to check as a country; zh-Hant leaves none and is
  // valid.
  size_t rest = 1;
  if (subs.size() > 1 && subs[1].size() == 4 && ascii_letters(subs[1])) ++rest;  // a script subtag
  const size_t left = subs.size() - rest;
  if (left > 1) return std::make_pair("form", code + ": too many subtags");
  if (left == 1 && !is_country(subs[rest]))
    return std::make_pair("country", code + ": " + std::string(subs[rest]) + " is not an ISO 3166-1 alpha-2 country");
  return std::nullopt;
}

}  // namespace checks::hreflang
