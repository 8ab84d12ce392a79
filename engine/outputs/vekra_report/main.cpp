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

// Turns a command line into one report file and one line of JSON on stdout. The table is the
// single description of the arguments: from_argv parses by it and to_argv writes by it, so the two
// stay in step. main then reads the settings, has build() make the document and either writes it
// as HTML or hands it to to_pdf. A failure leaves as an exception before the line is printed.
const core::args::Table& Args::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_report";
    t.args = {a::text("--spec", "{}", "the report settings as a JSON object"),
              a::text("--out", nullptr, "the output folder (default: Downloads)"),
              a::flag("--html", "write the HTML document instead of printing a PDF"), a::pos("run")};
    // The function's address is passed, not its result: calling table() here would enter the
    // static that is still being initialized.
    t.rules.help = core::args::print_help(&Args::table);
    return t;
  }();
  return t;
}

std::vector<std::string> Args::to_argv() const {
  Json v = {{"run", run}, {"spec", spec}, {"html", html}};
  // An unset folder is left out, so the parsing side falls back to its own default.
  if (out) v["out"] = *out;
  return core::args::to_argv(table(), v);
}

Args Args::from_argv(const std::vector<std::string>& args) {
  const Json v = core::args::parse(table(), args);
  Args a;
  a.run = v["run"].get<std::string>();
  a.spec = v["spec"].get<std::string>();
  if (v["out"].is_string()) a.out = v["out"].get<std::string>();
  a.html = v["html"].get<bool>();
  return a;
}

// For example, "shop.test:8443" and "2026-03-06" give "SEO audit shop.test-8443 2026-03-06".
std::string base_name(sv host, sv day) {
  std::string h(host);
  // A slash would make a folder and a port's colon is refused by some file
  // systems; both become hyphens.
  for (char& c : h)
    if (c == '/' || c == ':') c = '-';
  return "SEO audit " + h + " " + std::string(day);
}

int main(const std::vector<std::string>& args, const Services& s) {
  const Args a = Args::from_argv(args);
  const std::string& run = a.run;
  std::string spec_text = a.spec;
  const bool html = a.html;
  const std::optional<std::string>& out = a.out;
  const std::filesystem::path folder = out ? *out : vekra_paths::downloads_dir();

  if (spec_text.empty()) spec_text = "{}";
  Json spec;
  try {
    spec = core::json::parse(spec_text);
  } catch (const std::exception& e) {
    throw core::Error("ValueError", std::string("--spec is not JSON: ") + e.what());
  }
  if (!spec.is_object()) throw core::Error("ValueError", "--spec is not a JSON object: " + spec_text);

  // Read once for both the report and the file name, so they cannot fall on different days.
  const double now = s.now ? s.now() : core::time::now();
  Report r = build(run, spec, s.pack, now);
  const std::string host = r.facts["host"].get<std::string>();
  const std::string name = base_name(host, core::time::chicago_stamp(now, "%Y-%m-%d"));
  // Only after build() has succeeded, so a crawl that cannot be read leaves no new folder.
  std::filesystem::create_directories(folder);

  Json line = Json::object();
  if (html) {
    const std::filesystem::path path = folder / (name + ".html");
    core::fs::write_atomic(path, r.html);
    line["path"] = path.string();
    line["name"] = name + ".html";
  } else {
    const std::filesystem::path path = folder / (name + ".pdf");
    const Json& paper = spec.contains("paper") ? spec["paper"] : Json();
    // Exactly "A4" counts; "a4", another type or no setting at all gives Letter.
    const std::string p = paper == "A4" ? "A4" : "Letter";
    const std::string agency = text_of(r.facts["agency"]);
    // Without an agency its separator goes too, so the footer does not begin with a dot.
    const std::string footer = (agency.empty() ? "" : agency + " \u00b7 ") + "SEO audit of " + host +
                               " \u00b7 Automated analysis by Vekra SEO Platform: suggestions to review before applying";
    const int pages = to_pdf(r.html, path.string(), p, footer, s.launch ? s.launch() : vekra_browser::LaunchOptions{});
    line["path"] = path.string();
    line["name"] = name + ".pdf";
    line["pages"] = pages;
  }
  line["issues"] = r.facts["issues"];
  // Printed last: whoever reads the line can rely on the file having been written.
  const std::string text = core::json::dumps(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vekra_report
