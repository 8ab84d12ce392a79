// The group's tables and the readers of compacted audit entries.
#include <fmt/format.h>

#include "checks/lighthouse/lighthouse.h"
#include "checks/lighthouse/rules.h"
#include "core/errors.h"
#include "core/text.h"

namespace checks::lighthouse {

// Maps each rule id to its text, 34 in all, the number of results the tests expect. The table is a
// function-local static, built on first use, so code that runs during static initialisation can
// call this too.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"HT-038", "Issues panel"},
      {"OR-013", "Mobile usability"},
      {"PE-002", "enormous network payloads"},
      {"PE-004", "DOM size"},
      {"PE-006", "multiple page redirects"},
      {"PE-007", "Legacy JavaScript"},
      {"PE-010", "Lazy-load"},
      {"PE-011", "Efficiently encode"},
      {"PE-012", "render blocking"},
      {"PE-017", "Main-Thread"},
      {"PE-018", "Preconnect"},
      {"PE-019", "LCP image"},
      {"PE-020", "Properly size"},
      {"PE-021", "JavaScript Execution"},
      {"PE-022", "server response"},
      {"PE-023", "unused CSS"},
      {"PE-024", "unused JavaScript"},
      {"PE-025", "next gen formats"},
      {"PE-027", "HTTP/2"},
      {"PE-067", "Layout Shift"},
      {"PE-068", "Duplicated JavaScript"},
      {"PE-069", "Forced Reflow"},
      {"PE-071", "First Contentful Paint"},
      {"PE-072", "Speed Index"},
      {"PE-075", "Performance score"},
      {"PE-076", "critical network requests"},
      {"PE-077", "Non-composited"},
      {"PE-078", "back/forward cache"},
      {"PE-080", "Third-party code"},
      {"TE-001B", "Server response time for crawlers"},
      {"TE-017B", "crawler fetch limits"},
      {"TE-037", "WebMCP tools"},
      {"TE-043", "WebMCP tool schemas"},
      {"TE-050", "deprecated browser APIs"},
  };
  return t;
}

// Lists only the ten rules that have a severity set here. Each id must also stand in EXPECT(), and
// a rule missing here is simply not covered by this table.
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"PE-068", "review"}, {"PE-069", "review"}, {"PE-076", "review"}, {"PE-077", "review"},
      {"PE-078", "review"}, {"PE-080", "review"}, {"TE-037", "optional"}, {"PE-018", "review"},
      {"PE-004", "review"}, {"PE-067", "review"},
  };
  return t;
}

const base::GroupDef& group() {
  static const base::GroupDef g{EXPECT(), SEVERITY(), run};
  return g;
}

// ---- member access ----

const Json& at(const Json& o, std::string_view key) {
  // A static null gives a missing member something to refer to after the call returns. Null input
  // also yields it, so lookups can be chained through absent members, while any other non-object
  // throws.
  static const Json none;
  if (o.is_null()) return none;
  if (!o.is_object()) throw core::Error("TypeError", "a Lighthouse report member is not an object");
  auto it = o.find(key);
  return it == o.end() ? none : *it;
}

// Zero and false are not blank. obj() and arr() therefore take null, "", {} and [] as absent, but
// throw on a 0 in the same place.
bool blank(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
         (v.is_object() && v.empty()) || (v.is_array() && v.empty());
}

// The result refers into o or to the static empty object, so o must outlive it. arr() below
// follows the same rule for lists.
const Json& obj(const Json& o, std::string_view key) {
  static const Json none = Json::object();
  const Json& v = at(o, key);
  if (blank(v)) return none;
  if (!v.is_object()) throw core::Error("TypeError", std::string("Lighthouse report member ") + std::string(key) + " is not an object");
  return v;
}

const Json& arr(const Json& o, std::string_view key) {
  static const Json none = Json::array();
  const Json& v = at(o, key);
  if (blank(v)) return none;
  if (!v.is_array()) throw core::Error("TypeError", std::string("Lighthouse report member ") + std::string(key) + " is not a list");
  return v;
}

std::string text(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  return core::json::dumps(v);
}

std::string str(const Json& o, std::string_view key) { return text(at(o, key)); }

// Null means no value and stays distinct from 0. A string throws even when it holds digits, such
// as "0.05".
std::optional<double> number(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  throw core::Error("TypeError", "a Lighthouse value is not a number: " + core::text::cut(text(v), 40));
}

// Use this only where a missing value may count as 0, since the two can't be told apart
// afterwards.
double num0(const Json& v) { return number(v).value_or(0); }

// Unlike at(), this answers false for a non-object instead of throwing, so it can test list
// elements of unknown shape.
bool is_type(const Json& v, std::string_view t) {
  if (!v.is_object()) return false;
  auto it = v.find("type");
  return it != v.end() && it->is_string() && it->get_ref<const std::string&>() == t;
}

std::string mode(const Json& entry) {
  const Json& m = at(entry, "m");
  return m.is_string() ? m.get<std::string>() : std::string();
}

// A missing score is not a failure: 0 and 0.5 give true, 1 and null give false.
bool score_below_1(const Json& entry) {
  auto s = number(at(entry, "s"));
  return s && *s < 1;
}

std::string whole(double x) {
  std::string s = fmt::format("{:.0f}", x);
  // A small negative such as -0.4 rounds to "-0", which would look odd in a finding.
  if (s == "-0") s = "0";
  // The sign is set aside so that only digits are grouped. Otherwise -123456 would become
  // "-,123,456".
  const bool neg = !s.empty() && s[0] == '-';
  std::string digits = neg ? s.substr(1) : s;
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 4500000 has six left after
    // the 4 and three after 4500, giving "4,500,000".
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return neg ? "-" + out : out;
}

std::string fixed(double x, int decimals) { return fmt::format("{:.{}f}", x, decimals); }

// ---- readers ----

namespace {

// A missing audit and an audit without details both come back as an empty object, so the readers
// below need no null checks.
const Json& details_of(const Json& a) {
  static const Json none = Json::object();
  if (a.is_null()) return none;
  if (!a.is_object()) throw core::Error("TypeError", "a Lighthouse audit entry is not an object");
  return obj(a, "x");
}

void add_items(Json& out, const Json& from) {
  for (const auto& row : arr(from, "items")) out.push_back(row);
}

}  // namespace

// Gathers rows from a table, or from the tables directly inside a list, in report order. The rows
// are copies, so the result may outlive the audit.
Json items(const Json& a) {
  const Json& x = details_of(a);
  Json out = Json::array();
  if (is_type(x, "table") || is_type(x, "opportunity")) {
    add_items(out, x);
  } else if (is_type(x, "list")) {
    for (const auto& e : arr(x, "items")) {
      if (is_type(e, "table") || is_type(e, "opportunity")) add_items(out, e);
      else if (is_type(e, "list-section") && is_type(at(e, "value"), "table")) add_items(out, e["value"]);
    }
  }
  return out;
}

Json checklist(const Json& a) {
  const Json& x = details_of(a);
  // The candidates are pointers into the audit, the details themselves first and then a list's
  // elements. The first checklist whose items form an object wins.
  std::vector<const Json*> cands{&x};
  if (is_type(x, "list"))
    for (const auto& e : arr(x, "items")) cands.push_back(&e);
  for (const Json* c : cands)
    if (is_type(*c, "checklist")) {
      const Json& it = at(*c, "items");
      if (it.is_object()) return it;
    }
  return Json::object();
}

int64_t count(const Json& a) {
  if (!a.is_null()) {
    auto c = number(at(a, "c"));
    // A stored total beats the listed rows, which may be fewer: c 41 with ten rows gives 41. A
    // total of 0 or none falls back to the rows.
    if (c && *c != 0) return static_cast<int64_t>(*c);
  }
  return static_cast<int64_t>(items(a).size());
}

std::string kib(const Json& b) { return whole(num0(b) / static_cast<double>(KIB)) + " KiB"; }

// Takes milliseconds, so 4200 gives "4.2 s", and a missing value reads "0.0 s".
std::string sec(const Json& ms) { return fixed(num0(ms) / 1000.0, 1) + " s"; }

// Returns one entry per sub-item in order, with "" where the reason is missing, so positions still
// match the sub-items. A row without subItems gives an empty list.
std::vector<std::string> subreasons(const Json& row) {
  if (!row.is_object()) throw core::Error("TypeError", "a Lighthouse detail row is not an object");
  std::vector<std::string> out;
  for (const auto& sub : arr(obj(row, "subItems"), "items")) {
    if (!sub.is_object()) throw core::Error("TypeError", "a Lighthouse sub-item is not an object");
    out.push_back(str(sub, "reason"));
  }
  return out;
}

}  // namespace checks::lighthouse
