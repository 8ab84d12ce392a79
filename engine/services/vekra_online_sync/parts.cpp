// This computer's copies of the data parts: fingerprint, load, save, backup.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/digest.h"
#include "core/fs.h"
#include "core/time.h"
#include "vekra_online_sync/internal.h"
#include "vekra_online_sync/vekra_online_sync.h"

namespace vekra_online_sync {

namespace fs = std::filesystem;

// Hashes the canonical text, not the stored one, so member order and layout on disk do not change
// the fingerprint.
std::string fp(const Json& v) { return core::digest::sha256_hex(canonical(v)); }

Json load(const Setup& s, const std::string& part) {
  const std::string path = part_path(s, part);
  std::error_code ec;
  // An error other than absence, such as a folder that may not be entered, does not give
  // not_found; it falls through to the open below and ends in the "cannot be read" stop.
  if (fs::status(path, ec).type() == fs::file_type::not_found) return empty_form(part);
  // Only a missing file is the empty form: a damaged one would be sent as
  // "nothing here" and wipe the account's copy on every computer.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A stream that failed to open is skipped here, so the test below catches both a failed open and
  // a read that broke off.
  if (in) text << in.rdbuf();
  if (!in || in.bad())
    throw detail::PartStop("The file " + path + " cannot be read (" + std::strerror(errno) +
                           "): Vekra leaves it and its copy in Vekra Online alone until it can read it.");
  try {
    return core::json::parse_strict(text.str());
  } catch (const core::json::ParseError& e) {
    throw detail::PartStop("The file " + path + " is damaged (" + e.what() +
                           "): Vekra leaves it and its copy in Vekra Online alone until it is mended or removed.");
  }
}

void save(const Setup& s, const std::string& part, const Json& v) {
  const fs::path path = part_path(s, part);
  core::fs::ensure_dir(path.parent_path());
  detail::replace_file(path, ".sync.tmp", stored_text(v));
}

void backup(const Setup& s, const std::string& part, const Json& mine, const Json& theirs, const std::string& stamp) {
  const fs::path dir = fs::path(s.data) / "sync-backups";
  core::fs::ensure_dir(dir);
  const std::string when = stamp.empty() ? core::time::local_stamp(core::time::now(), "%Y%m%d-%H%M%S") : stamp;
  Json both = Json::object();
  both["this_mac"] = mine;
  both["online"] = theirs;
  detail::write_file(dir / (part + "-" + when + ".json"), stored_text(both));
  // The fixed-width stamp makes name order the age order.
  std::vector<std::string> names;
  // The dash closes the part's name, so pruning one part leaves the files of the others in the
  // shared folder alone.
  const std::string prefix = part + "-";
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  if (names.size() <= BACKUPS_KEPT) return;
  // Removes from the oldest end. With 31 names and 30 kept, i = 0 passes (30 < 31) and i = 1 stops
  // the loop (31 < 31 is false), so one file goes. Adding to i instead of subtracting from size()
  // keeps the unsigned arithmetic from wrapping.
  for (size_t i = 0; i + BACKUPS_KEPT < names.size(); ++i) fs::remove_all(dir / names[i]);
}

}  // namespace vekra_online_sync
