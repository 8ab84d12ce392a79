// Sending tickets and keeping the issues in step, against the loopback
// stand-in, on crawl folders built by the tests.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/text.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"
#include "vekra_send/stand_in_test.h"
#include "vekra_send/tracker_crawl_test.h"
#include "vekra_send/vekra_send.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_send::Jira;
using vekra_send::TrackerError;
using vekra_test::JiraStandIn;
using vekra_test::TrackerCrawl;
using Refusal = JiraStandIn::Refusal;
using Req = vekra_test::farm::RecordedRequest;

std::vector<std::string> lines(const std::string& text) { return core::text::splitlines(text); }

// Gives each test its own check library, a fresh site folder and the path of a record that does
// not exist yet. The send and sync helpers capture the output while they run; when the call
// throws, no text is handed back, so tests of a stopped run call vekra_send directly under their
// own capture.
class Tracker : public ::testing::Test {
 protected:
  // A check library that retires these checks.
  static void retire(const std::string& ids) {
    // The ids are pasted into the JSON list as they stand, so a caller passes them with their
    // quotes, and an empty text gives an empty list. Each call writes a fresh folder and loads it
    // in place of the library before.
    const auto dir = vekra_test::fresh_dir("checks");
    core::fs::write_atomic(dir / "library.json", R"({"aliases": {}, "categories": [], "checks": {}})");
    core::fs::write_atomic(dir / "retired.json", R"({"ids": [)" + ids + "]}");
    vekra_library::init(dir);
  }
  void SetUp() override {
    retire("");
    root = vekra_test::fresh_dir("site");
    map = (root / "site-www.site.test" / "sent.json").string();
  }
  // The library is state shared by the whole process, so it is set back for the tests that follow.
  void TearDown() override { vekra_library::init(); }

  Json send(Jira& j, const TrackerCrawl& c, const std::vector<std::string>& keys, std::string* out = nullptr) {
    vekra_test::OutCapture cap;
    Json r = vekra_send::send(j, c.dir.string(), map, keys);
    if (out) *out = cap.text();
    return r;
  }
  Json sync(Jira& j, const TrackerCrawl& c, std::string* out = nullptr, bool dry = false) {
    vekra_test::OutCapture cap;
    Json r = vekra_send::sync(j, c.dir.string(), map, "crawl of May 1", dry);
    if (out) *out = cap.text();
    return r;
  }
  // Read from the file again, so a check through this sees what was saved, not what the call held
  // in memory.
  Json issues(const Jira& j) { return vekra_send::load(map)[j.id]["issues"]; }

  fs::path root;
  std::string map;
};

TEST_F(Tracker, SendCreatesKeepsAndFinds) {
  JiraStandIn s;
  Jira j = s.jira();
  TrackerCrawl c(root / "run-1");
  c.ticket("IN-001|single-post", 2, "open", "https://www.site.test/a\nhttps://www.site.test/b\n");
  c.ticket("ME-002|page", 1, "open", "https://www.site.test/c\n");
  c.ticket("IN-009|page", 4, "closed");
  c.write();

  // No keys: every open ticket.
  std::string out;
  Json r = send(j, c, {}, &out);
  EXPECT_EQ(lines(out), (std::vector<std::string>{"@SENT\tIN-001|single-post\tABC-1\tcreated",
                                                  "@SENT\tME-002|page\tABC-2\tcreated"}));
  EXPECT_EQ(core::json::dumps(r),
            R"({"tracker": "Jira", "project": "ABC", "created": 2, "kept": 0, "found": 0, "failed": 0, "notes": [], )"
            R"("sent": {"IN-001|single-post": {"issue": "ABC-1", "url": ")" +
                s.site() +
                R"(/browse/ABC-1"}, )"
                R"("ME-002|page": {"issue": "ABC-2", "url": ")" +
                s.site() + R"(/browse/ABC-2"}}})");
  const auto a1 = s.issue("ABC-1");
  EXPECT_EQ(a1->fields["labels"][4], vekra_send::vekra_label("IN-001|single-post"));
  EXPECT_NE(a1->attachments.at(0).find("https://www.site.test/a\nhttps://www.site.test/b\n"), std::string::npos);
  EXPECT_NE(a1->attachments.at(0).find("filename=\"IN-001_single-post.urls.txt\""), std::string::npos);
  Json e = issues(j)["IN-001|single-post"];
  std::vector<std::string> members;
  for (const auto& [k, v] : e.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"issue", "url", "state", "urls", "sent_from", "sent_at"}));
  EXPECT_EQ(e["state"], "open");
  EXPECT_EQ(e["urls"], 2);
  EXPECT_EQ(e["sent_from"], "run-1");
  EXPECT_TRUE(e["sent_at"].is_number_float());

  // A key twice, a closed ticket by name, a key the crawl does not have.
  s.remove("ABC-2");  // deleted in Jira: searched, then made anew
  // This one takes the number ABC-3, which is why the recreated issue below becomes ABC-4.
  const std::string by_hand = s.add({vekra_send::old_label("IN-009|page")});
  r = send(j, c, {"IN-001|single-post", "IN-009|page", "NO|such", "ME-002|page", "IN-001|single-post"}, &out);
  EXPECT_EQ(lines(out), (std::vector<std::string>{
                            "@SENT\tIN-001|single-post\tABC-1\tkept", "@SENT\tIN-009|page\t" + by_hand + "\tfound",
                            "@SENT\tNO|such\t\tfailed: not a ticket of this crawl",
                            "@SENT\tME-002|page\tABC-4\tcreated", "@SENT\tIN-001|single-post\tABC-1\tkept"}));
  // Counts go by key asked, so the repeated key makes two kept, while sent holds one member per
  // distinct ticket: five keys, one repeated and one unknown, leave three.
  EXPECT_EQ(r["kept"], 2);
  EXPECT_EQ(r["found"], 1);
  EXPECT_EQ(r["created"], 1);
  EXPECT_EQ(r["failed"], 1);
  EXPECT_EQ(r["sent"].size(), 3u);
  EXPECT_EQ(issues(j)["ME-002|page"]["issue"], "ABC-4");
  EXPECT_EQ(issues(j).size(), 3u);  // the replaced entry kept its place, the new one came last
  EXPECT_EQ(issues(j).begin().key(), "IN-001|single-post");
  EXPECT_EQ(s.issue(by_hand)->attachments.size(), 0u);  // a found issue is taken over unchanged
}

TEST_F(Tracker, SendFindsOlderLabelsWithoutTakingAnotherTicketsIssue) {
  JiraStandIn s;
  Jira j = s.jira();
  TrackerCrawl c(root / "run-1");
  c.ticket("IN-001|/p/*", 2);
  c.ticket("IN-001|/p/*/*", 3);
  c.ticket("ME-002|page", 1);
  c.write();
  // Earlier versions labelled both /p/ tickets alike; the first is sent.
  const std::string shared = s.add({vekra_send::old_label("IN-001|/p/*")});
  const std::string legacy = s.add({vekra_send::legacy_label("ME-002|page")});
  std::string out;
  send(j, c, {"IN-001|/p/*", "IN-001|/p/*/*", "ME-002|page"}, &out);
  // The first ticket is recorded with the shared issue before the second is searched, so the
  // second finds it claimed and gets a new one, ABC-3 after the two added by hand. The third
  // matches under its legacy label, the last one tried.
  EXPECT_EQ(lines(out), (std::vector<std::string>{"@SENT\tIN-001|/p/*\t" + shared + "\tfound",
                                                  "@SENT\tIN-001|/p/*/*\tABC-3\tcreated",
                                                  "@SENT\tME-002|page\t" + legacy + "\tfound"}));
  // New labels search first, so the two tickets stay apart from now on.
  EXPECT_NE(s.issue("ABC-3")->fields["labels"][4], vekra_send::old_label("IN-001|/p/*/*"));
  const auto searches = s.server.requests("/rest/api/2/search/jql");
  // The first ticket takes two searches: the new label finds nothing, then the old one hits.
  EXPECT_NE(searches.at(0).body.find(vekra_send::vekra_label("IN-001|/p/*")), std::string::npos);
  EXPECT_NE(searches.at(1).body.find(vekra_send::old_label("IN-001|/p/*")), std::string::npos);
}

TEST_F(Tracker, SendFailures) {
  TrackerCrawl c(root / "run-1");
  for (int i = 1; i <= 5; ++i) c.ticket("IN-00" + std::to_string(i) + "|page", i);
  c.write();

  // A 400 fails its ticket only.
  {
    JiraStandIn s;
    int creates = 0;
    s.refuse = [&](const Req& r) -> std::optional<Refusal> {
      // The path is tested before the counter moves, so searches do not count and the second
      // create, that of IN-002, is refused.
      if (r.path == "/rest/api/2/issue" && ++creates == 2)
        return Refusal{400, Json{{"errors", {{"summary", "is too long"}}}}};
      return std::nullopt;
    };
    Jira j = s.jira();
    std::string out;
    const Json r = send(j, c, {"IN-001|page", "IN-002|page", "IN-003|page"}, &out);
    EXPECT_EQ(lines(out)[1], "@SENT\tIN-002|page\t\tfailed: 400: summary: is too long");
    EXPECT_EQ(r["failed"], 1);
    EXPECT_EQ(r["created"], 2);
    EXPECT_FALSE(issues(j).contains("IN-002|page"));
  }
  fs::remove(map);

  // A 401 on the third of five: two saved, the run ends.
  {
    JiraStandIn s;
    int creates = 0;
    s.refuse = [&](const Req& r) -> std::optional<Refusal> {
      // Refuses searches once two creates have been asked for, so the third ticket is stopped
      // before its own create.
      if (r.path == "/rest/api/2/search/jql" && creates >= 2) return Refusal{401, Json::object()};
      if (r.path == "/rest/api/2/issue") ++creates;
      return std::nullopt;
    };
    Jira j = s.jira();
    vekra_test::OutCapture cap;
    try {
      // Called without the helper, whose captured text would be lost with the exception. No keys
      // are given, so the open tickets of the crawl are taken in turn.
      vekra_send::send(j, c.dir.string(), map, {});
      ADD_FAILURE() << "no TrackerError";
    } catch (const TrackerError& e) {
      EXPECT_EQ(e.text(), "401: no reason given");
    }
    // The third ticket has no line: the error leaves the loop before one is printed. The two
    // before it were saved as they were made.
    EXPECT_EQ(lines(cap.text()).size(), 2u);
    EXPECT_EQ(issues(j).size(), 2u);
  }
  fs::remove(map);

  // Nothing open and no keys: nothing asked, nothing written.
  {
    JiraStandIn s;
    Jira j = s.jira();
    TrackerCrawl closed(root / "run-closed");
    closed.ticket("IN-001|page", 1, "closed");
    closed.write();
    std::string out;
    const Json r = send(j, closed, {}, &out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(core::json::dumps(r), R"({"tracker": "Jira", "project": "ABC", "created": 0, "kept": 0, "found": 0, )"
                                    R"("failed": 0, "notes": [], "sent": {}})");
    // The entry for the connection is made in memory and would be saved with a first ticket, so no
    // file appears here.
    EXPECT_FALSE(fs::exists(map));
    EXPECT_TRUE(s.server.requests().empty());
  }
}

// Four issues sent from a first crawl, then a second crawl.
class Sync : public Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    TrackerCrawl first(root / "run-1", 1000.0);
    first.ticket("IN-001|single-post", 2);  // still open later, 1234 pages
    first.ticket("ME-002|page", 1);         // fixed: its check judged pages, no ticket
    first.ticket("LH-004|page", 3);         // its check could not run in the later crawl
    first.ticket("OLD-001|page", 1);        // retired later
    first.ticket("IN-009|page", 5);         // deleted in Jira
    first.write();
    jira.emplace(stand_in.jira());
    // The keys are sent in the order given, so they become ABC-1 to ABC-5, the numbers the tests
    // rely on.
    send(*jira, first, {"IN-001|single-post", "ME-002|page", "LH-004|page", "OLD-001|page", "IN-009|page"});
    // From here Jira and the record disagree: ABC-5 is removed and ABC-1 set done, while the
    // record still says open for both. The rule is retired after the send, so that the sync is the
    // first to meet the change.
    stand_in.remove("ABC-5");
    stand_in.set_done("ABC-1", true);  // closed by hand
    retire(R"("OLD-001")");
  }
  // The later crawl.
  TrackerCrawl later(const std::string& name, std::optional<double> started = 2000.0) {
    // The default start, 2000, is after the first crawl's 1000; a test passes another time, or
    // none, to get an older crawl or one without a start.
    TrackerCrawl c(root / name, started);
    c.ticket("IN-001|single-post", 1234);
    c.ticket("IN-009|page", 5);
    // Makes the rule judged without a ticket, which sync reads as fixed; with "cant" the rule is
    // not judged and its issue stays as it is.
    c.check("ME-002", "clean");
    c.check("LH-004", "cant");
    c.ticket("OLD-001|page", 1, "open", "", "");  // left out: its check is retired now
    c.write();
    return c;
  }
  // Declared before jira and so destroyed after it, as members go in reverse order.
  JiraStandIn stand_in;
  std::optional<Jira> jira;
};

// Runs a dry sync, a real one, the same one again, and then crawls that are too old. The one later
// crawl brings five cases: done but still failing, fixed, not judged, retired and deleted.
TEST_F(Sync, MovesIssuesAfterAFullCrawl) {
  TrackerCrawl c = later("run-2");
  std::string plan;
  const std::string before = core::fs::read_file(map);
  const size_t writes = stand_in.writes().size();
  Json dry = sync(*jira, c, &plan, true);
  EXPECT_EQ(lines(plan),
            (std::vector<std::string>{"@PLAN\tIN-001|single-post\tABC-1\twould reopen",
                                      "@PLAN\tME-002|page\tABC-2\twould close", "@PLAN\tLH-004|page\tABC-3\tkept",
                                      "@PLAN\tOLD-001|page\tABC-4\twould close", "@PLAN\tIN-009|page\tABC-5\tgone"}));
  EXPECT_EQ(core::fs::read_file(map), before);
  EXPECT_EQ(stand_in.writes().size(), writes);

  std::string out;
  Json r = sync(*jira, c, &out);
  EXPECT_EQ(lines(out),
            (std::vector<std::string>{"@SYNC\tIN-001|single-post\tABC-1\treopened", "@SYNC\tME-002|page\tABC-2\tclosed",
                                      "@SYNC\tLH-004|page\tABC-3\tkept", "@SYNC\tOLD-001|page\tABC-4\tclosed",
                                      "@SYNC\tIN-009|page\tABC-5\tgone"}));
  // IN-001 is both reopened and edited, from 2 pages to 1,234, but counts once as reopened, so
  // updated stays 0.
  EXPECT_EQ(core::json::dumps(r), R"({"tracker": "Jira", "project": "ABC", "closed": 2, "reopened": 1, )"
                                  R"("updated": 0, "kept": 1, "gone": 1, "failed": 0, "dry_run": false})");
  // The two results differ in this one member; once it is set alike, the rest must be equal.
  dry["dry_run"] = false;
  EXPECT_EQ(dry, r);  // the plan said the same

  EXPECT_FALSE(stand_in.issue("ABC-1")->done);
  EXPECT_EQ(stand_in.issue("ABC-1")->comments,
            std::vector<std::string>{"Reopened by Vekra: the crawl of May 1 still finds 1,234 pages failing IN-001 in "
                                     "the single-post template."});
  EXPECT_EQ(stand_in.issue("ABC-1")->fields["summary"], "[SITE] [IN-001] on single-post (1234)");  // edited too
  EXPECT_TRUE(stand_in.issue("ABC-2")->done);
  EXPECT_EQ(stand_in.issue("ABC-2")->comments,
            std::vector<std::string>{"Closed by Vekra: the crawl of May 1 found 0 pages failing ME-002 in the page "
                                     "template, the rule of this ticket. It reopens by itself if a later full crawl "
                                     "finds them again."});
  // The check that could not run leaves its issue open.
  EXPECT_FALSE(stand_in.issue("ABC-3")->done);
  EXPECT_TRUE(stand_in.issue("ABC-3")->comments.empty());

  const Json rec = vekra_send::load(map)[jira->id];
  EXPECT_EQ(rec["issues"]["IN-001|single-post"]["state"], "open");
  EXPECT_EQ(rec["issues"]["IN-001|single-post"]["urls"], 1234);
  EXPECT_EQ(rec["issues"]["ME-002|page"]["state"], "closed");
  EXPECT_EQ(rec["issues"]["LH-004|page"]["state"], "open");
  // A gone issue keeps its entry, so later syncs look it up and count it again.
  EXPECT_EQ(rec["issues"]["IN-009|page"]["state"], "gone");
  EXPECT_EQ(rec["issues"]["IN-009|page"]["synced_from"], "run-2");
  EXPECT_EQ(rec["synced"]["run"], "run-2");
  EXPECT_EQ(rec["synced"]["started_at"], 2000.0);

  // The same crawl again: everything is in step.
  r = sync(*jira, c, &out);
  // IN-001 is open with the same count, ME-002 and OLD-001 are already done, and LH-004 is still
  // not judged: four kept. The deleted issue is counted as gone once more.
  EXPECT_EQ(core::json::dumps(r), R"({"tracker": "Jira", "project": "ABC", "closed": 0, "reopened": 0, )"
                                  R"("updated": 0, "kept": 4, "gone": 1, "failed": 0, "dry_run": false})");

  // An older crawl, and one without a start time, are left alone.
  for (std::optional<double> started : {std::optional<double>(1500.0), std::optional<double>()}) {
    // The last sync stored 2000, so 1500 is older, and a missing start counts as 0. The start is
    // put in the folder name to keep the two crawls apart.
    TrackerCrawl old = later("run-old-" + std::to_string(started.value_or(0)), started);
    r = sync(*jira, old, &out);
    EXPECT_EQ(out, "  Jira left as it is: this crawl is older than the one that last updated Jira\n");
    EXPECT_EQ(core::json::dumps(r), R"({"tracker": "Jira", "left": 5, "why": "this crawl is older than the one )"
                                    R"(that last updated Jira", "dry_run": false})");
  }
}

TEST_F(Sync, CrawlsThatCannotMoveIssues) {
  const std::string before = core::fs::read_file(map);
  const size_t writes = stand_in.writes().size();
  // A crawl whose tickets were never made would close every issue.
  TrackerCrawl no_tickets(root / "run-no-tickets", 2000.0);
  std::string out;
  Json r = sync(*jira, no_tickets, &out);
  EXPECT_EQ(out, "  Jira left as it is: this crawl has no tickets.json, so it cannot say which tickets are fixed\n");
  EXPECT_EQ(r["left"], 5);
  // Has the same tickets and checks as a full crawl; the mode alone makes it unfit to judge.
  TrackerCrawl watch = later("run-watch");
  watch.setting("mode", "watch");
  r = sync(*jira, watch, &out, true);
  EXPECT_EQ(r["why"], "a watch crawl fetches only the watched pages, so it cannot say a ticket is fixed");
  EXPECT_EQ(r["dry_run"], true);
  EXPECT_EQ(core::fs::read_file(map), before);
  EXPECT_EQ(stand_in.writes().size(), writes);

  // Nothing sent through this connection.
  Jira x = stand_in.jira("xyz");
  // The same watch crawl gives another reason here, because the record is looked at before the
  // crawl. This return prints nothing and has no dry_run member.
  r = sync(x, watch, &out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(core::json::dumps(r),
            R"({"tracker": "Jira", "left": 0, "why": "no ticket of this site was sent to Jira"})");
}

TEST_F(Sync, RefusalsFailOneIssueOrStopTheRun) {
  TrackerCrawl c = later("run-2");
  stand_in.refuse = [](const Req& r) -> std::optional<Refusal> {
    // Refuses the move itself and lets reads through, so the failure comes after sync has decided
    // to close.
    if (r.path == "/rest/api/2/issue/ABC-2/transitions" && r.method == "POST")
      return Refusal{500, Json{{"errorMessages", {"workflow broken"}}}};
    return std::nullopt;
  };
  std::string out;
  Json r = sync(*jira, c, &out);
  EXPECT_EQ(lines(out)[1], "@SYNC\tME-002|page\tABC-2\tfailed: 500: workflow broken");
  EXPECT_EQ(lines(out)[3], "@SYNC\tOLD-001|page\tABC-4\tclosed");  // the next issue is still handled
  EXPECT_EQ(r["failed"], 1);
  Json e = vekra_send::load(map)[jira->id]["issues"]["ME-002|page"];
  // The state changes after the move succeeds, so the refused close leaves it open; synced_from is
  // written regardless.
  EXPECT_EQ(e["state"], "open");
  EXPECT_EQ(e["synced_from"], "run-2");

  // A 403 stops at its issue: those before stay saved, no synced record.
  stand_in.refuse = [](const Req& r) -> std::optional<Refusal> {
    if (r.path == "/rest/api/2/issue/ABC-2") return Refusal{403, Json::object()};
    return std::nullopt;
  };
  TrackerCrawl c3 = later("run-3", 3000.0);
  vekra_test::OutCapture cap;
  EXPECT_THROW(vekra_send::sync(*jira, c3.dir.string(), map, "x"), TrackerError);
  EXPECT_EQ(lines(cap.text()), std::vector<std::string>{"@SYNC\tIN-001|single-post\tABC-1\tkept"});
  const Json rec = vekra_send::load(map)[jira->id];
  EXPECT_EQ(rec["issues"]["IN-001|single-post"]["synced_from"], "run-3");
  // The synced member still names run-2, although one entry already says run-3, because it is
  // written once the loop has ended.
  EXPECT_EQ(rec["synced"]["run"], "run-2");
}

}  // namespace
