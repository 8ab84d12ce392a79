// The Lighthouse stage of a crawl: `vekra-engine vekra_lighthouse RUN
// [options]` measures a sample of the crawl's pages with the Lighthouse
// command-line tool (or imports saved Lighthouse reports), stores each
// report compacted as one zstd frame in the crawl database's `lighthouse`
// table with a one-line account under settings key 'lighthouse', and then
// adds Chrome UX Report field data (p75 values) to the `crux` table.
//
//   compact / trim / longest_chain / count_rows   the compacted report
//   lighthouse_cmd / run_one                      finding and running the tool
//   sample_of                                      start address, then the
//                                                  best-linked page per family
//   crux / saved_crux                              the field data
//   main                                           the process body
//
// One tool process runs at a time; the process commits after every page.
// The tool never inherits the engine's secrets (site access, keys), and the
// field-data key never appears in a message, row or log line.
//
// Thread-safety: one thread; the pure functions may be called from any.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_lighthouse {

using core::Json;

// ---- the crawl database ----

// The lighthouse and crux tables, as the crawl database module defines them.
extern const std::string_view SCHEMA;

// The zstd level of stored reports.
inline constexpr int LEVEL = 10;
// How deep a JSON file read by this module (a report, a saved answer) may
// nest; deeper files are refused before they are parsed.
inline constexpr size_t MAX_NESTING = 256;

// The names ending in ".json" (case-sensitive) of a folder's entries, in
// code-point order: the saved reports and the saved answers.
std::vector<std::string> json_names(const std::filesystem::path& folder);

// ---- the compacted report ----

// Audit ids that never reach the compacted report (14).
inline constexpr std::string_view DROP[] = {
    "final-screenshot", "screenshot-thumbnails", "script-treemap-data", "full-page-screenshot",
    "main-thread-tasks", "network-requests", "resource-summary", "metrics", "diagnostics", "network-rtt",
    "network-server-latency", "long-tasks", "user-timings", "layout-shifts"};
// Member keys left out of every object inside an audit's details (10).
inline constexpr std::string_view SKIP[] = {"boundingRect", "lhId", "path", "headings", "debugData",
                                            "nodeLabel", "screenshot", "data", "stackTrace", "sourceMaps"};

// The compacted report of a Lighthouse result document: v, requested, final,
// main, ff, cats, a, warn. Throws core::Error ("ValueError") where the
// document departs from the result format in a member it reads.
Json compact(const Json& lhr);
// A details value cut down: texts to 300 characters, arrays to 10 elements,
// nesting to depth 10, SKIP keys out, screenshots and filmstrips to their
// type, network trees to their longest chain.
Json trim(const Json& v, int depth = 0);
// The URLs of the first longest root-to-leaf path of a network tree's
// chains, each cut to 200 characters. Walks without recursion.
Json longest_chain(const Json& chains);
// The rows of a details value before trimming (tables, opportunities, and
// those inside lists and list sections).
int64_t count_rows(const Json& x);
// The stored form: the report as ASCII JSON in one zstd frame at LEVEL,
// made with the process's one packer (or a packer of its own).
std::string stored_form(const Json& compacted, vekra_bodies::FramePacker& packer);
std::string stored_form(const Json& compacted);

// ---- one run of the tool ----

// The command that starts the tool: the words before the page address.
using Command = std::vector<std::string>;

// Where the tool is looked for: the engine's tools folder and the program
// search path (`find` gives the full path of a program by name, or nothing;
// `exists` tells whether something is at a path).
// Locally the launcher tools/node_modules/.bin/lighthouse runs when node is
// found; on Windows node runs the package's CLI script itself, so no
// cmd.exe ever reads a crawled address.
std::optional<Command> lighthouse_cmd(vekra_paths::Os os, const std::filesystem::path& tools,
                                      const std::function<std::optional<std::string>(const std::string&)>& find,
                                      const std::function<bool(const std::string&)>& exists);
// The same on this machine, over its PATH.
std::optional<Command> lighthouse_cmd(const std::filesystem::path& tools);

// The argument words of one run after the command.
std::vector<std::string> tool_args(const std::string& url, const std::string& report_path, long timeout,
                                   bool as_root);

struct RunResult {
  Json report;  // null: no report file
  int64_t ms = 0;
  std::string error;
};

// What a run needs of the process: the browser the tool drives.
struct RunSetup {
  std::string chrome;
  bool as_root = false;
};

// One run of the tool on url, in a fresh "vekra-lh-*" temporary folder that
// is always removed. Throws TimedOut when timeout x 4 seconds pass (the
// tool's whole process tree is killed first).
struct TimedOut : std::exception {
  const char* what() const noexcept override { return "timed out"; }
};
RunResult run_one(const Command& cmd, const std::string& url, long timeout, const RunSetup& setup);

// Why a run left no report, from the tool's output: the last line that is not
// a frame of its error's stack, cut at 200 characters; "no report" when it
// said nothing.
std::string no_report_reason(const std::string& out, const std::string& err);

// The environment overlay of the tool: the engine's secrets unset,
// CHROME_PATH set.
std::map<std::string, std::optional<std::string>> tool_env(const std::string& chrome);

// ---- the page sample ----

using Sample = std::vector<std::pair<std::string, std::string>>;

// The sample from its inputs: (start, "start address"), then the candidates
// by inlinks (most first, then address), at most per_family per family and
// cap entries in all. `family` is asked only for candidates visited.
Sample sample_from(const std::string& start, std::vector<std::string> candidates,
                   const std::function<int64_t(const std::string&)>& inlinks,
                   const std::function<std::string(const std::string&)>& family, long per_family, long cap);

// The family of a stored page: its template name, "unparsed" without a
// document. `C` offers doc(url) (a pointer-like parsed document, null for
// none).
template <class C, class TemplateOf>
Sample sample_of(C& crawl, long per_family, long cap, TemplateOf template_of_doc) {
  const auto& ix = crawl.indexable();
  std::vector<std::string> cands(ix.begin(), ix.end());
  if (cands.empty()) cands.assign(crawl.html().begin(), crawl.html().end());
  return sample_from(
      crawl.start(), std::move(cands), [&](const std::string& u) { return static_cast<int64_t>(crawl.inlinks(u)); },
      [&](const std::string& u) {
        auto doc = crawl.doc(u);
        std::string fam = template_of_doc(u, doc ? &*doc : nullptr);
        crawl.drop(u);
        return fam;
      },
      per_family, cap);
}

// sample_of over the crawl folder's read object, each page's family its
// template (vekra_templates::template_of_doc).
Sample crawl_sample(const std::string& run, long per_family, long cap);

// ---- field data ----

// The record query of the Chrome UX Report API.
inline constexpr std::string_view CRUX_ENDPOINT = "https://chromeuxreport.googleapis.com/v1/records:queryRecord";
// The query address to use: `override_` when given (https://, or plain
// http:// to this computer only), else CRUX_ENDPOINT. Throws core::Error
// ("ValueError") for any other override.
std::string crux_endpoint(const std::optional<std::string>& override_);
// scheme "://" host[:port] of an address; path, query, fragment and any
// user information dropped.
std::string origin_of(const std::string& start);

// Asks the API for the origin and each address; one row each, then the
// settings row ('crux', 'yes') and one commit.
void crux(core::sqlite::Db& db, const std::string& key, const std::vector<std::string>& urls,
          const std::string& origin, const std::string& endpoint);
// Reads saved answers (*.json in name order); prints the count line.
void saved_crux(core::sqlite::Db& db, const std::filesystem::path& folder);
// The metrics object of an answer's record (metric -> p75 or null).
Json metrics_of(const Json& record);

// ---- the process ----

// The command line: `vekra_lighthouse RUN [--per-family N] [--max N]
// [--urls FILE] [--reports DIR] [--timeout S] [--crux-key K]
// [--crux-responses DIR]`. The job builds one and starts the module with
// to_argv() (the field-data key goes in the environment); from_argv() reads
// it back and throws core::UsageError for a line that does not parse.
struct Options {
  std::string run;
  long per_family = 1;
  long cap = 25;
  std::string urls;     // "" : not given
  std::string reports;  // "" : not given
  long timeout = 45;
  std::string crux_key;
  std::string crux_saved;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Options from_argv(const std::vector<std::string>& args);
  bool operator==(const Options&) const = default;
};
// from_argv, with `env_key` (VEKRA_CRUX_KEY) as the key when the line gives none.
Options parse_args(const std::vector<std::string>& args, const char* env_key);

// What the process takes from the program around it.
struct Config {
  std::filesystem::path tools;  // the engine's tools folder
  std::string chrome;           // the browser program the tool drives
  bool as_root = false;
  std::string crux_endpoint = std::string(CRUX_ENDPOINT);
  // The sample of the crawl folder (per_family, cap); empty: crawl_sample
  // (tests give their own).
  std::function<Sample(const std::string& run, long per_family, long cap)> sample;
  // The command (tests give their own); empty: lighthouse_cmd(tools).
  std::function<std::optional<Command>()> find_tool;
};

// The browser the tool drives: vekra_paths::chrome_path, or the Mac's
// Google Chrome program path when none is found.
std::string chrome_program();

void main(const Options& o, const Config& cfg);
// The module entry: parses args (environment read here) and runs main.
int main(const std::vector<std::string>& args, const Config& cfg);

}  // namespace vekra_lighthouse
