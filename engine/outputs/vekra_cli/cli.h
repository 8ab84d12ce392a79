// The tool's own pieces, shared by its files: the parser, the engine calls
// and the commands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vekra_cli/vekra_cli.h"

namespace vekra_cli {

// ---- The command line ----

// A parsed command line: the fields of the chosen command's arguments,
// plus cmd (the word) and, for the four read views, what.
struct Parsed {
  Json a;
  std::string cmd;
};
// A command line that does not parse (code 2, the text for standard error)
// or asks for help (code 0, the text for standard output).
struct Usage {
  std::string text;
  int code;
};
// Throws Usage.
Parsed parse(const std::vector<std::string>& argv);

// A test's seam: called after each piece that `export --out` has written
// into its file, so that a test can end the process at that moment.
extern std::function<void()> export_wrote;

// ---- Messages ----

// "vekra: " and the message on standard error, then the end of the run
// with `code` (thrown as core::ExitRequest without a message).
[[noreturn]] void die(const std::string& msg, int code = 1);
// Whether standard error is a terminal.
bool tty();

// ---- The engine ----

void set_engine(const Engine& e);
const Engine& engine();
// An answer command's standard output; a failure ends the run with the
// engine's last line of standard error.
std::string bridge(const std::vector<std::string>& args);
// The same for an answer that is one JSON object: each element of its
// arrays whose member name `want` accepts goes to `item` as it is read, so
// the answer is never held whole. Rows an item printed stay printed when
// the engine fails later on.
void bridge_items(const std::vector<std::string>& args, const std::function<bool(std::string_view)>& want,
                  const std::function<void(const std::string&, Json&&)>& item);

struct JobResult {
  Json result;
  double sec = 0;
  bool stopped = false;  // stopped by a Ctrl+C or a SIGTERM this run received
  int stop_code = 0;     // then 130 (Ctrl+C) or 143 (SIGTERM)
};
// Runs a job command with its progress, steps and Ctrl+C handling; a job
// that fails or is aborted ends the run, with the job's last lines. When
// `refuses` names the engine module whose refusals are one sentence for the
// person (the import's "cannot import FILE: …"), a job refused by it ends
// the run with that sentence alone, as `vekra: SENTENCE`.
JobResult run_job(const std::vector<std::string>& args, const Json& a, bool crawling_first = false,
                  const std::string& refuses = "");

// ---- The commands ----

void cmd_sites(const Json& a);
void cmd_crawl(const Json& a);
void cmd_check(const Json& a);
void cmd_resume(const Json& a);
void cmd_import(const Json& a);
void cmd_publish(const Json& a);
void cmd_read(const Json& a);
void cmd_export(const Json& a);
void cmd_mcp(const Json& a);

// The crawl entry that a run name, a host or a site's URL names: a site's
// newest crawl that got past its start page (any_start: its newest crawl),
// else its newest.
Json resolve(const std::string& ref, bool any_start = false);
// The check summary of a stored crawl (ends the run when it has none).
CheckSummary summary_of(const std::string& run);
// The SEO gate: prints the report, ends the run with 3 when it failed.
// The crawl and the baseline are their records (run, html200), as `sites`
// lists them or a crawl job's result gives them.
void gate(const Json& crawl, const Json& baseline, const Json& a);

// A member of the parsed arguments: null when the command has no such field.
const Json& field(const Json& a, const char* name);

}  // namespace vekra_cli
