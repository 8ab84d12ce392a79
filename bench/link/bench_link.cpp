// Share-link publishing benchmark: one whole crawl (the crawl fixture's) and
// one export file of MB mebibytes, published by `vekra-engine vekra_link
// publish` in a child process against a loopback share service that takes
// every part and keeps only its size. Prints the wall time, the file's MB/s,
// the child's user plus system CPU, its peak memory and that peak against
// the piece size: the file is read, sealed and cut one piece at a time, so
// the peak stays near two pieces (the piece and the request's copy of it)
// plus one crawl's pack, whatever the file's size.
//
//   bench_link [MB] [--piece BYTES] [--keep DIR]
//   default: 1024 MiB, the default piece size (157286400)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "tests/farm/test_server.h"
#include "tests/fixtures/crawl_fixture.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: bench_link [MB] [--piece BYTES] [--keep DIR]\n"
    "  MB             size of the export file to publish, in MiB (default 1024)\n"
    "  --piece BYTES  VEKRA_LINK_PIECE for the run (default: the module's 157286400)\n"
    "  --keep DIR     build the crawl and the file in DIR and keep them\n";

struct Taken {
  std::mutex mu;
  int64_t bytes = 0, parts = 0, largest = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int64_t mb = 1024;
  std::string piece, keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (a == "--piece" && i + 1 < argc) piece = argv[++i];
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos) mb = std::stoll(a);
    else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  const fs::path root =
      keep.empty() ? fs::temp_directory_path() / ("bench_link_" + std::to_string(::getpid())) : fs::path(keep);
  const fs::path runs = root / "runs", data = root / "data", file = root / "export.bin";
  fs::create_directories(runs);
  fs::create_directories(data);
  if (!fs::exists(runs / "r1")) vekra_test::whole_crawl(runs / "r1");
  if (!fs::exists(file) || static_cast<int64_t>(fs::file_size(file)) != (mb << 20)) {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, '\0');
    uint64_t x = 88172645463325252ull;
    for (int64_t m = 0; m < mb; ++m) {
      for (char& c : block) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }

  vekra_test::farm::TestServer server;
  server.log_bodies(false);
  Taken taken;
  server.otherwise([&](vekra_test::farm::Exchange& ex) {
    const auto& r = ex.request();
    if (r.method == "PUT") {
      std::lock_guard l(taken.mu);
      taken.bytes += static_cast<int64_t>(r.body.size());
      ++taken.parts;
      taken.largest = std::max<int64_t>(taken.largest, static_cast<int64_t>(r.body.size()));
    }
    ex.respond(200);
  });

  const core::Json spec = {{"hosts", {"shop.test"}}, {"files", {{{"path", file.string()}, {"host", "shop.test"}}}}};
  core::fs::write_atomic(root / "spec.json", spec.dump());
  std::vector<std::string> env = {
      "VEKRA_RUNS=" + runs.string(), "VEKRA_DATA=" + data.string(), "VEKRA_MIRROR=" + server.url("127.0.0.1", ""),
      "VEKRA_MIRROR_TOKEN=bench",    "VEKRA_SECRETS_FILE=1",        "HOME=" + root.string()};
  if (!piece.empty()) env.push_back("VEKRA_LINK_PIECE=" + piece);
  if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = VEKRA_ENGINE_BIN, word = "vekra_link", cmd = "publish";
  char* args[] = {bin.data(), word.data(), cmd.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, (root / "spec.json").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (root / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, args, envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", bin.c_str());
    return 1;
  }
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  posix_spawn_file_actions_destroy(&fa);
  const std::string out = core::fs::read_file(root / "out.txt");
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || out.find("RESULT ") == std::string::npos) {
    std::fprintf(stderr, "the publish failed (status %d):\n%s\n", st, out.c_str());
    return 1;
  }
  const double cpu =
      double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  const double peak_mb = double(ru.ru_maxrss) / 1024.0;
  const double piece_mb = double(taken.largest) / 1048576.0;
  std::printf("file %lld MiB, %lld parts uploaded (%.1f MiB in all, largest %.1f MiB)\n", static_cast<long long>(mb),
              static_cast<long long>(taken.parts), double(taken.bytes) / 1048576.0, piece_mb);
  std::printf("wall %.2f s, %.1f MB/s of the file; child CPU %.2f s\n", wall, double(mb << 20) / 1e6 / wall, cpu);
  std::printf("peak memory %.1f MiB = %.2f x the largest part\n", peak_mb, piece_mb > 0 ? peak_mb / piece_mb : 0.0);
  if (keep.empty()) fs::remove_all(root);
  return 0;
}
