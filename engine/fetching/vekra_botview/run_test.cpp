// The bot view run over a loopback site that answers by User-Agent: the
// document against its golden, the order and headers of the requests, the
// retry and majority rules, the command line and the exit statuses.
#include <gtest/gtest.h>

#include <map>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/farm/test_server.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_botview/test_clock.h"
#include "vekra_botview/vekra_botview.h"

namespace bv = vekra_botview;
namespace fs = std::filesystem;
using namespace vekra_test::farm;
using core::Json;
using vekra_botview_test::FakeClock;

namespace {

// Ten words in the body against one in SHORT: 5 * 1 < 10, so an agent that gets SHORT where the
// visitor got FULL is asked again.
const std::string FULL = "<html><head><title>Home</title></head><body><p>one two three four five six seven "
                         "eight nine ten</p></body></html>";
const std::string SHORT = "<html><body><p>wall</p></body></html>";

// Every page sets a cookie, which gives the checks for an absent Cookie header something to catch.
Handler page(int code, const std::string& body) {
  return handlers::status(code, body,
                          {{"Content-Type", "text/html; charset=utf-8"}, {"Set-Cookie", "visit=1; Path=/"}});
}

// Answers by the product token in the User-Agent ("GPTBot/" ...); the
// visitor and every other agent get `other`.
Handler by_agent(std::vector<std::pair<std::string, Handler>> rules, Handler other) {
  // The first matching rule answers. The slash after the token ties the match to a product name
  // with its version, not to the bare word elsewhere in the string. A request without a User-Agent
  // falls to other.
  return [rules = std::move(rules), other = std::move(other)](Exchange& ex) {
    const std::string ua = ex.request().headers.get("user-agent").value_or("");
    for (const auto& [token, h] : rules)
      if (ua.find(token + "/") != std::string::npos) return h(ex);
    other(ex);
  };
}

// The site: on its start page GPTBot is refused, ClaudeBot redirected,
// PerplexityBot's connection reset, and Claude-User gets a short page once,
// then the full page; /a and /b are the same for everyone. robots.txt keeps
// GPTBot and CCBot out.
void serve_site(TestServer& s) {
  // Each of the four named agents differs from the visitor on its first try, three by status and
  // Claude-User by 1 word against 10. That makes 4 * 2 = 8 retries. Claude-User then has one short
  // and two full answers, so the majority is the full page.
  s.on("/", by_agent({{"GPTBot", page(403, "<p>no bots</p>")},
                      {"ClaudeBot", handlers::redirect(301, "/a")},
                      {"PerplexityBot", handlers::reset()},
                      {"Claude-User", handlers::sequence({page(200, SHORT), page(200, FULL)})}},
                     page(200, FULL)));
  s.on("/a", page(200, FULL));
  s.on("/b", page(200, FULL));
  s.on("/robots.txt", handlers::status(200, "User-agent: GPTBot\nDisallow: /\n\nUser-agent: CCBot\nDisallow: /\n",
                                       {{"Content-Type", "text/plain"}}));
}

// A crawl folder named like a real one, of the site's three pages.
fs::path site_crawl(const TestServer& s, const std::string& name) {
  const std::string start = s.url("127.0.0.1", "/");
  vekra_test::CrawlFixture f(vekra_test::fresh_dir(name) / "site-20240101-0101", start);
  f.page({.url = start, .body = FULL, .links = {start + "a", start + "b"}});
  f.page({.url = start + "a", .body = FULL, .links = {start + "b"}});
  f.page({.url = start + "b", .body = FULL});
  // This page answered 404 in the crawl, so it is neither sampled nor part of the 3 pages the
  // robots counts refer to.
  f.page({.url = start + "gone", .status = 404, .body = "<p>gone</p>"});
  f.finish();
  return f.folder();
}

// The document with its times and the server's port masked.
std::string masked(Json doc, const TestServer& s) {
  // Works on its own copy of the document, so the caller can still check the real times
  // afterwards.
  doc["checked_on"] = "TIME";
  doc["robots_txt"]["read_on"] = "TIME";
  doc["seconds"] = "TIME";
  doc["fastest_gap_seconds"] = "TIME";
  std::string text = core::json::dumps_indent(doc, 1);
  const std::string port = "127.0.0.1:" + std::to_string(s.port());
  // The loop ends because the replacement has "PORT" where the digits stood and so cannot match
  // again.
  for (size_t i; (i = text.find(port)) != std::string::npos;) text.replace(i, port.size(), "127.0.0.1:PORT");
  return text + "\n";
}

// In rebaseline mode the golden is rewritten and nothing is compared, so such a run proves nothing
// about the text. Otherwise a missing golden fails the comparison with a readable placeholder.
void expect_golden(const std::string& text) {
  const fs::path golden = vekra_test::source_dir() / "engine/fetching/vekra_botview/testdata/bot_view.json";
  if (vekra_test::rebaseline()) {
    core::fs::write_atomic(golden, text);
    return;
  }
  EXPECT_EQ(text, core::fs::try_read(golden).value_or("(no golden file)"));
}

const double NOW = 1772550900;  // Tuesday, March 3, 2026, 9:15 AM in Chicago

}  // namespace

TEST(BotRun, SiteAnsweringByAgent) {
  TestServer server;
  serve_site(server);
  const fs::path run = site_crawl(server, "bv-run");
  FakeClock clock;
  bv::RunOptions o;
  // The two time sources are set apart: the fake clock moves on with each wait, while now stands
  // still. So seconds is 0.0 although the fastest gap is still 0.333.
  o.clock = &clock;
  o.live = true;
  o.now = [] { return NOW; };
  vekra_test::OutCapture out;
  // The path is given with a final separator, and the golden comparison still has to find the
  // plain folder name as crawl_id.
  const Json doc = bv::run(run.string() + "/", 3, 3, o);

  const std::string written = core::fs::try_read(run / "bot_view.json").value_or("");
  EXPECT_EQ(written, core::json::dumps_indent(doc, 1));
  expect_golden(masked(doc, server));
  EXPECT_EQ(doc["checked_on"], "Tuesday, March 3, 2026, 9:15 AM CST");
  EXPECT_EQ(doc["seconds"], 0.0);
  EXPECT_EQ(doc["fastest_gap_seconds"], 0.333);
  // robots.txt, 27 first-pass requests and 8 retries.
  EXPECT_EQ(doc["requests"], 36);

  const auto lines = core::text::splitlines(out.text());
  std::vector<std::string> bot;
  for (const auto& l : lines)
    if (l.starts_with("@BOT\t")) bot.push_back(l);
  ASSERT_EQ(bot.size(), 27u);
  const std::string start = server.url("127.0.0.1", "/");
  EXPECT_EQ(bot[0], "@BOT\t1\t27\t" + start + "\tvisitor\t200\tFull page\t10");
  EXPECT_EQ(bot[5], "@BOT\t6\t27\t" + start + "\tGPTBot\t403\tRefused\t0");
  // Claude-User's first answer has 1 word and is still shown as "Full page", because live lines
  // label by status alone. Word counts are compared only after all tries are in.
  EXPECT_EQ(bot[2], "@BOT\t3\t27\t" + start + "\tClaude-User\t200\tFull page\t1");
  std::string summary;
  // Everything that is not a @BOT line must together form one JSON document, or the parse below
  // throws.
  for (const auto& l : lines)
    if (!l.starts_with("@BOT\t")) summary += l + "\n";
  const Json s = core::json::parse(summary);
  EXPECT_EQ(s["agents"]["GPTBot"], "page on 2 of 3, robots allows 0 of 3");
  EXPECT_EQ(s["agents"]["Claude-User"], "page on 3 of 3, robots allows 3 of 3");
  EXPECT_EQ(s["requests"], 36);

  // The order: robots.txt as the visitor, then page by page the visitor and
  // the agents in table order, then the retries; never a cookie sent back.
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 36u);
  std::vector<std::string> order;
  for (const auto& r : sent) {
    const std::string ua = r.headers.get("user-agent").value_or("");
    // A user agent that is neither the visitor's nor in the table stays "?" and makes the order
    // comparison fail.
    std::string who = ua == bv::VISITOR_UA ? "visitor" : "?";
    for (const auto& a : bv::AGENTS())
      if (ua == a.user_agent) who = a.name;
    order.push_back(r.path + " " + who);
    EXPECT_EQ(r.headers.get("x-vekra-simulation"), bv::SIMULATION_VALUE()) << r.path;
    EXPECT_FALSE(r.headers.has("cookie")) << r.path;
  }
  std::vector<std::string> want = {"/robots.txt visitor"};
  // /b comes before /a because the fixture links to it from two pages and to /a from one. The
  // start page stands first.
  for (const char* p : {"/", "/b", "/a"}) {
    want.push_back(std::string(p) + " visitor");
    for (const auto& a : bv::AGENTS()) want.push_back(std::string(p) + " " + a.name);
  }
  // The retries run in table order, both for one agent before the next, and only on the start
  // page, where the answers differed.
  for (const char* a : {"Claude-User", "GPTBot", "ClaudeBot", "PerplexityBot"})
    for (int i = 0; i < 2; ++i) want.push_back(std::string("/ ") + a);
  EXPECT_EQ(order, want);
}

TEST(BotRun, EngineProcessWritesTheGolden) {
  TestServer server;
  serve_site(server);
  const fs::path run = site_crawl(server, "bv-process");
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_botview", run.string(), "--sample", "3"};
  o.env["VEKRA_LIVE"] = "1";
  // This run waits in real time: 36 requests at three a second have 35 gaps, close to 12 seconds,
  // well inside the limit.
  o.timeout = 120;
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const Json doc = core::json::parse(core::fs::try_read(run / "bot_view.json").value_or("null"));
  expect_golden(masked(doc, server));
  // At three requests a second, no two starts lie closer than a third of a
  // second (less a little for the clock's rounding).
  EXPECT_GE(doc["fastest_gap_seconds"].get<double>(), 0.33);
  size_t bot = 0;
  std::string summary;
  for (const auto& l : core::text::splitlines(r.out)) {
    if (l.starts_with("@BOT\t"))
      ++bot;
    else
      summary += l + "\n";
  }
  EXPECT_EQ(bot, 27u);
  const Json s = core::json::parse(summary);
  EXPECT_EQ(s["requests"], 36);
  // Only the agents that make requests appear in the summary; the names checked against robots.txt
  // alone are left out.
  EXPECT_EQ(s["agents"].size(), 8u);
}

TEST(BotRun, TheBotViewJobStartsTheModule) {
  // The job finds the crawl in the runs folder, starts this module and reads
  // its document back into the job's result.
  TestServer server;
  serve_site(server);
  const fs::path run = site_crawl(server, "bv-job");
  core::process::Options o;
  // The job gets the folder's name only, so VEKRA_RUNS has to point at its parent for the crawl to
  // be found.
  o.argv = {vekra_test::engine_bin(), "botview", run.filename().string(), "--sample", "1"};
  o.env["VEKRA_RUNS"] = run.parent_path().string();
  o.env["VEKRA_DATA"] = vekra_test::fresh_dir("bv-job-data").string();
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.timeout = 120;
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::string result;
  size_t bot = 0;
  for (const auto& l : core::text::splitlines(r.out)) {
    // 7 is the length of "RESULT " with its space, so what remains is the bare JSON.
    if (l.starts_with("RESULT ")) result = l.substr(7);
    if (l.starts_with("@BOT\t")) ++bot;
  }
  // One page asked as the visitor and as 8 agents gives 9 live lines. The requests add robots.txt
  // and the 8 retries, 18 in all.
  EXPECT_EQ(bot, 9u);
  const Json rec = core::json::parse(result);
  EXPECT_EQ(rec["run"], "site-20240101-0101");
  EXPECT_EQ(rec["requests"], 1 + 9 + 8);
  // The job reduces each agent to two numbers, the pages it got in full and the pages sampled.
  EXPECT_EQ(rec["agents"]["GPTBot"], Json::array({0, 1}));
  EXPECT_EQ(rec["agents"]["Claude-User"], Json::array({1, 1}));
}

TEST(BotRun, AFifthOfAnotherAgentsWordsIsADifferentPage) {
  // The visitor is refused, so every agent is asked three times; Meta's
  // short answers fall under a fifth of the other agents' full page.
  TestServer server;
  // The visitor is the one caught by "Chrome/" and refused. Its status then differs from all 8
  // agents' 200, which gives the 16 retries counted below.
  server.on("/", by_agent({{"meta-externalagent", page(200, SHORT)}, {"Chrome", page(403, "")}}, page(200, FULL)));
  server.on("/robots.txt", handlers::status(404));
  const fs::path run = site_crawl(server, "bv-refused");
  FakeClock clock;
  bv::RunOptions o;
  o.clock = &clock;
  vekra_test::OutCapture out;
  const Json doc = bv::run(run.string(), 1, 3, o);
  const Json& cells = doc["pages"][0]["cells"];
  EXPECT_EQ(doc["pages"][0]["visitor"], (Json{{"status", 403}, {"words", 0}}));
  // The visitor has 0 words, so the reference is the 10 words of FULL. One word is under a fifth
  // of that in all three tries.
  EXPECT_EQ(cells["Meta-ExternalAgent"]["label"], "Different page");
  EXPECT_EQ(cells["Meta-ExternalAgent"]["agree"], "3 of 3");
  EXPECT_EQ(cells["GPTBot"]["label"], "Full page");
  EXPECT_EQ(doc["requests"], 1 + 9 + 16);
  EXPECT_EQ(out.text().find("@BOT"), std::string::npos);  // not live: no @BOT lines
  EXPECT_EQ(doc["robots_txt"]["status"], 404);
  // The sample is a single page, yet 3 are counted, because the robots counts cover every HTML
  // page of the crawl.
  EXPECT_EQ(doc["agents"][0]["robots_allowed"], 3);  // an unavailable file allows everything
}

TEST(BotRun, NoHtmlPagesAndARobotsRedirectLoop) {
  TestServer server;
  // The address redirects to itself, so the fetch gives up with a status text that is not a
  // number, and the document records 0.
  server.on("/robots.txt", handlers::redirect(302, "/robots.txt"));
  const std::string start = server.url("127.0.0.1", "/");
  vekra_test::CrawlFixture f(vekra_test::fresh_dir("bv-empty") / "site-20240101-0101", start);
  // The crawl's only page is a redirect, so there is nothing to sample and robots.txt stays the
  // only request.
  f.page({.url = start, .status = 301, .redirect_to = start + "home"});
  f.finish();
  FakeClock clock;
  bv::RunOptions o;
  o.clock = &clock;
  vekra_test::OutCapture out;
  const Json doc = bv::run(f.folder().string(), 20, 3, o);
  EXPECT_EQ(doc["robots_txt"]["status"], 0);  // "too many redirects"
  EXPECT_EQ(doc["pages"], Json::array());
  // The whole redirect chain counts as one start. A single start has no neighbour, which is why
  // the fastest gap below is null.
  EXPECT_EQ(doc["requests"], 1);
  EXPECT_TRUE(doc["fastest_gap_seconds"].is_null());
  for (const auto& a : doc["agents"]) {
    EXPECT_EQ(a["gets_page"], 0);
    EXPECT_EQ(a["sampled"], 0);
    EXPECT_EQ(a["labels"], Json::object());
    EXPECT_EQ(a["robots_allowed"], 0);  // the rules it returned allow all of nothing
    EXPECT_EQ(a["robots_of"], 0);
  }
  const Json s = core::json::parse(out.text());
  EXPECT_EQ(s["agents"]["ChatGPT-User"], "page on 0 of 0, robots allows 0 of 0");
  EXPECT_TRUE(s["fastest_gap_seconds"].is_null());
}

TEST(BotRun, RetryAndMajority) {
  using F = bv::Fetched;
  // The 150 and 200 word rows stand on either side of the limit: 5 * 150 = 750 is under 1000,
  // while 5 * 200 equals it and is not retried. A visitor with status 0 differs from a 200, so
  // that agent is asked again.
  struct Retry {
    F first, visitor;
    bool retried;
  } retries[] = {
      {{403, 0}, {403, 0}, false},    {{200, 150}, {200, 1000}, true}, {{200, 200}, {200, 1000}, false},
      {{200, 5}, {0, 0}, true},       {{200, 0}, {200, 0}, false},     {{301, 0}, {200, 50}, true},
      {{200, 900}, {200, 1000}, false},
  };
  for (const auto& c : retries)
    EXPECT_EQ(bv::needs_retry(c.first, c.visitor), c.retried) << c.first.status << "/" << c.first.words;

  // The rows cover a single try, a majority whose latest try is chosen, a three-way tie won by the
  // first label, a majority without an answer, and three short pages that agree though their word
  // counts differ.
  struct Case {
    std::vector<F> tries;
    long long reference;
    std::string label;
    F chosen;
    int agree;
  } cases[] = {
      {{{403, 0}}, 0, "Refused", {403, 0}, 1},
      {{{200, 150}, {200, 1000}, {200, 990}}, 1000, "Full page", {200, 990}, 2},
      {{{403, 0}, {0, 0}, {301, 0}}, 0, "Refused", {403, 0}, 1},
      {{{0, 0}, {200, 10}, {0, 0}}, 10, "No response", {0, 0}, 2},
      {{{200, 1}, {200, 2}, {200, 3}}, 100, "Different page", {200, 3}, 3},
  };
  for (const auto& c : cases) {
    const auto cell = bv::majority(c.tries, c.reference);
    EXPECT_EQ(cell.label, c.label);
    EXPECT_EQ(cell.chosen, c.chosen) << c.label;
    EXPECT_EQ(cell.agree, c.agree) << c.label;
  }
}

TEST(BotRun, CommandLineClamps) {
  // "--sample -4" shows that a negative number after an option is read as its value, not as
  // another option; the clamp then raises it to 1.
  struct Case {
    std::vector<std::string> args;
    long long n;
    double rps;
  } cases[] = {
      {{"r"}, 20, 3.0},
      {{"r", "--sample", "0"}, 1, 3.0},
      {{"r", "--sample=500"}, 200, 3.0},
      {{"--sample", "-4", "r"}, 1, 3.0},
      {{"r", "--rps", "10"}, 20, 3.0},
      {{"r", "--rps=0.05"}, 20, 0.2},
      {{"r", "--rps", "0.5", "--sample", "7"}, 7, 0.5},
  };
  for (const auto& c : cases) {
    const auto got = bv::parse_command(c.args);
    EXPECT_EQ(got.run, "r");
    EXPECT_EQ(got.n, c.n) << core::text::join(c.args, " ");
    EXPECT_DOUBLE_EQ(got.rps, c.rps) << core::text::join(c.args, " ");
  }
}

// The refusals keep the words they had before the option table wrote them.
TEST(BotRun, CommandLineRefusals) {
  // The whole message is compared, usage line included, so a change to the option table's names or
  // order shows up here.
  const std::string head = "usage: vekra_botview [--sample SAMPLE] [--rps RPS] run\nvekra_botview: error: ";
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{}, "the following arguments are required: run"},
      {{"r", "--sample", "many"}, "argument --sample: invalid int value: 'many'"},
      {{"r", "--rps", "inf"}, "argument --rps: invalid float value: 'inf'"},
      {{"r", "--rps=nan"}, "argument --rps: invalid float value: 'nan'"},
      {{"r", "--rps"}, "argument --rps: expected one argument"},
      {{"-x"}, "unrecognized arguments: -x"},
      {{"r", "s"}, "unrecognized arguments: s"},
  };
  for (const auto& c : cases) {
    try {
      bv::parse_command(c.args);
      ADD_FAILURE() << c.problem;
    } catch (const core::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), head + c.problem);
    }
  }
}

TEST(BotRun, ExitStatuses) {
  const fs::path root = vekra_test::fresh_dir("bv-exits");
  // The fixture gets no pages, only a start URL, since each of these runs has to stop before any
  // page is asked.
  const auto crawl = [&](const std::string& name, const std::string& start) {
    vekra_test::CrawlFixture f(root / name, start);
    f.finish();
    return (root / name).string();
  };
  const std::string ftp = crawl("ftp", "ftp://site.test/");
  const std::string no_start = crawl("nostart", "https://site.test/");
  // Deleting the row leaves a readable table with no start, which gives the "no start URL"
  // message. Dropping the table, as below, makes the query itself fail and takes the path for
  // database errors.
  core::sqlite::open_rw(no_start + "/crawl.sqlite").exec("DELETE FROM settings WHERE key='start'");
  const std::string no_settings = crawl("nosettings", "https://site.test/");
  core::sqlite::open_rw(no_settings + "/crawl.sqlite").exec("DROP TABLE settings");
  fs::create_directories(root / "empty");
  // A folder name with URI characters must open its own file, not another.
  const std::string odd = crawl("odd?mode=rwc#x%20", "ftp://odd.test/");

  // Exit status 1 is for a crawl that cannot be used, 2 for a wrong command line. The ftp folder
  // with a bad option gives 2, because the arguments are parsed before the crawl is opened.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // a part of standard error
  } cases[] = {
      {{(root / "empty").string()}, 1, "crawl.sqlite is missing"},
      {{no_settings}, 1, "no such table: settings"},
      {{no_start}, 1, "has no start URL"},
      {{ftp}, 1, "not an http or https address: ftp://site.test/"},
      {{odd}, 1, "not an http or https address: ftp://odd.test/"},
      {{}, 2, "the following arguments are required: run"},
      {{ftp, "--sample", "many"}, 2, "invalid int value: 'many'"},
      {{ftp, "--rps", "nan"}, 2, "invalid float value: 'nan'"},
      {{ftp, "--rps"}, 2, "expected one argument"},
  };
  for (const auto& c : cases) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_botview"};
    o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
    o.timeout = 60;
    const auto r = core::process::run(o);
    SCOPED_TRACE(core::text::join(c.args, " "));
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // A refusal goes to standard error alone, so a program reading standard output never meets
    // half a summary.
    EXPECT_EQ(r.out, "");
  }
  // A refused run must leave no document behind in the crawl folder.
  EXPECT_FALSE(fs::exists(root / "ftp" / "bot_view.json"));
}

TEST(BotRun, DateTextInChicago) {
  // "10:05" keeps its zero because a colon stands before it, not a space. On November 1, 2026 the
  // clocks go back at 2 AM, so seven minutes past midnight is still CDT.
  const std::pair<double, std::string> cases[] = {
      {NOW, "Tuesday, March 3, 2026, 9:15 AM CST"},
      {1783739100, "Friday, July 10, 2026, 10:05 PM CDT"},
      {1793509620, "Sunday, November 1, 2026, 12:07 AM CDT"},
  };
  for (const auto& [t, text] : cases) EXPECT_EQ(bv::date_text(t), text);
}
