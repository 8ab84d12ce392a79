// The workbook module's own command line.
#include <cstdio>

#include "core/errors.h"
#include "core/json.h"
#include "vekra_xlsx/vekra_xlsx_drive.h"

namespace vekra_xlsx {

const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_xlsx";
    t.args = {a::text("--out", ""),
              a::text("--name", ""),
              a::flag("--drive", "send to Google Drive as a Google Sheet"),
              a::flag("--html", "the HTML Pages sheet alone"),
              a::text("--pack", ""),
              a::flag("--brief", "the overview sheets only"),
              a::pos("run")};
    // Passes the address of table, not its result: calling it here would enter the initialisation
    // of the static again before it has finished.
    t.rules.help = core::args::print_help(&Args::table);
    return t;
  }();
  return t;
}

std::vector<std::string> Args::to_argv() const {
  // The keys must match the names in the table, without their dashes.
  return core::args::to_argv(table(), Json{{"run", run},
                                           {"out", out},
                                           {"name", name},
                                           {"drive", drive},
                                           {"html", html},
                                           {"pack", pack},
                                           {"brief", brief}});
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  // Values are filled in by position, so they must follow the field order of Args. Two swapped
  // strings would still compile.
  return Args{v["run"].get<std::string>(), v["out"].get<std::string>(), v["name"].get<std::string>(),
              v["drive"].get<bool>(),      v["html"].get<bool>(),       v["pack"].get<std::string>(),
              v["brief"].get<bool>()};
}

int main(const std::vector<std::string>& args, const DriveServices& s) {
  const auto [run, out, name, drive, html, pack, brief] = Args::from_argv(args);
  Json r;
  if (drive) {
    // --drive wins over --html, and the output folder, name, pack and brief options are not passed
    // on.
    r = send_drive(run, std::nullopt, std::nullopt, s);
  } else if (html) {
    r = build_html(run, out, name, s.pack);
  } else {
    r = build(run, {.out = out, .pack = pack, .name = name, .brief = brief}, s.pack);
    // The link list is dropped from the printed result, while callers of build still receive it.
    r.erase("links");
  }
  const std::string line = core::json::dumps(r) + "\n";
  // Writes one line of JSON by length and flushes it, so a program reading the pipe gets it at
  // once.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vekra_xlsx
