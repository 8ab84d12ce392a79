// Finding the Lighthouse tool and running it once on one page.
#include <stdlib.h>

#include <cmath>
#include <system_error>

#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_browser/vekra_browser.h"
#include "vekra_lighthouse/vekra_lighthouse.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_lighthouse {

namespace fs = std::filesystem;

namespace {

// Marks every process of one run (the tool, the browser it starts, their
// helpers), so that a time-out ends those that left the tool's tree too.
constexpr const char* MARK = "VEKRA_LH_RUN";

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string lower_ext(const std::string& path) {
  return core::text::ascii_lower(fs::path(path).extension().string());
}

}  // namespace

std::optional<Command> lighthouse_cmd(vekra_paths::Os os, const fs::path& tools,
                                      const std::function<std::optional<std::string>(const std::string&)>& find,
                                      const std::function<bool(const std::string&)>& exists) {
  const bool win = os == vekra_paths::Os::Windows;
  const auto sep = [&](std::initializer_list<std::string> parts) {
    std::string p = tools.string();
    for (const auto& s : parts) p = vekra_paths::join(os, p, s);
    return p;
  };
  const std::string launcher = sep({"node_modules", ".bin", "lighthouse"});
  // On Windows the launcher is a batch file, and cmd.exe would act on "&",
  // "|" and "%" in a crawled address: node runs the package's script.
  const std::string script = sep({"node_modules", "lighthouse", "cli", "index.js"});
  if (auto node = find("node")) {
    if (!win && exists(launcher)) return Command{launcher};
    if (win && exists(script)) return Command{*node, script};
  }
  auto found = find("lighthouse");
  if (!found) return std::nullopt;
  if (!win) return Command{*found};
  const std::string ext = lower_ext(*found);
  if (ext != ".cmd" && ext != ".bat") return Command{*found};
  // npm's global shim: the package sits beside it.
  const size_t cut = found->find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? std::string() : found->substr(0, cut);
  std::string global = folder;
  for (const char* s : {"node_modules", "lighthouse", "cli", "index.js"}) global = vekra_paths::join(os, global, s);
  auto node = find("node");
  if (node && exists(global)) return Command{*node, global};
  return std::nullopt;
}

std::optional<Command> lighthouse_cmd(const fs::path& tools) {
  return lighthouse_cmd(
      vekra_paths::OS, tools, [](const std::string& name) { return vekra_paths::find_program(name); },
      [](const std::string& p) { return path_exists(p); });
}

std::vector<std::string> tool_args(const std::string& url, const std::string& report_path, long timeout,
                                   bool as_root) {
  std::string flags = "--chrome-flags=--headless=new --no-first-run --no-default-browser-check";
  // Chromium refuses to start as root without it.
  if (as_root) flags += " --no-sandbox";
  return {url,
          "--output=json",
          "--output-path=" + report_path,
          "--quiet",
          flags,
          "--max-wait-for-load=" + std::to_string(timeout * 1000)};
}

std::map<std::string, std::optional<std::string>> tool_env(const std::string& chrome) {
  std::map<std::string, std::optional<std::string>> env;
  for (const char* secret : vekra_browser::SECRET_VARS) env[secret] = std::nullopt;
  env["CHROME_PATH"] = chrome;
  return env;
}


std::string no_report_reason(const std::string& out, const std::string& err) {
  const std::string chosen = core::text::strip(core::text::valid_utf8(err.empty() ? out : err));
  if (chosen.empty()) return "no report";
  auto lines = core::text::splitlines(chosen);
  // The tool ends a failure with its error's stack ("    at poll (file:…)"),
  // which names a line of its code, not the cause: the last line before it is
  // the error itself.
  std::string last;
  for (const auto& line : lines) {
    std::string l = core::text::strip(line);
    if (!l.empty() && !l.starts_with("at ")) last = std::move(l);
  }
  if (last.empty()) last = core::text::strip(lines.back());
  return last.empty() ? "no report" : core::text::cut(last, 200);
}

namespace {

// A fresh private folder, removed when the run ends whatever happens. It is
// the tool's temporary folder too, where its browser keeps its profile and
// single-instance socket, so it sits in a short folder (a socket's address
// has 107 bytes).
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string tmpl = (core::fs::short_temp_base() / "vekra-lh-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
    path = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace

RunResult run_one(const Command& cmd, const std::string& url, long timeout, const RunSetup& setup) {
  TempFolder dir;
  const fs::path report = dir.path / "r.json";
  core::process::Options po;
  po.argv = cmd;
  for (auto& a : tool_args(url, report.string(), timeout, setup.as_root)) po.argv.push_back(std::move(a));
  po.env = tool_env(setup.chrome);
  po.env[MARK] = dir.path.string();
  po.env["TMPDIR"] = dir.path.string();
  po.stdin_from = core::process::Stream::Inherit;
  po.new_group = true;
  po.timeout = static_cast<double>(timeout) * 4;
  const double start = core::time::monotonic();
  core::process::Result r = core::process::run(po);
  const double end = core::time::monotonic();
  // Whatever the tool left running (a browser in a session of its own)
  // ends with it.
  core::process::kill_marked(MARK, dir.path.string());
  if (r.timed_out) throw TimedOut();
  RunResult out;
  out.ms = static_cast<int64_t>(std::trunc((end - start) * 1000));
  if (path_exists(report)) {
    out.report = core::json::parse_nested(core::fs::read_file(report), MAX_NESTING);
    return out;
  }
  out.error = no_report_reason(r.out, r.err);
  return out;
}

}  // namespace vekra_lighthouse
