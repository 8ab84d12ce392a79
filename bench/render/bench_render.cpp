// The renderer over loopback pages: a crawl of N HTML pages (300 unless
// given) on the farm's scriptable server, each with a shared style sheet,
// script and image, rendered by one headless Chromium at the asked pace
// (50 same-site requests per second unless given), 4 workers, no audits.
// Prints pages per minute, this process's own CPU time per page (Chromium
// apart) and its peak memory beyond the shared cache.
//   bench_render [pages] [rps]    (--help prints the arguments)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/out.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_render/renderer.h"

namespace {

// Adds user and system time of this process alone; RUSAGE_SELF leaves child processes out.
// Microseconds are divided by 1e6, so 2 s and 500,000 us give 2.5.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// On Linux this is in KiB and is a high-water mark that never falls, so the difference of two
// readings shows only growth past the earlier peak, and 0 if there was none.
long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

const char* const USAGE =
    "usage: bench_render [PAGES [RPS]]\n"
    "  PAGES   HTML pages of the loopback crawl, each rendered once (default: 300)\n"
    "  RPS     the pace of same-site requests per second (default: 50)\n"
    "  --help  print this and exit\n"
    "Needs Debian's chromium.\n";

int main(int argc, char** argv) {
  // Looks through all the arguments before any is checked, so --help wins even beside bad or
  // surplus ones.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
  if (argc > 3) {
    std::fprintf(stderr, "bench_render: too many arguments\n%s", USAGE);
    return 2;
  }
  // Text that does not parse becomes 0, which the range check below turns into the usage error and
  // exit code 2.
  long pages = argc > 1 ? static_cast<long>(core::text::parse_int(argv[1]).value_or(0)) : 300;
  double rps = argc > 2 ? core::text::parse_number(argv[2]).value_or(0) : 50;
  // Written as !(rps > 0) so that a NaN is refused too, which rps <= 0 would let through.
  if (pages <= 0 || pages > 100000 || !(rps > 0)) {
    std::fprintf(stderr, "bench_render: bad arguments\n%s", USAGE);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("bench-render-" + std::to_string(::getpid()));
  // Process ids come round again, so a folder left by an earlier run may have this name.
  fs::remove_all(root);
  fs::create_directories(root / "farm");
  vekra_test::farm::FarmOptions fo;
  fo.nginx = false;
  vekra_test::farm::Farm farm(root / "farm", fo);
  auto& s = farm.server();
  // One body serves both the stored crawl and the live server, so the two agree.
  const std::string page =
      "<!DOCTYPE html><html><head><title>p</title><link rel=stylesheet href=/s.css><script src=/a.js></script>"
      "</head><body><h1>Page</h1><img src=/i.gif>" + std::string(4000, 'x') + "</body></html>";
  s.on("/s.css", vekra_test::farm::handlers::status(200, "h1{color:#333}", {{"Content-Type", "text/css"}}));
  s.on("/a.js", vekra_test::farm::handlers::status(200, "window.a=1;", {{"Content-Type", "text/javascript"}}));
  s.on("/i.gif", vekra_test::farm::handlers::status(200, "GIF89a", {{"Content-Type", "image/gif"}}));
  // The crawl's URLs differ only in their query, as in /p?n=7, so this one handler is there for
  // all of them.
  s.on("/p", vekra_test::farm::handlers::status(200, page, {{"Content-Type", "text/html"}}));
  {
    // The enclosing braces end the fixture's life before the renderer opens the folder.
    vekra_test::CrawlFixture fx(root / "crawl", farm.server_url("site.test", "/"));
    for (long i = 0; i < pages; ++i) fx.page({.url = farm.server_url("site.test", "/p?n=" + std::to_string(i)), .body = page});
    fx.finish();
  }
  vekra_render::RunOptions o;
  o.run = (root / "crawl").string();
  o.rps = rps;
  o.workers = 4;
  o.audit = false;
  vekra_render::Services sv;
  // The lambda holds farm by reference, so farm has to outlive the run.
  sv.launch = [&] {
    vekra_browser::LaunchOptions lo;
    lo.host_resolver_rules = farm.chromium_host_rules();
    // Requests to hosts other than site.test are sent to this proxy address instead of the
    // network. "<-loopback>" removes Chromium's built-in bypass for loopback addresses, so those
    // go to the proxy as well.
    lo.proxy_server = "127.0.0.1:9";
    lo.proxy_bypass = {"<-loopback>", "site.test"};
    return lo;
  };
  std::FILE* quiet = std::fopen("/dev/null", "w");
  core::out::set_stream(quiet);
  // Both baselines are read after the crawl is built, so the CPU spent on building it is not
  // charged to the renderer.
  const long kb0 = peak_kb();
  const double c0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  vekra_render::run(o, sv);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds() - c0;
  // Detaches the stream before it is closed, so the output code is not left holding a closed file.
  core::out::set_stream(nullptr);
  std::fclose(quiet);
  // For example, 300 pages in 10 s print as 1800 pages per minute.
  std::printf("rendered %ld pages in %.1f s: %.0f pages per minute at --rps %g --workers 4 --no-audit\n", pages, wall,
              pages / wall * 60, rps);
  // CPU seconds over pages times 1000 gives milliseconds per page: 3 s over 300 pages is 10.0.
  std::printf("renderer CPU %.1f ms per page (aim: under 20); peak memory %.1f MB, %.1f MB above the start (aim: "
              "under 64 beyond the cache, which holds three small files here)\n",
              cpu / pages * 1000, peak_kb() / 1024.0, (peak_kb() - kb0) / 1024.0);
  fs::remove_all(root);
  return 0;
}
