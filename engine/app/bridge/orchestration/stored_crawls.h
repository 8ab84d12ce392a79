// The crawl jobs over a crawl that already exists, which run the crawler and
// the post-crawl stages as a new crawl does:
//
//   job_resume / resume_job   a stopped, capped, stalled or sampled crawl
//                             finished, then the post-crawl stages
//   resume_changes / rx       changed rules stored before the crawler resumes
//   job_refetch               chosen URLs fetched again, the rest held
//   job_import / import_preview / sf_launcher / job_sfcrawl
//                             another crawler's export made a crawl of ours
//
// Thread-safety: every function runs on the job's (or the command's) main
// flow and keeps no state between calls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge {

// ---- Resume ------------------------------------------------------------------------

// The free bytes of the volume that holds a folder; nothing when unknown.
// Tests replace it to play a nearly full disk.
using FreeSpace = std::function<std::optional<unsigned long long>(const std::string& folder)>;
FreeSpace& free_space();

// The resume's disk refusal for the free bytes and the stop floor, or nothing
// when 1.5 times the floor is free.
std::optional<std::string> resume_disk_refusal(unsigned long long free_bytes, long long floor);

// The parsed changes document (an empty object for none); throws
// core::ExitRequest "The changes could not be read." for text that is not a
// JSON object, and the messages of rx, of a bad fetch mode or of a number
// that is not one, so a resume refuses before it touches the crawl.
core::Json check_changes(const std::optional<std::string>& text);
// A cleaned pattern list (blank entries dropped, the others trimmed) or the
// job-ending message for one that does not compile as the crawler's rules do.
std::vector<std::string> rx(const core::Json& value, const std::string& label);
// Stores the changes in the crawl database and sets aside the queued URLs
// the rules no longer want; returns the changes as given.
core::Json resume_changes(const std::string& run, const std::optional<std::string>& changes);

void resume_job(const core::Json& opts);
// resume_job, then (however it ends) the memory peak kept and job.json removed.
void job_resume(const core::Json& opts);

// ---- Refetch -----------------------------------------------------------------------

void job_refetch(const core::Json& opts);

// ---- Imports and the outside crawler -------------------------------------------------------

struct ImportArgs {
  std::string tool;
  std::string file;
  std::optional<std::string> map, tool_name, inlinks, export_date;
  std::optional<std::string> site;  // the site of an export whose rows lie on several
  bool grade = true;
  bool sync_jira = false;
};
ImportArgs import_args(const core::Json& opts);
void job_import(const ImportArgs& a);
core::Json import_preview(const std::string& path, const std::optional<std::string>& mapping = std::nullopt);
// The export module's preview (file, column overrides); unset: not in this build.
using ImportPreview = std::function<core::Json(const std::string& path, const std::optional<core::Json>& overrides)>;
ImportPreview& import_preview_module();

// The crawl folder word of an imported crawl's start URL: the crawl job's
// folder-name rule ("site" when there is no host).
std::string import_site_word(const std::string& start);

// The outside crawler's command-line launcher on this machine, or nothing.
std::optional<std::string> sf_launcher();
std::optional<std::string> sf_launcher(const vekra_paths::Host& h);
void job_sfcrawl(const core::Json& opts);

}  // namespace bridge
