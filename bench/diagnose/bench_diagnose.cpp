// Crawl diagnosis benchmark: crawls of many URLs (a tenth of them answered
// 429, some skipped for robots.txt, the rest fetched pages) whose first 200
// HTML pages in URL order hold bodies of about 1 MB in the body store, the
// pages the JavaScript test reads. Each diagnosis runs in a child process
// of its own; the bench prints its seconds and peak memory per size, so a
// memory that grows with the number of URLs shows between two sizes.
//
//   bench_diagnose [URLS...] [--keep DIR]
//   default: 10000 100000 URLs
//   bench_diagnose --help
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/schema.h"
#include "vekra_diagnose/vekra_diagnose.h"

namespace fs = std::filesystem;

namespace {

const char* const USAGE =
    "usage: bench_diagnose [URLS...] [--keep DIR]\n"
    "  URLS        crawl sizes to build and diagnose (default: 10000 100000)\n"
    "  --keep DIR  build the crawls in DIR and keep them; a crawl already there is reused\n"
    "  --help      print this and exit\n"
    "Targets: 100,000 URLs with 200 sampled bodies of 1 MB in under 2 s; peak memory flat in the URLs.\n";

// A page of about 1 MB: text in paragraphs and three scripts, so the
// JavaScript test reads the whole of it.
std::string big_page(int n) {
  std::string s = "<html><head><title>Page " + std::to_string(n) +
                  "</title><script src=/a.js></script><script src=/b.js></script><script>var c;</script></head><body>";
  while (s.size() < (1u << 20)) s += "<p>Some words of text on the page number " + std::to_string(n) + " and more.</p>";
  return s + "</body></html>";
}

void build(const fs::path& run, long urls) {
  fs::create_directories(run);
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string(), true);
  db.exec("PRAGMA synchronous=OFF");
  db.exec(std::string(vekra_crawl::SCHEMA));
  db.exec("CREATE TABLE IF NOT EXISTS bodies_raw(hash TEXT PRIMARY KEY, body BLOB)");
  db.exec("BEGIN");
  db.run("INSERT INTO settings VALUES('start', 'https://site.test/'), ('rps', '2.0')");
  auto u = db.prepare(
      "INSERT INTO urls(url, kind, depth, discovered_from, state, reason) VALUES(?, 'html', 1, 'link', ?, ?)");
  auto r = db.prepare(
      "INSERT INTO responses(url, status, content_type, fetched_at, body_hash) VALUES(?, ?, 'text/html', ?, ?)");
  auto e = db.prepare("INSERT INTO ledger_events VALUES(?, ?, 'fetched', ?)");
  auto b = db.prepare("INSERT OR IGNORE INTO bodies_raw VALUES(?, ?)");
  char name[64];
  for (long i = 0; i < urls; ++i) {
    std::snprintf(name, sizeof name, "https://site.test/p%07ld", i);
    if (i % 50 == 7) {
      u.bind_all(name, "skipped", "robots").run();
      u.reset();
      continue;
    }
    const int status = i % 10 == 3 ? 429 : 200;
    std::string hash;
    if (i < 220 && status == 200) {
      const std::string body = big_page(static_cast<int>(i));
      hash = vekra_bodies::sha1_hex(body);
      b.bind_all(hash, core::sqlite::Blob{body}).run();
      b.reset();
    }
    u.bind_all(name, "fetched", nullptr).run();
    u.reset();
    r.bind_all(name, status, 1000.0 + i, hash.empty() ? core::sqlite::Value() : core::sqlite::Value(hash)).run();
    r.reset();
    e.bind_all(1000.0 + i, name, std::to_string(status)).run();
    e.reset();
  }
  db.exec("COMMIT");
  db.close();
  vekra_test::store_bodies(run);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
      continue;
    }
    try {
      sizes.push_back(std::stol(a));
    } catch (const std::exception&) {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {10000, 100000};
  const fs::path root =
      keep.empty() ? fs::temp_directory_path() / ("bench_diagnose." + std::to_string(::getpid())) : keep;
  std::printf("%10s %10s %12s %8s\n", "URLs", "seconds", "peak MiB", "status");
  long prev_peak = 0;
  long prev_size = 0;
  for (long n : sizes) {
    const fs::path run = root / ("crawl-" + std::to_string(n));
    if (!fs::exists(run / "crawl.sqlite")) {
      const auto made = bench_support::in_child([&] { build(run, n); }, "build");
      if (made.status != 0) return 1;
    }
    const auto t = bench_support::in_child(
        [&] {
          const auto answer = vekra_diagnose::diagnose(run);
          if (answer["problems"].empty()) throw std::runtime_error("no problem found");
        },
        "diagnose");
    std::printf("%10ld %10.2f %12.1f %8d\n", n, t.seconds, t.peak_kib / 1024.0, t.status);
    if (prev_size)
      std::printf("  memory per extra URL: %.1f bytes\n",
                  double(t.peak_kib - prev_peak) * 1024.0 / double(n - prev_size));
    prev_peak = t.peak_kib;
    prev_size = n;
  }
  if (keep.empty()) fs::remove_all(root);
  return 0;
}
