// Engine location, the crawls folder and answer commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include "src/core/engine.h"
#include "src/core/test_support.h"

namespace fs = std::filesystem;
using namespace shell_test;

// Pure path arithmetic in the first half: with VEKRA_HOME set, locate returns before it looks at
// any file.
TEST(Engine, LocationInDevelopmentAndInstalledForms) {
  auto dir = vekra_test::fresh_dir("loc");
  auto dev = shell::locate({std::string("/src/tree"), "/x/vekra-shell", (dir / "Vekra").string()});
  EXPECT_TRUE(dev.dev);
  EXPECT_EQ(dev.engine_dir, "/src/tree");
  EXPECT_EQ(dev.engine_program, "/src/tree/build/bin/vekra-engine");
  // The data folder stays unset although app_data was given, because development mode returns
  // before reading it.
  EXPECT_FALSE(dev.data_dir);

  // With no engine program found in either place, locate falls back to the installed paths, so
  // this holds without an installation under /opt/vekra.
  auto inst = shell::locate({std::nullopt, "/opt/vekra/vekra-shell", (dir / "Vekra").string()});
  EXPECT_FALSE(inst.dev);
  EXPECT_EQ(inst.engine_dir, "/opt/vekra/engine");
  EXPECT_EQ(inst.engine_program, "/opt/vekra/engine/vekra-engine");
  EXPECT_EQ(inst.data_dir, (dir / "Vekra").string());
}

TEST(Engine, TheShellFindsItsEngineBesideItself) {
  // The build folder holds both programs side by side; the installed layout
  // has the engine's own folder.
  struct Case {
    const char* name;
    bool beside, in_folder;
    const char* dir;  // relative to the shell's folder
    const char* program;
  } cases[] = {
      {"build", true, false, "", "vekra-engine"},
      {"installed", false, true, "engine", "engine/vekra-engine"},
      {"both", true, true, "engine", "engine/vekra-engine"},
      {"neither", false, false, "engine", "engine/vekra-engine"},
  };
  for (const auto& c : cases) {
    auto dir = vekra_test::fresh_dir(std::string("beside-") + c.name);
    fs::create_directories(dir / "bin" / "engine");
    if (c.beside) std::ofstream(dir / "bin" / "vekra-engine") << "x";
    // The engine folder is still empty here, so fs::remove can delete it; these rows then run with
    // the folder itself missing, not just the program.
    if (!c.in_folder) fs::remove(dir / "bin" / "engine");
    else std::ofstream(dir / "bin" / "engine" / "vekra-engine") << "x";
    auto loc = shell::locate({std::nullopt, (dir / "bin" / "vekra-shell").string(), (dir / "Vekra").string()});
    EXPECT_FALSE(loc.dev) << c.name;
    // An empty dir stands for bin itself. It needs its own branch because joining a path with ""
    // appends a separator, and "bin/" would not equal "bin" as a string.
    EXPECT_EQ(loc.engine_dir, *c.dir ? (dir / "bin" / c.dir).string() : (dir / "bin").string()) << c.name;
    EXPECT_EQ(loc.engine_program, (dir / "bin" / c.program).string()) << c.name;
    EXPECT_EQ(loc.data_dir, (dir / "Vekra").string()) << c.name;
  }
}

// The move is a rename of the whole folder, so runs arrives inside the new one and the old name
// disappears. Both conditions guard existing data: a data folder already there is not replaced,
// and an old folder without runs stays where it is.
TEST(Engine, TheEarlierDataFolderMovesOnlyWhenItHoldsRunsAndTheNewOneIsMissing) {
  struct Case {
    bool old_runs, old_plain, new_exists, moved;
  } cases[] = {
      {true, false, false, true},
      {true, false, true, false},   // the data folder already exists
      {false, true, false, false},  // no runs inside the old folder
  };
  for (const auto& c : cases) {
    auto dir = vekra_test::fresh_dir("legacy");
    if (c.old_runs) fs::create_directories(dir / "SEO Tarnwick" / "runs");
    if (c.old_plain) fs::create_directories(dir / "SEO Tarnwick");
    if (c.new_exists) fs::create_directories(dir / "Vekra");
    shell::locate({std::nullopt, "/opt/v/vekra-shell", (dir / "Vekra").string()});
    // Looking for runs inside Vekra, not for Vekra itself, tells a move from the row where the
    // test made an empty Vekra beforehand.
    EXPECT_EQ(fs::exists(dir / "Vekra" / "runs"), c.moved);
    EXPECT_EQ(fs::exists(dir / "SEO Tarnwick"), !c.moved);
  }
}

// Only a JSON object whose "runs" is a string naming an existing folder is followed. The other
// rows each break one of these conditions, by a missing file, an absent folder, a number, an array
// or text that does not parse, and all end at DATA/runs without an error reaching the caller.
TEST(Engine, CrawlsFolderFromLocationFile) {
  auto data = vekra_test::fresh_dir("crawls");
  auto elsewhere = vekra_test::fresh_dir("elsewhere");
  struct Case {
    std::optional<std::string> file;
    std::string want;
  } cases[] = {
      {std::nullopt, (data / "runs").string()},
      {" {\"runs\": \"" + elsewhere.string() + "\"} \n", elsewhere.string()},
      {"{\"runs\": \"" + (data / "absent").string() + "\"}", (data / "runs").string()},
      {"{\"runs\": 5}", (data / "runs").string()},
      {"[\"" + elsewhere.string() + "\"]", (data / "runs").string()},
      {"not json", (data / "runs").string()},
  };
  for (const auto& c : cases) {
    // Removing the file first keeps the row without one independent of its place in the table.
    fs::remove(data / "location.json");
    if (c.file) std::ofstream(data / "location.json") << *c.file;
    EXPECT_EQ(shell::crawls_folder(data.string()), c.want) << c.file.value_or("(none)");
  }
}

TEST(Engine, DevelopmentModeLeavesTheEnvironmentAlone) {
  shell::Location loc = fake_location("/unused");
  // command_line decides by data_dir, not by dev: without a data folder it adds neither variable,
  // and the engine sees what the shell's own environment holds. One variable set and one unset
  // show both directions.
  loc.data_dir.reset();
  loc.dev = true;
  ::setenv("VEKRA_DATA", "/from/shell", 1);
  ::unsetenv("VEKRA_RUNS");
  auto a = shell::run_answer(loc, {"x"});
  ASSERT_TRUE(a.ok) << a.text;
  auto j = core::json::parse(a.text);
  EXPECT_EQ(j["data"], "/from/shell");
  EXPECT_TRUE(j["runs"].is_null());
}

// The exit code alone decides between result and error. On 0 the answer is standard output,
// untrimmed, so the JSON row keeps its final newline; otherwise it is standard error with its ends
// stripped, which leaves the space before "last line" because it is inside the text.
TEST(Engine, AnswerOutcomes) {
  auto dir = vekra_test::fresh_dir("answers");
  shell::Location loc = fake_location(dir);
  struct Case {
    const char* script;
    bool ok;
    std::string text;
  } cases[] = {
      {"exit 0", true, ""},                                               // empty output is a result
      {"err first\nerr  last line \nexit 3", false, "first\n last line"},  // stderr trimmed
      {"raw 61ff62\nexit 0", true, "a\xEF\xBF\xBD" "b"},                    // bad byte: U+FFFD
      {"out {\"ok\": false}\nexit 0", true, "{\"ok\": false}\n"},           // a failure inside the answer is an answer
      {"exit 1", false, ""},
  };
  for (const auto& c : cases) {
    ::setenv("FAKE_SCRIPT", write_script(dir, "s", c.script).c_str(), 1);
    auto a = shell::run_answer(loc, {"sites"});
    EXPECT_EQ(a.ok, c.ok) << c.script;
    EXPECT_EQ(a.text, c.text) << c.script;
  }
  ::unsetenv("FAKE_SCRIPT");

  // A program that cannot be started makes the process call throw; run_engine turns that into an
  // ordinary failed answer, so callers need no try block.
  shell::Location missing = loc;
  missing.engine_program = (dir / "no-engine").string();
  auto a = shell::run_answer(missing, {"sites"});
  EXPECT_FALSE(a.ok);
  // Only the prefix is compared, since the rest is the exception's own text.
  EXPECT_EQ(a.text.rfind("cannot start the engine: ", 0), 0u) << a.text;
}

TEST(Engine, OneMebibyteInAndOutAtOnceDoesNotDeadlock) {
  // The engine writes its whole answer before it reads its input: a shell
  // that wrote the body first would wait on a full pipe for ever.
  auto dir = vekra_test::fresh_dir("big");
  ::setenv("FAKE_SCRIPT", write_script(dir, "s", "big 1048576\nstdin\nexit 0").c_str(), 1);
  // 1 << 20 is 1048576 bytes, the same amount the script writes out, so both directions exceed a
  // usual pipe buffer.
  std::string body(1 << 20, 'i');
  auto a = shell::run_answer_with_input(fake_location(dir), {"store"}, body);
  ::unsetenv("FAKE_SCRIPT");
  // FAKE_SCRIPT is unset before this check because a failed ASSERT returns at once and would leave
  // it set for later tests in the process.
  ASSERT_TRUE(a.ok) << a.text;
  // The trailer is 15 bytes, so the expected total is 1048576 + 15 = 1048591; its number shows
  // that the whole body arrived.
  EXPECT_EQ(a.text.size(), (1u << 20) + std::string("\nstdin 1048576\n").size());
  EXPECT_TRUE(a.text.ends_with("\nstdin 1048576\n"));
}

// An empty body still has to end in end-of-file: an engine that reads its input to the end would
// otherwise wait, and run_answer_with_input would not return.
TEST(Engine, AnEmptyBodyStillClosesStandardInput) {
  auto dir = vekra_test::fresh_dir("empty-body");
  auto a = shell::run_answer_with_input(fake_location(dir), {"projects", "get"}, "");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(core::json::parse(a.text)["stdin"], "");
}
