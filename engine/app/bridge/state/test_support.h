// Shared by the catalogue's tests: the bridge's crawls folder pointed at a
// fresh folder for the life of the object.
#pragma once

#include <filesystem>
#include <string>

#include "app/bridge/base/base.h"
#include "tests/support/test_env.h"

namespace state_test {

class Runs {
 public:
  Runs() : old_(bridge::ctx().RUNS), dir(vekra_test::fresh_dir("runs")) { bridge::ctx().RUNS = dir.string(); }
  ~Runs() { bridge::ctx().RUNS = old_; }
  Runs(const Runs&) = delete;
  Runs& operator=(const Runs&) = delete;

 private:
  std::string old_;

 public:
  std::filesystem::path dir;
};

}  // namespace state_test
