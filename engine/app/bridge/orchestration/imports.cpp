// Another crawler's export made a crawl of ours: the import job (the export
// module as a child, the crawl folder renamed after the site, the checks
// and tickets, the result with the grade), the preview of an export, and
// the headless run of the outside desktop crawler that feeds the import.
//
// Folder names: an import is written into "import-TOOL-STAMP-HEX" (the hex
// part keeps two imports of one minute apart) and then moved to the crawl
// job's folder name for its site, "SITE-import-TOOL-STAMP", unless that is
// taken. The outside crawler gets only the plain environment: no variable
// of the engine's own (site access, keys) reaches it.
#include <filesystem>
#include <map>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/base/names.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/stored_crawls.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/out.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_import/vekra_import.h"
#include "vekra_paths/vekra_paths.h"

extern char** environ;

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

std::optional<std::string> text_or_none(const Json& opts, const char* key) {
  auto it = opts.find(key);
  if (it == opts.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

bool flag(const Json& opts, const char* key, bool dflt) {
  auto it = opts.find(key);
  return it != opts.end() && it->is_boolean() ? it->get<bool>() : dflt;
}

bool is_file(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

// The refusal of an export path that is no regular file, named by what is
// there: nothing, a folder, or a device, pipe or socket (/dev/zero, a FIFO),
// which would be read without end.
[[noreturn]] void not_a_file(const std::string& p) {
  std::error_code ec;
  const auto st = p.empty() ? fs::file_status(fs::file_type::not_found) : fs::status(p, ec);
  if (st.type() == fs::file_type::directory)
    throw core::ExitRequest("cannot import " + p + ": it is a folder, not a file: name the export file in it");
  if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
    throw core::ExitRequest("no such file: " + p);
  throw core::ExitRequest("cannot import " + p +
                          ": it is not a regular file (a device, a pipe or a socket): name the export file itself");
}

}  // namespace

ImportPreview& import_preview_module() {
  static ImportPreview preview;
  return preview;
}

// ---- Import ------------------------------------------------------------------------------

ImportArgs import_args(const Json& opts) {
  ImportArgs a;
  a.tool = text_or_none(opts, "tool").value_or("");
  a.file = text_or_none(opts, "file").value_or("");
  a.map = text_or_none(opts, "map");
  a.tool_name = text_or_none(opts, "tool_name");
  a.inlinks = text_or_none(opts, "inlinks");
  a.export_date = text_or_none(opts, "export_date");
  a.site = text_or_none(opts, "site");
  a.grade = flag(opts, "grade", true);
  a.sync_jira = flag(opts, "sync_jira", false);
  return a;
}

std::string import_site_word(const std::string& start) {
  std::string host;
  try {
    host = host_of(start);
  } catch (const core::Error&) {
  }
  // The crawl job's rule: the host's first label made safe, "site" for none.
  std::string base = run_base(host, "x");
  return base.substr(0, base.size() - 2);
}

void job_import(const ImportArgs& a) {
  // 1-2. The export and the temporary folder.
  if (!is_file(a.file)) not_a_file(a.file);
  need_module("vekra_import", "import", "the crawler-export import");
  const Context& c = ctx();
  const std::string temp = (fs::path(c.RUNS) / ("import-" + a.tool + "-" + stamp() + "-" + random_hex3())).string();

  // 3-5. The import module.
  step(1, 3,
       "importing the " + a.tool + " export " + fs::path(a.file).filename().string() +
           (a.grade ? ", then grading it against the live site (50 pages at 2 a second)" : ""));
  // Empty options are left out, as the module reads them as not given.
  const auto given = [](const std::optional<std::string>& v) { return v && !v->empty() ? v : std::nullopt; };
  vekra_import::Args mod;
  mod.tool = a.tool;
  mod.exp = a.file;
  mod.out = temp;
  mod.map = given(a.map);
  mod.tool_name = given(a.tool_name).value_or("");
  mod.inlinks = given(a.inlinks);
  mod.export_date = given(a.export_date);
  mod.site = given(a.site);
  mod.grade = a.grade;
  std::vector<std::string> argv = {"vekra_import"};
  for (auto& arg : mod.to_argv()) argv.push_back(std::move(arg));
  engine_call()(argv, EngineOptions{});

  // 6-8. The site, and the folder named after it.
  std::string start;
  {
    auto db = core::sqlite::open_ro(crawl_db(temp));
    start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START).value_or("");
  }
  const std::string final_path =
      (fs::path(c.RUNS) / (import_site_word(start) + "-import-" + a.tool + "-" + stamp())).string();
  std::string run = temp;
  std::error_code ec;
  if (!fs::exists(final_path, ec) && !ec) {
    fs::rename(temp, final_path);
    run = final_path;
  }

  // 9-10. The run log, the checks and the tickets.
  runlog_attach(run);
  checks_and_tickets(run, 2, 3, a.sync_jira);

  // 11-13. The result.
  Json rec = summary(run);
  if (auto text = core::fs::try_read(fs::path(run) / "grade.json")) {
    Json grade = core::json::parse(*text);
    if (grade.is_object()) {
      grade.erase("evidence");
      rec["grade_file"] = grade;
    }
  }
  core::out::result(rec);
}

Json import_preview(const std::string& path, const std::optional<std::string>& mapping) {
  if (!is_file(path)) not_a_file(path);
  std::optional<Json> overrides;
  if (mapping && !mapping->empty()) overrides = core::json::parse(*mapping);
  const auto& preview = import_preview_module();
  if (!preview) throw core::ExitRequest("import-preview is not in this build yet: it needs the crawler-export import.");
  return preview(path, overrides);
}

// ---- The outside crawler ----------------------------------------------------------------------

std::optional<std::string> sf_launcher(const vekra_paths::Host& h) {
  using vekra_paths::Os;
  if (h.os() == Os::Linux) return vekra_paths::find_program("screamingfrogseospider", h);
  if (h.os() == Os::Windows) {
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)"}) {
      auto dir = h.getenv(var);
      if (!dir || dir->empty()) continue;
      std::string p = *dir;
      if (p.back() != '\\' && p.back() != '/') p += '\\';
      p += "Screaming Frog SEO Spider\\ScreamingFrogSEOSpiderCli.exe";
      if (h.is_file(p)) return p;
    }
    return std::nullopt;
  }
  for (const std::string& app : {std::string(SF_APP), h.home() + "/Applications/Screaming Frog SEO Spider.app"}) {
    std::string p = app + "/" + std::string(SF_LAUNCHER);
    if (h.exists(p)) return p;
  }
  return std::nullopt;
}

std::optional<std::string> sf_launcher() { return sf_launcher(vekra_paths::host()); }

void job_sfcrawl(const Json& opts) {
  const std::string url = text_or_none(opts, "url").value_or("");
  const std::string config = text_or_none(opts, "config").value_or("");
  // The address goes to another program's command line: only an absolute
  // web address, never an option.
  static const core::regex::Regex WEB(R"(^https?://[^/\s?#]+)", core::regex::IGNORECASE);
  if (!WEB.match(url))
    throw core::ExitRequest("the address to crawl must begin with http:// or https://, not '" + url + "'");

  // 1-3. Launcher, configuration, output folder.
  const auto launcher = sf_launcher();
  if (!launcher)
    throw core::ExitRequest(std::string("Screaming Frog SEO Spider is not installed ") +
                            (vekra_paths::OS == vekra_paths::Os::Mac ? "in Applications" : "on this PC"));
  if (!config.empty() && !is_file(config)) throw core::ExitRequest("no such configuration file: " + config);
  need_module("vekra_import", "sfcrawl", "the crawler-export import");
  const fs::path out = fs::path(ctx().RUNS) / "_screamingfrog" / (stamp() + "-" + random_hex3());
  fs::create_directories(out);

  // 4-7. The crawl, its output relayed.
  step(1, 4,
       "Screaming Frog is crawling " + url + " in its silent mode, with " +
           (config.empty() ? std::string("its own default configuration")
                           : "the configuration " + fs::path(config).filename().string()));
  core::process::Options po;
  po.argv = {*launcher,          "--crawl",         url,   "--headless",    "--output-folder", out.string(),
             "--overwrite",      "--export-format", "csv", "--export-tabs", "Internal:All",    "--bulk-export",
             "Links:All Inlinks"};
  if (!config.empty()) po.argv.insert(po.argv.end(), {"--config", config});
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    if (kv.rfind("VEKRA_", 0) == 0) po.env[kv.substr(0, kv.find('='))] = std::nullopt;
  }
  po.stdin_from = core::process::Stream::Null;
  po.stdout_to = core::process::Stream::Pipe;
  po.merge_stderr = true;
  core::process::Child child(po);
  std::string line, last;
  while (child.read_line(line) == core::process::Child::Read::Line) {
    std::string s = core::text::strip(line);
    if (s.empty()) continue;
    last = s;
    core::out::line("SF " + core::out::clean_field(core::text::cut(s, 300)));
  }
  const int code = child.wait();

  // 8-9. The two tables, matched without regard to case.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(out))
    files[core::text::lower(e.path().filename().string())] = e.path().string();
  const auto internal = files.find("internal_all.csv");
  if (code != 0 || internal == files.end()) {
    std::string msg = "Screaming Frog did not export the crawl";
    if (!last.empty()) msg += ": " + last;
    if (core::text::lower(last).find("licen") != std::string::npos) msg += " (its silent mode needs a licence)";
    throw core::ExitRequest(msg);
  }

  // 10. The import, graded.
  ImportArgs a;
  a.tool = "screamingfrog";
  a.file = internal->second;
  if (auto in = files.find("all_inlinks.csv"); in != files.end()) a.inlinks = in->second;
  a.grade = true;
  a.sync_jira = flag(opts, "sync_jira", false);
  job_import(a);
}

}  // namespace bridge
