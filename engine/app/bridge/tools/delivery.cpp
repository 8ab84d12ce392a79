// Made files taken to the export server, a Google Drive account or a folder.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/base/body.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/out.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

// One made path: the map that holds it and the key it is under.
struct Item {
  Json* map;
  std::string key;
  std::string path() const { return (*map)[key].get<std::string>(); }
};

std::vector<Item> items_of(Json& r) {
  std::vector<Item> items;
  for (const char* key : {"path", "file", "folder"})
    if (auto it = r.find(key); it != r.end() && it->is_string()) items.push_back({&r, key});
  if (auto it = r.find("files"); it != r.end() && it->is_array())
    for (auto& f : *it)
      if (f.is_object())
        if (auto p = f.find("path"); p != f.end() && p->is_string() && !p->get<std::string>().empty())
          items.push_back({&f, "path"});
  return items;
}

bool is_dir(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Whether `inner` is `outer` or lies below it, both resolved.
bool within(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  auto ai = a.begin(), bi = b.begin();
  for (; bi != b.end(); ++ai, ++bi) {
    if (bi->empty() && std::next(bi) == b.end()) break;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// The files below a folder as {name, path}, names relative to the folder
// with "/" between their parts, sorted by character code at each level.
// Links to folders and anything that is no file or folder are left out.
void folder_files(const fs::path& dir, const std::string& prefix, Json& out) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    const fs::path p = dir / n;
    std::error_code ec;
    const auto link = fs::symlink_status(p, ec);
    if (ec) continue;
    if (fs::is_directory(link)) folder_files(p, prefix + n + "/", out);
    else if (fs::is_regular_file(fs::status(p, ec)) && !ec) out.push_back({{"name", prefix + n}, {"path", p.string()}});
  }
}

// After a transfer of the whole of each item: the items removed. A folder
// goes with everything in it, errors ignored.
void remove_items(const std::vector<Item>& items) {
  for (const auto& it : items) {
    const std::string p = it.path();
    std::error_code ec;
    if (is_dir(p)) fs::remove_all(p, ec);
    else if (fs::exists(p, ec)) fs::remove(p);  // a file that stays fails the command
  }
}

// After a server transfer: exactly the files that were sent, then the
// folders this leaves empty, deepest first. A file added meanwhile stays.
void remove_sent(const std::vector<Item>& items, const Json& sent) {
  for (const auto& f : sent) {
    const std::string p = f.value("path", "");
    std::error_code ec;
    if (!p.empty() && fs::exists(p, ec)) fs::remove(p);
  }
  for (const auto& it : items) {
    const std::string p = it.path();
    if (!is_dir(p)) continue;
    std::vector<fs::path> dirs;
    std::error_code ec;
    for (fs::recursive_directory_iterator d(p, fs::directory_options::skip_permission_denied, ec), end; !ec && d != end;
         d.increment(ec))
      if (d->is_directory(ec) && !d->is_symlink(ec)) dirs.push_back(d->path());
    std::sort(dirs.begin(), dirs.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    for (const auto& d : dirs) fs::remove(d, ec);  // only an empty folder goes
    fs::remove(p, ec);
  }
}

// Moves a file or folder; across volumes (and only then) a copy followed by
// the removal of the source.
void move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  if (ec != std::errc::cross_device_link) throw fs::filesystem_error("cannot move the file", from, to, ec);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(from);
}

void to_server(Json& r, std::vector<Item>& items) {
  auto& d = destinations();
  if (!d.server_conf || !d.upload)
    throw core::ExitRequest("sending to the export server is not in this build yet: choose a folder on this computer");
  const auto conf = d.server_conf();
  if (!conf || conf->is_null()) throw core::ExitRequest("no export server is set up");
  Json send = Json::array();
  for (const auto& it : items) {
    const std::string p = it.path();
    if (is_dir(p)) folder_files(p, "", send);
    else send.push_back({{"name", last_component(p)}, {"path", p}});
  }
  Json back = d.upload(send, *conf);
  Json sent = Json::array();
  if (back.is_array())
    for (const auto& f : back) sent.push_back(core::json::member(f, "remote"));
  r["sent"] = sent;
  remove_sent(items, send);
  r["to"] = "server";
}

void to_drive(Json& r, std::vector<Item>& items, const std::string& account) {
  auto& d = destinations();
  if (!d.drive_upload)
    throw core::ExitRequest("sending to Google Drive is not in this build yet: choose a folder on this computer");
  Json list = Json::array();
  for (const auto& it : items) list.push_back({{"name", last_component(it.path())}, {"path", it.path()}});
  const Json entries = d.drive_upload(list, account);
  const std::string label = drive_label(account);
  Json drive = Json::array(), sent = Json::array();
  if (entries.is_array())
    for (const auto& e : entries)
      if (e.is_object() &&
          core::json::text_member(e, "remote") == label + " \u203a " + core::json::text_member(e, "name")) {
        drive.push_back(e);
        sent.push_back(e["remote"]);
      }
  r["drive"] = drive;
  r["sent"] = sent;
  r["account"] = account;
  remove_items(items);
  r["to"] = "gdrive";
}

void to_folder(Json& r, std::vector<Item>& items, const std::string& to) {
  const fs::path dest(to);
  if (!dest.is_absolute()) throw core::ExitRequest("no such folder: " + to);
  // Checked before anything is created or moved: a folder moved into
  // itself would be lost, and a target that holds the made item would take
  // it along when it is replaced.
  for (const auto& it : items) {
    const std::string p = it.path();
    const fs::path target = dest / last_component(p);
    if (is_dir(p) && within(dest, p))
      throw core::ExitRequest("cannot move " + p + " into itself: choose a folder outside it");
    if (within(p, target) && !within(target, p))
      throw core::ExitRequest("cannot replace " + target.string() + ", which holds " + p + ": choose another folder");
  }
  fs::create_directories(dest);
  for (auto& it : items) {
    const std::string p = it.path();
    const fs::path target = dest / last_component(p);
    std::error_code ec;
    if (fs::equivalent(target, p, ec) && !ec) continue;
    const auto st = fs::symlink_status(target, ec);
    if (!ec && fs::is_directory(st)) fs::remove_all(target);
    else if (!ec && fs::exists(st)) fs::remove(target);
    move(p, target);
    (*it.map)[it.key] = target.string();
  }
  r["to"] = to;
}

}  // namespace

Destinations& destinations() {
  static Destinations d;
  return d;
}

std::string drive_label(const std::string& account) { return "Google Drive (" + account + ") \u203a " + EXPORT_FOLDER; }

Json& deliver(Json& r, const Json& to) {
  if (!core::json::truthy(to)) return r;
  if (!r.is_object()) throw core::ExitRequest("the made file's record is no JSON object");
  const std::string dest = to.is_string() ? to.get<std::string>() : core::json::text_form(to);
  auto items = items_of(r);
  if (dest == "server") to_server(r, items);
  else if (dest.starts_with(GDRIVE)) to_drive(r, items, dest.substr(std::string(GDRIVE).size()));
  else {
    try {
      to_folder(r, items, dest);
    } catch (const fs::filesystem_error& e) {
      // Items moved before the failure stay moved, and their paths say so.
      throw core::ExitRequest("cannot deliver to " + dest + " (" + e.code().message() +
                              "): check that the folder can be written");
    }
  }
  return r;
}

void deliver_and_file(const std::string& run, const std::string& kind, Json r, const Json& input) {
  const Json to = input.is_object() && input.contains("to") ? input["to"] : Json(nullptr);
  deliver(r, to);
  core::out::answer(filed({run}, kind, r));
}

void xlsx_word(const Json& opts) {
  const std::string action = core::json::text_member(opts, "action");
  const std::string name = fs::path(core::json::text_member(opts, "arg")).filename().string();
  const std::string run = (fs::path(ctx().RUNS) / name).string();
  // The options come once, before the action is looked at.
  const std::string body = body_text();
  if (action == "drive") {
    core::out::answer(xlsx_drive(run, parse_body_json_or_empty(body)));
    return;
  }
  const auto& build = build_xlsx();
  if (!build) throw core::ExitRequest("xlsx " + action + " is not in this build yet: it needs the workbooks.");
  Json r = build(run);
  r.erase("links");
  deliver_and_file(name, "workbook", std::move(r), parse_body_json_or_empty(body));
}

}  // namespace bridge
