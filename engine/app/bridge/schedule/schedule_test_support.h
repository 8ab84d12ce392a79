// Shared by the scheduler's tests: a scoped environment variable, a data
// folder, stand-in tools first on PATH that record their arguments, and a
// Word over them.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/schedule/schedule.h"
#include "core/fs.h"
#include "core/text.h"
#include "tests/support/test_env.h"

namespace sched_test {

namespace fs = std::filesystem;

// One environment variable set (or unset) for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The machine's local zone for one scope; the C library reads it anew on
// the way in and on the way out.
class Zone {
 public:
  explicit Zone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~Zone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

 private:
  std::optional<std::string> old_;
};

inline void write_tool(const fs::path& path, const std::string& script) {
  core::fs::write_atomic(path, script);
  ::chmod(path.c_str(), 0755);
}

// A folder of stand-in tools as the whole PATH (so the machine's own
// systemctl and notify-send are not found). Each tool appends its arguments,
// one call a line, to DIR/calls; DIR/code-VERB, DIR/out-VERB, DIR/err-VERB
// and DIR/hang-VERB (VERB: the first argument after --user, or the first)
// choose its exit code, its standard output and error and a long sleep.
class Tools {
 public:
  explicit Tools(const std::string& name)
      : dir(vekra_test::fresh_dir(name)), path_("PATH", (dir / "bin").string()), sc_("SC_DIR", dir.string()) {
    fs::create_directories(dir / "bin");
  }
  void add(const std::string& tool) {
    write_tool(dir / "bin" / tool,
               "#!/bin/sh\n"
               "printf '%s\\n' \"$*\" >> \"$SC_DIR/calls\"\n"
               "v=$1; [ \"$v\" = --user ] && v=$2\n"
               "[ -f \"$SC_DIR/hang-$v\" ] && /bin/sleep 30\n"
               "[ -f \"$SC_DIR/out-$v\" ] && /bin/cat \"$SC_DIR/out-$v\"\n"
               "[ -f \"$SC_DIR/err-$v\" ] && /bin/cat \"$SC_DIR/err-$v\" >&2\n"
               "[ -f \"$SC_DIR/code-$v\" ] && exit \"$(/bin/cat \"$SC_DIR/code-$v\")\"\n"
               "exit 0\n");
  }
  // A real program of this machine on the tools' PATH.
  void link(const std::string& tool, const std::string& real) { fs::create_symlink(real, dir / "bin" / tool); }
  void set(const std::string& what, const std::string& verb, const std::string& value) {
    core::fs::write_atomic(dir / (what + "-" + verb), value);
  }
  std::vector<std::string> calls() const {
    auto text = core::fs::try_read(dir / "calls");
    if (!text) return {};
    auto lines = core::text::split(*text, "\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  void clear() { fs::remove(dir / "calls"); }

  fs::path dir;

 private:
  EnvVar path_;
  EnvVar sc_;
};

}  // namespace sched_test
