// Reading probes benchmark: a realistic synthetic crawl (20-60 KB pages with
// headed sections, lists, tables, images and JSON-LD), every reading probe
// called on every HTML page in the page's view, as the page pass would, on
// one core. Prints, per probe, the time per page and the pages with a
// result, then the total per page and the peak memory of the process.
//
//   bench_reading [PAGES...] [--keep DIR]
//   default: 2000
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "checks/reading/probes_extra.h"
#include "checks/reading/reading.h"
#include "vekra_crawl/html.h"
#include "tests/fixtures/crawl_fixture.h"

namespace fs = std::filesystem;
namespace base = checks::base;
namespace rd = checks::reading;

namespace {

const char* USAGE =
    "bench_reading [PAGES...] [--keep DIR]\n"
    "  Builds a realistic synthetic crawl of each size (default 2000 pages) and calls\n"
    "  every reading probe on every HTML page, one page at a time in its view.\n"
    "  Prints per probe the milliseconds per 1,000 pages and the pages with a result,\n"
    "  the total per page and the peak memory. --keep DIR keeps the crawls there.\n";

// The crawl's query index, built once before the pass as the run does.
rd::QueryIndex* queries = nullptr;
// Fits the four-argument probe to the three-argument shape that the PROBES table holds. The index
// comes from the global pointer, which is dereferenced without a check, so measure() has to set it
// before any probe runs.
rd::Result p_queries(base::Crawl& c, const std::string& u, const base::Document& d) {
  return rd::p_queries(c, u, d, *queries);
}

// Ties a probe to the label its report row is printed under.
struct Named {
  const char* name;
  rd::Probe probe;
};

// The position in this table is also the index into spent and hits in measure(), so a new entry is
// timed and reported with no other change. The p_queries entry is the wrapper above, since the
// library's own needs the index as a fourth argument.
const std::vector<Named> PROBES = {
    {"p_table_caption", rd::p_table_caption}, {"p_video", rd::p_video},
    {"p_video_only", rd::p_video_only},       {"p_custom_control", rd::p_custom_control},
    {"p_pre", rd::p_pre},                     {"p_question_heads", rd::p_question_heads},
    {"p_numbers", rd::p_numbers},             {"p_definition", rd::p_definition},
    {"p_comparison", rd::p_comparison},       {"p_dates", rd::p_dates},
    {"p_dated_article", rd::p_dated_article}, {"p_byline", rd::p_byline},
    {"p_trouble", rd::p_trouble},             {"p_explain", rd::p_explain},
    {"p_walls", rd::p_walls},                 {"p_steps", rd::p_steps},
    {"p_howto", rd::p_howto},                 {"p_hype", rd::p_hype},
    {"p_acronyms", rd::p_acronyms},           {"p_pronoun", rd::p_pronoun},
    {"p_repeat", rd::p_repeat},               {"p_img_alt_empty", rd::p_img_alt_empty},
    {"p_css_bg", rd::p_css_bg},               {"p_audio", rd::p_audio},
    {"p_chart", rd::p_chart},
    {"p_info_media", rd::p_info_media},       {"p_multimodal", rd::p_multimodal},
    {"p_alt_missing", rd::p_alt_missing},     {"p_semantic", rd::p_semantic},
    {"p_speakable", rd::p_speakable},         {"p_geo", rd::p_geo},
    {"p_hidden", rd::p_hidden},               {"p_paywall", rd::p_paywall},
    {"p_hidden_states", rd::p_hidden_states}, {"p_rel_links", rd::p_rel_links},
    {"p_aria_current", rd::p_aria_current},   {"p_versions", rd::p_versions},
    {"p_qa", rd::p_qa},                       {"p_faq", rd::p_faq},
    {"p_long_tldr", rd::p_long_tldr},         {"p_thin", rd::p_thin},
    {"p_answer_late", rd::p_answer_late},     {"p_quality", rd::p_quality},
    {"p_audience", rd::p_audience},           {"p_ai_use", rd::p_ai_use},
    {"p_queries", p_queries},
};

// The worst a page's own speakable XPath can cost: an expression that would
// run for minutes, stopped by the operation bound, on a page of the crawl.
void speakable_bound(base::Crawl& c) {
  // With no HTML page, or no raw body for the first one, there is nothing to build the costly page
  // from, and the line is left out of the report.
  if (c.html().empty()) return;
  const std::string u = c.html().front();
  const auto raw = c.raw(u);
  if (!raw) return;
  // The nested counts make the work grow with the cube of the element count when each is evaluated
  // in full: 1,000 elements mean about 1,000,000,000 visits. A count is never below 0, so the
  // outer test matches no element. The real page is placed in the body to supply a realistic
  // number of elements.
  const std::string html = "<html><head><script type='application/ld+json'>"
                           "{\"speakable\":{\"xpath\":\"count(//*[count(//*[count(//*) > 0]) < 0])\"}}"
                           "</script></head><body>" + *raw + "</body></html>";
  // Parsed before the clock starts, so the printed time is the probe's alone.
  auto d = vekra_crawl::parse_html(html);
  auto a = std::chrono::steady_clock::now();
  const bool hit = rd::p_speakable(c, u, d).has_value();
  std::printf("a costly speakable XPath stopped at %lu operations: %.1f ms (%s)\n", rd::SPEAKABLE_OP_LIMIT,
              bench_support::secs(a, std::chrono::steady_clock::now()) * 1e3, hit ? "a finding" : "no finding");
}

// Times the index, the parsing and each probe apart, page by page, then prints the figures divided
// by the pages that gave a document.
void measure(const fs::path& folder, size_t pages) {
  base::Crawl c(folder);
  // Done before the first clock starts, so its cost falls in none of the figures.
  c.prime();
  auto t_index = std::chrono::steady_clock::now();
  rd::QueryIndex index = rd::query_index(c);
  // The pointer aims at a local, so it holds only until measure() returns; each call sets it again
  // before probing.
  queries = &index;
  const double index_secs = bench_support::secs(t_index, std::chrono::steady_clock::now());
  std::vector<double> spent(PROBES.size(), 0);
  std::vector<size_t> hits(PROBES.size(), 0);
  double parse = 0;
  size_t judged = 0;
  for (const std::string& u : c.html()) {
    base::PageView& v = c.view(c.intern(u));
    // Lives to the end of the loop body, so it covers the parse as well as every probe of this
    // page.
    base::ViewScope scope(&v);
    auto t0 = std::chrono::steady_clock::now();
    const base::DocPtr& d = v.doc();
    parse += bench_support::secs(t0, std::chrono::steady_clock::now());
    // A page without a document is not counted in judged, the divisor of the per-page figures.
    if (!d) continue;
    ++judged;
    for (size_t i = 0; i < PROBES.size(); ++i) {
      auto a = std::chrono::steady_clock::now();
      // A probe that throws counts as having no result; its time is still added below and the pass
      // goes on to the next probe.
      try {
        if (PROBES[i].probe(c, u, *d)) ++hits[i];
      } catch (const std::exception&) {
      }
      spent[i] += bench_support::secs(a, std::chrono::steady_clock::now());
    }
    c.drop(u);
  }
  double total = 0;
  // Seconds times 1e6 over pages gives milliseconds per 1,000 pages: 2 s over 2,000 pages prints
  // 1000.0. With no page judged it prints 0.0 rather than dividing by zero.
  std::printf("%zu pages (%zu judged); parse %.1f ms per 1,000 pages\n", pages, judged,
              judged ? parse * 1e6 / static_cast<double>(judged) : 0.0);
  for (size_t i = 0; i < PROBES.size(); ++i) {
    // Only probe time goes into the total; parsing and the query index are reported on their own.
    total += spent[i];
    std::printf("  %-18s %9.1f ms per 1,000 pages  %6zu with a result\n", PROBES[i].name,
                judged ? spent[i] * 1e6 / static_cast<double>(judged) : 0.0, hits[i]);
  }
  std::printf("all probes: %.2f ms per page; query index %.1f ms; peak memory %ld KiB\n",
              judged ? total * 1e3 / static_cast<double>(judged) : 0.0, index_secs * 1e3, bench_support::peak_kib());
  // Runs after the peak memory is printed, so the costly page has no part in that figure.
  speakable_bound(c);
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::SizesArgs args;
  // A result of zero or more is the exit code to end with; a negative one means carry on with the
  // sizes in args.
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_reading", USAGE, {2000}, args); rc >= 0) return rc;
  const fs::path root = args.keep.empty() ? fs::temp_directory_path() / ("bench_reading-" + std::to_string(::getpid()))
                                          : fs::path(args.keep);
  for (size_t n : args.sizes) {
    const fs::path folder = root / ("crawl-" + std::to_string(n));
    // The crawl is rebuilt on each run, even in a --keep folder, so nothing stale is measured.
    fs::remove_all(folder);
    vekra_test::realistic_crawl(folder, n);
    measure(folder, n);
  }
  if (args.keep.empty()) fs::remove_all(root);
  return 0;
}
