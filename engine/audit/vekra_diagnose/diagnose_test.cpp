/*
 * Builds small crawl folders on disk and checks how vekra_diagnose explains them, from the two
 * pure helpers runs and js_only up to the printed answer of the command. A test fills a
 * CrawlFolder with settings, URLs, responses, events and a ledger, closes it, and only then lets
 * diagnose or the engine binary read the same directory. The JSON answer is then searched by
 * problem kind or compared as a list of kinds, so both the presence and the order of problems are
 * covered. Many tests sit on both sides of a threshold, and their page counts are picked so that
 * other problems stay out of the answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/support/crawl_folders.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_diagnose/vekra_diagnose.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFolder;

// A crawl folder with its start URL and a finished (non-sample) ledger.
CrawlFolder folder(const std::string& name, const std::string& start = "https://site.test/") {
  // The CrawlFolder writes through its own database handle, so callers finish their rows and call
  // close() before diagnosing f.dir.
  CrawlFolder f(vekra_test::fresh_dir("diag"), name);
  f.set("start", start);
  // Without this ledger the crawl counts as unfinished, and a folder with few pages would be told
  // to resume. Tests that need a sample or empty ledger write theirs over it.
  f.ledger({{"mode", "full"}});
  return f;
}

// The problem of that kind, or null.
Json problem(const Json& answer, const std::string& kind) {
  // Returns the first match as a copy, so the result outlives a temporary answer passed in by the
  // caller.
  for (const auto& p : answer["problems"])
    if (p["kind"] == kind) return p;
  // Becomes a JSON null, which is why tests check is_object() or is_null() before they look inside
  // the problem.
  return nullptr;
}

// The kinds in the order of the answer. Comparing the whole list makes an extra, missing or
// reordered problem fail, which a lookup with problem() would not notice.
std::vector<std::string> kinds(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& p : answer["problems"]) out.push_back(p["kind"].get<std::string>());
  return out;
}

// Pages with bodies in the body store: `words` words of text and `scripts`
// script tags each.
std::string page(int words, int scripts) {
  // The one-letter title must not tip the word count: page(79, 3) is expected to stay under the
  // limit of 80 and page(80, 3) to reach it.
  std::string s = "<html><head><title>t</title>";
  // Each script has its own src and is closed at once, so the scripts add to the tag count but
  // hide none of the words that follow.
  for (int i = 0; i < scripts; ++i) s += "<script src=\"/a" + std::to_string(i) + ".js\"></script>";
  s += "</head><body><p>";
  for (int i = 0; i < words; ++i) s += "word ";
  return s + "</p></body></html>";
}

// Gives each body a fetched URL, a response row and a raw body under the same hash, then hands
// them to the body store, where the JavaScript test of diagnose reads them.
void store_pages(CrawlFolder& f, const std::vector<std::string>& bodies) {
  f.db().exec("CREATE TABLE IF NOT EXISTS bodies_raw(hash TEXT PRIMARY KEY, body BLOB)");
  for (size_t i = 0; i < bodies.size(); ++i) {
    const std::string u = "https://site.test/p" + std::to_string(i);
    // The hash is the only link between a response and its body, so the same value goes into both
    // tables.
    const std::string h = vekra_bodies::sha1_hex(bodies[i]);
    // The response row has to exist before the UPDATE below, which would otherwise match nothing
    // and leave the page without a body.
    f.url(u, "html", "fetched", "link").response(u, 200, "text/html");
    f.db().run("UPDATE responses SET body_hash=? WHERE url=?", h, u);
    // Two equal bodies have one hash, and hash is the primary key; OR IGNORE keeps the first row
    // instead of failing on the second.
    f.db().run("INSERT OR IGNORE INTO bodies_raw VALUES(?,?)", h, core::sqlite::Blob{bodies[i]});
  }
  // Runs after the loop because it works from the rows written there.
  vekra_bodies::store_bodies(f.db(), f.dir, static_cast<int64_t>(bodies.size()), {}, 3);
}

// Runs a program to its end and returns its exit status and both output streams, for tests of the
// command rather than of the function.
core::process::Result run(const std::vector<std::string>& argv) {
  core::process::Options o;
  o.argv = argv;
  return core::process::run(o);
}

TEST(Diagnose, LongestRunOfSlowAnswers) {
  struct Case {
    const char* name;
    std::vector<int64_t> codes;
    // Length of the run, then its zero-based start. In "503 counts" the run of two at index 1
    // loses to the run of three at index 4, giving {3, 4}; in the last case both runs have length
    // one and index 1 wins over index 3.
    std::pair<int64_t, int64_t> want;
  } cases[] = {
      {"empty", {}, {0, 0}},
      {"none slow", {200, 404, 200}, {0, 0}},
      {"two after none", {429, 429, 200, 429}, {2, 0}},
      {"503 counts", {200, 429, 429, 200, 503, 503, 503}, {3, 4}},
      {"earliest of equal runs", {200, 503, 200, 429}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vekra_diagnose::runs(c.codes), c.want);
  }
}

TEST(Diagnose, JavaScriptOnlyPages) {
  // The two sides of the word limit, with the script count held at three so that only the words
  // decide.
  const std::string words79 = page(79, 3), words80 = page(80, 3);
  struct Case {
    const char* name;
    std::string page;
    // True needs both few words and three script tags. In the case of hidden words, one page(100,
    // 0) block leaking out of its element would add 100 words and turn the result false. In the
    // mismatched closing tag case the same happens if </style> is taken as the end of the script.
    bool want;
  } cases[] = {
      {"79 words, three scripts", words79, true},
      {"80 words", words80, false},
      {"two scripts", page(10, 2), false},
      {"capital SCRIPT tags count",
       "<SCRIPT src=a></SCRIPT><Script>x()</Script><script>y()</script><p>few words here</p>", true},
      {"words inside scripts, styles, templates and tags do not count",
       "<script>" + std::string(400, ' ') + page(100, 0) +
           "</script><style>a b c d</style>"
           "<noscript>" +
           page(100, 0) + "</noscript><template>" + page(100, 0) +
           "</template>"
           "<div title=\"many many many words\"></div><script></script><script></script>",
       true},
      {"a closing tag must name the same element",
       "<script>var a;</style>" + page(100, 0) + "</script><script></script><script></script>", true},
      {"<scripts is not a script tag", "<scripts><scripts><script></script><p>hi</p>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vekra_diagnose::js_only(c.page), c.want);
  }
}

TEST(Diagnose, RateLimitedHalvesTheRate) {
  struct Case {
    const char* rps;
    double from, to;
  } cases[] = {{"3", 3.0, 1.5}, {"1", 1.0, 0.5}, {"0.5", 0.5, 0.5}, {"2.5", 2.5, 1.2}, {"", 3.0, 1.5},
               // a crawl made from another tool's export
               {"imported", 3.0, 1.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rps);
    auto f = folder("rate");
    f.set("rps", c.rps).pages("https://site.test/", 10);
    // One stored 429 beside ten good pages is enough for the problem; there is no share to reach
    // as there is for 403.
    f.url("https://site.test/slow", "html", "fetched").response("https://site.test/slow", 429);
    f.close();
    const Json a = vekra_diagnose::diagnose(f.dir);
    const Json p = problem(a, "rate_limited");
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["change"][0]["from"].get<double>(), c.from);
    EXPECT_EQ(p["change"][0]["to"].get<double>(), c.to);
    // The numbers report the rate the crawl ran at, not the proposed one.
    EXPECT_EQ(a["numbers"]["rps"].get<double>(), c.from);
  }
}

TEST(Diagnose, RateLimitedNamesTheLongestRun) {
  auto f = folder("runs");
  f.pages("https://site.test/", 10);
  // These stored responses supply the count of 3 in the sentence; the events below supply only the
  // longest run.
  for (int i = 0; i < 3; ++i) {
    const std::string u = "https://site.test/s" + std::to_string(i);
    f.url(u, "html", "fetched").response(u, 429);
  }
  // The runs are two answers from position 0 and one from position 3, so the sentence says 2 in a
  // row after 0 answers.
  const int codes[] = {429, 429, 200, 429};
  for (int i = 0; i < 4; ++i)
    f.db().run("INSERT INTO ledger_events VALUES(?,?,?,?)", i, "u", "fetched", std::to_string(codes[i]));
  // An event whose detail is not a status code must neither break the reading of the codes nor
  // change the run.
  f.db().run("INSERT INTO ledger_events VALUES(9,'u','fetched','timeout')");
  f.set("stopped", "at the page limit").close();
  const Json p = problem(vekra_diagnose::diagnose(f.dir), "rate_limited");
  EXPECT_EQ(p["what"],
            "The site answered 3 requests with 429 or 503 (too many requests, or busy); the longest run was 2 in a "
            "row, after 0 answers");
  // Compares the whole evidence object, so the 503 count has to be present even when it is zero.
  EXPECT_EQ(p["evidence"], Json({{"429", 3}, {"503", 0}, {"longest_run", 2}, {"stopped", "at the page limit"}}));

  // Without the ledger_events table there is no run sentence.
  auto g = folder("no-events");
  g.pages("https://site.test/", 10).url("https://site.test/s", "html", "fetched").response("https://site.test/s", 503);
  // Dropping the table must cost only the run: the problem is still found from the stored
  // response, and longest_run falls back to 0.
  g.exec("DROP TABLE ledger_events").close();
  const Json q = problem(vekra_diagnose::diagnose(g.dir), "rate_limited");
  EXPECT_EQ(q["what"], "The site answered 1 requests with 429 or 503 (too many requests, or busy)");
  EXPECT_EQ(q["evidence"]["longest_run"], 0);
  EXPECT_TRUE(q["evidence"]["stopped"].is_null());
}

// A site that refuses every request with 429 leaves no 429 stored: the
// crawler asked each page again until its refusals stopped the crawl. The
// retries it logged still name the site as rate limited; stored answers,
// when there are any, are what count.
TEST(Diagnose, RateLimitedFromTheRetriesWhenNoRefusalWasStored) {
  struct Case {
    const char* name;
    // Detail texts of retry events. Only "answered 429" and "answered 503" count as refusals, so
    // the first case gives 2 and 1 and its Timeout adds nothing.
    std::vector<const char*> retries;
    // Used as a flag: non-zero stores one 429. With two logged retries the expected count is then
    // 1, not 3, because retries are not added to stored answers.
    int stored429;
    Json evidence;  // null: no rate_limited problem
  } cases[] = {
      {"retries of 429 and 503 only",
       {"answered 429", "answered 429", "answered 503", "Timeout"},
       0,
       Json{{"429", 2}, {"503", 1}}},
      {"a stored 429 counts alone", {"answered 429", "answered 429"}, 1, Json{{"429", 1}, {"503", 0}}},
      {"other retries are no refusal", {"Timeout", "answered 500"}, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = folder("retried");
    // The start URL stays queued and has no response, as when each attempt ended in a retry.
    f.url("https://site.test/", "html", "queued", "link");
    if (c.stored429) f.url("https://site.test/x", "html", "fetched").response("https://site.test/x", 429);
    for (size_t i = 0; i < c.retries.size(); ++i)
      f.db().run("INSERT INTO ledger_events VALUES(?,?,?,?)", static_cast<double>(i), "https://site.test/", "retry",
                 c.retries[i]);
    f.set("stopped", "the site refused the crawler").close();
    const Json p = problem(vekra_diagnose::diagnose(f.dir), "rate_limited");
    if (c.evidence.is_null()) {
      EXPECT_TRUE(p.is_null()) << p.dump();
      continue;
    }
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["evidence"]["429"], c.evidence["429"]);
    EXPECT_EQ(p["evidence"]["503"], c.evidence["503"]);
    EXPECT_EQ(p["evidence"]["stopped"], "the site refused the crawler");
  }
}

TEST(Diagnose, ThresholdsOfForbiddenAndRobots) {
  struct Case {
    const char* name;
    int pages, refused, blocked;
    bool start_blocked;
    // The complete list of problem kinds in order. A lone 403 yields two, since one refusal out of
    // one fetch passes the share and no page was read.
    std::vector<std::string> want;
  } cases[] = {
      // 100 fetched: 80 pages and 20 refusals is a fifth; 81 and 19 is not.
      {"20 403s of 100", 80, 20, 0, false, {"forbidden"}},
      {"19 403s of 100", 81, 19, 0, false, {}},
      {"a 403 and no page read", 0, 1, 0, false, {"forbidden", "too_few"}},
      // 50 URLs known: 10 robots blocks reach the floor of 10, 9 do not.
      {"10 robots blocks of 50", 40, 0, 10, false, {"robots"}},
      {"9 robots blocks of 50", 41, 0, 9, false, {}},
      {"the start URL blocked", 41, 0, 9, true, {"robots"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The start URL has an address of its own here so that a robots row can be written for it
    // below.
    auto f = folder("limits", "https://site.test/start");
    f.pages("https://site.test/", c.pages);
    for (int i = 0; i < c.refused; ++i) {
      const std::string u = "https://site.test/r" + std::to_string(i);
      f.url(u, "html", "fetched").response(u, 403);
    }
    for (int i = 0; i < c.blocked; ++i) {
      // The start URL takes the place of b0 instead of being added, so the count stays at 9, below
      // the floor of 10. Only the blocked start URL can then raise the problem.
      const std::string u =
          i == 0 && c.start_blocked ? "https://site.test/start" : "https://site.test/b" + std::to_string(i);
      f.url(u, "html", "skipped", "link", "robots");
    }
    f.close();
    const Json a = vekra_diagnose::diagnose(f.dir);
    EXPECT_EQ(kinds(a), c.want);
    if (c.start_blocked) {
      EXPECT_EQ(problem(a, "robots")["what"],
                "robots.txt disallowed 9 URLs for vekrabot; the start URL is one of them");
    }
  }
}

TEST(Diagnose, JavaScriptPagesOfTheSample) {
  struct Case {
    const char* name;
    int js, plain;
    // Null leaves the setting unwritten, which counts as rendering off just as "no" does; "all"
    // removes the problem even when ten of ten pages need scripts.
    const char* render;
    bool want;
  } cases[] = {
      {"3 of 10", 3, 7, nullptr, true},
      {"2 of 10", 2, 8, nullptr, false},
      {"1 of 3 (the floor of one)", 1, 2, nullptr, true},
      {"rendering on", 10, 0, "all", false},
      {"rendering no", 3, 7, "no", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = folder("js");
    if (c.render) f.set("render", c.render);
    std::vector<std::string> bodies;
    // The word count grows with i so that the bodies differ and each gets its own hash; 5 to 14
    // words stay far below the limit of 80.
    for (int i = 0; i < c.js; ++i) bodies.push_back(page(5 + i, 3));
    // These pages miss both conditions, with at least 200 words and a single script.
    for (int i = 0; i < c.plain; ++i) bodies.push_back(page(200 + i, 1));
    store_pages(f, bodies);
    f.close();
    const Json p = problem(vekra_diagnose::diagnose(f.dir), "javascript");
    EXPECT_EQ(p.is_object(), c.want);
    if (c.want) {
      EXPECT_EQ(p["evidence"]["pages_read"], c.js + c.plain);
      EXPECT_EQ(p["evidence"]["javascript_only"], c.js);
      // At most five example URLs are listed; the cases that expect the problem have three or one
      // such pages, so each is listed.
      EXPECT_EQ(p["evidence"]["examples"].size(), static_cast<size_t>(std::min(c.js, 5)));
    }
  }
}

// Pages full of elements that never close are read in one pass each: a
// page of 12 MB after one unclosed script, and one of 100,000 unclosed
// script and style tags, are both read (the second is JavaScript-only: no
// words and many scripts).
TEST(Diagnose, PagesOfUnclosedElementsAreRead) {
  std::string one = "<html><script>var a;";
  // 12u << 20 is 12,582,912 bytes, all inside the script that never closes.
  one += std::string(12u << 20, 'a');
  std::string many;
  for (int i = 0; i < 50'000; ++i) many += "<script><style x=1";
  // False because of its single script tag; it has no countable words, so the script count alone
  // decides.
  EXPECT_FALSE(vekra_diagnose::js_only(one));
  EXPECT_TRUE(vekra_diagnose::js_only(many));
  auto f = folder("tangled");
  store_pages(f, {one, many, page(5, 3)});
  f.close();
  const Json p = problem(vekra_diagnose::diagnose(f.dir), "javascript");
  ASSERT_TRUE(p.is_object());
  // A page that exceeds the limits of the pattern is skipped as unread, so a count of 3 shows that
  // neither large page was given up.
  EXPECT_EQ(p["evidence"]["pages_read"], 3);
  // The page of many tags and page(5, 3); the 12 MB page is read but not counted here.
  EXPECT_EQ(p["evidence"]["javascript_only"], 2);
}

TEST(Diagnose, TooFewPagesAndTheirLimits) {
  using Setup = void (*)(CrawlFolder&);
  struct Case {
    const char* name;
    int pages;
    // Changes the folder after its pages are written and before it is closed; null leaves it as
    // folder() made it.
    Setup setup;
    // The expected list of limits, compared whole and in order. The sitemap advice appears when no
    // other limit explains the few pages. An empty ledger reads like a missing one, and with six
    // pages a missing ledger raises no too_few.
    Json change;  // null: no too_few problem
  } cases[] = {
      {"5 pages are few", 5, nullptr,
       Json::array({{{"setting", "from_sitemaps"},
                     {"why", "few pages are linked from the start URL; the XML sitemaps may list more"},
                     {"to", true}}})},
      {"6 pages are not", 6, nullptr, nullptr},
      {"no ledger", 6, [](CrawlFolder& f) { std::filesystem::remove(f.dir / "ledger.json"); }, nullptr},
      {"no ledger and few pages", 2, [](CrawlFolder& f) { std::filesystem::remove(f.dir / "ledger.json"); },
       Json::array({{{"setting", nullptr},
                     {"why", "the crawl did not finish (no ledger): it is running or was interrupted"},
                     {"to", "resume it"}}})},
      {"an empty ledger", 2, [](CrawlFolder& f) { f.ledger(Json::object()); },
       Json::array({{{"setting", nullptr},
                     {"why", "the crawl did not finish (no ledger): it is running or was interrupted"},
                     {"to", "resume it"}}})},
      {"every limit, in order", 3,
       [](CrawlFolder& f) {
         f.set("capped", "stopped at the page limit of 3").set("stopped", "by the user during crawling");
         // Six exclude patterns, one more than the answer quotes: the expected text counts 6 but
         // lists only the first five.
         f.set("crawl_options",
               R"({"include": ["/a/", "/b/"], "max_depth": 2, "exclude": ["1", "2", "3", "4", "5", "6"]})");
         f.ledger({{"mode", "sample"}});
       },
       Json::array({{{"setting", "max_urls"}, {"why", "stopped at the page limit of 3"}, {"to", 0}},
                    {{"setting", "sample"}, {"why", "a sample crawl reads a few URLs of each page group"}, {"to", 0}},
                    {{"setting", "include"}, {"why", "only URLs matching /a/, /b/ are crawled"}, {"to", Json::array()}},
                    {{"setting", "max_depth"}, {"why", "2 clicks from the start URL at most"}, {"to", 0}},
                    {{"setting", nullptr},
                     {"why", "the crawl was stopped by the user during crawling"},
                     {"to", "crawl again, or resume it"}},
                    {{"setting", "exclude"},
                     {"why", "6 exclude patterns left URLs out: 1, 2, 3, 4, 5"},
                     {"to", "check them with Test a URL"}}})},
      {"queued beyond the pages", 6,
       [](CrawlFolder& f) {
         // Six pages alone are enough, but seven queued URLs outnumber them, and that also makes
         // the crawl too small.
         for (int i = 0; i < 7; ++i) f.url("https://site.test/q" + std::to_string(i), "html", "queued", "link");
       },
       Json::array({{{"setting", "from_sitemaps"},
                     {"why", "few pages are linked from the start URL; the XML sitemaps may list more"},
                     {"to", true}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = folder("few");
    f.pages("https://site.test/", c.pages);
    if (c.setup) c.setup(f);
    f.close();
    const Json a = vekra_diagnose::diagnose(f.dir);
    const Json p = problem(a, "too_few");
    if (c.change.is_null()) {
      EXPECT_TRUE(p.is_null()) << p.dump();
      // The verdict covers all kinds, so this also fails if the setup raised some other problem.
      EXPECT_EQ(a["verdict"], "nothing went wrong");
    } else {
      ASSERT_TRUE(p.is_object());
      EXPECT_EQ(p["change"], c.change);
    }
  }
}

// A site that answers only 429: rate_limited, then too_few with the rate as
// the first limit; the whole answer as the command prints it.
TEST(Diagnose, GoldenAnswerOfARateLimitedSite) {
  auto f = folder("golden");
  f.set("rps", "3").set("agent", "vekrabot");
  f.ledger({{"mode", "full"}, {"sitemap_urls", 1200}});
  // No HTML page is read in this folder: one refusal, one redirect and one URL still queued, so
  // too_few joins rate_limited.
  f.url("https://site.test/", "html", "fetched").response("https://site.test/", 429);
  f.url("https://site.test/a", "html", "fetched").response("https://site.test/a", 301, "text/html");
  f.url("https://site.test/b", "html", "queued", "link");
  // Three 429 events against one stored 429 keep the longest run and the count of answers apart in
  // the golden file.
  for (int i = 0; i < 3; ++i) f.db().run("INSERT INTO ledger_events VALUES(?,'u','fetched','429')", i);
  f.close();
  const auto r = run({vekra_test::engine_bin(), "vekra_diagnose", f.dir.string()});
  // Has to stop the test here, or a failed run in rebaseline mode would overwrite the golden file
  // with its output.
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path golden = vekra_test::source_dir() / "engine/audit/vekra_diagnose/testdata/rate_limited.json";
  // After a rebaseline the comparison below reads back what was just written and cannot fail; the
  // two searches after it still check the output itself.
  if (vekra_test::rebaseline()) core::fs::write_atomic(golden, r.out);
  EXPECT_EQ(r.out, core::fs::read_text(golden));
  // The rate must print as a floating-point number, 3.0 and not 3.
  EXPECT_NE(r.out.find("\"rps\": 3.0"), std::string::npos);
  // The doubled backslash looks for the six characters of the escape itself: the command prints
  // non-ASCII text as JSON escapes.
  EXPECT_NE(r.out.find("Speed and rendering \\u203a Speed"), std::string::npos);
}

TEST(Diagnose, CommandFailures) {
  auto f = folder("bad");
  // The database is otherwise usable, so this case reaches the parsing of the options instead of
  // failing on opening the folder.
  f.set("crawl_options", "{not json").close();
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  } cases[] = {
      {"no folder", {vekra_test::engine_bin(), "vekra_diagnose"}},
      {"no crawl database", {vekra_test::engine_bin(), "vekra_diagnose", vekra_test::fresh_dir("none").string()}},
      {"options that are not JSON", {vekra_test::engine_bin(), "vekra_diagnose", f.dir.string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.argv);
    EXPECT_EQ(r.code, 1);
    // Standard output stays empty on failure, so a caller that parses it never gets half an
    // answer; the message goes to standard error.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

}  // namespace

namespace {

// A finished crawl of enough pages whose checks or tickets did not finish
// (a failed step, a stop that ended the checks) is no finished crawl with
// nothing wrong: the answer names the step and the way out.
TEST(Diagnose, AStepOfTheChecksThatDidNotFinish) {
  struct Case {
    const char* name;
    const char* failed_step;
    const char* checks_stopped;
    // The step the answer must name. The checks_stopped setting holds who stopped the checks, not
    // a step, so its case expects "checks".
    const char* want_step;
  } cases[] = {
      {"none", nullptr, nullptr, nullptr},
      {"tickets failed", "tickets", nullptr, "tickets"},
      {"checks ended by a signal", "checks", nullptr, "checks"},
      {"checks stopped by the user", nullptr, "by the user", "checks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = folder("steps");
    // Twenty pages and a full ledger leave nothing else to report, so the verdict depends on the
    // step alone.
    f.pages("https://site.test/", 20);
    if (c.failed_step) f.set("failed_step", c.failed_step);
    if (c.checks_stopped) f.set("checks_stopped", c.checks_stopped);
    f.close();
    const Json a = vekra_diagnose::diagnose(f.dir);
    const Json p = problem(a, "step_not_finished");
    if (!c.want_step) {
      EXPECT_TRUE(p.is_null()) << p.dump();
      EXPECT_EQ(a["finished"], true);
      EXPECT_EQ(a["verdict"], "nothing went wrong");
      continue;
    }
    ASSERT_TRUE(p.is_object()) << a.dump();
    // The ledger is present, yet an unfinished step is enough to make the whole crawl unfinished.
    EXPECT_EQ(a["finished"], false);
    EXPECT_EQ(a["verdict"], "problems");
    EXPECT_EQ(p["evidence"]["step"], c.want_step);
    // The command in the text must carry the folder's own name, so that it can be run as printed.
    EXPECT_NE(p["what"].get<std::string>().find("`vekra resume " + f.dir.filename().string() +
                                                "` (or Run the Checks in the window) runs the checks again"),
              std::string::npos)
        << p["what"];
  }
}

// A crawl stopped before its end is never "nothing went wrong", however many
// pages it read before the stop: the stop is a problem of its own with how
// far the crawl came; a crawl that was not stopped has none.
TEST(Diagnose, EveryStopIsNamed) {
  struct Case {
    const char* name;
    // Pages read and URLs still queued. A stop during the checks leaves zero queued and must still
    // be reported.
    int pages, left;
    const char* stopped;  // nullptr: not stopped
  } cases[] = {
      {"stopped at 15 of 80 pages", 15, 65, "by the user during crawling"},
      {"stopped at 7 of 80 pages", 7, 73, "by the user during crawling"},
      {"stopped by the disk", 40, 40, "by the disk: it filled"},
      {"stopped during the checks", 80, 0, "by the user during checks"},
      {"not stopped", 15, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = folder("stops");
    f.pages("https://site.test/", c.pages);
    // These rows supply the number of URLs found and not fetched in the sentence checked below.
    for (int i = 0; i < c.left; ++i) f.url("https://site.test/left" + std::to_string(i), "html", "queued", "stopped");
    if (c.stopped) f.set("stopped", c.stopped);
    f.close();
    const Json a = vekra_diagnose::diagnose(f.dir);
    const Json p = problem(a, "stopped");
    if (!c.stopped) {
      EXPECT_TRUE(p.is_null()) << p.dump();
      EXPECT_EQ(a["verdict"], "nothing went wrong");
      continue;
    }
    ASSERT_TRUE(p.is_object()) << a.dump();
    EXPECT_EQ(a["verdict"], "problems");
    // The setting is placed in the sentence word for word, as in "the crawl was stopped by the
    // user during crawling after 15 HTML pages, with 65 URLs found and not fetched". Changing how
    // a stop is stored therefore changes this text.
    EXPECT_EQ(p["what"], "the crawl was stopped " + std::string(c.stopped) + " after " + std::to_string(c.pages) +
                             " HTML pages, with " + std::to_string(c.left) + " URLs found and not fetched");
    EXPECT_EQ(p["change"][0]["to"], "resume it");
  }
}

}  // namespace
