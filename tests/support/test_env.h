// Test-side helpers shared by every test program: the per-process temporary
// root (HOME, XDG_*, VEKRA_DATA and VEKRA_RUNS already point into it) and
// fresh scratch folders below it.
#pragma once
#include <filesystem>
#include <string>

namespace vekra_test {
const std::filesystem::path& temp_root();
// A new empty folder below the temporary root, unique within the process.
std::filesystem::path fresh_dir(const std::string& name);
// The engine program built beside the tests.
inline const char* engine_bin() { return VEKRA_ENGINE_BIN; }
inline std::filesystem::path source_dir() { return VEKRA_SOURCE_DIR; }
}  // namespace vekra_test
