// The resolution's lanes: groups given a lane of their own resolve on worker
// threads beside the others, and the results come out as with one thread.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "core/errors.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_checks/testdata/test_groups.h"
#include "vekra_checks/vekra_checks.h"

using namespace vekra_checks;
using namespace checks::base;
using vekra_checks::testing::results_text;
namespace fs = std::filesystem;

namespace {

// The threads each group's deferred values ran on.
std::mutex g_mu;
std::map<std::string, std::set<std::thread::id>> g_threads;
void ran(const std::string& group) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_threads[group].insert(std::this_thread::get_id());
}

// Where each test group's values fail (none: they do not).
std::string g_fail;

// Twelve pages with a data source of two kinds.
fs::path crawl_with_sources(const std::string& name) {
  auto dir = vekra_test::fresh_dir(name);
  vekra_test::synthetic_crawl(dir, 12);
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
  db.exec("CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
  Crawl c(dir);
  int n = 0;
  for (const auto& u : c.html()) {
    db.run("INSERT INTO source_rows VALUES('gsc','page',?,?,1)", u, "{\"clicks\": " + std::to_string(n % 5) + "}");
    db.run("INSERT INTO source_rows VALUES('gsc','query_page',?,?,1)", "q" + std::to_string(n % 3) + "|" + u,
           "{\"impressions\": " + std::to_string(n * 7 % 11) + "}");
    ++n;
  }
  db.exec("INSERT INTO settings VALUES('source_gsc','12 pages joined')");
  return dir;
}

// A group whose values read the crawl after the pass: its source tables
// (released after each value), each page's stored document (kept until
// dropped), the crawl's URL states, and what an earlier value of its own
// computed. `kind` picks the source table, `id` prefixes its rule ids.
GroupResults reading_values(Crawl& c, const std::string& group, const std::string& kind, const std::string& id) {
  auto pages = std::make_shared<std::vector<std::string>>(c.html());
  auto memo = std::make_shared<std::optional<CheckResult>>();
  auto first = make_later([&c, group, kind, pages, memo, id]() -> ResultValue {
    ran(group);
    if (g_fail == id + "-1") throw core::Error("ValueError", id + "-1 failed");
    CheckResult r{{}, 0, 0, kind};
    for (const auto& [key, data] : c.source("gsc", kind)) {
      const int v = data.value(kind == "page" ? "clicks" : "impressions", 0);
      if (v % 2) r.findings.push_back({key.substr(key.find('|') + 1), id + " odd " + std::to_string(v)});
      ++r.pages_judged;
    }
    *memo = r;
    return r;
  });
  auto second = make_later([&c, group, pages, memo, first, id]() -> ResultValue {
    ran(group);
    if (g_fail == id + "-2") throw core::Error("ValueError", id + "-2 failed");
    CheckResult r = resolve(first, id + "-1");
    r.needs = "titles";
    r.findings.clear();
    for (const auto& u : *pages) {
      const DocPtr d = c.doc(u);
      const auto t = d ? titles(*d) : std::vector<std::string>{};
      r.findings.push_back({u, id + " " + (t.empty() ? std::string("untitled") : t[0])});
      if (c.doc(u) != d) r.findings.push_back({u, "the document was not kept"});
      c.drop(*c.id_of(u));
    }
    r.pages_judged += static_cast<int64_t>(c.urls_state().size()) + (memo->has_value() ? 100 : 0);
    return r;
  });
  return {{id + "-1", first}, {id + "-2", second}, {id + "-3", first}};
}

const GroupDef& lane_b() {
  static const GroupDef g{{{"B-1", "b"}, {"B-2", "b"}, {"B-3", "b"}, {"M-2", "b"}}, {}, [](Crawl& c) {
                            auto r = reading_values(c, "lane_b", "query_page", "B");
                            // Replaces the main group's M-2 in its earlier place.
                            r.emplace_back("M-2", make_later([] {
                                             ran("lane_b");
                                             return ResultValue(CheckResult{{{"https://x.test/", "b's"}}, 1, 0, "b"});
                                           }));
                            return r;
                          }};
  return g;
}
const GroupDef& lane_c() {
  static const GroupDef g{{{"C-1", "c"}, {"C-2", "c"}, {"C-3", "c"}}, {}, [](Crawl& c) {
                            return reading_values(c, "lane_c", "page", "C");
                          }};
  return g;
}
const GroupDef& main_m() {
  static const GroupDef g{{{"M-1", "m"}, {"M-2", "m"}, {"M-3", "m"}, {"M-4", "m"}}, {}, [](Crawl& c) {
                            auto r = reading_values(c, "main_m", "page", "M");
                            r.emplace_back("M-4", CheckResult{{{"https://x.test/", "plain"}}, 1, 0, "m"});
                            return r;
                          }};
  return g;
}
const GroupDef& lane_d() {
  static const GroupDef g{{{"D-1", "d"}, {"D-2", "d"}, {"D-3", "d"}}, {}, [](Crawl& c) {
                            return reading_values(c, "lane_d", "query_page", "D");
                          }};
  return g;
}

std::vector<GroupSlot> lane_table() {
  return {{"main_m", main_m}, {"lane_b", lane_b, true}, {"lane_c", lane_c, true}, {"lane_d", lane_d, true}};
}

std::string results_with(const fs::path& run, int threads) {
  Context ctx = init(lane_table());
  ctx.threads = threads;
  Crawl c(run, Crawl::Open::checks);
  g_threads.clear();
  return results_text(run_checks(ctx, c).first.expand());
}

}  // namespace

TEST(Lanes, ResultsInStoredOrderWhateverTheThreads) {
  auto run = crawl_with_sources("lanes_order");
  g_fail.clear();
  const std::string one = results_with(run, 1);
  for (const auto& [group, ids] : g_threads) EXPECT_EQ(ids, std::set{std::this_thread::get_id()}) << group;
  // Each group's values and its place: M-2 is the lane group's, M-4 stays
  // pooled in its place; the second values read every page's title.
  std::vector<std::string> ids;
  for (const auto& line : core::text::splitlines(one))
    if (line[0] != ' ') ids.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(ids, (std::vector<std::string>{"M-1", "M-2", "M-3", "M-4", "B-1", "B-2", "B-3", "C-1", "C-2", "C-3", "D-1",
                                           "D-2", "D-3"}));
  EXPECT_EQ(one.substr(0, one.find("\n")), "M-1 12 0 page");
  EXPECT_NE(one.find("M-2 1 0 b\n  https://x.test/ | b's"), std::string::npos) << one;
  EXPECT_NE(one.find("C-2 126 0 titles\n"), std::string::npos) << one;
  EXPECT_NE(one.find("D odd "), std::string::npos) << one;
  EXPECT_EQ(one.find("not kept"), std::string::npos) << one;
  // With as many workers as lanes, and fewer (the committing thread takes
  // the lanes no worker took).
  for (int threads : {8, 2}) {
    EXPECT_EQ(results_with(run, threads), one) << threads;
    std::set<std::thread::id> lanes_ran;
    for (const auto& g : {"lane_b", "lane_c", "lane_d"}) {
      ASSERT_EQ(g_threads[g].size(), 1u) << g;  // a group's values on one thread
      lanes_ran.insert(*g_threads[g].begin());
    }
    EXPECT_EQ(g_threads["main_m"], std::set{std::this_thread::get_id()});
    if (threads == 8) {
      EXPECT_FALSE(lanes_ran.contains(std::this_thread::get_id()));
    }
  }
}

// A value that fails ends the run with its error, as with one thread: the
// first failure in results order, whichever thread met it first.
TEST(Lanes, AFailingValueEndsTheRunWithTheFirstFailureInResultsOrder) {
  auto run = crawl_with_sources("lanes_fail");
  for (const std::string fail : {"C-2", "M-1", "D-1"})
    for (int threads : {1, 8, 2}) {
      g_fail = fail;
      Context ctx = init(lane_table());
      ctx.threads = threads;
      Crawl c(run, Crawl::Open::checks);
      try {
        run_checks(ctx, c);
        ADD_FAILURE() << fail << " " << threads << ": the run went on";
      } catch (const core::Error& e) {
        EXPECT_EQ(std::string(e.what()), fail + " failed") << threads;
      }
    }
  g_fail.clear();
}

// The real groups whose values resolve in lanes, with others beside them:
// the same results with one thread and with several.
TEST(Lanes, RealGroupsGiveTheSameResultsInLanes) {
  auto run = vekra_test::fresh_dir("lanes_real");
  vekra_test::realistic_crawl(run, 160);
  Context ctx = init();
  ASSERT_EQ(ctx.lanes,
            (std::set<std::string, std::less<>>{"duplicates", "hreflang", "local", "reading", "rollups", "services"}));
  auto results_of = [&](int threads) {
    ctx.threads = threads;
    Crawl c(run, Crawl::Open::checks);
    return results_text(
        run_checks(ctx, c, {"indexation", "hreflang", "duplicates", "rollups", "services", "reading", "local"})
            .first.expand());
  };
  const std::string one = results_of(1);
  EXPECT_GE(std::count(one.begin(), one.end(), '\n'), 300) << one;
  EXPECT_EQ(results_of(8), one);
  EXPECT_EQ(results_of(3), one);
}
