// The analysis's command line: RUN LOG [--rdns].
#include <system_error>

#include "core/errors.h"
#include "vekra_logs/vekra_logs.h"

namespace vekra_logs {

const core::args::Table& Args::table() {
  // Built on the first call and kept for the life of the process; the language makes this
  // initialisation happen once even with several threads.
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_logs";
    t.args = {
        a::pos("run"), a::pos("log"),
        a::flag("--rdns",
                "also accept Google and Microsoft addresses whose reverse DNS name is theirs and points back (asks "
                "the DNS resolver)")};
    // Passes the function, not its result: calling table() here would re-enter the static that is
    // still being built.
    t.rules.help = core::args::print_help(&Args::table);
    return t;
  }();
  return t;
}

std::vector<std::string> Args::to_argv() const {
  // These keys must match the names declared in table(), and from_argv reads the same three.
  return core::args::to_argv(table(), Json{{"run", run}, {"log", log}, {"rdns", rdns}});
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  return Args{v["run"].get<std::string>(), v["log"].get<std::string>(), v["rdns"].get<bool>()};
}

int main(const std::vector<std::string>& args, const Setup& s) {
  const Args a = Args::from_argv(args);
  std::error_code ec;
  // With ec given, a path that cannot be examined yields false instead of throwing, so it ends in
  // the same message as a missing file.
  if (!std::filesystem::is_regular_file(a.log, ec)) throw core::ExitRequest("no such file: " + a.log);
  analyse(a.run, a.log, a.rdns, s);
  return 0;
}

}  // namespace vekra_logs
