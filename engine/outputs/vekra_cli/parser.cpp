// The tool's command line: eleven commands, each with its arguments in a
// table; options in any order after the command word, a value as the next
// word or after "=", long options shortened to any prefix that names only
// one option of the command, -v for --verbose and -h for --help.
#include <cmath>
#include <functional>

#include "core/json_members.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url_normal.h"
#include "vekra_cli/cli.h"
#include "vekra_library/vekra_library.h"

namespace vekra_cli {

namespace {

// Turns the words after the program's name into a JSON object of fields with the command's word
// beside it, or throws Usage with the text to show and an exit code: 0 for help, 2 for a refusal.
// One table of commands drives the parsing, the usage lines and the help pages, so a new option is
// a new entry there. parse picks the command; parse_command then sets the defaults, overwrites
// them word by word through convert and an option's own test, and last checks the rules between
// options and the required arguments. The table is built on first use and only read afterwards.
enum class Kind { Flag, NoFlag, Text, Int, Real };

// The first character of the name makes an argument positional or an option, and field is its key
// in the parsed object. When choices are set they win over kind: convert then returns the matched
// text without looking at the kind.
struct Arg {
  std::string name;  // "url" for a positional, "--rps" for an option
  std::string field;
  Kind kind = Kind::Text;
  // Copied into the result as it stands, without convert or valid. A null default lets the reader
  // of the result tell an option left out from one given. Positionals ignore it and start as null.
  Json deflt;
  std::vector<std::string> choices;
  // Read for options only. A positional has to be given whatever this says, as parse_command
  // reports those left unfilled.
  bool required = false;
  std::string metavar;
  std::string help;
  std::string short_name;  // "-v"
  // What is wrong with a value the kind took ("" when nothing): a rate of
  // 0, a negative count, a status that is no pattern, an unknown check.
  std::function<std::string(const Json&)> valid{};
  // The option this one is only read with ("--baseline" for the gate's own).
  std::string needs{};
  bool positional() const { return name[0] != '-'; }
};

// Everything the parser and the help know about one command. Positionals are filled in the order
// they have in args, and the help lists arguments in that order too.
struct Command {
  std::string word;
  std::string help;
  std::vector<Arg> args;
  // When not empty it is added to the parsed object as "what", next to "cmd".
  std::string what;       // the read views' word
  std::string epilog{};   // a paragraph after the options
  std::string example{};  // command lines shown under "example:"
};

// Used as a metavar, so refusals show it as well: a missing crawl is listed as "<crawl or site>",
// not as "crawl".
const char* CRAWL = "<crawl or site>";

Arg pos(std::string name, std::vector<std::string> choices = {}, std::string metavar = {}) {
  Arg a;
  // Copied before the next line moves name away; in the other order the field could end up empty.
  a.field = name;
  a.name = std::move(name);
  a.choices = std::move(choices);
  a.required = true;
  a.metavar = std::move(metavar);
  return a;
}

// Drops the two dashes and turns the others into underscores: "--max-growth" gives "max_growth".
// It takes a long option name, as substr throws on a text shorter than two characters.
std::string field_of(const std::string& opt) {
  std::string f = opt.substr(2);
  for (char& c : f)
    if (c == '-') c = '_';
  return f;
}

// The base of the options in the table. The small functions below each take an Arg by value, set
// one member and return it, so they nest in a table entry: with(checked(opt(...), test),
// "--baseline").
Arg opt(std::string name, Kind kind, Json deflt, std::string help = {}) {
  Arg a;
  a.field = field_of(name);
  a.name = std::move(name);
  a.kind = kind;
  a.deflt = std::move(deflt);
  a.help = std::move(help);
  return a;
}

// The field starts false and turns true when the flag is given; a NoFlag option works the other
// way round.
Arg flag(std::string name, std::string help = {}) { return opt(std::move(name), Kind::Flag, false, std::move(help)); }

Arg choice(Arg a, std::vector<std::string> choices) {
  a.choices = std::move(choices);
  return a;
}

Arg shown_as(Arg a, std::string metavar) {
  a.metavar = std::move(metavar);
  return a;
}

// The test runs on values given on the command line, after convert, and only for options. It can
// count on a value of the option's kind and never meets a default, such as the null of --status.
Arg checked(Arg a, std::function<std::string(const Json&)> valid) {
  a.valid = std::move(valid);
  return a;
}

// needs is the full option name, and parse_command finds its value through field_of, so the needed
// option must keep the field opt gave it. The needed value must also be truthy: "--baseline=" with
// --fail-on is refused as if --baseline had not been given.
Arg with(Arg a, std::string needs) {
  a.needs = std::move(needs);
  return a;
}

// The tests return "" for a good value, else a phrase that parse_command puts between the option's
// name and the value: "argument --rps: not a rate above 0: " and then what was typed.
std::string above_zero(const Json& v) { return v.get<double>() > 0 ? "" : "not a rate above 0"; }
// 0 passes because it is the default of both --max and --max-growth, where it means no limit.
std::string not_negative(const Json& v) { return v.get<double>() >= 0 ? "" : "not a number of 0 or more"; }

// A status pattern of the pages view: three characters, a class digit 1 to
// 5, then digits or x ("200", "404", "3xx", "4xx").
std::string status_pattern(const Json& v) {
  // Only this copy is lowered: "4XX" passes, and the parsed object keeps it as typed.
  const std::string s = core::text::lower(v.get<std::string>());
  // The length is tested first, so the two characters after the class digit exist. "40x" passes,
  // "600" fails on its first digit and "x04" has no class digit.
  bool ok = s.size() == 3 && s[0] >= '1' && s[0] <= '5';
  for (size_t i = 1; ok && i < s.size(); ++i) ok = (s[i] >= '0' && s[i] <= '9') || s[i] == 'x';
  return ok ? "" : "not a status such as 200, 404, 3xx or 4xx";
}

// A site's address as the import takes it: an http or https address of a
// valid host ("" leaves the option out).
std::string a_site(const Json& v) {
  const std::string s = v.get<std::string>();
  // Only a test: the normalized address is dropped and the option keeps the text the user typed.
  return s.empty() || core::url::normalize(s) ? "" : "not an http or https address with a host";
}

// A check of the check library, by its identifier or an alias of one.
std::string known_check(const Json& v) {
  const std::string id = v.get<std::string>();
  // Either lookup is enough, so an identifier without an entry still passes when retired accepts
  // it.
  if (!vekra_library::entry(id).empty() || vekra_library::retired(id)) return "";
  return "no check of that identifier in Vekra's check library (`vekra findings CRAWL --checks` lists a crawl's "
         "checks)";
}

// A date the user gives for an export: an ISO date, with a time or without.
std::string a_date(const Json& v) {
  return core::time::parse_iso_parts(v.get<std::string>()) ? "" : "not a date such as 2026-03-31 or 2026-03-31 14:05";
}

Arg verbose(std::string help = {}) {
  Arg a = flag("--verbose", std::move(help));
  // The one short name the table holds. -h is no Arg: parse_command answers it before it searches
  // the table.
  a.short_name = "-v";
  return a;
}

// Built once, on the first call, and kept until the program ends, so references and pointers into
// it stay valid. The order of the entries is the order in the top help and in the refusal of an
// unknown command.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = [] {
    std::vector<Command> t;
    t.push_back({"sites",
                 "the sites on this machine, with their crawls and counts",
                 {flag("--json", "print the sites and their crawls as JSON")},
                 "",
                 "",
                 "vekra sites\n  vekra sites --json"});
    t.push_back(
        {"crawl",
         "crawl a site, then run the Vekra checks and the tickets (Ctrl+C stops cleanly)",
         {pos("url"),
          checked(opt("--rps", Kind::Real, 3, "requests a second, above 0 and 3 at most (default 3)"), above_zero),
          checked(opt("--max", Kind::Int, 0, "stop after this many URLs (default: the whole site)"), not_negative),
          flag("--json", "print the result as JSON"), verbose("print every URL and the engine's own lines"),
          shown_as(
              opt("--baseline", Kind::Text, nullptr, "then run the SEO gate against this crawl (exit 3 on new issues)"),
              CRAWL),
          with(choice(opt("--fail-on", Kind::Text, "fix",
                          "with --baseline: fix: issues to fix only (default); any: reviews too"),
                      {"fix", "any"}),
               "--baseline"),
          with(checked(opt("--max-growth", Kind::Real, 0,
                           "with --baseline: also fail when an issue grows by more than this percent of URLs"),
                       not_negative),
               "--baseline")},
         "",
         "A start URL that cannot be crawled (its host does not resolve, nothing answers, it answers with an\n"
         "error or leads to another site) exits 5 with a sentence that says what happened. A crawl stopped\n"
         "before its end (Ctrl+C, SIGTERM, the agent server's stop_crawl) is saved and checked, exits 130\n"
         "(Ctrl+C) or 143 (any other stop), and `vekra resume CRAWL` continues it.",
         "vekra crawl https://example.com/\n  vekra crawl https://example.com/ --max 500 --baseline example.com"});
    Arg baseline = shown_as(opt("--baseline", Kind::Text, nullptr,
                                "the crawl to compare with; a site names its newest crawl, or the one before it when "
                                "the crawl under test is that newest"),
                            CRAWL);
    // Makes an option obligatory: the usage line shows it without brackets, and parse_command
    // refuses the command when it was not given, though its default is null.
    baseline.required = true;
    // --fail-on and --max-growth are not tied to --baseline through with here, as they are for
    // crawl, because this command cannot run without a baseline.
    t.push_back({"check",
                 "the SEO gate for CI: exit 3 when a check flags pages on a crawl and flagged none on its baseline",
                 {pos("crawl", {}, CRAWL), baseline,
                  choice(opt("--fail-on", Kind::Text, "fix", "fix: issues to fix only (default); any: reviews too"),
                         {"fix", "any"}),
                  checked(opt("--max-growth", Kind::Real, 0,
                              "also fail when an issue grows by more than this percent of URLs (0: off)"),
                          not_negative),
                  flag("--json", "print the gate's report as JSON")},
                 "",
                 "The gate compares checks, not URLs: a check that flags pages now and flagged none on the baseline\n"
                 "is new, and with --max-growth a check whose flagged URLs grew by more than that percent fails too;\n"
                 "a page newly broken passes when the baseline had another page flagged by the same check.\n"
                 "A check counts as new only when the baseline ran it and judged at least one page for it, with\n"
                 "no flag: a check the baseline judged on no page (a site without hreflang, say, for the hreflang\n"
                 "checks) is never new, however many flags it has now. To gate such a check, use a baseline that\n"
                 "judged it (a crawl of a site that has what it checks). A crawl that fetched under 80% of the\n"
                 "baseline's HTML pages that answered 200 fails as too thin to compare. A site named as its own\n"
                 "baseline means its crawl before the newest. Exit 4: the gate cannot compare, as a crawl's files are "
                 "damaged or the baseline has\n"
                 "no HTML page that answered 200.",
                 "vekra check example.com --baseline example.com\n"
                 "  vekra check example-20260301-0900 --baseline example-20260201-0900 --fail-on any --max-growth 10"});
    // --rps defaults to null here and not to 3 as for crawl, so that leaving it out can mean the
    // crawl's own rate.
    t.push_back({"resume",
                 "continue a crawl that was stopped or interrupted, then run its checks and tickets again",
                 {pos("crawl", {}, CRAWL),
                  checked(opt("--rps", Kind::Real, nullptr,
                              "requests a second, above 0 and 3 at most (default: the crawl's own)"),
                          above_zero),
                  flag("--json", "print the result as JSON"), verbose("print every URL and the engine's own lines")},
                 "",
                 "A site names its newest crawl. The crawl goes on with its own options where it stopped; it\n"
                 "exits as `vekra crawl` does.",
                 "vekra resume example-20260301-0900\n  vekra resume example.com --rps 1"});
    Arg no_grade = opt("--no-grade", Kind::NoFlag, true, "skip the 50-page check against the live site");
    // opt named the field "no_grade". Under "grade" the NoFlag kind reads naturally: the field
    // starts true, and --no-grade sets it to false.
    no_grade.field = "grade";
    t.push_back({"import",
                 "bring a crawl made by another tool, through its export, graded against the live site",
                 {pos("tool", {"screamingfrog", "sitebulb", "siteone"}), pos("file"),
                  opt("--inlinks", Kind::Text, nullptr, "Screaming Frog's All Inlinks CSV"),
                  checked(opt("--export-date", Kind::Text, nullptr,
                              "for an export that carries no date: its date, such as 2026-03-31 or 2026-03-31 14:05"),
                          a_date),
                  checked(opt("--site", Kind::Text, nullptr,
                              "the site's address, for an export whose rows lie on several sites"),
                          a_site),
                  no_grade, flag("--json", "print the result as JSON"), verbose("print the engine's own lines")},
                 "",
                 "",
                 "vekra import screamingfrog internal_all.csv\n"
                 "  vekra import sitebulb urls.csv --site https://example.com/ --export-date 2026-03-31"});
    t.push_back({"publish",
                 "one locked copy of a site's crawls to the mirror; prints the share link",
                 {pos("site"), flag("--json", "print the result as JSON"), verbose("print the engine's own lines")},
                 "",
                 "",
                 "vekra publish example.com"});
    const Arg check_of_pages = checked(
        opt("--check", Kind::Text, nullptr, "only pages with a finding of this check, e.g. ON-037"), known_check);
    const Arg status_of_pages = checked(opt("--status", Kind::Text, nullptr, "200, 404, 3xx, 4xx ..."), status_pattern);
    // The read views share their positional, --limit, --format and --search, so one loop builds
    // them from word, help and example; a shared option is changed for all of them at once.
    const std::tuple<const char*, const char*, const char*> views[] = {
        {"pages", "URLs with their status, type, size, inlinks and title",
         "vekra pages example.com --status 4xx\n  vekra pages example.com --check ON-037 --format csv"},
        {"findings", "the Vekra findings, by check and type",
         "vekra findings example.com --type fix\n  vekra findings example.com --checks"},
        {"tickets", "one ticket per check and template", "vekra tickets example.com --open"},
        {"alerts", "alert events from a watch crawl", "vekra alerts example.com --format json"}};
    for (const auto& [word, help, example] : views) {
      // --limit has a null default because leaving it out and giving 0 differ: a table shows 50
      // rows without it and all rows with 0.
      Command c{
          word,
          help,
          {pos("crawl", {}, CRAWL),
           opt("--limit", Kind::Int, nullptr, "rows to show (table default 50, csv and json default all; 0 = all)"),
           choice(opt("--format", Kind::Text, "table", "table (default), csv or json"), {"table", "csv", "json"}),
           opt("--search", Kind::Text, nullptr, "only rows containing this text")},
          word,
          "",
          example};
      // word is a char pointer, and comparing it with a literal would compare addresses; the
      // string makes the tests below compare text.
      const std::string w = word;
      // The view's own options go behind the shared ones, in the help as well. The alerts view
      // matches no branch and keeps the shared ones only.
      if (w == "pages") {
        c.args.push_back(status_of_pages);
        c.args.push_back(flag("--html", "HTML only"));
        c.args.push_back(check_of_pages);
      } else if (w == "findings") {
        c.args.push_back(
            checked(opt("--check", Kind::Text, nullptr, "only the findings of this check, e.g. ON-037"), known_check));
        c.args.push_back(
            choice(opt("--type", Kind::Text, nullptr, "fix: issues to fix only; review: the ones to review"),
                   {"fix", "review"}));
        c.args.push_back(flag("--checks", "list the checks with their counts instead"));
      } else if (w == "tickets") {
        c.args.push_back(flag("--open", "open tickets only"));
      }
      t.push_back(std::move(c));
    }
    // The parser takes --check, --status, --html and --open whichever table is named; nothing here
    // ties them to it.
    t.push_back(
        {"export",
         "write pages, findings, tickets or alerts to a CSV or JSON file",
         {pos("crawl", {}, CRAWL), pos("table", {"pages", "findings", "tickets", "alerts"}),
          opt("--out", Kind::Text, nullptr, "file, pipe or device to write; - for standard output (the default)"),
          choice(opt("--format", Kind::Text, "csv", "csv (default) or json"), {"csv", "json"}),
          checked(opt("--check", Kind::Text, nullptr, "pages, findings: only those of this check, e.g. ON-037"),
                  known_check),
          checked(opt("--status", Kind::Text, nullptr, "pages: only this status, e.g. 200, 404, 3xx, 4xx"),
                  status_pattern),
          flag("--html", "pages: HTML only"), flag("--open", "tickets: open tickets only"),
          opt("--search", Kind::Text, nullptr, "only rows containing this text")},
         "",
         "",
         "vekra export example.com findings --out findings.csv\n"
         "  vekra export example.com pages --status 4xx --format json --out broken.json"});
    // With no arguments in its table, a word such as "x" or "--json" after mcp is refused as
    // unrecognized, while -h still shows help.
    t.push_back({"mcp", "the MCP server for Claude and other agents, over stdio", {}, "", "", "vekra mcp"});
    return t;
  }();
  return table;
}

const char* DESCRIPTION = "Vekra on the command line: the same crawls, checks, tickets and mirror as the desktop app.";
const char* EPILOG =
    "A <crawl or site> is a crawl's name from `vekra sites` or a site such as example.com. "
    "Exit codes: 0 done, 1 failed or not found, 2 wrong usage, 3 the SEO gate failed, 4 the gate cannot compare "
    "(a damaged crawl, an empty baseline), 5 the start URL could not be crawled, 130 stopped or aborted with Ctrl+C, "
    "143 stopped otherwise (SIGTERM, the agent server's stop_crawl).";

std::string choices_text(const std::vector<std::string>& c) {
  std::string s = "{";
  for (size_t i = 0; i < c.size(); ++i) s += (i ? "," : "") + c[i];
  return s + "}";
}

// The first that applies wins: the metavar set in the table, the choices as "{fix,any}", a
// positional's own name, else the field in capitals, so --max-growth shows MAX_GROWTH.
std::string metavar(const Arg& a) {
  if (!a.metavar.empty()) return a.metavar;
  if (!a.choices.empty()) return choices_text(a.choices);
  if (a.positional()) return a.name;
  return core::text::upper(a.field);
}

bool takes_value(const Arg& a) { return a.kind != Kind::Flag && a.kind != Kind::NoFlag; }

// Options come before positionals whatever their order in the table. For check it begins "usage:
// vekra check [-h] --baseline <crawl or site> [--fail-on {fix,any}]" and ends with the crawl.
std::string usage_of(const Command& c) {
  std::string s = "usage: vekra " + c.word + " [-h]";
  for (const auto& a : c.args)
    if (!a.positional()) {
      const std::string one = a.name + (takes_value(a) ? " " + metavar(a) : "");
      s += a.required ? " " + one : " [" + one + "]";
    }
  for (const auto& a : c.args)
    if (a.positional()) s += " " + metavar(a);
  return s + "\n";
}

std::string top_usage() { return "usage: vekra [-h] <command> ...\n"; }

// A help row: two spaces, the name padded to 22, the text; a longer name
// puts the text on the next line.
std::string row(const std::string& name, const std::string& help) {
  std::string s = "  " + name;
  if (help.empty()) return s + "\n";
  // The text starts in column 24 either way: a name of 20 characters still leaves two spaces
  // before it, and the next line pads with 24 spaces. Length is counted in bytes, so names should
  // stay ASCII.
  if (name.size() <= 20) return s + std::string(22 - name.size(), ' ') + help + "\n";
  return s + "\n" + std::string(24, ' ') + help + "\n";
}

std::string help_of(const Command& c) {
  std::string s = usage_of(c) + "\n";
  if (!c.help.empty()) s += c.help + "\n\n";
  bool any = false;
  for (const auto& a : c.args)
    if (a.positional()) {
      // The heading is written with the first positional, so a command without one, such as sites,
      // shows no empty section.
      if (!any) s += "positional arguments:\n";
      any = true;
      s += row(metavar(a), a.help);
    }
  if (any) s += "\n";
  s += "options:\n" + row("-h, --help", "show this help message and exit");
  for (const auto& a : c.args)
    if (!a.positional()) {
      std::string name = a.short_name.empty() ? "" : a.short_name + ", ";
      name += a.name + (takes_value(a) ? " " + metavar(a) : "");
      s += row(name, a.help);
    }
  if (!c.epilog.empty()) s += "\n" + c.epilog + "\n";
  // Only the first line gets its indent here. An example of several lines brings its own in the
  // table, as "\n  " before each further line.
  if (!c.example.empty()) s += "\nexample:\n  " + c.example + "\n";
  return s;
}

std::string top_help() {
  std::string s = top_usage() + "\n" + DESCRIPTION + "\n\npositional arguments:\n  <command>\n";
  for (const auto& c : commands()) s += row("  " + c.word, c.help);
  s += "\noptions:\n" + row("-h, --help", "show this help message and exit");
  return s + "\n" + EPILOG + "\n";
}

// Never returns, which callers rely on: convert reads its optional right after a refusal on the
// empty one. The usage text goes first, then a line such as "vekra crawl: error: ...".
[[noreturn]] void refuse(const std::string& usage, const std::string& prog, const std::string& problem) {
  throw Usage{usage + prog + ": error: " + problem + "\n", 2};
}

// "-5" and "-.5" read as values, not as options, as the parser has no
// option that looks like a number.
bool negative_number(const std::string& w) {
  if (w.size() < 2 || w[0] != '-') return false;
  size_t i = 1, digits = 0;
  while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i, ++digits;
  if (i == w.size()) return digits > 0;
  // "-1e3" stops at the "e" and ends here, so it counts as an option; "-5." gets past this line
  // but fails below for want of a digit after the point.
  if (w[i] != '.') return false;
  size_t frac = 0;
  for (++i; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i) ++frac;
  return i == w.size() && frac > 0;
}

Json convert(const Arg& a, const std::string& v, const std::string& usage, const std::string& prog) {
  const std::string label = "argument " + (a.positional() ? metavar(a) : a.name) + ": ";
  // Choices match exactly, case included, and come before the kinds, so an argument with choices
  // always yields text.
  if (!a.choices.empty()) {
    if (std::find(a.choices.begin(), a.choices.end(), v) == a.choices.end()) {
      std::string list;
      for (size_t i = 0; i < a.choices.size(); ++i) list += (i ? ", " : "") + core::text::literal(a.choices[i]);
      refuse(usage, prog, label + "invalid choice: " + core::text::literal(v) + " (choose from " + list + ")");
    }
    return v;
  }
  if (a.kind == Kind::Int) {
    auto x = core::text::parse_int(v);
    if (!x) refuse(usage, prog, label + "invalid int value: " + core::text::literal(v));
    return *x;
  }
  if (a.kind == Kind::Real) {
    auto x = core::text::parse_number(v, true);
    if (!x) refuse(usage, prog, label + "invalid float value: " + core::text::literal(v));
    // A rate or a growth limit of NaN or infinity would pass every test it
    // meets (min and max keep NaN), so only finite numbers are taken.
    if (!std::isfinite(*x)) refuse(usage, prog, label + "not a finite number: " + core::text::literal(v));
    return *x;
  }
  return v;
}

Parsed parse_command(const Command& c, const std::vector<std::string>& words) {
  const std::string usage = usage_of(c), prog = "vekra " + c.word;
  Json a = Json::object();
  a["cmd"] = c.word;
  // Every field of the command exists before a word is read, so what was not given reads as its
  // default, or as null for a positional.
  for (const auto& arg : c.args) a[arg.field] = arg.positional() ? Json(nullptr) : arg.deflt;
  if (!c.what.empty()) a["what"] = c.what;
  // Points into the command's own args, which stay unchanged and outlive this call.
  std::vector<const Arg*> positionals;
  for (const auto& arg : c.args)
    if (arg.positional()) positionals.push_back(&arg);
  // Counts the positionals filled so far; after the loop, those from here on are the missing ones.
  size_t next_pos = 0;
  std::vector<std::string> given;  // options seen, for the required ones
  bool only_positionals = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // After the first "--" each word is positional, even one with a dash in front, and a second
    // "--" is itself such a word.
    if (!only_positionals && w == "--") {
      only_positionals = true;
      continue;
    }
    // A lone "-" and a negative number are positionals too. Everything past this test starts with
    // a dash and has at least two characters.
    if (only_positionals || w.size() < 2 || w[0] != '-' || negative_number(w)) {
      // Must come before the lookup below, which would otherwise read past the end of the list.
      if (next_pos == positionals.size()) refuse(usage, prog, "unrecognized arguments: " + w);
      const Arg& p = *positionals[next_pos++];
      a[p.field] = convert(p, w, usage, prog);
      continue;
    }
    std::string name = w, value;
    bool has_value = false;
    // Only long options split, and at the first "=", so "--search=a=b" gives "a=b". "--search="
    // gives an empty value that still counts as given.
    if (auto eq = w.find('='); w.starts_with("--") && eq != std::string::npos) {
      name = w.substr(0, eq);
      value = w.substr(eq + 1);
      has_value = true;
    }
    // Thrown as soon as it is reached: required arguments need not be there, but a wrong word
    // before it is refused first.
    if (name == "-h") throw Usage{help_of(c), 0};
    const Arg* found = nullptr;
    if (name.starts_with("--")) {
      // The exact name, else the one option the prefix names ("--help" among them).
      std::vector<std::string> names = {"--help"};
      for (const auto& arg : c.args)
        if (!arg.positional()) names.push_back(arg.name);
      // An exact name replaces whatever was collected, which keeps an option usable when its name
      // begins another: in findings "--check" is itself, though "--checks" starts with it, and
      // "--chec" is ambiguous.
      std::vector<std::string> matches;
      for (const auto& x : names)
        if (x == name) matches = {x};
      if (matches.empty())
        for (const auto& x : names)
          if (x.starts_with(name)) matches.push_back(x);
      if (matches.size() > 1) {
        std::string list;
        for (const auto& m : matches) list += (list.empty() ? "" : ", ") + m;
        refuse(usage, prog, "ambiguous option: " + name + " could match " + list);
      }
      // "--help" takes part in the prefix search: "--h" shows help for crawl, but for pages it is
      // ambiguous with "--html", and "--he" is needed.
      if (matches.size() == 1 && matches[0] == "--help") throw Usage{help_of(c), 0};
      for (const auto& arg : c.args)
        if (!matches.empty() && arg.name == matches[0]) found = &arg;
    } else {
      for (const auto& arg : c.args)
        if (!arg.short_name.empty() && arg.short_name == name) found = &arg;
    }
    if (!found) refuse(usage, prog, "unrecognized arguments: " + w);
    // Records the full name, not the prefix typed, as the checks after the loop compare with the
    // names in the table.
    given.push_back(found->name);
    if (!takes_value(*found)) {
      if (has_value)
        refuse(usage, prog, "argument " + found->name + ": ignored explicit argument " + core::text::literal(value));
      // Gives true for Flag and false for NoFlag; "--json=1" was refused above and not taken for a
      // value.
      a[found->field] = found->kind == Kind::Flag;
      continue;
    }
    if (!has_value) {
      // The end is tested first, as the next word may not exist. A next word that looks like an
      // option is not taken: "--search -x" is refused and "--search=-x" works. "--out -" is taken,
      // and so is "--max-growth -5", which then fails its own test with a clearer reason.
      if (i + 1 == words.size() ||
          (words[i + 1].size() > 1 && words[i + 1][0] == '-' && !negative_number(words[i + 1])))
        refuse(usage, prog, "argument " + found->name + ": expected one argument");
      // Steps the loop over the value too, else it would be read again as a word of its own.
      value = words[++i];
    }
    Json got = convert(*found, value, usage, prog);
    if (found->valid)
      if (const std::string why = found->valid(got); !why.empty())
        refuse(usage, prog, "argument " + found->name + ": " + why + ": " + core::text::literal(value));
    // An option given twice keeps its last value, though each value had to pass its tests.
    a[found->field] = std::move(got);
  }
  // An option read only with another one, given without it, would be
  // silently ignored: it is refused instead.
  for (const auto& arg : c.args)
    if (!arg.needs.empty() && std::find(given.begin(), given.end(), arg.name) != given.end() &&
        (std::find(given.begin(), given.end(), arg.needs) == given.end() ||
         !core::json::truthy(a[field_of(arg.needs)])))
      refuse(usage, prog, "argument " + arg.name + ": only read with " + arg.needs + ", which was not given");
  // Collected in full so that one refusal names them all, positionals first: a bare "vekra check"
  // lists "<crawl or site>, --baseline".
  std::vector<std::string> missing;
  for (size_t i = next_pos; i < positionals.size(); ++i) missing.push_back(metavar(*positionals[i]));
  for (const auto& arg : c.args)
    if (!arg.positional() && arg.required && std::find(given.begin(), given.end(), arg.name) == given.end())
      missing.push_back(arg.name);
  if (!missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    refuse(usage, prog, "the following arguments are required: " + list);
  }
  return {std::move(a), c.word};
}

}  // namespace

Parsed parse(const std::vector<std::string>& argv) {
  size_t i = 0;
  // No option may stand before the command except help, so the body always throws and i is still 0
  // below. A lone "-" skips the loop and is refused as an unknown command.
  for (; i < argv.size() && argv[i].size() > 1 && argv[i][0] == '-'; ++i) {
    const std::string& w = argv[i];
    // The length test keeps a bare "--" from counting as a prefix of "--help"; "--h" and longer
    // prefixes show the help.
    if (w == "-h" || (w.size() > 2 && std::string("--help").starts_with(w))) throw Usage{top_help(), 0};
    refuse(top_usage(), "vekra", "unrecognized arguments: " + w);
  }
  if (i == argv.size()) refuse(top_usage(), "vekra", "the following arguments are required: <command>");
  // Command words match in full only; unlike long options they cannot be shortened, and "craw" is
  // refused with the list of commands.
  for (const auto& c : commands())
    if (c.word == argv[i]) return parse_command(c, std::vector<std::string>(argv.begin() + i + 1, argv.end()));
  std::string list;
  for (const auto& c : commands()) list += (list.empty() ? "" : ", ") + core::text::literal(c.word);
  refuse(top_usage(), "vekra",
         "argument <command>: invalid choice: " + core::text::literal(argv[i]) + " (choose from " + list + ")");
}

// A missing field reads as null. The result refers into a, or to a null value that is static so
// that the reference outlives the call; a itself must live as long as the reference is used.
const Json& field(const Json& a, const char* name) {
  static const Json none;
  auto it = a.find(name);
  return it == a.end() ? none : *it;
}

}  // namespace vekra_cli
