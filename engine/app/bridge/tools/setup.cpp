// The tools screen: the `vekra` command-line launcher, the agent server's
// entry in Claude Desktop and the snippets for other agent clients, and
// the status of the local model server, node and the outside crawler.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/orchestration/stored_crawls.h"
#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/process.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_reader/vekra_reader.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;
using vekra_paths::Os;

namespace {

// Installs and removes the `vekra` launcher, edits the vekra entry in Claude Desktop's config, and
// reports the state of both with snippets for other clients. tools() carries out its action first
// and builds the report afterwards, so the answer shows the state after the change; a refusal
// leaves as an ExitRequest and no report is made. Paths, host and probes come in through
// ToolsSetup, which tools_setup() fills from the running process. Installing and reporting share
// cli_script, and adding and the snippet share mcp_entry.
const char* const HEAD =
    "vekra: the command line of Vekra SEO Platform, installed from its Settings. `vekra --help` lists the commands.";

// Goes on after the inserted text, so a replacement that contains `from` is not replaced again:
// "100%" becomes "100%%" and the loop ends. `from` must not be empty, since an empty match never
// runs out.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// A refusal for lack of permission (a read-only place counts as one).
bool refused(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

// The administrator prompt's failure sentence: its trimmed error output.
std::string admin_said(const vekra_paths::Ran& r) {
  std::string err = core::text::strip(r.err);
  return err.empty() ? "the password was not given" : err;
}

// Runs a shell command through macOS's administrator prompt.
vekra_paths::Ran as_admin(const ToolsSetup& t, const std::string& command) {
  // Backslashes go first; in the other order, those put before the quotes would be doubled too and
  // the AppleScript string would end early.
  const std::string escaped = replace_all(replace_all(command, "\\", "\\\\"), "\"", "\\\"");
  return t.host->run({"osascript", "-e", "do shell script \"" + escaped + "\" with administrator privileges"}, 0);
}

std::string read_text(const std::string& p) { return core::fs::try_read(p).value_or(""); }

// The Claude Desktop configuration: {} for a missing file; a file that is
// not a JSON object (or whose server list is not one) ends the command.
Json claude_config(const std::string& path) {
  auto text = core::fs::try_read(path);
  std::error_code ec;
  if (!text) {
    // try_read gives nothing both for a missing file and for one it cannot read. Only the missing
    // one may count as an empty config, or the next write would replace unread settings.
    if (fs::exists(path, ec)) throw core::ExitRequest("cannot read Claude Desktop's config file " + path);
    return Json::object();
  }
  Json v = core::json::try_parse(*text);
  if (v.is_discarded())
    throw core::ExitRequest("Claude Desktop's config file is not valid JSON; it was left as it is: " + path);
  if (!v.is_object())
    throw core::ExitRequest("Claude Desktop's config file is not a JSON object; it was left as it is: " + path);
  // claude_change indexes into mcpServers without a check of its own, so another type has to stop
  // here.
  if (v.contains("mcpServers") && !v["mcpServers"].is_object())
    throw core::ExitRequest(
        "the mcpServers of Claude Desktop's config file is not a JSON object; it was left as it is: " + path);
  return v;
}

// Reads and checks the config before touching the disk, so a refused file keeps both its content
// and its backup. Removing writes too: with no file yet, it leaves one with an empty mcpServers.
void claude_change(const ToolsSetup& t, bool add) {
  Json cfg = claude_config(t.claude_config);
  if (!cfg.contains("mcpServers")) cfg["mcpServers"] = Json::object();
  if (add) cfg["mcpServers"]["vekra"] = mcp_entry(t);
  else cfg["mcpServers"].erase("vekra");
  const fs::path path(t.claude_config);
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::error_code ec;
  // There is one backup, overwritten at each change: after two adds in a row it holds the result
  // of the first.
  if (fs::exists(path, ec)) fs::copy_file(path, path.string() + ".before-vekra", fs::copy_options::overwrite_existing);
  std::string text = core::json::dumps_indent(cfg, 2, true);
  if (t.os == Os::Windows) text = replace_all(text, "\n", "\r\n");
  // Rewritten in place, as the client's own editor would: the backup above
  // holds the file as it was.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // close() flushes what is still buffered, so the stream's state covers the whole write only
  // after it. A failed open ends here as well.
  if (!out) throw core::ExitRequest("cannot write Claude Desktop's config file " + path.string());
}

// A config that claude_config refuses reads as not added, so the report can still be built around
// a broken file.
bool claude_added(const ToolsSetup& t) {
  try {
    const Json cfg = claude_config(t.claude_config);
    const Json& servers = core::json::member(cfg, "mcpServers");
    return core::json::truthy(servers) && servers.is_object() && servers.contains("vekra");
  } catch (const core::ExitRequest&) {
    return false;
  }
}

}  // namespace

// Leaves plain words bare and puts others in single quotes, where the shell expands nothing. A
// single quote cannot stand inside them, so it closes the string, adds a quoted quote and opens it
// again: it's becomes 'it'"'"'s'.
std::string quote_posix(const std::string& s) {
  if (s.empty()) return "''";
  const bool safe = std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./-_").find(c) != std::string_view::npos;
  });
  if (safe) return s;
  return "'" + replace_all(s, "'", "'\"'\"'") + "'";
}

// Backslashes are special to Windows argument parsing only before a double quote, so they are
// counted and written once the next character is known. Before a quote they are doubled and one
// more is added: a\"b becomes a\\\"b.
std::string quote_windows(const std::string& s) {
  const bool enclose = s.empty() || s.find_first_of(" \t") != std::string::npos;
  std::string out;
  size_t slashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out.push_back(c);
  }
  out.append(enclose ? slashes * 2 : slashes, '\\');
  return enclose ? "\"" + out + "\"" : out;
}

std::string launcher_path(const ToolsSetup& t) {
  return vekra_paths::join(t.os, t.bin_dir, t.os == Os::Windows ? "vekra.cmd" : "vekra");
}

// cli_state compares this text byte for byte with the installed file, so a change here makes
// existing launchers read as not current. Both forms keep a VEKRA_RUNS that the caller has set.
std::string cli_script(const ToolsSetup& t) {
  const std::string entry = t.script("vekra_cli");
  if (t.os == Os::Windows) {
    // A batch file reads "%" as the start of a variable: a literal one is
    // doubled. Windows paths hold no double quote.
    auto lit = [](const std::string& s) { return replace_all(s, "%", "%%"); };
    return std::string("@echo off\r\n") + "rem " + HEAD + "\r\n" +
           "if not defined VEKRA_RUNS set \"VEKRA_RUNS=" + lit(t.runs) + "\"\r\n" + "\"" + lit(t.py) + "\" \"" +
           lit(entry) + "\" %*\r\n";
  }
  // Every value is quoted for the shell, so a folder name holding "$(...)",
  // a quote or a blank stays text.
  return std::string("#!/bin/sh\n") + "# " + HEAD + "\n" +
         "[ -n \"$VEKRA_RUNS\" ] || VEKRA_RUNS=" + quote_posix(t.runs) + "\n" + "export VEKRA_RUNS\n" + "exec " +
         quote_posix(t.py) + " " + quote_posix(entry) + " \"$@\"\n";
}

// Compares whole pieces of the Path, ignoring letter case and trailing backslashes; blanks count,
// and %NAME% references are not expanded. A folder already listed causes neither a write nor a
// broadcast.
void win_path_add(WinUserPath& reg, const std::string& path) {
  auto norm = [](const std::string& s) { return core::text::rstrip(core::text::lower(s), "\\"); };
  const auto read = reg.read();
  const std::string current = read ? read->first : "";
  // The expandable flag is written back as it was read, or references in the other pieces could
  // change meaning. A Path that does not exist yet becomes expandable.
  const bool expand = read ? read->second : true;
  const std::string want = norm(path);
  for (const auto& piece : core::text::split(current, ";"))
    if (norm(piece) == want) return;
  reg.write(current.empty() ? path : core::text::rstrip(current, ";") + ";" + path, expand);
  reg.broadcast();
}

// Writes the script to a staging file, then copies it into place. If macOS refuses the plain copy,
// the administrator command copies the same staging file, so that command carries paths and no
// script text.
void cli_install(const ToolsSetup& t) {
  const std::string launcher = launcher_path(t);
  const fs::path staging = fs::path(t.runs) / ".vekra-cli";
  {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out << cli_script(t);
    out.close();
    if (!out) throw core::ExitRequest("cannot write " + staging.string() + ": check that the crawls folder exists");
  }
  std::error_code ec;
  fs::permissions(staging, fs::perms(0755), ec);
  // Lives until the function ends, so the staging file is still there for the administrator's cp
  // and goes on success and on the throws below. The error_code form keeps the destructor from
  // throwing during unwinding.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code e;
      fs::remove(p, e);
    }
  } cleanup{staging};
  try {
    fs::create_directories(t.bin_dir);
    fs::copy_file(staging, launcher, fs::copy_options::overwrite_existing);
    fs::permissions(launcher, fs::perms(0755));
    if (t.os == Os::Windows && t.win_path) win_path_add(*t.win_path, t.bin_dir);
  } catch (const fs::filesystem_error& e) {
    // Only a lack of permission has a fallback or a sentence of its own; other errors, such as a
    // full disk, go on to the caller unchanged.
    if (!refused(e.code())) throw;
    if (t.os != Os::Mac) throw core::ExitRequest("not installed: Vekra cannot write in " + t.bin_dir);
    const auto r = as_admin(t, "mkdir -p '" + t.bin_dir + "' && cp '" + staging.string() + "' '" + launcher +
                                   "' && chmod 755 '" + launcher + "'");
    if (r.code != 0) throw core::ExitRequest("not installed: " + admin_said(r));
  } catch (const WinPathRefused&) {
    throw core::ExitRequest("not installed: Vekra cannot write in " + t.bin_dir);
  }
}

void cli_remove(const ToolsSetup& t) {
  const std::string launcher = launcher_path(t);
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone is still found and
  // removed.
  if (!fs::exists(fs::symlink_status(launcher, ec))) return;
  fs::remove(launcher, ec);
  if (!ec) return;
  if (!refused(ec)) throw fs::filesystem_error("cannot remove the launcher", launcher, ec);
  if (t.os != Os::Mac) throw core::ExitRequest("not removed: Vekra cannot write in " + t.bin_dir);
  const auto r = as_admin(t, "rm -f '" + launcher + "'");
  if (r.code != 0) throw core::ExitRequest("not removed: " + admin_said(r));
}

Json cli_state(const ToolsSetup& t) {
  const std::string launcher = launcher_path(t);
  std::error_code ec;
  // A file of the same name without the word vekra_cli belongs to something else and reads as not
  // installed. Installed but not current means its text differs from what an install would write
  // now.
  const bool installed = fs::exists(launcher, ec) && read_text(launcher).find("vekra_cli") != std::string::npos;
  const bool current = installed && read_text(launcher) == cli_script(t);
  return Json{{"installed", installed}, {"path", launcher}, {"current", current}};
}

Json mcp_entry(const ToolsSetup& t) {
  return Json{{"command", t.py},
              {"args", Json::array({t.script("vekra_mcp")})},
              {"env", Json{{"VEKRA_RUNS", t.runs}, {"VEKRA_DATA", t.data}}}};
}

// No value in `installed` means the server gave no list and reads as not running; an empty list is
// a running server without models.
Json ollama_status(const std::optional<std::vector<std::string>>& installed, const std::optional<std::string>& chosen) {
  const std::string wants(vekra_reader::LOCAL[0]), wants_embed(vekra_reader::EMBED[1]);
  if (!installed)
    return Json{{"running", false}, {"models", Json::array()}, {"reader", nullptr},
                {"embed", nullptr}, {"wants", wants},          {"wants_embed", wants_embed}};
  // Follows the order of the preference list, not of the installed models, and tries each name
  // bare before ":latest". The name is returned as installed, tag included.
  auto first = [&](auto& list) -> Json {
    for (auto name : list)
      for (const std::string& n : {std::string(name), std::string(name) + ":latest"})
        if (std::find(installed->begin(), installed->end(), n) != installed->end()) return n;
    return nullptr;
  };
  std::vector<std::string> sorted = *installed;
  std::sort(sorted.begin(), sorted.end());
  // The user's choice is reported even when it is not installed; an empty choice counts as none.
  return Json{{"running", true},
              {"models", sorted},
              {"reader", chosen && !chosen->empty() ? Json(*chosen) : first(vekra_reader::LOCAL)},
              {"embed", first(vekra_reader::EMBED)},
              {"wants", wants},
              {"wants_embed", wants_embed}};
}

// An action outside the four below, such as "status", changes nothing and just gets the report.
Json tools(const std::string& action, const ToolsSetup& t) {
  if (action == "cli-install") cli_install(t);
  else if (action == "cli-remove") cli_remove(t);
  else if (action == "claude-add") claude_change(t, true);
  else if (action == "claude-remove") claude_change(t, false);
  Json cli = cli_state(t);
  std::error_code ec;
  // "present" tells whether the config's folder exists, not the file. A bare file name has no
  // parent, so the current folder is tested.
  const fs::path config(t.claude_config);
  Json claude{{"added", claude_added(t)},
              {"config", t.claude_config},
              {"present", fs::is_directory(config.has_parent_path() ? config.parent_path() : fs::path("."), ec)}};
  const Json entry = mcp_entry(t);
  auto quote = [&](const std::string& s) { return t.os == Os::Windows ? quote_windows(s) : quote_posix(s); };
  const std::string tail = " -- " + quote(entry["command"]) + " " + quote(entry["args"][0]);
  // The probes are optional callbacks; an unset one reports as nothing found.
  const auto sf = t.sf_launcher ? t.sf_launcher() : std::nullopt;
  Json out{{"screamingfrog", sf ? Json(*sf) : Json(nullptr)},
           {"cli", cli},
           {"claude", claude},
           {"snippet", core::json::dumps_indent(Json{{"mcpServers", Json{{"vekra", entry}}}}, 2, true)},
           {"claude_code", "claude mcp add vekra -e VEKRA_RUNS=" + quote(t.runs) + tail},
           {"codex", "codex mcp add vekra --env VEKRA_RUNS=" + quote(t.runs) + tail},
           {"entry", entry}};
  out["ollama"] = ollama_status(t.models ? t.models() : std::nullopt, t.reader_model);
  out["node"] = t.has_node ? t.has_node() : false;
  return out;
}

// Paths and the chosen model are read here, while the probes run only when tools() calls them,
// after its action.
ToolsSetup tools_setup() {
  ToolsSetup t;
  t.os = vekra_paths::host().os();
  t.host = &vekra_paths::host();
  t.runs = ctx().RUNS;
  t.data = ctx().DATA;
  t.py = ctx().PY;
  t.bin_dir = ctx().BIN_DIR;
  t.claude_config = ctx().CLAUDE_CONFIG;
  t.script = [](const std::string& name) { return script(name); };
  t.sf_launcher = [] { return sf_launcher(); };
  t.models = [] {
    vekra_reader::Stop stop;
    auto s = vekra_reader::setup(vekra_reader::SetupEnv::from_process(), stop);
    return vekra_reader::_ollama_models(s);
  };
  t.reader_model = env("VEKRA_READER_MODEL");
  t.has_node = [] { return core::process::which("node").has_value(); };
  return t;
}

}  // namespace bridge
