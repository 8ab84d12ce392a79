// The report module's command line: the report of one crawl folder into an
// output folder, as a printed PDF or as the HTML document, and one JSON
// line that names the file.
#include <cstdio>
#include <filesystem>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/time.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_report/vekra_report.h"

namespace vekra_report {

namespace {

constexpr const char* USAGE = "usage: vekra_report [-h] [--spec SPEC] [--out OUT] [--html] run";
constexpr const char* HELP =
    "\n\npositional arguments:\n  run\n\noptions:\n  -h, --help   show this help message and exit\n"
    "  --spec SPEC  the report settings as a JSON object\n  --out OUT    the output folder (default: Downloads)\n"
    "  --html       write the HTML document instead of printing a PDF\n";

[[noreturn]] void usage(const std::string& why) {
  throw core::UsageError(std::string(USAGE) + "\nvekra_report: error: " + why);
}

}  // namespace

// "example.com:8080" gives "SEO audit example.com-8080" and the day. Only the host is cleaned, so
// the day must come without slashes or colons.
std::string base_name(sv host, sv day) {
  std::string h(host);
  // A slash would make a folder and a port's colon is refused by some file
  // systems; both become hyphens.
  for (char& c : h)
    if (c == '/' || c == ':') c = '-';
  return "SEO audit " + h + " " + std::string(day);
}

// Arguments and settings are checked before build runs, and the JSON line is printed only after
// the document is written. The now and launch services may be left unset; the system clock and
// default launch options then take their place.
int main(const std::vector<std::string>& args, const Services& s) {
  std::string run, spec_text = "{}";
  std::optional<std::string> out;
  bool html = false, have_run = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs((std::string(USAGE) + HELP).c_str(), stdout);
      return 0;
    }
    if (a == "--html") {
      html = true;
    } else if (a.starts_with("--spec") || a.starts_with("--out")) {
      const size_t eq = a.find('=');
      const std::string opt = a.substr(0, eq);
      // The prefix test above also lets "--output" or "--specs=1" in; comparing the exact name
      // refuses them here.
      if (opt != "--spec" && opt != "--out") usage("unrecognized arguments: " + a);
      std::string value;
      if (eq != std::string::npos) value = a.substr(eq + 1);
      else if (i + 1 < args.size()) value = args[++i];
      else usage("argument " + opt + ": expected one argument");
      if (opt == "--spec") spec_text = value;
      else out = value;
    } else if (a.starts_with("-") && a != "-") {
      // A lone "-" is not taken for an option and can be the run.
      usage("unrecognized arguments: " + a);
    } else if (!have_run) {
      run = a;
      have_run = true;
    } else {
      usage("unrecognized arguments: " + a);
    }
  }
  if (!have_run) usage("the following arguments are required: run");
  const std::filesystem::path folder = out ? *out : vekra_paths::downloads_dir();

  // An empty value means no settings, like leaving the option out; the parser would refuse an
  // empty text.
  if (spec_text.empty()) spec_text = "{}";
  Json spec;
  try {
    spec = core::json::parse(spec_text);
  } catch (const std::exception& e) {
    throw core::Error("ValueError", std::string("--spec is not JSON: ") + e.what());
  }
  // Valid JSON such as "[1]" or "3" gets past the parser but has no keys to look settings up by.
  if (!spec.is_object()) throw core::Error("ValueError", "--spec is not a JSON object: " + spec_text);

  // One clock reading serves both the report and its file name, so a run that passes midnight
  // cannot give them different days.
  const double now = s.now ? s.now() : core::time::now();
  Report r = build(run, spec, s.pack, now);
  const std::string host = r.facts["host"].get<std::string>();
  const std::string name = base_name(host, core::time::chicago_stamp(now, "%Y-%m-%d"));
  // Made only after build has succeeded, so a failed report leaves no new folder behind.
  std::filesystem::create_directories(folder);

  Json line = Json::object();
  if (html) {
    const std::filesystem::path path = folder / (name + ".html");
    core::fs::write_atomic(path, r.html);
    line["path"] = path.string();
    line["name"] = name + ".html";
  } else {
    const std::filesystem::path path = folder / (name + ".pdf");
    // Without the key this is null, which differs from "A4" below. The conditional yields a
    // temporary, and binding it to a const reference keeps it alive to the end of the block.
    const Json& paper = spec.contains("paper") ? spec["paper"] : Json();
    // Only the exact text "A4" selects A4; "a4", a number or a missing setting gives Letter.
    const std::string p = paper == "A4" ? "A4" : "Letter";
    const std::string agency = text_of(r.facts["agency"]);
    // With no agency the separator goes too, so the footer starts at "SEO audit of".
    const std::string footer = (agency.empty() ? "" : agency + " \u00b7 ") + "SEO audit of " + host +
                               " \u00b7 Automated analysis by Vekra SEO Platform: suggestions to review before applying";
    const int pages = to_pdf(r.html, path.string(), p, footer, s.launch ? s.launch() : vekra_browser::LaunchOptions{});
    line["path"] = path.string();
    line["name"] = name + ".pdf";
    // Only the PDF line carries a page count; readers of the HTML line must do without it.
    line["pages"] = pages;
  }
  line["issues"] = r.facts["issues"];
  const std::string text = core::json::dumps(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vekra_report
