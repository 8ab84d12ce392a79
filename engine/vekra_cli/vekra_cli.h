// The command-line tool's tables: the columns of each table it prints, the
// word shown for each severity, and the writer of a table's records.
//
//   COLS    table name -> its columns; a column is its record key followed
//           by the display values the terminal form shows (CSV uses the key)
//   SEV     severity -> word: fail Fix, review and advisory Review,
//           optional Optional
//   emit    records as CSV: the column keys, then every other field of the
//           first record in its order, each once; a field outside these is
//           dropped, a missing one is an empty cell; CR LF line ends
//
// Pure; safe from any thread.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vekra_cli {

using core::Json;

struct Column {
  std::string key;
  std::vector<std::string> display;  // heading, then width
};
using Columns = std::vector<Column>;

const std::map<std::string, Columns>& COLS();
const std::map<std::string, std::string>& SEV();

// One cell's text: null as empty, a text as itself, anything else as
// Python's str() writes it.
std::string cell(const Json& v);

// Writes the records in `format` ("csv") to out. Throws core::Error for
// another format.
void emit(const std::vector<Json>& records, const Columns& cols, std::string_view format, std::ostream& out);
// The same into a text, for a writer that writes the file in one piece.
std::string emit_text(const std::vector<Json>& records, const Columns& cols, std::string_view format);

}  // namespace vekra_cli
