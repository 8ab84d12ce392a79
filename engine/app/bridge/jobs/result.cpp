// The result line of a job and the catalogue record it carries.
#include <filesystem>

#include "app/bridge/base/names.h"
#include "app/bridge/jobs/jobs.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/sqlite.h"

namespace bridge {

namespace fs = std::filesystem;

core::Json summary(const std::string& run) {
  const std::string name = fs::path(run).filename().string();
  if (const auto& crawls = ctx().services.crawls) {
    for (const auto& rec : crawls()) {
      auto it = rec.find("run");
      if (it != rec.end() && it->is_string() && it->get<std::string>() == name) return rec;
    }
  }
  // Without the catalogue's record (not built, or the folder went away
  // meanwhile): the run and its host, which every reader of the result needs.
  std::string host;
  try {
    host = host_of_run(run);
  } catch (const core::Error&) {
  }
  return {{"run", name}, {"host", host}};
}

namespace {

std::string setting_text(core::sqlite::Db& db, const char* key) {
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key).value_or("");
}

long count_of(const core::Json& rec, const char* key) {
  auto it = rec.find(key);
  return it != rec.end() && it->is_number() ? it->get<long>() : 0;
}

}  // namespace

void result(const std::string& run) {
  core::Json rec = summary(run);
  if (auto text = core::fs::try_read(fs::path(run) / "indexnow.json")) {
    core::Json v = core::json::try_parse(*text);
    if (!v.is_discarded()) rec["indexnow"] = v;
  }
  core::out::result(rec);
  if (env("VEKRA_NO_CHAT") || leaving()) return;
  const auto& chat = ctx().services.chat_notice;
  if (!chat) {
    core::out::info("Slack and Teams: not sent (the chat module is not part of this build)");
    return;
  }
  try {
    core::Json copy = rec;
    auto st = copy.find("state");
    if (st != copy.end() && *st == "running") {
      auto db = core::sqlite::open_ro(crawl_db(run));
      if (!setting_text(db, "stopped").empty()) copy["state"] = "stopped";
      else if (!setting_text(db, "capped").empty()) copy["state"] = "limit";
      else if (count_of(copy, "urls") == 0) copy["state"] = "empty";
      else if (count_of(copy, "html200") == 0) copy["state"] = "blocked";
      else copy["state"] = "done";
    }
    chat(copy);
  } catch (const std::exception& e) {
    core::out::info("Slack and Teams: not sent (" + core::kind_of(e) + ")");
  }
}

}  // namespace bridge
