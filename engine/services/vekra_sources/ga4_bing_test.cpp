// The Analytics 4 and Bing pulls against the stand-ins.
#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/csv.h"
#include "core/fs.h"
#include "vekra_sources/sources_test_support.h"

namespace {

using namespace sources_test;
using vekra_test::fakes::Step;

std::vector<int64_t> offsets(World& w, const std::string& report_dims) {
  std::vector<int64_t> out;
  for (const auto& r : w.fakes.server().requests()) {
    // Token requests are recorded too, and their form bodies would not parse as JSON below.
    if (r.path.find(":runReport") == std::string::npos) continue;
    Json b = core::json::parse(r.body);
    // A report that shares the first dimension but carries a filter is left out, so its pages
    // cannot mix with those of the report under test.
    if (b["dimensions"][0]["name"] == report_dims && !b.contains("dimensionFilter")) out.push_back(b["offset"]);
  }
  return out;
}

TEST(Ga4, StoresSixKinds) {
  World w;
  w.signed_in();
  auto run = fixture_crawl("ga4-six");
  for (const char* r : {"landing-organic", "landing-ai", "daily-organic", "scroll", "views", "landing-country"})
    w.fakes.ga4_rows(r, 2);
  run_source(w, run, Source::ga4, {.property = "1"});
  for (const char* k : {"landing_organic", "landing_ai", "daily_organic", "scroll", "views", "landing_country"})
    EXPECT_EQ(count_of(run, "ga4", k), 2) << k;
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  // scalar takes one value, so the order by rowid pins it to the row stored first. The comparison
  // is of exact text: the metric is stored as a float, 12.0 and not 12.
  EXPECT_EQ(db.scalar<std::string>("SELECT data FROM source_rows WHERE kind='views' ORDER BY rowid"),
            "{\"screenPageViews\": 12.0}");
  // A report with two dimensions joins them with "|" in the key, here the page address and the
  // country.
  EXPECT_EQ(db.scalar<std::string>("SELECT key FROM source_rows WHERE kind='landing_country' ORDER BY rowid"),
            "https://site.test/p/0|US");
  EXPECT_NE(setting_of(run, "source_ga4").find(": 2 organic landing pages"), std::string::npos);
  EXPECT_EQ(setting_of(run, "source_ga4_failed"), "");
  // Request 0 is the token refresh, so index 1 is the first report.
  auto first = core::json::parse(w.fakes.server().requests().at(1).body);
  EXPECT_EQ(first["dimensionFilter"]["filter"]["fieldName"], "sessionDefaultChannelGroup");
}

TEST(Ga4, PagingFailuresAndOther) {
  World w;
  w.signed_in();
  auto run = fixture_crawl("ga4-paging");
  // 250000 rows need three pages of 100000, the last one holding 50000. The status below names
  // "views" three times, once for each of those pages.
  w.fakes.ga4_rows("views", 250000, true);
  w.fakes.ga4_rows("landing-organic", 1234);
  w.fakes.fault("ga4:landing-ai", {Step::status_(403)});
  // Three unreadable answers in a row put scroll on the failed list, while one 403 is enough for
  // landing-ai.
  w.fakes.fault("ga4:scroll", {Step::not_json(), Step::not_json(), Step::not_json()});
  // The pause callback returns at once, so the test does not wait between attempts.
  run_source(w, run, Source::ga4, {.property = "1"}, {.pause = [](double) {}});
  EXPECT_EQ(offsets(w, "pagePath"), (std::vector<int64_t>{0, 100000, 200000}));
  EXPECT_EQ(count_of(run, "ga4", "views"), 250000);
  // The failed list holds report names with hyphens, in contrast to the stored kinds, which use
  // underscores.
  EXPECT_EQ(setting_of(run, "source_ga4_failed"), "landing-ai,scroll");
  std::string status = setting_of(run, "source_ga4");
  EXPECT_NE(status.find(": 1,234 organic landing pages (GA4 grouped some rows as (other) in: views, views, views)"),
            std::string::npos)
      << status;

  // A failure on the second page drops the report's first page too.
  World w2;
  w2.signed_in();
  auto run2 = fixture_crawl("ga4-page2");
  // 150000 rows make two pages, at offsets 0 and 100000. The two steps below answer them in that
  // order: the first passes, the second is a 404.
  w2.fakes.ga4_rows("views", 150000);
  w2.fakes.fault("ga4:views", {Step::status_(200), Step::status_(404)});
  run_source(w2, run2, Source::ga4, {.property = "1"});
  EXPECT_EQ(count_of(run2, "ga4", "views"), 0);
  EXPECT_EQ(setting_of(run2, "source_ga4_failed"), "views");
}

// The three runs share one crawl, and each replaces the status of the run before. They go one
// stage further each time: no property, a property without a sign-in, then both with a refused
// report.
TEST(Ga4, EarlyEnds) {
  World w;
  auto run = fixture_crawl("ga4-early");
  run_source(w, run, Source::ga4, {});
  EXPECT_EQ(setting_of(run, "source_ga4"), "not connected: choose the site's GA4 property in Settings, Connections");
  // Without a property the pull ends before it sends anything, not even a token request.
  EXPECT_EQ(w.fakes.server().requests().size(), 0u);
  run_source(w, run, Source::ga4, {.property = "1"});
  EXPECT_EQ(setting_of(run, "source_ga4"),
            "not connected: connect Google in Settings, Connections, and choose the site's GA4 property");
  w.signed_in();
  // A 403 on landing-organic ends the whole pull with "not connected", unlike the 403 on
  // landing-ai in the test above, which only adds that report to the failed list.
  w.fakes.fault("ga4:landing-organic", {Step::status_(403)});
  run_source(w, run, Source::ga4, {.property = "1"});
  EXPECT_EQ(setting_of(run, "source_ga4"), "not connected: Google Analytics answered 403 for property 1");
  // The value differs from the empty string that a pull without failures leaves in this setting.
  EXPECT_EQ(setting_of(run, "source_ga4_failed"), "<none>");
}

TEST(Bing, KeysStoreForms) {
  MemorySecrets m;
  auto s = m.bind();
  auto prefixed = [](const std::string& json) { return "vekra-keys:" + core::base64::encode(json); };
  struct Case {
    const char* name;
    std::optional<std::string> item;
    Json want;
  };
  // Text without the prefix counts as one key and gets a default name. After the prefix, anything
  // but a list of objects reads as no keys, and one plain text in the list discards the whole
  // list. An object with an empty or numeric key costs only itself.
  const Case cases[] = {
      {"none", std::nullopt, Json::array()},
      {"one key alone", std::string("K123"), Json::array({Json{{"name", "Your first key"}, {"key", "K123"}}})},
      {"bad base64", std::string("vekra-keys:***"), Json::array()},
      {"an object", prefixed("{\"key\": \"a\"}"), Json::array()},
      {"a list with a text", prefixed("[{\"key\": \"a\"}, \"b\"]"), Json::array()},
      {"empty keys left out",
       prefixed("[{\"name\": \"x\", \"key\": \"\"}, {\"name\": \"y\", \"key\": \"b\"}, {\"key\": 0}]"),
       Json::array({Json{{"name", "y"}, {"key", "b"}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bound store reads m at the time of the call, so the item of the previous case has to go
    // first.
    m.items.clear();
    if (c.item) m.items["vekra-bing-key"] = *c.item;
    EXPECT_EQ(vekra_sources::bing_keys(s), c.want);
  }
  World w;
  // The name outside ASCII and the extra member "note" must both survive the round trip.
  Json keys = Json::array({Json{{"name", "Caf\xC3\xA9"}, {"key", "k1"}, {"note", 1}}});
  vekra_sources::bing_keys_write(w.sv, keys);
  EXPECT_EQ(vekra_sources::bing_keys(w.sv.secrets), keys);
  EXPECT_EQ(w.secrets.labels["vekra-bing-key"], "Vekra Bing Webmaster Tools keys");
  // The prefix "vekra-keys:" alone has 11 characters, so a limit of 10 refuses the write whatever
  // the keys are.
  w.secrets.limit = 10;
  EXPECT_THROW(vekra_sources::bing_keys_write(w.sv, keys), core::Error);
  // An empty list removes the item instead of storing an empty one, which is why this works with
  // the limit still in force.
  vekra_sources::bing_keys_write(w.sv, Json::array());
  EXPECT_FALSE(w.secrets.items.count("vekra-bing-key"));
}

TEST(Bing, BareHostAndAiKind) {
  const std::pair<std::optional<std::string>, std::string> hosts[] = {
      {std::nullopt, ""},
      {"", ""},
      {"HTTPS://WWW.Site.test/a/b", "site.test"},
      {"http://site.test:8080/x", "site.test:8080"},
      {"www.site.test", "site.test"},
      {"https://m.site.test/", "m.site.test"},
      {"https://www.www.site.test", "www.site.test"},
      {"site.test?q=1/x", "site.test?q=1"},
  };
  for (const auto& [in, want] : hosts) EXPECT_EQ(vekra_sources::bare_host(in), want) << in.value_or("(none)");
  using vekra_sources::Row;
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string kind;
    std::string key;
  };
  // The columns of the rows decide the kind, and topic wins over page. An empty cell passes the
  // key on to the next column: page, then url, then date. No rows at all count as days.
  const Case cases[] = {
      {"grounding query", {{{"grounding query", "q1"}, {"date", "d"}}}, "ai_query", "q1"},
      {"query falls back", {{{"grounding query", ""}, {"query", "q2"}}}, "ai_query", "q2"},
      {"topic before page", {{{"topic", "t"}, {"page", "p"}}}, "ai_topic", "t"},
      {"url when page is empty", {{{"page", ""}, {"url", "u"}, {"date", "d"}}}, "ai_page", "u"},
      {"date when both are empty", {{{"page", ""}, {"url", ""}, {"date", "2025-01-02"}}}, "ai_page", "2025-01-02"},
      {"days", {{{"date", "2025-01-03"}, {"citations", "4"}}}, "ai_day", "2025-01-03"},
      {"nothing", {}, "ai_day", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [kind, key_of] = vekra_sources::ai_kind(c.rows);
    EXPECT_EQ(kind, c.kind);
    // The case without rows has no first row to take a key from.
    if (!c.rows.empty()) {
      EXPECT_EQ(key_of(c.rows[0]), c.key);
    }
  }
}

TEST(Bing, TheSecondKeyListsTheSite) {
  World w;
  w.fakes.bing_key("first", {"https://other.test/"});
  w.fakes.bing_key("second", {"https://www.site.test/", "https://site.test/"});
  vekra_sources::bing_keys_write(
      w.sv, Json::array({Json{{"name", "a"}, {"key", "first"}}, Json{{"name", "b"}, {"key", "second"}}}));
  EXPECT_EQ(vekra_sources::bing_key_for(w.sv, std::string("https://site.test/")), "second");
  // When no key lists the site, the first key is the answer, so the caller still has one to try.
  EXPECT_EQ(vekra_sources::bing_key_for(w.sv, std::string("https://nowhere.test/")), "first");
  EXPECT_FALSE(vekra_sources::bing_sites(w.sv, "unknown").has_value());
  // A peer that trickles its answer is cut at the limit of the whole exchange.
  w.fakes.fault("bing:GetUserSites", {Step::delay_(std::chrono::milliseconds(3000))});
  // The answer takes 3000 ms against a limit of 1, and the result is as empty as for an unknown
  // key.
  EXPECT_FALSE(vekra_sources::bing_sites(w.sv, "second", 1).has_value());
}

TEST(Bing, PullsStatisticsAndExports) {
  World w;
  w.fakes.bing_key("k-secret", {"https://site.test/"});
  vekra_sources::bing_keys_write(w.sv, Json::array({Json{{"name", "a"}, {"key", "k-secret"}}}));
  // Both rows name the same page, and the second has no Impressions. The pull stores them as two
  // rows and fills the gap with 0.
  w.fakes.bing_stats("GetPageStats",
                     Json::array({Json{{"Query", "https://site.test/p/1"}, {"Clicks", 4}, {"Impressions", 40}},
                                  Json{{"Query", "https://site.test/p/1"}, {"Clicks", 1}}}));
  w.fakes.bing_stats("GetQueryStats", Json::array({Json{{"Query", "vekra"}, {"Clicks", 2}, {"Impressions", 9}}}));
  auto dir = vekra_test::fresh_dir("bing-exports");
  // The byte order mark, the spaces and the capitals in this header must not hide that it is the
  // same kind of export as b.csv.
  core::fs::write_atomic(dir / "a.csv", std::string(core::csv::BOM) + " Grounding Query ,Citations\nold,1\n");
  // The quoted comma belongs to the query and must not split the field.
  core::fs::write_atomic(dir / "b.csv", "grounding query,citations\n\"new, quoted\",2\nnext,3\n");
  core::fs::write_atomic(dir / "days.csv", "Date,Citations\n2025-01-01,5\n");
  auto run = fixture_crawl("bing-pull");
  run_source(w, run, Source::bing,
             {.ai_export = std::vector<std::string>{(dir / "a.csv").string(), (dir / "b.csv").string(),
                                                    (dir / "days.csv").string()}});
  EXPECT_EQ(count_of(run, "bing", "page"), 2);
  EXPECT_EQ(count_of(run, "bing", "query"), 1);
  EXPECT_EQ(count_of(run, "bing", "ai_query"), 2);  // only the second file of the kind
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("SELECT data FROM source_rows WHERE kind='page' ORDER BY rowid"),
            "{\"clicks\": 4, \"impressions\": 40}");
  EXPECT_EQ(db.scalar<std::string>("SELECT data FROM source_rows WHERE kind='page' ORDER BY rowid DESC"),
            "{\"clicks\": 1, \"impressions\": 0}");
  EXPECT_EQ(db.scalar<std::string>("SELECT key FROM source_rows WHERE kind='ai_query' ORDER BY rowid"), "new, quoted");
  EXPECT_EQ(setting_of(run, "source_bing"),
            "https://site.test/: 2 pages with Bing traffic, AI Performance exports: days (1 rows), grounding queries "
            "(2 rows)");
  auto req = w.fakes.server().requests("/webmaster/api.svc/json/GetPageStats").at(0);
  EXPECT_EQ(req.query, "siteUrl=https%3A%2F%2Fsite.test%2F&apikey=k-secret");
  // The key travels in the query of the request, so this makes sure that it does not reach the
  // stored rows.
  for (auto& r : db.query("SELECT data FROM source_rows"))
    EXPECT_EQ(std::get<std::string>(r[0]).find("k-secret"), std::string::npos);

  // A refused GetPageStats keeps the rows of before and says so.
  w.fakes.fault("bing:GetPageStats", {Step::status_(401)});
  // This run names no exports, yet the status still reports the AI rows stored by the first run.
  run_source(w, run, Source::bing, {});
  EXPECT_EQ(count_of(run, "bing", "page"), 2);
  EXPECT_EQ(setting_of(run, "source_bing"),
            "https://site.test/: 2 pages with Bing traffic (GetPageStats answered 401; the rows of before are kept), "
            "AI Performance exports: days (1 rows), grounding queries (2 rows)");
}

TEST(Bing, NotConnectedWithoutKeyOrExport) {
  World w;
  auto run = fixture_crawl("bing-none");
  run_source(w, run, Source::bing, {});
  EXPECT_EQ(setting_of(run, "source_bing"),
            "not connected: needs a Bing Webmaster Tools API key (Settings, Connections)");
}

}  // namespace
