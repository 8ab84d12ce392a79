// Test-side run of `vekra-engine crawl` over a loopback farm site: fresh
// crawls and data folders, the farm's name resolution and certificates, a
// time limit; gives the crawl folder it made. Header-only; a test program
// that includes it links vekra_farm.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/process.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"

namespace vekra_test {

// Crawls start with `vekra-engine crawl START ARGS...` and returns the crawl
// folder, or an empty path after a failed assertion (the command's exit
// status and output go to the failure message).
inline std::filesystem::path crawl_farm_site(const farm::Farm& site, const std::string& start,
                                             const std::string& name, const std::vector<std::string>& args = {}) {
  const std::filesystem::path runs = fresh_dir(name + "-runs");
  core::process::Options o;
  o.argv = {engine_bin(), "crawl", start};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  for (const auto& [k, v] : site.child_env()) o.env[k] = v;
  o.env["VEKRA_RUNS"] = runs.string();
  o.env["VEKRA_DATA"] = fresh_dir(name + "-data").string();
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.env["VEKRA_NO_CHAT"] = "1";
  o.env["VEKRA_DISK_STOP_BYTES"] = "0";
  o.timeout = 120;
  o.new_group = true;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  std::filesystem::path run;
  for (const auto& e : std::filesystem::directory_iterator(runs))
    if (e.is_directory() && e.path().filename().string()[0] != '_') run = e.path();
  EXPECT_FALSE(run.empty()) << "no crawl folder in " << runs;
  return r.code == 0 ? run : std::filesystem::path();
}

}  // namespace vekra_test
