// The kind of storage a folder lies on, and the crawls folder's location:
// shown, a candidate tested, and another folder chosen with every entry of
// the crawls folder copied there before location.json names it.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/run_folder.h"
#include "app/bridge/state/values.h"
#include "core/errors.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"

namespace bridge {

using core::Json;
using namespace app_state;
namespace fs = std::filesystem;
using vekra_paths::Os;

namespace {

// Sorts a path into cloud, network, drive or local, and shows, tests or changes the crawls folder.
// where_kind fills the probes the MountView lacks, looks for cloud folder names in the real path,
// then passes on to the function for the view's system; an exception there yields "local".
// location() only reports that kind: what refuses a folder is its absence, a failed write test, a
// place inside the crawls folder or a running crawl. A move copies first, counts what is missing
// and writes the record last, so a failed copy leaves the old setting in force.
const char* const CLOUD =
    R"(/Library/CloudStorage(/|$)|/Library/Mobile Documents(/|$)|/(Google Drive|My Drive|OneDrive[^/]*|Dropbox|Box)(/|$))";
const char* const LINUX_NETWORK[] = {
    "cifs", "smb3", "nfs", "nfs4", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.gvfsd-fuse", "fuse.curlftpfs"};
const char* const MAC_NETWORK[] = {"smbfs", "afpfs", "nfs", "webdav", "ftp", "cifs", "osxfuse", "macfuse", "fuse"};

// Compares whole names, which is why both "nfs" and "nfs4" are listed. The empty type, left when
// no mount covered the path, matches nothing.
template <size_t N>
bool listed(const char* const (&list)[N], const std::string& s) {
  return std::find_if(std::begin(list), std::end(list), [&](const char* x) { return s == x; }) != std::end(list);
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Whether the mount point covers the path: the path itself, or a folder
// below it; the root folder covers every path.
bool covers(std::string point, const std::string& path) {
  while (point.size() > 1 && point.back() == '/') point.pop_back();
  // An empty mount point covers nothing, though the root covers everything.
  if (point == "/" || point.empty()) return !point.empty();
  // The added slash keeps "/mnt/a" from covering "/mnt/ab".
  return path == point || starts_with(path, point + "/");
}

// Starts with an empty point, so the first covering mount is taken whatever its length.
struct Kept {
  std::string point, type;
};

// The covering mount with the longest mount point; the first of equally
// long ones wins.
void keep_longest(Kept& kept, const std::string& point, const std::string& type, const std::string& path) {
  // For "/media/u/disk/runs", "/" (length 1) is kept first and then gives way to "/media/u/disk"
  // (length 13).
  if (covers(point, path) && point.size() > kept.point.size()) kept = {point, type};
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // cannot loop forever.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string linux_kind(const std::string& real, const MountView& v) {
  auto text = core::fs::try_read(v.proc_mounts);
  if (!text) return "local";
  Kept kept;
  for (const auto& line : core::text::splitlines(core::text::valid_utf8(*text))) {
    auto f = core::text::split(line);
    if (f.size() < 3) continue;
    // The mount table writes a space inside a mount point as \040; it has to be turned back after
    // the split, or the point would not match the real path.
    keep_longest(kept, replace_all(f[1], "\\040", " "), f[2], real);
  }
  // Asked before the folder test, so a cifs share mounted below /media/ is "network" and not
  // "drive".
  if (listed(LINUX_NETWORK, kept.type)) return "network";
  if (starts_with(kept.point, "/media/") || starts_with(kept.point, "/run/media/")) return "drive";
  return "local";
}

std::string mac_kind(const std::string& real, const MountView& v) {
  if (!v.device || !v.mount_output) return "local";
  auto dev = v.device(real);
  auto root = v.device("/");
  auto out = v.mount_output();
  if (!dev || !root || !out) return "local";
  // "/dev/disk4s1 on /Volumes/USB Stick (apfs, local)" gives the point "/Volumes/USB Stick" and
  // the type "apfs"; matching up to the bracket lets spaces in the point survive.
  static const core::regex::Regex line_re(R"((.+?) on (.+?) \(([^,)]+))");
  Kept kept;
  for (const auto& line : core::text::splitlines(*out))
    if (auto m = line_re.match(line)) keep_longest(kept, m->group(2), m->group(3), real);
  if (listed(MAC_NETWORK, kept.type)) return "network";
  // The device must differ from the root's, since a path below /Volumes/ can still lie on the
  // system's own device.
  if (starts_with(kept.point, "/Volumes/") && *dev != *root && kept.point != "/System/Volumes/Data") return "drive";
  return "local";
}

std::string windows_kind(const std::string& real, const MountView& v) {
  if (starts_with(real, "\\\\")) return "network";
  // The length is tested before the second character is read. For "D:\crawls" the probe below is
  // asked about "D:\".
  if (!v.drive_type || real.size() < 2 || real[1] != ':') return "local";
  switch (v.drive_type(real.substr(0, 2) + "\\")) {
    case 2:
      return "drive";
    case 4:
      return "network";
    default:
      return "local";
  }
}

std::string real_path_of(const std::string& path) {
  std::error_code ec;
  // Links are resolved in the part of the path that exists and the rest is appended, so a folder
  // not yet made still gets an answer.
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return fs::absolute(path, ec).lexically_normal().string();
  return p.string();
}

// The machine's own answers for the folder-kind test.
MountView filled(MountView v) {
  // Only empty probes are filled, so a caller can supply its own answers and the machine is not
  // asked for those.
  if (!v.real_path) v.real_path = real_path_of;
  if (!v.device)
    v.device = [](const std::string& p) -> std::optional<dev_t> {
      struct stat st {};
      if (::stat(p.c_str(), &st) != 0) return std::nullopt;
      return st.st_dev;
    };
  if (!v.mount_output)
    v.mount_output = []() -> std::optional<std::string> {
      try {
        core::process::Options o;
        o.argv = {"mount"};
        o.timeout = 30;
        auto r = core::process::run(o);
        // A mount command that fails, like one that throws, gives no listing, and mac_kind then
        // answers "local".
        if (r.code != 0) return std::nullopt;
        return core::text::valid_utf8(r.out);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
  return v;
}

// The real path for comparing two folders: links resolved in full.
std::string resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  // canonical fails for a path that does not exist; such a path is compared by its tidied text
  // instead.
  return ec ? p.lexically_normal().string() : r.string();
}

bool inside_or_equal(const std::string& path, const std::string& folder) {
  // The root is special because "/" plus another slash would be "//", which no normal path begins
  // with.
  return path == folder || starts_with(path, folder == "/" ? folder : folder + "/");
}

// Creates, writes and deletes the write-test file; any failure: not writable.
bool writable(const fs::path& dir) {
  const fs::path probe = dir / ".vekra-write-test";
  try {
    {
      // O_NOFOLLOW makes the open fail if the name is a symbolic link, so the truncation cannot
      // empty a file elsewhere.
      core::fs::File f(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644), probe);
      if (!f.is_open()) return false;
      f.write("ok");
      f.close();
    }
    return fs::remove(probe);
  } catch (const std::exception&) {
    std::error_code ec;
    fs::remove(probe, ec);
    return false;
  }
}

std::string say_of(const std::string& kind) {
  auto it = ctx().WHERE_SAY.find(kind);
  return it == ctx().WHERE_SAY.end() ? "" : it->second;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  // The names are collected before callers act on them, so a copying loop works from a fixed list.
  // A folder that cannot be read throws.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());  // byte order of UTF-8 is code-point order
  return names;
}

bool present(const fs::path& p) {
  std::error_code ec;
  // Does not follow links, so a link whose target is gone still counts as present and its name as
  // taken.
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::string where_kind(const std::string& path, const MountView& view) {
  try {
    const MountView v = filled(view);
    const std::string real = v.real_path(path);
    // The cloud pattern is written with forward slashes; windows_kind still gets the original
    // text, since it looks for leading backslashes.
    const std::string slashed = v.os == Os::Windows ? replace_all(real, "\\", "/") : real;
    static const core::regex::Regex cloud(CLOUD, core::regex::IGNORECASE);
    // Comes before the mount tests because a synced folder often lies on an ordinary local disk
    // and would pass as "local".
    if (cloud.search(slashed)) return "cloud";
    if (v.os == Os::Windows) return windows_kind(real, v);
    if (v.os == Os::Linux) return linux_kind(real, v);
    return mac_kind(real, v);
  } catch (const std::exception&) {
    return "local";
  }
}

// "get" only reports, "check" tests the candidate and stops, and any other action goes on to
// choose the folder.
Json location(const std::string& action, const std::string& arg, const LocationParams& p) {
  const fs::path data = ctx().DATA;
  const fs::path runs = ctx().RUNS;
  const fs::path record = data / "location.json";
  const fs::path fallback = p.data_given ? data / "runs" : runs;
  std::error_code ec;

  if (action == "get") {
    const std::string kind = where_kind(runs.string(), p.view);
    return {{"runs", runs.string()},
            {"default", fallback.string()},
            {"chosen", fs::exists(record, ec)},
            {"kind", kind},
            {"say", say_of(kind)}};
  }

  std::string given_path = arg;
  // Only "~" alone or "~/..." is expanded to p.home; a name such as "~backup" is taken literally.
  if (!given_path.empty() && given_path[0] == '~' && (given_path.size() == 1 || given_path[1] == '/'))
    given_path = p.home + given_path.substr(1);
  fs::path cand = given_path.empty() ? fs::path() : fs::absolute(given_path, ec).lexically_normal();
  // An empty last part would also defeat the name test further down: "Vekra crawls/" would get a
  // second "Vekra crawls" inside it.
  if (!cand.has_filename() && cand != cand.root_path()) cand = cand.parent_path();  // "dir/" is "dir"
  if (given_path.empty() || !fs::is_directory(cand, ec)) throw core::ExitRequest("choose a folder that exists");
  const std::string kind = where_kind(cand.string(), p.view);
  const bool can_write = writable(cand);
  if (action == "check")
    return {{"path", cand.string()}, {"kind", kind}, {"say", say_of(kind)}, {"writable", can_write}};
  if (!can_write) throw core::ExitRequest("Vekra cannot write in that folder");

  // Going back to the default folder just deletes the record. No crawl is copied back, hence
  // "moved" is 0, and a record that does not exist is no error.
  if (resolved(cand) == resolved(fallback)) {
    fs::remove(record);
    const std::string dkind = where_kind(fallback.string(), p.view);
    return {{"runs", fallback.string()}, {"kind", dkind}, {"say", say_of(dkind)}, {"moved", 0}};
  }

  // A folder inside the crawls folder would receive a copy of itself.
  const std::string in_use = resolved(runs);
  // With "/a/runs" in use, "/a/runs/x" is refused while "/a" and "/a/runs2" pass. Both sides are
  // resolved first, so a link into the folder is caught too.
  if (inside_or_equal(resolved(cand), in_use))
    throw core::ExitRequest("choose a folder outside the crawls folder in use (" + runs.string() +
                            "): Vekra copies the crawls from there");
  // A crawl that runs writes its database while it would be copied.
  for (const auto& name : entries(runs))
    if (name[0] != '.' && job_alive((runs / name).string()))
      throw core::ExitRequest("a crawl is running (" + name +
                              "): stop it or let it finish, then move the crawls folder");

  vekra_paths::Host& machine = p.host ? *p.host : vekra_paths::host();
  // Choosing "/d" gives "/d/Vekra crawls"; choosing that folder itself uses it as it is.
  const fs::path target = cand.filename() == "Vekra crawls" ? cand : cand / "Vekra crawls";
  fs::create_directories(target);
  int moved = 0;
  for (const auto& name : entries(runs)) {
    // Names already at the target are skipped without comparing contents, so a repeat after a
    // failure carries on with the rest. They do not count as moved.
    if (name[0] == '.' || present(target / name)) continue;
    const std::string failed = "copying " + name + " failed: ";
    const std::string still = "; Vekra still uses " + runs.string();
    if (machine.os() == Os::Mac) {
      // ditto keeps the Mac's own file attributes; it too copies under the
      // dot-named temporary, renamed when whole.
      const fs::path tmp = copying_name(target / name);
      // Clears what an interrupted copy may have left, since ditto merges into a folder that
      // exists.
      fs::remove_all(tmp);
      auto ran = machine.run({"/usr/bin/ditto", (runs / name).string(), tmp.string()}, 0);
      if (ran.code != 0) {
        // Errors of this clean-up are ignored so that the message reports ditto's own failure.
        fs::remove_all(tmp, ec);
        throw core::ExitRequest(failed + core::text::cut(core::text::strip(ran.err), 200) + still);
      }
      fs::rename(tmp, target / name);
    } else {
      try {
        copy_whole(runs / name, target / name);
      } catch (const std::exception& e) {
        throw core::ExitRequest(failed + core::text::cut(e.what(), 200) + still);
      }
    }
    ++moved;
  }
  int missing = 0;
  // The source is listed again, so an entry that appeared during the copying is noticed and stops
  // the change.
  for (const auto& name : entries(runs))
    if (name[0] != '.' && !present(target / name)) ++missing;
  if (missing)
    throw core::ExitRequest(std::to_string(missing) + " crawls did not copy; Vekra still uses " + runs.string());

  // From here on the record names the new folder. The originals are not deleted, so "moved" counts
  // copies and "was" tells where the old ones lie.
  write_record(record, Json{{"runs", target.string()},
                            {"set", core::time::local_stamp(core::time::now(), "%Y-%m-%dT%H:%M:%S")},
                            {"was", runs.string()}});
  return {{"runs", target.string()}, {"kind", kind}, {"say", say_of(kind)}, {"moved", moved}, {"was", runs.string()}};
}

}  // namespace bridge
