/*
 * Reduces a crawls folder to sorted text lines and tells the sink when they differ between two
 * looks. look_at_crawls builds a fresh snapshot, probing the process each job record names, and
 * CrawlWatch::look compares it with the one it kept, then replaces that. No lock guards the kept
 * snapshot, so looks must not overlap.
 */
#include "src/core/crawl_watch.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "core/fs.h"
#include "core/json.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Whether the process a job record names lives (or lives under another
// user, which the null signal may not reach).
bool lives(const fs::path& job) {
  const auto text = core::fs::try_read(job);
  if (!text) return false;
  const core::Json j = core::json::try_parse(*text);
  if (!j.is_object()) return false;
  auto it = j.find("pid");
  if (it == j.end() || !it->is_number_integer()) return false;
  const long long pid = it->get<long long>();
  // To kill, 0 and negative numbers mean process groups: a pid of 0 would probe the caller's own
  // group and look alive.
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

CrawlsSeen look_at_crawls(const std::string& crawls_dir) {
  CrawlsSeen out;
  std::error_code ec;
  fs::directory_iterator it(crawls_dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || name[0] == '_') continue;
    std::error_code e2;
    if (!it->is_directory(e2)) continue;
    const fs::path job = it->path() / "job.json";
    std::string line = name;
    // Without a job record this fails and the line stays the bare name, so a record appearing
    // later changes it.
    const auto size = fs::file_size(job, e2);
    if (!e2) {
      const auto changed = fs::last_write_time(job, e2).time_since_epoch().count();
      const bool live = lives(job);
      line += "\t" + std::to_string(size) + "\t" + std::to_string(changed) + (live ? "\tlive" : "\tended");
      if (live) out.running.push_back(name);
    }
    out.lines.push_back(std::move(line));
  }
  // Directory order is unspecified; unsorted, an unchanged folder could compare as changed.
  std::sort(out.lines.begin(), out.lines.end());
  std::sort(out.running.begin(), out.running.end());
  return out;
}

bool CrawlWatch::look() {
  CrawlsSeen now = look_at_crawls(dir_);
  const bool changed = looked_ && !(now == last_);
  looked_ = true;
  last_ = std::move(now);
  if (!changed) return false;
  core::Json running = core::Json::array();
  for (const auto& r : last_.running) running.push_back(r);
  sink_.emit("crawls-changed", core::Json{{"running", running}});
  return true;
}

}  // namespace shell
