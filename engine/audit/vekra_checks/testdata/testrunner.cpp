// The check runner with the test groups registered, run as a process by the
// runner's process tests.
#include "core/errors.h"
#include "vekra_checks/testdata/test_groups.h"

int main(int argc, char** argv) {
  core::init_process();
  std::vector<std::string> args(argv + 1, argv + argc);
  return core::run_guarded("vekra_checks", [&] { return vekra_checks::main_with(args, vekra_checks::testing::test_table()); });
}
