// The crawl's page fetcher against the farm's nginx (HTTP/2 over TLS): a
// generated site of N pages (5,000 unless given) fetched by four workers at
// the asked pace (50 requests per second unless given). Prints the achieved
// rate against the asked one, the CPU time per request of this process and
// the connections opened.
// With --late K, the same fetcher against a plain HTTP/1.1 server of the
// farm's own that slips once: page K's first answer is another page's
// body, its own following 5 ms later, and every later answer on that
// connection comes 5 ms after its request, so each is taken for the next
// request's until the connection's end shows it. After the pass the kept
// connections are looked over and every page taken back is fetched again,
// as a crawl does. Prints the pages fetched again (aim: at most 100 for
// one late answer at page 10,000 of 20,000), the requests the server saw,
// the pages left with another page's body and the connections.
//   bench_fetch [--late K] [pages] [rps]    (--help prints the arguments)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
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

// What one late answer costs: page `late`'s first answer on a kept
// connection is another page's body, and that connection stays one answer
// late (see the top of the file). Returns the exit status.
int late_run(const std::filesystem::path& dir, int pages, double rps, int late) {
  using namespace std::chrono_literals;
  vekra_test::farm::FarmOptions o;
  o.nginx = false;
  vekra_test::farm::Farm farm(dir, o);
  vekra_test::farm::TestServer& server = farm.server();
  server.log_bodies(false);
  // The connection the slip came on, once it came (0: not yet).
  auto slipped = std::make_shared<std::pair<std::mutex, int>>();
  server.otherwise([late, slipped](vekra_test::farm::Exchange& ex) {
    const std::string& path = ex.request().path;
    auto page = [](const std::string& p) {
      const std::string body = "<!DOCTYPE html><html><head><title>" + p + "</title></head><body>" +
                               std::string(2000, 'x') + "</body></html>";
      return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body;
    };
    bool behind = false;
    {
      std::lock_guard g(slipped->first);
      if (slipped->second == 0 && path == "/page-" + std::to_string(late) + ".html") {
        slipped->second = ex.request().connection;
        ex.send(page("/elsewhere.html"));
      }
      behind = slipped->second == ex.request().connection;
    }
    if (behind) ex.pause(5ms);
    ex.send(page(path));
  });

  core::Loop loop;
  vekra_crawl::Process proc;
  proc.req.host = "site.test";
  vekra_crawl::Fetcher f(loop, proc, rps);
  f.prepare = [&farm](core::http::Request& r) { farm.prepare(r); };
  std::map<std::string, std::string> titles;  // by page path, the title of its last answer
  long failed = 0;
  auto fetch = [&](const std::string& path) -> core::Task<void> {
    try {
      auto [r, ms] = co_await f.get(server.url("site.test", path));
      const auto a = r.content.find("<title>"), b = r.content.find("</title>");
      titles[path] = a == std::string::npos || b == std::string::npos ? "" : r.content.substr(a + 7, b - a - 7);
    } catch (const std::exception&) {
      ++failed;
    }
  };
  std::vector<std::string> queue;
  for (int i = 1; i <= pages; ++i) queue.push_back("/page-" + std::to_string(i) + ".html");
  std::size_t again = 0;
  const double t0 = loop.now();
  auto run = [&]() -> core::Task<void> {
    // Passes as a crawl makes them: its pages, then those taken back.
    for (int pass = 0; !queue.empty(); ++pass) {
      std::size_t next = 0;
      auto worker = [&]() -> core::Task<void> {
        while (next < queue.size()) co_await fetch(queue[next++]);
      };
      std::vector<core::Task<void>> tasks;
      for (int w = 0; w < 4; ++w) tasks.push_back(worker());
      co_await loop.all(std::move(tasks));
      co_await f.look_over({});
      queue.clear();
      for (std::string& url : f.taken_back()) queue.push_back(url.substr(url.find('/', url.find("//") + 2)));
      again += queue.size();
    }
  };
  loop.run(run());
  const double wall = loop.now() - t0;
  long wrong = 0;
  for (const auto& [path, title] : titles) wrong += title != path;
  const auto seen = server.requests();
  std::set<int> connections;
  for (const auto& r : seen) connections.insert(r.connection);
  std::printf("pages                %d, one late answer at page %d, asked %.0f a second by 4 workers\n", pages, late,
              rps);
  std::printf("pages fetched again  %zu (aim: at most 100)\n", again);
  std::printf("requests served      %zu (%zu above the pages)\n", seen.size(), seen.size() - pages);
  std::printf("another page's body  %ld pages, %ld failed\n", wrong, failed);
  std::printf("connections          %zu (one a request once the slip was seen: %s)\n", connections.size(),
              f.one_a_connection().empty() ? "no" : "yes");
  std::printf("wall                 %.1f s\n", wall);
  return again <= 100 && wrong == 0 && failed == 0 ? 0 : 1;
}

}  // namespace

const char* const USAGE =
    "usage: bench_fetch [--late K] [PAGES [RPS]]\n"
    "  PAGES     size of the generated site, every page fetched once (default: 5000)\n"
    "  RPS       the asked pace in requests per second (default: 50)\n"
    "  --late K  a plain HTTP/1.1 server whose answer to page K is another page's, its own coming late, and\n"
    "            every later answer on that connection late: prints the pages fetched again (aim: at most\n"
    "            100), the requests served, the pages left with another page's body; exit 1 past the aim\n"
    "  --help    print this and exit\n";

int main(int argc, char** argv) {
  int late = 0;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (a == "--late") {
      const long long k = i + 1 < argc ? core::text::parse_int(argv[i + 1]).value_or(0) : 0;
      if (k <= 0 || k > 10'000'000) {
        std::fprintf(stderr, "bench_fetch: --late needs a page number\n%s", USAGE);
        return 2;
      }
      late = static_cast<int>(k);
      ++i;
      continue;
    }
    args.push_back(argv[i]);
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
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
  if (late > pages) {
    std::fprintf(stderr, "bench_fetch: --late %d is past the last page (%d)\n", late, pages);
    return 2;
  }

  int status = 0;
  if (late) {
    status = late_run(dir, pages, rps, late);
  } else {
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
