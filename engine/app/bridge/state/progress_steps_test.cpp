// Progress steps of an unfinished crawl: pages and resources by state and
// origin, the early test, sitemap counts, the merge into sitemap pages and
// the render record.
#include <gtest/gtest.h>

#include "app/bridge/state/catalogue.h"
#include "tests/support/crawl_folders.h"
#include "tests/support/test_env.h"

namespace {

using core::Json;

// Stands for n url rows that are alike. A null from is stored as SQL NULL, a page with no recorded
// origin.
struct Rows {
  const char* kind;
  const char* state;
  const char* from;
  int n;
};

// A crawl database holding these url rows (in this order) and settings.
vekra_test::CrawlFolder crawl(const std::vector<Rows>& rows, const Json& settings = Json::object()) {
  vekra_test::CrawlFolder f(vekra_test::fresh_dir("steps"), "r");
  // Counts on across all the groups, so each URL is different and the rows go in exactly in the
  // order given. The early test depends on that order.
  int k = 0;
  for (const auto& r : rows)
    for (int i = 0; i < r.n; ++i) f.url("https://a.test/" + std::to_string(++k), r.kind, r.state,
                    r.from ? core::sqlite::Value(r.from) : core::sqlite::Value());
  // Settings are stored as text, so a value that is not a JSON string throws here.
  for (const auto& [key, v] : settings.items()) f.set(key, v.get<std::string>());
  return f;
}

// Takes every name in the schema, indexes included; that does no harm, as steps only looks for the
// names it needs.
std::vector<std::string> tables(core::sqlite::Db& db) {
  std::vector<std::string> t;
  auto q = db.prepare("SELECT name FROM sqlite_master");
  while (q.step()) t.push_back(q.text(0));
  return t;
}

// Reads the table names and settings afresh on each call, so tables that a test dropped or created
// just before are seen.
Json steps_of(vekra_test::CrawlFolder& f) {
  return bridge::steps(f.db(), bridge::settings_of(f.db()), tables(f.db()));
}

TEST(Steps, CountsPagesAndResourcesByStateAndOrigin) {
  auto f = crawl({{"html", "fetched", "link", 10},
                  {"html", "queued", "sitemap", 5},
                  {"resource", "failed", "link", 2},
                  {"html", "skipped", "link", 7}});
  // With the sitemap tables gone, sm and files must be 0 rather than an error. The 7 skipped pages
  // appear in no count, and the failed resources count as done.
  f.exec("DROP TABLE sitemap_entries; DROP TABLE sitemap_lastmod");
  EXPECT_EQ(steps_of(f), Json::parse(R"({"pd": 10, "pds": 0, "pql": 0, "pqs": 5, "rd": 2, "rq": 0, "sm": 0,
                                          "files": 0, "early": false, "not_read": ""})"));

  // The page without an origin counts as a link page, and "image" counts as a resource like any
  // kind other than html.
  auto g = crawl({{"html", "fetching", nullptr, 1}, {"html", "held", "sitemap", 2}, {"image", "queued", "link", 3},
                  {"image", "fetched", "sitemap", 4}, {"image", "skipped", "link", 9}},
                 {{"sitemaps_not_read", "the sitemap index timed out"}});
  // Three entries, but two different URLs in two sitemaps: sm is 2 and files is 2, so a URL listed
  // twice counts once.
  g.exec("INSERT INTO sitemap_entries VALUES('s1', 'u1'), ('s1', 'u2'), ('s2', 'u2')");
  Json s = steps_of(g);
  // 2 sitemap pages waiting against 1 link page: all count as sitemap pages.
  EXPECT_EQ(s, Json::parse(R"({"pd": 0, "pds": 0, "pql": 0, "pqs": 3, "rd": 4, "rq": 3, "sm": 2, "files": 2,
                              "early": false, "not_read": "the sitemap index timed out"})"));
}

TEST(Steps, EarlyWhenTheSecondQueuedUrlCameFromASitemap) {
  // The second row is the one that matters: it came from a sitemap, though the first and most
  // later groups of finished pages came from links.
  const std::vector<Rows> order = {{"html", "fetched", "link", 1},  {"html", "fetched", "sitemap", 20},
                                   {"html", "fetched", "link", 3},  {"html", "queued", "link", 1},
                                   {"html", "queued", "sitemap", 30}};
  struct Case {
    Json settings;
    std::vector<Rows> rows;
    bool early;
  } cases[] = {
      {{{"from_sitemaps", "1"}}, order, true},
      {{{"sample", "1"}}, order, true},
      {Json::object(), order, false},                               // neither setting
      {{{"from_sitemaps", ""}}, order, false},                      // empty counts as unset
      {{{"from_sitemaps", "1"}}, {{"html", "fetched", "sitemap", 1}, {"html", "fetched", "link", 3}}, false},
      {{{"from_sitemaps", "1"}}, {{"html", "fetched", "sitemap", 1}}, false},  // no second row
  };
  for (const auto& c : cases) {
    auto f = crawl(c.rows, c.settings);
    f.exec("INSERT INTO sitemap_entries VALUES('s', 'u')");
    Json s = steps_of(f);
    EXPECT_EQ(s["early"], c.early) << c.settings.dump();
    // The origins are added up: 1 + 20 + 3 = 24 finished pages and 1 + 30 = 31 waiting, with
    // nothing left under the sitemap keys.
    if (c.early) {
      EXPECT_EQ(s["pd"], 24);
      EXPECT_EQ(s["pds"], 0);
      EXPECT_EQ(s["pql"], 31);
      EXPECT_EQ(s["pqs"], 0);
    }
  }
}

TEST(Steps, WaitingPagesMergeIntoSitemapPages) {
  // Equal counts are enough to merge: 3 and 3 give 6 and 0. With 2 against 3 nothing moves until
  // links_done is set, which gives 5 and 0.
  struct Case {
    int pqs, pql;
    bool links_done;
    int sm;
    int want_pqs, want_pql;
  } cases[] = {
      {3, 3, false, 50, 6, 0}, {2, 3, false, 50, 2, 3}, {2, 3, true, 50, 5, 0},
      {3, 1, false, 0, 3, 1},  // no sitemap URLs: nothing merges
  };
  for (const auto& c : cases) {
    auto f = crawl({{"html", "queued", "sitemap", c.pqs}, {"html", "queued", "link", c.pql}},
                   c.links_done ? Json{{"links_done", "1"}} : Json::object());
    // Each entry gets its own URL, so the tally of different URLs equals c.sm.
    for (int i = 0; i < c.sm; ++i) f.db().run("INSERT INTO sitemap_entries VALUES('s', ?)", "u" + std::to_string(i));
    Json s = steps_of(f);
    EXPECT_EQ(s["pqs"], c.want_pqs) << c.pqs << "/" << c.pql << " links_done=" << c.links_done;
    EXPECT_EQ(s["pql"], c.want_pql);
    EXPECT_EQ(s["sm"], c.sm);
  }
}

TEST(Steps, RenderRecordOnlyOnceRenderingBegan) {
  // The note is matched from its start, so "rendering stopped: …" gives no total. For the first
  // case, "of" is 55 + 100 - 40 = 115. An empty setting counts as unset, and a setting without the
  // table gives no record either.
  struct Case {
    const char* render;  // nullptr: unset
    bool table;
    Json want;  // null: no render key
  } cases[] = {
      {"stopped: 40 of 100", true, {{"done", 55}, {"of", 115}, {"stopped", true}}},
      {"sample of 20 templates", true, {{"done", 55}, {"of", nullptr}, {"stopped", false}}},
      {"rendering stopped: 40 of 100", true, {{"done", 55}, {"of", nullptr}, {"stopped", false}}},
      {nullptr, true, nullptr},
      {"", true, nullptr},
      {"stopped: 40 of 100", false, nullptr},
  };
  for (const auto& c : cases) {
    auto f = crawl({{"html", "fetched", "link", 1}}, c.render ? Json{{"render", c.render}} : Json::object());
    // 60 rows go in, but the 5 failed ones are not counted, so done is 55.
    if (c.table) {
      f.exec("CREATE TABLE rendered(url TEXT, state TEXT)");
      for (int i = 0; i < 60; ++i)
        f.db().run("INSERT INTO rendered VALUES(?, ?)", "u" + std::to_string(i), i < 55 ? "rendered" : "failed");
    }
    Json s = steps_of(f);
    if (c.want.is_null()) EXPECT_FALSE(s.contains("render")) << (c.render ? c.render : "(unset)");
    else EXPECT_EQ(s["render"], c.want) << c.render;
    // The render record stands before early and not_read.
    auto keys = s.items();
    // The check relies on the Json type keeping its keys in the order they were added; sorted by
    // name, "sm" would come last.
    std::vector<std::string> names;
    for (auto it = keys.begin(); it != keys.end(); ++it) names.push_back(it.key());
    EXPECT_EQ(names.back(), "not_read");
  }
}

TEST(Steps, AMissingUrlsTableIsADatabaseError) {
  // There are no rows to count, so the error can only come from the missing table. It must reach
  // the caller and not turn into a reply full of zeros.
  auto f = crawl({});
  f.exec("DROP TABLE urls");
  EXPECT_THROW(steps_of(f), core::sqlite::Error);
}

}  // namespace
