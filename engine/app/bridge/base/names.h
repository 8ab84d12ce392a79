// Crawl names and labels (vekra_paths/names.h), and the crawl folder a run
// name names inside this process's crawls folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vekra_paths/vekra_paths.h"

namespace bridge {

using vekra_paths::host_of;
using vekra_paths::hostname;
using vekra_paths::label;
using vekra_paths::unpad;
using vekra_paths::us_time;
using vekra_paths::valid_run_name;

// vekra_paths::run_folder inside the crawls folder of the context (ctx().RUNS).
std::optional<std::string> run_folder(std::string_view run);

}  // namespace bridge
