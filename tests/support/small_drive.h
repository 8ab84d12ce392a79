// Drives that refuse writes. on_small_drive: fn runs in a child process of its own, in a mount
// namespace of its own where `dir` is a fresh tmpfs of `bytes` bytes, so its
// writes meet ENOSPC as they would on a full disk, and nothing outside the
// child sees the mount. The child's exit status comes back (fn's value, or
// 128 + a signal); SMALL_DRIVE_UNAVAILABLE when no namespace or mount can be
// made here (the test then skips). on_read_only: the same with `dir` bound
// read-only onto itself, as a folder on a read-only drive.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace vekra_test {

inline constexpr int SMALL_DRIVE_UNAVAILABLE = 77;

namespace small_drive_detail {

inline int in_namespace(const std::function<bool()>& mount_it, const std::function<int()>& fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (::unshare(flags) != 0) ::_exit(SMALL_DRIVE_UNAVAILABLE);
    // Mounts made here stay here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(SMALL_DRIVE_UNAVAILABLE);
    if (!mount_it()) ::_exit(SMALL_DRIVE_UNAVAILABLE);
    int rc = 99;
    try {
      rc = fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "on a refusing drive: %s\n", e.what());
    }
    std::fflush(nullptr);
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace small_drive_detail

inline int on_small_drive(const std::filesystem::path& dir, size_t bytes, const std::function<int()>& fn) {
  std::filesystem::create_directories(dir);
  const std::string size = "size=" + std::to_string(bytes);
  return small_drive_detail::in_namespace([&] { return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0; },
                                          fn);
}

inline int on_read_only(const std::filesystem::path& dir, const std::function<int()>& fn) {
  return small_drive_detail::in_namespace(
      [&] {
        return ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      },
      fn);
}

}  // namespace vekra_test
