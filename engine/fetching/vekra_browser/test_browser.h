// Test-side launch options for a headless browser confined to loopback: the
// farm's names (and any extra names) mapped to 127.0.0.1, every other name
// unresolvable, and a dead proxy for anything not mapped.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/farm/farm.h"
#include "vekra_browser/browser.h"

namespace vekra_browser::testing {

inline LaunchOptions confined(const vekra_test::farm::Farm& farm, const std::vector<std::string>& extra_hosts = {}) {
  LaunchOptions o;
  o.headless = true;
  std::string rules;
  for (const auto& h : extra_hosts) rules += "MAP " + h + " 127.0.0.1, ";
  o.host_resolver_rules = rules + farm.chromium_host_rules();
  o.proxy_server = "127.0.0.1:9";
  o.proxy_bypass = {"<-loopback>"};
  for (const auto& h : farm.hosts().names) o.proxy_bypass.push_back(h);
  for (const auto& h : extra_hosts) o.proxy_bypass.push_back(h);
  o.start_timeout = 60;
  return o;
}

}  // namespace vekra_browser::testing

// Browser tests run wherever a browser is installed; without one they say so.
#define VEKRA_NEED_BROWSER()                                                           \
  do {                                                                                 \
    if (!vekra_browser::find_browser())                                                \
      GTEST_SKIP() << "no Chrome or Chromium installed (scripts/deps installs chromium)"; \
  } while (0)
