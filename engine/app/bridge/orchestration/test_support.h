// Shared by the crawl orchestration tests: the stand-in engine context (the
// crawler included), secrets kept in the data folder's file, and crawl
// folders with a job file.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/bridge/jobs/test_support.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/time.h"

namespace orch_test {

namespace fs = std::filesystem;
using bridge_test::Capture;
using bridge_test::EnvVar;

inline bridge::Context& context() {
  auto& c = bridge::reinit({.self = "", .launcher = VEKRA_STANDIN_BIN,
                            .modules = {"vekra_checks", "vekra_crawl", "vekra_fetch", "vekra_lighthouse",
                                        "vekra_logs", "vekra_render", "vekra_tickets"}});
  bridge::STOP.n = 0;
  bridge::SKIP.n = 0;
  bridge::STEP_AT.skip = 0;
  c.JOB = core::Json::object();
  return c;
}

// A fresh, empty crawls folder and data folder for one test.
struct Folders {
  EnvVar runs, data, secrets;
  explicit Folders(const std::string& name)
      : runs("VEKRA_RUNS", vekra_test::fresh_dir(name + "-runs").string()),
        data("VEKRA_DATA", vekra_test::fresh_dir(name + "-data").string()),
        secrets("VEKRA_SECRETS_FILE", "1") {
    context();
  }
};

// A crawl folder whose job.json names `pid` (this process: a live job).
inline std::string job_folder(const std::string& name, core::Json job) {
  fs::path d = fs::path(bridge::ctx().RUNS) / name;
  fs::create_directories(d);
  if (!job.contains("pid")) job["pid"] = static_cast<long>(::getpid());
  if (!job.contains("started")) job["started"] = core::time::now();
  core::fs::write_atomic(d / "job.json", core::json::dumps(job));
  return d.string();
}

}  // namespace orch_test
