/*
 * Checks how alert events are rendered for each channel, how a time is written out, and how a
 * whole delivery run lands on disk, in the database and at a webhook. Render and Stamp call pure
 * text functions directly. The Deliver tests build a small crawl folder, pass events through `go`
 * and then read back the written files and, through `rows`, the tables. Several runs against one
 * folder share its `tickets` and `alerts` tables, so their order matters: later expectations rest
 * on what earlier runs stored. Clock and stamp are injected, which makes times and subject lines
 * exact.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "core/json.h"
#include "core/sqlite.h"
#include "tests/farm/net.h"
#include "tests/farm/test_server.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_alerts/vekra_alerts.h"

namespace {

using core::Json;
using Folder = vekra_alerts::CrawlFolder;
namespace fs = std::filesystem;
// Ends in a slash, so page names are appended directly, as in B + "a".
const std::string B = "https://s.test/";

// Builds an event with all the fields `render` and `deliver` are given here. The crawl id matches
// the "cur" that `go` passes on, and the default severity is "review", so tests name a severity
// only when it matters.
Json event(std::string rule, std::string url, Json before, Json after, std::string evidence = "changed",
           std::string severity = "review") {
  return Json{{"crawl_id", "cur"}, {"rule", rule},         {"url", url},           {"before", before},
              {"after", after},    {"evidence", evidence}, {"severity", severity}, {"ts", 1.5}};
}

// Reads in binary, so the exact comparisons below see every byte as written. A missing file gives
// an empty string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Render, DisplayTextsAndChannels) {
  struct Case {
    Json value;
    std::string want;
  };
  // The number's type must survive: 1.0 keeps its decimal while -4 has none. Null and booleans
  // take Python's spelling, "None" and "True".
  for (const auto& c : std::vector<Case>{{nullptr, "None"}, {true, "True"}, {1.0, "1.0"}, {0.93, "0.93"},
                                         {-4, "-4"}, {"x y", "x y"}})
    EXPECT_EQ(vekra_alerts::display(c.value), c.want) << core::json::dumps(c.value);

  const Json fail = event("status", B, nullptr, 404, "HTTP status changed", "fail");
  const Json r = vekra_alerts::render(fail);
  // Feed and webhook carry the event unchanged, so null stays null there; only the readable
  // channels turn it into "None".
  EXPECT_EQ(r["feed"], fail);
  EXPECT_EQ(r["webhook"], fail);
  EXPECT_EQ(r["email"], "[FAIL] status: https://s.test/\n  HTTP status changed\n  before: None\n  after: 404");
  EXPECT_EQ(r["ntfy"]["priority"], 4);
  EXPECT_EQ(r["ntfy"]["tags"], Json::array({"rotating_light"}));
  EXPECT_EQ(r["ntfy"]["message"], "HTTP status changed. Before: None. After: 404.");

  // The ntfy test is exact: "Fail" shows as FAIL but is no failure there.
  const Json odd = vekra_alerts::render(event("title", B, 1.0, 4, "x", "Fail"));
  EXPECT_EQ(odd["ntfy"]["priority"], 2);
  EXPECT_EQ(odd["ntfy"]["tags"], Json::array({"mag"}));
  EXPECT_EQ(odd["email"].get<std::string>().rfind("[FAIL] title: ", 0), 0u);
  EXPECT_NE(odd["email"].get<std::string>().find("before: 1.0\n  after: 4"), std::string::npos);

  // A title of 121 characters keeps its first 120 in ntfy, all in the e-mail.
  const std::string url = B + std::string(121 - std::string("[REVIEW] h1: ").size() - B.size(), 'p');
  const Json long_title = vekra_alerts::render(event("h1", url, "a", "b"));
  EXPECT_EQ(long_title["ntfy"]["title"].get<std::string>().size(), 120u);
  // The title is the first line of the e-mail, so a newline at index 121 means that all 121
  // characters are there.
  EXPECT_EQ(long_title["email"].get<std::string>().find('\n'), 121u);

  // An event with missing fields, or with a severity that is not a string, is refused with
  // core::Error instead of being rendered in part.
  EXPECT_THROW(vekra_alerts::render(Json{{"rule", "x"}}), core::Error);
  Json bad = fail;
  bad["severity"] = 3;
  EXPECT_THROW(vekra_alerts::render(bad), core::Error);
}

// Page text comes from crawled sites and could hold markup that a chat client would act on, such
// as a channel mention or a link. Slack gets &, < and > as entities inside backticks; Teams gets
// backslashes before brackets and parentheses.
TEST(Render, CrawledTextStaysInert) {
  const Json r = vekra_alerts::render(event("title", B, "Home & more", "<!channel> <http://e|x> [go](http://e)"));
  const std::string slack = r["slack"]["text"]["text"];
  EXPECT_EQ(slack.find('<'), std::string::npos) << slack;
  EXPECT_NE(slack.find("`&lt;!channel&gt; &lt;http://e|x&gt; [go](http://e)`"), std::string::npos) << slack;
  EXPECT_NE(slack.find("`Home &amp; more`"), std::string::npos) << slack;
  const std::string teams = r["teams"]["text"];
  EXPECT_EQ(teams.find("[go](http"), std::string::npos) << teams;
  EXPECT_NE(teams.find("\\[go\\]\\(http://e\\)"), std::string::npos) << teams;
  EXPECT_EQ(teams.rfind("**REVIEW** title ", 0), 0u) << teams;
  // The e-mail and the feed keep the text as it is.
  EXPECT_NE(r["email"].get<std::string>().find("<!channel> <http://e|x>"), std::string::npos);
}

TEST(Stamp, LocalTimeWithoutLeadingZeros) {
  const char* old = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards `old` is only
  // tested for null, to tell an unset TZ from an empty one.
  const std::string keep = old ? old : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the new TZ; the same call is needed again after the old value is
  // put back, or later tests in this process would keep UTC.
  tzset();
  EXPECT_EQ(vekra_alerts::stamp(1740992700), "Monday, March 3, 2025, 9:05 AM UTC");  // 2025-03-03 09:05 UTC
  // Seven days, one hour and 25 minutes after the first time. It shows that two-digit days and
  // hours stay whole while 3 and 9 above get no leading zero.
  EXPECT_EQ(vekra_alerts::stamp(1741602600), "Monday, March 10, 2025, 10:30 AM UTC");
  if (old) setenv("TZ", keep.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// A current crawl with two pages of one template and a tickets step row.
class Deliver : public ::testing::Test {
 protected:
  // Each test gets its own folder, named after the test. The fixture is finished before the folder
  // is opened for writing. Pages a, b and c have the same HTML and so share one template, which is
  // why title events on them fall under one ticket. The X-1 row stands for a ticket that does not
  // come from alerts; deliveries must leave it alone.
  void SetUp() override {
    dir = vekra_test::fresh_dir(std::string("deliver-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    vekra_test::CrawlFixture f(dir, B);
    const std::string html = "<html><head><title>t</title></head><body><div><p>x</p></div></body></html>";
    for (const char* p : {"a", "b", "c"}) f.page({.url = B + p, .body = html});
    f.finish();
    folder = std::make_unique<Folder>(dir, Folder::Open::read_write);
    folder->db().exec(
        "CREATE TABLE tickets(key TEXT PRIMARY KEY, check_id TEXT, template TEXT, severity TEXT, urls INT, "
        "state TEXT, first_seen REAL, last_seen REAL);"
        "INSERT INTO tickets VALUES('X-1|page', 'X-1', 'page', 'fail', 3, 'open', 1, 1)");
  }
  // Runs one delivery into dir/alerts with a fixed clock and the constant text STAMP. `now`
  // becomes the first_seen or last_seen of the tickets touched, so passing 100, 200 and 300 tells
  // the runs apart.
  Json go(const Json& events, std::optional<std::string> webhook = std::nullopt, double now = 100) {
    return vekra_alerts::deliver(*folder, events, dir / "alerts", std::string("s.test"), webhook, "cur",
                                 {[now] { return now; }, [](double) { return std::string("STAMP"); }});
  }
  // Flattens each result row into cells joined by "|", so that a whole table can be compared with
  // a list of strings. Integers and reals print differently: a REAL 100 reads "100.0". A SQL null
  // reads "NULL", which keeps it apart from the stored text "None".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& r : folder->db().query(sql)) {
      std::string line;
      for (const auto& v : r) {
        std::string t = "NULL";
        if (auto* i = std::get_if<int64_t>(&v)) t = std::to_string(*i);
        else if (auto* d = std::get_if<double>(&v)) t = core::json::float_repr(*d);
        else if (auto* s = std::get_if<std::string>(&v)) t = *s;
        line += (line.empty() ? "" : "|") + t;
      }
      out.push_back(line);
    }
    return out;
  }
  fs::path dir;
  std::unique_ptr<Folder> folder;
};

TEST_F(Deliver, FilesTicketsAndRows) {
  // Leftovers of an earlier run: keep.csv must survive and be listed, the old ticket file must go,
  // and summary.json must not appear among the files.
  fs::create_directories(dir / "alerts" / "tickets");
  std::ofstream(dir / "alerts" / "summary.json") << "{}";
  std::ofstream(dir / "alerts" / "keep.csv") << "x";
  std::ofstream(dir / "alerts" / "tickets" / "old.md") << "x";
  const std::string tmpl = folder->template_of(B + "a");
  // Five events make three tickets, since the key joins the rule with a scope. Completeness and
  // the "check:X-1" finding both get the scope "site", and the three title events share the
  // template of a and b.
  const Json events = Json::array({
      event("completeness", "site", 0.9, 0.5, "completeness score dropped", "fail"),
      event("findings", "check:X-1", 0, 3, "X-1: 3 new findings on the watched pages"),
      event("title", B + "a", "A", "A2"),
      event("title", B + "a", "A", "A3"),
      event("title", B + "b", nullptr, 404),
  });
  const Json got = go(events);
  EXPECT_EQ(core::json::dumps(got),
            R"({"files": ["email.txt", "events.json", "keep.csv", "ntfy.json", "slack.json", "teams.json", )"
            R"("webhook.json"], "tickets": 3, "webhook_posts": 0})");
  // The first 77 characters run from the subject through the blank line to the "[FAIL] " that
  // opens the first event.
  EXPECT_EQ(slurp(dir / "alerts" / "email.txt").substr(0, 77),
            "Subject: Vekra alerts for s.test: 5 events (1 fail, 4 review), STAMP\n\n[FAIL] ");
  EXPECT_EQ(core::json::parse(slurp(dir / "alerts" / "events.json")), events);
  EXPECT_FALSE(fs::exists(dir / "alerts" / "tickets" / "old.md"));

  const std::string md = slurp(dir / "alerts" / "tickets" / (vekra_templates::ticket_base("ALERT-title|" + tmpl) + ".md"));
  // The URL count is of distinct addresses and the evidence count is of events: page a fired twice
  // and b once, giving 2 URLs but 3 of 3 evidence lines.
  EXPECT_EQ(md, "# [ALERT title] changed on " + tmpl + " (2 URLs)\n\n*The rule:* alert rule `title`, severity review\n\n"
                "*Evidence (3 of 3):*\n- " + B + "a: changed (before: A, after: A2)\n- " + B +
                "a: changed (before: A, after: A3)\n- " + B + "b: changed (before: None, after: 404)\n\n"
                "*Affected URLs:* 2\n\n*Done when:* the next watch crawl fires no `title` event on the " + tmpl +
                " template.\n\n*How to check:* re-run the watch crawl and the alerts on s.test; the ticket closes "
                "itself by key.\n\n*Owner:* \n\n*Source:* the alert rules and their thresholds in the alerts "
                "module's rule table\n");
  const std::string fmd = slurp(dir / "alerts" / "tickets" / (vekra_templates::ticket_base("ALERT-findings|site") + ".md"));
  // A findings ticket names the checks list as its source, unlike the title ticket above, which
  // names the alert rule table.
  EXPECT_NE(fmd.find("*Source:* the check's source in the checks list"), std::string::npos);

  // New alert tickets start open with first_seen at the run's clock, 100. X-1 keeps its own count
  // and time.
  EXPECT_EQ(rows("SELECT key, severity, urls, state, first_seen FROM tickets ORDER BY key"),
            (std::vector<std::string>{"ALERT-completeness|site|fail|1|open|100.0", "ALERT-findings|site|review|1|open|100.0",
                                      "ALERT-title|" + tmpl + "|review|2|open|100.0", "X-1|page|fail|3|open|1.0"}));
  // The null `before` is stored as the display text "None", not as a SQL null.
  EXPECT_EQ(rows("SELECT crawl_id, rule, before, after FROM alerts WHERE url='" + B + "b'"),
            (std::vector<std::string>{"cur|title|None|404"}));

  // A second run where only the title still fires, now as a failure: the
  // others close, the title ticket takes the new severity and keeps its
  // first time; a third run brings completeness back with its first time.
  go(Json::array({event("title", B + "c", "C", "D", "changed", "fail")}), std::nullopt, 200);
  go(Json::array({event("title", B + "c", "C", "D", "changed", "fail"),
                  event("completeness", "site", 0.9, 0.5, "completeness score dropped", "fail")}),
     std::nullopt, 300);
  // Findings fired only at 100, so it is closed and its last_seen stays 100. Completeness closed
  // at 200 and reopened at 300 under the same key, so first_seen is still 100. The title ticket's
  // URL count is that of the latest run, 1, not a running total.
  EXPECT_EQ(rows("SELECT key, severity, urls, state, first_seen, last_seen FROM tickets ORDER BY key"),
            (std::vector<std::string>{"ALERT-completeness|site|fail|1|open|100.0|300.0",
                                      "ALERT-findings|site|review|1|closed|100.0|100.0",
                                      "ALERT-title|" + tmpl + "|fail|1|open|100.0|300.0", "X-1|page|fail|3|open|1.0|1.0"}));
  // Rows are replaced on each run: the three runs brought 5, 1 and 2 events, and only the last 2
  // remain.
  EXPECT_EQ(rows("SELECT count(*) FROM alerts"), (std::vector<std::string>{"2"}));
  // A closed ticket keeps its table row but loses its Markdown file.
  EXPECT_FALSE(fs::exists(dir / "alerts" / "tickets" / (vekra_templates::ticket_base("ALERT-findings|site") + ".md")));
}

// An empty run is still a full delivery: the files are written, old alert rows go and open alert
// tickets close. A webhook address is given to show that without events nothing is posted.
TEST_F(Deliver, NoEventsClearsRowsAndClosesTickets) {
  go(Json::array({event("title", B + "a", "A", "B")}));
  const Json got = go(Json::array(), std::string("http://127.0.0.1:1/hook"));
  EXPECT_EQ(got["tickets"], 0);
  EXPECT_EQ(got["webhook_posts"], 0);
  EXPECT_EQ(rows("SELECT count(*) FROM alerts"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(rows("SELECT key, state FROM tickets WHERE key LIKE 'ALERT-%'").at(0).substr(0, 12), "ALERT-title|");
  // In key order "ALERT-title|..." comes before "X-1|page", so the alert ticket is the closed one
  // and X-1 is still open.
  EXPECT_EQ(rows("SELECT state FROM tickets ORDER BY key"), (std::vector<std::string>{"closed", "open"}));
  EXPECT_EQ(slurp(dir / "alerts" / "email.txt"), "Subject: Vekra alerts for s.test: 0 events (0 fail, 0 review), STAMP\n\n\n");
  EXPECT_EQ(slurp(dir / "alerts" / "events.json"), "[]");
  EXPECT_EQ(slurp(dir / "alerts" / "webhook.json"), "[]");
  // Only the header block is left.
  EXPECT_EQ(core::json::parse(slurp(dir / "alerts" / "slack.json"))["blocks"].size(), 1u);
}

// Slack accepts at most 50 blocks in a message, so its list is capped, header included. Teams has
// one header and 60 entries, hence 61, and ntfy has one message per event.
TEST_F(Deliver, SixtyEventsInSlackTeamsAndNtfy) {
  Json events = Json::array();
  for (int i = 0; i < 60; ++i) events.push_back(event("h1", B + "a", i, i + 1));
  go(events);
  const Json slack = core::json::parse(slurp(dir / "alerts" / "slack.json"));
  EXPECT_EQ(slack["blocks"].size(), 50u);
  EXPECT_EQ(slack["blocks"][0]["text"]["text"], "Vekra alerts for s.test: 60 events (0 fail, 60 review)");
  const Json teams = core::json::parse(slurp(dir / "alerts" / "teams.json"));
  EXPECT_EQ(teams["attachments"][0]["content"]["body"].size(), 61u);
  EXPECT_EQ(teams["attachments"][0]["content"]["body"][0]["text"], "Vekra alerts for s.test: 60 events");
  EXPECT_EQ(core::json::parse(slurp(dir / "alerts" / "ntfy.json")).size(), 60u);
}

// Each event is posted once, in event order, and webhook.json records a status or an error for
// each. A failing post neither stops the next one nor makes the delivery throw.
TEST_F(Deliver, WebhookPostsOncePerEvent) {
  vekra_test::farm::TestServer server;
  server.on("/ok", vekra_test::farm::handlers::status(200, "ok"));
  server.on("/fail", vekra_test::farm::handlers::status(500, "no"));
  // Holds the exchange without answering, so the client connects and then runs into its read
  // timeout.
  server.on("/stall", [](vekra_test::farm::Exchange& x) { x.hold(); });
  // Must stay in scope for the whole test, since the case below relies on its port refusing
  // connections.
  const vekra_test::farm::RefusingPort refusing;
  const int closed = refusing.port();
  const Json events = Json::array({event("title", B + "a", "A", "B"), event("h1", B + "b", "C", "D")});
  // One webhook address and how both of its recorded results must begin.
  struct Case {
    std::string url;
    std::string want;  // "status 200" or the start of the error
  };
  const std::vector<Case> cases = {
      {server.url("127.0.0.1", "/ok"), "status 200"},
      {server.url("127.0.0.1", "/fail"), "error HTTP status 500"},
      {"http://127.0.0.1:" + std::to_string(closed) + "/hook", "error ConnectError"},
      {server.url("127.0.0.1", "/stall"), "error ReadTimeout"},
  };
  for (const auto& c : cases) {
    // Each pass overwrites webhook.json, so it is read back before the next case runs.
    const Json got = go(events, c.url);
    EXPECT_EQ(got["webhook_posts"], 2) << c.url;
    const Json posts = core::json::parse(slurp(dir / "alerts" / "webhook.json"));
    ASSERT_EQ(posts.size(), 2u) << c.url;
    for (const auto& p : posts) {
      const std::string said = p.contains("status") ? "status " + std::to_string(p["status"].get<int>())
                                                    : "error " + p["error"].get<std::string>();
      EXPECT_EQ(said.rfind(c.want, 0), 0u) << c.url << ": " << said;
      if (p.contains("error")) {
        // Recorded error texts are at most 120 characters long.
        EXPECT_LE(p["error"].get<std::string>().size(), 120u);
      }
    }
    EXPECT_EQ(posts[0]["url"], B + "a");
    EXPECT_EQ(posts[1]["rule"], "h1");
  }
  const auto sent = server.requests("/ok");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].headers.get("Content-Type"), "application/json");
  EXPECT_EQ(core::json::parse(sent[0].body), events[0]);
  // Two events, two hits: a 500 answer does not lead to another attempt.
  EXPECT_EQ(server.hits("/fail"), 2);  // no retry
}

}  // namespace
