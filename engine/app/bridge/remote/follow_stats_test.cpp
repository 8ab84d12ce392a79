// Live statistics and failing URLs over small crawl databases of the
// crawler's own schema.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/bridge/remote/follow.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// An empty crawl database with the crawler's tables, opened read-only as
// the snapshot opens it.
struct Db {
  fs::path dir;
  std::unique_ptr<vekra_test::CrawlFixture> f;
  // The fixture creates the schema and is finished before its own rows are deleted, so each test
  // counts only what it inserts.
  explicit Db(const std::string& name) : dir(vekra_test::fresh_dir(name)) {
    f = std::make_unique<vekra_test::CrawlFixture>(dir / "run", "https://s.test/");
    f->finish();
    // The writing connection is a temporary and is gone once this statement ends.
    core::sqlite::open_rw((dir / "run" / "crawl.sqlite").string()).exec("DELETE FROM responses; DELETE FROM urls; DELETE FROM links;");
  }
  // An absent status, time or fetch time is stored as SQL NULL. The content type is text/html for
  // every row, so the tests show that page or resource is decided by the kind in urls: a
  // stylesheet stored this way still counts as a resource.
  void response(const std::string& url, std::optional<int> status, std::optional<long> ms, std::optional<double> at,
                const std::string& redirect = "") {
    auto db = core::sqlite::open_rw((dir / "run" / "crawl.sqlite").string());
    db.run("INSERT INTO responses(url,status,ms,fetched_at,redirect_to,content_type) VALUES(?,?,?,?,?,'text/html')",
           url, status ? core::sqlite::Value(*status) : core::sqlite::Value(),
           ms ? core::sqlite::Value(static_cast<int64_t>(*ms)) : core::sqlite::Value(),
           at ? core::sqlite::Value(*at) : core::sqlite::Value(), redirect);
  }
  // The defaults describe a start page at depth 0 found by a link. Passing std::nullopt as the
  // depth stores NULL.
  void url(const std::string& url, const std::string& kind, const std::string& state, std::optional<int> depth = 0,
           const std::string& from = "link") {
    auto db = core::sqlite::open_rw((dir / "run" / "crawl.sqlite").string());
    db.run("INSERT INTO urls(url,kind,depth,discovered_from,state) VALUES(?,?,?,?,?)", url, kind,
           depth ? core::sqlite::Value(*depth) : core::sqlite::Value(), from, state);
  }
  void link(const std::string& src, const std::string& dst) {
    auto db = core::sqlite::open_rw((dir / "run" / "crawl.sqlite").string());
    db.run("INSERT INTO links(src,dst,anchor,rel,pos) VALUES(?,?,'','','body')", src, dst);
  }
  // Opens a new read-only connection on each call, so a test can add rows and call it again to see
  // them.
  Json more(bool early = false) {
    auto db = core::sqlite::open_ro((dir / "run" / "crawl.sqlite").string());
    return bridge::follow_more(db, early);
  }
};

TEST(FollowStats, SummaryPicksValuesAndCountsEachEdgeInTheBucketAbove) {
  // Sorted, this is 150, 200, 499, 500, 4999, 5000. Index 3 gives p50 = 500 and index 54 / 10 = 5
  // gives p90 = 5000. 200 and 499 share the second bucket, 500 opens the third, nothing lies from
  // 1000 to 1999, and 5000 lands in the open one.
  const Json s = bridge::follow_stats({5000, 150, 499, 200, 4999, 500});
  EXPECT_EQ(s.dump(), R"({"n":6,"p50":500,"p90":5000,"max":5000,"hist":[1,2,1,0,1,1]})");
  EXPECT_TRUE(bridge::follow_stats({}).is_null());
  struct Case {
    std::vector<long long> in;
    long long p50, p90;
  };
  // Small sizes pin the index arithmetic: one value serves as both figures, two values give index
  // 1 for both, and ten give indexes 5 and 9.
  for (const Case& c : {Case{{7}, 7, 7}, Case{{3, 9}, 9, 9}, Case{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 6, 10}}) {
    const Json r = bridge::follow_stats(c.in);
    EXPECT_EQ(r["p50"], c.p50);
    EXPECT_EQ(r["p90"], c.p90);
  }
}

TEST(FollowStats, ShortPathKeepsPathAndQueryOnly) {
  // A URL without a path stays empty instead of becoming "/", a query without a value is kept, and
  // percent escapes are not decoded.
  const std::pair<const char*, const char*> cases[] = {
      {"https://s.test", ""},           {"https://s.test/?", "/"},         {"https://s.test/a?q", "/a?q"},
      {"https://s.test/a/b?x=1#f", "/a/b?x=1"}, {"https://s.test/%7Ex?a=%20", "/%7Ex?a=%20"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(bridge::short_path(in), out) << in;
}

TEST(FollowStats, EmptyCrawlGivesEmptyFigures) {
  Db d("fmore-empty");
  // Time summaries are null when there is nothing to measure, whereas lists and objects are
  // present but empty. The edges are sent regardless.
  EXPECT_EQ(d.more().dump(),
            R"({"rt":{"html":null,"res":null,"edges":[200,500,1000,2000,5000],"slow":[]},"depths":[],"deepest":[],)"
            R"("stept":{},"pace":[],"bad":{}})");
}

TEST(FollowStats, SlowPagesKeepTheFirstTenOfEqualTimesUntilASlowerOneComes) {
  Db d("fmore-slow");
  // All eleven pages take 300 ms. The heap is full after ten, and the eleventh is not strictly
  // slower, so /p11 stays out and /p10 leads as the highest kept row.
  for (int i = 1; i <= 11; ++i) {
    const std::string u = "https://s.test/p" + std::to_string(i);
    d.url(u, "html", "fetched");
    d.response(u, 200, 300, 1000.0 + i);
  }
  Json slow = d.more()["rt"]["slow"];
  ASSERT_EQ(slow.size(), 10u);
  EXPECT_EQ(slow[0], Json::array({"/p10", 200, 300}));
  EXPECT_EQ(slow[9], Json::array({"/p1", 200, 300}));
  d.url("https://s.test/p12", "html", "fetched");
  // One millisecond more than the rest is enough to push out the top of the heap, which is /p1.
  d.response("https://s.test/p12", 200, 301, 2000.0);
  slow = d.more()["rt"]["slow"];
  ASSERT_EQ(slow.size(), 10u);
  EXPECT_EQ(slow[0], Json::array({"/p12", 200, 301}));
  EXPECT_EQ(slow[1][0], "/p10");
  EXPECT_EQ(slow[9][0], "/p2");  // the lowest row number went out
}

TEST(FollowStats, PhasesPaceAndDepths) {
  Db d("fmore-phases");
  d.url("https://s.test/", "html", "fetched", 0);
  d.response("https://s.test/", 200, 100, 1000.4);
  d.url("https://s.test/a", "html", "fetched", 3);
  // The half second matters: the phase end is expected as 1300, so 1300.5 rounds down here.
  d.response("https://s.test/a", 200, 120, 1300.5);
  d.url("https://s.test/sm", "html", "fetched", std::nullopt, "sitemap");
  // Has a fetch time but no response time, so it counts in its phase and in the pace but not in
  // the html figures.
  d.response("https://s.test/sm", 200, std::nullopt, 1199.9);
  d.url("https://s.test/x.css", "css", "fetched", 1, "sitemap");
  // Found through a sitemap but not a page, so it belongs to "resources": the kind is tested
  // before the source.
  d.response("https://s.test/x.css", 200, 50, 1200.0);
  d.response("https://s.test/norow.js", 200, 60, std::nullopt);  // no urls row, no fetch time
  Json m = d.more();
  EXPECT_EQ(m["stept"].dump(), R"({"links":[1000,1300,2],"sitemaps":[1200,1200,1],"resources":[1200,1200,1]})");
  // 1000.4 and 1199.9 fall in the bucket starting at 600, 1200.0 and 1300.5 in the one starting at
  // 1200. The row without a fetch time is in neither.
  EXPECT_EQ(m["pace"].dump(), "[[600,2],[1200,2]]");
  EXPECT_EQ(m["rt"]["html"]["n"], 2);  // the sitemap page has no time
  EXPECT_EQ(m["rt"]["res"]["n"], 2);
  // The stylesheet at depth 1 is not counted, and the sitemap page without a depth gets no entry
  // here, though it closes the deepest list with null.
  EXPECT_EQ(m["depths"].dump(), "[[0,2],[3,1]]");
  EXPECT_EQ(m["deepest"].dump(), R"([["/a",3],["/",0],["/sm",null]])");
  // Read at its start, a sitemap's pages belong to the link crawl.
  EXPECT_EQ(d.more(true)["stept"].dump(), R"({"links":[1000,1300,3],"resources":[1200,1200,1]})");
}

TEST(FollowStats, PaceKeepsTheLatest288Buckets) {
  Db d("fmore-pace");
  // Writes through one connection and one transaction, where the helper would open the database
  // anew for each of the 300 rows.
  auto db = core::sqlite::open_rw((d.dir / "run" / "crawl.sqlite").string());
  db.exec("BEGIN");
  // Each row lands five seconds into a bucket of its own, from 600 up to 600 * 300. The oldest 12
  // are dropped, so the first one left starts at 600 * 13.
  for (int i = 0; i < 300; ++i)
    db.run("INSERT INTO responses(url,status,ms,fetched_at) VALUES(?,200,10,?)", "https://s.test/r" + std::to_string(i),
           600.0 * (i + 1) + 5);
  // Must come before more(), whose separate connection sees only committed rows.
  db.exec("COMMIT");
  const Json pace = d.more()["pace"];
  ASSERT_EQ(pace.size(), 288u);
  EXPECT_EQ(pace[0], Json::array({600 * 13, 1}));
  EXPECT_EQ(pace[287], Json::array({600 * 300, 1}));
}

TEST(FollowBad, StatusClassesAndTheirRows) {
  Db d("fbad-classes");
  // Values on both sides of each class limit, so a bound that is off by one moves a row into the
  // wrong list.
  const std::pair<int, const char*> statuses[] = {{199, "-"}, {299, "-"}, {300, "3"}, {399, "3"}, {400, "4"},
                                                  {499, "4"}, {500, "5"}, {599, "5"}, {600, "-"}};
  for (const auto& [st, _] : statuses) {
    const std::string u = "https://s.test/s" + std::to_string(st);
    d.url(u, "html", "fetched");
    // Statuses outside the redirects get a target too, to show that it does not reach their rows.
    d.response(u, st, 10, 1.0, st < 400 && st >= 300 ? "https://s.test/to?x" : "https://s.test/ignored");
  }
  // Failed without a status: no response, or a status below 100 whatever the state.
  d.url("https://s.test/gone", "html", "failed");
  d.url("https://s.test/zero", "css", "fetched");
  d.response("https://s.test/zero", 0, 10, 1.0);
  // Marked failed but answered with 404, so it is expected under "4" and not under "x".
  d.url("https://s.test/f404", "html", "failed");
  d.response("https://s.test/f404", 404, 10, 1.0);
  // Has no urls row, so it is listed as "f". The target's host differs only in letter case, yet it
  // is treated as another host and stays whole.
  d.response("https://other.test/x", 301, 10, 1.0, "https://OTHER.test/y");
  // Three inserts from two pages: the expected count is 2, so a page linking twice counts once.
  // The first linking page is /a although /b was inserted before it.
  d.link("https://s.test/b", "https://s.test/s400");
  d.link("https://s.test/a", "https://s.test/s400");
  d.link("https://s.test/a", "https://s.test/s400");
  // follow_bad takes a non-const reference, which can't bind to the temporary that open_ro
  // returns. Dereferencing the unique_ptr gives an lvalue that lives until the end of the
  // statement.
  const Json bad = bridge::follow_bad(*std::make_unique<core::sqlite::Db>(core::sqlite::open_ro(
                                          (d.dir / "run" / "crawl.sqlite").string())),
                                      bridge::short_path);
  // /s400 leads its class because it has linking pages, ahead of /f404, which comes first by URL.
  EXPECT_EQ(bad.dump(),
            R"({"3":{"n":3,"u":[[)"
            R"("/x",301,"f",0,"","https://OTHER.test/y"],["/s300",300,"p",0,"","/to?x"],["/s399",399,"p",0,"","/to?x"]]},)"
            R"("4":{"n":3,"u":[["/s400",400,"p",2,"/a",""],["/f404",404,"p",0,"",""],["/s499",499,"p",0,"",""]]},)"
            R"("5":{"n":2,"u":[["/s500",500,"p",0,"",""],["/s599",599,"p",0,"",""]]},)"
            R"("x":{"n":2,"u":[["/gone",null,"p",0,"",""],["/zero",null,"f",0,"",""]]}})")
      << bad.dump();
}

TEST(FollowBad, ListsAHundredOfManyAndRanksAboveTwentyThousandByKindAndUrl) {
  Db d("fbad-many");
  auto db = core::sqlite::open_rw((d.dir / "run" / "crawl.sqlite").string());
  db.exec("BEGIN");
  // One row more than RANK_MAX, just enough to turn off ranking by links. Numbering from 100000
  // keeps the URLs equally long, so text order matches number order.
  for (int i = 0; i < 20001; ++i) {
    const std::string u = "https://s.test/r" + std::to_string(100000 + i);
    db.run("INSERT INTO responses(url,status,ms,fetched_at) VALUES(?,301,10,1)", u);
    // Only odd rows get a urls entry. Even ones have no kind and sort first, which is why /r100002
    // follows /r100000 below.
    if (i % 2) db.run("INSERT INTO urls(url,kind,depth,discovered_from,state) VALUES(?,'html',1,'link','fetched')", u);
  }
  db.run("INSERT INTO links(src,dst,anchor,rel,pos) VALUES('https://s.test/a','https://s.test/r100000','','','body')");
  db.exec("COMMIT");
  auto ro = core::sqlite::open_ro((d.dir / "run" / "crawl.sqlite").string());
  const Json bad = bridge::follow_bad(ro, bridge::short_path);
  ASSERT_EQ(bad["3"]["n"], 20001);
  const Json& u = bad["3"]["u"];
  // The list stops at BAD_MAX while "n" still reports all 20001.
  ASSERT_EQ(u.size(), 100u);
  // Not ranked by links: the response without a urls row (null kind) first,
  // then pages, each by URL; the linked one keeps its own count.
  EXPECT_EQ(u[0], Json::array({"/r100000", 301, "f", 1, "/a", ""}));
  EXPECT_EQ(u[1][0], "/r100002");
}

}  // namespace
