// The workbook module's own command line.
#include <cstdio>

#include "core/errors.h"
#include "core/json.h"
#include "vekra_xlsx/vekra_xlsx_drive.h"

namespace vekra_xlsx {

namespace {

constexpr const char* USAGE = "usage: vekra_xlsx [-h] [--out OUT] [--name NAME] [--drive] [--html] run";
constexpr const char* HELP =
    "\n\npositional arguments:\n  run\n\noptions:\n  -h, --help   show this help message and exit\n"
    "  --out OUT\n  --name NAME\n  --drive      send to Google Drive as a Google Sheet\n"
    "  --html       the HTML Pages sheet alone\n";

// Does not return, so the parser below can call it in the middle of an if chain without handling
// what follows.
[[noreturn]] void usage(const std::string& why) {
  throw core::UsageError(std::string(USAGE) + "\nvekra_xlsx: error: " + why);
}

}  // namespace

// Parses everything before any work starts, then prints one line of JSON. When both flags are
// given, drive wins over html.
int main(const std::vector<std::string>& args, const DriveServices& s) {
  std::string run, out, name;
  bool drive = false, html = false, have_run = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      // Help ends the parse where it stands: "-h --bogus" prints it, while "--bogus -h" is refused
      // first.
      std::fputs((std::string(USAGE) + HELP).c_str(), stdout);
      return 0;
    }
    if (a == "--drive") drive = true;
    else if (a == "--html") html = true;
    else if (a.rfind("--out", 0) == 0 || a.rfind("--name", 0) == 0) {
      // Without an equals sign eq is npos and substr takes the whole argument. "--out=a=b" splits
      // at the first sign, giving the value "a=b".
      const size_t eq = a.find('=');
      const std::string opt = a.substr(0, eq);
      // The branch matched only a prefix, so "--output" gets this far and is refused here.
      if (opt != "--out" && opt != "--name") usage("unrecognized arguments: " + a);
      // "--out=" gives an empty value. In the separate form ++i consumes the value, so the loop
      // does not take it for the run.
      std::string value;
      if (eq != std::string::npos) value = a.substr(eq + 1);
      else if (i + 1 < args.size()) value = args[++i];
      else usage("argument " + opt + ": expected one argument");
      (opt == "--out" ? out : name) = value;
    } else if (a.rfind("-", 0) == 0 && a != "-") {
      usage("unrecognized arguments: " + a);
    } else if (!have_run) {
      // A lone "-" also lands here and counts as the run.
      run = a;
      have_run = true;
    } else {
      usage("unrecognized arguments: " + a);
    }
  }
  if (!have_run) usage("the following arguments are required: run");
  Json r;
  if (drive) {
    r = send_drive(run, std::nullopt, std::nullopt, s);
  } else if (html) {
    r = build_html(run, out, name, s.pack);
  } else {
    r = build(run, {.out = out, .name = name}, s.pack);
    // Only the full build has its "links" removed before printing.
    r.erase("links");
  }
  const std::string line = core::json::dumps(r) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vekra_xlsx
