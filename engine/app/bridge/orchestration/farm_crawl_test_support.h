// Shared by the farm crawl tests: the engine program crawls a farm site as a
// user starts it, into the test's crawls folder, and the test reads the
// crawl database it leaves.
#pragma once

#include <string>

#include "app/bridge/orchestration/test_support.h"
#include "core/process.h"
#include "tests/farm/farm.h"

namespace orch_test {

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
  for (const auto& [k, v] : site.child_env()) o.env[k] = v;
  o.env["VEKRA_RUNS"] = bridge::ctx().RUNS;
  o.env["VEKRA_DATA"] = bridge::ctx().DATA;
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.env["VEKRA_NO_CHAT"] = "1";
  o.env["VEKRA_DISK_STOP_BYTES"] = "0";
  o.timeout = timeout;
  o.new_group = true;
  FarmCrawl out{core::process::run(o), {}};
  for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS))
    if (e.is_directory() && e.path().filename().string()[0] != '_') out.run = e.path();
  return out;
}

}  // namespace orch_test
