// What an import would make of a file, before it runs: the named reader
// that recognises it (shape A), the open question whether its first row
// holds the column names (shape B), or its table and column match (shape C).
// Where the generic reader would refuse, the answer shows the gap instead.
#include <algorithm>

#include "core/text.h"
#include "core/url.h"
#include "vekra_import/import_detail.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {

namespace {

Json first_cells(const std::vector<std::string>& row) {
  Json out = Json::array();
  for (size_t i = 0; i < row.size() && i < 12; ++i) out.push_back(row[i]);
  return out;
}

// The scheme, "://", the authority as written and "/" of an address.
Json site_of(const std::string& u) {
  auto p = core::url::split(u);
  if (!p) return nullptr;
  std::string s = p->scheme + "://";
  if (p->has_userinfo) s += p->userinfo + "@";
  s += p->host;
  if (p->has_port) s += ":" + p->port;
  return s + "/";
}

}  // namespace

Json preview(const std::string& path, const Json& override, const Opt& tool) {
  const Opt named = preset_of(override, tool);
  const std::optional<bool> hdr = header_of(override);
  RawRows raw = raw_rows(path);
  Opt found = named;
  if (!found)
    for (size_t i = 0; i < raw.size() && i < HEADER_ROWS && !found; ++i) found = detect_preset(raw[i]);
  const std::string file = base_name(path);

  if (!raw.empty() && !named) {
    if (const Opt rd = reader_of(raw.front())) {
      const auto& readers = READERS();
      auto r = std::find_if(readers.begin(), readers.end(), [&](const Reader& x) { return x.word == *rd; });
      return Json{{"file", file},           {"header", true}, {"first", first_cells(raw.front())},
                  {"rows", raw.size() - 1}, {"reader", *rd},  {"tool", std::string(r->name)}};
    }
  }
  bool header;
  if (hdr) {
    header = *hdr;
  } else if (found || known_header(raw)) {
    header = true;
  } else {
    return Json{{"file", file},
                {"header", nullptr},
                {"first", raw.empty() ? Json::array() : first_cells(raw.front())},
                {"rows", raw.size()}};
  }
  // The table from the rows already read: the same as reading the file again.
  const Table table = table_of(std::move(raw), header, found);
  std::vector<std::string> headers = table.names;
  if (table.empty()) headers.clear();
  if (header && !named) found = detect_preset(headers);
  ColumnMap m = match_columns(headers, override, found);
  if (!header) by_values(table, headers, m);
  const Opt dom = domain_column(headers, found);
  const Opt& url_col = column(m, "url");
  size_t urls = 0;
  Json site = nullptr;
  if (url_col && !url_col->empty()) {
    for (const auto& row : table.rows) {
      const std::string* c = table.get(row, *url_col);
      const std::string a = absolute(c ? core::text::strip(*c) : std::string(), table, row, dom);
      if (!a.starts_with("http://") && !a.starts_with("https://")) continue;
      if (urls++ == 0) site = site_of(a);
    }
  }
  Json first = Json::array();
  if (!table.empty()) {
    const auto& row = table.rows.front();
    for (size_t i = 0; i < table.names.size() && i < 12; ++i) first.push_back(*table.get(row, table.names[i]));
  }
  Json missing = Json::array();
  for (const char* f : {"url", "status"}) {
    const Opt& c = column(m, f);
    if (!c || c->empty()) missing.push_back(f);
  }
  const Preset* p = found ? preset(*found) : nullptr;
  const Opt& status_col = column(m, "status");
  Json note = nullptr;
  if ((!status_col || status_col->empty()) && p && !p->nostatus.empty()) note = std::string(p->nostatus);
  return Json{{"file", file},
              {"header", header},
              {"first", std::move(first)},
              {"rows", table.rows.size()},
              {"urls", urls},
              {"headers", headers},
              {"match", to_json(m)},
              {"missing", std::move(missing)},
              {"preset", found ? Json(*found) : Json(nullptr)},
              {"tool", p ? Json(std::string(p->name)) : Json(nullptr)},
              {"note", note},
              {"site", site}};
}

}  // namespace vekra_import
