// An FTP and FTPS server for tests: pyftpdlib (python3-pyftpdlib) on
// 127.0.0.1 and a free port, serving a folder to user "u" with password
// "pw", over TLS (control and data connections both required) when given a
// certificate. The server is the test's child, ended when the stand-in goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/fs.h"
#include "tests/farm/pki.h"

extern char** environ;

namespace vekra_test {

inline const char* FTPD_SCRIPT = R"(import logging, sys
logging.basicConfig(level=logging.WARNING)
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler, TLS_DTPHandler
from pyftpdlib.servers import FTPServer
# pyftpdlib closes a data connection that is readable before the transfer
# command, but a client starts its TLS handshake on a protected data
# connection as soon as it connects: let the handshake be read.
readable = TLS_DTPHandler.readable
TLS_DTPHandler.readable = lambda self: True if self._ssl_accepting else readable(self)
port_file, root, user, password = sys.argv[1:5]
a = DummyAuthorizer()
a.add_user(user, password, root, perm='elradfmwMT')
h = FTPHandler
if len(sys.argv) > 5:
    h = TLS_FTPHandler
    h.certfile, h.keyfile = sys.argv[5], sys.argv[6]
    h.tls_control_required = True
    h.tls_data_required = True
h.authorizer = a
s = FTPServer(('127.0.0.1', 0), h)
open(port_file + '.tmp', 'w').write(str(s.socket.getsockname()[1]))
import os
os.rename(port_file + '.tmp', port_file)
s.serve_forever()
)";

class FtpStandIn {
 public:
  // Its script and port file go into `dir`.
  FtpStandIn(const std::filesystem::path& root, const std::filesystem::path& dir,
             const farm::CertFiles* tls = nullptr) {
    core::fs::write_atomic(dir / "ftpd.py", FTPD_SCRIPT);
    const std::string port_file = (dir / "port").string();
    std::vector<std::string> args = {
        "/usr/bin/python3", (dir / "ftpd.py").string(), port_file, root.string(), "u", "pw"};
    if (tls) {
      args.push_back(tls->cert.string());
      args.push_back(tls->key.string());
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    for (int i = 0; i < 600 && pid_ && !std::filesystem::exists(port_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (auto p = core::fs::try_read(port_file)) port_ = std::stoi(*p);
  }
  ~FtpStandIn() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace vekra_test
