// The bridge's tools: the crawl file ledger and the delivery of made files,
// the CSV and Markdown exports, the site logins, the robots.txt tester, the
// prompt library and its jobs, the command-line launcher, the agent client's
// entry and the tools status.
//
// Ledger (files.json of a crawl folder): a JSON list of entries, oldest
// first, at most FILES_MAX, rewritten whole under the data folder's "files"
// lock through an atomic replacement, so two engine processes that record at
// once both keep their entries. `filed` never fails its caller.
//
// Delivery: a made file or folder goes to the export server, a Google Drive
// account or a folder on this machine and leaves where it was made. Local
// copies are removed only after a transfer succeeded, and only what was
// sent; a move into the moved folder itself is refused before anything is
// touched.
//
// Thread-safety: no shared state besides the seams below, which the
// program's entry sets before any command runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_pack {
class Stream;
}

namespace bridge {

// ---- Crawl file ledger --------------------------------------------------------------------------

// What follows a path's last slash or backslash (all of it when it has none).
std::string last_component(const std::string& p);

inline constexpr size_t FILES_MAX = 300;

// Records the delivery result r under `kind` in the ledger of every crawl of
// `runs` (only a name's last component counts) and returns r unchanged.
const core::Json& filed(const std::vector<std::string>& runs, const std::string& kind, const core::Json& r,
                        const std::string& label = "");
// Bytes of a file (links followed), or of every file below a folder (links
// to folders not descended into); 0 for anything else.
std::int64_t size(const std::string& path);
// Every ledger entry of the crawls of a host (any "www." dropped), newest
// first, with run, crawl, started_at and gone. The crawl records are the
// catalogue's unless given.
core::Json files_of(const std::string& host);
core::Json files_of(const std::string& host, const std::vector<core::Json>& crawls);

// ---- Delivery -------------------------------------------------------------------------------------

// The export server and Google Drive, filled by the modules that reach
// them; an unset one is not in this build.
struct Destinations {
  // The export server's settings; nullopt when none are stored.
  std::function<std::optional<core::Json>()> server_conf;
  // Sends every {name, path} file to the server folder and returns the list
  // with `remote` set in each. A name may hold "/": the file then goes into
  // that subfolder of the server folder, created when missing.
  std::function<core::Json(const core::Json& files, const core::Json& conf)> upload;
  // Uploads every {name, path} file or folder to the account's Drive folder
  // and returns its upload entries (name, url, remote, folder).
  std::function<core::Json(const core::Json& items, const std::string& account)> drive_upload;
};
Destinations& destinations();

// The Drive folder that receives exported files, and the label of an
// account's copy of it.
inline constexpr const char* GDRIVE = "gdrive:";
inline constexpr const char* EXPORT_FOLDER = "Vekra exports";
std::string drive_label(const std::string& account);

// Takes the made files of r to `to` (absent, null or "": nowhere) and
// completes r with where they went. Throws core::ExitRequest with the
// sentence of a refusal or failure.
core::Json& deliver(core::Json& r, const core::Json& to);

// The one step after making a file: deliver r to the input's `to`, record
// it under `kind` for the run, and print it as the command's answer.
void deliver_and_file(const std::string& run, const std::string& kind, core::Json r, const core::Json& input);
// The `xlsx` word: the workbook of a crawl, delivered and filed, or with the
// action "drive" the workbook as a Google Sheet (its request as JSON on
// standard input).
void xlsx_word(const core::Json& opts);

// ---- Exports ----------------------------------------------------------------------------------

// The crawl's tables as CSV files in "Vekra export HOST RUN" of the
// Downloads folder (an earlier export's files of the same names replaced):
// {folder, files: [{name, rows}]}. Crawled text that a spreadsheet would run
// as a formula gets a leading apostrophe; URL columns are written as they are.
core::Json export_all(const std::string& run, const core::Json& spec);
// The same export with the crawl pack opened by `open_pack` (of the crawl
// folder); export_all above reads it as a stream of its records.
core::Json export_all(const std::string& run, const core::Json& spec,
                      const std::function<vekra_pack::Stream(const std::string& crawl)>& open_pack);
// The crawl's pages as Markdown in "Vekra Markdown HOST RUN" of the
// Downloads folder, emptied first: {folder, files: [{_index.md, rows}],
// pages, skipped}.
core::Json export_markdown(const std::string& run);

// ---- Site access and the robots.txt tester ------------------------------------------------------

// The site's login settings ("put" saves the JSON text, "delete" removes
// them, any other action reads): {host, headers, header_lines, cookies,
// user, password}, never the password or the cookie text themselves.
core::Json site_access(const std::string& action, const std::string& host, const std::string& text);

// The crawlers a draft is tried for: display name and product token.
const std::vector<std::pair<std::string, std::string>>& ROBOT_AGENTS();
// The line-by-line explanation of the given text, or of the crawl's own
// robots.txt when the text is blank.
core::Json robots_explain(const std::string& run, const std::string& text = "");
// The site's draft ("put" saves the text, "delete" removes it) tried
// against the crawl's robots.txt over its pages for each crawler.
core::Json robots_draft(const std::string& action, const std::string& run, const std::string& text = "");
// The agent entries of a draft against the live rules over the URLs: per
// crawler the URLs newly blocked and newly allowed, and how many the draft
// blocks.
core::Json robots_compare(const vekra_robots::Robots& live, const vekra_robots::Robots& draft,
                          const std::vector<std::string>& urls);

// ---- Prompt library and its jobs ----------------------------------------------------------------

// The saved prompts of a crawl's site with the crawl's answers ("put"
// replaces the site's prompts with the JSON list `text`, "models" adds what
// each AI provider offers): {host, prompts, answers[, models]}.
core::Json prompts_store(const std::string& action, const std::string& run, const std::string& text = "");
// The jobs: the site's prompts over the crawl's pages (run, names, limit,
// only) and the backlink reading (run, provider, limit). Each relays its
// child's lines and ends with the child's result and the run.
void job_prompts(const core::Json& opts);
void job_backlinks(const core::Json& opts);

// ---- Launcher, agent client, tools status -------------------------------------------------------

// The user's PATH in the Windows registry (HKCU\Environment "Path"): its
// text and whether it is an expandable string; nullopt when it is missing.
class WinUserPath {
 public:
  virtual ~WinUserPath() = default;
  virtual std::optional<std::pair<std::string, bool>> read() = 0;
  virtual void write(const std::string& text, bool expandable) = 0;
  // Tells running programs that the environment changed.
  virtual void broadcast() = 0;
};
// Thrown by a WinUserPath whose key refuses the change.
struct WinPathRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the tools screen works with, read at the command's edge. The
// Windows and macOS branches run here over a FakeHost and a fake registry.
struct ToolsSetup {
  vekra_paths::Os os = vekra_paths::OS;
  vekra_paths::Host* host = nullptr;  // runs the macOS administrator prompt
  WinUserPath* win_path = nullptr;    // Windows only
  std::string runs, data, py, bin_dir, claude_config;
  std::function<std::string(const std::string&)> script;  // a module's entry word
  std::function<std::optional<std::string>()> sf_launcher;
  std::function<std::optional<std::vector<std::string>>()> models;  // the local model server's list
  std::optional<std::string> reader_model;                          // VEKRA_READER_MODEL
  std::function<bool()> has_node;
};
ToolsSetup tools_setup();

// One word for a command line: the POSIX shell's rule (safe text bare, else
// in single quotes) and the Windows C runtime's rule.
std::string quote_posix(const std::string& s);
std::string quote_windows(const std::string& s);

// The `vekra` launcher: its path, its text, install and remove, its state
// {installed, path, current}.
std::string launcher_path(const ToolsSetup& t);
std::string cli_script(const ToolsSetup& t);
void cli_install(const ToolsSetup& t);
void cli_remove(const ToolsSetup& t);
core::Json cli_state(const ToolsSetup& t);
// Adds a folder to the user's PATH unless a piece names it already (case
// and trailing backslashes aside), then announces the change.
void win_path_add(WinUserPath& reg, const std::string& path);

// The agent server's entry for a client: {command, args, env}.
core::Json mcp_entry(const ToolsSetup& t);
// The local model status from the server's model list (nullopt: no server).
core::Json ollama_status(const std::optional<std::vector<std::string>>& installed,
                         const std::optional<std::string>& chosen);
// The tools word: runs the action, then answers the status.
core::Json tools(const std::string& action, const ToolsSetup& t);

}  // namespace bridge
