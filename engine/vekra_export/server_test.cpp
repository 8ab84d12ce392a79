// The export server over FTP and FTPS against pyftpdlib on 127.0.0.1, and
// a listener that never greets.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/fs.h"
#include "tests/farm/pki.h"
#include "tests/support/test_env.h"
#include "vekra_export/vekra_export.h"

// POSIX leaves this declaration to the program; posix_spawn below hands it on, so the child gets
// the test's environment.
extern char** environ;

namespace vekra_export {
namespace {

namespace fs = std::filesystem;

// The server takes port 0, so the system picks a free one. The number is written under another
// name and then renamed, so a reader that sees the port file finds it complete. A fifth and sixth
// argument, the certificate and its key, switch to TLS and require it for control and data alike.
const char* SCRIPT = R"(import logging, sys
logging.basicConfig(level=logging.WARNING)
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer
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

// pyftpdlib serving `root` to user "u" with password "pw", over TLS with
// the given certificate.
class FtpStandIn {
 public:
  explicit FtpStandIn(const fs::path& root, const vekra_test::farm::CertFiles* tls = nullptr) {
    const fs::path dir = vekra_test::fresh_dir("ftp-standin");
    core::fs::write_atomic(dir / "ftpd.py", SCRIPT);
    const std::string port_file = (dir / "port").string();
    std::vector<std::string> args = {
        "/usr/bin/python3", (dir / "ftpd.py").string(), port_file, root.string(), "u", "pw"};
    if (tls) {
      args.push_back(tls->cert.string());
      args.push_back(tls->key.string());
    }
    // The pointers lead into the strings of args, which must not change from here until the spawn.
    // posix_spawn finds the end of the list by the null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    // Waits up to 600 times 50 ms, 30 seconds, for the port file. A failed spawn has set pid_ to 0
    // and skips the wait.
    for (int i = 0; i < 600 && pid_ && !fs::exists(port_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // If the script never came up the port stays 0, which the tests assert against before they
    // connect.
    if (auto p = core::fs::try_read(port_file)) port_ = std::stoi(*p);
  }
  ~FtpStandIn() {
    // The test on pid_ matters, as kill with 0 would signal the test's own process group. waitpid
    // then collects the child, so no ended process is left behind.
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

// A server record as check and upload take it, with the port stored as text.
Json record(const std::string& protocol, int port, const std::string& folder, const std::string& host = "127.0.0.1") {
  return Json{{"protocol", protocol}, {"host", host},     {"port", std::to_string(port)},
              {"user", "u"},          {"password", "pw"}, {"folder", folder}};
}

// Returns the text of the Stop, or "no stop" when fn returns normally. Other exceptions go through
// and fail the test, so this also shows that check turns its failures into a Stop.
std::string stop_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Stop& e) {
    return e.what();
  }
  return "no stop";
}

TEST(ExportServer, CheckRefusesIncompleteRecordsWithoutConnecting) {
  const std::string want = "protocol, address and user are needed";
  // One record for each thing that can be wanting: a protocol in capitals, which matches no known
  // one, an empty user, no host, and nothing at all.
  for (const Json& s : {Json{{"protocol", "SFTP"}, {"host", "h"}, {"user", "u"}},
                        Json{{"protocol", "ftp"}, {"host", "h"}, {"user", ""}},
                        Json{{"protocol", "ftp"}, {"user", "u"}}, Json::object()})
    EXPECT_EQ(stop_of([&] { check(s); }), want) << s.dump();
  EXPECT_EQ(export_folder(Json{{"folder", "/"}}, FOLDER), "/Vekra exports");
  EXPECT_EQ(export_folder(Json{{"folder", "a/b//"}}, FOLDER), "a/b/Vekra exports");
  // With no folder in the record the path still starts with a slash.
  EXPECT_EQ(export_folder(Json::object(), OLD_FOLDER), "/SEO Tarnwick exports");
}

TEST(ExportServer, FtpCheckMakesTheFolderAndUploadSendsIntoIt) {
  const fs::path root = vekra_test::fresh_dir("ftp-root");
  FtpStandIn ftp(root);
  ASSERT_GT(ftp.port(), 0) << "pyftpdlib did not start";
  // The server shows its root folder as "/", so the absolute path lands below root, and the
  // doubled and trailing slashes make no folders.
  EXPECT_EQ(check(record("ftp", ftp.port(), "/a//b/")), Json::object());
  EXPECT_TRUE(fs::is_directory(root / "a" / "b"));

  // A wrong password: the host and the failure, never the password.
  Json bad = record("ftp", ftp.port(), "");
  // A word found nowhere else in the message, so the search below can tell whether the password
  // leaked into it.
  bad["password"] = "s3cret-word";
  const std::string refused = stop_of([&] { check(bad); });
  EXPECT_TRUE(refused.starts_with("127.0.0.1 did not accept: ")) << refused;
  EXPECT_EQ(refused.find("s3cret-word"), std::string::npos);

  // The legacy folder is renamed and the files land in the export folder.
  fs::create_directories(root / "SEO Tarnwick exports");
  // old.txt tells a renamed folder from a newly made one: it can only turn up beside the uploads
  // if the old folder itself was moved.
  core::fs::write_atomic(root / "SEO Tarnwick exports" / "old.txt", "old");
  const fs::path src = vekra_test::fresh_dir("ftp-src");
  // Long enough to be sent in several reads, and with a space in the name, which has to be encoded
  // in the address and come out plain on the server.
  core::fs::write_atomic(src / "a b.csv", std::string(200000, 'y'));
  core::fs::write_atomic(src / "c.txt", "c");
  Json files = Json::array({{{"name", "a b.csv"}, {"path", (src / "a b.csv").string()}, {"rows", 3}},
                            {{"name", "c.txt"}, {"path", (src / "c.txt").string()}}});
  Json sent = upload(files, record("ftp", ftp.port(), ""));
  EXPECT_EQ(sent[0]["remote"], "ftp://127.0.0.1/Vekra exports/a b.csv");
  // A member that upload does not know comes back with the entry.
  EXPECT_EQ(sent[0]["rows"], 3);
  EXPECT_EQ(core::fs::read_file(root / "Vekra exports" / "a b.csv"), std::string(200000, 'y'));
  EXPECT_EQ(core::fs::read_file(root / "Vekra exports" / "old.txt"), "old");
  EXPECT_FALSE(fs::exists(root / "SEO Tarnwick exports"));

  // Again, replacing a file; the rename is tried and refused quietly.
  core::fs::write_atomic(src / "c.txt", "new");
  // Now both folders exist, so the server refuses the rename. The upload must go on regardless,
  // and the old folder must still be there afterwards.
  fs::create_directories(root / "SEO Tarnwick exports");
  upload(files, record("ftp", ftp.port(), ""));
  EXPECT_EQ(core::fs::read_file(root / "Vekra exports" / "c.txt"), "new");
  EXPECT_TRUE(fs::is_directory(root / "SEO Tarnwick exports"));

  // A folder below the login folder, and an empty list.
  sent = upload(Json::array({files[1]}), record("ftp", ftp.port(), "sub/dir//"));
  // A folder without a leading slash is taken from the login folder, and its trailing slashes do
  // not show in the address.
  EXPECT_EQ(sent[0]["remote"], "ftp://127.0.0.1/sub/dir/Vekra exports/c.txt");
  EXPECT_TRUE(fs::exists(root / "sub" / "dir" / "Vekra exports" / "c.txt"));
  EXPECT_EQ(upload(Json::array(), record("ftp", ftp.port(), "empty")), Json::array());
  // An empty list still makes the export folder.
  EXPECT_TRUE(fs::is_directory(root / "empty" / "Vekra exports"));
}

TEST(ExportServer, FtpsWithTheServersAuthorityOnly) {
  vekra_test::farm::TestCa ca(vekra_test::fresh_dir("ftps-ca"));
  const auto cert = ca.issue("ftp", {"localhost"});
  const fs::path root = vekra_test::fresh_dir("ftps-root");
  FtpStandIn ftp(root, &cert);
  ASSERT_GT(ftp.port(), 0) << "pyftpdlib did not start";
  const Json s = record("ftps", ftp.port(), "", "localhost");
  // Without the CA file the test's own authority is unknown, so the same server that is accepted
  // below is refused here.
  const std::string untrusted = stop_of([&] { check(s); });
  EXPECT_TRUE(untrusted.starts_with("localhost did not accept: ")) << untrusted;
  ServerOptions o;
  o.ca_file = ca.ca_file().string();
  EXPECT_EQ(check(s, o), Json::object());
  // The login went over TLS and the folder was made. (The stand-in's TLS
  // data connections reset, so uploads over FTPS are not tried here.)
  EXPECT_EQ(check(record("ftps", ftp.port(), "/in/here", "localhost"), o), Json::object());
  EXPECT_TRUE(fs::is_directory(root / "in" / "here"));
}

TEST(ExportServer, SilentListenerAndBadPort) {
  // Nobody calls accept, yet the system completes connections for a listening socket. The client
  // therefore connects and then waits for a greeting that never comes, which tests the limit on
  // the server's answer and not the one on connecting.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof a;
  // The address was bound with port 0, so the port the system picked is read back here.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ServerOptions o;
  // One second, so the wait for the silent server is short.
  o.timeout = 1;
  const std::string silent = stop_of([&] { check(record("ftp", ntohs(a.sin_port), ""), o); });
  close(fd);
  EXPECT_TRUE(silent.starts_with("127.0.0.1 did not accept: ")) << silent;
  Json bad = record("ftp", 0, "");
  // The port is refused while the connection object is being built, so nothing is contacted.
  bad["port"] = "twenty-one";
  EXPECT_EQ(stop_of([&] { check(bad); }).rfind("127.0.0.1 did not accept: ValueError: ", 0), 0u);
  // A failure text is cut to 160 characters after the kind.
  Json longer = record("ftp", 0, "");
  // All digits, but far too large for an integer, so it fails like a word does. Its 300
  // characters, repeated in the message, take the text well past the limit.
  longer["port"] = std::string(300, '9');
  const std::string cut = stop_of([&] { check(longer); });
  EXPECT_EQ(cut.size(), std::string("127.0.0.1 did not accept: ValueError: ").size() + 160);
}

}  // namespace
}  // namespace vekra_export
