// The crawl finish of a 20,000-page crawl, body store included, and the
// sitemap parser on a 50 MB sitemap. Each reports its time against a
// baseline measured in the same run: for the finish, one plain read of every
// raw body; for the parser, one pass of memchr over the text. The parser's
// peak memory is reported as a multiple of the file's size.
//
// With --folder DIR it runs only the finish, in place, on a crawl folder
// whose fetching has ended (work on a copy: the finish changes the folder)
// and prints each finish step's time, resident memory at its end, highest
// resident memory during it, and bytes written (write_bytes of
// /proc/self/io), so the step that grows on a large crawl can be found
// without crawling it again.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/out.h"
#include "core/sqlite.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawl/finish.h"
#include "vekra_crawl/sitemap_doc.h"

namespace {

namespace fs = std::filesystem;
double secs_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
// On Linux ru_maxrss is in KiB and is a high-water mark: it never falls, so only growth past an
// earlier peak can be seen.
long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Fills a fresh store with made-up pages, times one read of their raw bodies as the baseline, then
// times the finish on the same store.
void bench_finish(const fs::path& dir, int pages) {
  vekra_crawl::Store st((dir / "crawl.sqlite").string());
  st.setting("started_at", "0");
  st.setting("finished_at", "1");
  // The head and the 60 navigation links are the same in every page; only the paragraphs below
  // differ. The compressed size printed at the end belongs to such repetitive pages.
  std::string templ = "<!DOCTYPE html><html><head><title>T</title></head><body><nav>";
  for (int i = 0; i < 60; ++i) templ += "<a href=\"/section/" + std::to_string(i) + "\">Section " + std::to_string(i) + "</a>";
  templ += "</nav><main>";
  long long raw = 0;
  for (int i = 0; i < pages; ++i) {
    std::string body = templ;
    for (int k = 0; k < 40; ++k) body += "<p>Paragraph " + std::to_string(k) + " of page " + std::to_string(i) + " with some words.</p>";
    body += "</main></body></html>";
    raw += static_cast<long long>(body.size());
    const std::string url = "https://bench.test/p/" + std::to_string(i);
    const std::string hash = vekra_bodies::sha1_hex(body);
    st.write("INSERT INTO urls(url, kind, depth, state) VALUES(?, 'html', 1, 'fetched')", url);
    st.write("INSERT INTO responses(url, status, content_type, size, body_hash, title) VALUES(?, 200, 'text/html', ?, ?, ?)",
             url, static_cast<int64_t>(body.size()), hash, "Page " + std::to_string(i));
    st.write("INSERT INTO bodies_raw VALUES(?, ?)", hash, core::sqlite::BlobRef{body});
    // The links form a ring: each page points to the next, and the last one to page 0.
    st.write("INSERT INTO links(src, dst) VALUES(?, ?)", url, "https://bench.test/p/" + std::to_string((i + 1) % pages));
  }
  // Committed before the clock starts, so that neither timing includes the inserts.
  st.commit();
  auto t0 = std::chrono::steady_clock::now();
  long long read = 0;
  {
    // The inner scope ends the statement before the finish uses the same store.
    auto s = st.db.prepare("SELECT body FROM bodies_raw");
    while (s.step()) read += static_cast<long long>(s.blob(0).size());
  }
  const double base = secs_since(t0);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  core::out::set_stream(devnull);
  t0 = std::chrono::steady_clock::now();
  vekra_crawl::Process p;
  vekra_crawl::finish(st, p, dir.string(), "https://bench.test/");
  const double took = secs_since(t0);
  // The stream is reset before devnull is closed, so the output code is not left with a closed
  // file.
  core::out::set_stream(nullptr);
  std::fclose(devnull);
  std::printf("finish of %d pages: %.2f s (%.1f x one read of the raw bodies, %.3f s); %.1f MB raw -> %.1f MB bodies.zst\n",
              pages, took, took / std::max(base, 1e-9), base, raw / 1e6,
              static_cast<double>(fs::file_size(dir / "bodies.zst")) / 1e6);
  (void)read;
}

// Builds the document in memory and compares the parser with a plain count of '<' over the same
// text.
void bench_sitemap() {
  std::string doc = "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
  for (int i = 0; doc.size() < 50'000'000; ++i)
    doc += "<url><loc>https://bench.test/a/fairly/long/path/to/page-" + std::to_string(i) +
           ".html?with=query&amp;more=1</loc><lastmod>2024-05-06T07:08:09+00:00</lastmod><changefreq>weekly</changefreq>"
           "<priority>0.5</priority></url>\n";
  doc += "</urlset>";
  auto t0 = std::chrono::steady_clock::now();
  const auto tags = std::count(doc.begin(), doc.end(), '<');
  const double base = secs_since(t0);
  // Taken once the document exists, so its own memory is not counted as the parser's. Growth that
  // stays below this earlier peak shows as 0; growth of 100 MB on a 50 MB document shows as 2.00.
  const long before = peak_kib();
  t0 = std::chrono::steady_clock::now();
  const vekra_crawl::ParsedSitemap ps = vekra_crawl::parse_sitemap(doc, "https://bench.test/sitemap.xml");
  const double took = secs_since(t0);
  const double extra = static_cast<double>(peak_kib() - before) * 1024.0;
  std::printf("sitemap of %.1f MB, %zu URLs: %.2f s (%.0f x one pass counting its %ld tags); peak memory +%.2f x the file; err '%s'\n",
              doc.size() / 1e6, ps.locs.size(), took, took / std::max(base, 1e-9), static_cast<long>(tags), extra / static_cast<double>(doc.size()),
              ps.err.c_str());
}

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A "Name:   N kB" field of /proc/self/status, in KiB.
long status_kib(const std::string& status, const char* name) {
  // The name is passed with its colon; the 1 skips the blank after it, and atol skips the rest of
  // the padding. A missing field gives -1.
  const auto at = status.find(name);
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(name) + 1);
}

// The count covers the whole process, all threads included. The leading newline in the search
// keeps it from matching inside cancelled_write_bytes, and 14 is the length of the searched text.
long long written_bytes() {
  const std::string io = slurp("/proc/self/io");
  const auto at = io.find("\nwrite_bytes: ");
  return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 14);
}

// Runs the finish on a crawl folder and reports it step by step, the steps
// being the finish's own progress lines ("@SAVE\tstep\t...").
int bench_folder(const fs::path& dir) {
  // A step stores no end: it lasts until the next one starts. written0 is the process's total when
  // the step opened, and peak is in KiB.
  struct Step {
    std::string name;
    double start = 0;
    long long written0 = 0;
    long peak = 0;
  };
  // Guards steps and done, which the sampler thread shares with whatever thread reports progress.
  std::mutex m;
  std::vector<Step> steps;
  const auto t0 = std::chrono::steady_clock::now();
  // Repeated progress lines of the running step change nothing. A name that comes back after
  // another step opens a new entry, so a, a, b, a gives three steps.
  auto open_step = [&](std::string name) {
    std::lock_guard<std::mutex> g(m);
    if (!steps.empty() && steps.back().name == name) return;
    steps.push_back({std::move(name), secs_since(t0), written_bytes(), 0});
  };
  bool done = false;
  // Every 20 ms or so the current resident memory is charged to the step open at that moment. A
  // step shorter than the interval may get no sample and then shows a peak of 0.
  std::thread sampler([&] {
    for (;;) {
      const long rss = status_kib(slurp("/proc/self/status"), "VmRSS:");
      {
        std::lock_guard<std::mutex> g(m);
        if (!steps.empty()) steps.back().peak = std::max(steps.back().peak, rss);
        if (done) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::vector<std::pair<std::string, long>> at_end;
  // The tee is how the steps are seen while the stream itself goes to /dev/null. A line
  // "@SAVE\tlinks\t5" opens the step "links"; without a second tab the whole rest is the name.
  core::out::set_tee([&](std::string_view line) {
    if (!line.starts_with("@SAVE\t")) return;
    line.remove_prefix(6);
    const std::string name(line.substr(0, line.find('\t')));
    open_step(name);
  });
  std::FILE* devnull = std::fopen("/dev/null", "w");
  core::out::set_stream(devnull);
  int rc = 0;
  try {
    // Covers opening the store and everything up to the first progress line.
    open_step("open");
    // Declared inside the try so that the store is closed before the "closed" step opens; the cost
    // of closing it counts towards the finish's last step.
    vekra_crawl::Store st((dir / "crawl.sqlite").string());
    const std::string start = st.setting("start").value_or("");
    vekra_crawl::Process p;
    vekra_crawl::finish(st, p, dir.string(), start);
  } catch (const std::exception& e) {
    // Goes to stderr directly, past the redirected stream. The steps gathered so far are still
    // printed, and the exit status becomes 1.
    std::fprintf(stderr, "the finish failed: %s\n", e.what());
    rc = 1;
  }
  open_step("closed");
  // The callback refers to locals of this function, so it is removed before they go away.
  core::out::set_tee({});
  core::out::set_stream(nullptr);
  std::fclose(devnull);
  {
    std::lock_guard<std::mutex> g(m);
    done = true;
  }
  // After the join no other thread touches steps, so the report below reads them without the lock.
  sampler.join();
  const double end = secs_since(t0);
  const long long w_end = written_bytes();
  std::printf("finish of %s (load %s)\n", dir.string().c_str(), slurp("/proc/loadavg").substr(0, 14).c_str());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The last step ends at the totals taken after the join. With starts at 0 and 1.5 and an end
    // of 4, the steps take 1.5 and 2.5 seconds.
    const double stop = i + 1 < steps.size() ? steps[i + 1].start : end;
    const long long w = (i + 1 < steps.size() ? steps[i + 1].written0 : w_end) - steps[i].written0;
    std::printf("  %-10s %8.2f s  peak RSS %7.1f MB  written %9.1f MB\n", steps[i].name.c_str(), stop - steps[i].start,
                steps[i].peak / 1024.0, w / 1e6);
  }
  // The kernel keeps this mark itself, so it can be higher than every sampled peak above.
  std::printf("  whole process: highest RSS %.1f MB (VmHWM)\n", status_kib(slurp("/proc/self/status"), "VmHWM:") / 1024.0);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--folder") == 0) return bench_folder(argv[2]);
  // Help goes to stdout with status 0; any other arguments print the same text to stderr with
  // status 2.
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fputs("usage: bench_crawl_finish [--folder DIR]\n"
               "  without arguments: times the finish of a 20,000-page crawl and the parser on a\n"
               "  50 MB sitemap, each against a baseline of the same run\n"
               "  --folder DIR  runs only the finish on the crawl folder DIR, in place (use a copy),\n"
               "                and prints each step's time, peak resident memory and bytes written\n"
               "  --help  print this and exit\n",
               help ? stdout : stderr);
    return help ? 0 : 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("vekra_bench_finish_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The sitemap goes first because peak memory never falls: a higher peak left by the finish could
  // hide what the parser uses.
  bench_sitemap();
  bench_finish(dir, 20'000);
  fs::remove_all(dir);
  return 0;
}
