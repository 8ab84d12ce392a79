// The jobs and answers around a crawl that already exists (resuming,
// refetching and importing one are the orchestration's, in
// orchestration/stored_crawls.h):
//
//   stored_crawl / remove_job_file / need_module
//                             the steps every job over a stored crawl shares
//   running                   the jobs that run now, read from the crawl folders
//   crawlctl                  one live control record appended to control.jsonl
//   imgsample                 what each image sample size would keep
//   sources / source_not_read / data_imports
//                             the connected services and imported data files
//   job_botview / job_logs    the bot view and the server-log analysis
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
// Ends the job with the damaged crawl's sentence (it names the file and what
// to do) when the database of the crawl folder `run` is damaged: a job that
// writes into a stored crawl (the checks again, re-fetched URLs, AI review,
// Resume) never opens a damaged one for writing, so the file stays as it is.
void refuse_damaged(const std::string& run);
// Removes the job.json this process wrote (JOB's file), when there is one.
void remove_job_file();
// Ends the job with "WORD is not in this build yet: it needs WHAT." when
// this program's module table lacks the module the job starts.
void need_module(const std::string& module, const std::string& word, const std::string& what);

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

}  // namespace bridge
