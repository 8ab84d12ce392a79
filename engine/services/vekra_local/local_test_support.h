// Test support of the local-search module: a Setup over a fresh data folder
// with a login in memory, a clock and a monotonic clock the test sets, and
// replay folders of small recorded answers ("local-" + the request's name +
// ".json").
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "tests/support/test_env.h"
#include "vekra_local/vekra_local.h"
#include "vekra_sources/paid_test_support.h"

namespace local_test {

namespace fs = std::filesystem;
using core::Json;

struct World {
  fs::path data = vekra_test::fresh_dir("local-data");
  fs::path answers = vekra_test::fresh_dir("local-answers");
  std::shared_ptr<std::map<std::string, std::string>> items = std::make_shared<std::map<std::string, std::string>>();
  std::shared_ptr<double> clock = std::make_shared<double>(1'800'000'000.0);
  std::shared_ptr<double> mono = std::make_shared<double>(100.0);
  std::shared_ptr<std::vector<double>> slept = std::make_shared<std::vector<double>>();

  vekra_local::Setup setup() const {
    vekra_local::Setup s;
    s.data_dir = data.string();
    s.paid = paid_test::memory_paid(items);
    auto c = clock;
    s.now = [c] { return *c; };
    auto m = mono;
    // Each reading moves the clock on a little, as requests take time.
    s.monotonic = [m] { return *m += 0.01; };
    auto sl = slept;
    s.sleep = [sl, m](double secs) {
      sl->push_back(secs);
      *m += secs;
    };
    return s;
  }
  std::string recorded() const { return answers.string(); }

  // A recorded answer of status 20000 with these task answers.
  void answer(const std::string& name, const Json& tasks, double cost = 0.0) const {
    Json a = {{"status_code", 20000}, {"status_message", "Ok."}, {"cost", cost}, {"tasks", tasks}};
    raw(name, a);
  }
  void raw(const std::string& name, const Json& whole) const {
    core::fs::write_atomic(answers / ("local-" + name + ".json"), core::json::dumps(whole));
  }
  fs::path local(const std::string& key) const { return data / "local" / key; }
};

}  // namespace local_test
