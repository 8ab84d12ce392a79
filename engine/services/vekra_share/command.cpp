// The command line of the share file: "vekra_share plan ...",
// "vekra_share make OUT ...", "vekra_share look FILE" and
// "vekra_share install FILE".
#include <iostream>

#include "core/args.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/out.h"
#include "vekra_share/vekra_share.h"

namespace vekra_share {

namespace {

namespace a = core::args;

// Turns a list of words into one call of plan, make, look or install and prints what that call
// returns. The first word picks the sub-command, and the rest are parsed against a table built for
// that word into one JSON object, read by option name. A refused command line leaves as an
// exception, so main itself only ever returns 0.
constexpr std::string_view USAGE =
    "usage: vekra_share [-h] {plan,make,look,install} ...\n"
    "  plan [--run RUN]... [--host HOST]... [--portfolio ID]\n"
    "  make OUT [--run RUN]... [--host HOST]... [--portfolio ID] [--kind KIND] [--no-bodies] [--no-data] "
    "[--version VERSION]\n"
    "  look FILE\n"
    "  install FILE";

[[noreturn]] void refuse(const std::string& problem) {
  throw core::UsageError(std::string(USAGE) + "\nvekra_share: error: " + problem);
}

a::Table table(const std::string& word) {
  const bool make = word == "make";
  a::Table t;
  t.prog = "vekra_share " + word;
  t.rules.refuse = [](const std::string& problem) { refuse(problem); };
  // Runs inside the parse, where no return could end main, so help leaves as an exit request with
  // code 0.
  t.rules.help = [] {
    std::cout << USAGE << "\n";
    throw core::ExitRequest(std::nullopt, 0);
  };
  if (word == "look" || word == "install") {
    t.args.push_back(a::meta(a::pos("file"), "FILE"));
    return t;
  }
  if (make) t.args.push_back(a::meta(a::pos("out"), "OUT"));
  t.args.push_back(a::meta(a::repeat("--run"), "RUN"));
  t.args.push_back(a::meta(a::repeat("--host"), "HOST"));
  // The empty default lets main read a text even when the option is not given.
  t.args.push_back(a::meta(a::text("--portfolio", ""), "ID"));
  if (make) {
    t.args.push_back(a::text("--kind", ""));
    t.args.push_back(a::flag("--no-bodies"));
    t.args.push_back(a::flag("--no-data"));
    t.args.push_back(a::text("--version", ""));
  }
  return t;
}

// Anything but an array gives an empty list; an element that is not a text throws.
std::vector<std::string> strings(const core::Json& v) {
  std::vector<std::string> out;
  if (v.is_array())
    for (const auto& s : v) out.push_back(s.get<std::string>());
  return out;
}

}  // namespace

int main(const std::vector<std::string>& args) {
  if (args.empty()) refuse("name a sub-command: plan, make, look or install");
  const std::string& word = args[0];
  // Tested before the sub-command names, or "-h" would be refused as an unknown one.
  if (word == "-h" || word == "--help") {
    std::cout << USAGE << "\n";
    return 0;
  }
  if (word != "plan" && word != "make" && word != "look" && word != "install")
    refuse("no sub-command " + word + ": use plan, make, look or install");
  // The sub-command word is left out: "make a.out --no-data" parses as "a.out --no-data".
  const core::Json v = a::parse(table(word), std::vector<std::string>(args.begin() + 1, args.end()));
  if (word == "look") {
    core::out::answer(look(v["file"].get<std::string>()));
    return 0;
  }
  if (word == "install") {
    InstallArgs i;
    i.file = v["file"].get<std::string>();
    core::out::result(install(i));
    return 0;
  }
  if (word == "plan") {
    core::out::answer(plan(strings(v["run"]), strings(v["host"]), v["portfolio"].get<std::string>()));
    return 0;
  }
  MakeArgs m;
  m.out = v["out"].get<std::string>();
  m.runs = strings(v["run"]);
  m.hosts = strings(v["host"]);
  m.portfolio = v["portfolio"].get<std::string>();
  m.kind = v["kind"].get<std::string>();
  // The options are negative and the fields positive: with --no-bodies, no_bodies is true and
  // bodies becomes false.
  m.bodies = !v["no_bodies"].get<bool>();
  m.data = !v["no_data"].get<bool>();
  m.version = v["version"].get<std::string>();
  core::out::result(make(m));
  return 0;
}

}  // namespace vekra_share
