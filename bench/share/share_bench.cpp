// Share file benchmark: one generated crawl of about SIZE megabytes (a
// database of page rows and a body store of incompressible bytes, as real
// body stores are), shared with make, previewed with look and installed
// into an empty second pair of folders; then a share plan over many small
// crawls. Each operation runs in a child process of its own, so its peak
// memory is its own. Prints wall seconds, the child's user plus system CPU
// seconds, peak memory and the bytes handled, beside the goals.
//
//   bench_share [--size MB] [--crawls N] [--keep DIR]
//   default: 2048 MB, 500 crawls for the plan
//   bench_share --help
// To see the figures on fewer cores, start it under taskset (taskset -c 0-3).
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/measure.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_share/vekra_share.h"

namespace fs = std::filesystem;

namespace {

using bench_support::in_child;
using bench_support::Timed;

const char* const USAGE =
    "usage: bench_share [--size MB] [--crawls N] [--keep DIR]\n"
    "  --size MB    size of the shared crawl before compression (default: 2048)\n"
    "  --crawls N   crawls for the share plan's run (default: 500)\n"
    "  --keep DIR   build the crawls in DIR and keep them; crawls already there are reused\n"
    "  --help       print this and exit\n"
    "Each figure comes from a child process of its own. Start it under taskset to use fewer cores.\n";

// A xorshift generator with a fixed start, so each build yields the same bytes. The state must not
// be zero, since shifts and xors would keep it zero for good.
struct Noise {
  uint64_t x = 88172645463325252ull;
  // Overwrites s in place, 8 bytes a step, and carries the state on to the next call. A tail
  // shorter than 8 bytes would stay as it was; the lengths used here, 16 and 1 << 20, leave none.
  void fill(std::string& s) {
    for (size_t i = 0; i + 8 <= s.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(s.data() + i, &x, 8);
    }
  }
};

// One crawl of about mb megabytes: a quarter in the database (page rows of
// text that compresses as crawl tables do), the rest in bodies.zst.
void build_big(const fs::path& folder, uint64_t mb) {
  fs::create_directories(folder);
  {
    // The inner scope ends the fixture's life before crawl.sqlite is opened again for the bulk
    // rows.
    vekra_test::CrawlFixture f(folder, "https://big.test/");
    f.setting("started_at", "1700000000.5");
    f.finish();
  }
  // A megabyte is 1,000,000 bytes here: 2048 gives 512,000,000 bytes of rows and 1,536,000,000 of
  // bodies.
  const uint64_t db_bytes = mb * 1'000'000 / 4;
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  db.exec("CREATE TABLE IF NOT EXISTS bench_pages(url TEXT, title TEXT, body_hash TEXT, words INTEGER)");
  core::sqlite::Transaction tx(db);
  uint64_t written = 0;
  Noise n;
  std::string hash(16, '\0');
  for (uint64_t i = 0; written < db_bytes; ++i) {
    n.fill(hash);
    std::string hex;
    // Keeps the low four bits of each byte, so 16 random bytes become 16 hex digits, a column that
    // compresses poorly beside the repetitive URLs and titles.
    for (unsigned char c : hash) hex += "0123456789abcdef"[c & 15];
    const std::string url = "https://big.test/section-" + std::to_string(i % 97) + "/page-" + std::to_string(i);
    const std::string title = "Page " + std::to_string(i) + " of the big test site, about things in section " +
                              std::to_string(i % 97);
    db.run("INSERT INTO bench_pages VALUES(?,?,?,?)", url, title, hex, static_cast<int64_t>(i % 5000));
    // An estimate from the text lengths plus 16 a row, used to end the loop; the database file's
    // real size is not consulted.
    written += url.size() + title.size() + hex.size() + 16;
  }
  tx.commit();
  std::string chunk(1 << 20, '\0');
  const uint64_t body_bytes = mb * 1'000'000 - db_bytes;
  // Filled with noise, not with zstd frames. It is written after the rows are committed, and main
  // takes its presence as the sign that a kept crawl can be reused.
  core::fs::write_atomic_with(folder / "bodies.zst", [&](core::fs::File& fh) {
    for (uint64_t done = 0; done < body_bytes; done += chunk.size()) {
      n.fill(chunk);
      // The last write is cut to what remains: 1,536,000,000 bytes take 1464 full chunks and one
      // of 884,736 bytes.
      fh.write(std::string_view(chunk.data(), std::min<uint64_t>(chunk.size(), body_bytes - done)));
    }
  });
  core::fs::write_atomic(folder / "ledger.json", "{}");
}

// Sums the regular files below root. Errors go to ec instead of being thrown, so a root that does
// not exist gives 0.
uint64_t tree_bytes(const fs::path& root) {
  uint64_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) n += it->file_size(ec);
  return n;
}

}  // namespace

// Builds what is absent, then runs the four operations in a fixed order: make writes the share
// file that look and install read. Each child sets its own folders, and that setting does not
// reach the parent or the next child.
int main(int argc, char** argv) {
  uint64_t mb = 2048;
  size_t crawls = 500;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last without its value matches no branch below and ends as an unknown
    // argument, with exit code 2.
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (arg == "--size" && has_value) {
      const auto v = core::text::parse_int(argv[++i]);
      if (!v || *v <= 0) return std::fputs(USAGE, stderr), 2;
      mb = static_cast<uint64_t>(*v);
    } else if (arg == "--crawls" && has_value) {
      const auto v = core::text::parse_int(argv[++i]);
      if (!v || *v <= 0) return std::fputs(USAGE, stderr), 2;
      crawls = static_cast<size_t>(*v);
    } else if (arg == "--keep" && has_value) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr, "bench_share: unknown argument %s\n%s", arg.c_str(), USAGE);
      return 2;
    }
  }
  const fs::path root =
      keep.empty() ? fs::temp_directory_path() / ("bench_share." + std::to_string(getpid())) : fs::path(keep);
  // A is the sending side and B the receiving one, both under root.
  const vekra_share::Folders A{root / "A/runs", root / "A/data"}, B{root / "B/runs", root / "B/data"};
  const fs::path big = A.runs / "big.test-1";
  const fs::path file = root / "big.vekra";
  const fs::path many = root / "many";
  fs::create_directories(A.runs);

  // Built in a child so that the builder's memory never enters the parent, from which the measured
  // children start.
  if (!fs::exists(big / "bodies.zst") && in_child([&] { build_big(big, mb); }).status != 0) {
    std::fprintf(stderr, "bench_share: building the crawl failed\n");
    return 1;
  }
  // Folders are made in rising order, so the last one stands for the set. Going from 500 to 800 in
  // a kept DIR finds no folder c799 under its number and enters the loop, which skips the crawls
  // already finished.
  if (!fs::exists(many / std::to_string(crawls - 1)) && in_child([&] {
                                                          for (size_t i = 0; i < crawls; ++i) {
                                                            const fs::path f = many / ("c" + std::to_string(i));
                                                            // The ledger is written last, so a folder without it
                                                            // was left half built and is done again.
                                                            if (fs::exists(f / "ledger.json")) continue;
                                                            fs::create_directories(f);
                                                            vekra_test::CrawlFixture fx(f, "https://many.test/");
                                                            fx.finish();
                                                            core::fs::write_atomic(f / "ledger.json", "{}");
                                                          }
                                                        }).status != 0) {
    std::fprintf(stderr, "bench_share: building the small crawls failed\n");
    return 1;
  }
  // Measured on disk, so a reused crawl is reported at its own size and not at the --size asked
  // for.
  const uint64_t raw = tree_bytes(big);
  // A B folder left in a kept DIR would mean that install does not start from empty folders.
  fs::remove_all(root / "B");

  const auto quiet = [](const std::string&) {};
  const Timed make = in_child([&] {
    vekra_share::set_folders(A);
    vekra_share::MakeArgs a;
    a.out = file;
    a.runs = {"big.test-1"};
    a.say = quiet;
    vekra_share::make(a);
  });
  const Timed look = in_child([&] {
    vekra_share::set_folders(B);
    vekra_share::look(file);
  });
  const Timed install = in_child([&] {
    vekra_share::set_folders(B);
    vekra_share::InstallArgs a;
    a.file = file;
    a.say = quiet;
    vekra_share::install(a);
  });
  std::vector<std::string> names;
  for (size_t i = 0; i < crawls; ++i) names.push_back("c" + std::to_string(i));
  const Timed plan = in_child([&] {
    // The small crawls lie directly in many, which therefore serves as the runs folder; the data
    // folder is A's.
    vekra_share::set_folders({many, root / "A/data"});
    vekra_share::plan(names, {}, "");
  });

  std::error_code ec;
  const uint64_t file_bytes = fs::file_size(file, ec);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // Counts the cores this process may run on, so a start under taskset shows; 0 means the call
  // failed.
  const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf("cores usable %d, zstd workers %u, crawl %.1f MB, share file %.1f MB\n", usable,
              std::thread::hardware_concurrency(), raw / 1e6, file_bytes / 1e6);
  std::printf("%-8s %10s %10s %10s  %s\n", "run", "seconds", "cpu s", "peak MB", "goal");
  // The rows refer to the results above without copying them. The goals are only printed, never
  // compared with the figures.
  const struct {
    const char* name;
    const Timed& t;
    const char* goal;
  } rows[] = {
      {"make", make, "2 GB: 30 s on 4 cores, 300 MB on 8 threads"},
      {"look", look, "0.5 s"},
      {"install", install, "2 GB: 20 s, 100 MB"},
      {"plan", plan, "500 crawls: 2 s"},
  };
  int status = 0;
  for (const auto& r : rows) {
    std::printf("%-8s %10.2f %10.2f %10.1f  %s%s\n", r.name, r.t.seconds, r.t.cpu, r.t.peak_kib / 1024.0, r.goal,
                r.t.status ? "  (FAILED)" : "");
    // Any failed child makes the exit code nonzero; a missed goal does not.
    status |= r.t.status;
  }
  // With --keep only the results, B and the share file, are deleted, and the built crawls stay for
  // the next run.
  if (keep.empty()) fs::remove_all(root, ec);
  else fs::remove_all(root / "B", ec), fs::remove(file, ec);
  return status;
}
