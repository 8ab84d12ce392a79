// The engine's command line: the table of every command word with its
// arguments, and the parser that turns the process arguments into the parsed
// options record.
//
// The parsed options are a JSON object: "cmd" first, then one member per
// declared argument of the word in declaration order (never any other).
// Values: text -> string or null, integer -> number, decimal -> number or
// null, flag -> bool, repeatable -> array of strings.
//
// Built once per process; immutable and thread-safe after construction.
#pragma once

#include <string>
#include <vector>

#include "core/args.h"
#include "core/json.h"

namespace bridge::dispatch {

enum class WordKind { Answer, CrawlData, Job };
// The option table is the engine's one (core/args.h).
using ValueKind = core::args::Kind;
using Arg = core::args::Arg;

struct Word {
  std::string name;
  WordKind kind;
  std::vector<Arg> args;
};

// Every word, in declaration order.
const std::vector<Word>& table();
const Word* find_word(const std::string& name);


// Parses the process arguments after the program name. Throws
// core::UsageError (exit 2) for a command line that does not parse and
// core::ExitRequest for help (status 0, after printing) and for a name that
// fails the tool-name check (status 1).
core::Json parse(const std::vector<std::string>& argv);

// The list of words (help before a word) and one word's usage.
std::string words_help();
std::string word_usage(const Word& w);

}  // namespace bridge::dispatch
