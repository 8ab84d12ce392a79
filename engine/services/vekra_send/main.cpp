// The vekra_send process: one tracker command per run.
#include <iostream>

#include "core/errors.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_send/vekra_send.h"

namespace vekra_send {

namespace {

constexpr const char* NO_COMMAND = "the command is one of check, send, sync";

// For a rule the argument table does not express. Prints the usage line and the reason, and
// returns the exit code for main to pass on.
int usage_error(const std::string& why) {
  std::cerr << core::args::usage(Args::table()) << "\nvekra_send: error: " << why << "\n";
  return 2;
}

}  // namespace

// Built once, on the first call. The help rule calls table() again, which works because it runs
// later, during parsing; a call while t is still being built would re-enter its initialisation,
// which is undefined.
const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_send";
    t.help_option = false;
    t.positionals_first = true;
    a::Arg command = a::one_of(a::pos("command"), {"check", "send", "sync"});
    command.choice_help = {"test the connection", "send tickets of RUN as issues",
                           "keep the sent issues in step with RUN"};
    t.args = {command,
              a::meta(a::opt_pos("run", nullptr), "RUN"),
              a::meta(a::text("--map"), "FILE"),
              a::text("--keys", ""),
              a::text("--label", "latest crawl"),
              a::flag("--dry-run", "sync: say what would change, write nothing")};
    // A missing, unknown or extra command word is one refusal.
    t.rules.words = [](const a::Problem& p) -> std::string {
      // A surplus plain word gets the message about the command. A surplus argument that starts
      // with "-", such as --bogus, keeps the parser's own text, since it is an option and not a
      // command.
      if (p.what == a::Problem::Missing || p.what == a::Problem::BadChoice ||
          (p.what == a::Problem::Extra && !p.given.starts_with("-")))
        return NO_COMMAND;
      return p.text;
    };
    t.rules.help = [] {
      // Help is an answer, not an error: it goes to standard output and ends the run with code 0
      // through the exception.
      std::cout << a::usage(Args::table()) << "\n\n" << a::rows(Args::table(), 13) << "\n";
      throw core::ExitRequest(std::nullopt, 0);
    };
    return t;
  }();
  return t;
}

// The counterpart of from_argv. run and map are left out when unset, so that they are not passed
// on as empty strings.
std::vector<std::string> Args::to_argv() const {
  Json v = {{"command", command}, {"keys", keys}, {"label", label}, {"dry_run", dry_run}};
  if (run) v["run"] = *run;
  if (map) v["map"] = *map;
  return core::args::to_argv(table(), v);
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  Args a;
  a.command = v["command"].get<std::string>();
  // An argument that was not given is null here and leaves the member empty, which main relies on
  // to notice it.
  if (v["run"].is_string()) a.run = v["run"].get<std::string>();
  if (v["map"].is_string()) a.map = v["map"].get<std::string>();
  a.keys = v["keys"].get<std::string>();
  a.label = v["label"].get<std::string>();
  a.dry_run = v["dry_run"].get<bool>();
  return a;
}

int main(const std::vector<std::string>& args, const std::optional<std::string>& tracker) {
  const Args cl = Args::from_argv(args);
  const std::string cmd = cl.command;
  // Checked before the connection is read, so a command line without RUN or --map ends with 2 even
  // when there is no tracker. check needs neither.
  if (cmd != "check" && (!cl.run || !cl.map)) return usage_error(cmd + " needs the crawl folder RUN and --map FILE");

  std::optional<Jira> jira;
  try {
    // An unset variable gives null and an empty or broken one a discarded value; neither is an
    // object, so both end in the same message.
    const Json c = tracker ? core::json::try_parse(*tracker) : Json();
    if (c.is_discarded() || !c.is_object()) throw core::Error("KeyError", "no connection");
    jira.emplace(c);
  } catch (const core::Error& e) {
    // A ValueError is the constructor's refusal of the site address, and its text says what to
    // change. Other kinds, such as a missing token, get the general line.
    if (e.kind() == "ValueError") std::cerr << e.what() << "\n";
    else std::cerr << "no tracker connection in VEKRA_TRACKER\n";
    return 1;
  }
  try {
    Json r;
    if (cmd == "check") {
      r = jira->who();
    } else if (cmd == "send") {
      std::vector<std::string> keys;
      // Empty pieces are dropped: "A,,B" gives A and B, and ",," gives an empty list.
      for (auto& k : core::text::split(cl.keys, ","))
        if (!k.empty()) keys.push_back(k);
      r = send(*jira, *cl.run, *cl.map, keys);
    } else {
      r = sync(*jira, *cl.run, *cl.map, cl.label, cl.dry_run);
    }
    // Reached only when the command has returned, so a run that throws prints no result line.
    core::out::result(r);
    return 0;
  } catch (const TrackerError& e) {
    // This handler has to stay ahead of the general one: TrackerError is a std::runtime_error, and
    // the later handler would catch it too and report it as an internal failure.
    std::cerr << Jira::name << " answered " << e.text() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "vekra_send " << cmd << " failed: " << core::kind_of(e) << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vekra_send
