// collect's serial switch under the check runner with 8 page-pass threads:
// a serial function runs on the committing thread, one page after the other
// in URL order; a parallel one may run anywhere.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "checks/base/base.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

namespace base = checks::base;

namespace {

// Runs one group over a crawl of 60 pages and records which thread handled each page. The group
// collects twice, once serially and once in parallel, and each recorder writes to its own Seen
// under that object's mutex. After run_checks() returns, the test reads the records for thread,
// order and overlap.
struct Seen {
  std::mutex mu;
  std::vector<std::pair<std::string, std::thread::id>> calls;
  int inside = 0, most_inside = 0;
};

// Global, since the group's run function captures nothing. The records are not reset, so the
// counts hold for one run of the group.
Seen serial_seen, parallel_seen;

std::function<std::optional<int>(const std::string&, const base::Document*)> recorder(Seen& s) {
  return [&s](const std::string& u, const base::Document*) -> std::optional<int> {
    {
      std::lock_guard<std::mutex> l(s.mu);
      s.calls.emplace_back(u, std::this_thread::get_id());
      s.most_inside = std::max(s.most_inside, ++s.inside);
    }
    // Sleeps without the lock. Holding it would keep a second call from entering, and overlap
    // would never show in most_inside.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> l(s.mu);
    --s.inside;
    return 1;
  };
}

const base::GroupDef& recording_group() {
  static const base::GroupDef g{{{"ZZ-001", "serial"}}, {}, [](base::Crawl& c) {
                                  std::vector<std::string> pages = c.html();
                                  auto a = base::collect<int>(c, recorder(serial_seen), pages, false, base::DocKind::raw,
                                                              base::Pass::serial);
                                  auto b = base::collect<int>(c, recorder(parallel_seen), pages);
                                  base::GroupResults R;
                                  // The callback copies the handles a and b, as it outlives this
                                  // function's locals.
                                  R.emplace_back("ZZ-001", base::later(c, [a, b]() -> base::ResultValue {
                                                   base::CheckResult r;
                                                   r.pages_judged = static_cast<int64_t>(a->size() + b->size());
                                                   return r;
                                                 }));
                                  return R;
                                }};
  return g;
}

TEST(CollectSerial, OnTheCommittingThreadInUrlOrder) {
  auto folder = vekra_test::fresh_dir("collect-serial");
  {
    vekra_test::CrawlFixture f(folder, "https://farm.test/");
    for (int i = 0; i < 60; ++i) {
      vekra_test::FixturePage p;
      // 37 and 60 share no factor, so each of p100 to p159 is written once but out of order: p100,
      // p137, p114. Three digits throughout make text order equal number order.
      p.url = "https://farm.test/p" + std::to_string(100 + (i * 37) % 60);
      p.body = "<html><body><p>page</p></body></html>";
      f.page(p);
    }
    f.finish();
  }
  std::vector<vekra_checks::GroupSlot> table = {{"recording", recording_group}};
  vekra_checks::Settings settings;
  settings.threads = 8;
  vekra_checks::Context ctx = vekra_checks::init(table, settings);
  base::Crawl c(folder, base::Crawl::Open::checks);
  const auto main_thread = std::this_thread::get_id();
  auto [results, severities] = vekra_checks::run_checks(ctx, c, {"recording"});
  ASSERT_EQ(serial_seen.calls.size(), 60u);
  EXPECT_EQ(serial_seen.most_inside, 1);
  for (size_t i = 0; i < serial_seen.calls.size(); ++i) {
    EXPECT_EQ(serial_seen.calls[i].second, main_thread) << serial_seen.calls[i].first;
    if (i) {
      // Strictly less also rules out a page recorded twice.
      EXPECT_LT(serial_seen.calls[i - 1].first, serial_seen.calls[i].first);
    }
  }
  ASSERT_EQ(parallel_seen.calls.size(), 60u);
  bool elsewhere = false;
  for (const auto& [u, t] : parallel_seen.calls) elsewhere = elsewhere || t != main_thread;
  // One call off the main thread is enough; which pages go where is left to the scheduler.
  EXPECT_TRUE(elsewhere);
}

}  // namespace
