// All-flags workbook benchmark: a generated pack document (HTML pages with
// titles, descriptions, clicks and groups; findings spread over 80 checks
// with open tickets), built and saved in a child process of its own.
// Prints the build's seconds, its peak memory above the document's, the
// file's size, and the workbook model's bytes per cell on the HTML Pages
// sheet.
//
//   bench_xlsx [--pages N] [--findings N] [--keep DIR]
//   default: 200000 pages, 100000 findings
//   bench_xlsx --help
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "vekra_xlsx/vekra_xlsx.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

const char* const USAGE =
    "usage: bench_xlsx [--pages N] [--findings N] [--keep DIR]\n"
    "  --pages N     HTML pages of the generated crawl (default 200000)\n"
    "  --findings N  findings, spread over 80 checks (default 100000)\n"
    "  --keep DIR    save the workbook in DIR and keep it (default: a temporary folder, removed)\n"
    "  --help        print this and exit\n";

// Sets the number of findings per check and, times the five page groups, the number of tickets:
// 400.
constexpr int CHECKS = 80;

// All values come from the loop index, with nothing random, so equal counts give an equal document
// and runs can be compared. Pages must be filled before findings, which look their URLs up there.
Json document(long pages, long findings) {
  Json d = {{"site", "https://bench.test/"}, {"fetched_on", "Monday, March 3, 2025, 9:05 AM CST"}};
  Json& p = d["pages"] = Json::array();
  const char* groups[] = {"Product", "Category", "Blog post", "Help", "Other"};
  for (long i = 0; i < pages; ++i) {
    const std::string url = "https://bench.test/section-" + std::to_string(i % 40) + "/page-" + std::to_string(i);
    // The remainders set how often each value occurs: every 4th page has null clicks, every 50th
    // is noindex. They overlap, so each noindex page is also in the Product group and has
    // render_need "partial".
    p.push_back({{"url", url},
                 {"status", 200},
                 {"content_type", "text/html; charset=utf-8"},
                 {"title", "Page " + std::to_string(i) + " of the bench site, a title of a usual length"},
                 {"description", "A meta description of page " + std::to_string(i) +
                                     " that runs for about a hundred and twenty characters, as most do."},
                 {"h1", "Heading of page " + std::to_string(i)},
                 {"canonical", url},
                 {"robots", i % 50 ? "" : "noindex"},
                 {"depth", i % 7},
                 {"inlinks", (i * 37) % 500},
                 {"in_sitemap", i % 3 ? "Yes" : "No"},
                 {"size", 20000 + i % 30000},
                 {"ms", 80 + i % 400},
                 {"group", groups[i % 5]},
                 {"clicks", i % 4 ? Json(static_cast<long>((i * 13) % 900)) : Json(nullptr)},
                 {"render_need", i % 10 ? "server" : "partial"}});
  }
  Json& c = d["checks"] = Json::array();
  const char* grp[] = {"indexation", "page_signals", "security", "links", "answer_engines"};
  for (int k = 0; k < CHECKS; ++k)
    c.push_back({{"check_id", "BC-" + std::to_string(100 + k)},
                 {"title", "Bench check number " + std::to_string(k)},
                 {"acceptance", "A page passes when nothing is wrong."},
                 {"source", "https://help.bench.test/" + std::to_string(k)},
                 {"pages_judged", pages},
                 {"grp", grp[k % 5]}});
  // (each new key may move the others: take every list afresh)
  Json& f = d["findings"] = Json::array();
  const char* sev[] = {"fail", "review", "advisory", "optional"};
  for (long i = 0; i < findings; ++i) {
    // Findings go round the checks in turn, and the severity follows from k alone, so all findings
    // of a check share one. The tickets below use the same formula and agree with them.
    const int k = static_cast<int>(i % CHECKS);
    f.push_back({{"check_id", "BC-" + std::to_string(100 + k)},
                 {"url", d["pages"][static_cast<size_t>((i * 7919) % std::max(pages, 1L))]["url"]},
                 {"evidence", "what the check saw on this page, number " + std::to_string(i)},
                 {"severity", sev[k % 4]}});
  }
  // One ticket per check and group. Its `urls` is an even share, not a count of the findings
  // above: 100000 / 80 / 5 = 250, and 0 below 400 findings.
  Json& t = d["tickets"] = Json::array();
  for (int k = 0; k < CHECKS; ++k)
    for (const char* g : groups)
      t.push_back({{"key", "BC-" + std::to_string(100 + k) + "|" + g}, {"check_id", "BC-" + std::to_string(100 + k)},
                   {"template", g}, {"severity", sev[k % 4]}, {"urls", findings / CHECKS / 5}, {"state", "open"}});
  Json& tm = d["templates"] = Json::array();
  for (const char* g : groups) tm.push_back({{"name", g}, {"pages", pages / 5}});
  return d;
}

// On Linux ru_maxrss is the highest resident size so far, in KiB. It never falls when memory is
// freed, so a difference of two readings shows only growth past the earlier peak.
long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  long pages = 200000, findings = 100000;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if ((a == "--pages" || a == "--findings" || a == "--keep") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--keep") keep = v;
      else (a == "--pages" ? pages : findings) = std::stol(v);
      continue;
    }
    std::fputs(USAGE, stderr);
    return 2;
  }
  const fs::path dir = keep.empty() ? fs::temp_directory_path() / ("bench_xlsx." + std::to_string(getpid())) : fs::path(keep);
  fs::create_directories(dir);
  // Called before the fork, so the child starts with whatever state it sets up.
  vekra_xlsx::init(std::nullopt, std::nullopt);

  const pid_t child = fork();
  if (child == 0) {
    const Json d = document(pages, findings);
    // The model's bytes per cell, on the HTML Pages sheet alone.
    {
      // Counts bytes in use on the heap. The document already exists at the first reading, so it
      // drops out of the difference. The inner block frees this workbook before the timed build
      // starts.
      const size_t before = mallinfo2().uordblks;
      vekra_xlsx::Workbook wb;
      vekra_xlsx::html_sheet(wb, vekra_pack::Stream::of(d));
      const size_t after = mallinfo2().uordblks;
      const auto cells = wb.sheet("HTML Pages")->cells();
      std::printf("model: %lld cells on HTML Pages, %.1f bytes per cell (text included)\n",
                  static_cast<long long>(cells), static_cast<double>(after - before) / static_cast<double>(cells));
    }
    // Has to be read before the build, as the growth printed below is measured from it.
    const long base = peak_kb();
    const auto t0 = std::chrono::steady_clock::now();
    // The callback ignores its argument and hands over the document in memory, so generating the
    // data stays out of the measured time.
    Json r = vekra_xlsx::build((dir / "run").string(), {.out = dir.string(), .name = "bench.xlsx"},
                               [&](const std::string&) { return vekra_pack::Stream::of(d); });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Two units are in play: the peaks are KiB divided by 1024, the file size is bytes divided by
    // a million.
    std::printf("build: %ld pages, %ld findings, %d checks: %.1f s, peak %.0f MB (%.0f MB above the document), file %.1f MB\n",
                pages, findings, CHECKS, s, peak_kb() / 1024.0, (peak_kb() - base) / 1024.0,
                static_cast<double>(fs::file_size(r["file"].get<std::string>())) / 1e6);
    // `_exit` does not flush stdio, so without this the printed lines could be lost. It also skips
    // destructors and exit handlers, and keeps the child out of the parent's code below.
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  // The folder may go only after the child has ended, since the child writes the workbook there
  // and reads its size.
  waitpid(child, &status, 0);
  if (keep.empty()) fs::remove_all(dir);
  // A child ended by a signal, as when memory runs out, has no exit code and is reported as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
