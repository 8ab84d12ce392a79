// The Core Web Vitals view and its history against a Chrome UX Report
// stand-in on the TestServer, over fixture crawls with page templates.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/bridge/views/views.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "tests/farm/test_server.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_settings/vekra_settings.h"

namespace {

namespace fs = std::filesystem;
namespace v = bridge::views;
using core::Json;
using vekra_test::farm::Exchange;
using vekra_test::farm::TestServer;

// The three metrics cover three shapes a percentile can take: a number, a number written as text,
// and a metric with no percentiles. The first test expects them to be kept as 2100, "0.05" and
// null.
const Json RECORD = Json::parse(
    R"({"record": {"metrics": {"largest_contentful_paint": {"percentiles": {"p75": 2100}},
        "cumulative_layout_shift": {"percentiles": {"p75": "0.05"}}, "round_trip_time": {}}}})");

// A property's folders, its catalogue and a stand-in that answers every
// query by what it asks.
struct Cwv {
  fs::path root = vekra_test::fresh_dir("cwv");
  std::vector<Json> catalogue;
  // The slash, space and ampersand are there for the encoding test, which expects the last two
  // percent-encoded and the slash left as it is.
  std::map<std::string, std::string> secrets{{v::CRUX_KEY_ITEM, "k3y/with space&more"}};
  TestServer server;
  // 1.8e9 is an exact multiple of 60, so the clock starts on a minute boundary and adding 20
  // seconds stays within the same minute. The snapshot test depends on that.
  double clock = 1.8e9;
  v::Env env;

  Cwv() {
    fs::create_directories(root / "runs");
    env.data = (root / "data").string();
    env.runs = (root / "runs").string();
    // The callbacks capture this object, so a test can change catalogue, secrets or clock after
    // construction and the view sees the change. A copied Cwv would still read the original's
    // fields.
    env.crawls = [this] { return catalogue; };
    env.secret = [this](const std::string& item) -> std::optional<std::string> {
      auto it = secrets.find(item);
      // An item with empty text is reported as absent, the same as one that was never stored.
      if (it == secrets.end() || it->second.empty()) return std::nullopt;
      return it->second;
    };
    // Only this address is set, yet the tests count history requests at queryHistoryRecord on the
    // same server, so the view has to reach that path from this one.
    env.crux_endpoint = server.url("127.0.0.1", "/v1/records:queryRecord");
    // Kept short because the outcome test holds one request open, and the check goes on only when
    // this timeout ends the wait.
    env.crux_timeout = 1;
    env.crux_history_timeout = 1;
    env.now = [this] { return clock; };
    server.on("/v1/records:queryRecord", [](Exchange& x) { x.respond(200, RECORD.dump()); });
    // By default there is no history to be had. Tests that need an answer register their own
    // handler for the same path.
    server.on("/v1/records:queryHistoryRecord", [](Exchange& x) { x.respond(404, "{}"); });
  }
  // A crawl of the property in the catalogue (newest first as added).
  vekra_test::CrawlFixture crawl(const std::string& run, const std::string& start, const std::string& host,
                                 const std::string& state = "done") {
    // The record is listed at once, while the database under runs is filled by the caller, who
    // calls finish before asking the view.
    catalogue.push_back(Json{{"run", run}, {"host", host}, {"kind", "crawl"}, {"state", state}, {"start", start}});
    return vekra_test::CrawlFixture(root / "runs" / run, start);
  }
  fs::path folder(const std::string& key) const { return root / "data" / "cwv" / key; }
  std::vector<Json> bodies(const std::string& path) const {
    std::vector<Json> out;
    for (const auto& r : server.requests(path)) out.push_back(Json::parse(r.body));
    return out;
  }
  // Starts from empty settings, so each call replaces the whole settings file, other properties
  // included. Call it before the view is asked.
  void per_group(const std::string& key, int n) {
    Json st = vekra_settings::empty();
    st["properties"][key] = Json{{"cwv_per_group", n}};
    fs::create_directories(env.data);
    core::fs::write_atomic(vekra_settings::path(env.data), st.dump());
  }
};

// 22 templates of three pages each, the pages of later templates linked
// less; two pages without a template are the most linked of all.
void templated_site(vekra_test::CrawlFixture& f) {
  f.exec(std::string(vekra_crawldb::URL_TEMPLATES));
  int links = 1000;
  for (const char* extra : {"https://shop.test/top-a", "https://shop.test/top-b"}) {
    f.page({.url = extra, .body = "<title>x</title>"});
    for (int i = 0; i < links; ++i) f.link("https://shop.test/p" + std::to_string(i), extra);
    links -= 100;
  }
  for (int t = 0; t < 22; ++t)
    for (int p = 0; p < 3; ++p) {
      const std::string url = "https://shop.test/t" + std::to_string(t) + "/" + std::to_string(p);
      f.page({.url = url, .body = "<title>x</title>"});
      f.url_template(url, "tpl" + std::to_string(t));
      // Page p of template t gets 700 - 20t - p links: t0 has 700, 699 and 698, t1 has 680, 679
      // and 678, and the very last page still has 278. No two pages tie, and a template's pages
      // stay next to each other in the ranking, which the expected counts rely on.
      for (int i = 0; i < 700 - t * 20 - p; ++i) f.link("https://shop.test/q" + std::to_string(i), url);
    }
  f.finish();
}

TEST(CoreWebVitals, PerGroupSettingsChooseTheGroupPagesThenTheMostLinked) {
  // The budget counts the most queries a setting can make; the most-linked
  // pages that already joined a group are not asked again.
  struct Case {
    int per_group;
    int calls;
    size_t queries;
    // Rows that carry a template name. Only pages asked for their group do: at per_group 0 eight
    // of the ten most-linked pages have a template in the crawl, yet none is expected here.
    size_t templated;
  } cases[] = {{0, 12, 12, 0}, {1, 32, 29, 20}, {2, 52, 46, 40}, {3, 52, 52, 50}};
  // The calls are 2 for the origin, per_group for each of 20 groups, and 10 for the most-linked
  // pages. At 1 that is 32, but t0/0, t1/0 and t2/0 are among those ten and already asked, so 29
  // go out. At 2 six pages overlap and 52 becomes 46. At 3 the pages stop at 50, all taken by
  // groups, which leaves no room for the most-linked ones.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.per_group);
    Cwv t;
    auto f = t.crawl("shop-1", "https://shop.test/", "shop.test");
    templated_site(f);
    t.per_group("shop.test", c.per_group);
    const Json a = v::cwv(t.env, "check", "shop.test");
    EXPECT_EQ(a["budget"]["per_group"], c.per_group);
    EXPECT_EQ(a["budget"]["calls"], c.calls);
    const Json& rows = a["snapshots"].back()["rows"];
    ASSERT_EQ(rows.size(), c.queries);
    EXPECT_EQ(rows[0]["kind"], "origin");
    EXPECT_EQ(rows[0]["key"], "https://shop.test/");
    EXPECT_EQ(rows[1]["form"], "DESKTOP");
    size_t templated = 0;
    // Rows 0 and 1 are the origin on phone and desktop; pages are asked for phones only.
    for (size_t i = 2; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]["form"], "PHONE");
      if (!rows[i]["template"].get<std::string>().empty()) ++templated;
    }
    EXPECT_EQ(templated, c.templated);
    // The first group's pages lead; the most-linked pages come after the groups.
    const char* third = c.per_group > 0 ? "https://shop.test/t0/0" : "https://shop.test/top-a";
    EXPECT_EQ(rows[2]["key"], third);
    // With one page per group the 20 group rows fill 2 to 21, so row 22 is the first of the
    // most-linked pages.
    if (c.per_group == 1) {
      EXPECT_EQ(rows[22]["key"], "https://shop.test/top-a");
    }
    EXPECT_EQ(rows[2]["metrics"], Json::parse(R"({"largest_contentful_paint": 2100,
        "cumulative_layout_shift": "0.05", "round_trip_time": null})"));
    EXPECT_EQ(t.server.hits("/v1/records:queryRecord"), static_cast<int>(c.queries));
  }
}

TEST(CoreWebVitals, EachOutcomeOfTheServiceBecomesTheRowsState) {
  Cwv t;
  auto f = t.crawl("shop-1", "https://shop.test/", "shop.test");
  for (const char* p : {"a", "b", "c", "d"}) f.page({.url = std::string("https://shop.test/") + p, .body = "x"});
  f.finish();
  t.server.on("/v1/records:queryRecord", [](Exchange& x) {
    const Json q = Json::parse(x.request().body);
    // The origin is asked twice, so its form factor is needed to tell the queries apart; a page is
    // known by its address alone.
    const std::string what =
        q.contains("url") ? q["url"].get<std::string>() : "origin " + q["formFactor"].get<std::string>();
    if (what == "origin PHONE") x.respond(200, R"({"record": {"key": {}}})");
    else if (what == "origin DESKTOP") x.respond(403, "{}");
    else if (what == "https://shop.test/a") x.respond(404, "{}");
    else if (what == "https://shop.test/b") x.respond(200, "<html>not json");
    else if (what == "https://shop.test/c") x.hold();
    else x.respond(200, "{}");
  });
  const Json a = v::cwv(t.env, "check", "shop.test");
  // Key and form together make the map key, since both origin rows share one address and would
  // overwrite each other.
  std::map<std::string, std::string> states;
  for (const auto& r : a["snapshots"].back()["rows"])
    states[r["key"].get<std::string>() + " " + r["form"].get<std::string>()] = r["state"];
  // A 200 answer counts as ok even without metrics, as here, or without a record, as for page d.
  // Only a 404 means no data; other refusals keep their status number.
  EXPECT_EQ(states["https://shop.test/ PHONE"], "ok");
  EXPECT_EQ(states["https://shop.test/ DESKTOP"], "error 403");
  EXPECT_EQ(states["https://shop.test/a PHONE"], "no data");
  // rfind from position 0 tests for a prefix. The rest of the text comes from the JSON parser or
  // the HTTP client, so it is not pinned.
  EXPECT_EQ(states["https://shop.test/b PHONE"].rfind("error: ", 0), 0u);
  EXPECT_EQ(states["https://shop.test/c PHONE"].rfind("error: ", 0), 0u);
  EXPECT_EQ(states["https://shop.test/d PHONE"], "ok");
  // The prefix "error: " takes 7 characters, which leaves at most 80 for the message.
  for (const auto& [k, s] : states) EXPECT_LE(s.size(), 87u) << k;
  // The key goes percent-encoded in the query, and nowhere into what is kept.
  const auto reqs = t.server.requests("/v1/records:queryRecord");
  ASSERT_FALSE(reqs.empty());
  // An ampersand sent as it is would end the key parameter early and cut the key short.
  EXPECT_EQ(reqs[0].query, "key=k3y/with%20space%26more");
  EXPECT_EQ(reqs[0].headers.get("Content-Type").value_or(""), "application/json");
  for (const auto& e : fs::directory_iterator(t.folder("shop.test"))) {
    const std::string text = core::fs::read_file(e.path());
    EXPECT_EQ(text.find("k3y"), std::string::npos) << e.path();
    // Looks for the parameter name as well, so a stored request address is caught even if the key
    // in it were encoded differently.
    EXPECT_EQ(text.find("key="), std::string::npos) << e.path() << text;
  }
}

TEST(CoreWebVitals, WithoutAKeyCheckStopsBeforeAnyQueryAndGetStillAnswers) {
  Cwv t;
  t.secrets.clear();
  EXPECT_THROW(v::cwv(t.env, "check", "Shop.Test:8443"), v::NoCruxKey);
  // The folder exists although the check threw, so it is made before the missing key stops the
  // work. Its name is the key in lower case with the colon turned into an underscore.
  EXPECT_TRUE(fs::is_directory(t.folder("shop.test_8443")));
  EXPECT_EQ(t.server.requests().size(), 0u);
  const Json a = v::cwv(t.env, "get", "Shop.Test:8443");
  EXPECT_EQ(a["host"], "shop.test_8443");
  EXPECT_EQ(a["snapshots"], Json::array());
  EXPECT_EQ(a["history"], nullptr);
  EXPECT_EQ(a["key"], false);
  // With no settings file the default is 2 pages per group, giving 2 + 20 * 2 + 10 = 52 calls. The
  // budget is the most that could be asked, so it does not depend on a crawl being there.
  EXPECT_EQ(a["budget"], Json::parse(R"({"per_group": 2, "calls": 52, "limit_per_minute": 150})"));
  // A key of dots names no folder of its own.
  v::cwv(t.env, "get", "..");
  // data/cwv/.. is data itself, so a file written under that name would land outside the cwv
  // folder.
  EXPECT_FALSE(fs::exists(t.root / "data" / "cwv" / ".." / "history.json"));
  EXPECT_EQ(v::cwv(t.env, "get", "..")["host"], "");
}

TEST(CoreWebVitals, TheOriginIsTheStartAddressSchemeHostAndPort) {
  struct Case {
    const char* start;
    const char* origin;
  } cases[] = {
      {"https://shop.test/a/b?c=1", "https://shop.test/"},
      {"https://shop.test?x=1", "https://shop.test/"},
      {"http://shop.test:8080/x#y", "http://shop.test:8080/"},
      {"HTTPS://shop.test/x", "HTTPS://shop.test/x"},
      {"", "https://shop.test/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    Cwv t;
    t.crawl("shop-1", "https://shop.test/", "shop.test").finish();
    // An empty start stands for a record whose start is null; the origin then comes from the
    // property key.
    t.catalogue[0]["start"] = *c.start ? Json(c.start) : Json(nullptr);
    v::cwv(t.env, "check", "shop.test");
    const auto asked = t.bodies("/v1/records:queryRecord");
    // The crawl has no pages, so only the two origin queries go out, the phone one first.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (Json{{"origin", c.origin}, {"formFactor", "PHONE"}}));
  }
  // Without a crawl of the property (a www host or a port never matches the
  // catalogue's hosts) the origin is made of the key.
  Cwv t;
  t.crawl("shop-1", "https://shop.test/", "shop.test").finish();
  const Json a = v::cwv(t.env, "check", "www.shop.test");
  EXPECT_EQ(a["snapshots"].back()["origin"], "https://www.shop.test/");
  EXPECT_EQ(a["crawls"], Json::array());
}

TEST(CoreWebVitals, CrawlFieldDataSkipsCrawlsThatCannotBeReadAndRunningOnes) {
  Cwv t;
  // The metrics argument is pasted in as an SQL literal: "NULL" stores a row whose metrics are
  // null, while a null pointer leaves the table without a row.
  auto put = [&](const std::string& run, const std::string& state, const char* metrics) {
    auto f = t.crawl(run, "https://shop.test/", "shop.test", state);
    f.exec(std::string(vekra_crawldb::CRUX));
    if (metrics)
      f.exec(std::string("INSERT INTO crux VALUES('https://shop.test', 'origin', 'PHONE', ") + metrics +
             ", 'ok', 1700000000.5)");
    f.finish();
  };
  put("c-5", "done", "'{\"largest_contentful_paint\": 1800}'");
  put("c-4", "running", "'{}'");
  put("c-3", "done", "'not json'");
  put("c-2", "done", "NULL");
  put("c-1", "done", nullptr);
  // Added directly rather than through crawl, so no database exists for these two runs.
  t.catalogue.push_back(Json{{"run", "gone"}, {"host", "shop.test"}, {"kind", "crawl"}});
  t.catalogue.push_back(Json{{"run", "imp"}, {"host", "shop.test"}, {"kind", "import"}});
  const Json a = v::cwv(t.env, "get", "shop.test");
  // Only c-5 and c-2 remain. c-4 is running, c-3 holds text that is not JSON, c-1 has no row, gone
  // has no database and imp is an import. Null metrics do not drop a crawl; they read as an empty
  // object.
  ASSERT_EQ(a["crawls"].size(), 2u) << a["crawls"].dump();
  EXPECT_EQ(a["crawls"][0], Json::parse(R"({"run": "c-5", "at": 1700000000.5,
      "metrics": {"largest_contentful_paint": 1800}, "state": "ok"})"));
  EXPECT_EQ(a["crawls"][1]["run"], "c-2");
  EXPECT_EQ(a["crawls"][1]["metrics"], Json::object());
  EXPECT_EQ(a["key"], true);
}

TEST(CoreWebVitals, SnapshotsOfOneMinuteReplaceEachOtherAndTheHistoryKeepsItsLastSeries) {
  Cwv t;
  t.crawl("shop-1", "https://shop.test/", "shop.test").finish();
  // A history answered: written; one a week later that the service refuses: kept.
  t.server.on("/v1/records:queryHistoryRecord", [](Exchange& x) {
    x.respond(200, R"({"record": {"collectionPeriods": [{"lastDate": {"year": 2024, "month": 3, "day": 9}}],
        "metrics": {"cumulative_layout_shift": {"percentiles_ignored": 1, "percentilesTimeseries": {"p75s": ["0.1"]}}}}})");
  });
  v::cwv(t.env, "check", "shop.test");
  t.clock += 20;
  const Json a = v::cwv(t.env, "check", "shop.test");
  EXPECT_EQ(a["snapshots"].size(), 1u);
  EXPECT_EQ(a["snapshots"][0]["at"], t.clock);
  EXPECT_EQ(a["history"]["series"][0]["ends"], Json::array({"2024-03-09"}));
  EXPECT_EQ(t.server.hits("/v1/records:queryHistoryRecord"), 2);  // fresh: asked once
  t.server.on("/v1/records:queryHistoryRecord", [](Exchange& x) { x.respond(403, "{}"); });
  // Passes the age at which the history is asked again and also lands in a new minute, so the next
  // check adds a second snapshot.
  t.clock += v::CWV_HISTORY_AGE + 120;
  const Json b = v::cwv(t.env, "check", "shop.test");
  EXPECT_EQ(b["snapshots"].size(), 2u);
  EXPECT_EQ(b["history"], a["history"]);
  // Two requests from the first check and two refused ones from the last; the check in between
  // sent none.
  EXPECT_EQ(t.server.hits("/v1/records:queryHistoryRecord"), 4);
}

TEST(CruxHistory, AnswersBecomeDatedSeries) {
  Cwv t;
  std::vector<Json> asked;
  const Json of_tpl{{"https://shop.test/p", "product"}};
  // Takes the place of the network, which is why the server sees no request. It answers by query:
  // a timeout for the page, a record without metrics for desktop, a full record for phone.
  auto post = [&](const Json& body) -> Json {
    asked.push_back(body);
    if (body.contains("url")) throw core::Error("ReadTimeout", "timed out");
    if (body["formFactor"] == "DESKTOP") return Json::parse(R"({"record": {"metrics": {}}})");
    return Json::parse(R"({"record": {"collectionPeriods": [{"lastDate": {"year": 2024, "month": 3, "day": 9}}, {}],
        "metrics": {"largest_contentful_paint": {"percentilesTimeseries": {"p75s": [2500, "NaN", "1.25", null]}},
                    "experimental_time_to_first_byte": {}}}})");
  };
  const Json h = v::cwv_history(t.env, "key", "https://shop.test/", {"https://shop.test/p"}, of_tpl, post);
  EXPECT_EQ(t.server.requests().size(), 0u);
  ASSERT_EQ(asked.size(), 3u);
  // Comparing the dumped text pins the order of the fields and metrics as well as their values.
  EXPECT_EQ(asked[0].dump(),
            R"({"origin":"https://shop.test/","formFactor":"PHONE","metrics":["largest_contentful_paint",)"
            R"("interaction_to_next_paint","cumulative_layout_shift","first_contentful_paint",)"
            R"("experimental_time_to_first_byte"],"collectionPeriodCount":40})");
  ASSERT_EQ(h["series"].size(), 3u);
  // A period without a date still gets an entry, written as zeros, so later dates do not move up a
  // place.
  EXPECT_EQ(h["series"][0]["ends"], Json::array({"2024-03-09", "0000-00-00"}));
  // Numeric text becomes a number and "NaN" becomes null. Unusable values keep their place in the
  // list.
  EXPECT_EQ(h["series"][0]["p75"]["largest_contentful_paint"], Json::parse("[2500.0, null, 1.25, null]"));
  EXPECT_EQ(h["series"][0]["p75"]["experimental_time_to_first_byte"], Json::array());
  EXPECT_EQ(h["series"][0]["state"], "ok");
  EXPECT_EQ(h["series"][1]["state"], "no data");
  EXPECT_EQ(h["series"][1]["ends"], Json::array());
  // A failed request yields an entry without ends or p75, and the exact comparison holds it to
  // that.
  EXPECT_EQ(h["series"][2], Json::parse(R"({"kind": "url", "key": "https://shop.test/p", "form": "PHONE",
      "state": "error: timed out", "template": "product"})"));
  // A rejected key: every request refused, no series at all.
  t.server.on("/v1/records:queryHistoryRecord", [](Exchange& x) { x.respond(400, "{}"); });
  // Without the post argument the requests go to the server. All three are refused with 400, and
  // the result is an empty list instead of three error entries.
  const Json r = v::cwv_history(t.env, "key", "https://shop.test/", {"https://shop.test/p"}, of_tpl);
  EXPECT_EQ(r["series"], Json::array());
  EXPECT_EQ(t.server.hits("/v1/records:queryHistoryRecord"), 3);
}

}  // namespace
