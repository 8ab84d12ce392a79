// Shared by the app-state tests: the bridge's crawls and data folders
// pointed at fresh folders for the life of the object, and the engine run as
// a user runs it over those folders.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "core/fs.h"
#include "core/process.h"
#include "tests/support/test_env.h"

namespace app_state_test {

namespace fs = std::filesystem;

class Folders {
 public:
  Folders()
      : old_runs_(bridge::ctx().RUNS),
        old_data_(bridge::ctx().DATA),
        runs(vekra_test::fresh_dir("runs")),
        data(vekra_test::fresh_dir("data")) {
    bridge::ctx().RUNS = runs.string();
    bridge::ctx().DATA = data.string();
  }
  ~Folders() {
    bridge::ctx().RUNS = old_runs_;
    bridge::ctx().DATA = old_data_;
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  // The engine over these folders, `input` on its standard input.
  core::process::Result engine(const std::vector<std::string>& args, const std::string& input = "",
                               std::map<std::string, std::optional<std::string>> env = {}) const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = std::move(env);
    o.env["VEKRA_RUNS"] = runs.string();
    o.env["VEKRA_DATA"] = data.string();
    o.stdin_data = input;
    o.timeout = 120;
    return core::process::run(o);
  }

 private:
  std::string old_runs_, old_data_;

 public:
  fs::path runs, data;
};

inline std::string read(const fs::path& p) { return core::fs::read_file(p); }

}  // namespace app_state_test
