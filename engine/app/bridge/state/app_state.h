// App state: the records the web interface edits and the operations that
// take crawls off the computer or move the crawls folder.
//
//   projects        _projects.json in the crawls folder: portfolios (folders
//                   of sites), recent, pinned and ordered sites, competitors
//   dashboards      _dashboards.json in the crawls folder
//   prefs           settings.json in the data folder, one backup per version
//                   and local day in settings-backups, the newest 30 kept
//   crawl_settings  crawl-settings.json through vekra_settings
//   crawl_delete,   a crawl folder (or every crawl of a host, and its
//   property_delete schedules) moved to the Trash or the trash folder
//   leftovers       engine processes of an earlier installation stopped
//   where_kind      the kind of storage a folder lies on
//   location        the crawls folder shown, tested and moved
//   drives,         export places turned on and off, export routes of
//   exportroute     properties and portfolios (exports.json)
//
// Each command runs in its own engine process: it reads its file, changes it
// in memory and replaces it whole through core::fs::write_atomic (a
// temporary of its own and one rename), so a reader sees the old record or
// the new one. The files other programs change too are changed under the
// data folder's lock of each (vekra_paths::DataLock), which all their
// writers hold: crawl-settings.json ("crawl-settings", through
// vekra_settings::update) and _projects.json ("projects", with the share
// file's filing); exports.json, whose puts change a part of it, under
// "exports". Of two puts of a whole record, the later one wins.
// Bodies come in as text (the command's standard input); answers are JSON
// values. A refusal meant for the user is a core::ExitRequest; other
// failures pass on to the command's edge.
//
// Thread-safety: no shared state beyond the files; the seams belong to the
// calling thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "vekra_export/vekra_export.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge {

// ---- Projects ----------------------------------------------------------------

// A site text: the value's text form, trimmed, in lower case, at most 253
// characters.
std::string clean_site(const core::Json& v);
// The site-list rule: empty elements skipped, the rest cleaned, repeats
// dropped (first place kept), then the first `cap`. Elements that are
// neither text nor number name no site and are skipped. Throws core::Error
// "TypeError" when `list` is not an array.
core::Json site_list(const core::Json& list, size_t cap);
// The projects document normalised from what a put was given; throws
// core::ExitRequest "200 folders at most" for a value that is no object or
// holds more than 200 folders, core::Error for a malformed folder.
core::Json normalise_projects(const core::Json& given);
// "get": the stored document (or {"folders": [], "recent": []}); "put": the
// body normalised, stored and read back.
core::Json projects(const std::string& action, const std::string& body = "");

// ---- Dashboards --------------------------------------------------------------

core::Json dashboards(const std::string& action, const std::string& body = "");

// ---- Preferences -------------------------------------------------------------

// The local time of a save, in seconds since 1970 (a test hands its own).
using Clock = std::function<double()>;
core::Json prefs(const std::string& action, const std::string& arg, const std::string& body, const Clock& now);

// ---- Crawl settings ----------------------------------------------------------

core::Json crawl_settings(const std::string& action, const std::string& body = "");

// ---- Deletion ----------------------------------------------------------------

// The schedules store as the deletion of a property uses it: the stored
// records in order, and the removal of the records of one id.
class Schedules {
 public:
  virtual ~Schedules() = default;
  virtual core::Json list() = 0;
  virtual void remove(const std::string& id) = 0;
};
// The scheduler's records behind it are bridge::schedule::schedules_file(),
// which the caller hands in (the scheduler stands above the state).

struct Trash {
  std::string folder;                 // VEKRA_TRASH: the trash folder; empty: DATA/trash
  vekra_paths::Host* host = nullptr;  // the machine (the Trash step on macOS); none: this one
};
core::Json crawl_delete(const std::string& name, const Trash& trash);
core::Json property_delete(const std::string& host, const Trash& trash, Schedules& schedules);

// ---- Leftover processes ------------------------------------------------------

struct LeftoverParams {
  std::string engine;                  // the engine folder; empty: the engine home
  std::optional<double> install_time;  // none: the birth time of the program file
  vekra_paths::Os os = vekra_paths::OS;
};
core::Json leftovers(const LeftoverParams& p = {});
// The start time of a `ps -o lstart=` text ("Mon Dec 28 05:52:58 2026") as
// local time, seconds since 1970; nothing when it does not parse.
std::optional<double> parse_lstart(const std::string& text);

// ---- Folder kind and the crawls folder ---------------------------------------

// What the folder-kind test reads of the machine. The defaults read this
// machine: /proc/mounts, GetDriveTypeW, the `mount` command, stat.
struct MountView {
  vekra_paths::Os os = vekra_paths::OS;
  std::string proc_mounts = "/proc/mounts";                             // Linux: the mount table's path
  std::function<unsigned(const std::string& root)> drive_type;          // Windows
  std::function<std::optional<std::string>()> mount_output;             // macOS
  std::function<std::optional<dev_t>(const std::string& path)> device;  // macOS
  // The real path (links resolved as far as the path exists); none: this
  // machine's file system.
  std::function<std::string(const std::string& path)> real_path;
};
// "local", "drive", "network" or "cloud"; never fails.
std::string where_kind(const std::string& path, const MountView& view = {});

struct LocationParams {
  bool data_given = false;  // VEKRA_DATA set and not empty
  std::string home;         // the user's home folder, for a leading "~"
  MountView view;
  // The machine: on macOS each entry is copied by /usr/bin/ditto; none: this one.
  vekra_paths::Host* host = nullptr;
};
core::Json location(const std::string& action, const std::string& arg, const LocationParams& p);

// ---- Export places and routes ------------------------------------------------

// The places exports can go to: the local ones (Downloads first) and the
// Google Drive places (with "api": true).
struct Places {
  std::function<std::vector<core::Json>()> local;
  std::function<std::vector<core::Json>()> google;
};
// The export module's places of this computer (Downloads and the sync
// folders) and its Google Drive account places.
Places default_places();
// Google Drive as the export module reaches it: the data sources' sign-in,
// the Drive address from VEKRA_GOOGLE_DRIVE_API, the computer's sleep.
vekra_export::DriveServices drive_services();

core::Json exports_conf();
void exports_save(const core::Json& record);
core::Json drives(const std::string& action, const std::string& body, const Places& places);
core::Json exportroute(const std::string& action, const std::string& host, const std::string& body = "");

}  // namespace bridge
