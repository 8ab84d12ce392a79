// Test support of the Clarity module: a secret store in memory (that can
// refuse writes), a fixed clock, and Services pointed at the Clarity
// stand-in with a data folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/time.h"
#include "tests/fakes/clarity.h"
#include "tests/support/test_env.h"
#include "vekra_clarity/vekra_clarity.h"

namespace clarity_test {

namespace fs = std::filesystem;
using core::Json;

struct MemorySecrets {
  std::map<std::string, std::string> items;
  bool refuse = false;

  vekra_clarity::Secrets bind() {
    vekra_clarity::Secrets s;
    s.get = [this](const std::string& item) -> std::optional<std::string> {
      auto it = items.find(item);
      if (it == items.end() || it->second.empty()) return std::nullopt;
      return it->second;
    };
    s.set = [this](const std::string& item, const std::string& value, const std::string&) {
      if (refuse) return false;
      items[item] = value;
      return true;
    };
    s.del = [this](const std::string& item) { items.erase(item); };
    s.last_error = [this] { return refuse ? std::string("refused") : std::string(); };
    return s;
  }
};

// 2026-03-10 10:15:30.750 UTC and whole days from it.
inline double day_at(int offset, double seconds_into_day = 36930.75) {
  return static_cast<double>(core::time::days_from_civil(2026, 3, 10) + offset) * 86400 + seconds_into_day;
}

struct World {
  vekra_test::fakes::Clarity clarity;
  MemorySecrets secrets;
  vekra_clarity::Services sv;
  fs::path data;
  double now = day_at(0);

  explicit World(const std::string& name = "clarity-data") {
    data = vekra_test::fresh_dir(name);
    vekra_clarity::init(clarity.api(), clarity.ai_api());
    sv.data_dir = data.string();
    sv.secrets = secrets.bind();
    sv.clock = [this] { return now; };
    sv.wait = 10;
  }

  // A project token for a site, accepted by the stand-in.
  void connect(const std::string& host, const std::string& key = "tok-1", const std::string& name = "Site project") {
    clarity.token(key);
    Json list = vekra_clarity::tokens(sv);
    list.push_back(Json{{"name", name}, {"key", key}, {"host", host}});
    ASSERT_TRUE(vekra_clarity::tokens_write(sv, list));
  }

  fs::path site_dir(const std::string& key = "site.test") const { return data / "clarity" / key; }
};

}  // namespace clarity_test
