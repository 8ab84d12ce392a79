// The search news digest against the farm's test server playing its three
// sources: incidents in order, hostile feeds, dates, failures of each
// source, and the six-hour cache; then the engine word as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/bridge/alerts/alerts.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"
#include "tests/farm/farm.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace farm = vekra_test::farm;
using bridge::alerts::Json;

// Drives news() in-process against a local server whose three paths each test scripts, then
// compares the returned digest with exact JSON and with the saved news.json. The clock is fixed at
// this constant, so cache ages and the history limit can be worked out by hand. Steps within a
// test depend on their order, because each call may leave a cache that the next one reads;
// handlers are swapped between calls and hit counts show whether the network was used. The last
// test runs the engine binary instead, on the real clock.
constexpr double NOW = 1735000000;  // 2024-12-24 UTC

// Out of date order on purpose. The entries cover a doubled slash in uri, a missing uri, a null
// and a missing end, two equal begin texts, no begin at all, and a date older than the history
// reaches. The extra member must not show up in the digest.
const char* INCIDENTS = R"([
  {"external_desc":"Ranking update rolled out","service_name":"Ranking","begin":"2024-11-11T10:00:00+00:00",
   "end":"2024-11-20T10:00:00+00:00","uri":"//incidents/abc","extra":1},
  {"external_desc":"Crawling issue","service_name":"Crawling","begin":"2024-12-01T10:00:00+00:00","uri":"incidents/def"},
  {"external_desc":"Same day, second","service_name":"Serving","begin":"2024-11-11T10:00:00+00:00","end":null},
  {"external_desc":"No begin at all","service_name":"Indexing"},
  {"external_desc":"Long ago","service_name":"Ranking","begin":"2020-01-01T00:00:00+00:00","end":"2020-01-02"}
])";

// The parts are pasted in unescaped, so a title can carry an entity reference to the parser.
std::string item(const std::string& title, const std::string& link, const std::string& date) {
  return "<item><title>" + title + "</title><link>" + link + "</link><pubDate>" + date + "</pubDate></item>";
}

// The doctype goes between the XML declaration and the root element, the place where XML allows
// it.
std::string rss(const std::string& items, const std::string& doctype = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype +
         "<rss version=\"2.0\"><channel><title>Feed</title>" + items + "</channel></rss>";
}

const std::string DEV = "https://developers.google.com/";

// One test's server and data folder. The data folder is separate from the farm's own, and both are
// named after the test, so each test needs its own name to start without a cache.
struct Sources {
  farm::Farm farm;
  fs::path data;
  explicit Sources(const std::string& name)
      : farm(vekra_test::fresh_dir(name),
             [] {
               farm::FarmOptions o;
               o.nginx = false;
               return o;
             }()),
        data(vekra_test::fresh_dir(name + "-data")) {}

  // Registering a path again replaces its handler, so a test can call this repeatedly to change
  // what the sources say.
  void serve(const std::string& incidents, const std::string& blog, const std::string& docs) {
    farm.server().on("/incidents.json", farm::handlers::status(200, incidents, {{"Content-Type", "application/json"}}));
    farm.server().on("/blog.xml", farm::handlers::status(200, blog, {{"Content-Type", "application/rss+xml"}}));
    farm.server().on("/docs.rss", farm::handlers::status(200, docs, {{"Content-Type", "application/rss+xml"}}));
  }
  // The clock lambda captures now by value, so the returned News can outlive this call. Passing
  // another time is how a test ages the cache.
  bridge::alerts::News news(double now = NOW) {
    bridge::alerts::News nw = bridge::alerts::news_here(
        data.string(), {{"status", url("/incidents.json")}, {"blog", url("/blog.xml")}, {"docs", url("/docs.rss")}});
    nw.now = [now] { return now; };
    return nw;
  }
  std::string url(const std::string& path) { return farm.server().url("127.0.0.1", path); }
};

// Four items against a limit of three: the third links elsewhere and is skipped, and the fourth is
// valid but out of reach, so two entries are expected. "Post two" has a one-digit day and gets an
// empty date.
std::string good_blog() {
  return rss(item("Post one", DEV + "search/blog/one", "Wed, 02 Oct 2024 10:00:00 +0000") +
             item("Post two", DEV + "search/blog/two", "Wed, 2 Oct 2024 10:00:00 +0000") +
             item("Elsewhere", "https://example.test/x", "Thu, 03 Oct 2024 10:00:00 +0000") +
             item("Fourth", DEV + "search/blog/four", "Fri, 04 Oct 2024 10:00:00 +0000"));
}

// Eight items against a limit of six. Their dates are not in the feed layout, so each entry is
// kept with an empty date.
std::string good_docs() {
  std::string items;
  for (int i = 0; i < 8; ++i)
    items +=
        item("Doc " + std::to_string(i), DEV + "search/docs/" + std::to_string(i), "2024-10-0" + std::to_string(i));
  return rss(items);
}

TEST(NewsFarm, ReadsIncidentsAndFeedsIntoTheDigest) {
  Sources s("news-good");
  s.serve(INCIDENTS, good_blog(), good_docs());
  // The data folder is new, so even "get" has to fetch.
  const Json n = bridge::alerts::news("get", s.news());
  EXPECT_EQ(n["error"], "");
  EXPECT_EQ(n["fetched"], NOW);
  // Newest first by the whole begin text; equal ones keep their order;
  // the one without begin comes last and never reaches the history.
  EXPECT_EQ(
      n["updates"].dump(),
      R"([{"title":"Crawling issue","kind":"Crawling","begin":"2024-12-01","end":"","url":"https://status.search.google.com/incidents/def"},)"
      R"({"title":"Ranking update rolled out","kind":"Ranking","begin":"2024-11-11","end":"2024-11-20","url":"https://status.search.google.com/incidents/abc"},)"
      R"({"title":"Same day, second","kind":"Serving","begin":"2024-11-11","end":"","url":"https://status.search.google.com/"},)"
      R"({"title":"Long ago","kind":"Ranking","begin":"2020-01-01","end":"2020-01-02","url":"https://status.search.google.com/"}])");
  // Five incidents less the one without begin and the one of 2020, which is before the 2022-12-25
  // limit.
  ASSERT_EQ(n["history"].size(), 3u);
  EXPECT_EQ(n["history"][2]["title"], "Same day, second");
  // Only the first three items are looked at; a link elsewhere is skipped.
  EXPECT_EQ(n["blog"].dump(),
            R"([{"title":"Post one","date":"2024-10-02","url":"https://developers.google.com/search/blog/one"},)"
            R"({"title":"Post two","date":"","url":"https://developers.google.com/search/blog/two"}])");
  ASSERT_EQ(n["docs"].size(), 6u);
  EXPECT_EQ(n["docs"][5]["url"], DEV + "search/docs/5");
  EXPECT_EQ(n["docs"][5]["date"], "");
  // What is returned and what is stored must be the same digest.
  EXPECT_EQ(core::json::parse(core::fs::read_text(s.data / "news.json")), n);
  const auto req = s.farm.server().requests("/blog.xml");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].headers.get("User-Agent"), "Vekra SEO Platform (+https://vekra.app)");

  // Cut titles count characters; a feed without items gives no entry and no error.
  const std::string long_title = std::string(150, 'a') + std::string(60, 'e') + "\xc3\xa9";
  // The title is 150 + 60 + 1 = 211 characters but 212 bytes, as the last one takes two. The
  // service name of 300 characters checks that kind is not cut.
  s.serve(R"([{"external_desc":")" + long_title + R"(","service_name":")" + std::string(300, 'k') + R"("}])", rss(""),
          rss(item(long_title, DEV + "x", "Mon, 30 Sep 2024 00:00:00 GMT")));
  // A "get" at the same clock would return the digest stored a moment ago, so the new answers need
  // a refresh.
  const Json m = bridge::alerts::news("refresh", s.news());
  EXPECT_EQ(m["error"], "");
  EXPECT_EQ(core::text::length(m["updates"][0]["title"].get<std::string>()), 200u);
  EXPECT_EQ(m["updates"][0]["kind"].get<std::string>().size(), 300u);
  // The incident has no begin, so it appears in updates but not in history.
  EXPECT_EQ(m["history"], Json::array());
  EXPECT_EQ(m["blog"], Json::array());
  EXPECT_EQ(m["docs"][0]["date"], "2024-09-30");
}

TEST(NewsFarm, HostileFeedsBringNoEntityText) {
  Sources s("news-hostile");
  // A real, readable file outside the data folder: if the parser did load the entity, its text
  // would show up in the digest.
  const fs::path secret = s.data.parent_path() / "news-hostile-secret.txt";
  core::fs::write_atomic(secret, "LOCAL-FILE-TEXT");
  const std::string xxe = "<!DOCTYPE rss [<!ENTITY xxe SYSTEM \"file://" + secret.string() + "\">]>\n";
  std::string bomb = "<!DOCTYPE rss [<!ENTITY lol \"lollollollollollollollollollol\">";
  std::string prev = "lol";
  // Each level refers ten times to the one before, so lol1 stands for 10 copies of lol and lol9
  // for 10 to the 9th, from a very short document.
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "lol" + std::to_string(i);
    bomb += "<!ENTITY " + name + " \"";
    for (int k = 0; k < 10; ++k) bomb += "&" + prev + ";";
    bomb += "\">";
    prev = name;
  }
  bomb += "]>\n";
  // The two documents go to different sources, so the result of each can be told apart.
  s.serve(INCIDENTS, rss(item("Before &xxe; after", DEV + "a", "Wed, 02 Oct 2024 10:00:00 +0000"), xxe),
          rss(item("Boom &lol9;", DEV + "b", ""), bomb));
  const Json n = bridge::alerts::news("refresh", s.news());
  const std::string text = core::json::dumps(n);
  EXPECT_EQ(text.find("LOCAL-FILE-TEXT"), std::string::npos);
  EXPECT_EQ(text.find("lollol"), std::string::npos);
  EXPECT_EQ(core::fs::read_text(s.data / "news.json").find("LOCAL-FILE-TEXT"), std::string::npos);
  ASSERT_EQ(n["blog"].size(), 1u);
  // The reference contributes nothing, leaving the two spaces that stood around it. The item is
  // kept and the blog reports no error.
  EXPECT_EQ(n["blog"][0]["title"], "Before  after");
  // The bomb is stopped by the parser's amplification guard: its source fails alone.
  EXPECT_EQ(n["docs"], Json::array());
  EXPECT_EQ(n["error"], "Search Central documentation updates: XMLSyntaxError");
  EXPECT_EQ(n["updates"].size(), 4u);
}

TEST(NewsFarm, EachSourceFailsAlone) {
  Sources s("news-fail");
  s.farm.server().on("/incidents.json", farm::handlers::status(500, "oops"));
  // The redirect is followed, so the blog counts as a working source beside two failing ones.
  s.farm.server().on("/blog.xml", farm::handlers::redirect(302, "/blog-moved.xml"));
  s.farm.server().on("/blog-moved.xml", farm::handlers::status(200, good_blog()));
  // Accepts the request and never answers, which leads to the ReadTimeout expected below.
  s.farm.server().on("/docs.rss", [](farm::Exchange& ex) { ex.hold(); });
  auto nw = s.news();
  nw.timeout = 1;  // the silent docs server ends at its time-out, which it always reaches
  // The blog's entries are enough for this digest to be stored, errors included; the second half
  // of the test falls back on it.
  const Json n = bridge::alerts::news("get", nw);
  EXPECT_EQ(n["error"], "Search Status Dashboard: HTTPError; Search Central documentation updates: ReadTimeout");
  EXPECT_EQ(n["blog"].size(), 2u);
  EXPECT_EQ(n["updates"], Json::array());

  // Not JSON, not XML, a body over 5 MB.
  s.farm.server().on("/incidents.json", farm::handlers::status(200, "[{\"begin\":"));
  // The elements are never closed, so the parser rejects the document as a whole.
  s.farm.server().on("/blog.xml", farm::handlers::status(200, "<rss><channel>"));
  // 5 << 20 is 5,242,880 spaces, and the feed after them takes the body past the limit. The
  // failure is TooLarge, raised before any parsing.
  s.farm.server().on("/docs.rss", farm::handlers::status(200, std::string(5u << 20, ' ') + good_docs()));
  const Json m = bridge::alerts::news("refresh", s.news());
  EXPECT_EQ(m["error"],
            "Search Status Dashboard: JSONDecodeError; Search Central blog: XMLSyntaxError; "
            "Search Central documentation updates: TooLarge");
  // Nothing new: the cache written above answers, with the new error.
  EXPECT_EQ(m["blog"], n["blog"]);
  EXPECT_EQ(m["fetched"], n["fetched"]);
  // The file still holds the first digest with its own error text; the fallback answer is not
  // written back.
  EXPECT_EQ(core::json::parse(core::fs::read_text(s.data / "news.json")), n);
}

TEST(NewsFarm, TheCacheAnswersForSixHours) {
  Sources s("news-cache");
  s.serve(INCIDENTS, good_blog(), good_docs());
  // 21,540 seconds ago, one minute short of the six hours.
  const double at = NOW - (5 * 3600 + 59 * 60);
  // The lists are empty and an old error is set, since freshness depends on fetched and history
  // alone. The stored error must come back unchanged.
  const Json cached =
      Json::parse(R"({"fetched":)" + core::json::float_repr(at) +
                  R"(,"updates":[],"history":[],"blog":[],"docs":[],"error":"Search Central blog: ReadTimeout"})");
  core::fs::write_atomic(s.data / "news.json", core::json::dumps(cached));
  EXPECT_EQ(bridge::alerts::news("get", s.news()), cached);
  // No hit proves that the answer came from the file.
  EXPECT_EQ(s.farm.server().hits("/incidents.json"), 0);
  // Fetched in the future: fresh until six hours after that.
  EXPECT_EQ(bridge::alerts::news("get", s.news(at - 3600)), cached);
  // Without history the cache is fetched again.
  Json no_history = cached;
  no_history.erase("history");
  core::fs::write_atomic(s.data / "news.json", core::json::dumps(no_history));
  // An empty action is treated like "get": the cache is considered first, then passed over because
  // history is missing.
  EXPECT_EQ(bridge::alerts::news("", s.news())["updates"].size(), 4u);
  EXPECT_EQ(s.farm.server().hits("/incidents.json"), 1);
  core::fs::write_atomic(s.data / "news.json", core::json::dumps(cached));
  // The cache just put back is fresh, yet "refresh" goes to the sources, as the second hit shows.
  EXPECT_EQ(bridge::alerts::news("refresh", s.news())["blog"].size(), 2u);
  EXPECT_EQ(s.farm.server().hits("/incidents.json"), 2);
  // Six hours on, it is stale.
  EXPECT_EQ(bridge::alerts::news("get", s.news(NOW + 21600))["fetched"], NOW + 21600);

  // No network and no cache: three labels, cached and answering for six hours.
  Sources off("news-offline");
  auto nw = off.news();
  // A loopback port where nothing is expected to listen, so the connection itself fails without
  // leaving the machine.
  nw.status = nw.blog = nw.docs = "http://127.0.0.1:9/closed";
  // There is no cache to fall back on, so a digest of empty lists and three errors is stored.
  const Json n = bridge::alerts::news("get", nw);
  EXPECT_EQ(n["error"],
            "Search Status Dashboard: ConnectError; Search Central blog: ConnectError; "
            "Search Central documentation updates: ConnectError");
  EXPECT_EQ(core::json::parse(core::fs::read_text(off.data / "news.json")), n);
  EXPECT_EQ(bridge::alerts::news("get", nw), n);

  // Only the blog fails: the new digest replaces the cache.
  s.farm.server().on("/blog.xml", farm::handlers::status(404, "gone"));
  const Json b = bridge::alerts::news("refresh", s.news());
  EXPECT_EQ(b["error"], "Search Central blog: HTTPError");
  // Updates and docs still came, so the fallback does not apply, and the earlier blog entries are
  // not carried over.
  EXPECT_EQ(b["blog"], Json::array());
  EXPECT_EQ(core::json::parse(core::fs::read_text(s.data / "news.json")), b);
}

TEST(NewsFarm, TheEngineWordAsAUserRunsIt) {
  Sources s("news-word");
  // The engine reads the wall clock: one incident of today.
  Json incidents = core::json::parse(INCIDENTS);
  // The fixed dates drop out of the 730-day history as real time passes; an incident of today
  // keeps the check on history valid.
  incidents.push_back(
      Json{{"external_desc", "Today"}, {"begin", core::time::local_stamp(core::time::now(), "%Y-%m-%dT00:00:00")}});
  s.serve(core::json::dumps(incidents), good_blog(), good_docs());
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "news", "refresh"};
  // The farm's variables go in first, so the ones set below win where names meet.
  for (const auto& [k, v] : s.farm.child_env()) o.env[k] = v;
  o.env["VEKRA_DATA"] = s.data.string();
  o.env["VEKRA_NEWS_STATUS"] = s.url("/incidents.json");
  o.env["VEKRA_NEWS_BLOG"] = s.url("/blog.xml");
  o.env["VEKRA_NEWS_DOCS"] = s.url("/docs.rss");
  o.timeout = 120;
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  // Standard output must be one JSON document and nothing else, or this parse throws.
  const Json n = core::json::parse(r.out);
  EXPECT_FALSE(n["updates"].empty());
  EXPECT_FALSE(n["history"].empty());
  EXPECT_FALSE(n["blog"].empty());
  EXPECT_FALSE(n["docs"].empty());
  EXPECT_TRUE(fs::exists(s.data / "news.json"));
}

}  // namespace
