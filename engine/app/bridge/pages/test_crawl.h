// Test-side crawl folders for the page store and the reports: a fixture
// crawl in the crawls folder with its bodies moved into the body store the
// way the crawl finish leaves them, and small runners for outside tools.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "core/errors.h"
#include "core/process.h"
#include "tests/fixtures/crawl_fixture.h"

namespace vekra_test {

// Builds RUNS/name with `fill`, then stores the bodies as a finished crawl
// does. Returns the crawl folder.
inline std::filesystem::path stored_crawl(const std::string& name, const std::string& start,
                                          const std::function<void(CrawlFixture&)>& fill) {
  return stored_crawl(bridge::ctx().RUNS, name, start, fill);
}

// The message of the stop request f raises; "(no stop)" when it returns.
inline std::string stop_message(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "(no stop)";
}

inline core::process::Result tool(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) {
  core::process::Options o;
  o.argv = std::move(argv);
  o.stdin_data = std::move(input);
  o.timeout = 60;
  return core::process::run(o);
}

}  // namespace vekra_test
