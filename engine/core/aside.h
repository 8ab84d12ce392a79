// A damaged file moved out of the way without losing any earlier one.
//
//   move_aside(path, suffix)   renames path to the first free name of
//                              "<path><suffix>", "<path><suffix>-2",
//                              "<path><suffix>-3"…
//
// A name that is taken is never written over (one taken meanwhile by another
// writer is passed over too, where the file system can rename without
// replacing). Thread-safe: no shared state.
#pragma once

#include <filesystem>
#include <string_view>

namespace core::fs {

// Returns the name the file (or folder) now has. Throws std::system_error
// when path cannot be moved (it is not there, the folder refuses).
std::filesystem::path move_aside(const std::filesystem::path& path, std::string_view suffix = ".broken");

}  // namespace core::fs
