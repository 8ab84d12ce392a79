// Entry of every test program. Before any test runs, HOME, the XDG folders,
// VEKRA_DATA and VEKRA_RUNS point into a fresh temporary folder, so no test
// ever reads or writes the user's own folders (browsers, keyrings and the
// engine all write below HOME), and crawls keep no free-disk floor unless a
// test sets one. The folder is removed at exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace vekra_test {
namespace {
fs::path g_root;
}

const fs::path& temp_root() { return g_root; }

fs::path fresh_dir(const std::string& name) {
  static int counter = 0;
  fs::path p = g_root / "t" / (name + "-" + std::to_string(++counter));
  fs::create_directories(p);
  return p;
}
}  // namespace vekra_test

int main(int argc, char** argv) {
  std::string tmpl = (fs::temp_directory_path() / "vekra-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 99;
  vekra_test::g_root = tmpl;
  const fs::path& root = vekra_test::g_root;
  for (const char* d : {"home", "xdg/config", "xdg/data", "xdg/cache", "xdg/runtime", "data", "runs"})
    fs::create_directories(root / d);
  chmod((root / "xdg/runtime").c_str(), 0700);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "xdg/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "xdg/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "xdg/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "xdg/runtime").c_str(), 1);
  setenv("VEKRA_DATA", (root / "data").c_str(), 1);
  setenv("VEKRA_RUNS", (root / "runs").c_str(), 1);
  // No free-disk floor unless a test sets one: a crawl of the farm must not
  // refuse to start because this machine's disk is nearly full.
  setenv("VEKRA_DISK_STOP_BYTES", "0", 0);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (!std::getenv("VEKRA_KEEP_TEST_TMP")) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return rc;
}
