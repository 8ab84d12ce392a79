// The module's command line: estimate, run and latest of one host, each
// answered with one JSON line.
#include <iostream>

#include "core/args.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_market/vekra_market.h"

namespace vekra_market {

namespace {

// Builds the argument table once and turns a parsed command line into one call of estimate, latest
// or run. The parser and the help text share that table. main reads the values first and then
// branches: estimate needs only counts and the cap, latest needs the Setup and the host, and run
// also takes the recorded answers and the searches file.
const core::args::Table& table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_market";
    t.positionals_first = true;
    a::Arg action = a::one_of(a::pos("action"), {"estimate", "run", "latest"});
    action.help = "estimate: what a study would cost; run: a study; latest: the stored studies";
    a::Arg host = a::pos("host");
    host.help = "the property's host or address";
    t.args = {action,
              host,
              a::text("--comps", "", "competitor domains, separated by commas"),
              a::integer("--discover", 5, "how many further competitors to find (0: none)"),
              a::integer("--searches", 25, "the number of tracked searches the estimate prices"),
              a::meta(a::text("--searches-file", nullptr, "the study's tracked searches, one a line (UTF-8)"), "FILE"),
              a::decimal("--max-cost", 2.0, "the spending cap in US dollars"),
              a::meta(a::text("--responses", nullptr, "a folder of recorded DataForSEO answers to replay"), "DIR")};
    // A cap of "nan" or "inf" would be no cap at all.
    t.rules.non_finite = false;
    // The lambda asks table() again instead of capturing the local t, which is gone once the
    // initializer has returned. The throw ends the command with code 0 and no message.
    t.rules.help = [] {
      std::cout << a::usage(table()) << "\n\n" << a::rows(table(), 18) << "\n";
      throw core::ExitRequest(std::nullopt, 0);
    };
    return t;
  }();
  return t;
}

}  // namespace

int main(const std::vector<std::string>& args, const Setup& s) {
  const Json v = core::args::parse(table(), args);
  const std::string action = v["action"].get<std::string>();
  const std::string host = v["host"].get<std::string>();
  std::vector<std::string> comps;
  // Blank pieces are dropped, so "a.com,,b.com," counts two competitors. A kept piece stays as
  // typed; run brings it to a bare host later.
  for (const auto& piece : core::text::split(v["comps"].is_string() ? v["comps"].get<std::string>() : "", ","))
    if (!core::text::strip(piece).empty()) comps.push_back(piece);
  const int64_t discover = v["discover"].get<int64_t>();
  const Json cap = v["max_cost"];
  if (action == "estimate") {
    core::out::answer(estimate(static_cast<int64_t>(comps.size()), discover, v["searches"].get<int64_t>(), cap));
    return 0;
  }
  if (action == "latest") {
    core::out::answer(latest(s, host));
    return 0;
  }
  RunArgs a;
  a.host = host;
  a.comps = comps;
  a.discover = discover;
  a.cap = cap;
  if (v["responses"].is_string()) a.recorded = v["responses"].get<std::string>();
  if (v["searches_file"].is_string()) {
    const std::string file = v["searches_file"].get<std::string>();
    // The file is read before run starts, so a wrong path fails before a paid call is made.
    auto text = core::fs::try_read(file);
    if (!text) throw core::ExitRequest("cannot read the searches file " + file + ": check the path");
    // A byte order mark left in place would become part of the first search. Blank lines are
    // passed on as empty texts, which run skips.
    for (const auto& line : core::text::splitlines(core::fs::strip_bom(*text)))
      a.searches.push_back(core::text::strip(line));
  }
  core::out::answer(run(s, a));
  return 0;
}

}  // namespace vekra_market
