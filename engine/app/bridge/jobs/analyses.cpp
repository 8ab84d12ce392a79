// Analyses over a stored crawl that a child module runs and leaves in a
// result file of the crawl folder: the bot view (bot_view.json) and the
// server-log analysis (logs.json); and the all-flags workbook sent to
// Google Drive. Each job prints one step line, the child's lines and a
// short result read back from the file.
#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_logs/vekra_logs.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

std::string text_opt(const Json& opts, const char* key) {
  auto it = opts.find(key);
  return it != opts.end() && it->is_string() ? it->get<std::string>() : "";
}

// The crawl folder of a run argument's last path part; ends the job when it
// holds no crawl.
std::string crawl_named(const std::string& run) {
  auto folder = run_folder(fs::path(run).filename().string());
  std::error_code ec;
  if (!folder || !fs::is_regular_file(fs::path(*folder) / "crawl.sqlite", ec))
    throw core::ExitRequest("no crawl named " + run + " in runs/");
  return *folder;
}

// The result file the module wrote; a job whose module left none ends with
// a sentence rather than a failure report.
Json result_file(const std::string& run, const char* name, const char* what) {
  auto text = core::fs::try_read(fs::path(run) / name);
  if (!text)
    throw core::ExitRequest(std::string("The ") + what + " ended without writing its result (" + name +
                            "): run it again.");
  Json doc = core::json::try_parse(*text);
  if (doc.is_discarded() || !doc.is_object())
    throw core::ExitRequest(std::string("The ") + what + " left a result that cannot be read (" + name +
                            "): run it again.");
  return doc;
}

using core::json::member;

// name -> [a, b] for each record of a list; a later record of a name wins.
Json pairs(const Json& list, const char* a, const char* b) {
  Json out = Json::object();
  if (!list.is_array()) return out;
  for (const auto& r : list) {
    if (!r.is_object() || !r.contains("name")) continue;
    const Json n = r["name"];
    out[n.is_string() ? n.get<std::string>() : core::json::dumps(n)] = Json::array({member(r, a), member(r, b)});
  }
  return out;
}

}  // namespace

void job_botview(const Json& opts) {
  const std::string given = text_opt(opts, "run");
  const std::string run = crawl_named(given);
  long long sample = 20;
  if (auto it = opts.find("sample"); it != opts.end() && it->is_number_integer()) sample = it->get<long long>();
  need_module("vekra_botview", "botview", "the bot view");
  step(1, 1,
       "asking the server for " + std::to_string(sample) +
           " pages as a visitor and as 8 AI agents, at 3 requests a second");
  EngineOptions o;
  o.env["VEKRA_LIVE"] = "1";
  vekra_botview::Command args;
  args.run = run;
  args.n = sample;
  std::vector<std::string> argv = {"vekra_botview"};
  for (auto& a : args.to_argv()) argv.push_back(std::move(a));
  engine_call()(argv, o);
  Json doc = result_file(run, "bot_view.json", "bot view");
  Json rec = Json::object();
  rec["run"] = fs::path(run).filename().string();
  rec["requests"] = member(doc, "requests");
  rec["seconds"] = member(doc, "seconds");
  rec["agents"] = pairs(member(doc, "agents"), "gets_page", "sampled");
  core::out::result(rec);
}

void job_logs(const Json& opts) {
  const std::string given = text_opt(opts, "run");
  const std::string run = crawl_named(given);
  const std::string file = text_opt(opts, "file");
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) throw core::ExitRequest("no such file: " + file);
  auto it = opts.find("rdns");
  const bool rdns = it != opts.end() && it->is_boolean() && it->get<bool>();
  need_module("vekra_logs", "logs", "the server-log analysis");
  step(1, 1,
       "reading " + fs::path(file).filename().string() +
           " and checking every bot address against its company's published list" +
           (rdns ? ", then reverse DNS for Google and Microsoft" : ", on this computer only"));
  engine_call()(module_argv("vekra_logs", vekra_logs::Args{run, file, rdns}.to_argv()), EngineOptions{});
  Json doc = result_file(run, "logs.json", "log analysis");
  Json window = member(doc, "window");
  Json rec = Json::object();
  rec["run"] = fs::path(run).filename().string();
  rec["requests"] = member(doc, "requests");
  rec["window"] = Json::array({member(window.is_object() ? window : Json::object(), "first"),
                               member(window.is_object() ? window : Json::object(), "last")});
  rec["seconds"] = member(doc, "seconds");
  rec["bots"] = pairs(member(doc, "bots"), "refused", "verified");
  core::out::result(rec);
}

// ---- Workbook to Google Drive -----------------------------------------------------------------

SendDrive& send_drive() {
  static SendDrive send;
  return send;
}

Json xlsx_drive(const std::string& run, const Json& spec) {
  std::string to;
  if (spec.is_object())
    if (auto it = spec.find("to"); it != spec.end() && it->is_string()) to = it->get<std::string>();
  std::optional<std::string> account;
  if (to.rfind("gdrive:", 0) == 0) account = to.substr(7);
  const auto& send = send_drive();
  if (!send) throw core::ExitRequest("xlsx drive is not in this build yet: it needs the all-flags workbook.");
  return send(run, account);
}

BuildXlsx& build_xlsx() {
  static BuildXlsx build;
  return build;
}

}  // namespace bridge
