// A scripted machine for tests: any Os, an environment map, a disk made of
// path sets, canned program runs and a fixed clock. Every program run is
// recorded in `runs`. Not for product code.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/text.h"
#include "vekra_paths/host.h"

namespace vekra_paths {

// One recorded run, held by value, so a test can still check the arguments, time limit and input
// after the call that made them has returned.
struct FakeRun {
  std::vector<std::string> argv;
  double timeout;
  std::string stdin_data;
};

class FakeHost : public Host {
 public:
  // The home and working folders are only strings chosen by platform, such as /home/u and /work
  // for Linux. They are not put in `dirs`, so is_dir(home()) is false until a test adds the
  // folder.
  explicit FakeHost(Os os) : os_(os) {
    home_ = os == Os::Windows ? "C:\\Users\\u" : os == Os::Mac ? "/Users/u" : "/home/u";
    cwd_ = os == Os::Windows ? "C:\\work" : "/work";
  }

  Os os_;
  std::map<std::string, std::string> env;
  std::string home_, cwd_;
  // Paths match as exact strings and imply no parents: with "/a/b" in `dirs`, "/a" still does not
  // exist.
  std::set<std::string> dirs, files, executables;
  std::map<std::string, std::vector<std::string>> listings;
  std::map<std::string, std::string> contents;
  // Answers each program run; unset means the program cannot be started.
  std::function<Ran(const FakeRun&)> runner;
  std::vector<FakeRun> runs;
  double clock = 1'700'000'000.0;
  std::optional<std::string> registry;
  std::optional<std::uint64_t> ticks;
  // Folders whose listing fails, renames asked for, and a switch that makes
  // every rename fail.
  std::set<std::string> unlistable;
  std::vector<std::pair<std::string, std::string>> renames;
  bool refuse_rename = false;

  Os os() const override { return os_; }

  std::optional<std::string> getenv(const std::string& name) const override {
    auto it = find_env(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  void setenv(const std::string& name, const std::string& value) override {
    auto it = find_env(name);
    // The old entry goes first because on Windows it may be spelled differently. Setting PATH over
    // Path would otherwise leave both in the map, and find_env would return whichever sorts first.
    if (it != env.end()) env.erase(it);
    env[name] = value;
  }
  void unsetenv(const std::string& name) {
    auto it = find_env(name);
    if (it != env.end()) env.erase(it);
  }

  std::string home() const override { return home_; }
  std::string cwd() const override { return cwd_; }

  bool exists(const std::string& p) const override { return is_dir(p) || is_file(p); }
  bool is_dir(const std::string& p) const override { return dirs.count(p) > 0; }
  bool is_file(const std::string& p) const override {
    // Giving a path contents or marking it executable is enough to make it a file; it need not be
    // added to `files` too.
    return files.count(p) || contents.count(p) || executables.count(p);
  }
  bool is_executable(const std::string& p) const override { return executables.count(p) > 0; }
  std::vector<std::string> list_dir(const std::string& p) const override {
    // Listings are set by hand and are not derived from `dirs` or `files`.
    auto it = listings.find(p);
    return it == listings.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::string> list_dir_or_throw(const std::string& p) const override {
    if (unlistable.count(p))
      throw std::system_error(std::make_error_code(std::errc::permission_denied), "cannot list " + p);
    return list_dir(p);
  }
  // Moves the folder (and everything listed under it) to its new name.
  bool rename(const std::string& from, const std::string& to) override {
    // Recorded before the checks, so a refused rename shows up in `renames` as well.
    renames.emplace_back(from, to);
    if (!dirs.count(from) || exists(to) || refuse_rename) return false;
    std::set<std::string> moved;
    for (const auto& d : dirs)
      moved.insert(d == from || d.rfind(from + sep(), 0) == 0 ? to + d.substr(from.size()) : d);
    dirs = std::move(moved);
    return true;
  }
  std::optional<std::string> read_file(const std::string& p) const override {
    auto it = contents.find(p);
    if (it == contents.end()) return std::nullopt;
    return it->second;
  }

  Ran run(const std::vector<std::string>& argv, double timeout, const std::string& stdin_data) override {
    // Recorded before the runner is consulted, so a program that cannot be started still leaves
    // its entry in `runs`.
    runs.push_back({argv, timeout, stdin_data});
    if (!runner) throw std::runtime_error("cannot start " + argv.at(0));
    return runner(runs.back());
  }

  double now() const override { return clock; }
  std::optional<std::string> registry_downloads() const override { return registry; }
  std::optional<std::uint64_t> tick_count_ms() const override { return ticks; }

 private:
  std::string sep() const { return os_ == Os::Windows ? "\\" : "/"; }
  static bool same_name(const std::string& a, const std::string& b) {
    return core::text::ascii_iequals(a, b);
  }
  std::map<std::string, std::string>::const_iterator find_env(const std::string& name) const {
    if (os_ != Os::Windows) return env.find(name);
    // The map is ordered by exact bytes, so a lookup that ignores case has to scan the entries.
    return std::find_if(env.begin(), env.end(), [&](const auto& kv) { return same_name(kv.first, name); });
  }
};

}  // namespace vekra_paths
