// A crawls folder, a data folder and Downloads under a fresh test folder,
// and the engine program run over them as a user runs it (no secrets store,
// no bot view, no chat, UTC).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/process.h"
#include "tests/support/test_env.h"

namespace bridge_test {

struct EngineWorld {
  std::filesystem::path root, runs, data, downloads;
  explicit EngineWorld(const std::string& name)
      : root(vekra_test::fresh_dir(name)), runs(root / "runs"), data(root / "data"), downloads(root / "Downloads") {
    for (const auto& d : {runs, data, downloads}) std::filesystem::create_directories(d);
  }
  // The engine with `args` and `input` on its standard input, its address
  // space limited to `limit` bytes (0: none), killed after `timeout` seconds.
  core::process::Result engine(const std::vector<std::string>& args, int64_t limit = 0,
                               const std::string& input = "{}", double timeout = 300) const {
    core::process::Options o;
    if (limit > 0) o.argv = {"prlimit", "--as=" + std::to_string(limit), "--"};
    o.argv.push_back(vekra_test::engine_bin());
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env["VEKRA_RUNS"] = runs.string();
    o.env["VEKRA_DATA"] = data.string();
    o.env["VEKRA_DOWNLOADS"] = downloads.string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.env["VEKRA_NO_BOTVIEW"] = "1";
    o.env["VEKRA_NO_CHAT"] = "1";
    // Fewer malloc arenas, so a limited address space measures what the
    // program holds, not what its threads reserved.
    if (limit > 0) o.env["MALLOC_ARENA_MAX"] = "2";
    o.env["TZ"] = "UTC";
    o.stdin_data = input;
    o.merge_stderr = true;
    o.timeout = timeout;
    return core::process::run(o);
  }
};

}  // namespace bridge_test
