// A named exclusive lock shared by the engine processes of one data folder:
// the file "." + name + ".lock" in that folder, held with flock. Making one
// touches nothing; lock() creates the folder and the file and waits for the
// lock; unlock() (or the destruction) lets it go. It meets the standard
// Lockable requirements, so std::lock_guard and std::unique_lock hold it.
// A process that dies lets go of its locks with its open files.
//
// Thread-safety: one DataLock belongs to one thread; two DataLock objects of
// the same name in one process exclude each other as two processes do.
#pragma once

#include <optional>
#include <string>

#include "core/fs.h"

namespace vekra_paths {

class DataLock {
 public:
  DataLock(const std::string& data_dir, const std::string& name);
  void lock();
  void unlock();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<core::fs::FileLock> held_;
};

}  // namespace vekra_paths
