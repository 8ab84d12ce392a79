// Test support of the paid-call runs over vekra_sources::PaidRun (the market
// study, local search): a PaidSetup whose login comes from a map in memory
// the test fills, with no pause between tries.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "vekra_sources/vekra_sources.h"

namespace paid_test {

// An item missing from `items` or empty there is no login.
inline vekra_sources::PaidSetup memory_paid(std::shared_ptr<std::map<std::string, std::string>> items) {
  vekra_sources::PaidSetup p;
  p.secrets.get = [items](const std::string& item) -> std::optional<std::string> {
    auto f = items->find(item);
    if (f == items->end() || f->second.empty()) return std::nullopt;
    return f->second;
  };
  p.calls.pause = [](double) {};
  return p;
}

}  // namespace paid_test
