// The module's command line: status | update [--into DIR].
#include <cstdio>

#include "core/args.h"
#include "core/errors.h"
#include "vekra_ranges/vekra_ranges.h"

namespace vekra_ranges {

namespace {

// The table is built once, on the first call. print_help gets the address of this function rather
// than a call to it, so building the table does not re-enter its own initialisation.
const core::args::Table& table() {
  static const core::args::Table t = [] {
    core::args::Table t;
    t.prog = "vekra_ranges";
    t.args = {core::args::one_of(core::args::pos("cmd"), {"status", "update"}),
              core::args::text("--into", nullptr, "where the fresh lists go (ranges to refresh the shipped copies)")};
    t.rules.help = core::args::print_help(&table);
    return t;
  }();
  return t;
}

// dumps_indent ends without a line break, so one is added here.
void print(const Json& v) {
  const std::string text = core::json::dumps_indent(v, 1) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

// Only update reads --into; when the option was not given its value is no string and becomes "",
// which update takes as the own folder.
int main(const std::vector<std::string>& args, const Dirs& d, const Net& net) {
  const Json v = core::args::parse(table(), args);
  if (v["cmd"] == "status") {
    print(status(d));
    return 0;
  }
  print(update(d, v["into"].is_string() ? v["into"].get<std::string>() : "", net));
  return 0;
}

}  // namespace vekra_ranges
