// The audit workbook module's own command line: builds the workbook of one
// crawl and, when asked, sends it to Google Drive as a Google Sheet; prints
// the result as one JSON line.
#include <cstdio>

#include "core/args.h"
#include "core/errors.h"
#include "core/fs.h"
#include "vekra_sheet/vekra_sheet.h"

namespace vekra_sheet {

const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_sheet";
    t.args = {a::text("--out", "", "folder of the workbook (default: _exports beside the crawl folder)"),
              a::text("--to", "", "gdrive:EMAIL sends the workbook to that account's Google Drive as a Google Sheet"),
              a::text("--version", "", "the application's version, shown in the workbook"), a::pos("run")};
    t.rules.help = core::args::print_help(&Args::table);
    return t;
  }();
  return t;
}

std::vector<std::string> Args::to_argv() const {
  return core::args::to_argv(table(), Json{{"run", run}, {"out", out}, {"to", to}, {"version", version}});
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  auto text = [&](const char* k) { return v[k].is_string() ? v[k].get<std::string>() : std::string(); };
  return Args{text("run"), text("out"), text("to"), text("version")};
}

int main(const std::vector<std::string>& args, const vekra_xlsx::Packer& pack, const SendServices& s,
         const std::string& data) {
  const Args a = Args::from_argv(args);
  constexpr std::string_view GDRIVE = "gdrive:";
  Json r;
  if (a.to.starts_with(GDRIVE)) {
    // A folder of this run's own: the send never replaces or removes a
    // workbook of the same name that another run left in _exports or OUT.
    // The folder goes, with the workbook in it, whether the send worked or not.
    const core::fs::TempDir tmp("vekra-sheet-");
    const Json built = build(a.run, {.out = tmp.path().string(), .version = a.version, .data = data}, pack);
    r = send(built, a.to.substr(GDRIVE.size()), s);
  } else {
    r = build(a.run, {.out = a.out, .version = a.version, .data = data}, pack);
  }
  const std::string line = core::json::dumps(r) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vekra_sheet
