// The connectors as a user runs them: a farm crawl of an allowlisted site
// sends the header on every request, and the Jira connection made against
// a loopback Jira sends a crawl's tickets.
#include <gtest/gtest.h>

#include "app/bridge/connectors/connectors.h"
#include "app/bridge/orchestration/farm_crawl_test_support.h"
#include "app/bridge/orchestration/test_support.h"
#include "checks/base/schema.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_send/stand_in_test.h"

namespace {

using core::Json;
using namespace orch_test;
namespace farm = vekra_test::farm;

// The engine program with an input body and the environment of the farm's
// jobs.
core::process::Result engine_word(const std::vector<std::string>& args, const std::string& input,
                                  std::map<std::string, std::optional<std::string>> env) {
  // The engine binary comes first in argv and the words follow it, so {"tracker", "connect",
  // "allowlist"} runs as the engine with three arguments. Nothing is asserted here: each caller
  // reads the code, out and err of the result itself.
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = std::move(env);
  o.stdin_data = input;
  o.timeout = 120;
  o.new_group = true;
  return core::process::run(o);
}

TEST(AllowlistFarm, EveryRequestOfACrawlCarriesTheHeaderUntilItIsForgotten) {
  Folders f("allow-farm");
  farm::Farm site(vekra_test::fresh_dir("allow-farm-site"));
  auto& s = site.server();
  s.on("/",
       farm::handlers::status(200, "<html><head><title>Home</title></head><body><a href=\"/a\">a</a></body></html>"));
  s.on("/a", farm::handlers::status(200, "<html><head><title>A</title></head><body>a</body></html>"));
  s.on("/robots.txt", farm::handlers::status(404, ""));
  // The URL with its port and final slash is both the host handed to connect and the start of the
  // crawl, so the header is stored for the same site that is then crawled.
  const std::string start = site.server_url("site.test", "/");
  const std::string in = core::json::dumps(Json{{"host", start}});
  auto r = engine_word({"tracker", "connect", "allowlist"}, in, job_env(site));
  ASSERT_EQ(r.code, 0) << r.err;
  const Json answer = core::json::parse(r.out);
  // ASSERT and not EXPECT, because the name and value read next are what the rest of the test
  // compares with.
  ASSERT_EQ(answer["set"], true) << r.out;
  const std::string name = answer["name"], value = answer["value"];
  EXPECT_EQ(name, "X-Vekra-Allow");

  FarmCrawl c = crawl_farm(site, start, "20", 120);
  ASSERT_EQ(c.result.code, 0) << c.result.out << c.result.err;
  // Every request to the site's origin carries it (the extra requests'
  // probe of the www twin's robots.txt goes to another origin, without it).
  const std::string origin = start.substr(7, start.size() - 8);
  const auto first = s.requests();
  size_t to_site = 0;
  for (const auto& q : first) {
    if (q.headers.get("host").value_or("") != origin) continue;
    ++to_site;
    EXPECT_EQ(q.headers.get(name).value_or("(none)"), value) << q.target;
  }
  // The home page, /a and robots.txt make three. Without this bound the loop above would also pass
  // when no request matched the origin.
  EXPECT_GE(to_site, 3u);
  // The value reaches the crawler only through its environment.
  for (const std::string& shown : {c.result.out, c.result.err}) EXPECT_EQ(shown.find(value), std::string::npos);

  r = engine_word({"tracker", "forget", "allowlist"}, in, job_env(site));
  ASSERT_EQ(r.code, 0) << r.err;
  // The second crawl starts without the first one's folder, so its requests come from a crawl made
  // after the header was forgotten.
  fs::remove_all(c.run);
  // The server's request list goes on growing over both crawls. Its length at this point is the
  // index of the second crawl's first request.
  const size_t before = s.requests().size();
  c = crawl_farm(site, start, "20", 120);
  ASSERT_EQ(c.result.code, 0) << c.result.out << c.result.err;
  const auto second = s.requests();
  // Guards the loop below, which would check nothing if the second crawl had sent no request.
  ASSERT_GT(second.size(), before);
  for (size_t i = before; i < second.size(); ++i) EXPECT_FALSE(second[i].headers.get(name)) << second[i].target;
}

// A checked crawl of two pages failing one check, its tickets made.
fs::path ticketed_crawl(const fs::path& folder, const std::string& base,
                        const std::map<std::string, std::optional<std::string>>& env) {
  // The base must end in a slash, since page addresses are made by appending to it: "", "a" and
  // "b" give the home page, which passes, and the two pages that fail.
  vekra_test::CrawlFixture f(folder, base);
  f.setting("started_at", "1000.5");
  for (const char* p : {"", "a", "b"})
    f.page({.url = base + p, .body = "<html><head><title>t</title></head><body><main><p>x</p></main></body></html>"});
  f.finish();
  {
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    db.exec(std::string(checks::base::SCHEMA));
    // The schema constant has no state column, and the insert below names one, so it has to be
    // added first.
    db.exec("ALTER TABLE checks_run ADD COLUMN state TEXT");
    db.run(
        "INSERT INTO checks_run(check_id, title, acceptance, source, state) VALUES('ZT-001', 'Rule', '', '', 'found')");
    // The addresses are built just as the pages' were above, so that each finding belongs to a
    // page of the crawl.
    for (const char* p : {"a", "b"}) db.run("INSERT INTO findings VALUES('ZT-001', ?, 'evidence', 'fail')", base + p);
  }
  const auto r = engine_word({"vekra_tickets", folder.string()}, "", env);
  // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a function
  // that returns a path.
  EXPECT_EQ(r.code, 0) << r.err;
  return folder;
}

TEST(JiraProcess, ConnectStoresTheRecordAndSendPrintsTheResultTwice) {
  Folders f("jira-process");
  vekra_test::JiraStandIn jira;
  // The child gets this process's own runs and data folders. That is why the record it stores can
  // be read back here with tracker_conf, and why it finds the crawl made further down.
  std::map<std::string, std::optional<std::string>> env = {{"VEKRA_RUNS", bridge::ctx().RUNS},
                                                           {"VEKRA_DATA", bridge::ctx().DATA},
                                                           {"VEKRA_SECRETS_FILE", "1"},
                                                           {"VEKRA_NO_CHAT", "1"},
                                                           {"SSL_CERT_FILE", vekra_test::JiraStandIn::ca_file()}};
  const std::string token = "tok-secret";
  // The input is untidy on purpose: the site's final slash must go, and " abc " must be kept as
  // "ABC".
  const Json in = {{"site", jira.site() + "/"}, {"email", "me@x.test"}, {"token", token}, {"project", " abc "}};
  auto r = engine_word({"tracker", "connect", "jira"}, core::json::dumps(in), env);
  ASSERT_EQ(r.code, 0) << r.err;
  const Json answer = core::json::parse(r.out);
  EXPECT_EQ(answer["ok"], true) << r.out;
  EXPECT_EQ(answer["project"], "ABC");
  EXPECT_EQ(r.out.find(token), std::string::npos);
  const auto kept = bridge::tracker_conf();
  ASSERT_TRUE(kept);
  // The whole record is compared, so an extra field would fail too. The token belongs in the
  // store, while the answer printed above must not hold it.
  EXPECT_EQ(*kept, (Json{{"site", jira.site()}, {"email", "me@x.test"}, {"token", token}, {"project", "ABC"}}));

  const fs::path run =
      ticketed_crawl(fs::path(bridge::ctx().RUNS) / "20260101-0900-site", "https://www.site.test/", env);
  // The crawl is given by its folder name alone and is looked up in the runs folder of the
  // environment.
  r = engine_word({"send", "jira", run.filename().string()}, "", env);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto lines = core::text::splitlines(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines.front(), "STEP 1/1 sending the open tickets to the Jira project ABC");
  ASSERT_TRUE(lines.back().starts_with("RESULT ")) << r.out;
  const std::string result = lines.back().substr(7);
  // The result is printed twice: once indented by two spaces among the other lines, and once at
  // the start of the last line. The leading newline and spaces in the pattern match just the
  // indented one.
  EXPECT_NE(r.out.find("\n  RESULT "), std::string::npos) << r.out;
  // Two pages fail the same check, and that makes one ticket, not two.
  EXPECT_EQ(core::json::parse(result)["created"], 1) << r.out;
  EXPECT_EQ(jira.count(), 1u);
  // The token is in no line, no stored file of the crawl (the run log
  // among them) and no command line.
  EXPECT_EQ(r.out.find(token), std::string::npos);
  for (const auto& e : fs::recursive_directory_iterator(bridge::ctx().RUNS))
    if (e.is_regular_file()) {
      EXPECT_EQ(core::fs::try_read(e.path()).value_or("").find(token), std::string::npos) << e.path();
    }
  EXPECT_TRUE(fs::exists(bridge::sent_map("site.test")));

  r = engine_word({"tracker", "status", "jira"}, R"({"host": "site.test"})", env);
  ASSERT_EQ(r.code, 0) << r.err;
  const Json status = core::json::parse(r.out);
  EXPECT_EQ(status["sent"].size(), 1u) << r.out;
  EXPECT_EQ(r.out.find(token), std::string::npos);
}

}  // namespace
