/*
 * Checks the shared context that reinit builds and what is derived from it: folders, item names,
 * entry paths, the data lock, fixed tables and platform choices. Tests that depend on environment
 * variables set them before calling reinit, because the context takes its values then and the free
 * functions answer from the context it left. The platform test needs no reinit: it passes a fake
 * host or an Os value straight to the functions.
 */
#include "app/bridge/base/base.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/bridge/base/constants.h"
#include "app/bridge/jobs/test_support.h"
#include "vekra_paths/fake_host.h"

namespace fs = std::filesystem;
using bridge_test::EnvVar;

TEST(Base, FoldersFromTheEnvironmentAndDefaults) {
  auto root = vekra_test::fresh_dir("base");
  EnvVar runs("VEKRA_RUNS", (root / "deep" / "runs").string());
  EnvVar data("VEKRA_DATA", "");  // empty counts as unset
  EnvVar jira("VEKRA_JIRA_ITEM", "");
  auto& c = bridge::reinit({});
  EXPECT_EQ(c.RUNS, (root / "deep" / "runs").string());
  EXPECT_TRUE(fs::is_directory(c.RUNS));  // created with its parents
  // With VEKRA_DATA empty, the data folder becomes _app inside the crawls folder.
  EXPECT_EQ(c.DATA, (root / "deep" / "runs" / "_app").string());
  EXPECT_EQ(c.JIRA_ITEM, "vekra-jira");
  EXPECT_EQ(c.UPLOAD_ITEM, "vekra-upload");
  EXPECT_EQ(c.WHERE_SAY.at("local"), "");
  EXPECT_NE(c.WHERE_SAY.at("drive").find("this PC"), std::string::npos);
  EXPECT_EQ(c.BIN_DIR, std::string(std::getenv("HOME")) + "/.local/bin");
  // The test program runs from the build tree: a development build.
  EXPECT_FALSE(c.delivered);
  EXPECT_TRUE(c.SELF_INO.has_value());
  // Two levels up from the program: /a/b/engine gives /a.
  EXPECT_EQ(c.HOME, fs::path(c.SELF).parent_path().parent_path().string());
  EXPECT_TRUE(c.JOB.empty());
}

TEST(Base, UnwritableCrawlsFolderDoesNotStopTheLoad) {
  // No folder can be created under /proc, even by root, so reinit must keep the path without one.
  EnvVar runs("VEKRA_RUNS", "/proc/vekra-no-such/runs");
  EnvVar items("VEKRA_UPLOAD_ITEM", "other-upload");
  auto& c = bridge::reinit({});
  EXPECT_EQ(c.RUNS, "/proc/vekra-no-such/runs");
  EXPECT_EQ(c.UPLOAD_ITEM, "other-upload");
}

TEST(Base, EntryPathsAndModules) {
  auto& c = bridge::reinit({.self = "", .launcher = "/opt/x/vekra-engine", .modules = {"vekra_checks"}});
  EXPECT_EQ(bridge::launcher(), "/opt/x/vekra-engine");
  EXPECT_EQ(bridge::script("vekra_render"), "vekra_render");
  EXPECT_EQ(bridge::script("/some/where/vekra_render"), "vekra_render");
  EXPECT_TRUE(bridge::has_module("vekra_checks"));
  EXPECT_FALSE(bridge::has_module("vekra_render"));
  // A second reinit drops the launcher given above, so launcher() falls back to the program's own
  // path.
  auto& d = bridge::reinit({});
  EXPECT_EQ(bridge::launcher(), d.SELF);
  (void)c;
}

TEST(Base, DataLockIsAFileInTheDataFolder) {
  auto root = vekra_test::fresh_dir("lock");
  EnvVar data("VEKRA_DATA", (root / "data").string());
  bridge::reinit({});
  bridge::data_lock a("follow");
  EXPECT_EQ(a.path(), (root / "data" / ".follow.lock").string());
  EXPECT_FALSE(fs::exists(root / "data"));  // making the guard touches nothing
  a.lock();
  EXPECT_TRUE(fs::exists(a.path()));
  // This attempt comes from the same process, so the lock must also exclude a second handle here,
  // not just other processes.
  auto other = core::fs::FileLock::try_acquire(a.path());
  EXPECT_FALSE(other.has_value());
  a.unlock();
  EXPECT_TRUE(core::fs::FileLock::try_acquire(a.path()).has_value());
}

TEST(Base, Constants) {
  EXPECT_EQ(bridge::AGENT_KEYS.front(), "vekrabot");
  EXPECT_EQ(bridge::AGENT_KEYS.back(), "custom");
  // Adding a word means raising the array's declared size and this count together.
  EXPECT_EQ(bridge::SUB_WORDS.size(), 56u);
  EXPECT_EQ(bridge::STOPW.size(), 35u);
  EXPECT_EQ(bridge::QUIET_S[0].second, 900);
}

TEST(Base, PlatformDecisions) {
  using vekra_paths::FakeHost;
  using vekra_paths::Os;
  FakeHost win(Os::Windows), lin(Os::Linux), mac(Os::Mac);
  EXPECT_EQ(bridge::bin_dir(win), "C:\\Users\\u\\Vekra\\bin");  // LocalAppData unset
  // Replaces only the base folder: \Vekra\bin is still appended, while VEKRA_BIN_DIR below is
  // taken whole.
  win.setenv("LocalAppData", "D:\\Local");
  EXPECT_EQ(bridge::bin_dir(win), "D:\\Local\\Vekra\\bin");
  EXPECT_EQ(bridge::bin_dir(lin), "/home/u/.local/bin");
  EXPECT_EQ(bridge::bin_dir(mac), "/usr/local/bin");
  mac.setenv("VEKRA_BIN_DIR", "/opt/bin");
  EXPECT_EQ(bridge::bin_dir(mac), "/opt/bin");
  EXPECT_EQ(bridge::where_say(Os::Mac).at("cloud").find("this PC"), std::string::npos);
  for (Os os : {Os::Windows, Os::Linux}) {
    auto say = bridge::where_say(os);
    EXPECT_EQ(say.at("network").find("this Mac"), std::string::npos);
    EXPECT_NE(say.at("network").find("Keep crawls on this PC"), std::string::npos);
  }
}
