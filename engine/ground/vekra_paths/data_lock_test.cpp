/*
 * Checks DataLock against real files in the temporary folder, using try_acquire on the same path
 * as the rival that must fail while the lock is held and succeed afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "vekra_paths/vekra_paths.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps parallel runs apart. The folder is removed and not made again, so a test
// starts without it.
fs::path fresh(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("vekra-data-lock-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(p);
  return p;
}

TEST(DataLock, MakesTheFolderAndExcludesOthersOfTheSameNameOnly) {
  // Two missing levels, so lock() has to create the parent as well.
  fs::path data = fresh("names") / "deeper";
  vekra_paths::DataLock lock(data.string(), "vekra-google-token");
  EXPECT_FALSE(fs::exists(data));  // making it touches nothing
  {
    std::lock_guard held(lock);
    EXPECT_EQ(lock.path(), (data / ".vekra-google-token.lock").string());
    EXPECT_FALSE(core::fs::FileLock::try_acquire(lock.path()).has_value());
    EXPECT_TRUE(core::fs::FileLock::try_acquire(data / ".vekra-bing-key.lock").has_value());
  }
  EXPECT_TRUE(core::fs::FileLock::try_acquire(lock.path()).has_value());
  // Releasing leaves the lock file in place, still empty.
  EXPECT_EQ(fs::file_size(lock.path()), 0u);
  fs::remove_all(data.parent_path());
}

TEST(DataLock, AFailingScopeLetsGo) {
  fs::path data = fresh("throw");
  vekra_paths::DataLock lock(data.string(), "memory");
  EXPECT_THROW(
      {
        std::lock_guard held(lock);
        throw std::runtime_error("scope failed");
      },
      std::runtime_error);
  EXPECT_TRUE(core::fs::FileLock::try_acquire(lock.path()).has_value());
  fs::remove_all(data);
}

}  // namespace
