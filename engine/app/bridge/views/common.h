// Helpers the views' files share: reading JSON files, folder names of a
// property, the clock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/bridge/views/views.h"
#include "core/time.h"

namespace bridge::views::detail {

namespace fs = std::filesystem;

inline double now_of(const Env& env) { return env.now ? env.now() : core::time::now(); }

// DATA/kind/key; the kind folder itself for the empty key.
inline fs::path area_dir(const Env& env, const char* kind, const std::string& key) {
  fs::path p = fs::path(env.data) / kind;
  if (!key.empty()) p /= key;
  return p;
}

// A file's JSON, or none when it is missing, unreadable or no JSON.
std::optional<Json> read_json(const fs::path& path);

// The text of a member ("" when absent or null; other values in their JSON
// text form).
std::string text_of(const Json& obj, const char* key);

}  // namespace bridge::views::detail
