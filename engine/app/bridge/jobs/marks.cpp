// Stop marks in the crawl database and the tests that tell a job to leave.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/bridge/jobs/jobs.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {

namespace fs = std::filesystem;

std::string crawl_db(const std::string& run) { return vekra_crawldb::file_of(run).string(); }

void mark_stopped(const std::string& run, const std::string& stage, bool checks_ended) {
  try {
    // Never creates a crawl database that is not there.
    auto db = vekra_crawldb::open_job(crawl_db(run));
    core::sqlite::Transaction tx(db);
    namespace keys = vekra_crawldb::settings;
    std::string stopped = keys::get(db, keys::STOPPED).value_or("");
    if (stopped.rfind("by the user", 0) != 0) {
      if (!stopped.empty()) return;  // another reason was kept: leave it all alone
      keys::put(db, keys::STOPPED, "by the user during " + stage);
    }
    if (keys::get(db, keys::STOPPED_STAGE).value_or("").empty()) keys::put(db, keys::STOPPED_STAGE, stage);
    if (checks_ended) keys::put(db, keys::CHECKS_STOPPED, "by the user");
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
