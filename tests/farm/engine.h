// The engine program run as a child over a loopback farm: `vekra-engine
// ARGS...` with the farm's child environment (its names and certificates).
// Header-only, as it names the engine built beside the tests; a test program
// that includes it links vekra_farm.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/process.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"

namespace vekra_test::farm {

struct EngineRun {
  std::map<std::string, std::string> env;  // set over the farm's child environment
  double timeout = 180;                    // seconds until the process tree is killed
  bool merge_stderr = true;                // standard error into the output, in order
};

// The options of such a run, for a test that changes more before it runs.
inline core::process::Options engine_options(const Farm& farm, const std::vector<std::string>& args,
                                             const EngineRun& run = {}) {
  core::process::Options o;
  o.argv = {engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  for (const auto& [k, v] : farm.child_env()) o.env[k] = v;
  for (const auto& [k, v] : run.env) o.env[k] = v;
  o.merge_stderr = run.merge_stderr;
  o.timeout = run.timeout;
  return o;
}

// Runs `vekra-engine ARGS...` to its end (or its time limit).
inline core::process::Result engine(const Farm& farm, const std::vector<std::string>& args,
                                    const EngineRun& run = {}) {
  return core::process::run(engine_options(farm, args, run));
}

}  // namespace vekra_test::farm
