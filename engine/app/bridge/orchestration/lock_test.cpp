/*
 * Checks that a named data lock creates its file in the data folder, keeps out a second process,
 * and is released when its scope fails. The contest is between real processes: holder() forks a
 * child that takes the lock, and marker files tell the parent how far the child has come.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/bridge/base/base.h"
#include "app/bridge/orchestration/test_support.h"

namespace {

using namespace orch_test;

// Gives up after about 5 seconds (500 times 10 ms) without an error, so the caller's own checks
// must notice a missing file.
void wait_for_file(const fs::path& p) {
  for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A child process that holds the named lock until it has written "released".
pid_t holder(const std::string& name, const fs::path& marks) {
  pid_t pid = ::fork();
  if (pid == 0) {
    bridge::data_lock lock(name);
    lock.lock();
    // Written only once the lock is held, so a parent that sees it knows that the lock is taken.
    core::fs::write_atomic(marks / "held", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Written before the unlock: whoever gets the lock next must find this file, which is what the
    // parent checks.
    core::fs::write_atomic(marks / "released", "");
    lock.unlock();
    // Ends the child here, without returning into the test or running the exit handlers copied
    // from the parent.
    _exit(0);
  }
  return pid;
}

TEST(DataLock, CreatesTheDataFolderAndAnEmptyFileThatStays) {
  Folders f("lock-new");
  fs::path data = fs::path(bridge::ctx().DATA) / "deeper";
  EnvVar d("VEKRA_DATA", data.string());
  context();
  {
    bridge::data_lock lock("memory");
    std::lock_guard held(lock);
    EXPECT_TRUE(fs::exists(data / ".memory.lock"));
  }
  EXPECT_TRUE(fs::exists(data / ".memory.lock"));
  EXPECT_EQ(fs::file_size(data / ".memory.lock"), 0u);
}

TEST(DataLock, ASecondProcessWaitsForTheSameNameOnly) {
  Folders f("lock-two");
  fs::path marks = vekra_test::fresh_dir("lock-marks");
  pid_t pid = holder("crawl-start", marks);
  wait_for_file(marks / "held");
  // Another name is free at once.
  auto other = core::fs::FileLock::try_acquire(fs::path(bridge::ctx().DATA) / ".memory.lock");
  EXPECT_TRUE(other.has_value());
  {
    bridge::data_lock lock("crawl-start");
    std::lock_guard held(lock);
    EXPECT_TRUE(fs::exists(marks / "released"));  // we only got it after the holder let go
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Zero means that the child reached its own _exit(0) and was not ended by a signal.
  EXPECT_EQ(status, 0);
}

TEST(DataLock, AFailingScopeReleasesTheLockAndKeepsItsError) {
  Folders f("lock-throw");
  EXPECT_THROW(
      {
        bridge::data_lock lock("follow");
        std::lock_guard held(lock);
        throw std::runtime_error("scope failed");
      },
      std::runtime_error);
  EXPECT_TRUE(core::fs::FileLock::try_acquire(fs::path(bridge::ctx().DATA) / ".follow.lock").has_value());
}

}  // namespace
