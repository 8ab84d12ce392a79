// Server-log analysis benchmark: a generated combined-format access log
// (plain and gzip) against a generated crawl. Measures the reading and the
// naming of every line on one core (lines a second, thread CPU time), then
// the whole analysis in a child process of its own: wall seconds, peak
// memory and the size of logs.json.
//
//   bench_logs [--lines N] [--pages N] [--keep DIR]
//   default: 5000000 lines against 200000 pages
//   bench_logs --help
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "vekra_crawl/schema.h"
#include "vekra_logformats/vekra_logformats.h"
#include "vekra_logs/vekra_logs.h"

namespace fs = std::filesystem;

namespace {

// The targets are for the reader to compare: main prints its figures without testing them and
// returns 0 whatever they are.
const char* const USAGE =
    "usage: bench_logs [--lines N] [--pages N] [--keep DIR]\n"
    "  --lines N   log lines to generate (default 5000000)\n"
    "  --pages N   pages of the generated crawl (default 200000)\n"
    "  --keep DIR  build the crawl and logs in DIR and keep them; files already there are reused\n"
    "  --help      print this and exit\n"
    "Targets: 200,000 lines a second on one core through reading and naming; the whole analysis\n"
    "under 60 s and 1 GB; logs.json under 50 MB.\n";

// Makes the crawl the log is matched against. Its URLs use the same p%07ld form as the request
// paths in build_log, so the two formats must change together or no logged page would be found in
// the crawl.
void build_crawl(const fs::path& run, long pages) {
  if (fs::exists(run / "crawl.sqlite")) return;
  fs::create_directories(run);
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string(), true);
  db.exec("PRAGMA synchronous=OFF");
  db.exec(std::string(vekra_crawl::SCHEMA));
  db.exec("BEGIN");
  db.run("INSERT INTO settings VALUES('start', 'https://site.test/')");
  auto r = db.prepare("INSERT INTO responses(url, status, content_type, fetched_at) VALUES(?, ?, ?, ?)");
  auto l = db.prepare("INSERT INTO links(src, dst, anchor, rel) VALUES(?, ?, 'a', '')");
  char url[64], dst[64];
  for (long i = 0; i < pages; ++i) {
    std::snprintf(url, sizeof url, "https://site.test/p%07ld", i);
    // The remainders spread a few odd pages evenly: page 5 and every 97th after it is a 404, page
    // 3 and every 31st after it an image. Fetch times are one second apart.
    r.bind_all(url, i % 97 == 5 ? 404 : 200, i % 31 == 3 ? "image/png" : "text/html; charset=utf-8", 1000.0 + i).run();
    r.reset();
    for (long k = 1; k <= 5; ++k) {
      // Five links a page, wrapped by the modulo so that they stay inside the crawl: with the
      // default size, page 10 links to pages 83, 96, 109, 122 and 135.
      std::snprintf(dst, sizeof dst, "https://site.test/p%07ld", (i * 7 + k * 13) % pages);
      l.bind_all(url, dst).run();
      l.reset();
    }
  }
  db.exec("COMMIT");
}

// Writes the address ranges the analysis is given for telling real bots from false ones. Unlike
// the crawl and the logs, these small files are written again on each run, even in a kept folder.
void build_lists(const fs::path& dir) {
  fs::create_directories(dir);
  auto put = [&](const char* key, const char* prefixes) {
    core::fs::write_atomic(dir / (std::string(key) + ".json"),
                           std::string(R"({"creationTime": "2025-01-01T00:00:00Z", "prefixes": )") + prefixes + "}");
  };
  put("google-googlebot", R"([{"ipv4Prefix": "66.249.64.0/19"}, {"ipv6Prefix": "2001:4860:4801::/48"}])");
  put("bing", R"([{"ipv4Prefix": "157.55.39.0/24"}, {"ipv4Prefix": "207.46.13.0/24"}])");
  put("openai-gptbot", R"([{"ipv4Prefix": "20.15.240.64/28"}])");
}

// Lines of a busy site: half browsers, a third Googlebot (a tenth of it
// from addresses that are not Google's), the rest Bingbot, GPTBot and
// other bots; a page in ten outside the crawl.
void build_log(const fs::path& file, long lines, long pages) {
  if (fs::exists(file)) return;
  std::ofstream out(file, std::ios::binary);
  std::string buf;
  char line[512];
  const char* agents[] = {
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36",
      "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
      "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
      "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)",
      "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
  };
  // A xorshift generator: the start value must not be zero, or each later value would be zero too.
  // Being fixed, it repeats the same log for the same arguments. Each field below is cut from the
  // one draw by a different shift.
  std::uint64_t x = 88172645463325252ULL;
  for (long i = 0; i < lines; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const int pick = static_cast<int>(x % 12);
    // Of the twelve picks, 0 to 5 are the browser, 6 to 9 Googlebot and 10 Bingbot; 11 is split
    // between the last two agents by one more bit.
    const int agent = pick < 6 ? 0 : pick < 10 ? 1 : pick == 10 ? 2 : static_cast<int>(3 + (x >> 20) % 2);
    char ip[48];
    // When the remainder is 0, one time in ten, a Googlebot line falls through to the random
    // address below and so poses as a false Googlebot.
    if (agent == 1 && (x >> 8) % 10)
      std::snprintf(ip, sizeof ip, "66.249.%d.%d", 64 + static_cast<int>((x >> 12) % 32),
                    static_cast<int>((x >> 24) % 250));
    else if (agent == 2) std::snprintf(ip, sizeof ip, "157.55.39.%d", static_cast<int>((x >> 24) % 250));
    else
      std::snprintf(ip, sizeof ip, "%d.%d.%d.%d", 1 + static_cast<int>((x >> 16) % 220),
                    static_cast<int>((x >> 24) % 250), static_cast<int>((x >> 32) % 250),
                    static_cast<int>((x >> 40) % 250));
    // With 200,000 pages the draw runs from 0 to 219,999, and numbers from 200,000 up name pages
    // the crawl does not have. Under ten pages the extra tenth rounds down to none.
    const long page = static_cast<long>((x >> 28) % static_cast<std::uint64_t>(pages + pages / 10));
    const long t = 1735689600 + i * 2592000L / lines;  // thirty days
    const time_t tt = t;
    tm g{};
    // UTC, to agree with the fixed +0000 in the format below.
    gmtime_r(&tt, &g);
    char when[40];
    std::strftime(when, sizeof when, "%d/%b/%Y:%H:%M:%S +0000", &g);
    // About one line in fifty is a 404 and one in a hundred a 429. The 404 test wins where both
    // match, as for 1650 (33 * 50, and 17 * 97 + 1).
    const int status = (x >> 36) % 50 == 0 ? 404 : (x >> 36) % 97 == 1 ? 429 : 200;
    // The buffer has room for the longest agent above. A line that outgrew it would be cut short
    // and lose its newline, running into the next one.
    std::snprintf(line, sizeof line, "%s - - [%s] \"GET /p%07ld HTTP/1.1\" %d %d \"-\" \"%s\"\n", ip, when, page,
                  status, static_cast<int>(500 + (x >> 44) % 30000), agents[agent]);
    buf += line;
    // Lines gather in memory and go out about a mebibyte at a time; the write after the loop takes
    // the remainder.
    if (buf.size() > (1 << 20)) {
      out << buf;
      buf.clear();
    }
  }
  out << buf;
}

void gzip_file(const fs::path& from, const fs::path& to) {
  if (fs::exists(to)) return;
  const std::string all = core::fs::read_file(from);
  core::fs::write_atomic(to, core::gzip::gzip(all, 6));
}

}  // namespace

int main(int argc, char** argv) {
  long lines = 5000000, pages = 200000;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if ((a == "--lines" || a == "--pages" || a == "--keep") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--keep") keep = v;
      else (a == "--lines" ? lines : pages) = std::stol(v);
      continue;
    }
    std::fputs(USAGE, stderr);
    return 2;
  }
  const fs::path root = keep.empty() ? fs::temp_directory_path() / ("bench_logs-" + std::to_string(getpid())) : keep;
  const fs::path run = root / "site.test-20250101-0000", lists = root / "ranges", plain = root / "access.log",
                 gz = root / "access.log.gz";
  std::printf("building %ld pages and %ld lines in %s\n", pages, lines, root.c_str());
  // The order counts: the gzip file is made from the finished plain log, so both passes below read
  // the same lines.
  build_crawl(run, pages);
  build_lists(lists);
  build_log(plain, lines, pages);
  gzip_file(plain, gz);
  std::printf("log: %.1f MB plain, %.1f MB gzip\n", static_cast<double>(fs::file_size(plain)) / 1e6,
              static_cast<double>(fs::file_size(gz)) / 1e6);

  for (const fs::path& file : {plain, gz}) {
    const char* kind = file == plain ? "plain" : "gzip";
    // Reading and naming, on this thread.
    const double c0 = bench_support::thread_cpu_secs();
    // Fresh for each file, so the gzip pass does not add to the plain one's count.
    vekra_logformats::Stats stats;
    long named = 0;
    vekra_logformats::records(file, stats, [&](vekra_logformats::Record&& r) {
      // Adds one for each line whose agent is given a name, which makes the total the number of
      // bot lines.
      named += vekra_logs::classify(r.ua).has_value();
      return true;
    });
    // CPU time of this thread alone, so waiting for the disk does not lower the rate.
    const double cpu = bench_support::thread_cpu_secs() - c0;
    std::printf("%s: read and named %lld lines (%ld bots) in %.2f s CPU: %.0f lines a second\n", kind, stats.lines,
                named, cpu, static_cast<double>(stats.lines) / cpu);
    // The whole analysis, in a child of its own.
    const auto t = bench_support::in_child(
        [&] {
          // The analysis's own output is thrown away inside the child, which keeps it out of the
          // figures printed here.
          std::FILE* devnull = std::fopen("/dev/null", "w");
          core::out::set_stream(devnull);
          // This program creates no folder called no-shipped, so the ranges come from the lists
          // written above.
          vekra_logs::Setup s{{root / "no-shipped", lists}, nullptr};
          vekra_logs::analyse(run.string(), file.string(), false, s);
        },
        "analysis");
    std::printf("%s: whole analysis %.2f s wall, %.2f s CPU, peak %.0f MB, logs.json %.1f MB (status %d)\n", kind,
                t.seconds, t.cpu, static_cast<double>(t.peak_kib) / 1024.0,
                static_cast<double>(fs::file_size(run / "logs.json")) / 1e6, t.status);
  }
  if (keep.empty()) fs::remove_all(root);
  return 0;
}
