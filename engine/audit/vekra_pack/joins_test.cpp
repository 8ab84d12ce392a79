/*
 * Runs the search and AI joins against small throwaway databases and checks what they write into a
 * page document. A test fills a database through rows_db, builds pages with doc, and hands both to
 * join_search or join_ai, which change the document in place. The checks then read fields on
 * single pages, looked up by their position in the list, and the top-level tallies beside "pages".
 * Where a page's whole set of new fields matters, added strips the starting fields first, so that
 * an unexpected extra key fails as well.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/sqlite.h"
#include "core/text.h"
#include "tests/support/test_env.h"
#include "vekra_pack/vekra_pack.h"

namespace {

using core::Json;

// A database with source_rows (rows given as source, kind, key, data) and,
// unless `settings` is null, a settings table with those pairs.
core::sqlite::Db rows_db(const std::vector<std::array<std::string, 4>>& rows, const Json& settings = Json::object(),
                         bool with_rows_table = true) {
  // Several tests call this in a loop, and the CREATE TABLE statements below have no IF NOT
  // EXISTS, so every call needs an empty database of its own.
  auto db = core::sqlite::open_rw((vekra_test::fresh_dir("joins") / "crawl.sqlite").string(), true);
  // Without this table the rows must be empty too, since the first insert would find nowhere to
  // go.
  if (with_rows_table)
    db.exec("CREATE TABLE source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL);"
            "CREATE INDEX source_rows_kind ON source_rows(source, kind, key);");
  for (const auto& r : rows) db.run("INSERT INTO source_rows VALUES(?,?,?,?,0)", r[0], r[1], r[2], r[3]);
  // An empty object still creates the table, with no rows in it; only a null leaves it out. The
  // joins thus meet both a missing setting and a missing table.
  if (!settings.is_null()) {
    db.exec("CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT)");
    // A null is bound as an empty Value, so the key is there without a text. Any other setting
    // must be a string, because get<std::string> throws on another type.
    for (const auto& [k, v] : settings.items())
      db.run("INSERT INTO settings VALUES(?,?)", k, v.is_null() ? core::sqlite::Value() : core::sqlite::Value(v.get<std::string>()));
  }
  return db;
}

// Pages keep the order of the urls, which the tests rely on when they index them. Status 200 with
// text/html also makes them pages that the robots check judges.
Json doc(const std::vector<std::string>& urls) {
  Json d = {{"pages", Json::array()}};
  for (const auto& u : urls) d["pages"].push_back({{"url", u}, {"status", 200}, {"content_type", "text/html"}});
  return d;
}

// The keys a join added to each page, without url, status and content type.
Json added(const Json& d) {
  Json out = Json::array();
  // The page is taken by value, so erasing the starting keys leaves the caller's document whole
  // for later checks.
  for (Json p : d["pages"]) {
    for (const char* k : {"url", "status", "content_type"}) p.erase(k);
    out.push_back(p);
  }
  return out;
}

// With neither table present both joins must leave the document exactly as it was, without even an
// empty tally at the top level.
TEST(SearchJoin, NoTablesAddNothing) {
  auto db = rows_db({}, Json(), false);
  Json d = doc({"https://s.test/"});
  const Json before = d;
  vekra_pack::join_search(db, d);
  vekra_pack::join_ai(db, d);
  EXPECT_EQ(d, before);
}

// Trailing slashes are ignored on either side, also after a query string. A page with a query may
// fall back to a row without one, so "/a?x=1#f" finds "/a/", but a row with a query does not serve
// the plain page "/a". Host case and scheme have to agree.
TEST(SearchJoin, PagesMeetTheirRowsByUrlLooselyButNeverByCaseOrScheme) {
  struct Case {
    std::string key, page;
    bool match;
  };
  const std::vector<Case> cases = {
      {"https://s.test/a/", "https://s.test/a", true},
      {"https://s.test/a", "https://s.test/a/", true},
      {"https://s.test/a/", "https://s.test/a?x=1#f", true},
      {"https://s.test/a?x=1", "https://s.test/a", false},
      {"https://s.test/a?x=1", "https://s.test/a?x=1//", true},
      {"https://S.test/a", "https://s.test/a", false},
      {"http://s.test/a", "https://s.test/a", false},
  };
  for (const auto& c : cases) {
    // Each case gets a new database with one row, so a match can come from no other key. The
    // position is an ordinary finite number, which leaves the address as the only thing that
    // decides whether g_pos appears.
    auto db = rows_db({{"gsc", "page", c.key, R"({"position": 7.25})"}});
    Json d = doc({c.page});
    vekra_pack::join_search(db, d);
    EXPECT_EQ(d["pages"][0].contains("g_pos"), c.match) << c.key << " against " << c.page;
  }
}

// Puts rows of many kinds through one join, with pages of their own for most edge cases, so that a
// fault in one kind shows up by page index.
TEST(SearchJoin, PositionsQueriesInspectionsAndAnalytics) {
  std::vector<std::array<std::string, 4>> rows = {
      {"gsc", "page", "https://s.test/p0", R"({"position": 0})"},
      {"gsc", "page", "https://s.test/p1", R"({"position": null})"},
      {"gsc", "page", "https://s.test/p2", R"({"position": "inf"})"},
      {"gsc", "query_page", "b|https://s.test/q/", R"({"clicks": 5, "impressions": 100, "position": 3.35})"},
      {"gsc", "query_page", "a|https://s.test/q/", R"({"clicks": 5, "impressions": 200})"},
      {"gsc", "query_page", "c|https://s.test/q/", R"({"clicks": "7", "impressions": 1})"},
      {"gsc", "query_page", "e|https://s.test/q/", R"({"clicks": 1, "impressions": 1})"},
      {"gsc", "query_page", "d|https://s.test/q/", R"({"clicks": 1, "impressions": 1})"},
      {"gsc", "query_page", "x|https://s.test/q/", R"({"clicks": "1.5", "impressions": 1})"},
      {"gsc", "query_page", "two|bars|https://s.test/q", R"({"clicks": 1})"},
      {"gsc", "inspection", "https://s.test/i1", R"({"other": 1})"},
      {"gsc", "inspection", "https://s.test/i2",
       R"({"indexStatusResult": {"coverageState": "", "verdict": "PASS", "lastCrawlTime": "2024-06-01T10:00:00Z"}})"},
      {"ga4", "landing_organic", "https://s.test/g1", R"({"sessions": 0, "keyEvents": 3})"},
      {"ga4", "landing_organic", "https://s.test/g2", R"({"sessions": 8, "engagedSessions": 5})"},
      {"ga4", "landing_organic", "https://s.test/g3", R"({"sessions": "12.7", "engagedSessions": 6})"},
      {"ga4", "views", "https://s.test/g1", R"({"screenPageViews": 0, "views": 9})"},
  };
  // 25 queries exceed the ten that a page keeps. The numbers 100 to 124 all have three digits, so
  // their text order is also their numeric order.
  for (int i = 0; i < 25; ++i)
    rows.push_back({"gsc", "query_page", "q" + std::to_string(100 + i) + "|https://s.test/many",
                    R"({"clicks": 1, "impressions": 1})"});
  // The key exists with a null value here, which has to come back as a null "said"; a setting that
  // is absent gives an empty string instead, as AiLandingRowsAloneGiveNoSessions shows.
  auto db = rows_db(rows, Json{{"source_ga4", nullptr}});
  Json d = doc({"https://s.test/p0", "https://s.test/p1", "https://s.test/p2", "https://s.test/q", "https://s.test/i1",
                "https://s.test/i2", "https://s.test/g1", "https://s.test/g2", "https://s.test/g3", "https://s.test/many"});
  vekra_pack::join_search(db, d);
  const Json& p = d["pages"];
  // Compared as text, so that the float form is checked and not just a value equal to zero. A
  // position of 0 is a real figure and must not be dropped like the null on the next page.
  EXPECT_EQ(core::json::dumps(p[0]["g_pos"]), "0.0");
  EXPECT_FALSE(p[1].contains("g_pos"));
  EXPECT_FALSE(p[2].contains("g_pos"));  // no finite number
  // Ranked by clicks, then impressions, then the query's text; the row
  // whose clicks are no whole number is left out.
  EXPECT_EQ(p[3]["g_q"], Json::parse(R"([["c",7,1,0.0],["a",5,200,0.0],["b",5,100,3.4],["d",1,1,0.0],["e",1,1,0.0]])"));
  // Five queries remain for this page: the one with clicks "1.5" is dropped, and the key with two
  // bars adds nothing. In the list above, the text "7" counts as the number 7, 3.35 is rounded to
  // 3.4, and a missing position reads as 0.0.
  EXPECT_EQ(p[3]["g_queries"], 5);
  EXPECT_EQ(p[3]["g_query"], "c");
  // The count covers all 25 queries although the list beside it stops at ten, so the count must be
  // taken before the cut.
  EXPECT_EQ(p[9]["g_queries"], 25);
  EXPECT_EQ(p[9]["g_q"].size(), 10u);
  // Two pages received queries, "/q" and "/many"; "kept" is the limit for one page's list, not a
  // total.
  EXPECT_EQ(d["gsc_queries"], (Json{{"pages", 2}, {"kept", 10}}));
  // An inspection without indexStatusResult still marks the page as inspected, with empty texts,
  // and it is counted in gsc_inspected below.
  EXPECT_EQ(p[4]["g_verdict"], "");
  EXPECT_EQ(p[4]["g_pass"], "");
  EXPECT_FALSE(p[4].contains("g_lastcrawl"));
  // The coverageState of this row is empty, so the verdict takes its place.
  EXPECT_EQ(p[5]["g_verdict"], "PASS");
  EXPECT_EQ(p[5]["g_pass"], "PASS");
  // Only the date part of the crawl time is kept.
  EXPECT_EQ(p[5]["g_lastcrawl"], "2024-06-01");
  EXPECT_EQ(d["gsc_inspected"], 2);
  EXPECT_EQ(p[6]["ga_sessions"], 0);
  EXPECT_EQ(p[6]["ga_keyev"], 3);
  // Zero sessions leave nothing to divide by, so the rate is absent while the sessions and key
  // events stay.
  EXPECT_FALSE(p[6].contains("ga_engrate"));
  // A screenPageViews of 0 gives way to the 9 in "views".
  EXPECT_EQ(p[6]["ga_views"], 9);
  // 5 engaged sessions out of 8 make 0.625.
  EXPECT_EQ(p[7]["ga_engrate"], 0.625);
  EXPECT_EQ(p[8]["ga_sessions"], 12);
  // The rate divides by the unrounded 12.7, giving 0.4724; dividing by the 12 shown as sessions
  // would give 0.5.
  EXPECT_EQ(p[8]["ga_engrate"], core::text::round_to(6 / 12.7, 4));
  EXPECT_EQ(d["ga4"], (Json{{"pages", 3}, {"said", nullptr}}));
}

// Of the rows of one key the last that reads is the key's, read through the
// index on the keys or, in a crawl without it, by two passes over the rows.
TEST(SearchJoin, ALaterRowOfTheSameKeyReplacesAnEarlierOne) {
  const std::vector<std::array<std::string, 4>> rows = {
      {"gsc", "page", "https://s.test/a", R"({"position": 1})"},
      {"gsc", "page", "https://s.test/b", R"({"position": 2})"},
      {"gsc", "page", "https://s.test/a", R"({"position": 3})"},
      {"gsc", "page", "https://s.test/b", "not JSON"},  // does not read: the earlier row stays
      {"gsc", "page", "https://s.test/c", "[1]"},       // not an object: no row at all
      {"gsc", "query_page", "q|https://s.test/a", R"({"clicks": 1, "impressions": 10})"},
      {"gsc", "query_page", "r|https://s.test/a", R"({"clicks": 2, "impressions": 10})"},
      {"gsc", "query_page", "q|https://s.test/a", R"({"clicks": 9, "impressions": 90})"},
  };
  // Both ways of reading the rows must give the same result, so the same expectations run with and
  // without the index. The streamed value tells which pass failed.
  for (const bool index : {true, false}) {
    auto db = rows_db(rows);
    if (!index) db.exec("DROP INDEX source_rows_kind");
    Json d = doc({"https://s.test/a", "https://s.test/b", "https://s.test/c"});
    vekra_pack::join_search(db, d);
    const Json& p = d["pages"];
    EXPECT_EQ(p[0]["g_pos"], 3.0) << index;
    EXPECT_EQ(p[1]["g_pos"], 2.0) << index;
    EXPECT_FALSE(p[2].contains("g_pos")) << index;
    EXPECT_EQ(p[0]["g_queries"], 2) << index;
    // The later row for "q" replaces the earlier one rather than adding to it: 9 clicks, not 10.
    // That also lifts "q" above "r", which its first row with 1 click would not have done.
    EXPECT_EQ(p[0]["g_q"], Json::parse(R"([["q",9,90,0.0],["r",2,10,0.0]])")) << index;
  }
}

// Two pages that differ only by trailing "/"s share a loose key; of their
// query lists the one of the page met later in the rows' key order (by its
// least key) is the loose key's, in whatever order the rows were written.
TEST(SearchJoin, QueryListsOfPagesSharingALooseKeyFollowTheKeyOrder) {
  struct Case {
    std::vector<std::string> keys;  // query_page keys in the order written
    std::string want;               // the query the page "/a//" is given
  };
  // In the first case "/a/" has only "m|", while "/a" has "c|" and "n|". The least keys compare as
  // "c|" before "m|", so "/a/" is met later and its list, led by "m", wins. In the last two cases
  // "ab|" sorts before "a|", since "b" is 98 and "|" is 124.
  const std::vector<Case> cases = {
      // By key, "/a" comes first (its least key "c|" is written last), so "/a/" is met later.
      {{"m|https://s.test/a/", "n|https://s.test/a", "c|https://s.test/a"}, "m"},
      {{"n|https://s.test/a", "c|https://s.test/a", "m|https://s.test/a/"}, "m"},
      // By key, "/a/" comes first.
      {{"m|https://s.test/a", "c|https://s.test/a/"}, "m"},
      {{"c|https://s.test/a/", "m|https://s.test/a"}, "m"},
      // A query that begins the other: its "|" sorts after the other's "b".
      {{"a|https://s.test/a/", "ab|https://s.test/a"}, "a"},
      {{"ab|https://s.test/a", "a|https://s.test/a/"}, "a"},
  };
  for (const auto& c : cases) {
    std::vector<std::array<std::string, 4>> rows;
    for (const auto& k : c.keys) rows.push_back({"gsc", "query_page", k, R"({"clicks": 1, "impressions": 1})"});
    auto db = rows_db(rows);
    // The page has two trailing slashes, so it equals neither written address and can only be
    // served through the shared loose key.
    Json d = doc({"https://s.test/a//"});
    vekra_pack::join_search(db, d);
    EXPECT_EQ(d["pages"][0]["g_query"], c.want) << c.keys[0];
  }
}

// Sessions from AI landings go to a field of their own, cut from 4.9 to 4. They create no
// ga_sessions, and the page is not counted in the ga4 tally, which is written all the same.
TEST(SearchJoin, AiLandingRowsAloneGiveNoSessions) {
  auto db = rows_db({{"ga4", "landing_ai", "https://s.test/", R"({"sessions": 4.9})"}});
  Json d = doc({"https://s.test/"});
  vekra_pack::join_search(db, d);
  EXPECT_EQ(added(d), Json::parse(R"([{"ga_ai": 4}])"));
  EXPECT_EQ(d["ga4"], (Json{{"pages", 0}, {"said", ""}}));
}

TEST(AiJoin, ExportFiguresReadAsTheExportWritesThem) {
  struct Case {
    std::string data;
    Json want;  // the keys the page gets
  };
  // An empty citations cell falls through to the next known column, but "0" is a figure and stays.
  // Thousands commas and a trailing percent sign are accepted, and fractions are cut off. Column
  // names are matched by case. Text such as "inf" or "1e400", which is beyond a double's range,
  // gives no figure.
  const std::vector<Case> cases = {
      {R"({"citations": "3", "cited": "9"})", {{"bi_cited", 3}}},
      {R"({"citations": "", "citation count": "1,204"})", {{"bi_cited", 1204}}},
      {R"({"citations": "0"})", {{"bi_cited", 0}}},
      {R"({"citations": "", "cited": ""})", Json::object()},
      {R"({"cited": "12.9"})", {{"bi_cited", 12}}},
      {R"({"impressions": "", "total impressions": "40"})", Json::object()},
      {R"({"url impressions": "2,500", "impressions": "7"})", {{"bi_aiimpr", 2500}}},
      {R"({"Impressions": "5"})", Json::object()},
      {R"({"citations": "12 %"})", {{"bi_cited", 12}}},
      {R"({"citations": "inf", "impressions": "nan"})", Json::object()},
      {R"({"citations": "1e400"})", Json::object()},
  };
  for (const auto& c : cases) {
    auto db = rows_db({{"bing", "ai_page", "https://s.test/a", c.data}});
    Json d = doc({"https://s.test/a"});
    vekra_pack::join_ai(db, d);
    EXPECT_EQ(added(d)[0], c.want) << c.data;
  }
}

// The rows for "/b" and "/b/" fall on one key, and the later one wins with 3. A query string stays
// part of the key, so "/q" gets nothing from "/q?x=1".
TEST(AiJoin, ExportKeysLoseTheirFragmentAndTrailingSlashes) {
  auto db = rows_db({{"bing", "ai_page", "https://s.test/a/#top", R"({"citations": 1})"},
                     {"bing", "ai_page", "https://s.test/b", R"({"citations": 2})"},
                     {"bing", "ai_page", "https://s.test/b/", R"({"citations": 3, "impressions": 4})"},
                     {"bing", "ai_page", "https://s.test/q?x=1", R"({"citations": 5})"}});
  Json d = doc({"https://s.test/a", "https://s.test/a/", "https://s.test/b", "https://s.test/q", "https://s.test/q?x=1/",
                "http://s.test/a", "https://S.test/a"});
  vekra_pack::join_ai(db, d);
  EXPECT_EQ(added(d), Json::parse(R"([{"bi_cited":1},{"bi_cited":1},{"bi_cited":3,"bi_aiimpr":4},{},)"
                                  R"({"bi_cited":5},{},{}])"));
  // Counts pages that received a figure, not rows: "/a", "/a/", "/b" and "/q?x=1/" make four,
  // though they draw on three distinct keys.
  EXPECT_EQ(d["bing_ai"], (Json{{"pages", 4}, {"impressions", true}}));
  EXPECT_FALSE(d.contains("ai_robots"));
}

// A page is judged only if its status is the number 200 and its content type is HTML; the tally's
// "html" is the number of judged pages.
TEST(AiJoin, RobotsVerdictsPerAgentOnJudgedHtmlPages) {
  const Json names = Json::parse(R"(["GPTBot","OAI-SearchBot","ClaudeBot","PerplexityBot","Google-Extended"])");
  {
    auto db = rows_db({}, Json{{"robots_txt", "User-agent: GPTBot\nDisallow: /\n"}});
    Json d = doc({"https://s.test/", "https://s.test/b"});
    // Each page added from here on fails one condition: a redirect, another type, no type, a type
    // in capitals, and a status held as text.
    d["pages"].push_back({{"url", "https://s.test/r"}, {"status", 301}, {"content_type", "text/html"}});
    d["pages"].push_back({{"url", "https://s.test/p"}, {"status", 200}, {"content_type", "application/pdf"}});
    d["pages"].push_back({{"url", "https://s.test/n"}, {"status", 200}, {"content_type", nullptr}});
    d["pages"].push_back({{"url", "https://s.test/c"}, {"status", 200}, {"content_type", "TEXT/HTML"}});
    d["pages"].push_back({{"url", "https://s.test/t"}, {"status", "200"}, {"content_type", "text/html"}});
    vekra_pack::join_ai(db, d);
    EXPECT_EQ(d["pages"][0]["ai_blocked"], Json::array({"GPTBot"}));
    // Starts at 2 because the first two pages, made by doc, are the judged ones.
    for (size_t i = 2; i < d["pages"].size(); ++i) EXPECT_FALSE(d["pages"][i].contains("ai_blocked")) << i;
    // Agents that are not blocked anywhere are still listed, with 0, so a reader of the tally can
    // tell "allowed" from "not checked".
    EXPECT_EQ(d["ai_robots"], (Json{{"agents", names},
                                    {"blocked", {{"GPTBot", 2}, {"OAI-SearchBot", 0}, {"ClaudeBot", 0},
                                                 {"PerplexityBot", 0}, {"Google-Extended", 0}}},
                                    {"html", 2}}));
    EXPECT_FALSE(d.contains("bing_ai"));
  }
  {  // robots.txt that could not be read shuts every agent out.
    auto db = rows_db({}, Json{{"robots_txt", "unavailable: timed out"}});
    Json d = doc({"https://s.test/"});
    vekra_pack::join_ai(db, d);
    // The blocked agents are listed in the same order as in "agents", which this whole-array
    // comparison depends on.
    EXPECT_EQ(d["pages"][0]["ai_blocked"], names);
    for (const auto& [k, v] : d["ai_robots"]["blocked"].items()) EXPECT_EQ(v, 1) << k;
  }
  {  // No judged page: the tally is all zeros.
    auto db = rows_db({}, Json{{"robots_txt", "User-agent: *\nAllow: /\n"}});
    Json d = {{"pages", Json::array()}};
    vekra_pack::join_ai(db, d);
    // The tally is written even for an empty page list, because the robots_txt setting is what
    // brings it about.
    EXPECT_EQ(d["ai_robots"]["html"], 0);
  }
}

}  // namespace
