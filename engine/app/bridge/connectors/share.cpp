// The words around the share links, the portable share files and the audit
// workbook: each sets its module's folders to the engine's, calls it, and
// delivers and records what it made.
#include <cstdlib>
#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/connectors/connectors.h"
#include "app/bridge/lookups/site_lookups.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_link/vekra_link.h"
#include "vekra_mirror/vekra_mirror.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_secrets/vekra_secrets.h"
#include "vekra_share/vekra_share.h"
#include "vekra_sheet/vekra_sheet.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

// The line writer handed to the modules: one line, flushed at once.
void say(const std::string& line) { core::out::line(line); }

// An empty body counts as {}, so the plan actions can be called without one, unlike the export
// server's connect.
Json object_of(const std::string& body, const char* what) {
  Json in = core::json::parse(body.empty() ? "{}" : body);
  if (!in.is_object()) throw core::Error("TypeError", std::string("the ") + what + " request is a JSON object");
  return in;
}

// Absent and falsy values give an empty list, but a single text is refused, not taken as a list of
// one. Members that are not texts are written as JSON, so 7 becomes "7".
std::vector<std::string> texts_of(const Json& in, const char* key) {
  std::vector<std::string> out;
  auto it = in.find(key);
  if (it == in.end() || !core::json::truthy(*it)) return out;
  if (!it->is_array()) throw core::Error("TypeError", std::string("the ") + key + " of the request are a list");
  for (const auto& v : *it) out.push_back(v.is_string() ? v.get<std::string>() : core::json::dumps(v));
  return out;
}

vekra_link::Settings link_settings() {
  vekra_link::Settings s;
  s.RUNS = ctx().RUNS;
  s.DATA = ctx().DATA;
  s.PIECE = vekra_link::piece_setting(env("VEKRA_LINK_PIECE"));
  s.mirror = vekra_mirror::process_setup();
  // Set after process_setup(), whose result would otherwise overwrite it.
  s.mirror.data = s.DATA;
  return s;
}

// vekra_share holds its folders for the whole module, so this has to run before plan, look, make
// or install.
void share_folders() { vekra_share::set_folders({ctx().RUNS, ctx().DATA}); }

// A path as the user wrote it: a leading "~" is the home folder, then made
// absolute and normalised.
std::string full_path(const std::string& p) {
  std::string s = p;
  // "~/a.vekra" becomes the home folder plus "/a.vekra"; "~name/a" is left alone and counts as a
  // relative path. Normalising works on the text only, so the file need not exist.
  if (s == "~" || s.rfind("~/", 0) == 0) s = vekra_paths::host().home() + s.substr(1);
  return fs::absolute(fs::path(s)).lexically_normal().string();
}

}  // namespace

// ---- Share links ----------------------------------------------------------------------------------

Json links(const std::string& action, const std::string& arg, const std::string& body) {
  if (action == "get") return vekra_link::listing(link_settings());
  if (action == "plan") return vekra_link::plan(link_settings(), object_of(body, "link"));
  if (action == "off") return vekra_link::off(link_settings(), arg);
  throw core::ExitRequest("unknown: links " + action);
}

void job_link(const Json& opts) {
  const Json request = core::json::parse(core::json::text_member(opts, "spec"));
  // Runs before link_settings() and publish, so that whatever reads VEKRA_MIRROR_TOKEN from there
  // on finds it.
  take_mirror_token();
  vekra_link::Services sv;
  sv.pack_site = [](const std::vector<std::string>& runs, const std::vector<std::string>& labels,
                    const std::function<void(const Json&)>& each) {
    return vekra_pack::pack_site_gz(runs, labels, each);
  };
  const Json rec = vekra_link::publish(
      link_settings(), sv, request, app_version(),
      [](std::string_view tag, const std::vector<std::string>& fields) { core::out::tag(tag, fields); });
  core::out::result(rec);
}

// A stored token is copied into this process's own environment, where children started later
// inherit it. With neither a variable nor a stored token, nothing is set and nothing is refused
// here.
void take_mirror_token() {
  // The share service's upload token goes by the environment only, so it
  // never shows on a command line; one already there stays.
  if (!env("VEKRA_MIRROR_TOKEN"))
    if (auto token = connector_secrets().get("vekra-mirror-token"); token && !token->empty())
      ::setenv("VEKRA_MIRROR_TOKEN", token->c_str(), 1);
}

vekra_online_sync::Setup online_sync() {
  auto& c = ctx();
  // The setup is made from the home folder first, and the engine's RUNS and DATA are then laid
  // over it. The connect part has its own members for both, so a change of folders has to reach
  // those as well.
  vekra_online_sync::Setup s = vekra_online_sync::process_setup(c.HOME);
  vekra_online_sync::set_folders(s, c.RUNS, c.DATA);
  s.connect.cfg.runs = c.RUNS;
  s.connect.sources.data_dir = c.DATA;
  s.disk_floor = disk_floor();
  return s;
}

// ---- Share files ----------------------------------------------------------------------------------

Json sharefile(const std::string& action, const std::string& arg, const std::string& body) {
  share_folders();
  if (action == "plan") {
    const Json in = object_of(body, "share");
    std::string portfolio;
    if (auto it = in.find("portfolio"); it != in.end() && core::json::truthy(*it))
      portfolio = it->is_string() ? it->get<std::string>() : core::json::dumps(*it);
    return vekra_share::plan(texts_of(in, "runs"), texts_of(in, "hosts"), portfolio);
  }
  if (action == "look") return vekra_share::look(fs::path(arg));
  throw core::ExitRequest("unknown: sharefile " + action);
}

std::string destination_label(const std::string& to) {
  if (to.rfind(GDRIVE, 0) == 0) return "Google Drive (" + to.substr(std::string_view(GDRIVE).size()) + ")";
  if (to == "server") return "the export server";
  return to;
}

// An explicit out is taken as a full path, and the name is then ignored. Without it the file goes
// to the downloads folder under the last component of the name, so folders in the name are
// dropped.
std::string share_path(const std::string& out, const std::string& name, const std::string& downloads) {
  std::string path;
  if (!out.empty()) {
    path = full_path(out);
  } else {
    std::string base = last_component(name);
    if (base.empty()) base = "Vekra file";
    path = (fs::path(downloads) / vekra_share::portable(base)).string();
  }
  const std::string lower = core::text::ascii_lower(path);
  // The length test keeps size() - 6 from wrapping below zero on short paths. "Report.VEKRA" stays
  // as it is, while "report.zip" becomes "report.zip.vekra".
  if (lower.size() < 6 || lower.compare(lower.size() - 6, 6, ".vekra") != 0) path += ".vekra";
  return path;
}

// The file is made on this computer first, then delivered if "to" names a place, then filed with
// its crawls, and last reported as the result.
void job_share(const Json& opts) {
  share_folders();
  const std::string to = core::text::strip(core::json::text_member(opts, "to"));
  vekra_share::MakeArgs a;
  a.out = share_path(core::json::text_member(opts, "out"), core::json::text_member(opts, "name"),
                     vekra_paths::downloads_dir());
  // An option that is absent or no list gives an empty one, without the error that texts_of
  // raises.
  auto list = [&](const char* key) {
    std::vector<std::string> v;
    if (auto it = opts.find(key); it != opts.end() && it->is_array())
      for (const auto& x : *it) v.push_back(x.get<std::string>());
    return v;
  };
  a.runs = list("crawl");
  a.hosts = list("host");
  a.portfolio = core::json::text_member(opts, "portfolio");
  a.kind = core::json::text_member(opts, "kind");
  a.bodies = !opts.value("no_bodies", false);
  a.data = !opts.value("no_data", false);
  a.version = app_version();
  a.say = say;
  Json rec = vekra_share::make(a);
  // Delivery comes before filed() and result(), so both take rec as delivery left it.
  if (!to.empty()) {
    core::out::tag("SHARESTEP", {"Sending the file to " + destination_label(to) + "\u2026"});
    deliver(rec, Json(to));
  }
  // The crawls come from the finished record, not from the options, and entries that are not texts
  // are passed over.
  std::vector<std::string> runs;
  if (auto it = rec.find("runs"); it != rec.end() && it->is_array())
    for (const auto& r : *it)
      if (r.is_string()) runs.push_back(r.get<std::string>());
  try {
    filed(runs, "vekra", rec);
  } catch (const std::exception& e) {
    // The file went where the result says: that is still told, and the
    // list of the crawls' files just lacks it.
    core::out::info(std::string("the file could not be added to its crawls' files: ") + e.what());
  }
  core::out::result(rec);
}

void job_install(const Json& opts) {
  share_folders();
  vekra_share::InstallArgs a;
  a.file = full_path(core::json::text_member(opts, "file"));
  a.say = say;
  core::out::result(vekra_share::install(a));
}

// ---- The audit workbook ------------------------------------------------------------------------

SheetSend& sheet_send() {
  // Starts out empty; an upload must be assigned before gsheet can send to Google Drive.
  static SheetSend s;
  return s;
}

Json gsheet(const std::string& run, const Json& request) {
  const fs::path folder = fs::path(ctx().RUNS) / last_component(run);
  std::error_code ec;
  const std::string base = last_component(run);
  // The tests on the name matter because "" or "." would lead to RUNS itself and ".." to its
  // parent. is_regular_file with ec returns false on an error instead of throwing.
  if (base.empty() || base == "." || base == ".." || !fs::is_regular_file(folder / "crawl.sqlite", ec))
    throw core::ExitRequest("no crawl named " + run);
  std::string to;
  if (request.is_object())
    if (auto it = request.find("to"); it != request.end() && core::json::truthy(*it))
      to = it->is_string() ? it->get<std::string>() : core::json::dumps(*it);
  const auto pack = [](const std::string& r) { return vekra_pack::Stream::open(r); };
  Json rec;
  if (to.rfind(GDRIVE, 0) == 0) {
    // Tested before the build, so no workbook is made that could not be sent.
    if (!sheet_send())
      throw core::ExitRequest("gsheet to Google Drive is not in this build yet: it needs the Google Sheets upload.");
    // The workbook is built in a folder of this run's own, removed with it
    // whether the upload worked or not.
    const core::fs::TempDir tmp("vekra-gsheet-");
    const Json built =
        vekra_sheet::build(folder.string(), {.out = tmp.path().string(), .version = app_version()}, pack);
    // The workbook that built describes lies in tmp, which is gone when this block ends, so the
    // record kept is the one the upload returns.
    rec = sheet_send()(built, to.substr(std::string_view(GDRIVE).size()));
  } else {
    rec = vekra_sheet::build(folder.string(), {.out = vekra_paths::downloads_dir(), .version = app_version()}, pack);
    deliver(rec, to.empty() ? Json(nullptr) : Json(to));
  }
  filed({base}, "sheet", rec);
  return rec;
}

}  // namespace bridge
