// The tables of the command-line tool and their CSV form.
#include <algorithm>

#include "core/csv.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "vekra_cli/vekra_cli.h"

namespace vekra_cli {

// Built on the first call and shared by reference afterwards; the language makes that first
// initialisation happen once even with concurrent callers.
const std::map<std::string, Columns>& COLS() {
  static const std::map<std::string, Columns> cols = {
      {"pages",
       {{"url", {"URL", "60"}},
        {"status", {"Status", "6"}},
        {"content_type", {"Type", "24"}},
        {"size", {"Bytes", "9"}},
        {"inlinks", {"Inlinks", "7"}},
        {"title", {"Title", "40"}}}},
      {"findings",
       {{"check_id", {"Check", "28"}},
        {"type", {"Type", "8"}},
        {"url", {"URL", "60"}},
        {"evidence", {"Evidence", "40"}}}},
      {"tickets",
       {{"state", {"State", "6"}},
        {"severity", {"Severity", "8"}},
        {"check_id", {"Check", "28"}},
        {"template", {"Page group", "24"}},
        {"urls", {"URLs", "6"}},
        {"summary", {"Summary", "50"}}}},
      {"alerts",
       {{"severity", {"Severity", "8"}},
        {"rule", {"Rule", "24"}},
        {"url", {"URL", "60"}},
        {"before", {"Before", "20"}},
        {"after", {"After", "20"}}}},
  };
  return cols;
}

const std::map<std::string, std::string>& SEV() {
  static const std::map<std::string, std::string> sev = {
      {"fail", "Fix"}, {"review", "Review"}, {"advisory", "Review"}, {"optional", "Optional"}};
  return sev;
}

std::string cell(const Json& v) {
  if (v.is_null()) return "";
  return core::json::text_form(v);
}

// With columns url, title and a first record holding depth, title, url, the header is url, title,
// depth. Later records add no columns, and without records the header stands alone.
std::string emit_text(const std::vector<Json>& records, const Columns& cols, std::string_view format) {
  if (format != "csv") throw core::Error("ValueError", "no table format " + std::string(format));
  std::vector<std::string> names;
  for (const auto& c : cols) names.push_back(c.key);
  if (!records.empty() && records.front().is_object())
    for (auto it = records.front().begin(); it != records.front().end(); ++it)
      if (std::find(names.begin(), names.end(), it.key()) == names.end()) names.push_back(it.key());
  std::string out = core::csv::row(names);
  // One buffer serves all records; the inner loop overwrites every slot, so no value carries over
  // from the previous row.
  std::vector<std::string> cells(names.size());
  for (const auto& r : records) {
    for (size_t i = 0; i < names.size(); ++i) {
      // is_object is tested before find, so a record that is no object becomes a row of empty
      // cells.
      auto it = r.is_object() ? r.find(names[i]) : r.end();
      cells[i] = r.is_object() && it != r.end() ? cell(*it) : "";
    }
    out += core::csv::row(cells);
  }
  return out;
}

void emit(const std::vector<Json>& records, const Columns& cols, std::string_view format, std::ostream& out) {
  // The whole text is built before the stream is touched, so an unknown format throws with nothing
  // written.
  const std::string text = emit_text(records, cols, format);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace vekra_cli
