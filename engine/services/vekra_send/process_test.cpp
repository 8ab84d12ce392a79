// The vekra_send process as the engine starts it, on crawls whose tickets the
// tickets process made: send creates issues with their URL lists, and after a
// later crawl sync closes the issue of the ticket that went away.
#include "core/process.h"

#include <gtest/gtest.h>

#include "checks/base/schema.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_send/stand_in_test.h"
#include "vekra_send/vekra_send.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

const std::string BASE = "https://www.site.test/";

// A checked crawl: four pages, the checks that ran with their states, and
// findings per check (check id, page path).
fs::path checked_crawl(const fs::path& folder, const std::string& started_at,
                       const std::vector<std::pair<std::string, std::string>>& checks,
                       const std::vector<std::pair<std::string, std::string>>& findings) {
  // Builds the crawl without running any check: the fixture writes the pages, and the results of
  // the checks are inserted by hand afterwards.
  vekra_test::CrawlFixture f(folder, BASE);
  f.setting("started_at", started_at);
  const std::string plain = "<main><div><p>x</p></div></main>";
  for (const char* p : {"", "a", "b"})
    f.page({.url = BASE + p, .body = "<html><head><title>t</title></head><body>" + plain + "</body></html>"});
  f.page({.url = BASE + "blog/x",
          .body = "<html><head><title>t</title></head><body class=\"single-post\"><article>a</article></body></html>"});
  f.finish();
  // Opened after finish, once the fixture is done with the crawl. The order of the next steps
  // counts too: the schema makes the tables, then the state column is added, and only then can the
  // rows name it.
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  db.exec(std::string(checks::base::SCHEMA));
  db.exec("ALTER TABLE checks_run ADD COLUMN state TEXT");
  for (const auto& [id, state] : checks)
    db.run("INSERT INTO checks_run(check_id, title, acceptance, source, state) VALUES(?, ?, '', '', ?)", id,
           "Rule " + id, state);
  for (const auto& [id, path] : findings)
    db.run("INSERT INTO findings VALUES(?, ?, 'evidence', 'fail')", id, BASE + path);
  return folder;
}

// Starts the engine binary with the given words, the module name first. The tracker goes in
// through the environment, so it does not show up among the arguments.
core::process::Result engine(const std::vector<std::string>& args, const std::optional<std::string>& tracker,
                             bool trust_test_ca = true) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  if (tracker) o.env["VEKRA_TRACKER"] = *tracker;
  // The stand-in is https with a certificate of the test CA.
  o.env["SSL_CERT_FILE"] = trust_test_ca ? vekra_test::JiraStandIn::ca_file() : "/etc/ssl/certs/ca-certificates.crt";
  o.timeout = 120;
  return core::process::run(o);
}

// Needs a text with at least one line, since back() on an empty list is undefined; the callers
// check the exit code first.
std::string last_line(const std::string& text) { return core::text::splitlines(text).back(); }

TEST(SendProcess, SendThenSyncAfterALaterCrawl) {
  vekra_test::JiraStandIn s;
  const std::string tracker = core::json::dumps(s.connection());
  const fs::path site = vekra_test::fresh_dir("crawls");
  // The test does not create the folder of this file, so send has to manage without finding it.
  const std::string map = (site / "site-www.site.test" / "sent.json").string();

  // Two checks with findings: ZT-001 on the pages a and b, ZT-002 on the blog page. They become
  // two tickets, the first with a list of two addresses.
  const fs::path run1 = checked_crawl(site / "run-1", "1000.5", {{"ZT-001", "found"}, {"ZT-002", "found"}},
                                      {{"ZT-001", "a"}, {"ZT-001", "b"}, {"ZT-002", "blog/x"}});
  // Has to run before send, which reads the tickets this step leaves with the crawl. It needs no
  // connection, so none is passed.
  auto r = engine({"vekra_tickets", run1.string()}, std::nullopt);
  ASSERT_EQ(r.code, 0) << r.err;

  r = engine({"vekra_send", "send", run1.string(), "--map", map}, tracker);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto out = core::text::splitlines(r.out);
  // One @SENT line for each of the two tickets and the result line at the end.
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_EQ(out[0].rfind("@SENT\tZT-00", 0), 0u);
  // "RESULT " is 7 characters long; what follows is the JSON.
  const Json result = core::json::parse(last_line(r.out).substr(7));
  EXPECT_EQ(result["created"], 2);
  EXPECT_EQ(result["failed"], 0);
  ASSERT_EQ(s.count(), 2u);
  // The issue of the two-page ticket carries its URL list.
  std::string list_of_two;
  for (const char* k : {"ABC-1", "ABC-2"}) {
    // Which ticket became ABC-1 is not assumed, so both issues are searched for the address of
    // page a. The blog page's address does not contain it, so only the longer list can match.
    const auto i = *s.issue(k);
    ASSERT_EQ(i.attachments.size(), 1u);
    if (i.attachments[0].find(BASE + "a") != std::string::npos) list_of_two = i.attachments[0];
  }
  EXPECT_NE(list_of_two.find(BASE + "b"), std::string::npos) << list_of_two;

  // The later crawl: ZT-002 judged its pages and found none.
  const fs::path run2 =
      checked_crawl(site / "run-2", "2000.5", {{"ZT-001", "found"}, {"ZT-002", "clean"}}, {{"ZT-001", "a"}});
  r = engine({"vekra_tickets", run2.string()}, std::nullopt);
  ASSERT_EQ(r.code, 0) << r.err;
  r = engine({"vekra_send", "sync", run2.string(), "--map", map, "--label", "crawl of run-2"}, tracker);
  ASSERT_EQ(r.code, 0) << r.err;
  // ZT-002 is now clean, so its issue is closed. ZT-001 still fails on a but no longer on b, so
  // its issue is updated and not kept as it was. Only the start of the line is compared; the
  // members after "kept" are left open.
  EXPECT_EQ(
      last_line(r.out).rfind("RESULT {\"tracker\": \"Jira\", \"project\": \"ABC\", \"closed\": 1, \"reopened\": 0, "
                             "\"updated\": 1, \"kept\": 0, ",
                             0),
      0u)
      << r.out;
  // Read back from the file that the child processes wrote, to learn which issue key belongs to
  // the closed ticket.
  const Json sent = vekra_send::load(map);
  std::string closed_key;
  for (const auto& [k, e] : sent.begin()->at("issues").items())
    if (e["state"] == "closed") closed_key = e["issue"];
  ASSERT_FALSE(closed_key.empty());
  EXPECT_TRUE(s.issue(closed_key)->done);
  // The words "crawl of run-2" come from --label, so this also shows that the label reaches the
  // comment in Jira.
  EXPECT_NE(s.issue(closed_key)->comments.at(0).find("the crawl of run-2 found 0 pages failing ZT-002"),
            std::string::npos);

  // The record as Python reads it.
  core::process::Options py;
  // A second JSON reader looks at the file, which needs python3 on the path. The states are sorted
  // because the order of the issues is not part of the expectation.
  py.argv = {"python3", "-c",
             "import json,sys; r=json.load(open(sys.argv[1], encoding='utf-8')); c=list(r.values())[0]; "
             "print(sorted(e['state'] for e in c['issues'].values()), c['synced']['run'], c['synced']['started_at'])",
             map};
  const auto p = core::process::run(py);
  EXPECT_EQ(p.out, "['closed', 'open'] run-2 2000.5\n") << p.err;

  // The token travels only in the Authorization header.
  for (const auto& q : s.server.requests()) EXPECT_EQ(q.target.find("tok-secret"), std::string::npos);
  // The file outlives the run, so the token must not have been written into it along with the
  // record.
  EXPECT_EQ(core::fs::read_file(map).find("tok-secret"), std::string::npos);
}

TEST(SendProcess, UsageAndFailuresOfSendAndSync) {
  vekra_test::JiraStandIn s;
  const std::string tracker = core::json::dumps(s.connection());
  const fs::path site = vekra_test::fresh_dir("crawls");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // The first two cases lack RUN or --map, which main itself refuses. In the third --map has no
  // value, which the argument parser reports. The last one has a valid command line and fails only
  // once send looks for the crawl, hence code 1.
  for (const auto& k : std::vector<Case>{
           {{"vekra_send", "send", "--map", "x.json"}, 2, "usage: vekra_send"},
           {{"vekra_send", "sync", (site / "run").string()}, 2, "usage: vekra_send"},
           {{"vekra_send", "sync", (site / "run").string(), "--map"}, 2, "usage: vekra_send"},
           // No crawl database: a readable message, no result line.
           {{"vekra_send", "send", (site / "missing").string(), "--map", (site / "s.json").string()},
            1,
            "vekra_send send failed: "},
       }) {
    const auto r = engine(k.args, tracker);
    EXPECT_EQ(r.code, k.code) << r.err;
    EXPECT_EQ(r.err.find(k.err), 0u) << r.err;
    // Whatever reads the output takes a result line as success, so a failed run must not print
    // one.
    EXPECT_EQ(r.out.find("RESULT"), std::string::npos);
  }

  // A site whose certificate is not trusted gives no answer.
  auto r = engine({"vekra_send", "check"}, tracker, false);
  // The failed certificate check happens before any HTTP answer, so it is reported like an
  // unreachable server. The same command with the test CA succeeds right after, which leaves the
  // certificate as the only cause.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("Jira answered no answer: ", 0), 0u) << r.err;
  r = engine({"vekra_send", "check"}, tracker);
  EXPECT_EQ(r.code, 0) << r.err;

  // A 401 ends send with Jira's answer after the tickets before it.
  const fs::path run = checked_crawl(site / "run-1", "1000", {{"ZT-001", "found"}}, {{"ZT-001", "a"}});
  // Without tickets send would have nothing to ask Jira about and the refusal below would not be
  // met.
  ASSERT_EQ(engine({"vekra_tickets", run.string()}, std::nullopt).code, 0);
  // Set only now, because the check commands above needed real answers. The empty object as the
  // body gives "no reason given" in the message.
  s.refuse = [](const vekra_test::farm::RecordedRequest&) -> std::optional<vekra_test::JiraStandIn::Refusal> {
    return vekra_test::JiraStandIn::Refusal{401, Json::object()};
  };
  // main drops the empty pieces of ",,", so send gets an empty key list. The 401 shows that it
  // still goes to Jira with it.
  r = engine({"vekra_send", "send", run.string(), "--map", (site / "s.json").string(), "--keys", ",,"}, tracker);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Jira answered 401: no reason given\n");
  // The very first request is refused, so there is neither a line for a sent ticket nor a result.
  EXPECT_EQ(r.out, "");
}

}  // namespace
