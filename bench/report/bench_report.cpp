// PDF report benchmark: the report document of a generated pack document
// (HTML pages with render judgements, groups and clicks; findings spread
// over 80 checks), or of a crawl folder packed by the crawl pack, and
// optionally its print through the browser. Prints the seconds of the
// pack, of the document and of the print, the document's size and the
// page count.
//
//   bench_report [--pages N] [--findings N] [--run DIR] [--pdf]
//   default: a generated document of 100000 pages and 100000 findings
//   bench_report --help
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "core/time.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_report/vekra_report.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

const char* const USAGE =
    "usage: bench_report [--pages N] [--findings N] [--run DIR] [--pdf]\n"
    "  --pages N     pages of the generated crawl (default 100000)\n"
    "  --findings N  findings, spread over 80 checks (default 100000)\n"
    "  --run DIR     a crawl folder, packed by the crawl pack, instead of the generated document\n"
    "  --pdf         also print the document with the browser (into a temporary folder, removed)\n"
    "  --help        print this and exit\n";

constexpr int CHECKS = 80;

Json document(long pages, long findings) {
  Json d = {{"site", "https://bench.test/"},
            {"fetched_on", "Monday, March 3, 2025, 9:05 AM CST"},
            {"ledger", {{"start", "https://bench.test/"}, {"user_agent", "VekraBot"}, {"mode", "full"}}}};
  Json& p = d["pages"] = Json::array();
  const char* groups[] = {"Product", "Category", "Blog post", "Help", "Other"};
  const char* need[] = {"server", "server", "server", "partial", "javascript"};
  for (long i = 0; i < pages; ++i)
    p.push_back({{"url", "https://bench.test/section-" + std::to_string(i % 40) + "/page-" + std::to_string(i)},
                 {"status", i % 97 ? 200 : 404},
                 {"content_type", "text/html; charset=utf-8"},
                 {"render_need", need[i % 5]},
                 {"group", groups[i % 5]},
                 {"template", groups[i % 5]},
                 {"clicks", i % 13}});
  Json& c = d["checks"] = Json::array();
  for (int k = 0; k < CHECKS; ++k)
    c.push_back({{"check_id", "IN-" + std::to_string(100 + k)},
                 {"title", "Bench check " + std::to_string(k) + " (generated)"},
                 {"pages_judged", pages},
                 {"acceptance", "The rule of bench check " + std::to_string(k)},
                 {"state", "found"},
                 {"grp", "indexation"},
                 {"category", "Indexability"}});
  Json& f = d["findings"] = Json::array();
  const char* sev[] = {"fail", "review", "advisory", "optional"};
  for (long i = 0; i < findings; ++i) {
    const long k = i % CHECKS;
    // Looked up anew: adding members to d moved the page list that `p` named.
    f.push_back({{"check_id", "IN-" + std::to_string(100 + k)},
                 {"url", d["pages"][static_cast<size_t>((i * 7919) % pages)]["url"]},
                 {"severity", sev[k % 4]},
                 {"evidence", "what the check saw, number " + std::to_string(i)}});
  }
  return d;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  long pages = 100000, findings = 100000;
  std::string run;
  bool pdf = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (a == "--pdf") {
      pdf = true;
      continue;
    }
    if ((a == "--pages" || a == "--findings" || a == "--run") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--run") run = v;
      else (a == "--pages" ? pages : findings) = std::stol(v);
      continue;
    }
    std::fputs(USAGE, stderr);
    return 2;
  }
  vekra_report::init();
  auto t0 = std::chrono::steady_clock::now();
  vekra_pack::Stream stream =
      run.empty() ? vekra_pack::Stream::of(document(pages, findings)) : vekra_pack::Stream::open(run);
  const double made = since(t0);
  std::printf("%s: %lld pages, %lld findings, %.2f s\n", run.empty() ? "generated document" : "pack",
              static_cast<long long>(stream.page_count()), static_cast<long long>(stream.finding_count()), made);
  t0 = std::chrono::steady_clock::now();
  auto r = vekra_report::build("bench", Json::object(), [&](const std::string&) { return std::move(stream); },
                               core::time::now());
  std::printf("document: %.2f s, %.0f KB, %d flagged checks\n", since(t0), r.html.size() / 1024.0,
              r.facts["issues"].get<int>());
  if (pdf) {
    const fs::path dir = fs::temp_directory_path() / ("bench_report." + std::to_string(::getpid()));
    fs::create_directories(dir);
    t0 = std::chrono::steady_clock::now();
    const int n = vekra_report::to_pdf(r.html, (dir / "bench.pdf").string(), "Letter", "SEO audit of bench.test", {});
    std::printf("print: %.2f s, %d pages\n", since(t0), n);
    fs::remove_all(dir);
  }
  std::fflush(stdout);
  return 0;
}
