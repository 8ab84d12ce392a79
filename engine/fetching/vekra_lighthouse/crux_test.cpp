// Field data: the record query against a loopback stand-in of the service
// (answers, 404, 403, a server that is down), the key kept out of every
// row, the origin of the start address, the endpoint override, and saved
// answers.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/farm/test_server.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_lighthouse/vekra_lighthouse.h"

using core::Json;
namespace fs = std::filesystem;
namespace lh = vekra_lighthouse;
namespace farm = vekra_test::farm;

namespace {

// Runs the field-data code on temporary databases and reads the crux table back. The tests set up
// canned answers or saved files, call crux, saved_crux or the whole process, and compare the rows
// in the order they were written, the settings value and the requests the server recorded. No
// question reaches the real service, because the endpoint passed in is a loopback address.
struct CruxRow {
  std::string key, kind, ff, metrics, state;
};

std::vector<CruxRow> crux_rows(core::sqlite::Db& db) {
  std::vector<CruxRow> out;
  // Rowid order is the order of insertion here, so the tests can pick rows by index.
  auto s = db.prepare("SELECT key, kind, form_factor, metrics, state FROM crux ORDER BY rowid");
  while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)});
  return out;
}

core::sqlite::Db fresh_db(const std::string& name) {
  auto dir = vekra_test::fresh_dir(name);
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string(), true);
  // The settings table is made by hand and the schema that main also runs adds the rest, so crux
  // and saved_crux find both tables they write to.
  db.exec("CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);");
  db.exec(lh::SCHEMA);
  return db;
}

// Four metrics for four cases: p75 as a number, p75 as a text, percentiles without a p75, and no
// percentiles. The last two must both come out as null.
const char* ANSWER = R"({"record": {"key": {"origin": "https://s.test"}, "metrics": {
    "largest_contentful_paint": {"histogram": [], "percentiles": {"p75": 2300}},
    "cumulative_layout_shift": {"percentiles": {"p75": "0.12"}},
    "interaction_to_next_paint": {"percentiles": {}},
    "first_contentful_paint": {}}}})";

TEST(LighthouseCrux, AnswersOfTheServiceBecomeRowsWithoutTheKey) {
  farm::TestServer server;
  // The answer depends on the address asked about, so one call of crux meets a good answer, a 404,
  // a 403 and a 200 whose body does not parse.
  server.on("/v1/records:queryRecord", [](farm::Exchange& ex) {
    const Json body = core::json::parse(ex.request().body);
    const std::string what = body.contains("origin") ? body["origin"].get<std::string>() : body["url"].get<std::string>();
    if (what == "https://s.test") ex.respond(200, ANSWER, {{"Content-Type", "application/json"}});
    else if (what == "https://s.test/none") ex.respond(404, "{}");
    else if (what == "https://s.test/denied") ex.respond(403, "{}");
    else ex.respond(200, "not json");
  });
  auto db = fresh_db("lh_crux");
  const std::string key = "k&y /é";
  lh::crux(db, key, {"https://s.test/none", "https://s.test/denied", "https://s.test/odd"}, "https://s.test",
           server.url("127.0.0.1", "/v1/records:queryRecord"));
  auto got = crux_rows(db);
  // One row for the origin and one for each of the three pages: no failure stops the questions
  // after it.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].kind, "origin");
  EXPECT_EQ(got[0].ff, "PHONE");
  EXPECT_EQ(got[0].state, "ok");
  EXPECT_EQ(got[0].metrics,
            R"({"largest_contentful_paint": 2300, "cumulative_layout_shift": "0.12", "interaction_to_next_paint": null, )"
            R"("first_contentful_paint": null})");
  EXPECT_EQ(got[1].state, "no data");
  EXPECT_EQ(got[1].metrics, "{}");
  EXPECT_EQ(got[2].state, "error 403");
  // The colon marks a failure raised as an exception, here by the parser; an HTTP status is
  // written without one, as in "error 403".
  EXPECT_EQ(got[3].state.rfind("error: ", 0), 0u);
  EXPECT_EQ(got[3].metrics, "{}");
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='crux'"), "yes");
  // What the service was sent: the key in the query, percent-encoded, and a
  // body naming the question and the phone form factor.
  auto sent = server.requests("/v1/records:queryRecord");
  ASSERT_EQ(sent.size(), 4u);
  // The ampersand becomes %26, the space %20 and the é its two UTF-8 bytes, while the slash is
  // among the characters crux leaves as they are.
  EXPECT_EQ(sent[0].query, "key=k%26y%20/%C3%A9");
  EXPECT_EQ(sent[0].body, R"({"origin": "https://s.test", "formFactor": "PHONE"})");
  EXPECT_EQ(sent[1].body, R"({"url": "https://s.test/none", "formFactor": "PHONE"})");
  EXPECT_EQ(sent[0].headers.get("Content-Type"), "application/json");
}

TEST(LighthouseCrux, AServerThatIsDownGivesShortStatesWithoutTheKey) {
  int port;
  {
    // The server lives just long enough to give a port number; after the block it no longer
    // listens there, so the connection fails.
    farm::TestServer gone;
    port = gone.port();
  }
  auto db = fresh_db("lh_crux_down");
  const std::string key = "SECRET-KEY-1234567890";
  // Sixty extra letters make the address long, so a message that quotes it has to be cut.
  lh::crux(db, key, {"https://s.test/a"}, "https://s.test",
           "http://127.0.0.1:" + std::to_string(port) + "/v1/records:queryRecord/" + std::string(60, 'p'));
  auto got = crux_rows(db);
  ASSERT_EQ(got.size(), 2u);
  for (const auto& r : got) {
    EXPECT_EQ(r.state.rfind("error: ", 0), 0u) << r.state;
    // The prefix "error: " has 7 characters and the message is cut at 80, which gives 87.
    EXPECT_LE(core::text::length(r.state), 87u) << r.state;
    EXPECT_EQ(r.state.find("SECRET"), std::string::npos) << r.state;
  }
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='crux'"), "yes");
}

TEST(LighthouseCrux, OriginAndEndpoint) {
  const std::vector<std::pair<std::string, std::string>> origins = {
      {"HTTPS://user:pw@Site.test:8443/a/b?q=1#f", "https://Site.test:8443"},
      {"http://s.test", "http://s.test"},
      {"https://s.test/x?y", "https://s.test"}};
  for (const auto& [start, origin] : origins) EXPECT_EQ(lh::origin_of(start), origin) << start;
  EXPECT_EQ(lh::crux_endpoint(std::nullopt), lh::CRUX_ENDPOINT);
  EXPECT_EQ(lh::crux_endpoint(""), lh::CRUX_ENDPOINT);
  for (const char* ok : {"http://127.0.0.1:9/v1/records:queryRecord", "http://localhost/x", "https://crux.test/x"})
    EXPECT_EQ(lh::crux_endpoint(std::string(ok)), ok);
  // A private network address is not this computer, and a loopback host does not help a scheme
  // other than http.
  for (const char* bad : {"http://crux.test/x", "http://10.0.0.1/x", "ftp://127.0.0.1/x"})
    EXPECT_THROW(lh::crux_endpoint(std::string(bad)), core::Error) << bad;
}

TEST(LighthouseCrux, SavedAnswersAreReadInNameOrder) {
  auto db = fresh_db("lh_crux_saved");
  auto dir = vekra_test::fresh_dir("lh_crux_saved_dir");
  // b.json is written before a.json, so the order of writing cannot pass for the order of names.
  core::fs::write_atomic(dir / "b.json", R"({"record": {"key": {"url": "https://s.test/p", "formFactor": "DESKTOP"},
      "metrics": {"largest_contentful_paint": {"percentiles": {"p75": 1900}}}}})");
  core::fs::write_atomic(dir / "a.json", ANSWER);
  // An empty object is still a readable answer: it gives a row with an empty key, kind origin,
  // form factor PHONE and no metrics.
  core::fs::write_atomic(dir / "c.json", "{}");
  core::fs::write_atomic(dir / "notes.txt", "skipped");
  vekra_test::OutCapture out;
  lh::saved_crux(db, dir);
  EXPECT_EQ(out.text(), "3 saved Chrome UX Report answers read from " + dir.string() + "\n");
  auto got = crux_rows(db);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].key, "https://s.test");
  EXPECT_EQ(got[0].kind, "origin");
  EXPECT_EQ(got[1].key, "https://s.test/p");
  EXPECT_EQ(got[1].kind, "url");
  EXPECT_EQ(got[1].ff, "DESKTOP");
  EXPECT_EQ(got[1].metrics, R"({"largest_contentful_paint": 1900})");
  EXPECT_EQ(got[2].key, "");
  EXPECT_EQ(got[2].kind, "origin");
  EXPECT_EQ(got[2].ff, "PHONE");
  EXPECT_EQ(got[2].metrics, "{}");
  for (const auto& r : got) EXPECT_EQ(r.state, "ok");
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='crux'"), "saved answers");
  // A record that is no object stops the reading before anything is kept.
  auto db2 = fresh_db("lh_crux_saved_bad");
  // d.json sorts last, so the rows of a, b and c have already been written inside the transaction
  // when it throws; the empty table shows that they are undone.
  core::fs::write_atomic(dir / "d.json", R"({"record": [1]})");
  EXPECT_THROW(lh::saved_crux(db2, dir), core::Error);
  EXPECT_TRUE(crux_rows(db2).empty());
}

// The process's field-data step after an import: the origin of the start
// address without its user information, then every row in state "ok".
TEST(LighthouseCrux, TheProcessAsksForTheOriginAndTheMeasuredPages) {
  farm::TestServer server;
  server.on("/q", farm::handlers::status(404, "{}"));
  auto run = vekra_test::fresh_dir("lh_crux_process");
  {
    // The fixture is finished and destroyed before main opens the same database.
    vekra_test::CrawlFixture f(run, "https://user:pw@s.test:8443/start?x=1");
    f.finish();
  }
  auto saved = vekra_test::fresh_dir("lh_crux_process_saved");
  // A folder of reports sends main down the import branch, so neither Lighthouse nor Chrome is
  // needed, and the address in this report becomes the one measured page.
  core::fs::write_atomic(saved / "a.json", R"({"requestedUrl": "https://s.test:8443/p"})");
  lh::Options o;
  o.run = run.string();
  o.reports = saved.string();
  o.crux_key = "k";
  lh::Config c;
  c.crux_endpoint = server.url("127.0.0.1", "/q");
  vekra_test::OutCapture out;
  lh::main(o, c);
  auto sent = server.requests("/q");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"origin": "https://s.test:8443", "formFactor": "PHONE"})");
  EXPECT_EQ(sent[1].body, R"({"url": "https://s.test:8443/p", "formFactor": "PHONE"})");
}

}  // namespace
