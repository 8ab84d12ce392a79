// An SFTP server of the test's own: /usr/sbin/sshd started as the test's
// child on a free 127.0.0.1 port with a config, host key and authorized
// keys made for it in a fresh folder (the system's sshd and its files are
// never touched). internal-sftp serves a jail folder as "/" and starts in
// its "home" folder; the user running the tests logs in with the client
// keys made here (one without and one with the passphrase "pp"), and
// password logins are offered (the test user's password is never known, so
// they are refused).
//
// sshd chroots only into a folder whose every parent is owned by root and
// writable by no one else, so the server's folder is a fresh one under
// /run (root's, 0755), wherever the source and build trees lie (a clone
// under /tmp included); every parent of the jail is checked as sshd checks
// it. usable() says why the server cannot run (not root, no sshd, a parent
// sshd would refuse) and the tests skip then. sshd also needs its
// privilege-separation folder /run/sshd, made here when missing.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace vekra_test {

class Sshd {
 public:
  Sshd() {
    namespace fs = std::filesystem;
    if (geteuid() != 0) {
      why_ = "sshd chroots only when the tests run as root";
      return;
    }
    if (!fs::exists("/usr/sbin/sshd")) {
      why_ = "no /usr/sbin/sshd (scripts/deps installs openssh-server)";
      return;
    }
    const fs::path base = "/run";
    std::string tmpl = (base / "vekra-test-sshd-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      why_ = "cannot make a folder in " + base.string();
      return;
    }
    dir_ = tmpl;
    fs::create_directories(jail() / "home");
    fs::permissions(jail(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    if (const std::string bad = unsafe_parent(jail()); !bad.empty()) {
      why_ = "sshd refuses the chroot jail " + jail().string() + ": " + bad;
      return;
    }
    std::error_code ec;
    fs::create_directories("/run/sshd", ec);
    keygen(dir_ / "host", "");
    keygen(dir_ / "client", "");
    keygen(dir_ / "client_pp", "pp");
    core::fs::write_atomic(dir_ / "authorized_keys",
                           core::fs::read_file(dir_ / "client.pub") + core::fs::read_file(dir_ / "client_pp.pub"));
    port_ = free_port();
    const std::string config = "Port " + std::to_string(port_) +
                               "\n"
                               "ListenAddress 127.0.0.1\n"
                               "HostKey " +
                               (dir_ / "host").string() +
                               "\n"
                               "PidFile none\n"
                               "AuthorizedKeysFile " +
                               (dir_ / "authorized_keys").string() +
                               "\n"
                               "StrictModes no\n"
                               "UsePAM no\n"
                               "PermitRootLogin yes\n"
                               "PasswordAuthentication yes\n"
                               "KbdInteractiveAuthentication no\n"
                               "ChrootDirectory " +
                               jail().string() +
                               "\n"
                               "ForceCommand internal-sftp -d /home\n"
                               "Subsystem sftp internal-sftp\n"
                               "LogLevel VERBOSE\n";
    core::fs::write_atomic(dir_ / "sshd_config", config);
    std::vector<std::string> args = {
        "/usr/sbin/sshd", "-D", "-f", (dir_ / "sshd_config").string(), "-E", (dir_ / "sshd.log").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = 0;
      why_ = "sshd did not start";
      return;
    }
    for (int i = 0; i < 200 && !accepts(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!accepts()) why_ = "sshd did not listen: " + log();
  }
  ~Sshd() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  // Empty when the server runs, else why it does not.
  const std::string& usable() const { return why_; }
  int port() const { return port_; }
  std::filesystem::path jail() const { return dir_ / "jail"; }
  std::filesystem::path home() const { return jail() / "home"; }
  std::filesystem::path key(bool with_passphrase = false) const {
    return dir_ / (with_passphrase ? "client_pp" : "client");
  }
  // The host key's fingerprint as ssh-keygen -lf -E sha256 shows it.
  std::string fingerprint() const {
    core::process::Options o;
    o.argv = {"/usr/bin/ssh-keygen", "-lf", (dir_ / "host.pub").string(), "-E", "sha256"};
    const auto r = core::process::run(o);
    const auto fields = core::text::split(r.out, " ");
    return fields.size() > 1 ? fields[1] : "";
  }
  std::string log() const { return core::fs::try_read(dir_ / "sshd.log").value_or(""); }
  // How many logins the server accepted or refused so far.
  int logins() const {
    int n = 0;
    for (const auto& l : core::text::splitlines(log()))
      if (l.find("Accepted ") != std::string::npos || l.find("Failed ") != std::string::npos) ++n;
    return n;
  }

 private:
  // The first of the jail and its parents that sshd refuses as a chroot
  // component (not root's, or writable by its group or by others), said as
  // a sentence; "" when there is none.
  static std::string unsafe_parent(const std::filesystem::path& jail) {
    for (std::filesystem::path p = jail;; p = p.parent_path()) {
      struct stat st {};
      if (::stat(p.c_str(), &st) != 0) return "cannot read " + p.string();
      if (st.st_uid != 0) return p.string() + " is not owned by root";
      if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return p.string() + " is writable by others than root";
      if (p == p.parent_path()) return "";
    }
  }
  static void keygen(const std::filesystem::path& file, const std::string& passphrase) {
    core::process::Options o;
    o.argv = {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", "vekra-test", "-f", file.string()};
    core::process::run(o);
  }
  static int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
  }
  bool accepts() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }

  std::filesystem::path dir_;
  std::string why_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace vekra_test
