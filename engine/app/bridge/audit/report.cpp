// Report logos and the PDF report: a picked image kept under its content's
// digest, and the report module run as a child on one crawl folder.
#include <filesystem>
#include <system_error>

#include "app/bridge/audit/audit.h"
#include "app/bridge/base/names.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "vekra_report/vekra_report.h"

namespace bridge::audit {

namespace fs = std::filesystem;

namespace {

// The extension of a file name from its last dot, dots at the very start of
// the name not counting; "" when there is none.
std::string extension_of(const std::string& name) {
  size_t lead = 0;
  while (lead < name.size() && name[lead] == '.') ++lead;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < lead) return "";
  return name.substr(dot);
}

// What follows the last "/" of a path (all of it when it has none).
std::string last_part(const std::string& p) {
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

Json report_logo(const std::string& data, const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) throw core::ExitRequest("that file was not found");
  const fs::path store = fs::path(data) / "report-logos";
  fs::create_directories(store);
  const std::string bytes = core::fs::read_file(path);
  const std::string name = last_part(path);
  const std::string kept = core::text::sha1_hex(bytes).substr(0, 16) + core::text::lower(extension_of(name));
  const fs::path copy = store / kept;
  core::fs::write_atomic(copy, bytes);
  return Json{{"path", copy.string()}, {"name", name}};
}

std::string crawl_of(const std::string& runs, const std::string& run) {
  const std::string name = last_part(run);
  if (!valid_run_name(name)) throw core::ExitRequest("no crawl named " + run + " in runs/");
  return (fs::path(runs) / name).string();
}

Json report(const Child& c, const std::string& crawl, const Json& req, const std::string& out) {
  // The crawl folder, the settings as one line of JSON, and --out when given.
  const vekra_report::Args args{crawl, core::json::dumps(req), out.empty() ? std::nullopt : std::optional(out)};
  core::process::Options po;
  po.argv = {c.program, c.report};
  for (auto& a : args.to_argv()) po.argv.push_back(std::move(a));
  po.cwd = c.home;
  po.stdin_from = core::process::Stream::Inherit;
  const auto ran = core::process::run(po);
  const std::string out_text = core::text::strip(core::text::valid_utf8(ran.out));
  if (ran.code != 0) {
    // Standard error wins whenever it holds anything, white space included.
    const std::string said = ran.err.empty() ? out_text : core::text::strip(core::text::valid_utf8(ran.err));
    const auto lines = core::text::splitlines(said);
    throw core::ExitRequest(lines.empty() ? std::string("the report could not be made") : lines.back());
  }
  const auto lines = core::text::splitlines(out_text);
  if (lines.empty()) throw core::Error("ValueError", "the report module printed no answer");
  return core::json::parse(lines.back());
}

}  // namespace bridge::audit
