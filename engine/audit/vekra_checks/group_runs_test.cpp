// The groups' runs before the page pass: with several threads they go side
// by side on workers, and the run stores what it stores with one thread, or
// ends with the error the first failing run in group order gives.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/errors.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

using namespace vekra_checks;
using namespace checks::base;
namespace fs = std::filesystem;

namespace {

// The runs that fail, and whether delta waits for epsilon's failure first
// (so that with several threads a later group fails before an earlier one).
std::set<std::string> g_fail;

// The threads the groups' runs went on. With `g_meet`, alpha's run waits
// until beta's has begun, so two runs are seen side by side.
std::mutex g_mu;
std::condition_variable g_cv;
std::set<std::thread::id> g_run_threads;
bool g_meet = false, g_beta_began = false;
void ran(const std::string& group) {
  {
    std::unique_lock<std::mutex> lk(g_mu);
    g_run_threads.insert(std::this_thread::get_id());
    if (group == "beta") g_beta_began = true;
    g_cv.notify_all();
    if (group == "alpha" && g_meet) g_cv.wait(lk, [] { return g_beta_began; });
  }
  if (g_fail.contains(group) && group != "delta" && group != "epsilon")
    throw core::Error("ValueError", group + "'s run failed");
}
bool g_delta_waits = false;
std::mutex g_fail_mu;
std::condition_variable g_fail_cv;
bool g_epsilon_failed = false;

// Twenty pages with a data source, in a folder of the test's own.
fs::path crawl_with_sources(const std::string& name) {
  auto dir = vekra_test::fresh_dir(name);
  vekra_test::synthetic_crawl(dir, 20);
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
  db.exec("CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
  Crawl c(dir);
  int n = 0;
  for (const auto& u : c.html())
    db.run("INSERT INTO source_rows VALUES('gsc','page',?,?,1)", u, "{\"clicks\": " + std::to_string(n++ % 7) + "}");
  db.exec("INSERT INTO settings VALUES('source_gsc','20 pages joined')");
  return dir;
}

std::string first_title(const Document* d) {
  const auto t = d ? titles(*d) : std::vector<std::string>{};
  return t.empty() ? "untitled" : t[0];
}

// alpha: page rules over every HTML page and a source table's pages (one of
// them outside the crawl), a collected value read after the pass.
const GroupDef& alpha() {
  static const GroupDef g{{{"A-1", "a"}, {"A-2", "a"}, {"A-3", "a"}}, {{"A-1", "review"}}, [](Crawl& c) {
                            ran("alpha");
                            std::vector<std::string> clicked;
                            for (const auto& [key, data] : c.source("gsc", "page"))
                              if (data.value("clicks", 0) % 2) clicked.push_back(key);
                            clicked.push_back("https://outside.test/a");
                            GroupResults r;
                            r.emplace_back("A-1", check_pages(c, clicked, [](const std::string&, const Document* d) {
                                             return "odd clicks, " + first_title(d);
                                           }));
                            auto sizes = collect<int64_t>(
                                c,
                                [](const std::string&, const Document* d) -> std::optional<int64_t> {
                                  return static_cast<int64_t>(first_title(d).size());
                                },
                                c.html());
                            r.emplace_back("A-2", later(c, [sizes]() -> ResultValue {
                                             CheckResult out{{}, 0, 0, "title lengths"};
                                             for (const auto& [u, n] : sizes->items()) {
                                               if (n % 3 == 0) out.findings.push_back({u, std::to_string(n)});
                                               ++out.pages_judged;
                                             }
                                             return out;
                                           }));
                            r.emplace_back("A-3", CheckResult{{{c.start(), "alpha's"}}, 1, 0, "a"});
                            return r;
                          }};
  return g;
}

// beta: rules over the pages in reverse order, the crawl's URL states and
// the home page's document read during the run.
const GroupDef& beta() {
  static const GroupDef g{
      {{"B-1", "b"}, {"B-2", "b"}}, {}, [](Crawl& c) {
        ran("beta");
        std::vector<std::string> pages(c.html().rbegin(), c.html().rend());
        const std::string home = first_title(c.doc(c.start()).get());
        GroupResults r;
        r.emplace_back("B-1", check_pages(c, pages, [home](const std::string& u, const Document* d) {
                         return u.size() % 2 ? home + " / " + first_title(d) : "";
                       }));
        r.emplace_back("B-2", CheckResult{{}, static_cast<int64_t>(c.urls_state().size()), 0, "URL states"});
        return r;
      }};
  return g;
}

// gamma: many rules over alternating page sets, a URL of its own interned,
// a severity and a value replacing alpha's in alpha's place.
const GroupDef& gamma() {
  static const GroupDef g{
      {{"G-1", "g"}, {"A-3", "g"}}, {{"A-1", "fail"}}, [](Crawl& c) {
        ran("gamma");
        const std::vector<std::string>& all = c.html();
        std::vector<std::string> half(all.begin(), all.begin() + all.size() / 2);
        const UrlId own = c.intern("https://outside.test/gamma");
        std::vector<ResultValue> rules;
        for (int k = 0; k < 12; ++k)
          rules.push_back(check_pages(c, k % 2 ? all : half, [k](const std::string& u, const Document*) -> Verdict {
            return u.size() % 12 == static_cast<size_t>(k) ? "k" : "";
          }));
        GroupResults r;
        r.emplace_back("G-1", later(c, [rules, own, &c]() -> ResultValue {
                         CheckResult out{{{c.url_of(own), "own"}}, 0, 0, "many"};
                         for (const auto& v : rules) {
                           const CheckResult one = resolve(v, "G-1");
                           for (const auto& f : one.findings) out.findings.push_back(f);
                           out.pages_judged += one.pages_judged;
                         }
                         return out;
                       }));
        r.emplace_back("A-3", CheckResult{{{c.start(), "gamma's"}}, 1, 0, "g"});
        return r;
      }};
  return g;
}

GroupResults failing(Crawl& c, const std::string& name, const std::string& id) {
  ran(name);
  if (name == "delta" && g_delta_waits && g_fail.contains("epsilon")) {
    std::unique_lock<std::mutex> lk(g_fail_mu);
    g_fail_cv.wait(lk, [] { return g_epsilon_failed; });
  }
  if (g_fail.contains(name)) {
    if (name == "epsilon") {
      std::lock_guard<std::mutex> lk(g_fail_mu);
      g_epsilon_failed = true;
      g_fail_cv.notify_all();
    }
    throw core::Error("ValueError", name + "'s run failed");
  }
  return {{id, check_pages(c, c.indexable(),
                           [id](const std::string&, const Document* d) { return id + " " + first_title(d); })}};
}
const GroupDef& delta() {
  static const GroupDef g{{{"D-1", "d"}}, {}, [](Crawl& c) { return failing(c, "delta", "D-1"); }};
  return g;
}
const GroupDef& epsilon() {
  static const GroupDef g{{{"E-1", "e"}}, {{"A-1", "notice"}}, [](Crawl& c) { return failing(c, "epsilon", "E-1"); }};
  return g;
}

std::vector<GroupSlot> table() {
  return {{"alpha", alpha}, {"beta", beta}, {"gamma", gamma}, {"delta", delta}, {"epsilon", epsilon}};
}

// A check run over a copy of the crawl, as the runner stores it.
// `first` starts those groups' runs first.
std::string stored_by(const fs::path& crawl, const std::string& name, int threads,
                      const std::vector<std::string>& first = {}) {
  const auto run = vekra_test::fresh_dir(name);
  fs::copy(crawl, run, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  Context ctx = init(table());
  ctx.threads = threads;
  ctx.long_runs = first;
  g_run_threads.clear();
  g_meet = threads > 1;
  g_beta_began = false;
  run_main(ctx, run, ctx.list, "", false);
  g_meet = false;
  return vekra_test::stored_check_output(run);
}

}  // namespace

TEST(GroupRuns, SideBySideTheyStoreWhatOneThreadStores) {
  const auto crawl = crawl_with_sources("group_runs");
  g_fail.clear();
  const std::string one = stored_by(crawl, "group_runs_1", 1);
  EXPECT_EQ(g_run_threads, std::set{std::this_thread::get_id()});
  // Each group's part is there: gamma's value in alpha's place, the last
  // severity given for A-1, the page outside the crawl not checkable.
  EXPECT_NE(one.find("A-3|https://"), std::string::npos) << one;
  EXPECT_NE(one.find("|gamma's|"), std::string::npos) << one;
  EXPECT_EQ(one.find("|alpha's|"), std::string::npos) << one;
  EXPECT_NE(one.find("A-1|https://"), std::string::npos) << one;
  EXPECT_NE(one.find("|odd clicks, "), std::string::npos) << one;
  EXPECT_NE(one.find("|notice\n"), std::string::npos) << one;
  EXPECT_NE(one.find("G-1|https://outside.test/gamma|own|"), std::string::npos) << one;
  EXPECT_NE(one.find("B-1|https://"), std::string::npos) << one;
  EXPECT_NE(one.find("D-1|"), std::string::npos) << one;
  for (int threads : {8, 2, 3}) {
    EXPECT_EQ(stored_by(crawl, "group_runs_" + std::to_string(threads), threads), one) << threads;
    EXPECT_FALSE(g_run_threads.contains(std::this_thread::get_id())) << threads;
    EXPECT_GE(g_run_threads.size(), 2u) << threads;
  }
  // Started in another order, the runs' parts are still taken in run order.
  for (int threads : {2, 3})
    EXPECT_EQ(stored_by(crawl, "group_runs_first_" + std::to_string(threads), threads, {"epsilon", "gamma", "delta"}),
              one)
        << threads;
}

// A run that fails ends the check run with its error before anything is
// stored: the first failure in group order, though with several threads a
// later group's run fails first.
TEST(GroupRuns, AFailingRunEndsTheRunWithTheFirstFailureInGroupOrder) {
  const auto crawl = crawl_with_sources("group_runs_fail");
  g_fail.clear();
  const auto run = vekra_test::fresh_dir("group_runs_fail_run");
  fs::copy(crawl, run, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  Context ctx = init(table());
  run_main(ctx, run, ctx.list, "", false);
  const std::string stored = vekra_test::stored_check_output(run);
  ASSERT_NE(stored.find("D-1|"), std::string::npos);
  // Also with the later groups' runs started first.
  for (const std::set<std::string>& fail : {std::set<std::string>{"delta", "epsilon"}, {"epsilon"}, {"alpha", "delta"}})
    for (const auto& [threads, first] : std::vector<std::pair<int, std::vector<std::string>>>{
             {1, {}}, {2, {}}, {8, {}}, {2, {"epsilon", "delta"}}, {3, {"delta", "gamma", "epsilon"}}}) {
      g_fail = fail;
      g_delta_waits = threads > 1;
      g_epsilon_failed = false;
      ctx.threads = threads;
      ctx.long_runs = first;
      try {
        run_main(ctx, run, ctx.list, "", false);
        ADD_FAILURE() << *fail.begin() << " " << threads << ": the run went on";
      } catch (const core::Error& e) {
        EXPECT_EQ(std::string(e.what()), *fail.begin() + "'s run failed") << threads;
      }
      EXPECT_EQ(vekra_test::stored_check_output(run), stored) << *fail.begin() << " " << threads;
    }
  g_fail.clear();
  g_delta_waits = false;
}

// The real groups, each run reading the crawl as it does on a site: the
// same stored rows on one thread and on several.
TEST(GroupRuns, RealGroupsSideBySideStoreWhatOneThreadStores) {
  const auto crawl = vekra_test::fresh_dir("group_runs_real");
  vekra_test::realistic_crawl(crawl, 160);
  auto stored = [&](int threads) {
    const auto run = vekra_test::fresh_dir("group_runs_real_" + std::to_string(threads));
    fs::copy(crawl, run, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Context ctx = init();
    ctx.threads = threads;
    run_main(ctx, run, ctx.list, "", false);
    return vekra_test::stored_check_output(run);
  };
  const std::string one = stored(1);
  EXPECT_GE(std::count(one.begin(), one.end(), '\n'), 1000) << one.substr(0, 2000);
  EXPECT_EQ(stored(8), one);
  EXPECT_EQ(stored(3), one);
}
