/*
 * Supplies the rules the workbook builder leans on: row caps, severity labels, topics, sheet and
 * file names, and whole numbers. The caps are kept as text by init and parsed again at each read,
 * so a bad value throws when a cap is used, not when it is set. The other functions keep no state
 * of their own; sheet_name records its results in the caller's set.
 */
#include <cmath>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_xlsx/vekra_xlsx.h"

namespace vekra_xlsx {

namespace {

struct Caps {
  std::optional<std::string> cap, html_cap;
};
Caps& caps() {
  static Caps c;
  return c;
}

}  // namespace

void init(const std::optional<std::string>& cap, const std::optional<std::string>& html_cap) {
  caps() = {cap, html_cap};
}

// Absent or empty text gives the fallback, and a negative number becomes 0 instead of failing.
int64_t read_cap(const std::optional<std::string>& text, const char* name, int64_t fallback) {
  if (!text || text->empty()) return fallback;
  auto n = core::text::parse_int(*text);
  if (!n) throw core::Error("ValueError", std::string(name) + " is not a whole number: " + *text);
  return *n < 0 ? 0 : static_cast<int64_t>(*n);
}

int64_t CAP() { return read_cap(caps().cap, "VEKRA_XLSX_CAP", 1000); }
int64_t HTML_CAP() { return read_cap(caps().html_cap, "VEKRA_XLSX_HTML_CAP", 200000); }

const Type& type_of(std::string_view severity) {
  for (const Type& t : TYPES)
    if (t.severity == severity) return t;
  // An unknown severity takes the second entry, so TYPES must keep at least two and their order
  // matters.
  return TYPES[1];
}

std::string category(const Json& c) {
  std::string grp;
  // A null or non-string group counts as none, and the id prefix decides.
  if (auto it = c.find("grp"); it != c.end() && it->is_string()) grp = it->get<std::string>();
  if (!grp.empty())
    for (const Topic& t : TOPICS)
      for (sv g : t.groups)
        if (!g.empty() && g == grp) return std::string(t.name);
  auto id = c.find("check_id");
  if (id == c.end() || !id->is_string()) throw core::Error("KeyError", "a check record without check_id");
  const std::string cid = id->get<std::string>();
  // Without a dash, find gives npos and the whole id is the prefix.
  const std::string prefix = cid.substr(0, cid.find('-'));
  for (const auto& [p, topic] : PREFIX)
    if (p == prefix) return std::string(topic);
  return "Other";
}

std::string sheet_name(std::string_view cid, std::string_view title, std::set<std::string>& used) {
  std::string base = std::string(cid) + " " + std::string(title);
  for (char& ch : base)
    if (std::string_view("[]:*?/\\").find(ch) != std::string_view::npos) ch = ' ';
  base = core::text::strip(base);
  // A sheet title may not begin or end with an apostrophe: each cut loses
  // apostrophes and blanks at both ends.
  auto first = [&](size_t n) {
    std::string t = core::text::cut(base, n);
    // Repeats because removing apostrophes can bare new blanks: "' '" becomes " ", then nothing,
    // and the name falls back to "Check".
    for (;;) {
      std::string u = core::text::strip(core::text::strip(t), "'");
      if (u == t) break;
      t = std::move(u);
    }
    return t.empty() ? std::string("Check") : t;
  };
  std::string name = first(31);
  // A clash takes a number, raised until the name is free; the cut leaves
  // room for it within 31 characters.
  for (size_t n = used.size(); used.count(core::text::lower(name)); ++n) {
    const std::string tag = " (" + std::to_string(n) + ")";
    // The tag " (7)" allows the full 25 characters; " (1000)" has 7, so the base is cut to 24 and
    // the total stays at 31.
    name = first(std::min<size_t>(25, 31 - tag.size())) + tag;
  }
  used.insert(core::text::lower(name));
  return name;
}

std::string fname(const Json& site) {
  std::string s = site.is_string() ? site.get<std::string>() : "";
  if (s.empty()) s = "crawl";
  static const core::regex::Regex unsafe(R"([\\/:*?"<>|]+)");
  static const core::regex::Regex blanks(R"(\s+)");
  // Forbidden characters turn into blanks first, so the second pass can merge them with blanks
  // already there.
  s = core::text::strip(blanks.sub(unsafe.sub(s, " "), " "));
  return s.empty() ? "crawl" : s;
}

Json whole(const Json& v) {
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return nullptr;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer() || v.is_number_unsigned()) return v;
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // NaN and infinity have no integer value, so they are returned unchanged.
    if (std::isfinite(d)) return static_cast<int64_t>(std::trunc(d));
    return v;
  }
  if (v.is_string())
    if (auto n = core::text::parse_int(v.get_ref<const std::string&>())) return static_cast<int64_t>(*n);
  return v;
}

}  // namespace vekra_xlsx
