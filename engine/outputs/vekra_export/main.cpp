// The export module's own command line: the tools list, or one export of
// one crawl into a folder, printed as one indented JSON document.
#include "core/args.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_export/vekra_export.h"

namespace vekra_export {

const core::args::Table& table() {
  static const core::args::Table t = [] {
    core::args::Table t;
    t.prog = "vekra_export";
    t.args = {core::args::opt_pos("run", nullptr), core::args::opt_pos("dest", nullptr),
              core::args::text("--out", nullptr, "folder that receives the export files (default: Downloads)"),
              core::args::flag("--list", "print the export tools instead of exporting")};
    t.rules.help = core::args::print_help(&table);
    return t;
  }();
  return t;
}

namespace {

std::string text_or_empty(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

}  // namespace

int main(const std::vector<std::string>& args, const Services& s) {
  // The default folder is the operating system's Downloads, never the
  // VEKRA_DOWNLOADS override.
  const std::string downloads = vekra_paths::downloads_dir(false);
  const Json a = core::args::parse(table(), args);
  Json result;
  if (a.value("list", false)) {
    result = destinations();
  } else {
    const std::string out = a["out"].is_string() ? a["out"].get<std::string>() : downloads;
    result = export_run(text_or_empty(a["run"]), text_or_empty(a["dest"]), out, s);
  }
  for (const auto& line : core::text::split(core::json::dumps_indent(result, 1), "\n")) core::out::line(line);
  return 0;
}

}  // namespace vekra_export
