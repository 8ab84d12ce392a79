// Audit workbook benchmark: a generated pack document (pages of 40 page
// groups with the fields the sheets show, redirects and errors among them;
// findings spread over 80 checks, open tickets per check and group), built
// and saved in a child process of its own. Prints the build's seconds, its
// peak memory (and the part above the document), the file's size and the
// result's counts.
//
//   bench_sheet [--pages N] [--findings N] [--keep DIR]
//   default: 100000 pages, 100000 findings
//   bench_sheet --help
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/support/measure.h"
#include "core/json.h"
#include "vekra_sheet/vekra_sheet.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

const char* const USAGE =
    "usage: bench_sheet [--pages N] [--findings N] [--keep DIR]\n"
    "  --pages N     URLs of the generated crawl (default 100000)\n"
    "  --findings N  findings, spread over 80 checks (default 100000)\n"
    "  --keep DIR    save the workbook in DIR and keep it (default: a temporary folder, removed)\n"
    "  --help        print this and exit\n";

// Page groups, templates and tickets all take their numbers from GROUPS, and checks, findings and
// tickets theirs from CHECKS, so the ids made in the separate loops below match each other.
constexpr int CHECKS = 80, GROUPS = 40;

// Fills one object section by section; the findings loop reads its URLs back from "pages", so the
// pages must come first. Each reference into d is used only until the next key is added, so it
// does not matter whether adding a key moves the earlier values.
Json document(long pages, long findings) {
  Json d = {{"site", "https://www.bench.test/"}, {"fetched_on", "Monday, March 3, 2025, 9:05 AM CST"}};
  Json& p = d["pages"] = Json::array();
  for (long i = 0; i < pages; ++i) {
    const std::string url = "https://bench.test/section-" + std::to_string(i % GROUPS) + "/page-" + std::to_string(i);
    // The first test that matches wins: page 1 gets 301, page 2 gets 404, page 3 gets 0 and page 4
    // gets 200. Page 1651 meets both of the first two tests and becomes a redirect.
    const int status = i % 50 == 1 ? 301 : i % 97 == 2 ? 404 : i % 301 == 3 ? 0 : 200;
    // The fields vary with different periods so that their mixes differ from page to page. Pages
    // 0, 11 and 22 name a canonical other than their own URL; page 10 is "partial", page 20
    // "javascript" and page 21 "server". Page 41 lies in section-1 and in group t-100001, the same
    // number in both.
    p.push_back({{"url", url},
                 {"status", status},
                 {"content_type", "text/html; charset=utf-8"},
                 {"title", "Page " + std::to_string(i) + " of the bench site, a title of a usual length"},
                 {"description", "A meta description of page " + std::to_string(i) +
                                     " that runs for about a hundred and twenty characters, as most do."},
                 {"h1", "Heading of page " + std::to_string(i)},
                 {"canonical", i % 11 ? url : url + "?x"},
                 {"robots", i % 50 ? "" : "noindex"},
                 {"depth", i % 7},
                 {"inlinks", (i * 37) % 500},
                 {"size", 20000 + i % 30000},
                 {"ms", 80 + i % 400},
                 {"redirect_to", status == 301 ? Json(url + "/") : Json(nullptr)},
                 {"group", "t-" + std::to_string(100000 + i % GROUPS)},
                 {"render_need", i % 10   ? "server"
                                 : i % 20 ? "partial"
                                          : "javascript"}});
  }
  // Page g belongs to group g because g stays below GROUPS, so each example URL is of the right
  // group. The page count is a whole division: 100000 pages give 2500 for each group, and a
  // remainder is dropped.
  Json& tm = d["templates"] = Json::array();
  for (int g = 0; g < GROUPS; ++g)
    tm.push_back({{"name", "t-" + std::to_string(100000 + g)},
                  {"example", "https://bench.test/section-" + std::to_string(g) + "/page-" + std::to_string(g)},
                  {"pages", pages / GROUPS},
                  {"fail", g}});
  Json& c = d["checks"] = Json::array();
  for (int k = 0; k < CHECKS; ++k)
    c.push_back({{"check_id", "BC-" + std::to_string(100 + k)},
                 {"title", "Bench check number " + std::to_string(k)},
                 {"acceptance", "A page passes when nothing is wrong."},
                 {"source", "https://help.bench.test/" + std::to_string(k)},
                 {"pages_judged", pages}});
  Json& f = d["findings"] = Json::array();
  const char* sev[] = {"fail", "review", "advisory", "optional"};
  for (long i = 0; i < findings; ++i) {
    // Findings go round the checks in turn, so the default 100000 give each of the 80 checks 1250.
    const int k = static_cast<int>(i % CHECKS);
    // The multiplier scatters neighbouring findings over the pages: with 100000 pages, finding 1
    // falls on page 7919 and finding 13 on page 2947. The max keeps the remainder from dividing by
    // zero when there are no pages.
    f.push_back({{"check_id", "BC-" + std::to_string(100 + k)},
                 {"url", d["pages"][static_cast<size_t>((i * 7919) % std::max(pages, 1L))]["url"]},
                 {"evidence", "what the check saw on this page, number " + std::to_string(i)},
                 {"severity", sev[(k + i) % 4]}});
  }
  // One ticket per pair of check and group, 3200 whatever the sizes asked for. With 100000
  // findings the URL count is 31 + g, so from 31 to 70.
  Json& t = d["tickets"] = Json::array();
  for (int k = 0; k < CHECKS; ++k)
    for (int g = 0; g < GROUPS; ++g)
      t.push_back({{"key", "BC-" + std::to_string(100 + k) + "|" + std::to_string(g)},
                   {"check_id", "BC-" + std::to_string(100 + k)},
                   {"template", "t-" + std::to_string(100000 + g)},
                   {"severity", sev[k % 4]},
                   {"urls", findings / CHECKS / GROUPS + g},
                   {"state", "open"}});
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  long pages = 100000, findings = 100000;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    // An option given last, without its value, fails this test and ends in the usage text and
    // status 2.
    if ((a == "--pages" || a == "--findings" || a == "--keep") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--keep")
        keep = v;
      else
        (a == "--pages" ? pages : findings) = std::stol(v);
      continue;
    }
    std::fputs(USAGE, stderr);
    return 2;
  }
  const fs::path dir =
      keep.empty() ? fs::temp_directory_path() / ("bench_sheet." + std::to_string(getpid())) : fs::path(keep);
  fs::create_directories(dir);
  // Runs before the fork, so the child inherits the state it leaves and its time is not part of
  // the build's seconds.
  vekra_sheet::init(std::nullopt, std::nullopt, std::nullopt);

  const pid_t child = fork();
  if (child == 0) {
    const Json d = document(pages, findings);
    // Taken once the document exists: the peak is a high-water mark, so what it gains from here on
    // is the build's share. A base of 500 MB and a final peak of 620 MB print as 120 MB above the
    // document.
    const long base = bench_support::peak_kib();
    const auto t0 = std::chrono::steady_clock::now();
    // The callback ignores its argument and streams the document already in memory, so d has to
    // outlive the build.
    const Json r =
        vekra_sheet::build((dir / "run").string(), {.out = dir.string()}, [&](const std::string&) { return vekra_pack::Stream::of(d); });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "build: %ld URLs, %ld findings, %d checks, %zu open tickets: %.1f s, peak %.0f MB (%.0f MB above the "
        "document), file %.1f MB\n",
        pages, findings, CHECKS, d["tickets"].size(), s, bench_support::peak_kib() / 1024.0, (bench_support::peak_kib() - base) / 1024.0,
        static_cast<double>(fs::file_size(r["path"].get<std::string>())) / 1e6);
    std::printf("result: urls %s, flags %s of %s, cells %s\n", r["urls"].dump().c_str(), r["flags"].dump().c_str(),
                r["flags_all"].dump().c_str(), r["cells"].dump().c_str());
    // _exit does not flush stdio, so without this flush the figures could be lost when stdout is a
    // pipe or a file. _exit itself keeps the child out of the parent's clean-up below.
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  // The folder may go only after the child has ended, since the child writes the workbook there
  // and reads its size.
  waitpid(child, &status, 0);
  if (keep.empty()) fs::remove_all(dir);
  // A child ended by a signal, as after an uncaught exception, has no exit status of its own and
  // counts as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
