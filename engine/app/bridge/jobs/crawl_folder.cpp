// The shared steps of the jobs over a crawl that exists: its folder, this
// process's job file, and the module a job starts.
#include <filesystem>
#include <string>
#include <system_error>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "core/errors.h"
#include "core/json.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

std::string stored_crawl(const std::string& run) {
  const auto folder = run_folder(run);
  std::error_code ec;
  if (!folder || !fs::is_regular_file(fs::path(*folder) / "crawl.sqlite", ec))
    throw core::ExitRequest("no such crawl: " + run);
  return *folder;
}

void refuse_damaged(const std::string& run) {
  if (std::string damage = vekra_crawldb::crawl_damage(vekra_crawldb::file_of(run)); !damage.empty())
    throw core::ExitRequest(std::move(damage));
}

void need_module(const std::string& module, const std::string& word, const std::string& what) {
  if (!has_module(module)) throw core::ExitRequest(word + " is not in this build yet: it needs " + what + ".");
}

void remove_job_file() {
  const Json& job = ctx().JOB;
  auto f = job.find("file");
  std::error_code ec;
  if (f != job.end() && f->is_string() && !f->get<std::string>().empty()) fs::remove(f->get<std::string>(), ec);
}

}  // namespace bridge
