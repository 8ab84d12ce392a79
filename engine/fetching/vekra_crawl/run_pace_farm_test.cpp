// The pace of a whole crawl (in this process, on the farm's nginx) when the
// disk is slow: every batch commit is held for a while, and the requests,
// as nginx logged them, must still come evenly spaced at the asked rate.
// One page of the site is large enough to be parsed off the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/fetch.h"
#include "vekra_crawl/options.h"
#include "vekra_crawl/page_fetch.h"
#include "vekra_crawl/run.h"

namespace vekra_crawl {
namespace {

namespace fs = std::filesystem;
using vekra_test::farm::Farm;
using vekra_test::farm::FarmOptions;

constexpr int PAGES = 160;
constexpr int LARGE = 5;
constexpr double RPS = 40;
constexpr auto SLOW_COMMIT = std::chrono::milliseconds(150);

// Pages that link to the next one and to a few others, so the queue never
// runs dry.
std::map<std::string, std::string> chain_site() {
  std::map<std::string, std::string> f;
  for (int i = 0; i < PAGES; ++i) {
    std::string body = "<!DOCTYPE html><html><head><title>P" + std::to_string(i) + "</title></head><body>";
    for (int k = 1; k <= 6; ++k)
      body += "<a href=\"/p/" + std::to_string((i + k * k) % PAGES) + ".html\">" + std::to_string(k) + "</a>";
    // One page large enough to be parsed off the loop.
    if (i == LARGE) body += "<p>" + std::string(300 << 10, 'x') + "</p>";
    f["p/" + std::to_string(i) + ".html"] = body + "</body></html>\n";
  }
  f["index.html"] = "<!DOCTYPE html><html><body><a href=\"/p/0.html\">start</a></body></html>";
  f["robots.txt"] = "User-agent: *\nDisallow:\n";
  return f;
}

// The start times (seconds) of the page requests nginx logged.
std::vector<double> page_starts(const fs::path& log) {
  std::ifstream in(log);
  std::vector<double> t;
  double end = 0, took = 0;
  std::string uri;
  while (in >> end >> took >> uri)
    if (uri.rfind("/p/", 0) == 0) t.push_back(end - took);
  std::sort(t.begin(), t.end());
  return t;
}

TEST(CrawlPaceFarm, RequestsStayEvenlySpacedWhileTheBatchCommitIsSlow) {
  const fs::path dir = vekra_test::fresh_dir("pace_slow_disk");
  const fs::path log = dir / "pace.log";
  FarmOptions fo;
  fo.site_files = chain_site();
  fo.http_directives = "  log_format pace '$msec $request_time $request_uri';\n  access_log \"" + log.string() +
                       "\" pace;\n";
  Farm farm(dir / "farm", fo);

  CommandLine cl = parse_command_line(
      {farm.https_url("site.test", "/"), (dir / "crawl").string(), "--rps", std::to_string(static_cast<int>(RPS))});
  Process proc;
  proc.opts = cl.opts;
  core::Loop loop;
  Crawl crawl(proc, cl.run, loop);
  crawl.prepare_request = [&farm](core::http::Request& r) { farm.prepare(r); };
  std::atomic<int> slow_commits{0};
  crawl.make_fetcher = [&](Crawl& c) -> std::unique_ptr<PageFetcher> {
    // The slow disk: every commit of the crawl database from here on.
    c.st->before_commit = [&slow_commits] {
      ++slow_commits;
      std::this_thread::sleep_for(SLOW_COMMIT);
    };
    auto fetcher = std::make_unique<Fetcher>(
        c.loop, c.p, c.run.rps, 25, [&c](double r, const std::string& why) { c.speed(r, why); },
        [&c] { return c.halted(); });
    fetcher->start_url = c.start;
    fetcher->prepare = c.prepare_request;
    return std::make_unique<SiteFetcher>(std::move(fetcher));
  };
  // A sleeper beside the crawl wakes every few milliseconds: a long gap
  // between its wake-ups shows the machine held this whole process back
  // (other programs busy), which no commit of the crawl's did.
  std::atomic<bool> crawled{false};
  std::vector<double> wakes;
  std::thread sleeper([&] {
    while (!crawled) {
      wakes.push_back(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  vekra_test::OutCapture out;
  const int code = loop.run(crawl.main());
  crawled = true;
  sleeper.join();
  ASSERT_EQ(code, 0);

  auto db = core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string());
  EXPECT_GE(db.scalar<int64_t>("SELECT count(*) FROM urls WHERE kind='html' AND state='fetched'").value_or(0),
            PAGES);
  ASSERT_GE(slow_commits, PAGES / 16);
  // The large page was stored like any other: its title and its links.
  const std::string large = farm.https_url("site.test", "/p/" + std::to_string(LARGE) + ".html");
  EXPECT_EQ(db.scalar<std::string>("SELECT title FROM responses WHERE url=?", large).value_or(""),
            "P" + std::to_string(LARGE));
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM links WHERE src=?", large).value_or(0), 6);

  const std::vector<double> t = page_starts(log);
  ASSERT_EQ(t.size(), static_cast<std::size_t>(PAGES));
  const double gap = 1.0 / RPS;
  // A commit that held the requests back would leave a hole of at least
  // SLOW_COMMIT after every batch (nine of them here); a busy machine may
  // leave one now and then, and more when it held this process back while
  // the hole was open (the sleeper's wake-ups say so): those are not the
  // crawl's.
  const double hole = std::chrono::duration<double>(SLOW_COMMIT).count();
  const auto held_back = [&wakes, hole](double from, double to) {
    for (std::size_t j = 1; j < wakes.size(); ++j)
      if (wakes[j] - wakes[j - 1] >= hole / 3 && wakes[j] > from && wakes[j - 1] < to) return true;
    return false;
  };
  std::vector<double> gaps;
  std::string seen;  // the gaps in order, in milliseconds, for a failure's message
  long holes = 0, excused = 0;
  // From the second batch on: the first pages find the links that fill
  // the queue, so they come as fast as they are found.
  for (std::size_t i = 17; i < t.size(); ++i) {
    gaps.push_back(t[i] - t[i - 1]);
    seen += std::to_string(static_cast<int>(gaps.back() * 1000)) + " ";
    if (gaps.back() >= hole) ++(held_back(t[i - 1], t[i]) ? excused : holes);
  }
  SCOPED_TRACE("gaps (ms): " + seen);
  std::sort(gaps.begin(), gaps.end());
  const double median = gaps[gaps.size() / 2];
  EXPECT_LT(median, 1.5 * gap) << "median gap " << median;
  EXPECT_LE(holes, 3) << "gaps of " << hole << " s or more while the machine held nothing back: " << holes
                      << " (and " << excused << " while it did), the longest " << gaps.back();
  // The asked rate over the pages, and never more than one request above it
  // in any second, give or take one for the moments nginx stamps (they
  // differ from the crawler's by a few milliseconds on a busy machine).
  // The rate is read over the gaps shorter than a hole: the holes are
  // counted above, and one that a busy machine leaves (a commit slower on
  // a disk other programs keep busy) must not fail the rate as well.
  double spaced = 0;
  std::size_t spaced_gaps = 0;
  for (const double g : gaps)
    if (g < hole) spaced += g, ++spaced_gaps;
  const double rate = spaced > 0 ? static_cast<double>(spaced_gaps) / spaced : 0;
  EXPECT_GE(rate, 0.85 * RPS);
  std::size_t lo = 0, most = 0;
  for (std::size_t hi = 0; hi < t.size(); ++hi) {
    while (t[hi] - t[lo] >= 1.0) ++lo;
    most = std::max(most, hi - lo + 1);
  }
  EXPECT_LE(most, static_cast<std::size_t>(RPS) + 2);
}

}  // namespace
}  // namespace vekra_crawl
