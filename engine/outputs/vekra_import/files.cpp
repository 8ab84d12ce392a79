// Export files into tables: the name and bytes of what the user chose
// (gzip and zip unpacked, capped), their text, the raw rows of its one
// table, and the row maps under the header row that a preset recognises
// among the first rows.
#include <algorithm>

#include "core/charset.h"
#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/xlsx.h"
#include "core/zip.h"
#include "vekra_import/import_detail.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {

namespace {

bool ends_with(sv s, sv end) { return s.size() >= end.size() && s.substr(s.size() - end.size()) == end; }

// A row without cells counts as blank too, because all_of is true for an empty range.
bool blank_row(const RawRow& r) {
  return std::all_of(r.begin(), r.end(), [](const std::string& c) { return c.empty() || core::text::is_space(c); });
}

// Expects a name already in lower case; the endings are compared byte for byte.
bool is_workbook(const std::string& lower_name) {
  return std::any_of(XLSX.begin(), XLSX.end(), [&](sv e) { return ends_with(lower_name, e); });
}

// Picks the sheet with the most rows left after blank ones are dropped, so empty formatted rows do
// not help a sheet win. Cells are stripped here, whereas text_rows keeps the white space around a
// cell.
RawRows workbook_rows(sv bytes, const std::string& label, size_t cap) {
  RawRows best;
  for (auto& sheet : core::xlsx::read(bytes, label, cap)) {
    RawRows rows;
    for (auto& r : sheet.rows) {
      RawRow cells;
      cells.reserve(r.cells.size());
      for (auto& c : r.cells) cells.push_back(c.text.empty() ? std::string() : core::text::strip(c.text));
      if (!blank_row(cells)) rows.push_back(std::move(cells));
    }
    // A later sheet wins only with strictly more rows.
    if (rows.size() > best.size()) best = std::move(rows);
  }
  return best;
}

// The first n lines of the text, at the boundaries of Python's splitlines.
std::vector<sv> first_lines(sv text, size_t n) {
  std::vector<sv> out;
  // next_line moves at past the line it returns, which is why the loop has no step of its own.
  for (size_t at = 0; at < text.size() && out.size() < n;) out.push_back(core::text::next_line(text, at));
  return out;
}

// The bytes are decoded first, because the delimiter is counted in the decoded text and the CSV
// reader works on that same text.
RawRows text_rows(sv raw) {
  const std::string text = table_text(raw);
  const char delim = delimiter_of(text);
  auto records = core::csv::read(text, delim, CSV_FIELD_LIMIT);
  RawRows out;
  out.reserve(records.size());
  for (auto& r : records)
    if (!blank_row(r)) out.push_back(std::move(r));
  return out;
}

// A first-row cell that begins with a web address (white space allowed before it).
bool holds_url(const RawRow& row) {
  static const core::regex::Regex URL(R"(\s*https?://)");
  return std::any_of(row.begin(), row.end(), [](const std::string& c) { return URL.match(c).has_value(); });
}

}  // namespace

// A path without a slash comes back whole.
std::string base_name(sv path) {
  const size_t at = path.find_last_of('/');
  return std::string(at == sv::npos ? path : path.substr(at + 1));
}

// Counts each candidate in the first two lines and takes the most frequent. A tie keeps the
// earlier one in the order comma, tab, semicolon, and text with none gives a comma. "a;b;c" over
// "1,5;2;3" has four semicolons and one comma, so the semicolon wins.
char delimiter_of(sv text) {
  char delim = ',';
  size_t best = 0;
  const auto lines = first_lines(text, 2);
  for (char c : {',', '\t', ';'}) {
    size_t n = 0;
    for (sv l : lines) n += static_cast<size_t>(std::count(l.begin(), l.end(), c));
    if (n > best) {
      best = n;
      delim = c;
    }
  }
  return delim;
}

// Brings column titles to one form for comparison: "Status_Code" and "status code" both become
// "status code", and "H1-1" becomes "h1 1". The dated prefix must go first, since its dots would
// be blanks after the substitution. The last strip removes blanks left by punctuation at the ends.
std::string key(sv s) {
  static const core::regex::Regex DATED(R"(^crawl\.\d{8}\.)");
  static const core::regex::Regex NON_WORD(R"([\W_]+)");
  std::string t = core::text::strip(s);
  if (auto m = DATED.match(t)) t = t.substr(static_cast<size_t>(m->end()));
  t = core::text::lower(t);
  t = NON_WORD.sub(t, " ");
  return core::text::strip(t);
}

std::string table_text(sv raw) { return core::charset::file_text(raw); }

// Content stays empty for a file that is neither gzip nor zip, which tells raw_rows to read it
// itself. The returned name is that of the unpacked file, because its ending decides the format.
Unpacked unpack(const std::string& path, size_t cap) {
  const std::string low = core::text::ascii_lower(path);
  if (ends_with(low, ".gz")) {
    const std::string bytes = core::fs::read_file(path);
    try {
      return {path.substr(0, path.size() - 3), core::gzip::gunzip(bytes, cap)};
    } catch (const core::Error& e) {
      // Only the size error is reworded to name the file and the cap; others pass through
      // unchanged.
      if (e.kind() != "TooLarge") throw;
      throw core::Error("TooLarge", core::zip::too_large(base_name(path), cap));
    }
  }
  if (ends_with(low, ".zip")) {
    const std::string bytes = core::fs::read_file(path);
    const std::string label = base_name(path);
    // Points into entries, so that vector must stay alive and unchanged until read_entry has run.
    const core::zip::Entry* best = nullptr;
    const auto entries = core::zip::directory(bytes, label);
    for (const auto& e : entries) {
      if (e.folder || e.name.starts_with("__MACOSX")) continue;
      const std::string n = core::text::lower(e.name);
      if (!(ends_with(n, ".csv") || ends_with(n, ".tsv") || ends_with(n, ".txt") || is_workbook(n))) continue;
      // The largest table file is taken; of two equal sizes the first in the archive's directory
      // stays.
      if (!best || e.size > best->size) best = &e;
    }
    if (!best) throw core::ExitRequest(label + " holds no CSV, TSV or Excel file");
    return {best->name, core::zip::read_entry(bytes, *best, cap, label)};
  }
  return {path, std::nullopt};
}

RawRows raw_rows(const std::string& path, size_t cap) {
  Unpacked u = unpack(path, cap);
  const std::string low = core::text::lower(u.name);
  // ".xlsx" does not end in ".xls", so newer workbooks pass this test. It comes before the read
  // below, so a plain .xls is refused without loading it.
  if (ends_with(low, ".xls"))
    throw core::ExitRequest(base_name(path) +
                            " is an Excel 97 workbook (.xls), which Vekra does not read: open it in Excel, Numbers or "
                            "LibreOffice and save it as .xlsx or CSV");
  if (!u.content) u.content = core::fs::read_file(path);
  if (is_workbook(low)) return workbook_rows(*u.content, base_name(u.name), cap);
  return text_rows(*u.content);
}

// A row that holds a web address is data, whatever its other cells say. Otherwise it needs a known
// reader or a cell that maps to "url".
bool names_columns(const RawRow& row) {
  if (holds_url(row)) return false;
  if (reader_of(row)) return true;
  const ColumnMap m = match_columns(row);
  const Opt& url = column(m, "url");
  return url && !url->empty();
}

// Two passes, so a preset match in a later row beats a mere column-name match in an earlier one.
std::optional<size_t> known_header(const RawRows& rows) {
  for (size_t i = 0; i < rows.size() && i < HEADER_ROWS; ++i)
    if (detect_preset(rows[i])) return i;
  for (size_t i = 0; i < rows.size() && i < HEADER_ROWS; ++i)
    if (names_columns(rows[i])) return i;
  return std::nullopt;
}

// Falls back to row 0 when nothing matches, so table_of always gets a valid index for a table with
// rows.
size_t header_at(const RawRows& rows, const Opt& preset) {
  for (size_t i = 0; i < rows.size() && i < HEADER_ROWS; ++i)
    if (detect_preset(rows[i], preset)) return i;
  // Without a preset, the first row that names an address column by the
  // import's own column names (the tools that have no preset).
  if (!preset || preset->empty())
    for (size_t i = 0; i < rows.size() && i < HEADER_ROWS; ++i)
      if (names_columns(rows[i])) return i;
  return 0;
}

// Gives null for an unknown column and for a row too short to reach it. The pointer leads into row
// and is valid only as long as that row is.
const std::string* Table::get(const std::vector<std::string>& row, const std::string& name) const {
  auto it = col.find(name);
  return it == col.end() || it->second >= row.size() ? nullptr : &row[it->second];
}

Table table_of(RawRows raw, std::optional<bool> header, const Opt& preset) {
  Table t;
  if (raw.empty()) return t;
  // The caller's choice wins; without one, a first row holding a web address means there is no
  // header.
  const bool has_header = header ? *header : !holds_url(raw.front());
  size_t width = 0;
  size_t first = 0;
  if (has_header) {
    const size_t i = header_at(raw, preset);
    const RawRow& head = raw[i];
    width = head.size();
    std::unordered_map<std::string, int> seen;
    for (size_t j = 0; j < head.size(); ++j) {
      std::string name = core::text::strip(head[j]);
      if (name.empty()) name = "Column " + std::to_string(j + 1);
      // Titles "Title", "", "Title" become "Title", "Column 2" and "Title (2)", so each stays
      // reachable by name.
      const int n = ++seen[name];
      if (n > 1) name += " (" + std::to_string(n) + ")";
      // A renamed column may meet a title the file wrote itself: the later column wins.
      if (t.col.emplace(name, j).second) t.names.push_back(name);
      else t.col[name] = j;
    }
    // Rows above the header, such as a report title, are left out of the table.
    first = i + 1;
  } else {
    for (const auto& r : raw) width = std::max(width, r.size());
    for (size_t j = 0; j < width; ++j) {
      t.names.push_back("Column " + std::to_string(j + 1));
      t.col[t.names.back()] = j;
    }
  }
  t.rows.reserve(raw.size() - first);
  for (size_t k = first; k < raw.size(); ++k) {
    RawRow& r = raw[k];
    // Every row gets exactly width cells: short ones are filled with empty text, longer ones lose
    // the cells beyond the header.
    r.resize(width);
    t.rows.push_back(std::move(r));
  }
  return t;
}

Table open_table(const std::string& path, std::optional<bool> header, const Opt& preset) {
  return table_of(raw_rows(path), header, preset);
}

// Has three answers: true, false, or none when "_header" is absent or null, in which case table_of
// judges by the first row.
std::optional<bool> header_of(const Json& override) {
  if (!override.is_object() || override.empty()) return std::nullopt;
  auto it = override.find("_header");
  if (it == override.end() || it->is_null()) return std::nullopt;
  return core::json::truthy(*it);
}

}  // namespace vekra_import
