// CSV rows as spreadsheet and issue-tracker imports read them.
//
//   field(s)     s enclosed in double quotes, its double quotes doubled, when
//                it holds a comma, a double quote, a CR or a LF; else as is.
//                Its text first goes through core::text::file_text: tabs
//                and line breaks stay, other controls show as symbols, the
//                bidirectional overrides as U+FFFD.
//   row(cells)   the fields joined by "," and ended by CR LF. Line feeds
//                inside a cell stay single LF characters.
//   guard(s)     crawled text that a spreadsheet would run as a formula
//                (beginning with =, +, -, @, a tab or a CR) with a leading
//                apostrophe;
//                other text as is. URL columns are written unguarded.
//   sheet_row(cells)  the row of a CSV meant to be opened in a spreadsheet:
//                each cell marked as text from outside (a crawled page, an
//                imported file) goes through guard, the others (URLs,
//                numbers, the system's own words) are written as they are.
//                Every spreadsheet CSV writes its rows through it; a CSV
//                made for another program (one that reads cells as plain
//                values) writes row() and says why.
//   BOM          the UTF-8 byte-order mark files for spreadsheets begin with.
//
//   read(text, d)  the records of a CSV text, as spreadsheets write them:
//                fields split at the one-character delimiter d (a comma,
//                a semicolon, a tab ...); a field that begins with a
//                double quote runs to the closing quote, delimiters and
//                line breaks inside it kept and "" read as one quote
//                (text after the closing quote is kept as written); an
//                unclosed quote runs to the end of the text. CR LF, LF or
//                CR ends a record; a leading byte-order mark is skipped;
//                blank lines give no record. A record keeps the fields it
//                has: a short record is short, the caller pads it.
//                A field longer than field_limit characters ends the read
//                with core::Error "csv.Error".
//   read_in_place(text, d, record)  the same records, read without a copy:
//                each field's text is moved to the front of `text` (a field
//                never grows, so writing stays behind reading) and `record`
//                gets the record's fields as views into it. A record the
//                callback keeps (returns true) stays where it is, so its
//                views hold until `text` changes; one it drops gives its
//                room to the next. Afterwards `text` is cut to the kept
//                fields, laid end to end in the order read.
// Pure and thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core::csv {

std::string field(std::string_view s);
std::string row(const std::vector<std::string>& cells);
std::string guard(std::string_view s);
struct Cell {
  std::string text;
  bool outside = false;  // text from a crawled page or an import: guarded
};
std::string sheet_row(const std::vector<Cell>& cells);
inline constexpr std::string_view BOM = "\xEF\xBB\xBF";

std::vector<std::vector<std::string>> read(std::string_view text, char delimiter = ',',
                                           size_t field_limit = std::string::npos);
using Record = std::function<bool(const std::vector<std::string_view>& fields)>;
void read_in_place(std::string& text, char delimiter, const Record& record, size_t field_limit = std::string::npos);

}  // namespace core::csv
