// The crawl folder of a run name, for the commands over one crawl.
#include <filesystem>

#include "core/errors.h"
#include "vekra_pages/vekra_pages.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_pages {

namespace fs = std::filesystem;

std::string crawl_folder_or_stop(const std::string& runs, const std::string& name) {
  // With the error code passed, a folder that cannot be looked at counts as holding no crawl
  // instead of throwing a filesystem error.
  auto folder = vekra_paths::run_folder(runs, name);
  std::error_code ec;
  if (!folder || !fs::is_regular_file(fs::path(*folder) / "crawl.sqlite", ec))
    throw core::ExitRequest("no crawl named " + name + " in runs/");
  return *folder;
}

std::string crawl_folder(const std::string& runs, const std::string& given) {
  std::error_code ec;
  // The test for a folder comes first, so a folder of that name in the working directory wins over
  // a run of the same name in runs.
  if (given.empty() || std::filesystem::is_directory(given, ec)) return given;
  if (given.find_first_of("/\\") != std::string::npos || runs.empty()) return given;
  const auto folder = vekra_paths::run_folder(runs, given);
  if (!folder || !std::filesystem::is_directory(*folder, ec)) return given;
  return *folder;
}

}  // namespace vekra_pages
