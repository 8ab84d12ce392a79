// Helpers the module's files share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"

namespace vekra_online_sync::detail {

// Writes text to target + suffix, closes it and renames it over target.
void replace_file(const std::filesystem::path& target, const std::string& suffix, std::string_view text);
// Writes text straight to path.
void write_file(const std::filesystem::path& path, std::string_view text);
// false, null, 0, "", [] and {} are false-valued.
bool truthy(const core::Json& v);
// o[key] when o is an object holding it, else null.
const core::Json& member(const core::Json& o, std::string_view key);
[[noreturn]] void say(const std::string& sentence);
// A data part that cannot be read exactly, on this computer or in the
// account: the sync run leaves that part alone and goes on with the others.
struct PartStop : core::ExitRequest {
  explicit PartStop(const std::string& sentence) : core::ExitRequest(sentence) {}
};

}  // namespace vekra_online_sync::detail
