// A large crawler export previewed and imported: a generated Internal:All
// export of many rows, its preview, and its store into a crawl folder with
// the compaction, each in a child process of its own (wall and CPU seconds,
// peak memory).
//
//   bench_import [--rows N] [--mb M] [--keep]
//                default: 300,000 rows padded to about 200 MB; the scratch
//                folder is deleted at the end unless --keep
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/measure.h"
#include "core/csv.h"
#include "vekra_import/vekra_import.h"

namespace fs = std::filesystem;

namespace {

// Rows of one site's pages, each padded with a description so the file
// reaches about `bytes`.
void write_export(const fs::path& p, long rows, size_t bytes) {
  std::ofstream f(p, std::ios::binary);
  f << "Address,Content Type,Status Code,Indexability,Title 1,Meta Description 1,H1-1,Canonical Link Element 1,"
       "Size (bytes),Crawl Depth,Crawl Timestamp\r\n";
  const size_t per_row = bytes / static_cast<size_t>(rows);
  for (long i = 0; i < rows; ++i) {
    const std::string url = "https://site.test/section-" + std::to_string(i % 500) + "/page-" + std::to_string(i);
    const std::string title = "Page " + std::to_string(i) + ", a title with a comma";
    std::string desc = "A description of page " + std::to_string(i) + " ";
    const size_t fixed = url.size() * 2 + title.size() + 80;
    if (per_row > fixed + desc.size()) desc.append(per_row - fixed - desc.size(), 'd');
    f << core::csv::row({url, i % 10 ? "text/html; charset=utf-8" : "image/png", i % 97 ? "200" : "404", "Indexable",
                         title, desc, "Heading " + std::to_string(i), url, std::to_string(10000 + i),
                         std::to_string(i % 7), "2026-01-02 03:04:05"});
  }
}

void report(const char* what, const bench_support::Timed& t) {
  std::printf("%-8s %7.1f s wall %7.1f s cpu %8.1f MB peak%s\n", what, t.seconds, t.cpu, t.peak_kib / 1024.0,
              t.status ? "  FAILED" : "");
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 300000, mb = 200;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "usage: bench_import [--rows N] [--mb M] [--keep]\n\nWrites an Internal:All export of N rows (default "
          "300000) padded to about M MB (default 200),\nthen times its preview and its import into a crawl "
          "folder (with VACUUM), each in a child\nprocess, with wall and CPU seconds and peak memory.");
      return 0;
    }
    if (a == "--rows" && i + 1 < argc) rows = std::stol(argv[++i]);
    else if (a == "--mb" && i + 1 < argc) mb = std::stol(argv[++i]);
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "bench_import: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("bench-import-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "internal_all.csv";
  write_export(file, rows, static_cast<size_t>(mb) << 20);
  std::printf("export: %ld rows, %.1f MB\n", rows, static_cast<double>(fs::file_size(file)) / (1 << 20));

  const auto preview = bench_support::in_child([&] { vekra_import::preview(file.string()); }, "preview");
  report("preview", preview);
  const auto imported = bench_support::in_child(
      [&] {
        const auto r = vekra_import::read_screamingfrog(file.string());
        vekra_import::store(r, (dir / "crawl").string(), "https://site.test/", file.string(), 1767629400);
      },
      "import");
  report("import", imported);
  if (!keep) fs::remove_all(dir);
  return preview.status || imported.status;
}
