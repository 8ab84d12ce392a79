/*
 * Checks the folder rules against a FakeHost, so the Windows, Linux and macOS branches all run on
 * one machine without touching its disk or environment. A test sets variables, folders and file
 * contents on the fake, calls a rule and compares the answer. For default_folders and user_folders
 * it often compares the variables left behind too, because those functions also write to the
 * environment that child processes inherit. Where such leftovers would change the next answer,
 * each case in a table gets a fresh fake.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "vekra_paths/fake_host.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_paths {
namespace {

TEST(AppDataDir, EachPlatformWithItsVariableSetEmptyOrAbsent) {
  struct Case {
    Os os;
    const char* var;
    // nullopt leaves the variable unset, while "" sets it to an empty value. Both must lead to the
    // folder under home, because env_value treats an empty value as absent.
    std::optional<std::string> value;
    std::string want;
  };
  const Case cases[] = {
      {Os::Windows, "APPDATA", "D:\\Roam", "D:\\Roam\\Vekra"},
      {Os::Windows, "APPDATA", "", "C:\\Users\\u\\AppData\\Roaming\\Vekra"},
      {Os::Windows, "APPDATA", std::nullopt, "C:\\Users\\u\\AppData\\Roaming\\Vekra"},
      {Os::Linux, "XDG_DATA_HOME", "/x/data", "/x/data/Vekra"},
      {Os::Linux, "XDG_DATA_HOME", "", "/home/u/.local/share/Vekra"},
      {Os::Linux, "XDG_DATA_HOME", std::nullopt, "/home/u/.local/share/Vekra"},
      {Os::Mac, "XDG_DATA_HOME", "/ignored", "/Users/u/Library/Application Support/Vekra"},
  };
  for (const auto& c : cases) {
    FakeHost h(c.os);
    if (c.value) h.setenv(c.var, *c.value);
    EXPECT_EQ(app_data_dir(h), c.want) << c.var << "=" << c.value.value_or("(absent)");
  }
}

// inside_app turns backslashes into slashes before it searches for the marker, but compares
// letters exactly, so "contents" does not match "Contents".
TEST(InsideApp, BundleMarkerWithBackslashesCountsButLetterCaseMatters) {
  FakeHost mac(Os::Mac);
  EXPECT_TRUE(inside_app("/Applications/Y.app/Contents/Resources/engine", mac));
  EXPECT_TRUE(inside_app("/Applications/Y.app\\Contents\\Resources\\engine", mac));
  EXPECT_FALSE(inside_app("/Applications/Y.app/contents/Resources/engine", mac));
  EXPECT_FALSE(inside_app("/opt/vekra/engine", mac));
  // A relative engine folder is taken from the working folder.
  mac.cwd_ = "/Applications/Y.app/Contents/Resources";
  EXPECT_TRUE(inside_app("engine", mac));
}

// Outside the bundle the crawls folder defaults to "runs" beside the engine, and the data folder
// to "_app" inside the crawls folder. Setting VEKRA_RUNS alone therefore moves both.
TEST(DefaultFolders, OutsideTheBundle) {
  FakeHost h(Os::Linux);
  auto [runs, data] = default_folders("/opt/e", h);
  EXPECT_EQ(runs, "/opt/e/runs");
  EXPECT_EQ(data, "/opt/e/runs/_app");
  // Outside the bundle default_folders writes a variable only to replace a relative value, and
  // here none is set.
  EXPECT_TRUE(h.env.empty()) << "the environment is not changed";

  h.setenv("VEKRA_RUNS", "/r");
  h.setenv("VEKRA_DATA", "");  // set but empty counts as unset
  std::tie(runs, data) = default_folders("/opt/e", h);
  EXPECT_EQ(runs, "/r");
  EXPECT_EQ(data, "/r/_app");

  h.setenv("VEKRA_DATA", "/d");
  EXPECT_EQ(default_folders("/opt/e", h), std::make_pair(std::string("/r"), std::string("/d")));
}

// The folders of the `vekra` tool are the desktop program's, in the user's
// data folder, never beside the program; both go into the environment for
// the engines it starts. Without a home folder (and no variable naming a
// folder), or with a crawls folder that is a file, a sentence instead.
TEST(UserFolders, TheDesktopFoldersOrASentence) {
  // One starting state of the machine and the expected result. An empty `problem` means that both
  // folders must be found.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::set<std::string> dirs, files;
    std::map<std::string, std::string> contents;
    std::string runs, data, problem;
  };
  // With this sentence both folders come back empty, since user_folders returns before it fills
  // them in. The wording is the Linux one because the fake below is a Linux machine.
  const std::string no_home =
      "HOME or VEKRA_RUNS must be set: the crawls go to the crawls folder in ~/.local/share/Vekra, or to the folder "
      "VEKRA_RUNS names";
  // With VEKRA_RUNS set, user_folders hands over to default_folders, so /r gives the data folder
  // /r/_app. Without it the data folder is settled first and the crawls folder follows from it, so
  // VEKRA_DATA=/d gives /d/runs.
  const Case cases[] = {
      {"nothing set",
       {{"HOME", "/home/u"}},
       {},
       {},
       {},
       "/home/u/.local/share/Vekra/runs",
       "/home/u/.local/share/Vekra",
       ""},
      {"the crawls folder location.json chose",
       {{"HOME", "/home/u"}},
       {"/big/crawls"},
       {},
       {{"/home/u/.local/share/Vekra/location.json", R"({"runs": "/big/crawls"})"}},
       "/big/crawls",
       "/home/u/.local/share/Vekra",
       ""},
      {"a chosen folder that is gone",
       {{"HOME", "/home/u"}},
       {},
       {},
       {{"/home/u/.local/share/Vekra/location.json", R"({"runs": "/big/crawls"})"}},
       "/home/u/.local/share/Vekra/runs",
       "/home/u/.local/share/Vekra",
       ""},
      {"XDG_DATA_HOME without HOME", {{"XDG_DATA_HOME", "/x"}}, {}, {}, {}, "/x/Vekra/runs", "/x/Vekra", ""},
      {"VEKRA_DATA alone", {{"VEKRA_DATA", "/d"}}, {}, {}, {}, "/d/runs", "/d", ""},
      {"VEKRA_RUNS alone", {{"VEKRA_RUNS", "/r"}}, {}, {}, {}, "/r", "/r/_app", ""},
      {"no home", {}, {}, {}, {}, "", "", no_home},
      {"an empty HOME", {{"HOME", ""}, {"VEKRA_RUNS", ""}}, {}, {}, {}, "", "", no_home},
      {"VEKRA_RUNS a file",
       {{"VEKRA_RUNS", "/r"}},
       {},
       {"/r"},
       {},
       "",
       "",
       "the crawls folder /r (VEKRA_RUNS) is a file, not a folder: set VEKRA_RUNS to a folder"},
      {"the default crawls folder a file",
       {{"HOME", "/home/u"}},
       {},
       {"/home/u/.local/share/Vekra/runs"},
       {},
       "",
       "",
       "the crawls folder /home/u/.local/share/Vekra/runs is a file, not a folder: set VEKRA_RUNS to a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake is needed for each case: a successful call sets VEKRA_RUNS, which would send
    // the next case down the other branch.
    FakeHost h(Os::Linux);
    // HOME only decides here whether user_folders reports a problem. The path itself comes from
    // the fake's home(), which is /home/u whatever HOME says.
    for (const auto& [k, v] : c.env) h.setenv(k, v);
    h.dirs = c.dirs;
    // A path listed here but not in `dirs` exists without being a folder, which is the state
    // user_folders must refuse.
    h.files = c.files;
    h.contents = c.contents;
    const UserFolders f = user_folders("/opt/e", h);
    EXPECT_EQ(f.runs, c.runs);
    EXPECT_EQ(f.data, c.data);
    EXPECT_EQ(f.problem, c.problem);
    // The variables are written only on success; both failures return earlier.
    if (c.problem.empty()) {
      EXPECT_EQ(h.getenv("VEKRA_RUNS"), c.runs);
      EXPECT_EQ(h.getenv("VEKRA_DATA"), c.data);
    }
    EXPECT_TRUE(h.dirs == c.dirs) << "nothing is created";
  }
}

TEST(DefaultFolders, RelativeFoldersBecomeAbsoluteForEveryProcess) {
  // Child engines run in another working folder: the variables are made
  // absolute against this one, so they all mean the same folders.
  FakeHost h(Os::Linux);  // working folder /work
  // "runs" is joined to the working folder /work, and the result is written back because the
  // variable was the source of the relative path.
  h.setenv("VEKRA_RUNS", "runs");
  auto [runs, data] = default_folders("/opt/e", h);
  EXPECT_EQ(runs, "/work/runs");
  EXPECT_EQ(data, "/work/runs/_app");
  EXPECT_EQ(h.getenv("VEKRA_RUNS"), "/work/runs");
  // The data folder was derived from /work/runs and is already absolute, so there is nothing to
  // write back.
  EXPECT_FALSE(h.getenv("VEKRA_DATA"));
  h.setenv("VEKRA_DATA", "state/data");
  std::tie(runs, data) = default_folders("/opt/e", h);
  EXPECT_EQ(data, "/work/state/data");
  EXPECT_EQ(h.getenv("VEKRA_DATA"), "/work/state/data");
  // Absolute ones are left as they are.
  h.setenv("VEKRA_RUNS", "/r");
  EXPECT_EQ(default_folders("/opt/e", h).first, "/r");
  EXPECT_EQ(h.getenv("VEKRA_RUNS"), "/r");
}

TEST(DefaultFolders, OutsideTheBundleAGivenDataFolderBringsItsChosenCrawlsFolder) {
  FakeHost h(Os::Linux);
  // The folder must be in `dirs`, since a recorded crawls folder counts only when it is there.
  h.dirs.insert("/chosen");
  h.contents["/data/location.json"] = R"({"runs": "/chosen"})";
  // The record already exists at this point, but outside the bundle it is looked up only through
  // VEKRA_DATA.
  EXPECT_EQ(default_folders("/opt/e", h).first, "/opt/e/runs") << "no data folder given: the engine's own";
  h.setenv("VEKRA_DATA", "/data");
  EXPECT_EQ(default_folders("/opt/e", h), std::make_pair(std::string("/chosen"), std::string("/data")));
  EXPECT_FALSE(h.getenv("VEKRA_RUNS")) << "children read the record themselves";
  // This folder is not in `dirs`, so the record is passed over and the crawls folder falls back to
  // the one beside the engine.
  h.contents["/data/location.json"] = R"({"runs": "/unplugged"})";
  EXPECT_EQ(default_folders("/opt/e", h).first, "/opt/e/runs");
  h.contents["/data/location.json"] = R"({"runs": "/chosen"})";
  h.setenv("VEKRA_RUNS", "/r");
  EXPECT_EQ(default_folders("/opt/e", h).first, "/r") << "the variable wins";
}

// The path ends in the marker inside_app looks for, which sends default_folders down its bundle
// branch.
const std::string BUNDLE = "/Applications/Vekra.app/Contents/Resources/engine";
// What app_data_dir gives for the fake Mac, whose home is /Users/u.
const std::string MAC_DATA = "/Users/u/Library/Application Support/Vekra";

TEST(DefaultFolders, InsideTheBundleVariablesWinAndLocationIsNotRead) {
  FakeHost h(Os::Mac);
  h.setenv("VEKRA_RUNS", "/nowhere/runs");  // need not exist
  h.dirs.insert("/chosen");
  // The record names a folder that is there, so it would be chosen if it were read. Getting
  // /nowhere/runs shows that the variable is asked first.
  h.contents[MAC_DATA + "/location.json"] = R"({"runs": "/chosen"})";
  auto [runs, data] = default_folders(BUNDLE, h);
  EXPECT_EQ(runs, "/nowhere/runs");
  EXPECT_EQ(data, MAC_DATA);
  EXPECT_EQ(h.getenv("VEKRA_DATA"), MAC_DATA);
  EXPECT_EQ(h.getenv("VEKRA_RUNS"), "/nowhere/runs");
}

// Two tests of the same variable differ here. env_value counts an empty value as unset, so the
// default data folder is returned, but the write-back asks getenv, which reports the empty value
// as present and leaves it alone.
TEST(DefaultFolders, InsideTheBundleAnEmptyDataVariableStaysEmpty) {
  FakeHost h(Os::Mac);
  h.setenv("VEKRA_DATA", "");
  auto [runs, data] = default_folders(BUNDLE, h);
  EXPECT_EQ(data, MAC_DATA);
  EXPECT_EQ(runs, MAC_DATA + "/runs");
  EXPECT_EQ(h.getenv("VEKRA_DATA"), "") << "present, so not overwritten";
  EXPECT_EQ(h.getenv("VEKRA_RUNS"), MAC_DATA + "/runs");
}

TEST(DefaultFolders, InsideTheBundleLocationFileChoosesTheCrawlsFolder) {
  struct Case {
    std::optional<std::string> file;
    bool chosen;
  };
  // The record is used only if its bytes are valid UTF-8, it parses as a JSON object, and "runs"
  // is a non-empty string naming an existing folder. The case with the \xff byte names a good
  // folder, yet the bad byte in another member rejects the whole record.
  const Case cases[] = {
      {R"({"runs": "/chosen", "other": 1})", true},
      {R"({"runs": "/removed"})", false},
      {R"({"runs": ""})", false},
      {R"({"runs": null})", false},
      {R"({"runs": false})", false},
      {R"({"runs": 5})", false},
      {R"({})", false},
      {R"(["/chosen"])", false},
      {"{\"runs\": \"/chosen", false},
      {"{\"runs\": \"/chosen\", \"x\": \"\xff\"}", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    FakeHost h(Os::Mac);
    h.setenv("VEKRA_DATA", "/data");
    h.dirs.insert("/chosen");
    if (c.file) h.contents["/data/location.json"] = *c.file;
    auto [runs, data] = default_folders(BUNDLE, h);
    EXPECT_EQ(runs, c.chosen ? "/chosen" : "/data/runs") << c.file.value_or("(no file)");
    EXPECT_EQ(data, "/data");
    // Inside the bundle the result is exported whether it came from the record or from the
    // default.
    EXPECT_EQ(h.getenv("VEKRA_RUNS"), runs);
  }
}

TEST(DownloadsDir, TheVariableWinsOnlyWhenAskedAndNotEmpty) {
  FakeHost h(Os::Mac);
  // The folder is not in `dirs`: the variable's value is returned without a check that it exists.
  h.setenv("VEKRA_DOWNLOADS", "/does/not/exist");
  EXPECT_EQ(downloads_dir(true, h), "/does/not/exist");
  EXPECT_EQ(downloads_dir(false, h), "/Users/u/Downloads");
  h.setenv("VEKRA_DOWNLOADS", "");
  EXPECT_EQ(downloads_dir(true, h), "/Users/u/Downloads");
  EXPECT_TRUE(h.runs.empty());
}

TEST(DownloadsDir, WindowsRegistryValueIsExpandedAndMustExist) {
  FakeHost h(Os::Windows);
  h.setenv("USERPROFILE", "C:\\Users\\u");
  h.registry = "%USERPROFILE%\\Downloads";
  EXPECT_EQ(downloads_dir(true, h), "C:\\Users\\u\\Downloads") << "fallback, folder missing";
  // The lower-case name still finds USERPROFILE because the fake ignores case on Windows.
  h.registry = "%userprofile%\\Stuff";
  h.dirs.insert("C:\\Users\\u\\Stuff");
  EXPECT_EQ(downloads_dir(true, h), "C:\\Users\\u\\Stuff");
  h.registry.reset();
  EXPECT_EQ(downloads_dir(true, h), "C:\\Users\\u\\Downloads");
}

TEST(ExpandEnvRefs, UnsetReferencesStayAsWritten) {
  FakeHost h(Os::Windows);
  h.setenv("A", "x");
  // %A% becomes x both times, while %B% has no value and is copied back with its percent signs.
  EXPECT_EQ(expand_env_refs("%A%\\%B%\\%A%", h), "x\\%B%\\x");
  EXPECT_EQ(expand_env_refs("100%", h), "100%");
  // The first two percent signs enclose an empty name and are copied back. The scan goes on at
  // "A%", where a single sign has no partner, so A is not expanded.
  EXPECT_EQ(expand_env_refs("%%A%", h), "%%A%");
}

// A run that ended normally with status 0, nothing on standard error and no time-out.
Ran printed(const std::string& out) { return Ran{0, out, "", false}; }

TEST(DownloadsDir, LinuxAsksXdgUserDirWithAFiveSecondLimit) {
  FakeHost h(Os::Linux);
  // The program is placed only in the second folder, so finding it shows that the search goes past
  // the first.
  h.setenv("PATH", "/bin:/usr/bin");
  h.executables.insert("/usr/bin/xdg-user-dir");
  // The home folder is listed so that the answer "/home/u" is refused for being the home folder,
  // not for being missing.
  h.dirs = {"/home/u", "/home/u/Dl"};
  struct Case {
    std::function<Ran(const FakeRun&)> runner;
    std::string want;
  };
  // The output is stripped, then must be non-empty, differ from home and name a folder. The
  // timed-out case prints a good folder and is still refused.
  const Case cases[] = {
      {[](const FakeRun&) { return printed("  /home/u/Dl\n"); }, "/home/u/Dl"},
      {[](const FakeRun&) { return Ran{3, "/home/u/Dl\n", "", false}; }, "/home/u/Dl"},  // status ignored
      {[](const FakeRun&) { return printed("/home/u\n"); }, "/home/u/Downloads"},
      {[](const FakeRun&) { return printed("/home/u/nope\n"); }, "/home/u/Downloads"},
      {[](const FakeRun&) { return printed("   \n"); }, "/home/u/Downloads"},
      {[](const FakeRun&) { return Ran{-9, "/home/u/Dl", "", true}; }, "/home/u/Downloads"},
      {nullptr, "/home/u/Downloads"},  // cannot be started
  };
  for (const auto& c : cases) {
    h.runs.clear();
    // A null runner makes the fake's run() throw; downloads_dir catches that and falls back.
    h.runner = c.runner;
    EXPECT_EQ(downloads_dir(true, h), c.want);
    // An ASSERT, because the lines below index runs[0]. The count is one even when the start
    // fails, as the fake records the run first.
    ASSERT_EQ(h.runs.size(), 1u);
    EXPECT_EQ(h.runs[0].argv, (std::vector<std::string>{"/usr/bin/xdg-user-dir", "DOWNLOAD"}));
    EXPECT_EQ(h.runs[0].timeout, 5.0);
  }
  h.executables.clear();
  h.runs.clear();
  EXPECT_EQ(downloads_dir(true, h), "/home/u/Downloads");
  EXPECT_TRUE(h.runs.empty()) << "not on the search path: not run";
}

// A separator already at the end is not doubled, and an absolute second path replaces the first.
// On Windows a forward slash counts as a separator too, so "C:\a/" gets no backslash.
TEST(Join, SeparatorsPerPlatform) {
  EXPECT_EQ(join(Os::Linux, "/a", "b"), "/a/b");
  EXPECT_EQ(join(Os::Linux, "/a/", "b"), "/a/b");
  EXPECT_EQ(join(Os::Linux, "/a", "/b"), "/b");
  EXPECT_EQ(join(Os::Windows, "C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(join(Os::Windows, "C:\\a/", "b"), "C:\\a/b");
  EXPECT_EQ(join(Os::Windows, "C:\\a", "D:\\b"), "D:\\b");
}

}  // namespace
}  // namespace vekra_paths
