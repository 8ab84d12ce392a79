// What the module's tests share: a Setup over fresh folders with an
// in-memory secret store.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/fs.h"
#include "tests/support/test_env.h"
#include "vekra_online_sync/vekra_online_sync.h"

namespace vekra_online_sync::testing {

// State behind the fake secret store. A test that passes its own instance can plant items, make
// writes fail through refuse, and see in reads how often the store was asked.
struct Memory {
  std::map<std::string, std::string> items;
  std::string last_error;
  bool refuse = false;
  int reads = 0;
};

inline vekra_online_sync::Setup fresh_setup(const std::string& name, std::shared_ptr<Memory> mem = nullptr) {
  if (!mem) mem = std::make_shared<Memory>();
  const auto root = vekra_test::fresh_dir(name);
  vekra_online_sync::Setup s;
  set_folders(s, (root / "runs").string(), (root / "data").string());
  // Taken from s after set_folders has filled it, so the connections back end works in the same
  // fresh folders.
  s.connect.cfg.runs = s.runs;
  s.connect.cfg.client = (root / "google-client.json").string();
  s.connect.sources.data_dir = s.data;
  auto& sec = s.connect.sources.secrets;
  // The closures hold the shared pointer by value, which keeps the store alive after this function
  // returns and lets copies of the Setup share it.
  sec.get = [mem](const std::string& item) -> std::optional<std::string> {
    ++mem->reads;
    auto it = mem->items.find(item);
    // An empty value reads as absent; the lookup still counts in reads.
    if (it == mem->items.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
  sec.set = [mem](const std::string& item, const std::string& value, const std::string&) {
    // A refused write leaves the old value in place and sets last_error, which the next successful
    // write clears.
    if (mem->refuse) {
      mem->last_error = "the store is locked";
      return false;
    }
    mem->items[item] = value;
    mem->last_error.clear();
    return true;
  };
  sec.del = [mem](const std::string& item) { mem->items.erase(item); };
  sec.last_error = [mem] { return mem->last_error; };
  s.device = "test-computer";
  return s;
}

inline void write(const std::filesystem::path& p, const std::string& text) {
  // Makes the parent first, so tests can write into folders that do not exist yet.
  core::fs::ensure_dir(p.parent_path());
  core::fs::write_atomic(p, text);
}

inline std::string read(const std::filesystem::path& p) { return core::fs::read_file(p); }

}  // namespace vekra_online_sync::testing
