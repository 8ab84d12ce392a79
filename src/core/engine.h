// Where the engine is and how the shell runs it.
//
//   Location          engine folder (working folder of every engine process),
//                     engine program, data folder (none in development mode)
//   locate(in)        works the location out from what the edge read; the
//                     first use moves the data folder of the earlier name
//   crawls_folder     runs of location.json when it names a folder, else DATA/runs
//   command_line      the prepared engine process for some command words
//   run_answer        runs it to completion: stdout as the result, or the error
//   run_answer_with_input   the same, with an input body fed on stdin while
//                     both outputs drain (a large body cannot deadlock)
//   background_run    runs it to completion and ignores everything
//
// Every word is one argument, passed unchanged, never through a command
// interpreter. Thread-safe: nothing is shared between calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/process.h"

namespace shell {

struct Location {
  std::string engine_dir;
  std::string engine_program;
  std::optional<std::string> data_dir;  // none in development mode
  bool dev = false;
};

struct LocationInput {
  std::optional<std::string> vekra_home;  // VEKRA_HOME, development mode
  std::string self_exe;                   // the shell's own program file, or empty
  std::string app_data;                   // the product's per-user data folder
};

// Development mode: the engine folder is VEKRA_HOME and the program
// build/bin/vekra-engine inside it, no data folder. Otherwise the program is
// engine/vekra-engine beside the shell (installed), else vekra-engine beside
// it (the build folder, whose folder is then the engine folder). When the data folder does not exist
// and "SEO Tarnwick" beside it holds runs, that folder is renamed (once).
Location locate(const LocationInput& in);

std::string crawls_folder(const std::string& data_dir);

core::process::Options command_line(const Location& loc, const std::vector<std::string>& words);

// Either a result text or an error text.
struct Answer {
  bool ok = false;
  std::string text;
};

Answer run_answer(const Location& loc, const std::vector<std::string>& words);
Answer run_answer_with_input(const Location& loc, const std::vector<std::string>& words,
                             const std::string& body);
void background_run(const Location& loc, const std::vector<std::string>& words);

}  // namespace shell
