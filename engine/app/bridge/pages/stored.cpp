// The crawl folder of a run name, for the commands over one crawl.
#include <filesystem>

#include "app/bridge/base/names.h"
#include "app/bridge/pages/pages.h"
#include "core/errors.h"

namespace bridge {

namespace fs = std::filesystem;

std::string crawl_folder_or_stop(const std::string& name) {
  auto folder = run_folder(name);
  std::error_code ec;
  if (!folder || !fs::is_regular_file(fs::path(*folder) / "crawl.sqlite", ec))
    throw core::ExitRequest("no crawl named " + name + " in runs/");
  return *folder;
}

}  // namespace bridge
