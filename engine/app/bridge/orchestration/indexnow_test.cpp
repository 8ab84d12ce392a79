/*
 * Runs indexnow_submit on small crawl folders built by hand and compares the returned record with
 * the stored one, the printed line and the requests that arrived. Crawl writes the database and
 * changes.json that the function reads, and Service points the endpoint variable at a local server
 * for as long as it lives. A test that must get past the key check first stores "k123", the key
 * that Crawl's probe answer holds. From that sendable state each test alters one or a few things
 * and checks the outcome.
 */
#include <gtest/gtest.h>

#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/sqlite.h"
#include "tests/farm/test_server.h"
#include "vekra_secrets/vekra_secrets.h"

namespace {

using core::Json;
using namespace orch_test;
namespace farm = vekra_test::farm;

// It meets the conditions on kind and state, and its run is the one that Crawl writes as
// "compared_with"; the two must stay equal or the submit is skipped.
const Json PREV = {{"run", "site-20240101-0101"}, {"kind", "crawl"}, {"state", "done"}, {"label", "x"}};

// A complete full crawl of https://site.test/ that hosts the key "k123",
// compared with PREV, with `pages` HTML pages that changed.
struct Crawl {
  std::string run;
  core::sqlite::Db db;
  // The settings hold only the start address, so the crawl counts as full, not stopped and not
  // capped until a test calls set().
  explicit Crawl(int pages = 2) {
    run = vekra_test::fresh_dir("indexnow-run").string();
    db = core::sqlite::open_rw(run + "/crawl.sqlite", true);
    // The stored key file ends with a newline, so the tests that send also show that the body is
    // trimmed before it is compared.
    db.exec(
        "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);"
        "CREATE TABLE responses(url TEXT PRIMARY KEY, status INT, content_type TEXT);"
        "CREATE TABLE probes(url TEXT, status INT, redirect_to TEXT, purpose TEXT, content_type TEXT, body BLOB);"
        "INSERT INTO settings VALUES('start', 'https://site.test/');"
        "INSERT INTO probes VALUES('https://site.test/k123.txt', 200, NULL, 'indexnow key file', 'text/plain', "
        "'k123\n');");
    Json changed = Json::object();
    // One transaction spares a commit for each row, which matters for the test with 10001 pages.
    core::sqlite::Transaction tx(db);
    for (int i = 0; i < pages; ++i) {
      std::string u = "https://site.test/p" + std::to_string(i);
      // The type has mixed case and a charset, so these pages are sent only if the search for HTML
      // pages accepts both.
      db.run("INSERT INTO responses VALUES(?, 200, 'Text/HTML; charset=utf-8')", u);
      changed[u] = Json::object();
    }
    tx.commit();
    changes({{"compared_with", PREV["run"]}, {"changed", changed}, {"new", Json::array()}});
  }
  // Replaces the whole file, so a test that calls this must give "compared_with" again or the
  // submit ends as not compared.
  void changes(const Json& c) { core::fs::write_atomic(run + "/changes.json", core::json::dumps(c)); }
  // The key column is the primary key, so a second call for the same setting replaces its value.
  void set(const std::string& k, const std::string& v) { db.run("INSERT OR REPLACE INTO settings VALUES(?, ?)", k, v); }
  Json record() { return core::json::load_file(run + "/indexnow.json"); }
};

// The order of the members matters: endpoint is built from the server's address, and members are
// initialised in the order they are declared.
struct Service {
  farm::TestServer server;
  EnvVar endpoint;
  // The handler is added once the server exists and before a test submits, so the first request
  // already finds it.
  explicit Service(farm::Handler h) : endpoint("VEKRA_INDEXNOW_ENDPOINT", server.url("127.0.0.1", "/indexnow")) {
    server.on("/indexnow", std::move(h));
  }
};

TEST(IndexNow, NoKeyDoesNothing) {
  Folders f("in-nokey");
  Crawl c;
  Capture out;
  EXPECT_EQ(bridge::indexnow_submit(c.run, PREV), std::nullopt);
  // A stored key of blanks must behave like no key at all: no record, no file and no output.
  vekra_secrets::secret_set("vekra-indexnow-key", "   ", "t");
  EXPECT_EQ(bridge::indexnow_submit(c.run, PREV), std::nullopt);
  EXPECT_FALSE(fs::exists(c.run + "/indexnow.json"));
  EXPECT_EQ(out.text(), "");
}

// Each case breaks one condition of a crawl that could otherwise be sent, so the text of the
// reason shows which check stopped it. No service is set up, as these outcomes come before any
// request.
TEST(IndexNow, SkippedOutcomes) {
  Folders f("in-skip");
  vekra_secrets::secret_set("vekra-indexnow-key", "k123", "t");
  // setup changes a new crawl, prev is passed on as the earlier outcome, and why is the full
  // expected reason.
  struct Case {
    std::function<void(Crawl&)> setup;
    std::optional<Json> prev;
    std::string why;
  } cases[] = {
      {[](Crawl& c) { c.set("mode", "sample"); }, PREV,
       "not sent: IndexNow is sent after a Full Site Crawl only, and this is a Sample Crawl"},
      {[](Crawl& c) { c.set("stopped", "by the user"); }, PREV, "not sent: the crawl was stopped"},
      {[](Crawl& c) { c.set("capped", "1"); }, PREV,
       "not sent: the crawl stopped at its URL limit, so it is not the whole site"},
      {[](Crawl&) {}, std::nullopt,
       "not sent: no earlier complete Full Site Crawl of this site to tell what changed"},
      {[](Crawl&) {}, Json{{"run", "x"}, {"kind", "sample"}, {"state", "done"}},
       "not sent: no earlier complete Full Site Crawl of this site to tell what changed"},
      {[](Crawl& c) { fs::remove(c.run + "/changes.json"); }, PREV,
       "not sent: this crawl was not compared with the earlier one"},
      {[](Crawl& c) { c.changes({{"compared_with", "other-run"}}); }, PREV,
       "not sent: this crawl was not compared with the earlier one"},
      {[](Crawl& c) { c.db.exec("UPDATE probes SET body='K123'"); }, PREV,
       "not sent: site.test does not host your key file at its root, so IndexNow would refuse its URLs"},
      {[](Crawl& c) { c.db.exec("UPDATE probes SET status=404"); }, PREV,
       "not sent: site.test does not host your key file at its root, so IndexNow would refuse its URLs"},
      {[](Crawl& c) { c.db.exec("DROP TABLE probes"); }, PREV,
       "not sent: site.test does not host your key file at its root, so IndexNow would refuse its URLs"},
  };
  for (auto& k : cases) {
    // A new crawl for each case keeps the change of one case out of the next.
    Crawl c;
    k.setup(c);
    Capture out;
    auto rec = bridge::indexnow_submit(c.run, k.prev);
    // The reason is added to the failure message, because the cases share these lines.
    ASSERT_TRUE(rec) << k.why;
    EXPECT_EQ((*rec)["state"], "skipped");
    EXPECT_EQ((*rec)["why"], k.why);
    EXPECT_EQ((*rec)["sent"], 0);
    // A status would mean that the service had answered.
    EXPECT_FALSE(rec->contains("status"));
    // The caller and a later reader of the file must see the same record.
    EXPECT_EQ(c.record(), *rec);
    EXPECT_EQ(out.text(), "  IndexNow: " + k.why + "\n");
  }
}

TEST(IndexNow, SendsChangedAndNewHtmlPagesOfTheSiteOnce) {
  Folders f("in-send");
  vekra_secrets::secret_set("vekra-indexnow-key", "k123", "t");
  Crawl c(2);
  c.db.exec(
      "INSERT INTO responses VALUES('https://site.test/moved', 301, 'text/html');"
      "INSERT INTO responses VALUES('https://site.test/doc.pdf', 200, 'application/pdf');"
      "INSERT INTO responses VALUES('https://www.site.test/p9', 200, 'text/html');"
      "INSERT INTO responses VALUES('https://site.test/fresh', 200, 'text/html');");
  // This takes the place of the file from the constructor, so p0 is no longer a changed page
  // although it is still in the database.
  c.changes({{"compared_with", PREV["run"]},
             {"changed", {{"https://site.test/p1", 1}, {"https://site.test/moved", 1}, {"https://site.test/doc.pdf", 1},
                          {"https://www.site.test/p9", 1}}},
             {"new", Json::array({"https://site.test/fresh", "https://site.test/p1"})}});
  // 202 is accepted just as 200 is; the batch test covers 200.
  Service s(farm::handlers::status(202));
  Capture out;
  auto rec = bridge::indexnow_submit(c.run, PREV);
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["state"], "sent");
  EXPECT_EQ((*rec)["why"], "2 changed or new HTML pages sent");
  EXPECT_EQ((*rec)["status"], 202);
  // Changed pages come before new ones, so p1 precedes fresh.
  EXPECT_EQ((*rec)["urls"], Json::array({"https://site.test/p1", "https://site.test/fresh"}));
  auto reqs = s.server.requests("/indexnow");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].headers.get("Content-Type"), "application/json; charset=utf-8");
  Json body = core::json::parse(reqs[0].body);
  EXPECT_EQ(body["host"], "site.test");
  EXPECT_EQ(body["key"], "k123");
  EXPECT_EQ(body["keyLocation"], "https://site.test/k123.txt");
  EXPECT_EQ(body["urlList"], (*rec)["urls"]);
  std::string rec_text = core::fs::read_text(c.run + "/indexnow.json");
  EXPECT_EQ(rec_text.find("k123"), std::string::npos);  // the record holds no key
  EXPECT_EQ(out.text(), "  IndexNow: 2 changed or new HTML pages sent\n");
}

// 10001 pages need two requests. The first is accepted and the second refused, so the outcome is
// "failed" but still reports the 10000 pages that got through.
TEST(IndexNow, BatchesOfTenThousandAndARefusalMidway) {
  Folders f("in-batch");
  vekra_secrets::secret_set("vekra-indexnow-key", "k123", "t");
  Crawl c(10001);
  Service s(farm::handlers::sequence({farm::handlers::status(200), farm::handlers::status(429)}));
  auto rec = bridge::indexnow_submit(c.run, PREV);
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["state"], "failed");
  EXPECT_EQ((*rec)["sent"], 10000);
  EXPECT_EQ((*rec)["status"], 429);
  EXPECT_EQ((*rec)["why"], "refused by IndexNow (status code 429): too many requests for now");
  // The record stops at 50 addresses, however many were sent.
  EXPECT_EQ((*rec)["urls"].size(), 50u);
  auto reqs = s.server.requests("/indexnow");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(core::json::parse(reqs[0].body)["urlList"].size(), 10000u);
  EXPECT_EQ(core::json::parse(reqs[1].body)["urlList"].size(), 1u);
}

TEST(IndexNow, NothingToSendUnreachableAndPlainHttpElsewhere) {
  Folders f("in-fail");
  vekra_secrets::secret_set("vekra-indexnow-key", "k123", "t");
  {
    Crawl c;
    // The "new" list is left out on purpose: a missing list counts as empty and is no error.
    c.changes({{"compared_with", PREV["run"]}, {"changed", Json::object()}});
    EXPECT_EQ((*bridge::indexnow_submit(c.run, PREV))["state"], "nothing");
  }
  {
    Crawl c;
    EnvVar ep("VEKRA_INDEXNOW_ENDPOINT", "http://127.0.0.1:9/indexnow");  // nothing listens
    auto rec = bridge::indexnow_submit(c.run, PREV);
    EXPECT_EQ((*rec)["state"], "failed");
    EXPECT_EQ((*rec)["why"], "not sent: IndexNow could not be reached (connection)");
  }
  // Plain http only to this machine: a name that begins like a loopback
  // address is another machine.
  for (const char* endpoint : {"http://indexnow.example/indexnow", "http://127.0.0.1.indexnow.example/indexnow"}) {
    // Names the endpoint in a failure message, since both run through the same lines.
    SCOPED_TRACE(endpoint);
    Crawl c;
    EnvVar ep("VEKRA_INDEXNOW_ENDPOINT", endpoint);
    // The address is refused before a request is made, so these names need not resolve.
    auto rec = bridge::indexnow_submit(c.run, PREV);
    EXPECT_EQ((*rec)["state"], "failed");
    EXPECT_NE((*rec)["why"].get<std::string>().find("is not https"), std::string::npos);
  }
  {
    Crawl c;  // a record without a run is no outcome of its own
    EXPECT_ANY_THROW(bridge::indexnow_submit(c.run, Json{{"kind", "crawl"}, {"state", "done"}}));
  }
}

}  // namespace
