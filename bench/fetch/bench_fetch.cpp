// The crawl's page fetcher against the farm's nginx (HTTP/2 over TLS): a
// generated site of N pages (5,000 unless given) fetched by four workers at
// the asked pace (50 requests per second unless given). Prints the achieved
// rate against the asked one, the CPU time per request of this process and
// the connections opened.
//   bench_fetch [pages] [rps]    (--help prints the arguments)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/loop.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "vekra_crawl/fetch.h"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

}  // namespace

const char* const USAGE =
    "usage: bench_fetch [PAGES [RPS]]\n"
    "  PAGES   size of the generated site, every page fetched once (default: 5000)\n"
    "  RPS     the asked pace in requests per second (default: 50)\n"
    "  --help  print this and exit\n";

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
  int pages = 5000;
  double rps = 50;
  if (argc > 3) {
    std::fprintf(stderr, "bench_fetch: too many arguments\n%s", USAGE);
    return 2;
  }
  if (argc > 1) {
    const long long n = core::text::parse_int(argv[1]).value_or(0);
    if (n <= 0 || n > 10'000'000) {
      std::fprintf(stderr, "bench_fetch: not a page count: %s\n%s", argv[1], USAGE);
      return 2;
    }
    pages = static_cast<int>(n);
  }
  if (argc > 2) {
    rps = core::text::parse_number(argv[2]).value_or(0);
    if (!(rps > 0) || rps > 1e6) {
      std::fprintf(stderr, "bench_fetch: not a rate: %s\n%s", argv[2], USAGE);
      return 2;
    }
  }
  char tmpl[] = "/tmp/bench_fetch.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::filesystem::path dir = tmpl;

  int status = 0;
  {
    vekra_test::farm::FarmOptions o;
    o.site_files = vekra_test::farm::generated_site("site.test", pages);
    // nginx ends an HTTP/2 connection after 1,000 requests by default; the
    // run measures the fetcher, so the connection may serve it all.
    o.site_directives = "    keepalive_requests 1000000;\n";
    vekra_test::farm::Farm farm(dir, o);

    core::Loop loop;
    vekra_crawl::Process proc;
    proc.req.host = "site.test";
    vekra_crawl::Fetcher f(loop, proc, rps);
    f.prepare = [&farm](core::http::Request& r) { farm.prepare(r); };

    std::vector<double> done;
    done.reserve(pages);
    long bytes = 0, bad = 0;
    int next = 0;
    auto worker = [&]() -> core::Task<void> {
      while (next < pages) {
        int i = ++next;
        auto [r, ms] = co_await f.get(farm.https_url("site.test", "/page-" + std::to_string(i) + ".html"));
        done.push_back(loop.now());
        bytes += static_cast<long>(r.size);
        if (r.status_code != 200 || r.http_version != "2") ++bad;
      }
    };
    const double cpu0 = cpu_seconds();
    const double t0 = loop.now();
    std::vector<core::Task<void>> tasks;
    for (int w = 0; w < 4; ++w) tasks.push_back(worker());
    loop.run(loop.all(std::move(tasks)));
    const double wall = loop.now() - t0;
    const double cpu = cpu_seconds() - cpu0;

    const double achieved = done.size() > 1 ? (done.size() - 1) / (done.back() - done.front()) : 0;
    std::printf("pages fetched        %zu (%ld not 200 over HTTP/2), %ld body bytes\n", done.size(), bad, bytes);
    std::printf("asked rate           %.2f requests/s\n", rps);
    std::printf("achieved rate        %.3f requests/s (%.2f%% of asked), %.1f s wall\n", achieved,
                100 * achieved / rps, wall);
    std::printf("CPU time per request %.1f us (this process: fetcher and loop)\n", 1e6 * cpu / done.size());
    std::printf("connections opened   %ld\n", f.connections());
    status = bad == 0 && f.connections() == 1 ? 0 : 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
