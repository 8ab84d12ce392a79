// The module's command line: pull one site, pull every connected site, show
// what is kept for a site, or join the kept data to one crawl; the result
// is one JSON line on standard output.

#include "core/out.h"
#include "vekra_clarity/vekra_clarity.h"

namespace vekra_clarity {

const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_clarity";
    t.args = {a::one_of(a::pos("cmd"), {"pull", "pull-all", "get", "crawl"}), a::opt_pos("arg", ""),
              a::flag("--force", "pull again even when today's day is kept (pull only)")};
    t.args[0].help =
        "pull (one site), pull-all (every connected site), get (what is kept for a site) or crawl "
        "(the Clarity rows of a crawl)";
    t.args[1].help = "the site's host for pull and get, the crawl folder for crawl";
    // A crawl folder may begin with "-".
    t.rules.dash_values = true;
    t.rules.help = core::args::print_help(&Args::table);
    return t;
  }();
  return t;
}

std::vector<std::string> Args::to_argv() const {
  return core::args::to_argv(table(), Json{{"cmd", cmd}, {"arg", arg}, {"force", force}});
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  Args a;
  a.cmd = v["cmd"].get<std::string>();
  a.arg = v["arg"].get<std::string>();
  a.force = v["force"].get<bool>();
  return a;
}

int main(const std::vector<std::string>& args, const Services& sv) {
  const Args a = Args::from_argv(args);
  Json result;
  try {
    if (a.cmd == "pull") result = pull(sv, a.arg, a.force);
    else if (a.cmd == "pull-all") result = pull_all(sv);
    else if (a.cmd == "get") result = get(sv, a.arg);
    else result = crawl(sv, a.arg);
  } catch (const ClarityError& e) {
    result = Json{{"ok", false}, {"error", std::string(e.what())}};
  }
  core::out::answer(result);
  return 0;
}

}  // namespace vekra_clarity
