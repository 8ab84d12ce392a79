// Test support of the check base: small crawls the base's tests read.
#pragma once

#include <filesystem>
#include <string>

#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace base_test {

// A crawl of two HTML pages under https://s.test/ ("/" titled Home and "/a"
// titled A) in a fresh folder named name; a test adds the tables it wants.
inline std::filesystem::path two_pages(const std::string& name) {
  auto dir = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  f.page({.url = "https://s.test/", .body = "<html><head><title>Home</title></head><body>x</body></html>"});
  f.page({.url = "https://s.test/a", .body = "<html><head><title>A</title></head><body>a</body></html>"});
  f.finish();
  return dir;
}

}  // namespace base_test
