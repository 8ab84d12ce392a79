// Answer-engine group benchmark: a realistic synthetic crawl with stored
// DataForSEO rows (answers of two engines to a number of prompts, each
// citing pages of the site and of other sites, with search results kept,
// and AI Overview loads of as many tracked searches), judged by the group's
// run on one core. Prints the CPU and wall time of the run, each rule's
// findings and counts, and the peak memory.
//
//   bench_answer_engines [PAGES...] [--keep DIR]
//   default: 6000 (more than the 5,000 bodies the site facts read)
//   bench_answer_engines --run FOLDER   only the run, over a crawl kept
//                                       with --keep (for profilers)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "checks/answer_engines/answer_engines.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"

namespace fs = std::filesystem;
namespace base = checks::base;
namespace ae = checks::answer_engines;

namespace {

// The counts in this text are literals, so a change to PROMPTS, SEARCHES, LOADS or the citation
// loops in add_rows has to be repeated here by hand.
const char* USAGE =
    "bench_answer_engines [PAGES...] [--keep DIR]\n"
    "  Builds a realistic synthetic crawl of each size (default 6000 pages) under\n"
    "  https://site.test/, adds 200 stored AI answers (2 engines x 100 prompts, each\n"
    "  citing 6 site pages and 4 other pages, search results kept) and 3 loads of 50\n"
    "  tracked searches, and times the answer-engine group's run over it. Prints CPU\n"
    "  and wall seconds, the findings per rule and the peak memory. --keep DIR keeps\n"
    "  the crawls there.\n"
    "bench_answer_engines --run FOLDER\n"
    "  Only the timed run, over a crawl kept with --keep (for profilers).\n";

// These give 2 engines x 100 prompts = 200 ai_answer rows and 50 searches x 3 loads = 150
// ai_overview rows. The status settings written by add_rows repeat the same numbers as text.
constexpr int PROMPTS = 100, SEARCHES = 50, LOADS = 3;

// The answers and loads, written beside the crawl's own tables.
void add_rows(const fs::path& folder) {
  // The database must already hold the crawl: the settings and responses tables used below are not
  // created here, only source_rows is. That is why main builds the crawl first.
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  db.exec("CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
  // One transaction spans all the inserts, so they cost a single commit instead of one each.
  db.exec("BEGIN");
  db.run("INSERT OR REPLACE INTO settings VALUES(?,?)", std::string("source_dataforseo"),
         std::string("Site, 5 key pages, 100 prompts, 50 tracked searches x 3 with the AI Overview, $9.00 spent"));
  db.run("INSERT OR REPLACE INTO settings VALUES(?,?)", std::string("source_dataforseo_ai"), std::string("200 answers"));
  std::vector<std::string> urls;
  // The fixed order ties an index to the same URL on every run over the same crawl, so the
  // citations below stay comparable between runs.
  for (auto& row : db.query("SELECT url FROM responses ORDER BY url")) urls.push_back(std::get<std::string>(row[0]));
  // Indexes past the end wrap round, so a small crawl cites its pages repeatedly. An empty one
  // falls back to the home page, which also avoids a modulo by zero.
  auto page = [&](size_t i) { return urls.empty() ? std::string("https://site.test/") : urls[i % urls.size()]; };
  const std::string words =
      "Site sells durable running shoes with cushioning and support. Call Site at +1 (555) 010-2030 or write to "
      "help@site.test. Reviewers mention pronation, stability, breathable uppers, wide toe boxes, trail grip and "
      "recycled materials. ";
  for (int p = 0; p < PROMPTS; ++p)
    for (const char* engine : {"chatgpt", "perplexity"}) {
      core::Json cites = core::Json::array(), found = core::Json::array();
      // Prompt 1 cites pages 7 to 12, prompt 2 pages 14 to 19. Both engines cite the same pages,
      // but the added utm_source makes each cited URL differ from the crawled one.
      for (size_t k = 0; k < 6; ++k) cites.push_back(page(size_t(p) * 7 + k) + "?utm_source=" + engine);
      // Thirty outside hosts are shared by all prompts: prompt 29 cites other29, other0, other1
      // and other2, with the paths /a0 to /a3.
      for (int k = 0; k < 4; ++k) cites.push_back("https://other" + std::to_string((p + k) % 30) + ".test/a" + std::to_string(k));
      // The stride of 11 against 7 above makes results and citations drift apart: prompt 1 finds
      // pages 11 to 20 and cites 11 and 12 of them, while prompt 2 finds 22 to 31 and, unless
      // indexes wrap, cites none of them.
      for (size_t k = 0; k < 10; ++k) found.push_back({{"url", page(size_t(p) * 11 + k)}});
      std::string text;
      for (int k = 0; k < 8; ++k) text += words;
      core::Json rec = {{"engine", engine},
                        {"prompt", "question number " + std::to_string(p) + " about running shoes"},
                        {"text", text},
                        {"citations", cites},
                        {"found", found}};
      db.run("INSERT INTO source_rows VALUES(?,?,?,?,?)", std::string("dataforseo"), std::string("ai_answer"),
             std::string(engine) + "|" + std::to_string(p), rec.dump(), 1.7e9);
    }
  for (int q = 0; q < SEARCHES; ++q)
    for (int run = 0; run < LOADS; ++run) {
      // Each search is shown in loads 0 and 2 and not in load 1. The site's page among the sources
      // is the one before its page on page one, so with two or more URLs the cited page is never
      // the ranking one.
      core::Json rec = {{"query", "search " + std::to_string(q)},
                        {"run", run},
                        {"shown", run != 1},
                        {"sources", {page(size_t(q)), "https://other1.test/a1", "hidden"}},
                        {"page_one", {page(size_t(q) + 1), "https://other1.test/a1"}},
                        {"videos", core::Json::array()},
                        {"paa", {"why?", "how?"}},
                        {"own_page_one", {page(size_t(q) + 1)}},
                        {"own_sources", {page(size_t(q))}}};
      db.run("INSERT INTO source_rows VALUES(?,?,?,?,?)", std::string("dataforseo"), std::string("ai_overview"),
             "search " + std::to_string(q) + "|" + std::to_string(run), rec.dump(), 1.7e9);
    }
  db.exec("COMMIT");
}

// The page count serves only the printed line. The crawl object is opened before the clocks start,
// so its constructor is not part of the times.
void measure(const fs::path& folder, size_t pages) {
  base::Crawl c(folder);
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = bench_support::thread_cpu_secs();
  std::vector<std::pair<std::string, base::CheckResult>> results;
  // The run is called once and each of its results is resolved inside the timed span, so both
  // figures cover judging and resolving together.
  for (const auto& [id, v] : ae::run(c)) results.emplace_back(id, base::resolve(v, id));
  const double cpu = bench_support::thread_cpu_secs() - cpu0;
  const double wall = bench_support::secs(wall0, std::chrono::steady_clock::now());
  // The peak belongs to the whole process: after a build it also covers the fixture builder and
  // earlier sizes. A --run over a kept crawl leaves those out.
  std::printf("%zu pages, %d answers, %d loads: run %.3f s CPU, %.3f s wall; peak memory %ld KiB\n", pages,
              2 * PROMPTS, SEARCHES * LOADS, cpu, wall, bench_support::peak_kib());
  for (const auto& [id, r] : results)
    std::printf("  %-7s %5zu findings  %6lld judged  %lld not checkable\n", id.c_str(), r.findings.size(),
                static_cast<long long>(r.pages_judged), static_cast<long long>(r.pages_not_checkable));
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before the size parser, and only with exactly these two arguments. The size is not
  // known here, so the output says 0 pages.
  if (argc == 3 && std::string(argv[1]) == "--run") {
    measure(argv[2], 0);
    return 0;
  }
  bench_support::SizesArgs args;
  // A result of zero or more is an exit code to return at once; a negative one means the sizes are
  // ready.
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_answer_engines", USAGE, {6000}, args); rc >= 0)
    return rc;
  const fs::path root = args.keep.empty()
                            ? fs::temp_directory_path() / ("bench_answer_engines-" + std::to_string(::getpid()))
                            : fs::path(args.keep);
  for (size_t n : args.sizes) {
    const fs::path folder = root / ("crawl-" + std::to_string(n));
    // An existing folder of this size is deleted and rebuilt, also under --keep; only --run reuses
    // a kept crawl.
    fs::remove_all(folder);
    vekra_test::realistic_crawl(folder, n);
    add_rows(folder);
    measure(folder, n);
  }
  if (args.keep.empty()) fs::remove_all(root);
  return 0;
}
