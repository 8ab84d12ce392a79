/*
 * Checks browser lookup on fake hosts of each platform, and once on the real machine. A test sets
 * environment variables and the files, folders or executables that exist, then asks for the path,
 * channel, launch options and installed state, which must fit together. Much of it concerns
 * precedence: which browser wins when several are present, and what is answered when none is.
 */
#include <gtest/gtest.h>

#include "vekra_paths/fake_host.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_paths {
namespace {

using core::Json;

const std::string CHROME = "Google\\Chrome\\Application\\chrome.exe";
const std::string EDGE = "Microsoft\\Edge\\Application\\msedge.exe";

// Three distinct roots let a path in a result show which variable it came from.
FakeHost windows() {
  FakeHost h(Os::Windows);
  h.setenv("PROGRAMFILES", "C:\\PF");  // names match without regard to case
  h.setenv("ProgramFiles(x86)", "C:\\PF86");
  h.setenv("LocalAppData", "C:\\L");
  return h;
}

TEST(WindowsBrowsers, ChromeBeforeEdgeEachInRootOrder) {
  FakeHost h = windows();
  // An empty variable must count as unset: two roots remain, and two programs under two roots make
  // the four entries expected below.
  h.setenv("ProgramFiles(x86)", "");
  auto c = win_browsers(h);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0], (Browser{"C:\\PF\\" + CHROME, "chrome"}));
  EXPECT_EQ(c[1], (Browser{"C:\\L\\" + CHROME, "chrome"}));
  EXPECT_EQ(c[2], (Browser{"C:\\PF\\" + EDGE, "msedge"}));
  EXPECT_EQ(c[3], (Browser{"C:\\L\\" + EDGE, "msedge"}));
}

TEST(WindowsBrowsers, ChromeForTheUserWinsOverEdge) {
  FakeHost h = windows();
  // Edge sits in the first root and Chrome in the last, so a search that went root by root would
  // wrongly pick Edge.
  h.files = {"C:\\L\\" + CHROME, "C:\\PF\\" + EDGE};
  EXPECT_EQ(chrome_path(h), "C:\\L\\" + CHROME);
  EXPECT_EQ(chrome_channel(h), "chrome");
  EXPECT_EQ(chrome_launch(h), (Json{{"channel", "chrome"}}));
}

TEST(WindowsBrowsers, OnlyEdgeOrNothing) {
  FakeHost h = windows();
  h.files = {"C:\\PF86\\" + EDGE};
  h.dirs = {"C:\\PF\\" + CHROME};  // a folder is no program
  EXPECT_EQ(chrome_path(h), "C:\\PF86\\" + EDGE);
  EXPECT_EQ(chrome_channel(h), "msedge");
  EXPECT_EQ(chrome_launch(h), (Json{{"channel", "msedge"}}));
  EXPECT_TRUE(chrome_installed(h));
  h.files.clear();
  EXPECT_EQ(chrome_path(h), std::nullopt);
  // Without any browser the channel still falls back to "chrome"; only the path and the installed
  // test tell that nothing is there.
  EXPECT_EQ(chrome_channel(h), "chrome");
  EXPECT_FALSE(chrome_installed(h));
}

TEST(LinuxBrowsers, TableOrderNotSearchPathOrder) {
  FakeHost h(Os::Linux);
  h.setenv("PATH", "/a:/b");
  // Chromium is in the earlier PATH folder, but google-chrome-stable stands earlier in the table
  // and must win.
  h.executables = {"/a/chromium", "/b/google-chrome-stable"};
  EXPECT_EQ(chrome_path(h), "/b/google-chrome-stable");
  EXPECT_EQ(chrome_launch(h), (Json{{"channel", "chrome"}}));
}

TEST(LinuxBrowsers, ChromiumAloneIsGivenByPath) {
  FakeHost h(Os::Linux);
  h.setenv("PATH", "/usr/bin");
  h.executables = {"/usr/bin/chromium-browser"};
  EXPECT_EQ(chrome_path(h), "/usr/bin/chromium-browser");
  // The channel alone would name a browser that is not there, which is why the launch options
  // carry the path instead.
  EXPECT_EQ(chrome_channel(h), "chrome");
  EXPECT_EQ(chrome_launch(h), (Json{{"executable_path", "/usr/bin/chromium-browser"}}));
  EXPECT_TRUE(chrome_installed(h));
  h.executables.clear();
  EXPECT_EQ(chrome_path(h), std::nullopt);
  EXPECT_EQ(chrome_launch(h), (Json{{"channel", "chrome"}}));
  EXPECT_FALSE(chrome_installed(h));
}

TEST(MacBrowsers, UserApplicationsFolderCountsOnlyForInstalled) {
  FakeHost h(Os::Mac);
  // Only the user's own folder has the application: installed is true, yet there is no path and
  // the launch goes by channel.
  h.dirs = {"/Users/u/Applications/Google Chrome.app"};
  EXPECT_TRUE(chrome_installed(h));
  EXPECT_EQ(chrome_path(h), std::nullopt);
  EXPECT_EQ(chrome_launch(h), (Json{{"channel", "chrome"}}));
  h.dirs.clear();
  EXPECT_FALSE(chrome_installed(h));
  h.files = {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"};
  EXPECT_EQ(chrome_path(h), "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome");
}

TEST(BrowserTexts, PerPlatform) {
  EXPECT_EQ(chrome_missing(Os::Windows), "neither Google Chrome nor Microsoft Edge is installed on this computer");
  EXPECT_EQ(chrome_name(Os::Linux), "Google Chrome or Chromium");
  EXPECT_EQ(chrome_missing(Os::Mac), "Google Chrome is not installed on this computer");
  // The constant must agree with the function for the platform this test is built on.
  EXPECT_EQ(CHROME_NAME, chrome_name(OS));
}

TEST(RealBrowser, DebianChromiumIsFound) {
  if (!host().is_executable("/usr/bin/chromium")) GTEST_SKIP() << "no chromium on this machine";
  auto found = linux_browsers();
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(chrome_installed());
  EXPECT_TRUE(chrome_path().has_value());
  // Where Google Chrome is installed as well, it comes first and the launch uses its channel, so
  // the path is demanded only when a Chromium build leads the list.
  if (found.front().channel.empty()) {
    EXPECT_TRUE(chrome_launch().contains("executable_path"));
  }
}

}  // namespace
}  // namespace vekra_paths
