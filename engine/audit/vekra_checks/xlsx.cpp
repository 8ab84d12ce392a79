#include "vekra_checks/xlsx.h"

#include <system_error>

#include "core/errors.h"
#include "core/fs.h"
#include "core/xlsx.h"

namespace vekra_checks {

std::vector<std::vector<std::string>> read_sheet(const std::filesystem::path& path, std::string_view sheet) {
  std::string bytes;
  try {
    bytes = core::fs::read_file(path);
  } catch (const std::system_error& e) {
    throw core::Error("OSError", "cannot read the workbook " + path.string() + ": " + e.what());
  }
  auto sheets = core::xlsx::read(bytes, path.string(), core::zip::DEFAULT_CAP,
                                 [&](const std::string& title) { return title == sheet; });
  if (sheets.empty()) throw core::Error("KeyError", "Worksheet " + std::string(sheet) + " does not exist.");
  std::vector<std::vector<std::string>> out;
  bool first = true;
  for (auto& row : sheets.front().rows) {
    const bool heading = first && row.number == 1;
    first = false;
    if (heading || row.cells.empty()) continue;
    std::vector<std::string> vals;
    vals.reserve(row.cells.size());
    for (auto& c : row.cells) vals.push_back(std::move(c.text));
    out.push_back(std::move(vals));
  }
  return out;
}

}  // namespace vekra_checks
