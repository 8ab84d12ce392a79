// CSV rows as spreadsheet and issue-tracker imports read them.
//
//   field(s)     s enclosed in double quotes, its double quotes doubled, when
//                it holds a comma, a double quote, a CR or a LF; else as is.
//   row(cells)   the fields joined by "," and ended by CR LF. Line feeds
//                inside a cell stay single LF characters.
//   guard(s)     crawled text that a spreadsheet would run as a formula
//                (beginning with =, +, - or @) with a leading apostrophe;
//                other text as is. URL columns are written unguarded.
//   BOM          the UTF-8 byte-order mark files for spreadsheets begin with.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core::csv {

std::string field(std::string_view s);
std::string row(const std::vector<std::string>& cells);
std::string guard(std::string_view s);
inline constexpr std::string_view BOM = "\xEF\xBB\xBF";

}  // namespace core::csv
