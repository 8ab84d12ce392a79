// The views' tests: an environment over fresh folders with a catalogue the
// test fills, and small crawl databases.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/bridge/views/views.h"
#include "core/errors.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"

namespace views_test {

namespace fs = std::filesystem;
using core::Json;

struct Views {
  fs::path root;
  std::vector<Json> catalogue;
  double clock = 1.8e9;
  bridge::views::Env env;

  explicit Views(const std::string& name) : root(vekra_test::fresh_dir(name)) {
    fs::create_directories(root / "runs");
    env.data = (root / "data").string();
    env.runs = (root / "runs").string();
    env.downloads = (root / "Downloads").string();
    env.crawls = [this] { return catalogue; };
    env.secret = [](const std::string&) { return std::nullopt; };
    env.now = [this] { return clock; };
    env.app_version = [] { return "1.2.3"; };
  }
  fs::path data() const { return root / "data"; }
  fs::path runs() const { return root / "runs"; }
};

// A crawl folder whose database holds only its settings.
inline fs::path bare_crawl(const fs::path& runs, const std::string& name, const std::string& start) {
  const fs::path dir = runs / name;
  fs::create_directories(dir);
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  db.exec("CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT)");
  db.run("INSERT OR REPLACE INTO settings VALUES('start', ?)", start);
  return dir;
}

// The sentence of the stop f raises; "(no stop)" when it returns.
inline std::string stop_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "(no stop)";
}

}  // namespace views_test
