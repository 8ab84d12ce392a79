// Command lines over one option table: the engine's command words and the
// modules it starts as child processes declare their arguments as a table,
// parse a command line into values through it, write values back into a
// command line (to_argv) and take their usage text from it.
//
// Long options only; an option's value is the next argument or follows "="
// in the same argument; an option given twice keeps its last value (a
// repeatable one keeps all); prefixes of option names are never accepted, so
// a new option cannot change what an old command line means. Values: text ->
// string or null, integer -> number, decimal -> number or null, flag -> bool,
// repeatable -> array of strings. A repeatable positional takes every
// positional value from where it stands ("runs [runs ...]").
//
// Tables are built once and never change; every function is re-entrant.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"

namespace core::args {

enum class Kind { Text, Integer, Decimal, Flag, Repeat };

struct Arg {
  std::string name;    // "run" for a positional, "--rps" for an option
  std::string member;  // member name in the parsed values
  Kind kind = Kind::Text;
  Json deflt;          // null when the default is none
  std::vector<std::string> choices;
  bool required = false;   // option: refused without it; positional: not optional
  bool negated = false;    // "--no-grade": a flag whose member is true unless given
  bool tool_name = false;  // value goes through the table's value check as a tool name
  bool always = false;     // to_argv writes it even at its default
  std::string metavar;     // the value's name in usage texts (default: the member in capitals)
  std::string help;
  std::vector<std::string> choice_help;  // a help text for each choice, in the order of `choices`

  bool positional() const { return name.empty() || name[0] != '-'; }
};

// Builders: member names follow the option ("--max-depth" -> "max_depth").
Arg pos(std::string name);
Arg opt_pos(std::string name, Json deflt);
Arg text(std::string name, Json deflt = nullptr, std::string help = {});
Arg integer(std::string name, long long deflt, std::string help = {});
Arg decimal(std::string name, Json deflt, std::string help = {});
Arg flag(std::string name, std::string help = {});
Arg repeat(std::string name, std::string help = {});
Arg one_of(Arg a, std::vector<std::string> choices);
Arg required(Arg a);
Arg meta(Arg a, std::string metavar);
Arg always(Arg a);

// What a command line got wrong, for a table that words its refusals itself.
struct Problem {
  enum What {
    Unknown,     // an option the table does not have: `given`
    Extra,       // an argument no positional takes: `given`
    NoValue,     // option `name` given last, without its value
    ValueGiven,  // flag `name` given with "=value"
    BadValue,    // `value` is not a number of option `name`'s kind
    BadChoice,   // `value` is none of option `name`'s choices
    Missing,     // required arguments not given: `missing`
  };
  What what;
  std::string name;   // the argument's name in the table
  std::string given;  // the argument as written
  std::string value;
  std::vector<std::string> missing;
  std::string text;  // the usual wording: "unrecognized arguments: --x"
};

// How a table refuses and what it checks beyond the kinds.
struct Rules {
  // The words of the refusals: "argument --max: invalid int value: 'x'".
  std::string integer_word = "int";
  std::string decimal_word = "float";
  // Whether "nan" and "inf" count as decimals.
  bool non_finite = true;
  // Whether "-x" is taken as a value while a positional argument waits for
  // one ("-1" as a number); else every "-x" that is no option is refused.
  bool dash_values = false;
  // The wording of a problem; without it, the problem's usual text.
  std::function<std::string(const Problem&)> words;
  // Called with the problem when the command line does not parse; must throw.
  std::function<void(const std::string& problem)> refuse;
  // Called for "-h" and "--help"; must throw. Without it they are refused.
  std::function<void()> help;
  // Called with each converted value; may throw.
  std::function<void(const Arg&, const std::string& text)> check;
};

struct Table {
  std::string prog;  // "vekra_botview"
  std::vector<Arg> args;
  bool help_option = true;  // "[-h]" in the usage line
  size_t width = 0;         // the usage line wraps at this width; 0: it never wraps
  bool positionals_first = false;  // the usage line names the positionals before the options
  bool positionals_apart = true;   // a wrapped usage line puts the positionals on lines of their own
  std::string options_word;        // when given, the usage line names the options with it alone ("[options]")
  Rules rules;
};

// The value of every member of the table, from argv (the program name and any
// command word left out), in table order; absent arguments take their default.
// A command line that does not parse goes to rules.refuse, else throws
// core::UsageError(usage + "\nPROG: error: PROBLEM").
Json parse(const Table& t, const std::vector<std::string>& argv);

// The command line that parses back into `values`: the positionals in table
// order, then each option whose value is not its default (or that is marked
// `always`), in table order. A member missing from `values` counts as its
// default. Positionals that begin with "-" follow a "--".
std::vector<std::string> to_argv(const Table& t, const Json& values);

// The usage line: "usage: PROG [-h] [--opt OPT] [--flag] run". Wider than the
// table's width, the options wrap under the first of them and the positional
// arguments follow on lines of their own.
std::string usage(const Table& t);

// One line for each argument (or choice) that has a help text: two spaces,
// its name padded to `column`, the help text; a name too wide for the
// column puts the text on the next line under it. Lines joined by "\n".
std::string rows(const Table& t, size_t column);

// The usage line and the sections "positional arguments:" and "options:",
// each argument with its help text in one column.
std::string help(const Table& t);

// The usual help rule (Rules::help) of a table that prints help() as it is:
// prints help(table()) and a newline on stdout, then ends the command with
// exit 0 (core::ExitRequest). It takes the table's getter, as a table's rule
// is built before the table itself exists.
std::function<void()> print_help(const Table& (*table)());

}  // namespace core::args
