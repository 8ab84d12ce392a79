/*
 * Keeps the lock as an optional FileLock: lock() fills it, and unlock() empties it, which destroys
 * the FileLock and so releases it.
 */
#include "vekra_paths/data_lock.h"

#include <filesystem>

namespace vekra_paths {

DataLock::DataLock(const std::string& data_dir, const std::string& name)
    : path_((std::filesystem::path(data_dir) / ("." + name + ".lock")).string()) {}

void DataLock::lock() {
  core::fs::ensure_dir(std::filesystem::path(path_).parent_path());
  held_ = core::fs::FileLock::acquire(path_);
}

void DataLock::unlock() { held_.reset(); }

}  // namespace vekra_paths
