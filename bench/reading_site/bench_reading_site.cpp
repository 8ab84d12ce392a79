// Site-policy benchmark: a realistic synthetic crawl with rendered pages and
// in-page audits, a decisions.json that writes every decision the site rules
// read, a bot view of 50 pages and page facts for every HTML page, judged by
// the reading group's site rules on one core. Prints the CPU and wall time
// of site(), each rule's findings and counts, and the peak memory.
//
//   bench_reading_site [PAGES...] [--keep DIR]
//   default: 20000
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "checks/reading/site.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"

namespace fs = std::filesystem;
namespace base = checks::base;
namespace rd = checks::reading;

namespace {

const char* USAGE =
    "bench_reading_site [PAGES...] [--keep DIR]\n"
    "  Builds a realistic synthetic crawl of each size (default 20000 pages) under\n"
    "  https://site.test/ with rendered pages and in-page audits, writes a\n"
    "  decisions.json with every site-policy decision, a bot view of 50 pages and\n"
    "  page facts for every HTML page, and times the reading group's site rules\n"
    "  over it. Prints CPU and wall seconds, the findings per rule and the peak\n"
    "  memory. --keep DIR keeps the crawls there.\n";


// Writes decisions.json and bot_view.json into the crawl folder. Both name pages by URL, so the
// caller reads the HTML list from the crawl first.
void side_files(const fs::path& folder, const std::vector<std::string>& html) {
  core::Json priority = core::Json::array();
  // Takes every 97th page up to 40, the last at index 3783; a smaller crawl gives fewer.
  for (size_t i = 0; i < html.size() && priority.size() < 40; i += 97) priority.push_back(html[i]);
  // Adds a priority page that is not among the crawl's pages, so the rules also meet that case.
  priority.push_back("https://site.test/never-crawled");
  core::Json d = {{"review_cycle_days", 180},
                  {"faq_review", "reviewed 2024-01-10 against support tickets"},
                  {"ai_review", {{"how", "editor reads every draft"}, {"on", "2023-02-01"}}},
                  {"gpt_starters", {"How do I choose running shoes", "What is a wide toe box", "Best trail grip"}},
                  {"agent_checkout", {{"UCP", "declined 2024-02-01"}}},
                  {"gated_templates", {"/news/"}},
                  {"visual_analytics", "no"},
                  {"robots_txt", "User-agent: *\nDisallow: /search\nUser-agent: GPTBot\nDisallow: /\n"},
                  {"ai_crawlers", {{"GPTBot", "block"}, {"OAI-SearchBot", "allow"}, {"PerplexityBot", "allow"}}},
                  {"ai_training", {{"Google-Extended", "block"}, {"Bingbot", "partly block"}}},
                  {"priority_pages", priority},
                  {"files_noindex", "pdf"},
                  {"markets", {"en-US", "de-DE", "fr-FR", "ja-JP"}}};
  core::fs::write_atomic(folder / "decisions.json", core::json::dumps(d));
  core::Json pages = core::Json::array();
  // Every 13th page up to 50, so the full set needs at least 638 HTML pages (49 * 13 = 637 is the
  // last index). The step is odd, so i alternates between even and odd, and the OAI-SearchBot cell
  // between a full page with 200 and a refusal with 403.
  for (size_t i = 0; i < html.size() && pages.size() < 50; i += 13)
    pages.push_back({{"url", html[i]},
                     {"inlinks", 10},
                     {"visitor", {{"status", 200}, {"words", 800}}},
                     {"cells",
                      {{"OAI-SearchBot", {{"label", i % 2 ? "Refused" : "Full page"}, {"status", i % 2 ? 403 : 200}, {"words", 0}}},
                       {"PerplexityBot", {{"label", "Stopped at a bot check"}, {"status", 202}, {"words", 0}}}}}});
  core::fs::write_atomic(folder / "bot_view.json", core::json::dumps({{"pages", pages}}));
}

// Facts as the page pass would give them: a family per section, structured
// types on most pages of a family, hreflang on some, paywall and tag marks.
rd::PageFactsMap page_facts(const std::vector<std::string>& html) {
  // The marks below depend only on a page's position in the list, so the same list gives the same
  // facts on each run.
  rd::PageFactsMap V;
  for (size_t i = 0; i < html.size(); ++i) {
    const std::string& u = html[i];
    rd::PageFacts f;
    const size_t slash = u.find('/', 19);
    f.f = slash == std::string::npos ? "root" : u.substr(18, slash - 18);
    // Four pages in five get these two types. The Product test is separate, so page 7 has all
    // three types and page 35 has Product alone.
    if (i % 5) f.feats = {"Article", "BreadcrumbList"};
    if (i % 7 == 0) f.feats.push_back("Product");
    // Keeps the types in byte order whatever order the lines above add them in.
    std::sort(f.feats.begin(), f.feats.end());
    if (i % 11 == 0) f.langs = {"de-de", "en-us", "x-default"};
    // The three tests are independent, so one page can carry several marks: page 391 (17 * 23)
    // gets the paywall and hotjar ones, and page 0 gets all three.
    if (i % 17 == 0) f.out.emplace_back("TE-046", "paywall words");
    if (i % 23 == 0) f.out.emplace_back("IN-117", "hotjar");
    if (i % 29 == 0) f.out.emplace_back("IN-117 tag manager", "tag manager");
    V.put(u, std::move(f));
  }
  return V;
}

// Prepares every input of site() first, so that the clocks cover that one call and not the side
// files, facts or ranking.
void measure(const fs::path& folder, size_t n) {
  base::Crawl c(folder);
  const std::vector<std::string> html = c.html();
  side_files(folder, html);
  const rd::PageFactsMap V = page_facts(html);
  std::vector<std::pair<int64_t, std::string>> ranked;
  // The link count is negated so that an ascending sort puts the most linked page first: 12 links
  // sort as -12, ahead of -3. Equal counts fall back to URL order, which keeps the choice the same
  // from run to run.
  for (const auto& u : c.indexable()) ranked.emplace_back(-c.inlinks(u), u);
  std::sort(ranked.begin(), ranked.end());
  rd::KeySet keys;
  // The five most linked indexable pages become the keys, or all of them when there are fewer.
  for (size_t i = 0; i < ranked.size() && i < 5; ++i) keys.insert(ranked[i].second);
  rd::NoReader reader;
  // The wall clock starts before the CPU reading and stops after it, so the CPU span lies within
  // the wall span.
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = bench_support::thread_cpu_secs();
  const auto R = rd::site(c, reader, std::nullopt, keys, V);
  const double cpu = bench_support::thread_cpu_secs() - cpu0;
  const double wall = bench_support::secs(wall0, std::chrono::steady_clock::now());
  std::printf("%zu pages (%zu HTML): site %.3f s CPU, %.3f s wall; peak memory %ld KiB\n", n, html.size(), cpu, wall,
              bench_support::peak_kib());
  for (const auto& [id, r] : R)
    std::printf("  %-7s %5zu findings  %6lld judged  %lld not checkable\n", id.c_str(), r.findings.size(),
                static_cast<long long>(r.pages_judged), static_cast<long long>(r.pages_not_checkable));
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::SizesArgs args;
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_reading_site", USAGE, {20000}, args); rc >= 0) return rc;
  const fs::path root = args.keep.empty()
                            ? fs::temp_directory_path() / ("bench_reading_site-" + std::to_string(::getpid()))
                            : fs::path(args.keep);
  for (size_t n : args.sizes) {
    const fs::path folder = root / ("crawl-" + std::to_string(n));
    // Clears an earlier crawl of this size, its side files included, even under --keep.
    fs::remove_all(folder);
    vekra_test::realistic_crawl(folder, n, 1, true);
    measure(folder, n);
  }
  // A folder given with --keep stays; only the temporary root, named after the process id, is
  // removed.
  if (args.keep.empty()) fs::remove_all(root);
  return 0;
}
