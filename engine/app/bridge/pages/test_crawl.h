// The bridge tests' crawl folders: a fixture crawl stored in the context's
// crawls folder, which a test that builds the context again may have moved
// away from the test program's own, and the runners of the fixtures.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/bridge/base/base.h"
#include "tests/fixtures/crawl_runs.h"

namespace vekra_test {

// ctx().RUNS/name built with `fill`, its bodies stored as a finished crawl's
// are. Returns the crawl folder.
inline std::filesystem::path bridge_crawl(const std::string& name, const std::string& start,
                                          const std::function<void(CrawlFixture&)>& fill) {
  return stored_crawl(bridge::ctx().RUNS, name, start, fill);
}

}  // namespace vekra_test
