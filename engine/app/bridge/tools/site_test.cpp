// Site logins and the robots.txt tester as the shell runs them: one engine
// process per call, the secret store in a file of the test's data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/pages/test_crawl.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;

// Drives the engine binary as a child process and checks what it prints, what it stores and how it
// exits, for site logins and for robots.txt drafts. A test makes one Engine and sends its calls
// through it: `run` starts the process, `answer` adds the demand for success and parses the
// output, and `item_text` looks past the engine at the stored item. What one call saves reaches
// the next through the shared data folder, so the steps inside a test depend on their order. The
// robots test also needs its crawls built by `robots_crawl` before the engine is asked about them.
struct Engine {
  fs::path data = vekra_test::fresh_dir("site-data");
  core::process::Result run(const std::vector<std::string>& args, const std::string& input = "") const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    // The child gets this process's crawls folder, which is how it finds the crawls that the
    // fixture builds here.
    o.env["VEKRA_RUNS"] = bridge::ctx().RUNS;
    o.env["VEKRA_DATA"] = data.string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.stdin_data = input;
    o.timeout = 60;
    return core::process::run(o);
  }
  Json answer(const std::vector<std::string>& args, const std::string& input = "") const {
    auto r = run(args, input);
    EXPECT_EQ(r.code, 0) << r.err;
    // A failed call yields a null Json instead of parsing its output, so the test reports the exit
    // code and goes on. The fatal ASSERT macros cannot be used in a function that returns a value.
    return r.code == 0 ? core::json::parse(r.out) : Json();
  }
  // The stored item decoded by Python's base64 and read back as text, so a
  // byte of the stored form that differs shows.
  std::string item_text(const std::string& host) const {
    core::process::Options o;
    // With `-c`, the arguments after the script start at sys.argv[1]. Strict base64 and the ASCII
    // decoding make Python exit with an error on a stray character or a raw non-ASCII byte, which
    // the exit code check then reports.
    o.argv = {"python3", "-c",
              "import base64, json, sys\n"
              "items = json.load(open(sys.argv[1], encoding='utf-8'))\n"
              "v = items.get('vekra-site-access-' + sys.argv[2])\n"
              "sys.stdout.write('none' if v is None else base64.b64decode(v, validate=True).decode('ascii'))\n",
              (data / "secrets.json").string(), host};
    o.timeout = 60;
    auto r = core::process::run(o);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }
};

TEST(SiteAccess, StoresTheLoginAsTheCrawlerReadsIt) {
  Engine e;
  const Json a = e.answer(
      {"siteaccess", "put", "HTTPS://WWW.Shop.Test/path"},
      R"({"headers": "X-A: 1\r\nx-b: a:b: c \nno colon here\n\nX-A: 2\nEmpty:", "cookies": " sid=s3cret; lang=fr ",
                             "user": " ann ", "password": " pa\u00dfword "})");
  // `headers` is sorted by byte value, capitals first, while `header_lines` keeps the order of
  // first appearance. X-A therefore stays in front although its value 2 comes from a later line.
  // Each line splits at its first colon, so x-b keeps "a:b: c", and the line without a colon is
  // dropped.
  EXPECT_EQ(a, (Json{{"host", "shop.test"},
                     {"headers", {"Empty", "X-A", "x-b"}},
                     {"header_lines", "X-A: 2\nx-b: a:b: c\nEmpty: "},
                     {"cookies", true},
                     {"user", "ann"},
                     {"password", true}}));
  EXPECT_EQ(
      e.item_text("shop.test"),
      R"({"headers": {"X-A": "2", "x-b": "a:b: c", "Empty": ""}, "cookies": "sid=s3cret; lang=fr", "user": "ann", )"
      R"("password": " pa\u00dfword "})");
  // The bare host names the same item; another port is another site.
  EXPECT_EQ(e.answer({"siteaccess", "get", "shop.test"}), a);
  // Asking for a site with nothing saved is no error: the call exits with 0 and lists no headers.
  EXPECT_EQ(e.answer({"siteaccess", "get", "shop.test:8443"})["headers"], Json::array());

  // What a later save keeps and drops, one step after another.
  struct Step {
    const char* name;
    const char* body;
    bool cookies, password;
    const char* user;
  } steps[] = {
      {"cookies left out stay; an empty password with the same user keeps it",
       R"({"headers": "X-A: 1", "user": "ann", "password": ""})", true, true, "ann"},
      {"an empty cookies text clears them; another user drops the password",
       R"({"headers": "X-A: 1", "cookies": "", "user": "bob"})", false, false, "bob"},
      {"a password alone removes the item", R"({"password": "x"})", false, false, ""},
  };
  // The steps share one stored item, each starting from what the one before left, so they cannot
  // be reordered. Ann's password, for example, must survive the first step for the second to show
  // it dropped.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const Json b = e.answer({"siteaccess", "put", "shop.test"}, s.body);
    EXPECT_EQ(b["cookies"], s.cookies);
    EXPECT_EQ(b["password"], s.password);
    EXPECT_EQ(b["user"], s.user);
    EXPECT_EQ(b.dump().find("s3cret"), std::string::npos);
    // C3 9F is ß in UTF-8, so this looks for the start of the password as plain text in the
    // answer.
    EXPECT_EQ(b.dump().find("pa\xc3\x9f"), std::string::npos);
  }
  // The item must be gone rather than stored empty. The store file itself must still exist,
  // because the script fails on a missing one.
  EXPECT_EQ(e.item_text("shop.test"), "none");
  // Deleting a login that is already gone succeeds and answers with the empty settings.
  EXPECT_EQ(e.answer({"siteaccess", "delete", "shop.test"}), (Json{{"host", "shop.test"},
                                                                   {"headers", Json::array()},
                                                                   {"header_lines", ""},
                                                                   {"cookies", false},
                                                                   {"user", ""},
                                                                   {"password", false}}));
}

TEST(SiteAccess, Refusals) {
  Engine e;
  // These sit on both sides of the length limit for a header name: 80 characters pass and 81 are
  // refused.
  const std::string name80(80, 'a'), name81(81, 'a');
  struct Case {
    std::string host, body, said;  // said: "" when accepted
  } cases[] = {
      {"", "", "no site"},
      {"intranet", "", "no site"},
      {"localhost:8080", "", "no site"},
      {"localhost", R"({"headers": "X-A: 1"})", ""},
      {"127.0.0.1:8080", R"({"headers": "X-A: 1"})", ""},
      {"s.test", R"({"headers": "Bad Name: 1"})", "not a header name: Bad Name"},
      {"s.test", R"({"headers": ")" + name81 + R"(: 1"})", "not a header name: " + name81},
      {"s.test", R"({"headers": ")" + name80 + R"(: 1"})", ""},
      {"s.test", R"({"headers": "X-A: 1\n cOOkie : x"})",
       "cOOkie is set by Vekra; use the fields for cookies and authentication"},
      {"s.test", R"({"headers": "Authorization: x"})",
       "Authorization is set by Vekra; use the fields for cookies and authentication"},
      {"s.test", R"({"headers": "host: x"})", "host is set by Vekra; use the fields for cookies and authentication"},
      {"s.test", R"({"headers": "Content-Length: 3"})",
       "Content-Length is set by Vekra; use the fields for cookies and authentication"},
      {"s.test", "[1]", "the site access settings must be a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.body);
    auto r = e.run({"siteaccess", "put", c.host}, c.body);
    if (c.said.empty()) {
      EXPECT_EQ(r.code, 0) << r.err;
      continue;
    }
    // A refusal leaves standard output empty and puts just its sentence and a newline on standard
    // error.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.said + "\n");
  }
  // A refused save stored nothing over what was there.
  EXPECT_EQ(e.answer({"siteaccess", "get", "s.test"})["headers"], Json::array({name80}));
}

// ---- robots.txt tester ----

void robots_crawl(const std::string& name, const std::optional<std::string>& robots) {
  vekra_test::bridge_crawl(name, "https://rb.test/", [&](CrawlFixture& f) {
    if (robots) f.setting("robots_txt", *robots);
    f.setting("robots_url", "https://rb.test/robots.txt");
    f.page({.url = "https://rb.test/", .body = "<html></html>"});
    f.page({.url = "https://rb.test/private/a", .body = "<html></html>"});
    f.page({.url = "https://rb.test/app.js", .ctype = "application/javascript", .body = "x"});
    // A queued URL counts for the tester even without a response. With the two pages and the
    // script it makes the four URLs expected below.
    f.url_state("https://rb.test/later", "queued");
    f.exec("INSERT OR REPLACE INTO urls(url, kind) VALUES('https://rb.test/img.png', 'resource')");
  });
}

TEST(RobotsTester, DraftsAreSharedPerSiteAndTriedForEachCrawler) {
  Engine e;
  robots_crawl("rb-live", "User-agent: *\nDisallow: /private/\n");
  robots_crawl("rb-two", "User-agent: *\nDisallow: /private/\n");
  robots_crawl("rb-down", "unavailable: timed out");
  Json a = e.answer({"robots", "get", "rb-live"});
  EXPECT_EQ(a, (Json{{"host", "rb.test"},
                     {"live", "User-agent: *\nDisallow: /private/\n"},
                     {"draft", ""},
                     {"saved", false},
                     {"agents", Json::array()}}));
  // An empty draft still counts as saved, but it is not tried against the URLs, so `urls` is
  // absent. Only the last component of "x/rb-live" names the crawl.
  a = e.answer({"robots", "put", "x/rb-live"}, "");
  EXPECT_EQ(a["saved"], true);
  EXPECT_FALSE(a.contains("urls"));
  // The draft blocks all to GPTBot and frees /private/ for the others.
  a = e.answer({"robots", "put", "rb-live"}, "User-agent: GPTBot\r\nDisallow: /\r\n\r\nUser-agent: *\r\nAllow: /\r\n");
  EXPECT_EQ(a["draft"], "User-agent: GPTBot\nDisallow: /\n\nUser-agent: *\nAllow: /\n");
  // The check is fatal because the loop below would pass without testing anything on an empty
  // list.
  ASSERT_EQ(a["agents"].size(), 7u);
  EXPECT_EQ(a["urls"], 4);  // the frontier's resource URL without a response is left out
  for (const auto& g : a["agents"]) {
    SCOPED_TRACE(g["agent"].get<std::string>());
    if (g["agent"] == "GPTBot") {
      // The draft blocks all four URLs for GPTBot, but the live file already blocks /private/a, so
      // 4 - 1 = 3 are newly blocked.
      EXPECT_EQ(g["blocked"], 3);
      EXPECT_EQ(g["draft_blocks"], 4);
      EXPECT_EQ(g["allowed"], 0);
    } else {
      EXPECT_EQ(g["blocked"], 0);
      EXPECT_EQ(g["allowed"], 1);
      EXPECT_EQ(g["allowed_examples"], Json::array({"https://rb.test/private/a"}));
      EXPECT_EQ(g["draft_blocks"], 0);
    }
  }
  // Another crawl of the site sees the same draft; against a robots.txt
  // the crawl could not read, every URL the draft allows is newly allowed.
  EXPECT_EQ(e.answer({"robots", "get", "rb-two"})["draft"], a["draft"]);
  const Json down = e.answer({"robots", "get", "rb-down"});
  for (const auto& g : down["agents"]) {
    EXPECT_EQ(g["blocked"], 0);
    // An unread robots.txt is taken as blocking everything, so nothing can be newly blocked.
    // GPTBot gains 4 - 4 = 0 URLs and the other crawlers 4 - 0 = 4.
    EXPECT_EQ(g["allowed"].get<long>(), 4 - g["draft_blocks"].get<long>());
  }
  // The draft was saved through rb-live and is deleted through rb-two, since it belongs to the
  // site and not to a crawl.
  a = e.answer({"robots", "delete", "rb-two"});
  EXPECT_EQ(a["saved"], false);
  EXPECT_EQ(a["draft"], "");

  // The explanation: of the live file for a blank text, of the text itself
  // otherwise.
  Json x = e.answer({"robots", "explain", "rb-live"}, " \n ");
  EXPECT_EQ(x["of"], "live");
  EXPECT_EQ(x["robots_url"], "https://rb.test/robots.txt");
  x = e.answer({"robots", "explain", "rb-live"}, "\nUser-agent: *\nDisallow: /\n");
  // A leading blank line does not make the text blank, as it still holds rules.
  EXPECT_EQ(x["of"], "draft");
  EXPECT_TRUE(x.contains("crawlers"));
  // This goes through `run` because `answer` would report the expected exit code 1 as a failure.
  auto r = e.run({"robots", "get", "no-crawl"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "no crawl named no-crawl in the crawls folder\n");
}

}  // namespace
