// The follow state file, its marker, the share keys and the paused-job probe.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/bridge/base/base.h"
#include "app/bridge/remote/follow.h"
#include "app/bridge/state/run_folder.h"
#include "core/base64.h"
#include "core/env.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/random.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge {

namespace fs = std::filesystem;

// Keeps the shares and their keys between follow commands. follow_state reads the share list, a
// caller changes it, and follow_save writes it back and brings the follow-live marker into line
// with it. follow_key keeps each key apart from that list, in the key file named by the
// environment or else in the secret store. mirror_setup hands the context's paths and the lookups
// to the mirror library, and job_paused asks ps about a crawl's process.
vekra_mirror::Setup mirror_setup() {
  vekra_mirror::Setup s;
  s.env = [](const std::string& name) { return core::env::get(name); };
  s.secret = [](const std::string& item) { return vekra_secrets::secret_get(item); };
  s.data = ctx().DATA;
  s.mirror = ctx().MIRROR;
  return s;
}

std::string companion_mirror() { return vekra_mirror::base(mirror_setup()); }

namespace {

fs::path data_file(const char* name) { return fs::path(ctx().DATA) / name; }

// A record that is no object, or lacks the field as text, counts as no match instead of throwing,
// because the records come from a file that may be damaged.
bool field_is(const core::Json& rec, const char* key, std::initializer_list<const char*> values) {
  if (!rec.is_object()) return false;
  auto it = rec.find(key);
  if (it == rec.end() || !it->is_string()) return false;
  for (const char* v : values)
    if (it->get<std::string>() == v) return true;
  return false;
}

// 32 bytes give 43 characters, without padding and in the URL alphabet, so the key fits behind a
// link's "#" as it is.
std::string new_key() { return core::base64::encode(core::random::bytes(32), core::base64::Alphabet::url, false); }

}  // namespace

core::Json follow_state() {
  core::Json st = core::json::try_parse(core::fs::try_read(data_file("follow.json")).value_or(""));
  // A file that is missing, damaged or holds anything but an object reads as
  // the empty state: the next save replaces it, rather than every follow call
  // failing on it for good.
  if (!st.is_object()) st = core::Json::object();
  if (!st.contains("shares") || !st["shares"].is_array()) st["shares"] = core::Json::array();
  return st;
}

void follow_save(const core::Json& st) {
  fs::create_directories(ctx().DATA);
  // Written before the marker, so an error here leaves the old marker in place.
  core::fs::write_atomic(data_file("follow.json"), core::json::dumps_indent(st, 1));
  // One live share is enough for "live". "wait" needs no live share and at least one whose final
  // state is interrupted or stopped. Otherwise the marker is removed.
  const char* marker = nullptr;
  const core::Json& shares = st.contains("shares") && st["shares"].is_array() ? st["shares"] : core::Json::array();
  for (const auto& sh : shares)
    if (field_is(sh, "state", {"live"})) marker = "live";
  if (!marker)
    for (const auto& sh : shares)
      if (field_is(sh, "final", {"interrupted", "stopped"})) marker = "wait";
  const fs::path mark = data_file("follow-live");
  if (marker) {
    std::ofstream out(mark, std::ios::binary | std::ios::trunc);
    // Both words are 4 bytes long; a longer one would be cut here.
    out.write(marker, 4);
    out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + mark.string());
  } else {
    std::error_code ec;
    fs::remove(mark, ec);
  }
}

// drop wins over make, and make returns an existing key unchanged, so a link already handed out
// keeps working.
std::optional<std::string> follow_key(const std::string& fid, bool make, bool drop) {
  if (auto file = env("VEKRA_FOLLOW_KEYFILE")) {
    core::Json keys = core::json::try_parse(core::fs::try_read(*file).value_or(""));
    if (!keys.is_object()) keys = core::Json::object();
    // The whole map is replaced in one step: a torn write would drop every
    // other share's key.
    auto write = [&] { core::fs::write_private_atomic(*file, core::json::dumps(keys)); };
    if (drop) {
      keys.erase(fid);
      write();
      return std::nullopt;
    }
    auto it = keys.find(fid);
    // An empty key counts as none, so make replaces it.
    const bool have = it != keys.end() && it->is_string() && !it->get<std::string>().empty();
    if (make && !have) {
      keys[fid] = new_key();
      write();
      // Looked up afresh, because the insertion may have made the iterator invalid.
      return keys[fid].get<std::string>();
    }
    if (have) return it->get<std::string>();
    return std::nullopt;
  }
  const std::string item = "vekra-follow-" + fid;
  if (drop) {
    vekra_secrets::secret_delete(item);
    return std::nullopt;
  }
  if (auto got = vekra_secrets::secret_get(item); got && !got->empty()) return got;
  if (!make) return std::nullopt;
  std::string key = new_key();
  // Throws rather than returning a key that a later call could not find again.
  if (!vekra_secrets::secret_set(item, key, "Vekra shared crawl key"))
    throw core::ExitRequest("the shared link's key could not be saved in the keychain");
  return key;
}

bool job_paused(const std::string& run) {
  if constexpr (vekra_paths::WIN) return false;
  try {
    const core::Json job = core::json::try_parse(core::fs::try_read(fs::path(run) / "job.json").value_or(""));
    if (!job.is_object() || !job.contains("pid")) return false;
    const auto pid = whole_number(job["pid"]);
    if (!pid) return false;
    core::process::Options o;
    // The "=" leaves out the header line, whose word STAT would itself match the search for a T.
    o.argv = {"ps", "-o", "stat=", "-p", std::to_string(*pid)};
    o.stderr_to = core::process::Stream::Null;
    o.timeout = 5;
    const auto r = core::process::run(o);
    if (r.timed_out) return false;
    // Other letters may follow, as in "T+". A small "t" marks a traced process and does not count.
    return r.out.find('T') != std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace bridge
