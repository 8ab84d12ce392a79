// Private to vekra_secrets: the secrets file's storage steps.
#pragma once

#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_secrets {

// The data folder's "secrets.json", worked out anew at every call.
std::string secrets_path(const vekra_paths::Host& h);

struct FileState {
  core::Json map = core::Json::object();
  bool broken = false;  // present, but no readable JSON object
};
// Never throws: a missing file is an empty map, a damaged one is `broken`.
FileState read_secrets(const std::string& path);
// Creates missing folders (0700) and replaces the file atomically (0600).
// Throws std::system_error.
void write_secrets(const std::string& path, const core::Json& map);
// Renames a damaged file to path + ".broken" (".broken-2"… when taken: none is
// overwritten; mode 0600); returns that name.
std::string move_aside(const std::string& path);

// The exclusive lock around one read-modify-write cycle.
class SecretsLock {
 public:
  explicit SecretsLock(const std::string& path);

 private:
  core::fs::FileLock lock_;
};

}  // namespace vekra_secrets
