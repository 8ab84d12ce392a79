#include "core/csv.h"

#include "core/errors.h"
#include "core/text.h"

namespace core::csv {

std::string field(std::string_view raw) {
  // A cell never carries a control character or a bidirectional override
  // into the file (core::text::file_text); its line breaks and tabs stay.
  std::string cleaned;
  std::string_view s = raw;
  if (core::text::file_text_changes(raw)) s = cleaned = core::text::file_text(raw);
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string row(const std::vector<std::string>& cells) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ',';
    out += field(cells[i]);
  }
  out += "\r\n";
  return out;
}

std::string guard(std::string_view s) {
  if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r'))
    return "'" + std::string(s);
  return std::string(s);
}

std::string sheet_row(const std::vector<Cell>& cells) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ',';
    out += field(cells[i].outside ? guard(cells[i].text) : cells[i].text);
  }
  out += "\r\n";
  return out;
}

void read_in_place(std::string& s, char delimiter, const Record& record, size_t field_limit) {
  // Reading at r, writing at w <= r: the current field is s[start, w), the
  // current record begins at s[rec, ...).
  const size_t n = s.size();
  size_t r = s.compare(0, BOM.size(), BOM) == 0 ? BOM.size() : 0;
  size_t w = 0, start = 0, rec = 0;
  char* const p = s.data();
  std::vector<std::string_view> fields;
  // `started` is true once the record holds anything, an empty quoted field
  // or a delimiter included, so that only truly blank lines are skipped.
  bool quoted = false, started = false, at_field_start = true;
  auto end_field = [&] {
    if (w - start > field_limit)
      throw core::Error("csv.Error", "field larger than field limit (" + std::to_string(field_limit) + ")");
    fields.emplace_back(p + start, w - start);
    start = w;
    at_field_start = true;
  };
  auto end_record = [&] {
    if (started || w > start) {
      end_field();
      if (!record(fields)) w = rec;
    } else {
      w = rec;
    }
    fields.clear();
    start = rec = w;
    started = false;
    at_field_start = true;
  };
  for (; r < n; ++r) {
    const char ch = p[r];
    if (quoted) {
      if (ch != '"') {
        p[w++] = ch;
      } else if (r + 1 < n && p[r + 1] == '"') {
        p[w++] = '"';
        ++r;
      } else {
        quoted = false;
      }
      continue;
    }
    if (ch == delimiter) {
      end_field();
      started = true;
    } else if (ch == '\n' || ch == '\r') {
      if (ch == '\r' && r + 1 < n && p[r + 1] == '\n') ++r;
      end_record();
    } else if (ch == '"' && at_field_start) {
      quoted = true;
      started = true;
      at_field_start = false;
    } else {
      p[w++] = ch;
      started = true;
      at_field_start = false;
    }
  }
  end_record();
  s.resize(w);
}

std::vector<std::vector<std::string>> read(std::string_view text, char delimiter, size_t field_limit) {
  std::string buf(text);
  std::vector<std::vector<std::string>> rows;
  read_in_place(
      buf, delimiter,
      [&rows](const std::vector<std::string_view>& fields) {
        rows.emplace_back(fields.begin(), fields.end());
        return false;
      },
      field_limit);
  return rows;
}

}  // namespace core::csv
