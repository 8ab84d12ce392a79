// The jobs and answers around a crawl that already exists:
//
//   job_resume / resume_job   a stopped, capped, stalled or sampled crawl
//                             finished, then the post-crawl stages
//   resume_changes / rx       changed rules stored before the crawler resumes
//   job_refetch               chosen URLs fetched again, the rest held
//   running                   the jobs that run now, read from the crawl folders
//   crawlctl                  one live control record appended to control.jsonl
//   imgsample                 what each image sample size would keep
//   sources / source_not_read / data_imports
//                             the connected services and imported data files
//   job_botview / job_logs    the bot view and the server-log analysis
//   job_import / import_preview / sf_launcher / job_sfcrawl
//                             another crawler's export made a crawl of ours
//   xlsx_drive                the all-flags workbook to Google Drive
//
// Modules that are not in this build (the sources, Clarity, bot view, log
// analysis and export import modules, the workbook upload) are reached
// through engine() or a Services slot; a missing one says so and the job
// goes on where the behaviour allows, or ends with a sentence.
//
// Thread-safety: every function runs on the job's (or the command's) main
// flow and keeps no state between calls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/state/run_folder.h"
#include "core/json.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge {

// The crawl folder that a run argument names (its last path component in
// the crawls folder); ends the job with "no such crawl: RUN" when it holds
// no crawl database.
std::string stored_crawl(const std::string& run);
// Removes the job.json this process wrote (JOB's file), when there is one.
void remove_job_file();
// Ends the job with "WORD is not in this build yet: it needs WHAT." when
// this program's module table lacks the module the job starts.
void need_module(const std::string& module, const std::string& word, const std::string& what);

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

// ---- Running jobs, live control, image sample ----------------------------------------

// One record per running job of the crawl folders, by folder name. `os`
// decides the command-line look-up (none on Windows); `ps` answers the
// command line of a process number (the process-status tool).
core::Json running();
core::Json running(vekra_paths::Os os, const std::function<std::string(long)>& ps,
                   const std::function<bool(const std::string&)>& alive);

core::Json crawlctl(const std::string& action, const std::string& run, const std::string& value);

// The read attempts against a crawl that is writing: at most 40, 1.5 s
// apart, each waiting on the lock at most 30 s, all within one deadline.
struct SampleTries {
  int attempts = 40;
  double pause = 1.5;
  double busy_timeout = 30;
  double deadline = 60;
};
core::Json imgsample(const std::string& run, const SampleTries& tries = {});

// ---- Data sources --------------------------------------------------------------------

void sources(const std::string& run, const std::string& host, double dfs = 0.0);
// Where the site's DataForSEO prompt list and tracked searches lie.
std::string dfs_prompts_file(const std::string& host);
std::string dfs_searches_file(const std::string& host);
// The data-file import's apply (crawl folder, sources to leave alone): one
// summary line per source it handled, or "removed". Unset: not in this build.
using DataImportApply = std::function<core::Json(const std::string& run, const std::vector<std::string>& skip)>;
DataImportApply& data_import_apply();
void source_not_read(const std::string& run, const std::string& name, const std::string& why);
void data_imports(const std::string& run, const std::vector<std::string>& read = {});

// ---- Bot view and server logs ------------------------------------------------------------

void job_botview(const core::Json& opts);
void job_logs(const core::Json& opts);

// ---- Imports and the outside crawler -------------------------------------------------------

struct ImportArgs {
  std::string tool;
  std::string file;
  std::optional<std::string> map, tool_name, inlinks, export_date;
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

// ---- Workbook to Google Drive ---------------------------------------------------------------

// The workbook module's upload (crawl folder, account e-mail or none);
// unset: not in this build.
using SendDrive = std::function<core::Json(const std::string& run, const std::optional<std::string>& email)>;
SendDrive& send_drive();
core::Json xlsx_drive(const std::string& run, const core::Json& spec);
// The all-flags workbook of a crawl folder, saved (the workbook module's
// build); unset: not in this build.
using BuildXlsx = std::function<core::Json(const std::string& run)>;
BuildXlsx& build_xlsx();
// The `xlsx` word: the workbook of a crawl, or with the action "drive" the
// workbook as a Google Sheet (its request as JSON on standard input).
void xlsx_word(const core::Json& opts);

}  // namespace bridge
