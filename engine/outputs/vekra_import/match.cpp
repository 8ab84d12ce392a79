// Which tool made a table and which column holds which field: the preset
// the user named or the column names reveal, the column map by name (the
// user's mapping first, then the preset's names, then the generic ones) or,
// for a table without a header row, by the cells' values.
#include <algorithm>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "vekra_import/import_detail.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {

namespace {

// Maps the normalised name to the spelling in the file. "Title 1" and "title_1" share the key
// "title 1", so the one further right is kept.
std::unordered_map<std::string, std::string> by_key(const std::vector<std::string>& headers) {
  std::unordered_map<std::string, std::string> m;
  for (const auto& h : headers) m[key(h)] = h;  // the later of two alike wins
  return m;
}

std::unordered_set<std::string> key_set(const std::vector<std::string>& headers) {
  std::unordered_set<std::string> s;
  for (const auto& h : headers)
    if (!h.empty()) s.insert(key(h));
  return s;
}

// An empty signature must fail: all_of is true for an empty range, and such a preset would then
// match every table.
bool all_in(const std::vector<sv>& names, const std::unordered_set<std::string>& keys) {
  if (names.empty()) return false;
  return std::all_of(names.begin(), names.end(), [&](sv n) { return keys.count(key(n)) > 0; });
}

}  // namespace

std::string media_of(sv ctype) {
  // Without a semicolon find gives npos and substr takes the whole text. "Text/HTML;
  // charset=utf-8" gives "text/html".
  const size_t semi = ctype.find(';');
  return core::text::lower(core::text::strip(ctype.substr(0, semi)));
}

// A tool word that is a preset wins over "_preset" in the map. The last check drops a name from
// the map that no preset has.
Opt preset_of(const Json& override, const Opt& tool) {
  Opt candidate;
  if (tool && preset(*tool)) {
    candidate = tool;
  } else if (override.is_object()) {
    auto it = override.find("_preset");
    if (it != override.end() && it->is_string()) candidate = it->get<std::string>();
  }
  if (candidate && preset(*candidate)) return candidate;
  return std::nullopt;
}

Opt detect_preset(const std::vector<std::string>& headers, const Opt& only) {
  const auto keys = key_set(headers);
  const Preset* best = nullptr;
  size_t best_size = 0;
  for (const auto& p : PRESETS()) {
    if (only && !only->empty() && p.key != *only) continue;
    auto consider = [&](const std::vector<sv>& sig) {
      // The strict comparison makes the larger signature win and, between equal sizes, the preset
      // that stands earlier in PRESETS().
      if (sig.size() > best_size && all_in(sig, keys)) {
        best = &p;
        best_size = sig.size();
      }
    };
    consider(p.detect);
    for (const auto& a : p.alt) consider(a);
  }
  if (!best) return std::nullopt;
  return std::string(best->key);
}

// An unknown field gives a shared empty value, so the reference is valid even when the map has no
// such entry.
const Opt& column(const ColumnMap& m, sv field) {
  static const Opt none;
  for (const auto& [f, c] : m)
    if (f == field) return c;
  return none;
}

// Adds a missing field as unset, so the caller can always assign through the result.
Opt& column(ColumnMap& m, sv field) {
  for (auto& [f, c] : m)
    if (f == field) return c;
  m.emplace_back(std::string(field), std::nullopt);
  return m.back().second;
}

Json to_json(const ColumnMap& m) {
  Json j = Json::object();
  for (const auto& [f, c] : m) j[f] = c ? Json(*c) : Json(nullptr);
  return j;
}

// The result has one entry for each of FIELDS(), in that order, unset where no name matched.
ColumnMap match_columns(const std::vector<std::string>& headers, const Json& override, const Opt& preset_key) {
  const auto keyed = by_key(headers);
  const Preset* p = preset_key ? preset(*preset_key) : nullptr;
  ColumnMap m;
  for (const auto& f : FIELDS()) {
    std::vector<sv> candidates;
    if (p)
      for (const auto& own : p->fields)
        if (own.field == f.field) candidates.insert(candidates.end(), own.names.begin(), own.names.end());
    // The generic names follow the preset's own, so they serve only when none of those is in the
    // file.
    candidates.insert(candidates.end(), f.names.begin(), f.names.end());
    Opt found;
    for (sv c : candidates) {
      auto it = keyed.find(key(c));
      if (it != keyed.end()) {
        found = it->second;
        break;
      }
    }
    m.emplace_back(std::string(f.field), found);
  }
  // The user's mapping names columns exactly; a column the file lacks clears the field.
  if (override.is_object()) {
    for (auto it = override.begin(); it != override.end(); ++it) {
      // Keys that are no field are passed over, so the map can carry extra entries.
      if (!is_field(it.key())) continue;
      Opt c;
      if (it->is_string() && std::find(headers.begin(), headers.end(), it->get<std::string>()) != headers.end())
        c = it->get<std::string>();
      column(m, it.key()) = c;
    }
  }
  return m;
}

// Returns the header as the file spells it, because absolute() looks the cell up by that name.
Opt domain_column(const std::vector<std::string>& headers, const Opt& preset_key) {
  const Preset* p = preset_key ? preset(*preset_key) : nullptr;
  if (!p) return std::nullopt;
  const auto keyed = by_key(headers);
  for (sv c : p->domain) {
    auto it = keyed.find(key(c));
    if (it != keyed.end()) return it->second;
  }
  return std::nullopt;
}

std::string absolute(const std::string& u, const Table& t, const std::vector<std::string>& row, const Opt& dom) {
  if (!u.starts_with("/") || !dom) return u;
  const std::string* cell = t.get(row, *dom);
  if (!cell) return u;
  std::string d = core::text::strip(*cell);
  if (d.empty()) return u;
  while (!d.empty() && d.back() == '/') d.pop_back();
  if (d.starts_with("http://") || d.starts_with("https://")) return d + u;
  return "https://" + d + u;
}

// Takes the first code that is not part of a longer number: "404,301" gives 404, "200.0" gives
// 200, while "1200", "2000" and "12.200" give 0, which stands for no status.
int status_of(sv v) {
  static const core::regex::Regex CODE(R"((?<![\d.])([1-5]\d\d)(?:\.0+)?(?!\d))");
  auto m = CODE.search(v);
  if (!m) return 0;
  return std::stoi(m->group(1));
}

// The order of READERS() decides when a row satisfies two signatures.
Opt reader_of(const std::vector<std::string>& headers) {
  const auto keys = key_set(headers);
  for (const auto& r : READERS())
    if (all_in(r.signature, keys)) return std::string(r.word);
  return std::nullopt;
}

// Fills in only url and status, and only where they are unset or empty; a column already chosen
// stays. It changes m in place and returns it.
ColumnMap& by_values(const Table& table, const std::vector<std::string>& headers, ColumnMap& m) {
  static const core::regex::Regex CODE(R"([1-5]\d\d)");
  const size_t look = std::min(table.rows.size(), LOOK_ROWS);
  auto value = [&](size_t r, const std::string& h) {
    const std::string* c = table.get(table.rows[r], h);
    return c ? core::text::strip(*c) : std::string();
  };
  auto unset = [](const Opt& c) { return !c || c->empty(); };
  Opt& url = column(m, "url");
  if (unset(url)) {
    url.reset();
    for (const auto& h : headers) {
      size_t n = 0;
      for (size_t r = 0; r < look; ++r) {
        const std::string v = value(r, h);
        if (v.starts_with("http://") || v.starts_with("https://")) ++n;
      }
      // More than half of the rows looked at must hold an address: of 10 rows 5 are too few and 6
      // enough. With no rows 0 > 0 fails.
      if (2 * n > look) {
        url = h;
        break;
      }
    }
  }
  // Read again after the guess, so the status search passes over the url column whether it was
  // given or just found.
  const Opt url_col = column(m, "url");
  Opt& status = column(m, "status");
  if (unset(status)) {
    status.reset();
    for (const auto& h : headers) {
      if (url_col && h == *url_col) continue;
      if (look == 0) break;
      bool any = false, all = true;
      for (size_t r = 0; r < look && all; ++r) {
        const std::string v = value(r, h);
        // Blank cells neither help nor rule out a column, but one with nothing but blanks leaves
        // any false and is not taken.
        if (v.empty()) continue;
        any = true;
        // The whole cell must be a code, stricter than status_of: a single "200.0" or "OK" rules
        // the column out.
        all = CODE.fullmatch(v).has_value();
      }
      if (any && all) {
        status = h;
        break;
      }
    }
  }
  return m;
}

}  // namespace vekra_import
