// The owner-only secrets file: one JSON object of item name -> value.
//
// Writes replace the file atomically through a fresh 0600 temporary, and
// every read-modify-write cycle holds an flock on "secrets.json.lock", so two
// engine processes never lose each other's updates. A file that cannot be
// read as such an object is moved aside to "secrets.json.broken" before a
// write replaces it, so its content is never silently dropped.
#include "vekra_secrets/secrets_file.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

#include "core/aside.h"
#include "core/fs.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_secrets {
namespace {

namespace fs = std::filesystem;

// Creates the folder and its missing parents, each new one with mode 0700.
void make_private_dirs(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return;
  make_private_dirs(dir.parent_path());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::system_error(errno, std::generic_category(), "cannot create " + dir.string());
}

}  // namespace

std::string secrets_path(const vekra_paths::Host& h) {
  std::string data = vekra_paths::env_value(h, "VEKRA_DATA").value_or(vekra_paths::app_data_dir(h));
  return vekra_paths::join(h.os(), data, "secrets.json");
}

FileState read_secrets(const std::string& path) {
  FileState st;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return st;
  auto bytes = core::fs::try_read(path);
  st.broken = true;
  if (!bytes || core::text::valid_utf8(*bytes) != *bytes) return st;
  core::Json doc = core::json::try_parse(*bytes);
  if (doc.is_discarded() || !doc.is_object()) return st;
  st.broken = false;
  st.map = std::move(doc);
  return st;
}

void write_secrets(const std::string& path, const core::Json& map) {
  make_private_dirs(fs::path(path).parent_path());
  core::fs::write_private_atomic(path, core::json::dumps(map));
  // Earlier versions wrote the secrets through this fixed name, made with
  // the usual mode: a leftover of theirs may hold secrets anyone can read.
  std::error_code ec;
  fs::remove(path + ".tmp", ec);
}

std::string move_aside(const std::string& path) {
  // A name of its own each time: a file moved aside earlier is never overwritten.
  std::string broken;
  try {
    broken = core::fs::move_aside(path, ".broken").string();
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), "cannot move " + path + " aside");
  }
  // What was moved aside still holds secrets: it stays readable by its owner only.
  if (::chmod(broken.c_str(), 0600) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot make " + broken + " private");
  return broken;
}

SecretsLock::SecretsLock(const std::string& path) {
  make_private_dirs(fs::path(path).parent_path());
  lock_ = core::fs::FileLock::acquire(path + ".lock");
}

}  // namespace vekra_secrets
