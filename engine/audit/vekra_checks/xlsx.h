// Reading one sheet of an XLSX workbook as text cells, stored values only
// (a formula cell gives the result saved with it), through core::xlsx.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vekra_checks {

// The rows after the first (headings) row of the named sheet, in sheet
// order, each its cells from column A as text (empty cells as ""); rows
// without cells are left out. Numbers are written in their shortest form
// ("3", "2.5"), truth values as "True"/"False". Throws core::Error when the
// file cannot be read as a workbook or has no sheet of that name.
std::vector<std::vector<std::string>> read_sheet(const std::filesystem::path& path, std::string_view sheet);

}  // namespace vekra_checks
