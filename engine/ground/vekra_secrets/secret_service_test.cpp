// The Linux back end against a real Secret Service: gnome-keyring on a
// private session bus, unlocked with a test password.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/fs.h"
#include "tests/support/test_env.h"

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

// A session bus whose Secret Service never comes up: the bus starts the
// service's program, which never takes its name, so every call of secret-tool
// waits for the bus to give up. The store asks it once, and reads the 18 items
// of a connections status from the file.
TEST(SecretService, InsideSilentBus) {
  if (!std::getenv("VEKRA_SILENT_BUS")) GTEST_SKIP() << "run by SilentKeyring inside a private bus";
  const fs::path file = fs::path(std::getenv("VEKRA_DATA")) / "secrets.json";
  std::ofstream(file) << R"({"vekra-item-3": "from-file"})";
  ::chmod(file.c_str(), 0600);
  for (int i = 0; i < 18; ++i) {
    const std::string item = "vekra-item-" + std::to_string(i);
    EXPECT_EQ(secret_get(item), i == 3 ? std::optional<std::string>("from-file") : std::nullopt) << item;
  }
  EXPECT_TRUE(secret_set("vekra-item-5", "kept", "Vekra test"));
  EXPECT_EQ(secret_get("vekra-item-5"), "kept");
  EXPECT_EQ(core::fs::read_file(std::getenv("VEKRA_CALLS")), "lookup\n") << "one call waited, none after it";
  EXPECT_EQ(keyring_note(), "The system keyring did not answer within 2 seconds, so Vekra keeps your keys in " +
                                file.string() + ", a file only you can read.");
}

TEST(SecretService, SilentKeyring) {
  for (const char* tool : {"dbus-run-session", "secret-tool", "sleep"})
    if (!vekra_paths::find_program(tool)) GTEST_SKIP() << tool << " is not installed";
  const fs::path dir = vekra_test::fresh_dir("silent-bus"), services = dir / "services", bin = dir / "bin";
  // The bus's socket needs a short folder (a unix socket's name has 108
  // bytes), which a long temporary folder of a build would not leave.
  std::string bus_dir = "/tmp/vekra-bus-XXXXXX";
  ASSERT_NE(::mkdtemp(bus_dir.data()), nullptr) << std::strerror(errno);
  struct Gone {
    std::string p;
    ~Gone() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } gone{bus_dir};
  fs::create_directories(services);
  fs::create_directories(bin);
  // The service's program outlives the probe, then ends on its own.
  std::ofstream(services / "org.freedesktop.secrets.service")
      << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" << *vekra_paths::find_program("sleep") << " 6\n";
  std::ofstream(dir / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
         "<listen>unix:tmpdir="
      << bus_dir << "</listen><servicedir>" << services.string()
      << "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
         "</policy></busconfig>\n";
  // secret-tool as installed, each call noted first.
  std::ofstream(bin / "secret-tool") << "#!/bin/sh\necho \"$1\" >> \"$VEKRA_CALLS\"\nexec "
                                     << *vekra_paths::find_program("secret-tool") << " \"$@\"\n";
  ::chmod((bin / "secret-tool").c_str(), 0755);
  core::process::Options o;
  o.argv = {"dbus-run-session", "--config-file=" + (dir / "bus.conf").string(), "--",
            fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=SecretService.InsideSilentBus"};
  o.env["VEKRA_SILENT_BUS"] = "1";
  o.env["VEKRA_CALLS"] = (dir / "calls").string();
  o.env["VEKRA_DATA"] = vekra_test::fresh_dir("silent-data").string();
  o.env["VEKRA_SECRETS_FILE"] = std::nullopt;
  o.env["PATH"] = bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  o.merge_stderr = true;
  o.timeout = 120;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vekra_secrets
