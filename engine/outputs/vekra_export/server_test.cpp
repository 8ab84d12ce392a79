// The export server over SFTP against an sshd of the test's own, over FTP
// and FTPS against pyftpdlib on 127.0.0.1, and a listener that never greets.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <thread>

#include "core/fs.h"
#include "tests/farm/pki.h"
#include "tests/support/ftpd.h"
#include "tests/support/sshd.h"
#include "tests/support/test_env.h"
#include "vekra_export/vekra_export.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;
using vekra_test::FtpStandIn;

Json record(const std::string& protocol, int port, const std::string& folder, const std::string& host = "127.0.0.1") {
  return Json{{"protocol", protocol}, {"host", host},     {"port", std::to_string(port)},
              {"user", "u"},          {"password", "pw"}, {"folder", folder}};
}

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
  for (const Json& s : {Json{{"protocol", "SFTP"}, {"host", "h"}, {"user", "u"}},
                        Json{{"protocol", "ftp"}, {"host", "h"}, {"user", ""}},
                        Json{{"protocol", "ftp"}, {"user", "u"}}, Json::object()})
    EXPECT_EQ(stop_of([&] { check(s); }), want) << s.dump();
  EXPECT_EQ(export_folder(Json{{"folder", "/"}}, FOLDER), "/Vekra exports");
  EXPECT_EQ(export_folder(Json{{"folder", "a/b//"}}, FOLDER), "a/b/Vekra exports");
  EXPECT_EQ(export_folder(Json::object(), OLD_FOLDER), "/SEO Tarnwick exports");
}

TEST(ExportServer, FtpCheckMakesTheFolderAndUploadSendsIntoIt) {
  const fs::path root = vekra_test::fresh_dir("ftp-root");
  FtpStandIn ftp(root, vekra_test::fresh_dir("ftp-standin"));
  ASSERT_GT(ftp.port(), 0) << "pyftpdlib did not start";
  EXPECT_EQ(check(record("ftp", ftp.port(), "/a//b/")), Json::object());
  EXPECT_TRUE(fs::is_directory(root / "a" / "b"));

  // A wrong password: the host and the failure, never the password.
  Json bad = record("ftp", ftp.port(), "");
  bad["password"] = "s3cret-word";
  const std::string refused = stop_of([&] { check(bad); });
  EXPECT_TRUE(refused.starts_with("127.0.0.1 did not accept: ")) << refused;
  EXPECT_EQ(refused.find("s3cret-word"), std::string::npos);

  // The legacy folder is renamed and the files land in the export folder.
  fs::create_directories(root / "SEO Tarnwick exports");
  core::fs::write_atomic(root / "SEO Tarnwick exports" / "old.txt", "old");
  const fs::path src = vekra_test::fresh_dir("ftp-src");
  core::fs::write_atomic(src / "a b.csv", std::string(200000, 'y'));
  core::fs::write_atomic(src / "c.txt", "c");
  Json files = Json::array({{{"name", "a b.csv"}, {"path", (src / "a b.csv").string()}, {"rows", 3}},
                            {{"name", "c.txt"}, {"path", (src / "c.txt").string()}}});
  Json sent = upload(files, record("ftp", ftp.port(), ""));
  EXPECT_EQ(sent[0]["remote"], "ftp://127.0.0.1/Vekra exports/a b.csv");
  EXPECT_EQ(sent[0]["rows"], 3);
  EXPECT_EQ(core::fs::read_file(root / "Vekra exports" / "a b.csv"), std::string(200000, 'y'));
  EXPECT_EQ(core::fs::read_file(root / "Vekra exports" / "old.txt"), "old");
  EXPECT_FALSE(fs::exists(root / "SEO Tarnwick exports"));

  // Again, replacing a file; the rename is tried and refused quietly.
  core::fs::write_atomic(src / "c.txt", "new");
  fs::create_directories(root / "SEO Tarnwick exports");
  upload(files, record("ftp", ftp.port(), ""));
  EXPECT_EQ(core::fs::read_file(root / "Vekra exports" / "c.txt"), "new");
  EXPECT_TRUE(fs::is_directory(root / "SEO Tarnwick exports"));

  // A folder below the login folder, and an empty list.
  sent = upload(Json::array({files[1]}), record("ftp", ftp.port(), "sub/dir//"));
  EXPECT_EQ(sent[0]["remote"], "ftp://127.0.0.1/sub/dir/Vekra exports/c.txt");
  EXPECT_TRUE(fs::exists(root / "sub" / "dir" / "Vekra exports" / "c.txt"));
  EXPECT_EQ(upload(Json::array(), record("ftp", ftp.port(), "empty")), Json::array());
  EXPECT_TRUE(fs::is_directory(root / "empty" / "Vekra exports"));
}

TEST(ExportServer, FtpsWithTheServersAuthorityOnly) {
  vekra_test::farm::TestCa ca(vekra_test::fresh_dir("ftps-ca"));
  const auto cert = ca.issue("ftp", {"localhost"});
  const fs::path root = vekra_test::fresh_dir("ftps-root");
  FtpStandIn ftp(root, vekra_test::fresh_dir("ftp-standin"), &cert);
  ASSERT_GT(ftp.port(), 0) << "pyftpdlib did not start";
  const Json s = record("ftps", ftp.port(), "", "localhost");
  const std::string untrusted = stop_of([&] { check(s); });
  EXPECT_TRUE(untrusted.starts_with("localhost did not accept: ")) << untrusted;
  ServerOptions o;
  o.ca_file = ca.ca_file().string();
  EXPECT_EQ(check(s, o), Json::object());
  // The login went over TLS and the folder was made.
  EXPECT_EQ(check(record("ftps", ftp.port(), "/in/here", "localhost"), o), Json::object());
  EXPECT_TRUE(fs::is_directory(root / "in" / "here"));
  // Files go over protected data connections.
  const fs::path src = vekra_test::fresh_dir("ftps-src");
  const std::string big(300000, 'z');
  core::fs::write_atomic(src / "a.csv", big);
  core::fs::write_atomic(src / "b.txt", "b");
  const Json sent = upload(Json::array({{{"name", "a.csv"}, {"path", (src / "a.csv").string()}},
                                        {{"name", "b.txt"}, {"path", (src / "b.txt").string()}}}),
                           s, o);
  EXPECT_EQ(sent[0]["remote"], "ftps://localhost/Vekra exports/a.csv");
  EXPECT_EQ(core::fs::read_file(root / "Vekra exports" / "a.csv"), big);
  EXPECT_EQ(core::fs::read_file(root / "Vekra exports" / "b.txt"), "b");
}

TEST(ExportServer, SilentListenerAndBadPort) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ServerOptions o;
  o.timeout = 1;
  const std::string silent = stop_of([&] { check(record("ftp", ntohs(a.sin_port), ""), o); });
  close(fd);
  EXPECT_TRUE(silent.starts_with("127.0.0.1 did not accept: ")) << silent;
  Json bad = record("ftp", 0, "");
  bad["port"] = "twenty-one";
  EXPECT_EQ(stop_of([&] { check(bad); }).rfind("127.0.0.1 did not accept: ValueError: ", 0), 0u);
  // A failure text is cut to 160 characters after the kind.
  Json longer = record("ftp", 0, "");
  longer["port"] = std::string(300, '9');
  const std::string cut = stop_of([&] { check(longer); });
  EXPECT_EQ(cut.size(), std::string("127.0.0.1 did not accept: ValueError: ").size() + 160);
}

Json sftp_record(const vekra_test::Sshd& d, const std::string& folder, const std::string& fingerprint = "") {
  return Json{{"protocol", "sftp"}, {"host", "127.0.0.1"},       {"port", std::to_string(d.port())},
              {"user", "root"},     {"key", d.key().string()},   {"password", ""},
              {"folder", folder},   {"fingerprint", fingerprint}};
}

TEST(ExportServer, SftpCheckPinsTheHostKeyAndMakesTheFolder) {
  vekra_test::Sshd d;
  if (!d.usable().empty()) GTEST_SKIP() << d.usable();
  const Json got = check(sftp_record(d, ""));
  ASSERT_EQ(got.size(), 1u);
  const std::string fp = got["fingerprint"];
  EXPECT_EQ(fp, d.fingerprint());
  EXPECT_EQ(fp.size(), 50u);
  EXPECT_EQ(fp.find('='), std::string::npos);
  // The same key, pinned, passes; a folder from the root and one below the
  // login folder are made part by part.
  EXPECT_EQ(check(sftp_record(d, "/a//b/", fp)), got);
  EXPECT_TRUE(fs::is_directory(d.jail() / "a" / "b"));
  EXPECT_EQ(check(sftp_record(d, "rel/x", fp)), got);
  EXPECT_TRUE(fs::is_directory(d.home() / "rel" / "x"));
  // A file where a folder should be: neither entered nor made.
  core::fs::write_atomic(d.home() / "plain", "x");
  EXPECT_TRUE(
      stop_of([&] { check(sftp_record(d, "plain/y", fp)); }).starts_with("127.0.0.1 did not accept: SFTPError: "));
}

TEST(ExportServer, SftpChangedKeyIsRefusedBeforeTheLogin) {
  vekra_test::Sshd d;
  if (!d.usable().empty()) GTEST_SKIP() << d.usable();
  const std::string other = "SHA256:" + std::string(43, 'A');
  const int before = d.logins();
  const std::string want = "the server's key changed (" + d.fingerprint() + ", it was " + other +
                           "); set the server up again if you expected that";
  EXPECT_EQ(stop_of([&] { check(sftp_record(d, "", other)); }), want);
  const fs::path src = vekra_test::fresh_dir("sftp-src-changed");
  core::fs::write_atomic(src / "a.csv", "a");
  EXPECT_EQ(stop_of([&] {
              upload(Json::array({{{"name", "a.csv"}, {"path", (src / "a.csv").string()}}}), sftp_record(d, "", other));
            }),
            want);
  EXPECT_EQ(d.logins(), before) << d.log();
  EXPECT_FALSE(fs::exists(d.jail() / "Vekra exports"));
  // A refused connection is closed, not kept open for good with its session.
  const auto open_files = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  const auto files = open_files();
  for (int i = 0; i < 3; ++i) stop_of([&] { check(sftp_record(d, "", other)); });
  EXPECT_EQ(open_files(), files);
  // Without a pin nothing is sent: setup pins the key first.
  EXPECT_EQ(stop_of([&] { upload(Json::array(), sftp_record(d, "")); }),
            "the server's key is not pinned; set the server up again");
}

TEST(ExportServer, SftpKeyFilesAndPasswords) {
  vekra_test::Sshd d;
  if (!d.usable().empty()) GTEST_SKIP() << d.usable();
  const fs::path dir = vekra_test::fresh_dir("sftp-keys");
  core::fs::write_atomic(dir / "garbage", "-----BEGIN OPENSSH PRIVATE KEY-----\nnot a key\n");
  struct Case {
    const char* name;
    std::string key, password;
    std::string stop;  // "": the check passes; ending in ": ": the message begins so
  } cases[] = {
      {"a key with its passphrase", d.key(true).string(), "pp", ""},
      {"a key without a passphrase", d.key().string(), "ignored", ""},
      {"a passphrase key without one", d.key(true).string(), "", "the key file could not be read"},
      {"a wrong passphrase", d.key(true).string(), "qq", "the key file could not be read"},
      {"no key in the file", (dir / "garbage").string(), "", "the key file could not be read"},
      {"no file", (dir / "missing").string(), "", "127.0.0.1 did not accept: OSError: the key file cannot be opened"},
      {"a refused password", "", "s3cret-word", "127.0.0.1 did not accept: AuthenticationException: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json s = sftp_record(d, "");
    s["key"] = c.key;
    s["password"] = c.password;
    const int before = d.logins();
    if (c.stop.empty()) {
      EXPECT_EQ(check(s)["fingerprint"], d.fingerprint());
      continue;
    }
    const std::string got = stop_of([&] { check(s); });
    EXPECT_TRUE(c.stop.ends_with(": ") ? got.starts_with(c.stop) : got == c.stop) << got;
    EXPECT_EQ(got.find("s3cret-word"), std::string::npos);
    EXPECT_EQ(got.find(dir.string()), std::string::npos);  // no key path either
    // A key file that does not read: no login at all, no password tried.
    if (!c.key.empty()) {
      EXPECT_EQ(d.logins(), before) << d.log();
    }
  }
  // A key with a tilde: the home folder.
  Json s = sftp_record(d, "");
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home);
  fs::copy_file(d.key(), fs::path(home) / "sftp-test-key", fs::copy_options::overwrite_existing);
  s["key"] = "~/sftp-test-key";
  EXPECT_EQ(check(s)["fingerprint"], d.fingerprint());
}

TEST(ExportServer, SftpUploadIntoTheExportFolder) {
  vekra_test::Sshd d;
  if (!d.usable().empty()) GTEST_SKIP() << d.usable();
  const std::string fp = d.fingerprint();
  // The legacy folder beside a missing export folder is renamed.
  fs::create_directories(d.jail() / "SEO Tarnwick exports");
  core::fs::write_atomic(d.jail() / "SEO Tarnwick exports" / "old.txt", "old");
  const fs::path src = vekra_test::fresh_dir("sftp-src");
  const std::string big(300000, 'y');
  core::fs::write_atomic(src / "a b.csv", big);
  core::fs::write_atomic(src / "c.txt", "c");
  Json files = Json::array({{{"name", "a b.csv"}, {"path", (src / "a b.csv").string()}, {"rows", 3}},
                            {{"name", "c.txt"}, {"path", (src / "c.txt").string()}}});
  Json sent = upload(files, sftp_record(d, "", fp));
  EXPECT_EQ(sent[0]["remote"], "sftp://127.0.0.1/Vekra exports/a b.csv");
  EXPECT_EQ(sent[1]["remote"], "sftp://127.0.0.1/Vekra exports/c.txt");
  EXPECT_EQ(sent[0]["rows"], 3);
  EXPECT_EQ(core::fs::read_file(d.jail() / "Vekra exports" / "a b.csv"), big);
  EXPECT_EQ(core::fs::read_file(d.jail() / "Vekra exports" / "old.txt"), "old");
  EXPECT_FALSE(fs::exists(d.jail() / "SEO Tarnwick exports"));

  // Again: a file of the name is replaced, and the legacy folder stays
  // where the export folder exists.
  core::fs::write_atomic(src / "c.txt", "new");
  fs::create_directories(d.jail() / "SEO Tarnwick exports");
  upload(files, sftp_record(d, "/", fp));
  EXPECT_EQ(core::fs::read_file(d.jail() / "Vekra exports" / "c.txt"), "new");
  EXPECT_TRUE(fs::is_directory(d.jail() / "SEO Tarnwick exports"));

  // Below the login folder, as if it began at the root; an empty list only
  // makes the folder; a file that cannot be read passes unchanged.
  sent = upload(Json::array({files[1]}), sftp_record(d, "sub/dir//", fp));
  EXPECT_EQ(sent[0]["remote"], "sftp://127.0.0.1/sub/dir/Vekra exports/c.txt");
  EXPECT_EQ(core::fs::read_file(d.home() / "sub" / "dir" / "Vekra exports" / "c.txt"), "new");
  EXPECT_EQ(upload(Json::array(), sftp_record(d, "empty", fp)), Json::array());
  EXPECT_TRUE(fs::is_directory(d.home() / "empty" / "Vekra exports"));
  EXPECT_THROW(upload(Json::array({{{"name", "x"}, {"path", (src / "none").string()}}}), sftp_record(d, "", fp)),
               std::system_error);
}

}  // namespace
}  // namespace vekra_export
