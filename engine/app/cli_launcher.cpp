// `vekra ARGS`: the command-line tool, started as the engine program beside
// this launcher with the tool's module word and every argument passed on.
// The process becomes the engine (nothing of the launcher stays).
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/process.h"

int main(int argc, char** argv) {
  core::init_process();
  return core::run_guarded("vekra", [&]() -> int {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string engine = ec ? std::string("vekra-engine") : (self.parent_path() / "vekra-engine").string();
    std::vector<std::string> args = {engine, "vekra_cli"};
    args.insert(args.end(), argv + 1, argv + argc);
    core::process::exec_in_place(args);
  });
}
