#include "core/csv.h"

#include "core/errors.h"

namespace core::csv {

std::string field(std::string_view s) {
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

std::vector<std::vector<std::string>> read(std::string_view s, char delimiter, size_t field_limit) {
  if (s.substr(0, BOM.size()) == BOM) s.remove_prefix(BOM.size());
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cur;
  // `started` is true once the record holds anything, an empty quoted field
  // or a delimiter included, so that only truly blank lines are skipped.
  bool quoted = false, started = false, at_field_start = true;
  auto end_field = [&] {
    if (cur.size() > field_limit)
      throw core::Error("csv.Error", "field larger than field limit (" + std::to_string(field_limit) + ")");
    row.push_back(std::move(cur));
    cur.clear();
    at_field_start = true;
  };
  auto end_record = [&] {
    if (started || !cur.empty()) {
      end_field();
      rows.push_back(std::move(row));
    }
    row.clear();
    cur.clear();
    started = false;
    at_field_start = true;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (quoted) {
      if (ch != '"') {
        cur += ch;
      } else if (i + 1 < s.size() && s[i + 1] == '"') {
        cur += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (ch == delimiter) {
      end_field();
      started = true;
    } else if (ch == '\n' || ch == '\r') {
      if (ch == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      end_record();
    } else if (ch == '"' && at_field_start) {
      quoted = true;
      started = true;
      at_field_start = false;
    } else {
      cur += ch;
      started = true;
      at_field_start = false;
    }
  }
  end_record();
  return rows;
}

}  // namespace core::csv
