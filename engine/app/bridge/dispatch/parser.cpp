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

[[noreturn]] void refuse(const Word* w, const std::string& problem) {
  std::string head = w ? usage_line(*w) : std::string("usage: ") + PROG + " WORD [ARGS...]";
  std::string who = w ? std::string(PROG) + " " + w->name : std::string(PROG);
  throw core::UsageError(head + "\n" + who + ": error: " + problem);
}

bool is_integer(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool tool_name_ok(const std::string& v) {
  if (v.size() < 2 || v.size() > 20) return false;
  for (char c : v)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

Json convert(const Word& w, const Arg& a, const std::string& v) {
  Json out;
  switch (a.kind) {
    case ValueKind::Integer: {
      if (!is_integer(v)) refuse(&w, "argument " + a.name + ": invalid integer value: '" + v + "'");
      const auto n = core::text::parse_int(v);
      if (!n) refuse(&w, "argument " + a.name + ": integer out of range: '" + v + "'");
      out = *n;
      break;
    }
    case ValueKind::Decimal: {
      const auto d = core::text::parse_number(v, true);
      if (!d) refuse(&w, "argument " + a.name + ": invalid decimal value: '" + v + "'");
      out = *d;
      break;
    }
    default: out = v;
  }
  if (!a.choices.empty()) {
    bool ok = false;
    for (const auto& c : a.choices) ok = ok || (out.is_string() && out.get<std::string>() == c);
    if (!ok) {
      std::string list;
      for (const auto& c : a.choices) list += (list.empty() ? "'" : ", '") + c + "'";
      refuse(&w, "argument " + a.name + ": invalid choice: '" + v + "' (choose from " + list + ")");
    }
  }
  if (a.tool_name && !tool_name_ok(v)) throw core::ExitRequest("not a tool name: " + v);
  if (a.name == "--ua" && v.find_first_of("\r\n") != std::string::npos)
    refuse(&w, "argument --ua: the user-agent text must be one line: remove its line breaks");
  return out;
}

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

  std::vector<const Arg*> positionals;
  for (const auto& a : w->args)
    if (a.positional()) positionals.push_back(&a);
  std::map<std::string, Json> got;
  size_t next_pos = 0;
  bool only_positionals = false;

  auto take_positional = [&](const std::string& v) {
    if (next_pos >= positionals.size()) refuse(w, "unrecognized arguments: " + v);
    const Arg* a = positionals[next_pos++];
    got[a->member] = convert(*w, *a, v);
  };

  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    if (only_positionals) {
      take_positional(s);
      continue;
    }
    if (s == "--") {
      only_positionals = true;
      continue;
    }
    if (s == "-h" || s == "--help") print_help(word_usage(*w));
    const Arg* opt = nullptr;
    std::string name = s, value;
    bool has_value = false;
    if (s.rfind("--", 0) == 0) {
      size_t eq = s.find('=');
      if (eq != std::string::npos) {
        name = s.substr(0, eq);
        value = s.substr(eq + 1);
        has_value = true;
      }
      for (const auto& a : w->args)
        if (!a.positional() && a.name == name) opt = &a;
    }
    if (!opt) {
      // Not a declared option of this word. An unknown "--name" is refused;
      // any other value that begins with "-" is still a value when a
      // positional argument is waiting for one ("-1", "-x").
      if (s.rfind("--", 0) == 0 || (s.size() > 1 && s[0] == '-' && next_pos >= positionals.size()))
        refuse(w, "unrecognized arguments: " + s);
      take_positional(s);
      continue;
    }
    if (opt->kind == ValueKind::Flag) {
      if (has_value) refuse(w, "argument " + opt->name + ": ignored explicit argument '" + value + "'");
      got[opt->member] = !opt->negated;
      continue;
    }
    if (!has_value) {
      if (i + 1 >= argv.size()) refuse(w, "argument " + opt->name + ": expected one argument");
      value = argv[++i];
    }
    Json v = convert(*w, *opt, value);
    if (opt->kind == ValueKind::Repeat) {
      auto& list = got[opt->member];
      if (!list.is_array()) list = Json::array();
      list.push_back(std::move(v));
    } else {
      got[opt->member] = std::move(v);
    }
  }

  std::vector<std::string> missing;
  for (const auto& a : w->args)
    if (a.required && !got.count(a.member)) missing.push_back(a.name);
  if (!missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    refuse(w, "the following arguments are required: " + list);
  }

  Json rec = Json::object();
  rec["cmd"] = w->name;
  for (const auto& a : w->args) {
    auto it = got.find(a.member);
    rec[a.member] = it != got.end() ? it->second : a.deflt;
  }
  return rec;
}

}  // namespace bridge::dispatch
