// The localseo word as the shell runs it (one engine process, its options on
// standard input), and the listing comparison over a fixture crawl with
// local-business markup.
#include <gtest/gtest.h>

#include "app/bridge/base/base.h"
#include "app/bridge/pages/test_crawl.h"
#include "checks/local/local.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/support/test_env.h"
#include "vekra_local/vekra_local.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;

// Builds a location page that states the same facts in its JSON-LD and in its visible text. The
// town is the same for each page, and the markup gives no state or postal code.
std::string restaurant(const std::string& name, const std::string& street, const std::string& phone) {
  const Json ld = {{"@context", "https://schema.org"},
                   {"@type", "Restaurant"},
                   {"name", name},
                   {"address", {{"@type", "PostalAddress"}, {"streetAddress", street}, {"addressLocality", "Chicago"}}},
                   {"telephone", phone}};
  return "<html><head><script type=\"application/ld+json\">" + core::json::dumps(ld) + "</script></head><body><h1>" +
         name + "</h1><p>" + street + " " + phone + "</p></body></html>";
}

// One business profile in the shape the recorded lookup answers carry. The test varies these
// members to make a location match or differ.
Json profile(const std::string& title, const std::string& address, const std::string& phone, const std::string& url) {
  return Json{{"title", title}, {"address", address}, {"phone", phone}, {"url", url}};
}

// The crawl is built once for the suite and shared, as is the data folder. A test that stores
// something there must therefore clear it before relying on it being absent.
struct LocalSeo : ::testing::Test {
  static void SetUpTestSuite() {
    vekra_test::bridge_crawl("localw", "https://w.test/", [](CrawlFixture& f) {
      f.page({.url = "https://w.test/", .body = "<html><body><p>home</p></body></html>"});
      f.page({.url = "https://w.test/a", .body = restaurant("Joe's Pizza", "1 Main St", "+1 312 555 0100")});
      // Both location pages give the same phone number, so the difference found later comes from
      // the profile and not from the page.
      f.page({.url = "https://w.test/b", .body = restaurant("Joe's Pizza North", "9 Oak Ave", "+1 312 555 0100")});
      f.link("https://w.test/", "https://w.test/a");
      f.link("https://w.test/", "https://w.test/b");
    });
  }
  // Runs one engine process on the fixture's own runs and data folders, so it sees the crawl made
  // above and whatever a test has stored. The options go in as text on standard input, empty by
  // default.
  static core::process::Result engine(std::vector<std::string> args, std::optional<std::string> input = "") {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env["VEKRA_RUNS"] = bridge::ctx().RUNS;
    o.env["VEKRA_DATA"] = bridge::ctx().DATA;
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.stdin_data = std::move(input);
    o.timeout = 60;
    return core::process::run(o);
  }
};

TEST_F(LocalSeo, EstimateDefaultsAndZeros) {
  // Zeros, an empty body and text that is not JSON all give the defaults. A grid needs n times
  // searches calls, with n cut to a whole number: 49.9 and 2 give 49 * 2 = 98. Listings count n
  // alone, so "12" with 9 searches stays 12, and they use the standard queue even when live is
  // asked for.
  const std::pair<std::string, Json> cases[] = {
      {"", Json{{"kind", "grid"}, {"calls", 1}, {"queue", "standard"}, {"cap", 2.0}}},
      {R"({"n": 0, "searches": 0, "cap": 0})",
       Json{{"kind", "grid"}, {"calls", 1}, {"queue", "standard"}, {"cap", 2.0}}},
      {R"({"kind": "listings", "n": "12", "searches": 9, "queue": "live", "cap": "5"})",
       Json{{"kind", "listings"}, {"calls", 12}, {"queue", "standard"}, {"cap", 5.0}}},
      {R"({"kind": "grid", "n": 49.9, "searches": 2})",
       Json{{"kind", "grid"}, {"calls", 98}, {"queue", "standard"}, {"cap", 2.0}}},
      {"not json", Json{{"kind", "grid"}, {"calls", 1}, {"queue", "standard"}, {"cap", 2.0}}},
  };
  for (const auto& [body, want] : cases) {
    auto r = engine({"localseo", "estimate", "w.test"}, body);
    ASSERT_EQ(r.code, 0) << body << ": " << r.err;
    const Json a = core::json::parse(r.out);
    // Only the members named in the case are compared, so the answer may hold others.
    for (const auto& [k, v] : want.items()) EXPECT_EQ(a[k], v) << body << " " << k;
    EXPECT_EQ(a["read"], "November 21, 2026");
  }
  // Text that holds a number is accepted, as "12" was above, but a word is refused. The body is
  // valid JSON here, so the defaults do not step in.
  auto r = engine({"localseo", "estimate", "w.test"}, R"({"n": "two"})");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
}

TEST_F(LocalSeo, RefusalsEndWithTheirMessage) {
  // Action names are matched by case, so "Get" is unknown while "get" is not. "[1, 2]" parses but
  // is no object, and it is refused, unlike the unparsable text that estimate lets through.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"latest", "", "unknown localseo action latest"},
      {"Get", "", "unknown localseo action Get"},
      {"get", "[1, 2]", "must be a JSON object"},
      {"grid", "{}", "give the location's lat and lng"},
      {"grid", R"({"location": {"lat": 1, "lng": 2}})", "give at least one search"},
      {"listings", "", "no location with a name to look up"},
  };
  for (const auto& [action, body, msg] : cases) {
    auto r = engine({"localseo", action, "w.test"}, body);
    EXPECT_EQ(r.code, 1) << action;
    EXPECT_EQ(r.out, "") << action;
    EXPECT_NE(r.err.find(msg), std::string::npos) << action << ": " << r.err;
  }
}

TEST_F(LocalSeo, GetWithTheComparisonOfEachLocationPage) {
  vekra_local::Setup s;
  s.data_dir = bridge::ctx().DATA;
  const std::string host = "w.test";
  // Listings stored by an earlier run would make the first answer below contain a comparison, so
  // they are removed.
  fs::remove_all(fs::path(s.data_dir) / "local" / host);

  auto r = engine({"localseo", "get", host}, R"({"run": "localw"})");
  ASSERT_EQ(r.code, 0) << r.err;
  Json a = core::json::parse(r.out);
  EXPECT_EQ(a["connected"], false);
  EXPECT_EQ(a["listings"], nullptr);
  EXPECT_FALSE(a.contains("compare"));  // no stored listings

  // A Listings Check written by the module from recorded answers.
  const fs::path answers = vekra_test::fresh_dir("localseo-answers");
  // The recorded answers play three steps: tasks posted, tasks ready, and one result file for each
  // task. The id, L0 to L3, links a task to its result file.
  Json posted = Json::array(), ready = Json::array();
  // The first profile writes the page's phone number another way and adds a state and postal code
  // to the address, yet it must match. The second ends in 0199 instead of 0100 and points to
  // another site, so phone and website differ. The third belongs to a location whose page is not
  // in the crawl.
  const Json found[] = {
      profile("Joe's Pizza", "1 Main St, Chicago, IL 60601", "(312) 555-0100", "https://w.test/"),
      profile("Joe's Pizza North", "9 Oak Ave, Chicago, IL", "+1 312 555 0199", "https://other.test/"),
      profile("Joe's Pizza", "1 Main St", "(312) 555-0100", "https://w.test/"),
  };
  // The tag is the position of the location in the list further down, so both must keep the same
  // order. The fourth task gets an empty item list, which stands for a business that was not
  // found.
  for (int i = 0; i < 4; ++i) {
    const std::string tag = std::to_string(i);
    posted.push_back(Json{{"id", "L" + tag}, {"status_code", 20100}, {"data", {{"tag", tag}}}});
    ready.push_back(Json{{"id", "L" + tag}});
    Json res = i < 3 ? Json{{"items", Json::array({found[i]})}} : Json{{"items", Json::array()}};
    core::fs::write_atomic(answers / ("local-get-L" + tag + ".json"),
                           core::json::dumps(Json{{"status_code", 20000},
                                                  {"tasks", Json::array({Json{{"result", Json::array({res})}}})}}));
  }
  core::fs::write_atomic(answers / "local-post-0.json",
                         core::json::dumps(Json{{"status_code", 20000}, {"tasks", posted}}));
  // All four tasks are reported ready at once, which is why nothing may be pending afterwards.
  core::fs::write_atomic(
      answers / "local-ready-0.json",
      core::json::dumps(Json{{"status_code", 20000}, {"tasks", Json::array({Json{{"result", ready}}})}}));
  const Json o = {{"locations",
                   {Json{{"name", "Joe's Pizza"}, {"page", "https://w.test/a"}},
                    Json{{"name", "Joe's Pizza North"}, {"page", "https://w.test/b"}},
                    Json{{"name", "Joe's Pizza East"}, {"page", "https://w.test/none"}},
                    Json{{"name", "Joe's Pizza West"}, {"page", "https://w.test/a"}}}}};
  // The module writes into the same data folder that the engine process reads, so the next get
  // finds this record.
  const Json rec = vekra_local::listings(s, host, o, answers.string());
  // The comparison below needs every result, so the test stops here if one is still pending.
  ASSERT_EQ(rec["pending"], 0) << rec;

  // The local checks find the file the module wrote.
  checks::local::Options co;
  co.data = s.data_dir;
  EXPECT_EQ(checks::local::listings(co, "https://www.w.test/"), rec);

  // The same request as at the start, but now there are stored listings to compare with the crawl.
  r = engine({"localseo", "get", host}, R"({"run": "localw"})");
  ASSERT_EQ(r.code, 0) << r.err;
  a = core::json::parse(r.out);
  // The fourth location shares the first one's page and has no profile: the
  // first verdict stays; the third location's page was not crawled.
  EXPECT_EQ(a["compare"], (Json{{"https://w.test/a", "Matches"}, {"https://w.test/b", "Differs: phone, website"}}));
  EXPECT_EQ(a["listings"], rec);
  for (const char* k : {"host", "grid", "listings", "pending", "prices", "read", "sizes", "connected"})
    EXPECT_TRUE(a.contains(k)) << k;

  // A named run that does not exist is no error: the comparison is there but empty. Without a run
  // in the request, as in the next call, the member is left out altogether.
  r = engine({"localseo", "get", host}, R"({"run": "no-such-crawl"})");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(core::json::parse(r.out)["compare"], Json::object());
  r = engine({"localseo", "get", host}, "");
  EXPECT_FALSE(core::json::parse(r.out).contains("compare"));
}

}  // namespace
