// Stop marks in the crawl database and the tests that tell a job to leave.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/bridge/jobs/jobs.h"
#include "core/out.h"
#include "core/sqlite.h"

namespace bridge {

namespace fs = std::filesystem;

std::string crawl_db(const std::string& run) { return (fs::path(run) / "crawl.sqlite").string(); }

void mark_stopped(const std::string& run, const std::string& stage, bool checks_ended) {
  try {
    // Never creates a crawl database that is not there.
    auto db = core::sqlite::open_rw(crawl_db(run), false, std::chrono::seconds(30));
    core::sqlite::Transaction tx(db);
    const std::string put = "INSERT OR REPLACE INTO settings VALUES(?,?)";
    std::string stopped = db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").value_or("");
    if (stopped.rfind("by the user", 0) != 0) {
      if (!stopped.empty()) return;  // another reason was kept: leave it all alone
      db.run(put, "stopped", "by the user during " + stage);
    }
    if (db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped_stage'").value_or("").empty())
      db.run(put, "stopped_stage", stage);
    if (checks_ended) db.run(put, "checks_stopped", "by the user");
    tx.commit();
  } catch (const core::sqlite::Error& e) {
    core::out::info(std::string("could not mark the crawl as stopped: ") + e.what());
  }
}

bool replaced() {
  const Context& c = ctx();
  if (!c.delivered || !c.SELF_INO) return false;
  struct stat st {};
  if (::stat(c.SELF.c_str(), &st) != 0) return true;  // removed or out of reach
  return st.st_ino != *c.SELF_INO;
}

namespace {
bool marker(const char* prefix) {
  std::error_code ec;
  bool there = fs::exists(fs::path(ctx().DATA) / (prefix + std::to_string(::getpgrp())), ec);
  return !ec && there;
}
}  // namespace

bool later() { return marker("later-"); }
bool quitting() { return marker("quitting-") || later(); }
bool leaving() { return quitting() || replaced(); }

std::string left_why() {
  if (replaced()) return "update";
  if (later()) return "later";
  return "quit";
}

}  // namespace bridge
