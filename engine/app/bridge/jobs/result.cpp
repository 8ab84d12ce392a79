// The result line of a job and the catalogue record it carries.
#include <filesystem>

#include "app/bridge/base/names.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/state/catalogue.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "vekra_crawldb/vekra_crawldb.h"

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
  return vekra_crawldb::settings::get(db, vekra_crawldb::settings::Text{key}).value_or("");
}

long count_of(const core::Json& rec, const char* key) {
  auto it = rec.find(key);
  return it != rec.end() && it->is_number() ? it->get<long>() : 0;
}

// The end state of a crawl the catalogue still shows running: stopped, at
// its limit, empty, blocked or done.
std::string end_state(core::sqlite::Db& db, const core::Json& rec) {
  if (!setting_text(db, "stopped").empty()) return "stopped";
  if (!setting_text(db, "capped").empty()) return "limit";
  if (count_of(rec, "urls") == 0) return "empty";
  if (count_of(rec, "html200") == 0) return "blocked";
  return "done";
}

bool is_running(const core::Json& rec) {
  auto st = rec.find("state");
  return st != rec.end() && *st == "running";
}

// This process is the job of that crawl folder (its job.json is ours).
bool own_job(const std::string& run) {
  auto f = ctx().JOB.find("file");
  if (f == ctx().JOB.end() || !f->is_string()) return false;
  std::error_code ec;
  return fs::equivalent(fs::path(f->get<std::string>()).parent_path(), run, ec);
}

// The job's own result comes while its job.json still exists, so the
// catalogue reads the crawl as running: the record then carries the end
// state the crawl has once the job is over, its stored finish time, and how
// far each step got when it ended early, as the catalogue gives them
// afterwards.
void give_end_state(const std::string& run, core::Json& rec) {
  if (!is_running(rec) || !own_job(run)) return;
  try {
    auto db = vekra_crawldb::open_reading(crawl_db(run));
    const std::string state = end_state(db, rec);
    rec["state"] = state;
    rec.erase("saving");
    if (const auto fin = vekra_crawldb::settings::get(db, vekra_crawldb::settings::FINISHED_AT); fin && *fin > 0)
      rec["finished_at"] = *fin;
    if (state == "stopped" || state == "limit") {
      rec["steps"] = steps(db, settings_of(db), vekra_crawldb::table_names(db));
    }
  } catch (const std::exception& e) {
    core::out::info(std::string("the crawl's end state could not be read (") + core::kind_of(e) +
                    "): the result says it is running");
  }
}

}  // namespace

void result(const std::string& run) {
  core::Json rec = summary(run);
  give_end_state(run, rec);
  // The pages whose answers the crawl could not tell for their own.
  try {
    auto db = vekra_crawldb::open_reading(crawl_db(run));
    if (const std::string doubts = setting_text(db, "pages_in_doubt"); !doubts.empty()) rec["pages_in_doubt"] = doubts;
  } catch (const std::exception&) {
    // No crawl database to read: nothing was in doubt.
  }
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
    if (is_running(copy)) {
      auto db = vekra_crawldb::open_reading(crawl_db(run));
      copy["state"] = end_state(db, copy);
    }
    chat(copy);
  } catch (const std::exception& e) {
    core::out::info("Slack and Teams: not sent (" + core::kind_of(e) + ")");
  }
}

}  // namespace bridge
