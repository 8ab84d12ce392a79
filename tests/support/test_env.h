// Test-side helpers shared by every test program: the per-process temporary
// root (HOME, XDG_*, VEKRA_DATA and VEKRA_RUNS already point into it) and
// fresh scratch folders below it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vekra_test {
const std::filesystem::path& temp_root();
// A new empty folder below the temporary root, unique within the process.
std::filesystem::path fresh_dir(const std::string& name);
// The engine program built beside the tests.
inline const char* engine_bin() { return VEKRA_ENGINE_BIN; }
inline std::filesystem::path source_dir() { return VEKRA_SOURCE_DIR; }
// True when the golden and expected-output files are to be written anew
// instead of compared: VEKRA_REBASELINE=1, the one switch for every such
// test (review the difference before committing it).
// True in a build with AddressSanitizer: its shadow memory takes terabytes
// of address space and its quarantine keeps freed memory, so a limit on a
// process's address space or peak memory says nothing there.
inline constexpr bool address_sanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif
inline bool rebaseline() {
  const char* v = std::getenv("VEKRA_REBASELINE");
  return v && *v && std::string(v) != "0";
}
}  // namespace vekra_test
