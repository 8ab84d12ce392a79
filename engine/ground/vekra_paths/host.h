// The machine as the platform rules see it: one seam for the environment,
// the home folder, the disk, outside programs, the clock and the few
// Windows-only system calls. host() is this machine; tests hand the rules a
// FakeHost (fake_host.h) to run the Windows and macOS branches here.
//
// The real host is safe to use from any thread, except that setenv must only
// be called while a single thread runs (start-up), as with the C library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vekra_paths {

enum class Os { Windows, Linux, Mac };

#if defined(_WIN32)
inline constexpr Os OS = Os::Windows;
#elif defined(__linux__)
inline constexpr Os OS = Os::Linux;
#else
inline constexpr Os OS = Os::Mac;
#endif

// What an outside program left behind. `code` is its exit status, or minus
// the signal number that ended it; `timed_out` is true when it was stopped at
// its time limit.
struct Ran {
  int code = 0;
  std::string out;
  std::string err;
  bool timed_out = false;
};

class Host {
 public:
  virtual ~Host() = default;

  virtual Os os() const = 0;

  // An environment variable; nullopt when it is absent (an empty value is
  // present). On Windows names match without regard to case.
  virtual std::optional<std::string> getenv(const std::string& name) const = 0;
  virtual void setenv(const std::string& name, const std::string& value) = 0;

  // The current user's home folder and the current working folder.
  virtual std::string home() const = 0;
  virtual std::string cwd() const = 0;

  // The disk. Every question answers false (or nothing) for a path that
  // cannot be examined.
  virtual bool exists(const std::string& path) const = 0;
  virtual bool is_dir(const std::string& path) const = 0;
  virtual bool is_file(const std::string& path) const = 0;        // a regular file
  virtual bool is_executable(const std::string& path) const = 0;  // a regular file we may run
  // Entry names in the order the folder lists them; empty on any failure.
  virtual std::vector<std::string> list_dir(const std::string& path) const = 0;
  // Entry names as list_dir gives them; a folder that cannot be listed
  // throws std::system_error naming the path and the reason.
  virtual std::vector<std::string> list_dir_or_throw(const std::string& path) const = 0;
  // Renames a file or folder; false on any failure.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  virtual std::optional<std::string> read_file(const std::string& path) const = 0;

  // Runs argv directly (never through a shell), output captured as text,
  // `stdin_data` as its whole standard input. `timeout` is in seconds; 0 means
  // no limit. Throws when the program cannot be started.
  virtual Ran run(const std::vector<std::string>& argv, double timeout,
                  const std::string& stdin_data = "") = 0;

  // The wall clock: seconds since 1970.
  virtual double now() const = 0;

  // Windows: the raw (unexpanded) Downloads value of the user's shell
  // folders in the registry; nullopt on any error or elsewhere.
  virtual std::optional<std::string> registry_downloads() const = 0;
  // Windows: milliseconds since the system started (GetTickCount64);
  // nullopt when unavailable or elsewhere.
  virtual std::optional<std::uint64_t> tick_count_ms() const = 0;
};

// This machine.
Host& host();

}  // namespace vekra_paths
