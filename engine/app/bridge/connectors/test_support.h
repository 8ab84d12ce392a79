// Shared by the connectors' tests: fresh crawls, data and Downloads
// folders, secrets in the data folder's file (VEKRA_SECRETS_FILE=1), and the
// context on the stand-in engine with its vekra_send and vekra_connect.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/connectors/connectors.h"
#include "app/bridge/jobs/test_support.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "vekra_secrets/vekra_secrets.h"

namespace connectors_test {

namespace fs = std::filesystem;
using bridge_test::EnvVar;

struct Here {
  EnvVar runs, data, downloads, secrets;
  fs::path dir;
  explicit Here(const std::string& name, std::vector<std::string> modules = {"vekra_connect", "vekra_send"})
      : runs("VEKRA_RUNS", vekra_test::fresh_dir(name + "-runs").string()),
        data("VEKRA_DATA", vekra_test::fresh_dir(name + "-data").string()),
        downloads("VEKRA_DOWNLOADS", vekra_test::fresh_dir(name + "-downloads").string()),
        secrets("VEKRA_SECRETS_FILE", "1"),
        dir(vekra_test::fresh_dir(name + "-work")) {
    bridge::reinit({.self = "", .launcher = VEKRA_STANDIN_BIN, .modules = std::move(modules)});
    bridge::connector_secrets() = vekra_secrets::system_secrets();
  }
  ~Here() { bridge::connector_secrets() = vekra_secrets::system_secrets(); }
  // A file of the test's own folder, and a file's text ("(none)" when missing).
  std::string file(const std::string& name) const { return (dir / name).string(); }
  static std::string read(const std::string& path) { return core::fs::try_read(path).value_or("(none)"); }
};

// A stand-in's plan: each step a list of its action and arguments, written
// out as lists (a brace list of pairs would read as an object).
using Steps = std::vector<std::vector<core::Json>>;
inline std::string plan(const Steps& steps) {
  core::Json a = core::Json::array();
  for (const auto& step : steps) {
    core::Json x = core::Json::array();
    for (const auto& v : step) x.push_back(v);
    a.push_back(std::move(x));
  }
  return core::json::dumps(a);
}

inline bridge::BodyReader body(const std::string& text) {
  return [text] { return text; };
}

// The sentence fn stops with; "other: ..." for another failure.
inline std::string message_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::ExitRequest& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "(no stop)";
}

}  // namespace connectors_test
