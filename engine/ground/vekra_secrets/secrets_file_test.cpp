/*
 * Runs SecretStore against real files on a fake Linux host and checks the bytes, modes and error
 * texts it leaves. Settings go into the FakeHost rather than the process environment, and the
 * tests work in fresh folders, so they share no state. Damaged and unwritable files are covered,
 * as are several processes writing at once.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/fs.h"
#include "tests/support/test_env.h"
#include "vekra_paths/fake_host.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_secrets {
namespace {

namespace fs = std::filesystem;
using vekra_paths::FakeHost;
using vekra_paths::Os;

// The -1 for a failed stat equals no real mode, so a missing file fails the comparison.
int mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

void put(const fs::path& p, const std::string& bytes, int mode) {
  // The temporary stream closes at the end of this statement, so the bytes are written before
  // chmod sets the exact mode, whatever the umask.
  std::ofstream(p, std::ios::binary) << bytes;
  ::chmod(p.c_str(), mode);
}

FakeHost file_host(const fs::path& data) {
  FakeHost h(Os::Linux);
  h.setenv("VEKRA_SECRETS_FILE", "1");
  h.setenv("VEKRA_DATA", data.string());
  return h;
}

TEST(SecretsFile, FirstWriteCreatesPrivateFoldersAndAnAsciiFile) {
  // Neither `a` nor `b` exists yet, so the first write has to create both.
  fs::path data = vekra_test::fresh_dir("sf") / "a" / "b";
  FakeHost h = file_host(data);
  SecretStore s(h);
  EXPECT_TRUE(s.secret_set("vekra-x", "caf\xC3\xA9 \xF0\x9F\x98\x80", "l"));
  EXPECT_TRUE(s.secret_set("vekra-y", "2", "l"));
  EXPECT_TRUE(s.secret_set("vekra-x", "3", "l"));
  EXPECT_EQ(mode_of(data), 0700);
  EXPECT_EQ(mode_of(data.parent_path()), 0700);
  EXPECT_EQ(mode_of(data / "secrets.json"), 0600);
  EXPECT_FALSE(fs::exists(data / "secrets.json.tmp"));
  EXPECT_EQ(core::fs::read_file(data / "secrets.json"), R"({"vekra-x": "3", "vekra-y": "2"})");
  EXPECT_TRUE(s.secret_set("vekra-x", "caf\xC3\xA9", "l"));
  EXPECT_EQ(core::fs::read_file(data / "secrets.json"), R"({"vekra-x": "caf\u00e9", "vekra-y": "2"})");
  EXPECT_EQ(s.secret_get("vekra-x"), "caf\xC3\xA9");
}

TEST(SecretsFile, AnOldWideTemporaryNeverHoldsTheSecrets) {
  fs::path data = vekra_test::fresh_dir("sf");
  put(data / "secrets.json.tmp", "old leftovers that are longer than the new text", 0644);
  FakeHost h = file_host(data);
  SecretStore s(h);
  EXPECT_TRUE(s.secret_set("vekra-x", "v", "l"));
  EXPECT_FALSE(fs::exists(data / "secrets.json.tmp"));
  EXPECT_EQ(mode_of(data / "secrets.json"), 0600);
  EXPECT_EQ(core::fs::read_file(data / "secrets.json"), R"({"vekra-x": "v"})");
}

TEST(SecretsFile, EmptyDataVariableMeansTheAppDataFolder) {
  fs::path xdg = vekra_test::fresh_dir("xdg");
  FakeHost h(Os::Linux);
  // An empty value must count as unset, or the path would not fall back to the app data folder.
  h.setenv("VEKRA_DATA", "");
  h.setenv("XDG_DATA_HOME", xdg.string());
  SecretStore s(h);
  EXPECT_EQ(s.linux_file(), (xdg / "Vekra" / "secrets.json").string());
}

TEST(SecretsFile, DamagedFileIsMovedAsideNotDropped) {
  // Three kinds of damage: a string cut off before its end, a byte that is not valid UTF-8, and
  // valid JSON that is an array instead of an object.
  const std::string bad[] = {"{\"vekra-a\": \"kept", "{\"vekra-a\": \"\xff\"}", "[1, 2]"};
  for (const auto& content : bad) {
    fs::path data = vekra_test::fresh_dir("sf");
    put(data / "secrets.json", content, 0644);
    FakeHost h = file_host(data);
    SecretStore s(h);
    EXPECT_EQ(s.linux_file_read(), core::Json::object());
    EXPECT_EQ(s.secret_get("vekra-a"), std::nullopt);
    s.secret_delete("vekra-a");
    EXPECT_EQ(core::fs::read_file(data / "secrets.json"), content) << "delete leaves it unchanged";

    // The set succeeds and still leaves a message, which tells where the old content went; the
    // next clean write empties it.
    EXPECT_TRUE(s.secret_set("vekra-b", "new", "l"));
    EXPECT_NE(s.last_error().find("secrets.json.broken"), std::string::npos) << s.last_error();
    EXPECT_EQ(core::fs::read_file(data / "secrets.json.broken"), content);
    EXPECT_EQ(mode_of(data / "secrets.json.broken"), 0600);
    EXPECT_EQ(s.linux_file_read(), (core::Json{{"vekra-b", "new"}}));
    EXPECT_TRUE(s.secret_set("vekra-c", "next", "l"));
    EXPECT_EQ(s.last_error(), "");
  }
}

TEST(SecretsFile, WriteFailureNamesThePathAndReason) {
  fs::path base = vekra_test::fresh_dir("sf");
  // mkdir reports EEXIST for this plain file, which make_private_dirs accepts, so the error arises
  // only when a later step uses a path beneath it.
  put(base / "data", "a file where the folder should be", 0644);
  FakeHost h = file_host(base / "data");
  SecretStore s(h);
  EXPECT_FALSE(s.secret_set("vekra-a", "v", "l"));
  const std::string want = "Vekra cannot write " + (base / "data" / "secrets.json").string() + ": ";
  EXPECT_EQ(s.last_error().substr(0, want.size()), want) << s.last_error();
  EXPECT_GT(s.last_error().size(), want.size());
  s.secret_delete("vekra-a");  // failures of a delete are not reported
}

TEST(SecretsFile, ConcurrentWritersLoseNoUpdates) {
  fs::path data = vekra_test::fresh_dir("sf");
  constexpr int kProcs = 4, kEach = 15;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    // Real processes are needed, as the lock guards against other processes. Each child writes its
    // own 15 names, so one lost update leaves fewer than 60 entries.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FakeHost h = file_host(data);
      SecretStore s(h);
      bool ok = true;
      for (int i = 0; i < kEach; ++i)
        ok = s.secret_set("vekra-" + std::to_string(p) + "-" + std::to_string(i), "v", "l") && ok;
      // _exit ends the child without running the exit handlers or flushing the buffers it
      // inherited from the test program.
      _exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int st = 0;
    waitpid(k, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  FakeHost h = file_host(data);
  EXPECT_EQ(SecretStore(h).linux_file_read().size(), static_cast<size_t>(kProcs * kEach));
}

}  // namespace
}  // namespace vekra_secrets
