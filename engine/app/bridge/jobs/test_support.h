// Shared by the job runner's tests: captured output, a crawl folder with a
// small crawl database, and the context pointed at the stand-in engine.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/bridge/base/base.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"

namespace bridge_test {

namespace fs = std::filesystem;

// Everything core::out prints while it lives.
class Capture {
 public:
  Capture() : f_(std::tmpfile()) { core::out::set_stream(f_); }
  ~Capture() {
    core::out::set_stream(nullptr);
    std::fclose(f_);
  }
  std::string text() {
    std::fflush(f_);
    std::string s;
    std::rewind(f_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) s.append(buf, n);
    return s;
  }

 private:
  std::FILE* f_;
};

// The context with the stand-in engine and its modules, counters at zero.
inline bridge::Context& standin_context() {
  auto& c = bridge::reinit({.self = "", .launcher = VEKRA_STANDIN_BIN,
                            .modules = {"vekra_checks", "vekra_fetch", "vekra_lighthouse", "vekra_logs",
                                        "vekra_render", "vekra_tickets"}});
  bridge::STOP.n = 0;
  bridge::SKIP.n = 0;
  bridge::STEP_AT.skip = 0;
  c.JOB = core::Json::object();
  return c;
}

// A crawl folder below RUNS with crawl.sqlite holding settings and responses.
inline std::string crawl_folder(const std::string& name, const std::string& start = "https://www.example.com/") {
  fs::path run = fs::path(bridge::ctx().RUNS) / name;
  fs::create_directories(run);
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string(), true);
  db.exec(
      "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);"
      "CREATE TABLE responses(url TEXT PRIMARY KEY, status INT, content_type TEXT, fetched_at REAL);");
  db.run("INSERT INTO settings VALUES('start', ?)", start);
  return run.string();
}

inline std::optional<std::string> setting(const std::string& run, const std::string& key) {
  auto db = core::sqlite::open_ro((fs::path(run) / "crawl.sqlite").string());
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key);
}

// Sets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace bridge_test
