// Reading export files into tables: the format is told by the file's bytes
// (gzip, zip archive or workbook, Clarity's JSON, an Excel 97 workbook, else
// CSV text), and each table keeps every row that holds anything.
#include <algorithm>
#include <system_error>

#include "core/charset.h"
#include "core/csv.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/text.h"
#include "core/xlsx.h"
#include "core/zip.h"
#include "vekra_clarity/vekra_clarity.h"
#include "vekra_dataimport/vekra_dataimport.h"

namespace vekra_dataimport {

namespace {

// Either kind of slash ends a folder, so "exports/Pages.csv" gives "Pages.csv". A path without one
// is returned whole, and a path that ends in one gives an empty string.
std::string last_component(sv path) {
  const size_t at = path.find_last_of("/\\");
  return std::string(at == sv::npos ? path : path.substr(at + 1));
}

// The length test comes first because the subtraction would wrap around for a text shorter than
// the ending.
bool ends_with_ci(sv s, sv end) {
  return s.size() >= end.size() && core::text::ascii_iequals(s.substr(s.size() - end.size()), end);
}

bool blank(sv s) { return s.empty() || core::text::is_space(s); }

// The gzip stream inflated, refused before any of it is held when it
// inflates past cap.
std::string inflate(const std::string& bytes, const std::string& name, size_t cap) {
  // The stream is read twice: this pass only adds up the piece sizes and stops at the first piece
  // that goes over, and gunzip builds the string afterwards. A total equal to cap still passes,
  // and a cap of 0 switches this count's limit off.
  size_t total = 0;
  bool over = false;
  core::gzip::inflate_stream(bytes, [&](sv piece) {
    total += piece.size();
    over = cap && total > cap;
    return !over;
  });
  if (over) throw core::Error("TooLarge", core::zip::too_large(name, cap));
  return core::gzip::gunzip(bytes, cap);
}

}  // namespace

std::string text_of(sv raw) { return core::charset::file_text(raw); }

void Grid::add_row(const std::vector<Cell>& cells) {
  // Stored before the cells are added, so it is the index the row's first cell is about to get. A
  // row without cells is kept with size 0.
  rows_.push_back(ends_.size());
  for (const auto& c : cells) {
    text_.append(c.text);
    ends_.push_back(text_.size());
    // The marks start with the first number cell, and resize fills in false for the cells before
    // it. If the third cell is the first number, ends_ holds 3, numbers_ grows to 2 and the push
    // makes it 3. From then on each cell adds its mark, so both vectors share one index.
    if (c.number || !numbers_.empty()) {
      numbers_.resize(ends_.size() - 1);
      numbers_.push_back(c.number);
    }
  }
}

Grid Grid::from_csv(std::string text, char delimiter) {
  Grid g;
  // At most one cell per delimiter and line end, so the offsets are laid
  // out once; room never written is never touched.
  size_t cells = 1, lines = 1;
  for (const char ch : text) {
    cells += ch == delimiter || ch == '\n' || ch == '\r';
    lines += ch == '\n' || ch == '\r';
  }
  g.ends_.reserve(cells);
  g.rows_.reserve(lines);
  // A kept cell is stored only as its end offset in text, and cell() takes the end before it as
  // its start, so the kept fields have to lie end to end in the buffer. A record that is all
  // blanks, or has no fields, leaves no offsets behind.
  core::csv::read_in_place(text, delimiter, [&](const std::vector<sv>& fields) {
    if (std::all_of(fields.begin(), fields.end(), blank)) return false;
    g.rows_.push_back(g.ends_.size());
    for (const sv f : fields) g.ends_.push_back(static_cast<size_t>(f.data() + f.size() - text.data()));
    return true;
  });
  // Moved only after reading, since the fields are views into text. The stored offsets count from
  // the buffer's start and so outlive the move.
  g.text_ = std::move(text);
  return g;
}

// Rows are compared cell by cell, text and number mark, because two arenas may differ in bytes
// that belong to no cell.
bool Grid::operator==(const Grid& o) const {
  if (size() != o.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    const Row a = (*this)[i], b = o[i];
    if (a.size() != b.size()) return false;
    for (size_t c = 0; c < a.size(); ++c)
      if (!(a[c] == b[c])) return false;
  }
  return true;
}

Grid csv_rows(std::string raw) {
  core::charset::to_file_text(raw);
  const std::string& text = raw;
  // The delimiter: the most frequent of comma, tab and semicolon in the
  // first three lines that hold something and are no comments.
  std::vector<std::string> sample;
  for (size_t at = 0; at < text.size() && sample.size() < 3;) {
    const std::string line = core::text::strip(core::text::next_line(text, at));
    if (!line.empty() && line[0] != '#') sample.push_back(line);
  }
  char delim = ',';
  size_t best = 0;
  for (char c : {',', '\t', ';'}) {
    size_t n = 0;
    // Quotes are not looked at here, so a comma inside a quoted cell counts as well.
    for (const auto& l : sample) n += static_cast<size_t>(std::count(l.begin(), l.end(), c));
    // Only a strictly higher count replaces the choice, so a tie goes to the earlier candidate and
    // a sample without delimiters stays with the comma. "a;b,c" has one of each and is split at
    // the comma.
    if (n > best) {
      best = n;
      delim = c;
    }
  }
  return Grid::from_csv(std::move(raw), delim);
}

std::vector<Table> xlsx_tables(sv data, sv name, size_t cap) {
  const std::string base = last_component(name);
  std::vector<Table> out;
  for (auto& sheet : core::xlsx::read(data, base, cap)) {
    Table t{base + " \xE2\x80\xBA " + sheet.title, {}};
    std::vector<std::string> texts;
    std::vector<Cell> cells;
    for (auto& row : sheet.rows) {
      texts.clear();
      bool any = false;
      for (auto& c : row.cells) {
        texts.push_back(c.text.empty() ? std::string() : core::text::strip(c.text));
        any = any || !texts.back().empty();
      }
      if (!any) continue;
      cells.clear();
      // A Cell only views its text, so the cells are made once texts is complete: a growing vector
      // could still move its strings.
      for (size_t i = 0; i < texts.size(); ++i) cells.push_back(Cell{texts[i], row.cells[i].number});
      t.rows.add_row(cells);
    }
    if (!t.rows.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::vector<Table> tables(const std::string& path, size_t cap) {
  std::string bytes = core::fs::read_file(path);
  std::string name = last_component(path);
  if (bytes.size() >= 2 && bytes[0] == '\x1F' && bytes[1] == '\x8B') {
    bytes = inflate(bytes, name, cap);
    // Cut after inflating, so the too-large error names the file as given. The unpacked bytes then
    // go through the checks below, which lets a gzipped zip or workbook through.
    if (ends_with_ci(name, ".gz")) name.resize(name.size() - 3);
  }
  if (bytes.rfind("PK\x03\x04", 0) == 0) {
    const auto names = core::zip::names(bytes, name);
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind("xl/", 0) == 0; }))
      return xlsx_tables(bytes, name, cap);
    auto keep = [](const std::string& n) {
      if (n.empty() || n.back() == '/' || n.find("__MACOSX") != std::string::npos) return false;
      return last_component(n).rfind(".", 0) != 0;
    };
    auto members = core::zip::read(bytes, keep, cap, name);
    // The order is by byte value over the full member path, so "Report.xlsx" comes before
    // "exports/Pages.csv".
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<Table> out;
    for (auto& m : members) {
      const std::string low = core::text::ascii_lower(m.name);
      // Inside an archive the ending decides, not the bytes, and members with other endings are
      // passed over.
      if (ends_with_ci(low, ".xlsx") || ends_with_ci(low, ".xlsm")) {
        for (auto& t : xlsx_tables(m.data, m.name, cap)) out.push_back(std::move(t));
      } else if (ends_with_ci(low, ".csv") || ends_with_ci(low, ".tsv") || ends_with_ci(low, ".txt")) {
        out.push_back(Table{last_component(m.name), csv_rows(std::move(m.data))});
      }
    }
    return out;
  }
  const size_t lead = bytes.find_first_not_of(" \t\n\v\f\r");
  if (lead != std::string::npos && (bytes[lead] == '[' || bytes[lead] == '{')) {
    const std::string text = text_of(bytes);
    Json value;
    bool parsed = true;
    try {
      value = core::json::parse_nested(text, 256);
    } catch (const core::json::ParseError&) {
      parsed = false;
    }
    if (parsed) {
      std::optional<std::vector<std::vector<std::string>>> grid;
      try {
        grid = vekra_clarity::table_of(value);
      } catch (const core::Error& e) {
        // A ValueError leaves grid unset and the file goes on to be read as CSV, as it does for
        // broken JSON or an empty grid. Errors of another kind reach the caller.
        if (e.kind() != "ValueError") throw;
      }
      if (grid && !grid->empty()) {
        Table t{name, {}};
        std::vector<Cell> row;
        for (const auto& r : *grid) {
          row.clear();
          for (const auto& c : r) row.push_back(Cell{c, false});
          t.rows.add_row(row);
        }
        std::vector<Table> out;
        out.push_back(std::move(t));
        return out;
      }
    }
  }
  if (bytes.rfind("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 0) == 0)
    throw Refusal(name +
                  " is an Excel 97 workbook (.xls), which Vekra does not read: save it as .xlsx or CSV, or export CSV");
  // Built in place: a braced list would copy the grid.
  std::vector<Table> out;
  // Whatever matched nothing above ends here, so even an empty file gives one table, with no rows.
  out.push_back(Table{name, csv_rows(std::move(bytes))});
  return out;
}

}  // namespace vekra_dataimport
