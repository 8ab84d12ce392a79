// Upload benchmark: one file of MB megabytes sent, each time by a child
// process of its own, to the Google Drive stand-in (the resumable upload,
// the file streamed as the PUT body), to an sshd of the bench's own over
// SFTP and to pyftpdlib over FTP. Prints seconds, CPU seconds and the peak
// memory of each sender (the aim: under 100 MB for 500 MB). The SFTP run
// needs root and /usr/sbin/sshd; without them it is skipped with the reason.
//
//   bench_export_upload [MB...]
//   default: 500
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "core/fs.h"
#include "tests/fakes/drive.h"
#include "tests/support/ftpd.h"
#include "tests/support/sshd.h"
#include "vekra_export/vekra_export.h"

namespace fs = std::filesystem;

namespace {

using bench_support::in_child;
using bench_support::Timed;
using core::Json;

const char* const USAGE =
    "usage: bench_export_upload [MB...]\n"
    "  MB      sizes of the file sent, in megabytes (default: 500)\n"
    "  --help  print this and exit\n";

void print(size_t mb, const char* to, const Timed& t) {
  std::printf("%8zu %8s %10.2f %8.2f %10.1f%s\n", mb, to, t.seconds, t.cpu, t.peak_kib / 1024.0,
              t.status ? "  (failed)" : "");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::SizesArgs a;
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_export_upload", USAGE, {500}, a); rc >= 0) return rc;
  const core::fs::TempDir root("bench_export_upload.");
  int status = 0;
  std::printf("%8s %8s %10s %8s %10s\n", "MB", "to", "seconds", "cpu s", "peak MB");
  for (size_t mb : a.sizes) {
    // A file of zeros without disk blocks of its own; it reads like any other.
    const fs::path file = root.path() / "export.csv";
    fs::remove(file);
    {
      core::fs::write_atomic(file, "");
      fs::resize_file(file, mb << 20);
    }
    const Json files = Json::array({{{"name", "export.csv"}, {"path", file.string()}}});

    {
      vekra_test::fakes::Drive drive;
      drive.keep_content(false);
      drive.server().log_bodies(false);
      vekra_export::DriveServices s;
      s.api = drive.base();
      s.prepare = [&drive](core::http::Request& r) { drive.prepare(r); };
      const Timed t = in_child([&] { vekra_export::drive_upload(files, "bench@example.test", s, std::string("t")); });
      status |= t.status;
      print(mb, "drive", t);
    }
    {
      vekra_test::Sshd sshd;
      if (!sshd.usable().empty()) {
        std::printf("%8zu %8s skipped: %s\n", mb, "sftp", sshd.usable().c_str());
      } else {
        const Json rec = {{"protocol", "sftp"}, {"host", "127.0.0.1"},        {"port", std::to_string(sshd.port())},
                          {"user", "root"},     {"key", sshd.key().string()}, {"fingerprint", sshd.fingerprint()}};
        const Timed t = in_child([&] { vekra_export::upload(files, rec); });
        status |= t.status;
        print(mb, "sftp", t);
      }
    }
    {
      const fs::path served = root.path() / "ftp";
      const fs::path dir = root.path() / "ftpd";
      fs::create_directories(served);
      fs::create_directories(dir);
      vekra_test::FtpStandIn ftp(served, dir);
      const Json rec = {{"protocol", "ftp"},
                        {"host", "127.0.0.1"},
                        {"port", std::to_string(ftp.port())},
                        {"user", "u"},
                        {"password", "pw"}};
      const Timed t = in_child([&] { vekra_export::upload(files, rec); });
      status |= t.status;
      print(mb, "ftp", t);
      fs::remove_all(served);
    }
  }
  return status;
}
