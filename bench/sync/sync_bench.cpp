// Online sync benchmark: one generated crawl of about SIZE megabytes (a
// small database and body files of incompressible bytes) pushed to a
// loopback stand-in of the account service in 32 MiB parts and pulled back
// into an empty crawls folder, then the crawl list over CRAWLS small
// crawls. Each operation runs in a child process of its own, so its peak
// memory is its own. Prints wall seconds, MB/s and peak memory beside the
// goals (push under 80 MB, pull flat, the list within 2 s).
//
//   bench_sync [--size MB] [--crawls N]
//   default: 1024 MB, 200 crawls
//   bench_sync --help
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/support/measure.h"
#include "core/digest.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "tests/farm/test_server.h"
#include "vekra_online_sync/vekra_online_sync.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

const char* const USAGE =
    "usage: bench_sync [--size MB] [--crawls N]\n"
    "  --size MB    size of the pushed and pulled crawl (default: 1024)\n"
    "  --crawls N   crawls for the crawl list (default: 200)\n"
    "  --help       print this and exit\n"
    "Each figure comes from a child process of its own.\n";

// A xorshift generator: cheap bytes that do not compress, and the same ones on every run. The
// state must not be zero, since shifts and xors would then yield zeros for ever.
struct Noise {
  uint64_t x = 88172645463325252ull;
  void fill(std::string& s) {
    // Writes whole 8-byte words and leaves a shorter tail as it was: a 20-byte string gets 16 new
    // bytes. The 1 MiB blocks used here divide evenly.
    for (size_t i = 0; i + 8 <= s.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(s.data() + i, &x, 8);
    }
  }
};

// Writes a crawl folder with mb blocks of 1 MiB under bodies, beside a small database that adds
// little to the size.
void make_crawl(const fs::path& root, long mb, Noise& noise) {
  fs::create_directories(root / "bodies");
  {
    auto db = core::sqlite::open_rw((root / "crawl.sqlite").string(), true);
    db.exec("CREATE TABLE pages(url TEXT, status INTEGER);");
    // One transaction for all 20,000 rows; otherwise each insert would be a commit of its own.
    db.exec("BEGIN");
    for (int i = 0; i < 20000; ++i)
      db.exec("INSERT INTO pages VALUES ('https://example.com/page/" + std::to_string(i) + "', 200)");
    db.exec("COMMIT");
  }
  core::fs::write_atomic(root / "ledger.json", "{}");
  std::string block(std::size_t{1} << 20, '\0');
  // Each body file holds up to 64 blocks: 100 MB become part-0 with 64 and part-1 with 36. The
  // test on i + k cuts the last file short.
  for (long i = 0; i < mb; i += 64) {
    std::ofstream out(root / "bodies" / ("part-" + std::to_string(i / 64) + ".bin"), std::ios::binary);
    for (long k = 0; k < 64 && i + k < mb; ++k) {
      // Refilled for every block, with the generator's state carried on, so the files do not
      // repeat one block that could be compressed away.
      noise.fill(block);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
}

// The service: parts appended to a file, the finish checked against the
// stream's digest, the download streamed back from that file.
struct Service {
  vekra_test::farm::TestServer server;
  fs::path store;
  std::mutex mu;
  // Bytes received so far, which is also the offset reported to the client; it changes together
  // with the stored file, under mu.
  std::int64_t held = 0;
  int records = 0;

  static void ok(vekra_test::farm::Exchange& ex, const Json& data) {
    ex.respond(200, core::json::dumps(Json{{"ok", true}, {"data", data}}), {{"Content-Type", "application/json"}});
  }

  explicit Service(fs::path file) : store(std::move(file)) {
    server.log_bodies(false);
    // One address serves three requests: a GET asks for the offset, done=1 closes the upload, and
    // any other request carries a part to append. After two parts of 32 MiB the offset is
    // 67108864.
    server.on("/api/sync/upload", [this](vekra_test::farm::Exchange& ex) {
      std::lock_guard l(mu);
      const auto& q = ex.request().query;
      if (ex.request().method == "GET") return ok(ex, Json{{"offset", held}});
      if (q.find("done=1") != std::string::npos) {
        std::ifstream in(store, std::ios::binary);
        core::digest::Sha256 sha;
        std::string buf(std::size_t{1} << 20, '\0');
        // The last read usually comes up short and fails, yet still leaves bytes in the buffer;
        // the gcount test lets them through. A file of 2.5 MiB takes two full rounds and one of
        // 512 KiB.
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
          sha.update(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
        // A digest that does not match is still answered with 200; the client learns of it from
        // "filed" being false.
        const bool good = q.find("sha=" + sha.hex()) != std::string::npos;
        return ok(ex, Json{{"filed", good}});
      }
      std::ofstream out(store, std::ios::binary | std::ios::app);
      out.write(ex.request().body.data(), static_cast<std::streamsize>(ex.request().body.size()));
      held += static_cast<std::int64_t>(ex.request().body.size());
      ok(ex, Json{{"offset", held}});
    });
    // Sends back whatever the upload left in the store, so a pull depends on an earlier push. The
    // file goes out 1 MiB at a time, and a failed send ends the answer early.
    server.on("/api/sync/crawl", [this](vekra_test::farm::Exchange& ex) {
      const auto size = fs::file_size(store);
      ex.send_head(200, {{"Content-Length", std::to_string(size)}, {"X-Vekra-Bytes", std::to_string(size)}});
      std::ifstream in(store, std::ios::binary);
      std::string buf(std::size_t{1} << 20, '\0');
      while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
        if (!ex.send(std::string_view(buf.data(), static_cast<size_t>(in.gcount())))) return;
    });
    // Makes up as many entries as records says. Their names differ from those of the local folders
    // main creates, so no entry stands for a local crawl.
    server.on("/api/sync/crawls", [this](vekra_test::farm::Exchange& ex) {
      Json list = Json::array();
      for (int i = 0; i < records; ++i) list.push_back(Json{{"run", "online-" + std::to_string(i)}, {"bytes", 1}});
      ok(ex, list);
    });
  }
};

// Each setup gets its own runs and data folders. The secret lookup gives the same fixed token for
// any name, so the benchmark needs no stored sign-in.
vekra_online_sync::Setup setup_for(const fs::path& runs, const fs::path& data, const std::string& server) {
  vekra_online_sync::Setup s;
  vekra_online_sync::set_folders(s, runs.string(), data.string());
  s.connect.sources.secrets.get = [](const std::string&) -> std::optional<std::string> { return "bench-token"; };
  s.default_server = server;
  return s;
}

// The zero test matters when the child could not be started: its seconds then stay 0, and the rate
// prints as 0 instead of dividing by zero.
void report(const char* what, const bench_support::Timed& t, double mb, const char* goal) {
  std::printf("%-22s %8.2f s  %8.1f MB/s  peak %7.1f MB   %s%s\n", what, t.seconds, t.seconds > 0 ? mb / t.seconds : 0,
              static_cast<double>(t.peak_kib) / 1024, goal, t.status == 0 ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  long size = 1024, count = 200;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if ((a == "--size" || a == "--crawls") && i + 1 < argc) {
      (a == "--size" ? size : count) = std::atol(argv[++i]);
      continue;
    }
    std::fputs(USAGE, stderr);
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("bench_sync-" + std::to_string(getpid()));
  fs::create_directories(root);
  Noise noise;
  make_crawl(root / "runs" / "big", size, noise);
  Service svc(root / "service.tar");
  const std::string base = svc.server.url("127.0.0.1", "");
  const auto here = setup_for(root / "runs", root / "data", base);
  // A second pair of folders plays the other machine, so the pull cannot find the crawl already in
  // place.
  const auto there = setup_for(root / "runs-there", root / "data-there", base);
  const double mb = static_cast<double>(size);
  auto quiet = [](const std::string&) {};

  std::printf("bench_sync: %ld MB crawl, %ld crawls for the list\n", size, count);
  // A fork copies only the calling thread, so the service keeps answering from the parent while
  // the child acts as the client.
  report("push", bench_support::in_child([&] { vekra_online_sync::push(here, "big", quiet); }, "push"), mb,
         "(goal: peak under 80 MB)");
  report("pull", bench_support::in_child([&] { vekra_online_sync::pull(there, "big", quiet); }, "pull"), mb,
         "(goal: flat peak)");

  // Takes the big crawl away so that the list is timed over the small crawls alone.
  fs::remove_all(root / "runs");
  // Each crawl gets 22 files, so the default 200 crawls make 4,400. The database file is just 4096
  // filler bytes that SQLite could not open as a database.
  for (long i = 0; i < count; ++i) {
    const fs::path c = root / "runs" / ("crawl-" + std::to_string(i));
    fs::create_directories(c / "pages");
    core::fs::write_atomic(c / "crawl.sqlite", std::string(4096, 'x'));
    core::fs::write_atomic(c / "ledger.json", "{}");
    for (int k = 0; k < 20; ++k) core::fs::write_atomic(c / "pages" / (std::to_string(k) + ".html"), "<p>x</p>");
  }
  // Set before the child starts, since the handler reads it in the parent when the list is
  // requested.
  svc.records = static_cast<int>(count);
  auto t = bench_support::in_child([&] { vekra_online_sync::crawls(here); }, "crawls");
  // Printed here and not through report, because a rate in MB/s means nothing for a list.
  std::printf("%-22s %8.2f s  peak %7.1f MB   (goal: within 2 s)%s\n", "crawls", t.seconds,
              static_cast<double>(t.peak_kib) / 1024, t.status == 0 ? "" : "  (FAILED)");
  fs::remove_all(root);
  return 0;
}
