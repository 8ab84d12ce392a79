// Deleting a crawl or a whole property: nothing is erased. A crawl folder
// goes to the system Trash on macOS, else to the trash folder under its run
// name and the second of the move; a property's crawls go one by one, then
// its schedules.
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/catalogue.h"
#include "app/bridge/state/run_folder.h"
#include "app/bridge/state/values.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/time.h"

namespace bridge {

using core::Json;
using namespace app_state;
namespace fs = std::filesystem;

namespace {

constexpr double TRASH_STEP_S = 60;

// Asks the Finder's file manager to take the folder into the user's Trash.
const char* const TRASH_SCRIPT =
    "ObjC.import('Foundation'); function run(argv) { var fm = $.NSFileManager.defaultManager; "
    "var ok = fm.trashItemAtURLResultingItemURLError($.NSURL.fileURLWithPath(argv[0]), null, null); "
    "return ok ? 'ok' : 'no'; }";

std::string without_www(std::string h) { return h.compare(0, 4, "www.") == 0 ? h.substr(4) : h; }

// Moves a folder; across volumes it is copied whole, then the source removed.
void move_folder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  if (ec.value() != EXDEV) throw fs::filesystem_error("cannot move the crawl to the trash folder", from, to, ec);
  copy_whole(from, to);
  fs::remove_all(from);
}

}  // namespace

Json crawl_delete(const std::string& name, const Trash& trash) {
  // Only the last component: a name never reaches outside the crawls folder.
  const size_t cut = name.find_last_of("/\\");
  const std::string run = cut == std::string::npos ? name : name.substr(cut + 1);
  const std::string folder = (fs::path(ctx().RUNS) / run).string();
  std::error_code ec;
  if (run.empty() || run == "." || run == ".." || !fs::is_regular_file(fs::path(folder) / "crawl.sqlite", ec))
    return {{"ok", false}, {"error", "no such crawl: " + name}};
  if (job_alive(folder)) return {{"ok", false}, {"error", "this crawl is still running: stop it first"}};

  vekra_paths::Host& host = trash.host ? *trash.host : vekra_paths::host();
  if (host.os() == vekra_paths::Os::Mac && trash.folder.empty()) {
    auto ran = host.run({"/usr/bin/osascript", "-l", "JavaScript", "-e", TRASH_SCRIPT, folder}, TRASH_STEP_S);
    if (ran.timed_out) throw core::Error("TimeoutExpired", "the Trash did not take " + run + " within 60 seconds");
    if (!host.exists(folder)) return {{"ok", true}, {"run", run}, {"where", "the Trash"}};
  }

  const fs::path bin = trash.folder.empty() ? fs::path(ctx().DATA) / "trash" : fs::path(trash.folder);
  fs::create_directories(bin);
  const fs::path to = bin / (run + "-" + std::to_string(static_cast<long long>(std::floor(core::time::now()))));
  move_folder(folder, to);
  return {{"ok", true}, {"run", run}, {"where", to.string()}};
}

Json property_delete(const std::string& host, const Trash& trash, Schedules& schedules) {
  const std::string want = without_www(core::text::lower(core::text::strip(host)));
  std::vector<std::string> runs;
  if (!want.empty())
    for (const auto& c : crawls())
      if (without_www(c.value("host", "")) == want) runs.push_back(c.value("run", ""));
  if (want.empty() || runs.empty()) return {{"ok", false}, {"error", "no crawl of " + host + " on this computer"}};
  for (const auto& r : runs)
    if (job_alive((fs::path(ctx().RUNS) / r).string()))
      return {{"ok", false}, {"error", "a crawl of " + want + " is running: stop it first"}};

  int deleted = 0;
  std::vector<std::string> failed;
  for (const auto& r : runs) {
    Json a = crawl_delete(r, trash);
    if (a.value("ok", false)) ++deleted;
    else failed.push_back(r + ": " + a.value("error", ""));
  }

  std::vector<std::string> ids;
  Json listed = schedules.list();
  for (const auto& s : listed) {
    if (!s.is_object()) continue;
    const std::string url = s.contains("url") && s["url"].is_string() ? s["url"].get<std::string>() : "";
    std::string of;
    try {
      of = without_www(host_of(url));
    } catch (const core::Error&) {
      continue;  // a start URL whose host cannot be read names no property
    }
    if (of == want && s.contains("id")) ids.push_back(text_of(s["id"]));
  }
  for (const auto& id : ids) schedules.remove(id);

  return {{"ok", failed.empty()},
          {"error", core::text::cut(core::text::join(failed, "; "), 400)},
          {"host", want},
          {"crawls", deleted},
          {"schedules", static_cast<int>(ids.size())}};
}

}  // namespace bridge
