/*
 * Reads command lines by a table of arguments, writes values back as a command line, and lays out
 * the usage and help texts from the same table. parse() sorts each argument into option or
 * positional, sends values through Parser::convert, collects them by member name, and fills in
 * defaults at the end. Refusals made here end in Parser::refuse, which does not return. to_argv()
 * relies on the rules of parse() for "--", defaults and the order of positionals, so a change to
 * one needs a look at the other.
 */
#include "core/args.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/errors.h"
#include "core/text.h"

namespace core::args {
namespace {

// Help texts start at most this far in.
constexpr size_t HELP_COLUMN = 24;

// "--max-depth" becomes "max_depth"; a name without the two dashes is kept as it is, inner dashes
// included.
std::string member_of(const std::string& name) {
  if (name.rfind("--", 0) != 0) return name;
  std::string m = name.substr(2);
  std::replace(m.begin(), m.end(), '-', '_');
  return m;
}

Arg make(std::string name, Kind kind, Json deflt) {
  Arg a;
  // Derived before name is moved from on the next line.
  a.member = member_of(name);
  a.name = std::move(name);
  a.kind = kind;
  a.deflt = std::move(deflt);
  return a;
}

// The first that applies wins: the explicit metavar, the choices as "{a,b}", a positional's own
// name, and last the member in capitals, "max_depth" as "MAX_DEPTH".
std::string metavar_of(const Arg& a) {
  if (!a.metavar.empty()) return a.metavar;
  if (!a.choices.empty()) {
    std::string m = "{";
    for (size_t i = 0; i < a.choices.size(); ++i) m += (i ? "," : "") + a.choices[i];
    return m + "}";
  }
  if (a.positional()) return a.name;
  std::string m = a.member;
  for (auto& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return m;
}

// How the argument reads in the usage line.
std::string usage_part(const Arg& a) {
  // A repeatable "runs" reads "runs [runs ...]" when required, as one value must come, and "[runs
  // ...]" when not.
  if (a.positional() && a.kind == Kind::Repeat) {
    const std::string more = "[" + metavar_of(a) + " ...]";
    return a.required ? metavar_of(a) + " " + more : more;
  }
  if (a.positional()) return a.required ? metavar_of(a) : "[" + metavar_of(a) + "]";
  std::string part = a.name;
  if (a.kind != Kind::Flag) part += " " + metavar_of(a);
  return a.required ? part : "[" + part + "]";
}

// How the argument reads at the head of its help line.
std::string invocation(const Arg& a) {
  if (a.positional()) return metavar_of(a);
  return a.kind == Kind::Flag ? a.name : a.name + " " + metavar_of(a);
}

// Lines of parts joined by spaces, each no wider than `width`, the first after
// `first` characters and the rest indented by `indent` (0 and "": lines of
// exactly `width` at most, counted in unsigned arithmetic from -1).
std::vector<std::string> wrapped(const std::vector<std::string>& parts, size_t first, const std::string& indent,
                                 size_t width) {
  std::vector<std::string> lines;
  std::string line;
  // len counts the characters used, less the space that the next part is charged for. Starting one
  // short cancels that space for the first part; with first = 0 it wraps to the largest size_t and
  // the next addition brings it back round.
  size_t len = first - 1;
  for (const auto& p : parts) {
    // A part wider than the width is never cut: on an empty line it is taken anyway and stands
    // alone.
    if (len + 1 + p.size() > width && !line.empty()) {
      lines.push_back(line);
      line.clear();
      len = indent.size() - 1;
    }
    line += (line.empty() ? "" : " ") + p;
    len += p.size() + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Takes one optional sign and then at least one digit: "-5" and "+07" pass, while "", "-", "1.5"
// and " 1" do not.
bool is_integer(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Holds only a reference to the table, so it must not outlive the table; parse() keeps it on its
// own stack.
struct Parser {
  const Table& t;

  [[noreturn]] void refuse(Problem p) const {
    const std::string problem = t.rules.words ? t.rules.words(p) : p.text;
    // The table's own refusal is expected to throw. If it returned, the UsageError below would
    // still be thrown, which keeps the [[noreturn]] promise.
    if (t.rules.refuse) t.rules.refuse(problem);
    throw core::UsageError(usage(t) + "\n" + t.prog + ": error: " + problem);
  }
  [[noreturn]] void refuse(Problem::What what, const Arg& a, const std::string& v, std::string text) const {
    refuse(Problem{what, a.name, {}, v, {}, std::move(text)});
  }
  [[noreturn]] void refuse_arg(Problem::What what, const std::string& given) const {
    refuse(Problem{what, {}, given, {}, {}, "unrecognized arguments: " + given});
  }

  Json convert(const Arg& a, const std::string& v) const {
    Json out;
    switch (a.kind) {
      case Kind::Integer: {
        if (!is_integer(v))
          refuse(Problem::BadValue, a, v, "argument " + a.name + ": invalid " + t.rules.integer_word + " value: '" + v + "'");
        // The spelling was checked just above, so a failure here is reported as out of range
        // rather than as an invalid value.
        const auto n = core::text::parse_int(v);
        if (!n) refuse(Problem::BadValue, a, v, "argument " + a.name + ": " + t.rules.integer_word + " out of range: '" + v + "'");
        out = *n;
        break;
      }
      case Kind::Decimal: {
        const auto d = core::text::parse_number(v, true);
        // Infinity and NaN are refused only where the table turns non_finite off.
        if (!d || (!t.rules.non_finite && !std::isfinite(*d)))
          refuse(Problem::BadValue, a, v, "argument " + a.name + ": invalid " + t.rules.decimal_word + " value: '" + v + "'");
        out = *d;
        break;
      }
      // Text stays as written. For a repeatable argument this converts one item; the caller
      // appends it to the list.
      default: out = v;
    }
    if (!a.choices.empty()) {
      bool ok = false;
      for (const auto& c : a.choices) ok = ok || (out.is_string() && out.get<std::string>() == c);
      if (!ok) {
        std::string list;
        for (const auto& c : a.choices) list += (list.empty() ? "'" : ", '") + c + "'";
        refuse(Problem::BadChoice, a, v, "argument " + a.name + ": invalid choice: '" + v + "' (choose from " + list + ")");
      }
    }
    // Runs last, so the table's check sees only values that passed their kind and choices. It gets
    // the raw text, and flags never reach it, as they are not converted.
    if (t.rules.check) t.rules.check(a, v);
    return out;
  }
};

}  // namespace

// Required by default, unlike opt_pos; the null default therefore never shows in a parsed result.
Arg pos(std::string name) {
  Arg a = make(std::move(name), Kind::Text, nullptr);
  a.required = true;
  return a;
}
Arg opt_pos(std::string name, Json deflt) { return make(std::move(name), Kind::Text, std::move(deflt)); }
Arg text(std::string name, Json deflt, std::string help) {
  Arg a = make(std::move(name), Kind::Text, std::move(deflt));
  a.help = std::move(help);
  return a;
}
Arg integer(std::string name, long long deflt, std::string help) {
  Arg a = make(std::move(name), Kind::Integer, deflt);
  a.help = std::move(help);
  return a;
}
Arg decimal(std::string name, Json deflt, std::string help) {
  // Without this a default of 5 would stay an integer, and an absent option would yield another
  // type of number than a given one.
  if (deflt.is_number()) deflt = deflt.get<double>();  // a decimal's default is a decimal too
  Arg a = make(std::move(name), Kind::Decimal, std::move(deflt));
  a.help = std::move(help);
  return a;
}
Arg flag(std::string name, std::string help) {
  Arg a = make(std::move(name), Kind::Flag, false);
  a.help = std::move(help);
  return a;
}
Arg repeat(std::string name, std::string help) {
  // The default is an empty list rather than null, so readers can loop over the member when
  // nothing was given.
  Arg a = make(std::move(name), Kind::Repeat, Json::array());
  a.help = std::move(help);
  return a;
}
// The functions from here on take an Arg by value and return the changed copy, so they can be
// wrapped around a builder inside a table.
Arg one_of(Arg a, std::vector<std::string> choices) {
  a.choices = std::move(choices);
  return a;
}
Arg required(Arg a) {
  a.required = true;
  return a;
}
Arg meta(Arg a, std::string metavar) {
  a.metavar = std::move(metavar);
  return a;
}
Arg always(Arg a) {
  a.always = true;
  return a;
}

Json parse(const Table& t, const std::vector<std::string>& argv) {
  const Parser p{t};
  // These pointers lead into t.args, which must stay unchanged while parsing runs.
  std::vector<const Arg*> positionals;
  for (const auto& a : t.args)
    if (a.positional()) positionals.push_back(&a);
  // Holds only what the command line gave, which lets the required check below tell an absent
  // argument from one given its default value.
  std::map<std::string, Json> got;
  size_t next_pos = 0;
  bool only_positionals = false;

  auto take_positional = [&](const std::string& v) {
    // Reached when every positional has its value; a repeatable one never gets here, because it
    // does not advance next_pos.
    if (next_pos >= positionals.size()) p.refuse_arg(Problem::Extra, v);
    const Arg* a = positionals[next_pos];
    if (a->kind != Kind::Repeat) {
      ++next_pos;
      got[a->member] = p.convert(*a, v);
      return;
    }
    // A repeatable positional takes every positional value from here on.
    auto& list = got[a->member];
    // operator[] creates a null entry at the first value, which becomes an array before anything
    // is appended.
    if (!list.is_array()) list = Json::array();
    list.push_back(p.convert(*a, v));
  };

  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    // After "--" nothing is read as an option, so a second "--" is an ordinary value.
    if (only_positionals) {
      take_positional(s);
      continue;
    }
    if (s == "--") {
      only_positionals = true;
      continue;
    }
    // Tested before the table is searched. The rule has to throw; if it returned, the argument
    // would go on as any other.
    if ((s == "-h" || s == "--help") && t.rules.help) t.rules.help();
    const Arg* opt = nullptr;
    std::string name = s, value;
    bool has_value = false;
    if (s.rfind("--", 0) == 0) {
      // Only the first "=" splits: "--set=a=b" gives the name "--set" and the value "a=b".
      // "--set=" gives an empty value that still counts as given.
      size_t eq = s.find('=');
      if (eq != std::string::npos) {
        name = s.substr(0, eq);
        value = s.substr(eq + 1);
        has_value = true;
      }
      // The whole name has to match, so "--max" does not find "--max-depth".
      for (const auto& a : t.args)
        if (!a.positional() && a.name == name) opt = &a;
    }
    if (!opt) {
      // Not a declared option. An unknown "--name" is refused; any other
      // value that begins with "-" is still a value when a positional
      // argument is waiting for one ("-1", "-x").
      if (s.rfind("--", 0) == 0 ||
          (s.size() > 1 && s[0] == '-' && (!t.rules.dash_values || next_pos >= positionals.size())))
        p.refuse_arg(s.rfind("--", 0) == 0 ? Problem::Unknown : Problem::Extra, s);
      take_positional(s);
      continue;
    }
    if (opt->kind == Kind::Flag) {
      if (has_value)
        p.refuse(Problem::ValueGiven, *opt, value, "argument " + opt->name + ": ignored explicit argument '" + value + "'");
      // Giving a flag stores true, or false for a negated one such as "--no-grade".
      got[opt->member] = !opt->negated;
      continue;
    }
    if (!has_value) {
      if (i + 1 >= argv.size()) p.refuse(Problem::NoValue, *opt, {}, "argument " + opt->name + ": expected one argument");
      // The next argument is taken whatever it looks like, even with a leading "-". That is why
      // to_argv() can write an option and its value as two arguments without quoting.
      value = argv[++i];
    }
    Json v = p.convert(*opt, value);
    if (opt->kind == Kind::Repeat) {
      auto& list = got[opt->member];
      if (!list.is_array()) list = Json::array();
      list.push_back(std::move(v));
    } else {
      // Overwrites an earlier value, so the last one given wins.
      got[opt->member] = std::move(v);
    }
  }

  // All missing arguments are gathered first and refused in one message.
  std::vector<std::string> missing;
  for (const auto& a : t.args)
    if (a.required && !got.count(a.member)) missing.push_back(a.name);
  if (!missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    p.refuse(Problem{Problem::Missing, {}, {}, {}, missing, "the following arguments are required: " + list});
  }

  Json rec = Json::object();
  for (const auto& a : t.args) {
    auto it = got.find(a.member);
    rec[a.member] = it != got.end() ? it->second : a.deflt;
  }
  return rec;
}

std::vector<std::string> to_argv(const Table& t, const Json& values) {
  // The return type is spelled out so that a reference into values or the table comes back;
  // without it the lambda would return a copy.
  auto value_of = [&](const Arg& a) -> const Json& {
    auto it = values.find(a.member);
    return it != values.end() ? *it : a.deflt;
  };
  auto as_text = [](const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    // Floats get their own text form; other values that are not strings are written as JSON, so 5
    // becomes "5".
    if (v.is_number_float()) return core::json::float_repr(v.get<double>());
    return core::json::dumps(v);
  };
  std::vector<std::string> out;  // the options
  bool dashed = false;           // a positional that would read as an option
  std::vector<std::string> tail;  // the positionals
  for (const auto& a : t.args) {
    if (!a.positional()) continue;
    const Json& v = value_of(a);
    // Positionals are matched by place, so once one is left out no later one can be written: its
    // value would be read as that of the one before.
    if (v.is_null() || (!a.required && v == a.deflt)) break;  // an optional one left out ends the list
    // A single value is wrapped in a one-element array so that one loop serves both cases.
    for (const Json& x : a.kind == Kind::Repeat && v.is_array() ? v : Json::array({v})) {
      std::string s = as_text(x);
      // One leading dash is enough to put the whole list behind "--".
      if (!s.empty() && s[0] == '-') dashed = true;
      tail.push_back(std::move(s));
    }
  }
  for (const auto& a : t.args) {
    if (a.positional()) continue;
    const Json& v = value_of(a);
    // Skipping a default is sound because parse() puts it back. Required options are written
    // regardless, since parse() refuses a line without them.
    if (v == a.deflt && !a.required && !a.always) continue;
    if (a.kind == Kind::Flag) {
      // Written only when the value is the one that giving the flag produces: true for a plain
      // flag, false for a negated one.
      if (v.is_boolean() && v.get<bool>() != a.negated) out.push_back(a.name);
      continue;
    }
    if (a.kind == Kind::Repeat) {
      // The option name is repeated for each item: ["a", "b"] becomes "--x a --x b". An empty list
      // writes nothing.
      if (v.is_array())
        for (const auto& x : v) out.insert(out.end(), {a.name, as_text(x)});
      continue;
    }
    // No option text stands for null, so it is left out even for an argument marked always.
    if (v.is_null()) continue;
    out.insert(out.end(), {a.name, as_text(v)});
  }
  // Positionals first, as a person writes them; after "--" when one would
  // read as an option.
  if (dashed) {
    // The options have to come before "--", as everything after it is read as a positional.
    out.push_back("--");
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  }
  tail.insert(tail.end(), out.begin(), out.end());
  return tail;
}

std::string usage(const Table& t) {
  const std::string prefix = "usage: ";
  std::vector<std::string> opts, poss;
  if (t.help_option) opts.push_back("[-h]");
  // With an options_word the single options are skipped here and that word stands in for them all.
  for (const auto& a : t.args)
    if (a.positional() || t.options_word.empty()) (a.positional() ? poss : opts).push_back(usage_part(a));
  if (!t.options_word.empty()) opts.push_back(t.options_word);
  std::string flat = t.prog;
  if (t.positionals_first)
    for (const auto& p : poss) flat += " " + p;
  for (const auto& p : opts) flat += " " + p;
  if (!t.positionals_first)
    for (const auto& p : poss) flat += " " + p;
  if (t.width == 0 || prefix.size() + flat.size() <= t.width) return prefix + flat;

  // Too long for one line: the options wrap under the first of them, the
  // positional arguments follow on lines of their own.
  const std::string indent(prefix.size() + t.prog.size() + 1, ' ');
  std::vector<std::string> lines;
  std::vector<std::string> first = {t.prog};
  first.insert(first.end(), opts.begin(), opts.end());
  // Clearing poss after joining it to the options leaves the second wrapping below nothing to
  // print.
  if (!t.positionals_apart) {
    first.insert(first.end(), poss.begin(), poss.end());
    poss.clear();
  }
  // The first line carries no indent, as the prefix "usage: " is put before it at the end.
  for (auto& l : wrapped(first, prefix.size(), indent, t.width)) lines.push_back(lines.empty() ? l : indent + l);
  for (auto& l : wrapped(poss, indent.size(), indent, t.width)) lines.push_back(indent + l);
  std::string out = prefix;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::string rows(const Table& t, size_t column) {
  std::string out;
  auto row = [&](const std::string& head, const std::string& text) {
    if (text.empty()) return;
    std::string line = "  " + head;
    // The head needs at least one space before the text. With column 10, a head of 7 characters
    // makes a line of 9 and is padded, while one of 8 fills the column and sends the text to the
    // next line.
    if (line.size() < column) line.resize(column, ' ');
    else line += "\n" + std::string(column, ' ');
    out += (out.empty() ? "" : "\n") + line + text;
  };
  for (const auto& a : t.args) {
    // An argument with choice_help is shown by a row for each choice instead of a row of its own.
    if (a.choice_help.empty()) row(invocation(a), a.help);
    for (size_t i = 0; i < a.choice_help.size() && i < a.choices.size(); ++i) row(a.choices[i], a.choice_help[i]);
  }
  return out;
}

std::string help(const Table& t) {
  std::vector<std::pair<std::string, std::string>> pos_rows, opt_rows;
  if (t.help_option) opt_rows.emplace_back("-h, --help", "show this help message and exit");
  for (const auto& a : t.args) (a.positional() ? pos_rows : opt_rows).emplace_back(invocation(a), a.help);
  size_t widest = 0;
  for (const auto* rows : {&pos_rows, &opt_rows})
    for (const auto& [head, _] : *rows) widest = std::max(widest, head.size() + 2);
  // Two spaces before the head and two after it. If the widest head is "-h, --help" with 10
  // characters, the column is 14 and head_width is 10; from 20 characters on the column stays at
  // 24.
  const size_t column = std::min(widest + 2, HELP_COLUMN);
  // With no rows at all this wraps below zero, but then no section is printed and the value is not
  // used.
  const size_t head_width = column - 4;
  auto section = [&](const char* title, const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string s = std::string("\n\n") + title;
    for (const auto& [head, text] : rows) {
      s += "\n  " + head;
      if (text.empty()) continue;
      // With a width, the help text wraps at it, each line under the column.
      std::vector<std::string> lines = {text};
      // The comparison also guards the subtraction, which would wrap for a width not beyond the
      // column. Otherwise the text stays on one line.
      if (t.width > column) lines = wrapped(core::text::split(text, " "), 0, "", t.width - column);
      for (size_t i = 0; i < lines.size(); ++i) {
        // A head wider than head_width stands alone, and its text starts on the line below.
        if (i == 0 && head.size() <= head_width) s += std::string(head_width - head.size() + 2, ' ') + lines[i];
        else s += "\n" + std::string(column, ' ') + lines[i];
      }
    }
    return s;
  };
  std::string out = usage(t);
  if (!pos_rows.empty()) out += section("positional arguments:", pos_rows);
  if (!opt_rows.empty()) out += section("options:", opt_rows);
  return out;
}

std::function<void()> print_help(const Table& (*table)()) {
  return [table] {
    // The getter is called only when help is asked for, by which time the table is built.
    const std::string text = help(table()) + "\n";
    std::fputs(text.c_str(), stdout);
    // Flushed before the throw, so the text is out however the command then ends.
    std::fflush(stdout);
    throw ExitRequest(std::nullopt, 0);
  };
}

}  // namespace core::args
