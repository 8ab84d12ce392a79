// The places on this computer exports can go to: Downloads and the export
// folder inside each desktop sync client's folder.
#include <algorithm>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_export/vekra_export.h"

namespace vekra_export {
namespace {

using vekra_paths::Host;
using vekra_paths::Os;

Json place(const std::string& id, const std::string& name, const std::string& path) {
  return Json{{"id", id}, {"name", name}, {"path", path}};
}

// The parent folder and the last component of a path of the host's form.
std::pair<std::string, std::string> split_last(Os os, const std::string& p) {
  // Windows paths may mix both separators, so whichever comes last splits the path: "C:\a/b" gives
  // "C:\a" and "b".
  const auto at = os == Os::Windows ? p.find_last_of("\\/") : p.find_last_of('/');
  if (at == std::string::npos) return {"", p};
  return {p.substr(0, at), p.substr(at + 1)};
}

// " (REST)" for a name with a hyphen: what follows its first hyphen.
std::string account_suffix(const std::string& n) {
  const auto dash = n.find('-');
  return dash == std::string::npos ? "" : " (" + n.substr(dash + 1) + ")";
}

// Takes what follows "ProtonDrive" in a folder name: "-x-folder" loses its leading hyphen, then
// the "-folder" ending, and leaves "x". An empty result means there is no account to show.
std::string proton_who(std::string who) {
  while (!who.empty() && who.front() == '-') who.erase(0, 1);
  while (!who.empty() && who.back() == '-') who.pop_back();
  if (who.ends_with("-folder")) who.resize(who.size() - 7);
  return who;
}

}  // namespace

// Returns the path unchanged in every case; its work is the side effect. When the path ends in
// FOLDER, a sibling named OLD_FOLDER is renamed to it, so listing the places can change the disk.
std::string _moved(const std::string& path, Host& h) {
  const Os os = h.os();
  const auto [parent, last] = split_last(os, path);
  if (last != FOLDER) return path;
  const std::string legacy = vekra_paths::join(os, parent, std::string(OLD_FOLDER));
  // If the new folder already exists, both are left alone, so the contents of neither are merged
  // or replaced.
  if (h.is_dir(legacy) && !h.exists(path)) h.rename(legacy, path);  // a failed rename is ignored
  return path;
}

// Downloads comes first in the list, and a sync client is added only when its folder exists. The
// export folder inside it need not exist yet.
std::vector<Json> places(Host& h) {
  const Os os = h.os();
  auto in = [&](const std::string& a, const std::string& b) { return vekra_paths::join(os, a, b); };
  const std::string home = h.home();
  const std::string folder(FOLDER);
  const std::string cloud = in(in(home, "Library"), "CloudStorage");
  // Returning here means that with the variable set no sync folder is looked at, and so none is
  // renamed.
  if (auto d = vekra_paths::env_value(h, "VEKRA_DOWNLOADS")) return {place("downloads", "Downloads", *d)};
  std::vector<Json> list{place("downloads", "Downloads", vekra_paths::downloads_dir(false, h))};

  if (os == Os::Windows) {
    // The variable replaces the default folder even when it names one that does not exist;
    // OneDrive is then left out rather than looked up in the home folder.
    const std::string onedrive = vekra_paths::env_value(h, "OneDrive").value_or(in(home, "OneDrive"));
    const std::pair<std::string, std::string> candidates[] = {
        {"OneDrive", onedrive}, {"Dropbox", in(home, "Dropbox")}, {"Google Drive", in(home, "Google Drive")}};
    for (const auto& [name, dir] : candidates) {
      if (!h.is_dir(dir)) continue;
      // The id is the name in lower case without spaces: "Google Drive" becomes "googledrive".
      std::string id = core::text::lower(name);
      id.erase(std::remove(id.begin(), id.end(), ' '), id.end());
      std::string base = dir;
      if (name == "Google Drive" && h.is_dir(in(dir, "My Drive"))) base = in(dir, "My Drive");
      list.push_back(place(id, name, _moved(in(base, folder), h)));
    }
    // Looks for a "My Drive" folder at the root of each drive from D to Z; every hit gets its own
    // id, such as "gdrive-G".
    for (char letter : std::string("DEFGHIJKLMNOPQRSTUVWXYZ")) {
      const std::string root = std::string(1, letter) + ":\\My Drive";
      if (!h.is_dir(root)) continue;
      list.push_back(place(std::string("gdrive-") + letter, std::string("Google Drive (") + letter + ":)",
                           _moved(root + "\\" + folder, h)));
    }
    return list;
  }

  // A missing folder simply adds nothing, but one that exists and cannot be listed throws and
  // fails the whole listing.
  if (h.is_dir(cloud)) {
    auto names = h.list_dir_or_throw(cloud);
    // Sorting makes the order of the places independent of the order in which the host lists the
    // folder.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      const std::string p = in(cloud, n);
      if (!h.is_dir(p) || n.find(" (") != std::string::npos) continue;
      if (n.starts_with("GoogleDrive-")) {
        // An account without "My Drive" is left out. The 12 characters cut are "GoogleDrive-", so
        // "GoogleDrive-a@b" shows as "Google Drive (a@b)".
        if (h.is_dir(in(p, "My Drive")))
          list.push_back(place(n, "Google Drive (" + n.substr(12) + ")", _moved(in(in(p, "My Drive"), folder), h)));
        continue;
      }
      std::string name;
      if (n.starts_with("OneDrive")) name = "OneDrive" + account_suffix(n);
      else if (n.starts_with("Dropbox")) name = "Dropbox" + account_suffix(n);
      else if (n.starts_with("ProtonDrive")) {
        const std::string who = proton_who(n.substr(11));
        name = who.empty() ? "Proton Drive" : "Proton Drive (" + who + ")";
      } else if (core::text::ascii_lower(n).starts_with("kdrive")) name = "kDrive" + account_suffix(n);
      else continue;
      list.push_back(place(n, name, _moved(in(p, folder), h)));
    }
  }
  const std::string kdrive = in(home, "kDrive");
  // Names are compared, not ids, because an id keeps the folder's own case: "KDRIVE-Work" has the
  // name "kDrive (Work)". A match keeps the kDrive in the home folder from being listed as a
  // second entry.
  const bool have_kdrive = std::any_of(
      list.begin(), list.end(), [](const Json& p) { return p["name"].get<std::string>().starts_with("kDrive"); });
  if (h.is_dir(kdrive) && !have_kdrive) list.push_back(place("kdrive", "kDrive", _moved(in(kdrive, folder), h)));
  const std::string icloud = in(in(in(home, "Library"), "Mobile Documents"), "com~apple~CloudDocs");
  if (h.is_dir(icloud)) list.push_back(place("icloud", "iCloud Drive", _moved(in(icloud, folder), h)));
  return list;
}

}  // namespace vekra_export
