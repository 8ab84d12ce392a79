/*
 * Runs two threads over one small crawl on disk and checks that their lanes keep them apart. The
 * first test reads, drops and releases in both lanes, then looks at the main thread's table and
 * document again. The second registers rules and a collector in both lanes, takes them out, and
 * commits their pages by hand on the main thread before it resolves the results. Each thread
 * writes only its own slot k, and the main thread reads the slots after the joins, so the slots
 * need no lock.
 */
#include <gtest/gtest.h>

#include <thread>

#include "checks/base/base.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

using namespace checks::base;

namespace {

std::filesystem::path crawl_with_rows(const std::string& name) {
  auto dir = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(dir, "https://s.test/");
  f.page({.url = "https://s.test/", .body = "<html><head><title>Home</title></head><body>x</body></html>"});
  f.page({.url = "https://s.test/a", .body = "<html><head><title>A</title></head><body>a</body></html>"});
  f.finish();
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
  // The row for /a goes in before the one for the start page, the reverse of URL order, so the
  // expected list also pins that rows come back as inserted.
  db.exec(
      "CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL);"
      "INSERT INTO source_rows VALUES('gsc','page','https://s.test/a','{\"clicks\": 1}',1);"
      "INSERT INTO source_rows VALUES('gsc','page','https://s.test/','{\"clicks\": 4}',1);");
  return dir;
}

std::vector<std::pair<std::string, int>> clicks(const Crawl::Keyed<core::Json>& t) {
  std::vector<std::pair<std::string, int>> out;
  // A row without clicks shows as -1, which cannot pass for the 1 or 4 stored above.
  for (const auto& [key, data] : t) out.emplace_back(key, data.value("clicks", -1));
  return out;
}

}  // namespace

// Two threads resolving side by side: each lane reads and releases its own
// source tables and keeps its own page views, and neither touches what the
// main thread holds.
TEST(Lanes, EachLaneKeepsAndReleasesItsOwnTablesAndViews) {
  Crawl c(crawl_with_rows("lanes"));
  c.prime();
  const auto& shared = c.source("gsc", "page");
  const auto want = clicks(shared);
  ASSERT_EQ(want, (std::vector<std::pair<std::string, int>>{{"https://s.test/a", 1}, {"https://s.test/", 4}}));
  const DocPtr main_doc = c.doc("https://s.test/a");
  ASSERT_TRUE(main_doc);

  std::vector<std::pair<std::string, int>> got[2];
  const Crawl::Keyed<core::Json>* tables[2] = {};
  const core::html::Document* docs[2] = {};
  bool kept_until_drop[2] = {}, read_again[2] = {};
  auto lane = [&](int k) {
    Lane l(c);
    const auto& t = c.source("gsc", "page");
    tables[k] = &t;
    got[k] = clicks(t);
    const DocPtr d = c.doc("https://s.test/a");
    docs[k] = d.get();
    kept_until_drop[k] = c.doc("https://s.test/a") == d;
    c.drop(*c.id_of("https://s.test/a"));
    // d still holds the first document, so its address cannot be reused and a different pointer
    // proves that the page was read again.
    read_again[k] = c.doc("https://s.test/a") != d;
    c.release_sources();  // the lane's alone
  };
  std::thread a(lane, 0), b(lane, 1);
  a.join();
  b.join();
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(got[k], want) << k;
    EXPECT_NE(tables[k], &shared) << k;
    // The lane's document may be gone by now, so only its address is compared; main_doc is alive
    // throughout, so the two could not share one by reuse.
    EXPECT_NE(docs[k], main_doc.get()) << k;
    EXPECT_TRUE(kept_until_drop[k]) << k;
    EXPECT_TRUE(read_again[k]) << k;
  }
  EXPECT_NE(tables[0], tables[1]);
  // The main thread's table and view outlive the lanes' releases and drops.
  EXPECT_EQ(&c.source("gsc", "page"), &shared);
  EXPECT_EQ(clicks(shared), want);
  EXPECT_EQ(c.doc("https://s.test/a"), main_doc);
}

// Groups' runs side by side before the pass: what each thread registers is
// its lane's, in its order, over the ids its pages were interned under (one
// URL outside the crawl among them), and reads the crawl's tables through a
// connection of its own.
TEST(Lanes, RegistrationsInALaneAreItsOwn) {
  Crawl c(crawl_with_rows("lanes_register"));
  c.prime();
  // Makes check_pages hand back a result to resolve later instead of judging the pages on the
  // spot. It is set before the threads start because both read it.
  c.deferred = true;
  const std::string A = "https://s.test/a", H = "https://s.test/", OUT = "https://s.test/outside";
  struct Got {
    std::vector<std::shared_ptr<Collector>> cols;
    ResultValue rule, more;
    std::shared_ptr<Collected<std::string>> titles;
    const core::sqlite::Db* db = nullptr;
  } got[2];
  // Both lanes intern A at the same time, and lane 1 also interns OUT, so sharing has to last
  // until both threads are joined.
  c.share_urls(true);
  auto lane = [&](int k) {
    Lane l(c);
    got[k].db = &read_db(c);
    const std::vector<std::string> pages = k ? std::vector<std::string>{OUT, A} : std::vector<std::string>{H, A};
    // k is captured by value because the main thread runs this judge after the lane function has
    // returned.
    got[k].rule = check_pages(c, pages, [k](const std::string& u, const Document*) -> Verdict {
      return u.ends_with("/a") ? "rule " + std::to_string(k) : "";
    });
    got[k].titles = collect<std::string>(
        c,
        [](const std::string&, const Document* d) -> std::optional<std::string> {
          const auto t = titles(*d);
          return t.empty() ? std::nullopt : std::optional<std::string>(t[0]);
        },
        pages);
    got[k].more = check_pages(c, pages, [](const std::string&, const Document*) -> Verdict { return ""; });
    // The list belongs to the lane's state, so it has to be taken before l goes out of scope.
    got[k].cols = l.take_pending();
    EXPECT_TRUE(l.take_pending().empty());
  };
  std::thread a(lane, 0), b(lane, 1);
  a.join();
  b.join();
  c.share_urls(false);
  c.deferred = false;
  EXPECT_TRUE(c.pending.empty());
  EXPECT_EQ(&read_db(c), &c.db);
  ASSERT_TRUE(c.id_of(OUT));
  for (int k = 0; k < 2; ++k) {
    EXPECT_NE(got[k].db, &c.db) << k;
    ASSERT_EQ(got[k].cols.size(), 3u) << k;
    // Pages stay in the order given, not sorted by id: lane 1 expects OUT before A.
    const std::vector<UrlId> want =
        k ? std::vector<UrlId>{*c.id_of(OUT), *c.id_of(A)} : std::vector<UrlId>{*c.id_of(H), *c.id_of(A)};
    for (const auto& col : got[k].cols) {
      EXPECT_EQ(col->pages(), want) << k;
      // Stands in for the page pass: the verdicts are computed and committed here, so it has to
      // come before resolve, which would otherwise count every page as not checkable.
      for (UrlId id : col->pages()) col->page(c, id);
    }
    const CheckResult r = resolve(got[k].rule, "R");
    // Only A ends in "/a", so each lane has one finding. Lane 0 judges H and A, which makes 2;
    // lane 1 judges A alone, and OUT counts as not checkable.
    ASSERT_EQ(r.findings.size(), 1u) << k;
    EXPECT_EQ(r.findings[0].url, A);
    EXPECT_EQ(r.findings[0].detail, "rule " + std::to_string(k));
    // The page outside the crawl has no document.
    EXPECT_EQ(r.pages_judged, k ? 1 : 2);
    EXPECT_EQ(resolve(got[k].more, "M").pages_not_checkable, k ? 1 : 0);
    ASSERT_TRUE(got[k].titles->get(A));
    EXPECT_EQ(*got[k].titles->get(A), "A");
  }
  EXPECT_NE(got[0].db, got[1].db);
}
