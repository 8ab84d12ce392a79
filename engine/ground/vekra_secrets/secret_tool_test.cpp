// The Linux back end against a real program run: a stand-in secret-tool on
// PATH that keeps each item as a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "core/fs.h"
#include "tests/support/test_env.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_secrets {
namespace {

namespace fs = std::filesystem;

// The loop keeps only the word after `item` as the key and drops the other arguments, so labels
// never reach the keyring folder. A missing item and a failing service both exit with 1; only the
// failing one writes to standard error.
const char* SCRIPT = R"(#!/bin/sh
cmd=$1; shift
item=""
while [ $# -gt 0 ]; do
  case "$1" in
    item) item=$2; shift ;;
  esac
  shift
done
if [ -n "$FAKE_KEYRING_FAIL" ]; then echo "Cannot autolaunch D-Bus without X11" >&2; exit 1; fi
case $cmd in
  store) cat > "$FAKE_KEYRING/$item" ;;
  lookup) [ -f "$FAKE_KEYRING/$item" ] || exit 1; cat "$FAKE_KEYRING/$item" ;;
  clear) rm -f "$FAKE_KEYRING/$item" ;;
esac
)";

class RealSecretTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder goes in front of the old PATH, so this script is found before an installed
    // secret-tool.
    fs::path bin = vekra_test::fresh_dir("bin");
    keyring_ = vekra_test::fresh_dir("keyring");
    std::ofstream(bin / "secret-tool") << SCRIPT;
    ::chmod((bin / "secret-tool").c_str(), 0755);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
    ::setenv("FAKE_KEYRING", keyring_.c_str(), 1);
    ::setenv("VEKRA_DATA", vekra_test::fresh_dir("data").c_str(), 1);
    ::unsetenv("FAKE_KEYRING_FAIL");
  }
  // Only PATH is put back; SetUp sets or clears the other variables afresh for each test.
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }
  fs::path secrets_file() const { return fs::path(std::getenv("VEKRA_DATA")) / "secrets.json"; }

  fs::path keyring_;
  std::string old_path_;
};

TEST_F(RealSecretTool, StoresLooksUpAndClears) {
  EXPECT_TRUE(secret_set("vekra-jira", "tok en", "Vekra Jira"));
  EXPECT_EQ(LAST_ERROR(), "");
  EXPECT_EQ(core::fs::read_file(keyring_ / "vekra-jira"), "tok en") << "the value alone on standard input";
  EXPECT_FALSE(fs::exists(secrets_file()));
  EXPECT_EQ(secret_get("vekra-jira"), "tok en");
  secret_delete("vekra-jira");
  EXPECT_FALSE(fs::exists(keyring_ / "vekra-jira"));
  EXPECT_EQ(secret_get("vekra-jira"), std::nullopt);
}

// The service fails first and then recovers. While it fails, the value lands in the file; the next
// set must reach the keyring and also remove the file's copy, or v1 would stay on disk beside v2.
TEST_F(RealSecretTool, FailingServiceKeepsSecretsInTheOwnerOnlyFile) {
  ::setenv("FAKE_KEYRING_FAIL", "1", 1);
  EXPECT_TRUE(secret_set("vekra-a", "v1", "l"));
  EXPECT_EQ(LAST_ERROR(), "");
  EXPECT_EQ(core::fs::read_file(secrets_file()), R"({"vekra-a": "v1"})");
  struct stat st {};
  // A failure here returns before the unsetenv below, which is why SetUp clears that variable too.
  ASSERT_EQ(::stat(secrets_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(secret_get("vekra-a"), "v1");
  ::unsetenv("FAKE_KEYRING_FAIL");
  EXPECT_TRUE(secret_set("vekra-a", "v2", "l"));
  EXPECT_EQ(core::fs::read_file(secrets_file()), "{}") << "the stale copy is gone";
  // The file is already `{}` here, so v2 can only come from the keyring.
  EXPECT_EQ(secret_get("vekra-a"), "v2");
}

}  // namespace
}  // namespace vekra_secrets
