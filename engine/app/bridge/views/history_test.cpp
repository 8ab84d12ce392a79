// The property history over small crawl databases: robots.txt runs, the
// sitemaps of each crawl, and the page values that change between crawls.
#include <gtest/gtest.h>

#include <string>

#include "app/bridge/views/test_support.h"
#include "core/json.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

namespace fs = std::filesystem;
namespace v = bridge::views;
using core::Json;

struct History : views_test::Views {
  History() : Views("history") {}
  // A crawl of shop.test started at `at`, in the catalogue, with its
  // settings and the statements that fill it.
  core::sqlite::Db crawl(const std::string& run, double at, const std::vector<std::pair<std::string, std::string>>& st,
                         const std::string& host = "shop.test") {
    catalogue.push_back(Json{{"run", run}, {"host", host}, {"kind", "crawl"}, {"state", "done"}, {"started_at", at}});
    fs::create_directories(runs() / run);
    auto db = core::sqlite::open_rw((runs() / run / "crawl.sqlite").string(), true);
    for (auto sql : {vekra_crawldb::SETTINGS, vekra_crawldb::RESPONSES}) db.exec(sql);
    for (const auto& [k, val] : st) db.run("INSERT INTO settings VALUES(?, ?)", k, val);
    return db;
  }
  Json answer(const std::string& host = "shop.test") { return v::property_history(env, host); }
};

TEST(PropertyHistory, RobotsRunsFollowTheTextAndTheStatus) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> crawls;  // text, status ("-" for none)
    std::vector<int> runs;                                    // crawls per entry
  } cases[] = {
      {"same thrice", {{"A", "200"}, {"A", "200"}, {"A", "200"}}, {3}},
      {"A B A", {{"A", "200"}, {"B", "200"}, {"A", "200"}}, {1, 1, 1}},
      {"status changes", {{"A", "200"}, {"A", "404"}, {"A", "404"}}, {1, 2}},
      {"absent status", {{"A", "-"}, {"A", "-"}, {"A", ""}}, {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    History h;
    double at = 100;
    for (const auto& [text, status] : c.crawls) {
      std::vector<std::pair<std::string, std::string>> st{{"robots_txt", text},
                                                          {"robots_url", "https://shop.test/robots.txt"}};
      if (std::string(status) != "-") st.emplace_back("robots_status", status);
      h.crawl("c" + std::to_string(static_cast<int>(at)), at, st);
      at += 100;
    }
    const Json a = h.answer();
    ASSERT_EQ(a["robots"].size(), c.runs.size());
    for (size_t i = 0; i < c.runs.size(); ++i) EXPECT_EQ(a["robots"][i]["crawls"], c.runs[i]);
    EXPECT_EQ(a["robots"][0]["at"], 100.0);
    EXPECT_EQ(a["robots"][0]["run"], "c100");
    EXPECT_EQ(a["robots"].back()["last"], 300.0);
  }
  // A long text is cut and still counts as one run.
  History h;
  for (int i = 0; i < 2; ++i) h.crawl("c" + std::to_string(i), i, {{"robots_txt", std::string(250000, 'x')}});
  const Json a = h.answer();
  ASSERT_EQ(a["robots"].size(), 1u);
  EXPECT_EQ(a["robots"][0]["text"].get<std::string>().size(), v::ROBOTS_TEXT_MAX);
  EXPECT_EQ(a["robots"][0]["status"], nullptr);
  EXPECT_EQ(a["robots"][0]["url"], "");
}

TEST(PropertyHistory, PairsCountSharedPagesAndChangedValues) {
  History h;
  auto a = h.crawl("c1", 100, {});
  a.exec(
      "INSERT INTO responses(url, status, title, h1, canonical) VALUES"
      "('https://shop.test/', 200, 'Home', 'H', NULL), ('https://shop.test/gone', 200, 'Gone', '', ''),"
      "('https://shop.test/old', 200, NULL, NULL, ''), ('https://shop.test/same', 301, 'S', NULL, NULL),"
      "('https://shop.test/zero', 0, NULL, '', 'c')");
  // A crawl whose database is missing sits between the two.
  h.catalogue.push_back(Json{{"run", "lost"}, {"host", "shop.test"}, {"kind", "crawl"}, {"started_at", 150}});
  auto b = h.crawl("c2", 200, {});
  b.exec(
      "INSERT INTO responses(url, status, title, h1, canonical) VALUES"
      "('https://shop.test/', 404, 'Home v2', 'H', NULL), ('https://shop.test/new', 200, 'New', '', ''),"
      "('https://shop.test/old', 200, '', 'Now', ''), ('https://shop.test/same', 301, 'S', NULL, NULL),"
      "('https://shop.test/zero', NULL, '', NULL, 'c')");
  const Json r = h.answer();
  EXPECT_EQ(r["crawls"], 3);
  ASSERT_EQ(r["pairs"].size(), 1u);
  EXPECT_EQ(r["pairs"][0], Json::parse(R"({"at": 200.0, "run": "c2", "before": "c1", "before_at": 100.0,
      "shared": 4, "only_before": 1, "only_after": 1, "status": 1, "title": 1, "description": 0, "h1": 1,
      "canonical": 0, "robots": 0})"));
  EXPECT_EQ(r["changes_total"], 3);
  std::map<std::string, Json> by_field;
  for (const auto& c : r["changes"]) by_field[c["field"].get<std::string>()] = c;
  EXPECT_EQ(by_field["status"]["before"], 200);
  EXPECT_EQ(by_field["status"]["after"], 404);
  EXPECT_EQ(by_field["h1"], Json::parse(R"({"at": 200.0, "run": "c2", "url": "https://shop.test/old",
      "field": "h1", "before": "", "after": "Now"})"));
  EXPECT_EQ(r["sitemaps"].size(), 2u);
  EXPECT_EQ(r["sitemaps"][0]["files"], 0);
}

TEST(PropertyHistory, TheChangeListKeepsTheLatest20000) {
  History h;
  for (int i = 0; i < 2; ++i) {
    auto db = h.crawl("c" + std::to_string(i), i, {});
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20001) "
        "INSERT INTO responses(url, status, title) SELECT printf('https://shop.test/%05d', i), 200, 't" +
        std::to_string(i) + "' || i FROM n");
  }
  const Json r = h.answer();
  EXPECT_EQ(r["changes_total"], 20001);
  ASSERT_EQ(r["changes"].size(), v::HISTORY_CHANGES);
  EXPECT_EQ(r["changes"][0]["url"], "https://shop.test/00002");
  EXPECT_EQ(r["pairs"][0]["title"], 20001);
}

TEST(PropertyHistory, SitemapsAreCountedAndListed) {
  History h;
  auto db = h.crawl("c1", 100, {{"sitemaps_not_read", "robots.txt names none"}});
  db.exec(std::string(vekra_crawldb::SITEMAPS));
  db.exec(std::string(vekra_crawldb::SITEMAP_ENTRIES));
  db.exec(
      "INSERT INTO sitemaps(url, status, kind, n_urls, error) VALUES ('https://shop.test/a.xml', 404, 'urlset', 0, "
      "NULL),"
      "('https://shop.test/b.xml', 200, 'urlset', 2, 'cut short'), ('https://shop.test/c.xml', 200, 'index', 3, '')");
  db.exec(
      "INSERT INTO sitemap_entries VALUES ('a', 'https://shop.test/1'), ('b', 'https://shop.test/1'),"
      "('b', 'https://shop.test/2')");
  const Json s = h.answer()["sitemaps"][0];
  EXPECT_EQ(s["files"], 3);
  EXPECT_EQ(s["urls"], 2);
  EXPECT_EQ(s["failed"], 2);
  EXPECT_EQ(s["not_read"], "robots.txt names none");
  EXPECT_EQ(s["list"][0], Json::parse(R"({"url": "https://shop.test/a.xml", "status": 404, "kind": "urlset",
      "urls": 0, "error": ""})"));
}

TEST(PropertyHistory, TheHostIsCleanedAndOnlyFittingCrawlsCount) {
  History h;
  for (int i = 0; i < 30; ++i)
    h.catalogue.push_back(
        Json{{"run", "r" + std::to_string(i)}, {"host", "shop.test"}, {"kind", "crawl"}, {"started_at", 1000 - i}});
  h.catalogue.push_back(Json{{"run", "imp"}, {"host", "shop.test"}, {"kind", "import"}, {"started_at", 1}});
  h.catalogue.push_back(Json{{"run", "now"}, {"host", "shop.test"}, {"state", "running"}, {"started_at", 1}});
  EXPECT_EQ(h.answer("SHOP.test")["crawls"], v::HISTORY_CRAWLS);
  EXPECT_EQ(h.answer("www.shop.test")["crawls"], 0);
  const Json odd = h.answer("Shop.Test/a_b?c");
  EXPECT_EQ(odd["host"], "shop.testabc");
  EXPECT_EQ(odd, Json::parse(R"({"host": "shop.testabc", "crawls": 0, "robots": [], "sitemaps": [], "pairs": [],
      "changes": [], "changes_total": 0})"));
}

}  // namespace
