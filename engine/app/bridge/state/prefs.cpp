// The preferences mirror: settings.json in the data folder, a dated backup
// per version tag and local day, the 30 most recently written backups kept,
// and a backup put back by name. A preferences file that cannot be read
// answers with the newest sound backup, saying so.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/values.h"
#include "core/aside.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/time.h"

namespace bridge {

using core::Json;
using namespace app_state;
namespace fs = std::filesystem;

namespace {

constexpr size_t KEEP_BACKUPS = 30;

bool is_backup_name(const std::string& n) {
  return n.size() >= 14 && n.compare(0, 9, "settings-") == 0 && n.compare(n.size() - 5, 5, ".json") == 0;
}

struct Backup {
  fs::path path;
  fs::file_time_type mtime;
};

// The backup files, least recently modified first (names break ties).
std::vector<Backup> backups_by_age(const fs::path& dir) {
  std::vector<Backup> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (!is_backup_name(n)) continue;
    out.push_back({e.path(), fs::last_write_time(e.path())});
  }
  std::sort(out.begin(), out.end(), [](const Backup& a, const Backup& b) {
    return a.mtime != b.mtime ? a.mtime < b.mtime : a.path.filename() < b.path.filename();
  });
  return out;
}

// A preferences document read from a file: it must hold a JSON object.
Json read_document(const fs::path& p) {
  Json v = core::json::parse(core::fs::read_file(p));
  if (!v.is_object()) throw core::Error("ValueError", p.string() + " does not hold a JSON object");
  return v;
}

// The version's digits and dots; "x" when none.
std::string version_tag(const std::string& version) {
  std::string tag;
  for (char c : version)
    if ((c >= '0' && c <= '9') || c == '.') tag += c;
  return tag.empty() ? "x" : tag;
}

// The document of a preferences file, or none when the file is cut short or
// holds no JSON object (a failure to read the drive passes on).
std::optional<Json> readable_document(const fs::path& p) {
  try {
    return read_document(p);
  } catch (const core::json::ParseError&) {
  } catch (const core::Error& e) {
    if (e.kind() != "ValueError") throw;
  }
  return std::nullopt;
}

// A backup that can be put back: a readable document with a preferences
// object. Any other copy is never offered or taken.
std::optional<Json> sound_copy(const fs::path& p) {
  auto doc = readable_document(p);
  if (const Json* pr = doc ? member(*doc, "prefs") : nullptr; pr && pr->is_object()) return doc;
  return std::nullopt;
}

// The reply over a preferences file that cannot be read (cut short by a full
// disk or a crash, or edited by hand): the newest sound backup's document in
// its place, with `damaged` naming the file and `restored_from` the copy
// taken ("" when no copy is sound, and the preferences are then empty). The
// file itself is left as it is: the next save moves it aside (keep_damaged)
// and writes the file whole again.
Json damaged_reply(const fs::path& file, const std::vector<Backup>& newest_first) {
  for (const auto& b : newest_first)
    if (auto doc = sound_copy(b.path)) {
      (*doc)["damaged"] = file.string();
      (*doc)["restored_from"] = b.path.filename().string();
      return *doc;
    }
  return Json{{"prefs", Json::object()}, {"damaged", file.string()}, {"restored_from", ""}};
}

// A file about to be written over that cannot be read is moved aside first
// ("<name>.broken", ".broken-2"…), so the text it still holds is never lost to
// a save. A sound file, or none, is left for the write.
void keep_damaged(const fs::path& file, bool (*sound)(const fs::path&)) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec)) || sound(file)) return;
  core::fs::move_aside(file, ".broken");
}
bool readable(const fs::path& p) { return readable_document(p).has_value(); }
bool sound(const fs::path& p) { return sound_copy(p).has_value(); }

Json reply(const fs::path& file, const fs::path& dir) {
  auto list = backups_by_age(dir);
  std::reverse(list.begin(), list.end());
  std::error_code ec;
  Json out = Json{{"prefs", Json::object()}};
  if (fs::exists(file, ec)) {
    if (auto doc = readable_document(file)) out = std::move(*doc);
    else out = damaged_reply(file, list);
  }
  Json entries = Json::array();
  for (const auto& b : list) {
    auto doc = sound_copy(b.path);
    if (!doc) continue;  // a damaged copy cannot be put back: it is not offered
    entries.push_back({{"name", b.path.filename().string()},
                       {"saved", doc->contains("saved") ? (*doc)["saved"] : Json("")},
                       {"version", doc->contains("version") ? (*doc)["version"] : Json("")}});
  }
  out["backups"] = std::move(entries);
  return out;
}

void put(const std::string& body, const fs::path& file, const fs::path& dir, double now) {
  Json in = core::json::parse(body);
  if (!in.is_object()) throw core::Error("ValueError", "the preferences must be sent as a JSON object");
  Json given_prefs = Json::object();
  if (const Json* p = member(in, "prefs"); p && !empty_value(*p)) {
    if (!p->is_object()) throw core::Error("ValueError", "prefs must be a JSON object of names and values");
    given_prefs = *p;
  }
  Json kept = Json::object();
  for (auto it = given_prefs.begin(); it != given_prefs.end(); ++it) {
    if (it.key().compare(0, 5, "vekra") != 0) continue;
    kept[core::text::cut(it.key(), 120)] = text_cut(it.value(), 20000);
  }
  if (kept.empty()) throw core::ExitRequest("no settings in what was sent");

  const std::string version = given(in, "version") ? text_cut(in["version"], 20) : std::string();
  Json doc = {
      {"version", version}, {"saved", core::time::local_stamp(now, "%Y-%m-%dT%H:%M:%S")}, {"prefs", std::move(kept)}};
  keep_damaged(file, readable);
  write_record(file, doc);

  // The first save of a version tag on a local day is its backup; a backup of
  // the day that cannot be put back (cut short) gives way to this sound one,
  // and is kept aside.
  const fs::path backup =
      dir / ("settings-" + version_tag(version) + "-" + core::time::local_stamp(now, "%Y%m%d") + ".json");
  std::error_code ec;
  keep_damaged(backup, sound);
  if (!fs::exists(backup, ec)) write_record(backup, doc);

  auto list = backups_by_age(dir);
  if (list.size() > KEEP_BACKUPS)
    for (size_t i = 0; i + KEEP_BACKUPS < list.size(); ++i) fs::remove(list[i].path);
}

void restore(const std::string& arg, const fs::path& file, const fs::path& dir) {
  // Only the last component: a name never reaches outside the backups folder.
  const size_t cut = arg.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? arg : arg.substr(cut + 1);
  const fs::path copy = dir / name;
  std::error_code ec;
  if (name.empty() || name == "." || name == ".." || !fs::is_regular_file(fs::symlink_status(copy, ec)))
    throw core::ExitRequest("no such copy: " + arg);
  Json doc = read_document(copy);
  keep_damaged(file, readable);
  write_record(file, doc);
}

}  // namespace

Json prefs(const std::string& action, const std::string& arg, const std::string& body, const Clock& now) {
  const fs::path data = ctx().DATA;
  const fs::path file = data / "settings.json";
  const fs::path dir = data / "settings-backups";
  fs::create_directories(dir);
  if (action == "put") put(body, file, dir, now ? now() : core::time::now());
  else if (action == "restore") restore(arg, file, dir);
  return reply(file, dir);
}

}  // namespace bridge
