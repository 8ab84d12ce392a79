// The table-driven command-line parser. Long options only; an option's value
// is the next argument or follows "=" in the same argument; a non-repeatable
// option given twice keeps its last value. Prefixes of option names are not
// accepted, so a new option can never change what an old command line means.
#include <cerrno>
#include <cstdlib>

#include "app/bridge/dispatch/command_table.h"
#include "core/errors.h"
#include "core/out.h"
#include "core/text.h"

namespace bridge::dispatch {
namespace {

using core::Json;

const char* const PROG = "vekra-engine";

// Positional arguments appear in table order, bare when required and in brackets when optional,
// while the options share one marker: options, a required run and an optional name give "[options]
// run [name]" after the word.
std::string usage_line(const Word& w) {
  std::string u = std::string("usage: ") + PROG + " " + w.name;
  bool has_opts = false;
  for (const auto& a : w.args)
    if (!a.positional()) has_opts = true;
  if (has_opts) u += " [options]";
  for (const auto& a : w.args) {
    if (!a.positional()) continue;
    u += a.required ? " " + a.name : " [" + a.name + "]";
  }
  return u;
}

// Puts the usage line first and the problem under it, in a single exception. A null word means
// that no word is known yet, so the general usage is shown. It must not return: parse reads
// argv[0] and the word's entry right after its checks.
[[noreturn]] void refuse(const Word* w, const std::string& problem) {
  std::string head = w ? usage_line(*w) : std::string("usage: ") + PROG + " WORD [ARGS...]";
  std::string who = w ? std::string(PROG) + " " + w->name : std::string(PROG);
  throw core::UsageError(head + "\n" + who + ": error: " + problem);
}

// Two to twenty characters, lower-case ASCII letters and digits only: "csv" passes, "x" is too
// short and "my-tool" fails at the hyphen.
bool tool_name_ok(const std::string& v) {
  if (v.size() < 2 || v.size() > 20) return false;
  for (char c : v)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The end of the text counts as a line end, so a final newline would print one more, empty line.
// It leaves by an exception with code 0, so no command runs after help.
void print_help(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    core::out::line(std::string_view(text).substr(start, nl - start));
    start = nl + 1;
  }
  throw core::ExitRequest(std::nullopt, 0);
}

}  // namespace

std::string words_help() {
  std::string h = std::string("usage: ") + PROG + " WORD [ARGS...]\n\ncommand words:";
  std::string lineacc;
  for (const auto& w : table()) {
    // The line is closed before a name that would take it past 72: with 68 characters gathered, a
    // name of 4 still fits and one of 5 starts a new line.
    if (lineacc.size() + w.name.size() > 72) {
      h += "\n " + lineacc;
      lineacc.clear();
    }
    lineacc += " " + w.name;
  }
  if (!lineacc.empty()) h += "\n " + lineacc;
  h += "\n\nRun " + std::string(PROG) + " WORD --help for the arguments of a word.";
  return h;
}

std::string word_usage(const Word& w) {
  std::string h = usage_line(w);
  bool any = false;
  for (const auto& a : w.args) {
    if (a.positional()) continue;
    if (!any) h += "\n\noptions:";
    any = true;
    std::string line = "  " + a.name;
    if (a.kind != ValueKind::Flag) {
      std::string meta = a.member;
      // The cast matters: toupper is undefined for a negative char, which a non-ASCII byte can be.
      for (auto& c : meta) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      line += " " + meta;
    }
    if (!a.help.empty()) line += "  " + a.help;
    h += "\n" + line;
  }
  return h;
}

core::Json parse(const std::vector<std::string>& argv) {
  if (argv.empty()) refuse(nullptr, "the following arguments are required: WORD");
  if (argv[0] == "-h" || argv[0] == "--help") print_help(words_help());
  const Word* w = find_word(argv[0]);
  if (!w) refuse(nullptr, "invalid choice: '" + argv[0] + "' (run " + PROG + " --help for the command words)");

  core::args::Table t;
  t.prog = std::string(PROG) + " " + w->name;
  t.args = w->args;
  t.rules.integer_word = "integer";
  t.rules.decimal_word = "decimal";
  t.rules.dash_values = true;
  t.rules.refuse = [w](const std::string& problem) { refuse(w, problem); };
  t.rules.help = [w] { print_help(word_usage(*w)); };
  t.rules.check = [w](const Arg& a, const std::string& v) {
    // Ends with a plain sentence, without the usage line that refuse would add.
    if (a.tool_name && !tool_name_ok(v)) throw core::ExitRequest("not a tool name: " + v);
    if (a.name == "--ua" && v.find_first_of("\r\n") != std::string::npos)
      refuse(w, "argument --ua: the user-agent text must be one line: remove its line breaks");
  };
  // Skipping the word is valid because an empty argv has already been refused.
  const Json values = core::args::parse(t, {argv.begin() + 1, argv.end()});
  Json rec = Json::object();
  rec["cmd"] = w->name;
  for (auto it = values.begin(); it != values.end(); ++it) rec[it.key()] = it.value();
  return rec;
}

}  // namespace bridge::dispatch
