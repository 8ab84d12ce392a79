// The `export` word: picks the target, runs the export, sends the files and
// shapes the answer.
#include "app/bridge/dispatch/export_word.h"

#include <filesystem>
#include <map>

#include "app/bridge/base/base.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/tools/tools.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_text.h"
#include "core/text.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge::dispatch {
namespace {

namespace fs = std::filesystem;
using core::Json;

// A missing key and a member that is not text, such as null, both give "", where value() would
// throw on the wrong type.
std::string text(const Json& opts, const char* key) {
  auto it = opts.find(key);
  return it != opts.end() && it->is_string() ? it->get<std::string>() : "";
}

// A folder target must be absolute and its parent must exist; the folder
// itself is made by the export.
void check_folder(const std::string& folder) {
  // Trailing separators must go first: parent_path of "/a/b/" is "/a/b", the folder itself, which
  // need not exist yet, while "/a/b" gives "/a".
  std::string rest = folder;
  while (!rest.empty() && (rest.back() == '/' || rest.back() == fs::path::preferred_separator)) rest.pop_back();
  fs::path parent = fs::path(rest).parent_path();
  // "/" is stripped to nothing and so has no parent; it is checked against itself. A bare relative
  // name such as "out" also lands here, but the is_absolute test below still refuses it.
  if (parent.empty()) parent = "/";
  std::error_code ec;
  if (!fs::path(folder).is_absolute() || !fs::is_directory(parent, ec))
    throw core::ExitRequest("no such folder: " + folder);
}

// The paths point into a temporary folder that is deleted after the delivery, so neither the
// answer nor the filed record may carry them.
void drop_paths(Json& files) {
  for (auto& f : files)
    if (f.is_object()) f.erase("path");
}

}  // namespace

// Each step that fails (no item, empty text, bad base64, bytes that are not UTF-8, bad JSON, JSON
// that is not an object) gives none instead of throwing, so callers see a damaged record as no
// server at all.
std::optional<Json> stored_server(const std::string& item) {
  const auto stored = vekra_secrets::secret_get(item);
  if (!stored || stored->empty()) return std::nullopt;
  const auto bytes = core::base64::decode(*stored);
  if (!bytes || !core::text::is_utf8(*bytes)) return std::nullopt;
  Json rec = core::json::try_parse(*bytes);
  if (rec.is_discarded() || !rec.is_object()) return std::nullopt;
  return rec;
}

// Fills the shared record that export_services() copies from, so it has to run before that call
// for the export word to see these deliveries. The item name is captured by value because the
// function outlives this call, and the secret is read anew each time it is used.
void bind_destinations(const std::string& item) {
  auto& d = bridge::destinations();
  d.server_conf = [item] { return stored_server(item); };
  d.upload = [](const Json& files, const Json& conf) { return vekra_export::upload(files, conf); };
  d.drive_upload = [](const Json& items, const std::string& account) {
    return vekra_export::drive_upload(items, account, bridge::drive_services());
  };
}

// Takes copies of the deliveries as they are bound at this moment; a later bind_destinations()
// does not reach a record already built. A delivery left empty is passed on empty, and export_word
// tests for that before calling it.
ExportServices export_services() {
  ExportServices s;
  s.exp.pack = [](const std::string& run) { return vekra_pack::Stream::open(run); };
  s.runs = bridge::ctx().RUNS;
  s.downloads = vekra_paths::downloads_dir(false);
  s.drives = [] { return bridge::drives("get", "", bridge::default_places()); };
  const auto& d = bridge::destinations();
  s.server_conf = d.server_conf;
  s.upload = d.upload;
  s.drive_upload = d.drive_upload;
  // Whether a server is set up, and which; the password and key stay out.
  s.server_status = [conf = s.server_conf] {
    // An empty function counts the same as no stored record, and both answer {"set": false}.
    const auto rec = conf ? conf() : std::nullopt;
    if (!rec) return Json{{"set", false}};
    Json out{{"set", true}};
    // Members are copied by name, so anything else in the record stays hidden until it is listed
    // here.
    for (const char* k : {"protocol", "host", "port", "user", "folder"})
      if (rec->contains(k)) out[k] = (*rec)[k];
    return out;
  };
  s.filed = [](const std::vector<std::string>& runs, const std::string& kind, const Json& rec) {
    return bridge::filed(runs, kind, rec);
  };
  return s;
}

// With "list" set it answers at once and looks at no crawl. Otherwise it checks the crawl, then
// chooses by "to": "server", the Drive prefix, or a folder. Refusals are thrown as
// core::ExitRequest, and the delivery is filed only at the very end, so a failed export or upload
// leaves no record.
Json export_word(const Json& opts, const ExportServices& s) {
  if (opts.value("list", false)) {
    const Json first = s.drives();
    Json on = Json::array();
    if (first.contains("places"))
      for (const auto& p : first["places"])
        if (p.value("on", false)) on.push_back(p);
    const Json all = s.drives();
    return Json{{"dests", vekra_export::destinations()},
                {"places", std::move(on)},
                {"all_places", all.contains("places") ? all["places"] : Json::array()},
                {"server", s.server_status()}};
  }
  const std::string run = text(opts, "run");
  const std::string dest = text(opts, "dest");
  const std::string to = text(opts, "to");
  // Only the last component names the crawl; "." and ".." name none.
  const std::string name = fs::path(run).filename().string();
  const fs::path folder = fs::path(s.runs) / name;
  std::error_code ec;
  // A folder counts as a crawl only when it holds crawl.sqlite. The sentence repeats the run as it
  // was typed, not the shortened name.
  if (name == "." || name == ".." || !fs::is_regular_file(folder / "crawl.sqlite", ec))
    throw core::ExitRequest("no crawl named " + run + " in runs/");

  Json result;
  if (to == "server") {
    // Both the record and the upload are checked before the export runs, so no files are written
    // when they could not be sent.
    const auto conf = s.server_conf ? s.server_conf() : std::nullopt;
    if (!conf) throw core::ExitRequest("no export server is set up");
    if (!s.upload)
      throw core::ExitRequest(
          "sending to the export server is not in this build yet: choose a folder on this computer");
    {
      // The upload must stay inside this block: the folder and the exported files are removed when
      // tmp goes out of scope, also when the upload throws.
      core::fs::TempDir tmp("vekra-export-");
      result = vekra_export::export_run(folder.string(), dest, tmp.path().string(), s.exp);
      result["files"] = s.upload(result["files"], *conf);
      drop_paths(result["files"]);
    }
    result["to"] = core::json::text_form(conf->value("protocol", Json(""))) + "://" +
                   core::json::text_form(conf->value("host", Json("")));
  } else if (to.starts_with(vekra_export::GDRIVE)) {
    const std::string account = to.substr(vekra_export::GDRIVE.size());
    if (!s.drive_upload)
      throw core::ExitRequest("sending to Google Drive is not in this build yet: choose a folder on this computer");
    {
      core::fs::TempDir tmp("vekra-export-");
      result = vekra_export::export_run(folder.string(), dest, tmp.path().string(), s.exp);
      Json sends = Json::array();
      // Only the name and path go to the Drive delivery; other members of the file record are held
      // back.
      for (const auto& f : result["files"]) sends.push_back(Json{{"name", f["name"]}, {"path", f["path"]}});
      const Json got = s.drive_upload(sends, account);
      // Answers are matched by file name, not by position, so a missing or reordered answer cannot
      // shift a link to another file. If a name comes twice, the later answer wins.
      std::map<std::string, Json> by_name;
      for (const auto& g : got)
        if (g.is_object() && g.contains("name") && g["name"].is_string()) by_name[g["name"].get<std::string>()] = g;
      for (auto& f : result["files"]) {
        auto it = by_name.find(f.value("name", ""));
        // A file without an answer is compared with an empty object, so it still gets "remote" and
        // "url", both "".
        const Json match = it == by_name.end() ? Json::object() : it->second;
        f["remote"] = match.contains("remote") ? match["remote"] : Json("");
        f["url"] = match.contains("url") ? match["url"] : Json("");
      }
      drop_paths(result["files"]);
    }
    result["to"] = "gdrive";
    result["account"] = account;
  } else {
    const std::string out = to.empty() ? s.downloads : to;
    // Checked before the export, so a refused folder has nothing written to it.
    check_folder(out);
    result = vekra_export::export_run(folder.string(), dest, out, s.exp);
    result["to"] = out;
  }
  // The ledger gets the run as typed and a kind such as "export:asana"; the word's answer is
  // whatever filed returns, not result itself.
  return s.filed({run}, "export:" + dest, result);
}

}  // namespace bridge::dispatch
