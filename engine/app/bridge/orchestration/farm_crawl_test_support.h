// Shared by the farm crawl tests: the engine program crawls a farm site as a
// user starts it, into the test's crawls folder, and the test reads the
// crawl database it leaves.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/bridge/orchestration/test_support.h"
#include "core/process.h"
#include "tests/farm/farm.h"

namespace orch_test {

// The environment a job gets when a user starts it against the farm: the
// farm's names and CA, the test's crawls and data folders, secrets in the
// data folder, no chat notice, no disk floor.
inline std::map<std::string, std::optional<std::string>> job_env(const vekra_test::farm::Farm& site) {
  std::map<std::string, std::optional<std::string>> env;
  for (const auto& [k, v] : site.child_env()) env[k] = v;
  env["VEKRA_RUNS"] = bridge::ctx().RUNS;
  env["VEKRA_DATA"] = bridge::ctx().DATA;
  env["VEKRA_SECRETS_FILE"] = "1";
  env["VEKRA_NO_CHAT"] = "1";
  env["VEKRA_MEM_EVERY"] = "0.2";
  env["VEKRA_DISK_STOP_BYTES"] = "0";
  return env;
}

struct FarmCrawl {
  core::process::Result result;
  fs::path run;  // the crawl folder (empty when none was made)
};

// Crawls `start` (at most `max` pages) with the farm's environment; waits at
// most `timeout` seconds.
inline FarmCrawl crawl_farm(const vekra_test::farm::Farm& site, const std::string& start, const std::string& max,
                            int timeout) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", start, "--max", max};
  o.env = job_env(site);
  o.timeout = timeout;
  o.new_group = true;
  FarmCrawl out{core::process::run(o), {}};
  for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS))
    if (e.is_directory() && e.path().filename().string()[0] != '_') out.run = e.path();
  return out;
}

}  // namespace orch_test
