// The launcher, the Claude Desktop entry and the tools status. The launcher
// runs for real under dash with a stand-in engine program; the Windows and
// macOS branches run over a fake host and a fake registry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"
#include "vekra_paths/fake_host.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_paths::Os;

// Checks the launcher, the quoting rules, the Windows Path edit, the Claude Desktop config and the
// status report. Most tests build a ToolsSetup with setup_in() over a fresh folder, call the
// bridge functions directly and compare files and JSON exactly; the last one runs the engine
// program and steers it through environment variables. refusal() turns an ExitRequest into its
// sentence and gives an empty string when nothing was thrown, so one comparison covers both
// outcomes; other exceptions pass through and fail the test.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
    return "";
  } catch (const core::ExitRequest& e) {
    return e.what();
  }
}

// Creates only the runs folder, which cli_install needs for its staging file; the launcher and
// config folders are left for the code under test to make. The probes, the host and win_path stay
// unset.
bridge::ToolsSetup setup_in(const fs::path& base, const std::string& runs_name = "runs") {
  bridge::ToolsSetup t;
  t.os = Os::Linux;
  t.runs = (base / runs_name).string();
  fs::create_directories(t.runs);
  t.data = (base / "data").string();
  // The blank in "bin dir" means that each launcher and snippet made from this setup has to quote
  // the program's path.
  t.py = (base / "bin dir" / "engine").string();
  t.bin_dir = (base / "local" / "bin").string();
  t.claude_config = (base / "config" / "Claude" / "claude_desktop_config.json").string();
  // Script names stand for themselves, so the expected texts can say vekra_cli and vekra_mcp
  // without a path.
  t.script = [](const std::string& n) { return n; };
  return t;
}

// A stand-in engine program: prints each argument on its own line between
// brackets, then VEKRA_RUNS.
void standin_program(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path)
      << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\nprintf 'RUNS=[%s]\\n' \"$VEKRA_RUNS\"\n";
  fs::permissions(path, fs::perms(0755));
}

TEST(Launcher, PassesArgumentsUnchangedWhateverTheFolderNames) {
  struct Case {
    const char* name;
    std::string runs;
  } cases[] = {
      {"a plain folder", "runs"},
      {"a blank", "my runs"},
      {"a command substitution", "runs $(echo X >&2)"},
      {"quotes of both kinds and a backquote", "it's \"here\" `echo Y >&2`"},
      {"a percent and a dollar", "100% $HOME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh folder, so a launcher left by the case before cannot make this
    // one pass.
    const fs::path base = vekra_test::fresh_dir("launcher");
    bridge::ToolsSetup t = setup_in(base, c.runs);
    standin_program(t.py);
    Json st = bridge::tools("cli-install", t);
    EXPECT_EQ(st["cli"], (Json{{"installed", true}, {"path", t.bin_dir + "/vekra"}, {"current", true}}));
    // The staging file must be gone once the install has succeeded.
    EXPECT_FALSE(fs::exists(fs::path(t.runs) / ".vekra-cli"));
    EXPECT_EQ(fs::status(t.bin_dir + "/vekra").permissions() & fs::perms::all, fs::perms(0755));
    core::process::Options o;
    o.argv = {"dash", t.bin_dir + "/vekra", "a", "b c", "$x", "", "d\"e"};
    // With no value from the caller, the launcher has to supply the crawls folder itself, and the
    // RUNS line below shows which one it took.
    o.env["VEKRA_RUNS"] = std::nullopt;
    auto r = core::process::run(o);
    EXPECT_EQ(r.code, 0);
    // The substitutions in the folder names write X and Y to the error output, so an empty one
    // proves that the shell ran neither.
    EXPECT_EQ(r.err, "");
    // The first bracket is the script name that the launcher puts before the caller's arguments;
    // the empty argument and the literal $x have to arrive as they were given.
    EXPECT_EQ(r.out, "[vekra_cli]\n[a]\n[b c]\n[$x]\n[]\n[d\"e]\nRUNS=[" + t.runs + "]\n");
    // The caller's own crawls folder wins.
    o.env["VEKRA_RUNS"] = "/elsewhere";
    r = core::process::run(o);
    EXPECT_NE(r.out.find("RUNS=[/elsewhere]"), std::string::npos) << r.out;
  }
}

// Walks one launcher through absent, installed, outdated, foreign and removed, then through the
// refusals. The steps build on each other, so their order matters.
TEST(Launcher, StatesAndRefusals) {
  const fs::path base = vekra_test::fresh_dir("launcher-states");
  bridge::ToolsSetup t = setup_in(base);
  EXPECT_EQ(bridge::cli_state(t), (Json{{"installed", false}, {"path", t.bin_dir + "/vekra"}, {"current", false}}));
  bridge::cli_remove(t);  // nothing there: nothing to do
  bridge::cli_install(t);
  bridge::cli_install(t);  // again: replaced
  EXPECT_EQ(bridge::cli_state(t)["current"], true);
  // A different runs path changes the text cli_script makes, so the file on disk still counts as
  // installed but no longer as current.
  bridge::ToolsSetup moved = t;
  moved.runs = (base / "moved").string();
  EXPECT_EQ(bridge::cli_state(moved)["installed"], true);
  EXPECT_EQ(bridge::cli_state(moved)["current"], false);
  // This text lacks the word vekra_cli, so the file counts as not installed. cli_remove goes by
  // the path alone and still deletes it.
  core::fs::write_atomic(t.bin_dir + "/vekra", "#!/bin/sh\necho someone else's\n");
  EXPECT_EQ(bridge::cli_state(t)["installed"], false);
  bridge::cli_remove(t);
  EXPECT_FALSE(fs::exists(t.bin_dir + "/vekra"));

  // A place Vekra may not write in: Linux says so, macOS asks for the
  // administrator's password through osascript.
  t.bin_dir = "/sys/vekra-bin";
  EXPECT_EQ(refusal([&] { bridge::cli_install(t); }), "not installed: Vekra cannot write in /sys/vekra-bin");
  // The refusal is thrown after the staging file was written, so this checks the cleanup on the
  // failing path.
  EXPECT_FALSE(fs::exists(fs::path(t.runs) / ".vekra-cli"));
  // The macOS branch tries the plain copy first as well, so the same unwritable folder is what
  // leads it to the prompt.
  vekra_paths::FakeHost mac(Os::Mac);
  t.os = Os::Mac;
  t.host = &mac;
  int code = 1;
  std::string err;
  // code and err are captured by reference; assigning them below changes the answer of the next
  // prompt.
  mac.runner = [&](const vekra_paths::FakeRun&) { return vekra_paths::Ran{code, "", err}; };
  // Code 1 with an empty error output selects the default sentence of admin_said.
  EXPECT_EQ(refusal([&] { bridge::cli_install(t); }), "not installed: the password was not given");
  ASSERT_EQ(mac.runs.size(), 1u);
  const std::string staging = t.runs + "/.vekra-cli";
  // The prompt gets a single shell command; && stops it at the first step that fails, so chmod
  // does not run after a failed copy.
  EXPECT_EQ(mac.runs[0].argv,
            (std::vector<std::string>{"osascript", "-e",
                                      "do shell script \"mkdir -p '/sys/vekra-bin' && cp '" + staging +
                                          "' '/sys/vekra-bin/vekra' && chmod 755 '/sys/vekra-bin/vekra'\" with "
                                          "administrator privileges"}));
  // The blanks and the line end around the message have to be stripped from the sentence the user
  // sees.
  err = "  User canceled. (-128)\n";
  EXPECT_EQ(refusal([&] { bridge::cli_install(t); }), "not installed: User canceled. (-128)");
  code = 0;
  // Code 0 from the prompt is taken as success. The fake copies nothing, so only the lack of a
  // refusal is checked here.
  EXPECT_EQ(refusal([&] { bridge::cli_install(t); }), "");
  EXPECT_FALSE(fs::exists(staging));
}

// Needs no files: the texts depend only on the fields set here, so the Windows and macOS forms can
// be checked on another system.
TEST(Launcher, TextForEachSystem) {
  bridge::ToolsSetup t;
  t.script = [](const std::string& n) { return n; };
  t.os = Os::Windows;
  // The "%" checks the doubling: "100% runs" has to stand in the batch file as "100%% runs".
  t.runs = "C:\\Users\\u\\100% runs";
  t.py = "C:\\Program Files\\Vekra\\engine\\vekra-engine.exe";
  EXPECT_EQ(bridge::cli_script(t),
            "@echo off\r\n"
            "rem vekra: the command line of Vekra SEO Platform, installed from its Settings. `vekra --help` lists the "
            "commands.\r\n"
            "if not defined VEKRA_RUNS set \"VEKRA_RUNS=C:\\Users\\u\\100%% runs\"\r\n"
            "\"C:\\Program Files\\Vekra\\engine\\vekra-engine.exe\" \"vekra_cli\" %*\r\n");
  t.bin_dir = "C:\\Users\\u\\AppData\\Local\\Vekra\\bin";
  EXPECT_EQ(bridge::launcher_path(t), "C:\\Users\\u\\AppData\\Local\\Vekra\\bin\\vekra.cmd");
  t.os = Os::Mac;
  // Only the runs path holds a blank, so it alone is quoted below; the program's path consists of
  // plain characters and stays bare.
  t.runs = "/Users/u/Vekra runs";
  t.py = "/Applications/Vekra.app/Contents/Resources/engine/bin/vekra-engine";
  EXPECT_EQ(bridge::cli_script(t),
            "#!/bin/sh\n"
            "# vekra: the command line of Vekra SEO Platform, installed from its Settings. `vekra --help` lists the "
            "commands.\n"
            "[ -n \"$VEKRA_RUNS\" ] || VEKRA_RUNS='/Users/u/Vekra runs'\n"
            "export VEKRA_RUNS\n"
            "exec /Applications/Vekra.app/Contents/Resources/engine/bin/vekra-engine vekra_cli \"$@\"\n");
}

// Both functions get the same inputs, which shows where the rules part. A single quote means
// nothing to the Windows rule, so it's stays bare there. The bytes of an accented letter are
// outside the plain set of the POSIX rule and bring quotes, but not on the Windows side.
TEST(Quoting, BothRules) {
  struct Case {
    std::string in, posix, windows;
  } cases[] = {
      {"", "''", "\"\""},
      {"/a/b-c_d.e:f@g%h+i=j,k", "/a/b-c_d.e:f@g%h+i=j,k", "/a/b-c_d.e:f@g%h+i=j,k"},
      {"my runs", "'my runs'", "\"my runs\""},
      {"it's", "'it'\"'\"'s'", "it's"},
      {"C:\\a b\\", "'C:\\a b\\'", "\"C:\\a b\\\\\""},
      {"a\\\"b", "'a\\\"b'", "a\\\\\\\"b"},
      {"tab\there", "'tab\there'", "\"tab\there\""},
      {"caf\u00e9", "'caf\u00e9'", "caf\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(bridge::quote_posix(c.in), c.posix);
    // The row with a backslash before a double quote has no blank, so the Windows form escapes
    // without enclosing: one backslash and a quote become three backslashes and a quote.
    EXPECT_EQ(bridge::quote_windows(c.in), c.windows);
  }
}

// Keeps the Path in memory; no value means that the user has none yet. The two counters let a test
// tell a write of the same text from no write at all.
struct FakeRegistry : bridge::WinUserPath {
  std::optional<std::pair<std::string, bool>> value;
  int writes = 0, broadcasts = 0;
  std::optional<std::pair<std::string, bool>> read() override { return value; }
  void write(const std::string& text, bool expandable) override {
    value = {text, expandable};
    ++writes;
  }
  void broadcast() override { ++broadcasts; }
};

// Each case gives the Path before and after one call. Letter case and trailing backslashes must
// not matter, while a leading space or an unexpanded reference makes a different folder, so there
// the folder is added again.
TEST(WinPath, AddsTheFolderOnce) {
  const std::string bin = "C:\\Users\\u\\AppData\\Local\\Vekra\\bin";
  struct Case {
    const char* name;
    std::optional<std::pair<std::string, bool>> before;
    std::optional<std::pair<std::string, bool>> after;  // nullopt: left alone
  } cases[] = {
      {"no Path yet", std::nullopt, std::pair{bin, true}},
      {"a Path ending in a semicolon", std::pair{std::string("C:\\x;"), false}, std::pair{"C:\\x;" + bin, false}},
      {"already there in other letters with a backslash",
       std::pair{"C:\\x;C:\\USERS\\u\\AppData\\Local\\Vekra\\bin\\\\", true}, std::nullopt},
      {"a leading space is another folder", std::pair{"C:\\x; " + bin, true},
       std::pair{"C:\\x; " + bin + ";" + bin, true}},
      {"a reference is not expanded", std::pair{std::string("%LOCALAPPDATA%\\Vekra\\bin"), true},
       std::pair{"%LOCALAPPDATA%\\Vekra\\bin;" + bin, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry reg;
    reg.value = c.before;
    bridge::win_path_add(reg, bin);
    // The broadcast goes with the write: one of each when the Path changes, none when the folder
    // is already listed.
    EXPECT_EQ(reg.writes, c.after ? 1 : 0);
    EXPECT_EQ(reg.broadcasts, c.after ? 1 : 0);
    if (c.after) {
      EXPECT_EQ(reg.value, c.after);
    }
  }
  // A Windows install writes the batch file and adds the folder to PATH.
  const fs::path base = vekra_test::fresh_dir("launcher-win");
  bridge::ToolsSetup t = setup_in(base);
  t.os = Os::Windows;
  t.bin_dir = (base / "bin").string();
  FakeRegistry reg;
  t.win_path = &reg;
  bridge::cli_install(t);
  bridge::cli_install(t);
  // The second install finds the folder that the first one added, so the count stays at one.
  EXPECT_EQ(reg.writes, 1);
  // Where a backslash is not a path separator, the joined launcher path can be one file name with
  // a backslash in it, so either spelling counts.
  EXPECT_TRUE(fs::exists(base / "bin" / "vekra.cmd") || fs::exists(t.bin_dir + "\\vekra.cmd"));
}

// The steps share one config file and its backup, and each expectation rests on the step before.
TEST(ClaudeConfig, KeepsWhatIsThereAndBacksItUp) {
  const fs::path base = vekra_test::fresh_dir("claude");
  bridge::ToolsSetup t = setup_in(base);
  const fs::path cfg = t.claude_config, backup = t.claude_config + ".before-vekra";
  // Removing without a file writes one with an empty list, no backup.
  Json st = bridge::tools("claude-remove", t);
  EXPECT_EQ(core::fs::read_file(cfg), "{\n  \"mcpServers\": {}\n}");
  EXPECT_FALSE(fs::exists(backup));
  // "present" is true because the removal created the config's folder in order to write the file.
  EXPECT_EQ(st["claude"], (Json{{"added", false}, {"config", t.claude_config}, {"present", true}}));

  // The name holds one accented letter as raw text and one as a JSON escape; after the rewrite
  // both have to be escapes for the same letter.
  const std::string before =
      "{\"theme\": \"dark\", \"mcpServers\": {\"other\": {\"command\": \"x\"}}, \"name\": \"Caf\u00e9 \\u00e9\"}";
  core::fs::write_atomic(cfg, before);
  st = bridge::tools("claude-add", t);
  EXPECT_EQ(st["claude"]["added"], true);
  EXPECT_EQ(core::fs::read_file(backup), before);
  const std::string added = core::fs::read_file(cfg);
  EXPECT_NE(added.find("\"name\": \"Caf\\u00e9 \\u00e9\""), std::string::npos) << added;
  // Python's json reads it back with every member in its place.
  core::process::Options o;
  o.argv = {"python3", "-c",
            "import json, sys\nd = json.load(open(sys.argv[1], encoding='utf-8'))\n"
            "print(json.dumps([list(d), list(d['mcpServers']), d['mcpServers']['vekra'], d['name']]))\n",
            cfg.string()};
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(core::json::parse(r.out),
            (Json::array({Json::array({"theme", "mcpServers", "name"}), Json::array({"other", "vekra"}),
                          bridge::mcp_entry(t), "Caf\u00e9 \u00e9"})));
  bridge::tools("claude-add", t);
  // The second add backs up the file as the first add left it, so the backup now equals `added`
  // and no longer `before`.
  EXPECT_EQ(core::fs::read_file(backup), added);
  bridge::tools("claude-remove", t);
  // Removing takes out just the vekra member; the other server stays.
  EXPECT_EQ(core::json::parse(core::fs::read_file(cfg))["mcpServers"], (Json{{"other", {{"command", "x"}}}}));

  // A file that is no JSON object is left as it is, and reads as not added.
  for (const std::string bad : {"{broken", "[1, 2]", "{\"mcpServers\": [1]}"}) {
    SCOPED_TRACE(bad);
    core::fs::write_atomic(cfg, bad);
    const std::string kept = core::fs::read_file(backup);
    // Only the first text has its full sentence checked: the other two compare with an empty
    // prefix, which matches any string. The check after this one is what proves that they are
    // refused.
    EXPECT_TRUE(refusal([&] { bridge::tools("claude-add", t); })
                    .starts_with(bad == "{broken"
                                     ? "Claude Desktop's config file is not valid JSON; it was left as it is: "
                                     : ""));
    EXPECT_NE(refusal([&] { bridge::tools("claude-add", t); }), "");
    EXPECT_EQ(core::fs::read_file(cfg), bad);
    // An unchanged backup shows that the refusal came before the copy, not only before the write.
    EXPECT_EQ(core::fs::read_file(backup), kept);
    // The status has to be reported even though the config cannot be used.
    EXPECT_EQ(bridge::tools("status", t)["claude"]["added"], false);
  }
}

TEST(ToolsStatus, SnippetsAndTheLocalModels) {
  const fs::path base = vekra_test::fresh_dir("tools-status");
  bridge::ToolsSetup t = setup_in(base);
  // With the probes unset, the report has to fall back to null, a stopped model server and no
  // node.
  const Json st = bridge::tools("status", t);
  EXPECT_EQ(st["screamingfrog"], nullptr);
  EXPECT_EQ(
      st["entry"],
      (Json{{"command", t.py}, {"args", {"vekra_mcp"}}, {"env", {{"VEKRA_RUNS", t.runs}, {"VEKRA_DATA", t.data}}}}));
  // The runs path holds only plain characters and stays bare, while the blank in "bin dir" puts
  // quotes around the program.
  EXPECT_EQ(st["claude_code"], "claude mcp add vekra -e VEKRA_RUNS=" + t.runs + " -- '" + t.py + "' vekra_mcp");
  EXPECT_EQ(st["codex"], "codex mcp add vekra --env VEKRA_RUNS=" + t.runs + " -- '" + t.py + "' vekra_mcp");
  EXPECT_EQ(core::json::parse(st["snippet"].get<std::string>()), (Json{{"mcpServers", {{"vekra", st["entry"]}}}}));
  EXPECT_EQ(st["ollama"], (Json{{"running", false},
                                {"models", Json::array()},
                                {"reader", nullptr},
                                {"embed", nullptr},
                                {"wants", "qwen3.5:9b"},
                                {"wants_embed", "nomic-embed-text"}}));
  EXPECT_EQ(st["node"], false);

  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::optional<std::string> chosen;
    Json reader, embed;
  } cases[] = {
      {"the third reading model, the second embedding model tagged",
       {"Zeta", "qwen3:14b", "nomic-embed-text:latest"},
       std::nullopt,
       "qwen3:14b",
       "nomic-embed-text:latest"},
      {"the first in the list's order wins", {"mistral:instruct", "gemma3:27b"}, std::nullopt, "gemma3:27b", nullptr},
      {"the user's choice, installed or not", {"gemma3:27b"}, "mine:7b", "mine:7b", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json o = bridge::ollama_status(c.installed, c.chosen);
    EXPECT_EQ(o["running"], true);
    EXPECT_EQ(o["reader"], c.reader);
    EXPECT_EQ(o["embed"], c.embed);
    // The sort goes by bytes, so "Zeta" comes before the names in small letters.
    auto sorted = c.installed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(o["models"], sorted);
  }
  // With no server the reader is null even if the user has chosen a model.
  EXPECT_EQ(bridge::ollama_status(std::nullopt, "mine:7b")["reader"], nullptr);
}

TEST(ToolsStatus, TheEngineWordAsTheShellRunsIt) {
  // A loopback model server, a fake node on PATH and the launcher folder in
  // the test's home.
  vekra_test::farm::TestServer tags;
  tags.on("/api/tags", [](vekra_test::farm::Exchange& ex) {
    ex.respond(200, R"({"models": [{"name": "qwen3:14b", "size": 1}, {"name": "b"}]})",
               {{"Content-Type", "application/json"}});
  });
  const fs::path base = vekra_test::fresh_dir("tools-word");
  const fs::path path_dir = base / "path";
  fs::create_directories(path_dir);
  std::ofstream(path_dir / "node") << "#!/bin/sh\n";
  fs::permissions(path_dir / "node", fs::perms(0755));
  fs::create_directories(base / "runs");
  core::process::Options o;
  // Goes through the engine's own `tools` word, so tools_setup() fills the settings from the
  // variables set below instead of from setup_in().
  o.argv = {vekra_test::engine_bin(), "tools", "cli-install"};
  o.env["VEKRA_RUNS"] = (base / "runs").string();
  o.env["VEKRA_DATA"] = (base / "data").string();
  o.env["VEKRA_BIN_DIR"] = (base / "bin").string();
  o.env["VEKRA_CLAUDE_CONFIG"] = (base / "claude.json").string();
  o.env["VEKRA_TEST_READER_BASE"] = tags.url("127.0.0.1", "");
  o.env["PATH"] = path_dir.string() + ":/usr/bin:/bin";
  o.timeout = 60;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  Json st = core::json::parse(r.out);
  EXPECT_EQ(st["cli"], (Json{{"installed", true}, {"path", (base / "bin" / "vekra").string()}, {"current", true}}));
  EXPECT_EQ(st["ollama"]["running"], true);
  // The server lists qwen3:14b first; the report has to sort the names.
  EXPECT_EQ(st["ollama"]["models"], Json::array({"b", "qwen3:14b"}));
  EXPECT_EQ(st["ollama"]["reader"], "qwen3:14b");
  EXPECT_EQ(st["node"], true);
  EXPECT_EQ(st["claude"]["added"], false);
  // With a PATH that holds no node, the engine still finds one in the
  // user's tool folders, which it adds to PATH: here the node that the test
  // places in its own home's ~/.local/bin. (Whether a machine without any
  // node answers false would rest on the machine's /usr/local/bin.)
  const fs::path home = base / "home";
  fs::create_directories(home / ".local" / "bin");
  std::ofstream(home / ".local" / "bin" / "node") << "#!/bin/sh\n";
  fs::permissions(home / ".local" / "bin" / "node", fs::perms(0755));
  // Keeps the runs, data and launcher folders of the first run, so this status must find the
  // launcher written there still current.
  o.argv = {vekra_test::engine_bin(), "tools", "status"};
  o.env["VEKRA_TEST_READER_BASE"] = std::nullopt;
  o.env["HOME"] = home.string();
  // This PATH leads nowhere, so a node that is found has to come from the folders the engine adds.
  o.env["PATH"] = "/nonexistent";
  r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  st = core::json::parse(r.out);
  EXPECT_EQ(st["cli"]["current"], true);
  EXPECT_EQ(st["node"], true);
}

}  // namespace
