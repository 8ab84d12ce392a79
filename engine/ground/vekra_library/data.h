// Helpers shared by the files of the check library module (not public).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_members.h"

namespace vekra_library {

using core::json::text_member;
using core::json::truthy;
// A shipped data file as UTF-8 JSON without a byte-order mark; none when it
// cannot be read or parsed.
std::optional<core::Json> read_data_file(const std::filesystem::path& path);
// The library's alias map (throws when the library lacks it), and the
// primary of an identifier in a given alias map.
const core::Json& aliases();
std::string primary_in(const core::Json& al, std::string_view cid);

}  // namespace vekra_library
