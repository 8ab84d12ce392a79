// Rows written one at a time in a view's format: CSV and JSON go out as
// each row comes, the table keeps the texts of its cells until finish (its
// widths come from all of them, so the caller bounds how many it hands in).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vekra_cli/vekra_cli.h"

namespace vekra_cli {

class RowWriter {
 public:
  RowWriter(const Columns& cols, std::string_view format, Sink& to) : cols_(cols), format_(format), to_(to) {}
  void add(const Json& row);
  void finish();

 private:
  const Columns& cols_;
  std::string format_;
  Sink& to_;
  bool started_ = false;
  std::vector<std::string> names_;  // CSV: the field names, fixed by the first row
  std::vector<std::vector<std::string>> cells_;  // table: the shown texts of its rows
  std::vector<size_t> widths_;                   // table: the widest text of each column
};

}  // namespace vekra_cli
