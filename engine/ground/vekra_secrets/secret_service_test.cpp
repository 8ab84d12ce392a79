// The Linux back end against a real Secret Service: gnome-keyring on a
// private session bus, unlocked with a test password.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/process.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_secrets {
namespace {

namespace fs = std::filesystem;

TEST(SecretService, InsideSession) {
  if (!std::getenv("VEKRA_KEYRING_SESSION")) GTEST_SKIP() << "run by RealKeyring inside a private bus";
  fs::path file = fs::path(std::getenv("VEKRA_DATA")) / "secrets.json";
  EXPECT_TRUE(secret_set("vekra-test-item", "  s3cret value \"q\"  ", "Vekra test"));
  EXPECT_EQ(LAST_ERROR(), "");
  EXPECT_EQ(secret_get("vekra-test-item"), "s3cret value \"q\"");
  EXPECT_FALSE(fs::exists(file)) << "kept in the Secret Service, not the file";
  secret_delete("vekra-test-item");
  EXPECT_EQ(secret_get("vekra-test-item"), std::nullopt);
}

TEST(SecretService, RealKeyring) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
    if (!vekra_paths::find_program(tool)) GTEST_SKIP() << tool << " is not installed";
  core::process::Options o;
  o.argv = {"dbus-run-session", "--", "sh", "-c",
            "printf test-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$@\"",
            "sh", fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=SecretService.InsideSession"};
  o.env["VEKRA_KEYRING_SESSION"] = "1";
  o.merge_stderr = true;
  o.timeout = 60;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vekra_secrets
