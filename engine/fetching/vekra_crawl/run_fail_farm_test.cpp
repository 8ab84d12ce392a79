// A crawl (in this process, on the farm's nginx for its set-up requests)
// whose batch commit fails while the workers of the batch before are still
// fetching: the run must not end while any of them is at work, since they
// use the crawl's store, permits and fetcher, which go with the crawl.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/options.h"
#include "vekra_crawl/page_fetch.h"
#include "vekra_crawl/run.h"

namespace vekra_crawl {
namespace {

namespace fs = std::filesystem;
using vekra_test::farm::Farm;
using vekra_test::farm::FarmOptions;

constexpr int LINKS = 40;
constexpr int HELD = 3;  // fewer than the worker permits

// Answers the start page with LINKS links, and every page at once but the
// first HELD of them: those wait until the crawl is stopped, as a slow site's
// pages do, and count themselves while they wait. The permits they leave
// free let the rest of their batch end, so the next batch is chosen and
// committed while they are still in flight.
class HeldFetcher : public PageFetcher {
 public:
  HeldFetcher(Crawl& c, std::atomic<int>& waiting) : c_(c), waiting_(waiting) {}
  core::Task<Fetched> get(const std::string& url, const std::string& kind) override {
    (void)kind;
    Fetched got;
    core::http::Headers h;
    h.add("Content-Type", "text/html");
    if (url == c_.start) {
      std::string body = "<!DOCTYPE html><html><body>";
      for (int i = 0; i < LINKS; ++i) body += "<a href=\"/p/" + std::to_string(i) + ".html\">p</a>";
      got.resp = Resp(200, std::move(h), body + "</body></html>");
      co_return got;
    }
    bool held = false;
    for (int i = 0; i < HELD; ++i) held = held || url.ends_with("/p/" + std::to_string(i) + ".html");
    if (!held) {
      got.resp = Resp(200, std::move(h), "<!DOCTYPE html><html><head><title>p</title></head></html>");
      co_return got;
    }
    struct Count {
      std::atomic<int>& n;
      explicit Count(std::atomic<int>& v) : n(v) { ++n; }
      ~Count() { --n; }
    } counted(waiting_);
    while (!c_.halted()) co_await c_.loop.sleep(0.02);
    throw UserStop();
  }
  double rps() const override { return 50; }

 private:
  Crawl& c_;
  std::atomic<int>& waiting_;
};

FarmOptions held_site() {
  FarmOptions fo;
  fo.site_files = {{"index.html", "<!DOCTYPE html><html><body>home</body></html>"},
                   {"robots.txt", "User-agent: *\nDisallow:\n"}};
  return fo;
}

// A crawl in this process on the farm, its pages fetched by HeldFetcher,
// whose first commit made while held pages are in flight (the marks of
// the second batch of links, the first batch still fetching) throws what
// `refuse` throws.
struct HeldCrawl {
  HeldCrawl(const std::string& name, std::function<void()> refuse)
      : dir(vekra_test::fresh_dir(name)),
        farm(dir / "farm", held_site()),
        cl(parse_command_line({farm.https_url("site.test", "/"), (dir / "crawl").string(), "--rps", "50"})) {
    proc.opts = cl.opts;
    crawl = std::make_unique<Crawl>(proc, cl.run, loop);
    crawl->prepare_request = [this](core::http::Request& r) { farm.prepare(r); };
    crawl->make_fetcher = [this, refuse = std::move(refuse)](Crawl& c) -> std::unique_ptr<PageFetcher> {
      c.st->before_commit = [this, refuse] {
        if (waiting.load() > 0 && refused++ == 0) refuse();
      };
      return std::make_unique<HeldFetcher>(c, waiting);
    };
  }
  core::sqlite::Db db() const { return core::sqlite::open_ro((dir / "crawl" / "crawl.sqlite").string()); }

  fs::path dir;
  Farm farm;
  CommandLine cl;
  Process proc;
  // Read by the store's commit hook until the crawl is gone.
  std::atomic<int> waiting{0};
  std::atomic<int> refused{0};
  core::Loop loop;
  std::unique_ptr<Crawl> crawl;  // goes before the loop, as in the crawler
};

TEST(CrawlRunFailFarm, AFailedBatchCommitEndsTheRunOnlyOnceNoWorkerIsAtWork) {
  HeldCrawl h("fail_commit", [] { throw std::runtime_error("the disk failed"); });
  vekra_test::OutCapture out;
  try {
    h.loop.run(h.crawl->main());
    ADD_FAILURE() << "the failed commit did not end the run";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the disk failed");
  }
  EXPECT_EQ(h.refused.load(), 1);
  // No worker is left on the loop to outlive the crawl: the held ones were
  // stopped and had ended when the run gave up.
  EXPECT_EQ(h.waiting.load(), 0);

  // What the commits before the failure stored stays: the start page, and
  // its links queued or marked as being fetched (a resume queues those again).
  auto db = h.db();
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM responses").value_or(0), 1);
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM urls WHERE url LIKE '%/p/%'").value_or(0), LINKS);
}

// The same refused commit as the database reports it (a full disk): the
// crawl stops safely with the reason in its stop note, as a refused write
// of a page does, instead of ending as a failure; the batch whose marks
// were refused is not fetched, and the stored rows are sound.
TEST(CrawlRunFailFarm, ACommitTheDatabaseRefusesStopsTheCrawlSafely) {
  HeldCrawl h("full_commit", [] { throw core::sqlite::Error("OperationalError", "database or disk is full", 13); });
  vekra_test::OutCapture out;
  h.loop.run(h.crawl->main());
  EXPECT_EQ(h.refused.load(), 1);
  EXPECT_EQ(h.waiting.load(), 0);
  EXPECT_NE(out.text().find("the crawl database could not be written (database or disk is full): stopping safely"),
            std::string::npos)
      << out.text();
  auto db = h.db();
  EXPECT_EQ(db.scalar<std::string>("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").value_or("").rfind(
                "by the disk after ", 0),
            0u);
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM urls WHERE url LIKE '%/p/%'").value_or(0), LINKS);
  // Only the first batch of links was fetched (or stopped while held).
  EXPECT_LE(db.scalar<int64_t>("SELECT count(*) FROM responses").value_or(0), 1 + 16);
}

}  // namespace
}  // namespace vekra_crawl
