// Agent server benchmark: list_crawls over many small crawls (each crawl's
// database opened and closed in turn), and pages, page and findings on one
// large crawl (URLs with links, findings and templates). Each tool call runs
// in a child process of its own; the bench prints its seconds and peak memory.
// The large crawl's findings (one a page on half the pages by default, or
// --findings N spread over 20 checks) are indexed the way a check run leaves
// them; a page of findings near their end is then asked twice of one server,
// as an agent paging through them does, with the CPU time of each call.
//
//   bench_mcp [--crawls N] [--urls N] [--findings N] [--keep DIR]
//   default: 200 crawls, 100000 URLs
//   bench_mcp --help
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/support/measure.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "vekra_crawl/schema.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_mcp/vekra_mcp.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

const char* const USAGE =
    "usage: bench_mcp [--crawls N] [--urls N] [--findings N] [--keep DIR]\n"
    "  --crawls N  small crawls that list_crawls reads (default: 200)\n"
    "  --urls N    URLs of the large crawl that pages, page and findings read (default: 100000)\n"
    "  --findings N  findings of the large crawl over 20 checks (default: one on every other URL, 2 checks)\n"
    "  --keep DIR  build the crawls in DIR and keep them; crawls already there are reused\n"
    "  --help      print this and exit\n"
    "Targets: list_crawls over 200 crawls under 2 s; pages, page and findings under 200 ms on 100,000 URLs;\n"
    "a findings page near the end of 1.4 million findings (--findings 1400000) at most 50 ms of CPU.\n";

void small_crawl(const fs::path& runs, int i) {
  const fs::path dir = runs / ("site" + std::to_string(i) + ".test-1");
  if (fs::exists(dir / "crawl.sqlite")) return;
  fs::create_directories(dir);
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  db.exec("PRAGMA synchronous=OFF");
  db.exec(std::string(vekra_crawl::SCHEMA) + ";" + std::string(vekra_crawldb::CHECKS_SCHEMA));
  db.exec("BEGIN");
  db.run("INSERT INTO settings VALUES('start', ?), ('started_at', ?)", "https://site" + std::to_string(i) + ".test/",
         std::to_string(1700000000 + i));
  for (int u = 0; u < 50; ++u)
    db.run("INSERT INTO urls(url, kind, depth, state) VALUES(?, 'html', 1, 'fetched')",
           "https://s.test/" + std::to_string(u));
  db.run("INSERT INTO checks_run VALUES('IN-001','t','a','s','n',1,0,1,1)");
  db.exec("COMMIT");
  std::FILE* f = std::fopen((dir / "ledger.json").c_str(), "w");
  std::fputs(R"({"html_200": 50, "completeness_score": 90})", f);
  std::fclose(f);
}

void large_crawl(const fs::path& runs, long urls, long findings) {
  const fs::path dir = runs / "large.test-1";
  if (fs::exists(dir / "crawl.sqlite")) return;
  fs::create_directories(dir);
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  db.exec("PRAGMA synchronous=OFF");
  db.exec(std::string(vekra_crawl::SCHEMA) + ";" + std::string(vekra_crawldb::CHECKS_SCHEMA) + ";" +
          std::string(vekra_crawldb::TICKETS_SCHEMA));
  db.exec("BEGIN");
  db.run("INSERT INTO settings VALUES('start', 'https://large.test/'), ('started_at', '1700000000')");
  auto u = db.prepare("INSERT INTO urls(url, kind, depth, state) VALUES(?, 'html', 1, 'fetched')");
  auto r = db.prepare(
      "INSERT INTO responses(url, status, content_type, size, title, canonical, h1, fetched_at) VALUES(?, ?, "
      "'text/html', 1000, ?, ?, 'H', 1)");
  auto l = db.prepare("INSERT INTO links(src, dst, anchor, rel) VALUES(?, ?, 'a', '')");
  auto fi = db.prepare("INSERT INTO findings VALUES(?, ?, 'evidence', 'fail')");
  auto t = db.prepare("INSERT INTO url_templates VALUES(?, ?, 'h')");
  char name[64], other[64];
  for (long i = 0; i < urls; ++i) {
    std::snprintf(name, sizeof name, "https://large.test/p%07ld", i);
    std::snprintf(other, sizeof other, "https://large.test/p%07ld", (i * 7919) % urls);
    u.bind_all(name).run();
    u.reset();
    r.bind_all(name, i % 10 ? 200 : 404, "Title " + std::to_string(i), i % 3 ? name : "").run();
    r.reset();
    for (int k = 0; k < 5; ++k) {
      std::snprintf(other, sizeof other, "https://large.test/p%07ld", (i * 7919 + k * 104729) % urls);
      l.bind_all(name, other).run();
      l.reset();
    }
    if (findings < 0 && i % 2 == 0) {
      fi.bind_all(i % 4 ? "IN-001" : "PS-002", name).run();
      fi.reset();
    }
    t.bind_all(name, i % 5 ? "article" : "list").run();
    t.reset();
  }
  db.run("INSERT INTO checks_run VALUES('IN-001','t','a','s','n',1,0,1,1), ('PS-002','t','a','s','n',1,0,1,1)");
  // The findings a check run writes check after check, each check on a
  // share of the pages.
  char check[16];
  for (long n = 0, k = 0; n < findings; ++k) {
    std::snprintf(check, sizeof check, "CK-%03ld", k % 20);
    for (long i = (k * 37) % urls; i < urls && n < findings; i += 1 + k % 3, ++n) {
      std::snprintf(name, sizeof name, "https://large.test/p%07ld", i);
      fi.bind_all(check, name).run();
      fi.reset();
    }
  }
  vekra_crawldb::results::index_findings(db);
  db.exec("COMMIT");
}

// A findings page near the end asked of one server after its first page
// (an agent paging on), CPU seconds of each call: the first counts the
// findings by check, the later ones find the counts kept.
void findings_near_the_end(const vekra_mcp::Setup& su) {
  vekra_mcp::Server server(su);
  int64_t total = 0;
  auto call = [&](const char* which, int64_t offset) {
    const double c0 = bench_support::thread_cpu_secs();
    const Json out = server.call_tool("findings", {{"crawl_id", "large.test-1"}, {"offset", offset}, {"limit", 50}});
    const double cpu = bench_support::thread_cpu_secs() - c0;
    total = out["total"].get<int64_t>();
    std::printf("findings %-28s of %9lld %8.1f ms CPU  %s\n", which, static_cast<long long>(total), cpu * 1e3,
                cpu <= 0.05 ? "within target" : "over target");
  };
  call("first page, first call", 0);
  call("page near the end", std::max<int64_t>(0, total - 100));
  call("last page", std::max<int64_t>(0, total - 50));
  std::fflush(stdout);  // the child ends with _exit
}

void report(const char* what, const bench_support::Timed& t, double target) {
  std::printf("%-40s %8.3f s  %7.1f MB peak  %s\n", what, t.seconds, t.peak_kib / 1024.0,
              t.status ? "FAILED" : (t.seconds <= target ? "within target" : "over target"));
}

}  // namespace

int main(int argc, char** argv) {
  int crawls = 200;
  long urls = 100000, findings = -1;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fputs(USAGE, stderr);
      return 2;
    }
    if (a == "--crawls") crawls = std::atoi(argv[++i]);
    else if (a == "--urls") urls = std::atol(argv[++i]);
    else if (a == "--findings") findings = std::atol(argv[++i]);
    else if (a == "--keep") keep = argv[++i];
    else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  const fs::path root =
      keep.empty() ? fs::temp_directory_path() / ("bench_mcp." + std::to_string(::getpid())) : fs::path(keep);
  vekra_mcp::Setup s;
  s.program = "/bin/false";
  s.here = root;
  s.runs = root / "runs";
  s.data = root / "data";
  const fs::path small = root / "small";
  for (int i = 0; i < crawls; ++i) small_crawl(small, i);
  large_crawl(s.runs, urls, findings);

  vekra_mcp::Setup list_setup = s;
  list_setup.runs = small;
  auto run = [](const vekra_mcp::Setup& su, const char* tool, const Json& args) {
    return bench_support::in_child(
        [&] {
          vekra_mcp::Server server(su);
          const Json out = server.call_tool(tool, args);
          if (out.is_null()) throw std::runtime_error("no answer");
        },
        tool);
  };
  std::printf("%d small crawls, one large crawl of %ld URLs\n", crawls, urls);
  report(("list_crawls (" + std::to_string(crawls) + " crawls)").c_str(),
         run(list_setup, "list_crawls", Json::object()), 2);
  report("pages (first 50)", run(s, "pages", {{"crawl_id", "large.test-1"}}), 0.2);
  report("pages (indexable, offset 40000, 500)",
         run(s, "pages", {{"crawl_id", "large.test-1"}, {"indexable", true}, {"offset", 40000}, {"limit", 500}}), 0.2);
  report("pages (template list)", run(s, "pages", {{"crawl_id", "large.test-1"}, {"template", "list"}}), 0.2);
  report("page", run(s, "page", {{"crawl_id", "large.test-1"}, {"url", "https://large.test/p0050000"}}), 0.2);
  report("findings (first 50)", run(s, "findings", {{"crawl_id", "large.test-1"}}), 0.2);
  report("findings (check PS-002, template list)",
         run(s, "findings", {{"crawl_id", "large.test-1"}, {"check_id", "PS-002"}, {"template", "list"}}), 0.2);
  std::fflush(stdout);
  bench_support::in_child([&] { findings_near_the_end(s); }, "findings near the end");
  if (keep.empty()) fs::remove_all(root);
  return 0;
}
