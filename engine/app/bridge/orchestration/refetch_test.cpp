// The refetch job over a small crawl folder, with the stand-in crawler.
#include <gtest/gtest.h>

#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/orchestration/stored_crawls.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/errors.h"
#include "tests/support/crawl_folders.h"

namespace {

using core::Json;
using namespace orch_test;
using vekra_test::CrawlFolder;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test case builds its own Refetch and so gets a crawl folder it may change. Members are
// built in declaration order, so both environment variables are set before the constructor body
// fills the folder.
struct Refetch {
  Folders f;
  EnvVar crawler, chat;
  fs::path run;
  explicit Refetch(const std::string& name, const std::string& agent = "googlebot")
      : f(name),
        // The crawler shows the job file it runs under and fetches what is queued.
        crawler(
            "VEKRA_STANDIN_VEKRA_CRAWL",
            R"([["args"], ["show", "job.json", 1], ["sql", 1, "UPDATE urls SET state='fetched' WHERE state='queued'"]])"),
        chat("VEKRA_NO_CHAT", "1") {
    // The rows cover what a choice has to tell apart: two failed URLs, a 404, both ends of the 5xx
    // range (500 and 599) with 600 just past it, and two URLs still waiting, one queued and one
    // left as fetching.
    const std::string b = "https://site.test/";
    CrawlFolder cf(bridge::ctx().RUNS, "site-20240101-0101");
    cf.set("start", b).set("agent", agent);
    cf.url(b + "f1", "html", "failed").url(b + "f2", "html", "failed");
    cf.url(b + "n1", "html", "fetched").response(b + "n1", 404);
    cf.url(b + "s1", "html", "fetched").response(b + "s1", 599);
    cf.url(b + "s2", "html", "fetched").response(b + "s2", 600);
    cf.url(b + "s3", "html", "fetched").response(b + "s3", 500);
    cf.url(b + "q1", "html", "queued").url(b + "q2", "html", "fetching");
    // The pattern matches f1 and f2 only. Their three tries and the timeout let a test tell a URL
    // queued afresh, which shows 0 tries and no reason, from one the job left alone.
    cf.exec("UPDATE urls SET tries=3, reason='timeout' WHERE url LIKE '%/f%'");
    cf.exec("INSERT INTO links(src, dst) VALUES('" + b + "n1', '" + b + "x'), ('" + b + "s1', '" + b + "x')");
    run = cf.dir;
  }
  // Returns what the job printed and its refusal text, which is empty when the job went through.
  // Only core::ExitRequest is caught, so another exception fails the test.
  std::pair<std::string, std::string> go(Json opts) {
    opts["cmd"] = "refetch";
    if (!opts.contains("run")) opts["run"] = "site-20240101-0101";
    Capture out;
    std::string msg;
    try {
      bridge::job_refetch(opts);
    } catch (const core::ExitRequest& e) {
      msg = e.what();
    }
    // The job writes kind and host into the shared context. They are cleared here so that a test
    // calling go several times starts each call without them.
    bridge::ctx().JOB = Json::object();
    return {out.text(), msg};
  }
  std::string states() {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    std::string s;
    for (const auto& r : db.query("SELECT substr(url, 19) || ':' || state FROM urls ORDER BY url"))
      s += std::get<std::string>(r[0]) + " ";
    return s;
  }
};

// q1 and q2 end as queued in every case because they are held and then released; q2 started as
// fetching, so that state counts as waiting too. In the second case the stored agent oldbot is not
// a known key and becomes vekrabot. In the third, the asked 10 a second is cut to 3.
TEST(Refetch, TheChosenUrlsAreFetchedAndTheRestWaitsAgain) {
  struct Case {
    const char* name;
    Json opts;
    const char* agent;
    const char* step;
    const char* args;
    long refetched;
    const char* states;
  } cases[] = {
      {"failed by default", Json::object(), "googlebot", "re-crawling 2 URLs of https://site.test/ (failed)",
       "--rps 2.0 --agent googlebot --resume --no-discover", 2,
       "f1:fetched f2:fetched n1:fetched q1:queued q2:queued s1:fetched s2:fetched s3:fetched "},
      {"5xx answers, extra addresses ignored",
       {{"which", "5xx"}, {"url", {"https://site.test/n1"}}},
       "oldbot",
       "re-crawling 2 URLs of https://site.test/ (5xx)",
       "--rps 2.0 --agent vekrabot --resume --no-discover",
       2,
       "f1:failed f2:failed n1:fetched q1:queued q2:queued s1:fetched s2:fetched s3:fetched "},
      {"4xx answers at a capped rate",
       {{"which", "4xx"}, {"rps", 10.0}},
       "googlebot",
       "re-crawling 1 URLs of https://site.test/ (4xx)",
       "--rps 3.0 --agent googlebot --resume --no-discover",
       1,
       "f1:failed f2:failed n1:fetched q1:queued q2:queued s1:fetched s2:fetched s3:fetched "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Refetch r("refetch-which", c.agent);
    auto [out, msg] = r.go(c.opts);
    ASSERT_EQ(msg, "") << out;
    EXPECT_EQ(out.rfind(std::string("STEP 1/3 ") + c.step + "\n", 0), 0u) << out;
    EXPECT_TRUE(has(out, "  args: https://site.test/ " + r.run.string() + " " + c.args + "\n")) << out;
    EXPECT_TRUE(has(out, "\"kind\": \"refetch\", \"host\": \"site.test\"}")) << out;  // job.json while it crawls
    EXPECT_TRUE(has(out, "STEP 2/3 running the checks on the stored crawl\n")) << out;
    EXPECT_TRUE(has(out, "\nRESULT {\"run\": \"site-20240101-0101\", \"host\": \"site.test\", \"refetched\": " +
                             std::to_string(c.refetched) + "}\n"))
        << out;
    EXPECT_EQ(r.states(), c.states);
    EXPECT_FALSE(fs::exists(r.run / "job.json"));
  }
}

// The rps option wins over the stored setting, and 2 is the last resort. The upper bound depends
// on --own-site in the stored job_args: 80 asked becomes 50 on an own site, while a kept 40
// becomes 3 elsewhere. The text fast is no number, so it gives 2.
TEST(Refetch, TheCrawlKeepsItsPace) {
  const char* own = R"(["https://site.test/", "--own-site", "--rps", "40"])";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    Json opts;
    const char* args;
  } cases[] = {
      {"an own-site crawl at its own pace", {{"rps", "40.0"}, {"job_args", own}}, Json::object(), "--rps 40.0"},
      {"an own-site crawl at a named pace", {{"rps", "40.0"}, {"job_args", own}}, {{"rps", 10.0}}, "--rps 10.0"},
      {"an own-site crawl asked above its bound", {{"rps", "40.0"}, {"job_args", own}}, {{"rps", 80.0}}, "--rps 50.0"},
      {"another's site at its kept pace", {{"rps", "1.5"}}, Json::object(), "--rps 1.5"},
      {"another's site above the limit", {{"rps", "40.0"}}, Json::object(), "--rps 3.0"},
      {"an unreadable kept pace", {{"rps", "fast"}}, Json::object(), "--rps 2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Refetch r("refetch-pace");
    {
      auto db = core::sqlite::open_rw((r.run / "crawl.sqlite").string(), false);
      for (const auto& [k, v] : c.settings) db.run("INSERT OR REPLACE INTO settings VALUES(?, ?)", k, v);
    }
    auto [out, msg] = r.go(c.opts);
    ASSERT_EQ(msg, "") << out;
    EXPECT_TRUE(has(out, std::string(c.args) + " --agent googlebot --resume --no-discover\n")) << out;
  }
}

TEST(Refetch, AListCountsEachAddressOnceAndResetsWhatItQueues) {
  Refetch r("refetch-list");
  fs::path list = r.run.parent_path() / "list.txt";
  core::fs::write_atomic(list, "https://site.test/n1\n  https://site.test/never-seen \n\nhttps://site.test/f1\n");
  // Stop the stand-in before it fetches, to see what the job queued.
  EnvVar crawler("VEKRA_STANDIN_VEKRA_CRAWL",
                 R"([["args"], ["sql", 1, "CREATE TABLE seen AS SELECT url, state, tries, reason FROM urls"]])");
  // The value list is none of the built-in choices, so the addresses come from the url option and
  // then from the file: f1 twice, then n1, never-seen and f1 again. Surrounding spaces and the
  // blank line are dropped and repeats are ignored, which leaves three.
  auto [out, msg] = r.go({{"which", "list"},
                          {"url", {"https://site.test/f1", "https://site.test/f1"}},
                          {"urls", list.string()},
                          {"rps", 0.0}});
  ASSERT_EQ(msg, "") << out;
  EXPECT_TRUE(has(out, "STEP 1/3 re-crawling 3 URLs of https://site.test/ (list)\n")) << out;
  // A rate of 0 is still a number, so it replaces the default of 2 and is then raised to 0.1.
  EXPECT_TRUE(has(out, "--rps 0.1 --agent googlebot --resume --no-discover\n")) << out;
  EXPECT_TRUE(has(out, "\"refetched\": 3}")) << out;
  auto db = core::sqlite::open_ro((r.run / "crawl.sqlite").string());
  auto seen = [&](const std::string& tail) {
    return db
        .scalar<std::string>("SELECT state || '|' || tries || '|' || coalesce(reason, '-') FROM seen WHERE url=?",
                             "https://site.test/" + tail)
        .value_or("");
  };
  // The table seen was copied while the crawler ran. The chosen URLs have lost their old tries and
  // reason, f2 was not chosen and keeps both, and the waiting ones are held at that moment.
  EXPECT_EQ(seen("f1"), "queued|0|-");
  EXPECT_EQ(seen("n1"), "queued|0|-");
  EXPECT_EQ(seen("f2"), "failed|3|timeout");
  EXPECT_EQ(seen("q1"), "held|0|-");
  EXPECT_EQ(seen("q2"), "held|0|-");
  // The page's links are recorded afresh when it is fetched again.
  EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM links WHERE src='https://site.test/n1'"), 0);
  EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM links WHERE src='https://site.test/s1'"), 1);
  EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM urls WHERE state='held'"), 0);
}

TEST(Refetch, RefusalsLeaveTheCrawlAsItWas) {
  Refetch r("refetch-refused");
  const std::string before = r.states();
  fs::path empty = r.run.parent_path() / "empty.txt";
  core::fs::write_atomic(empty, "\n  \n");
  EXPECT_EQ(r.go({{"which", "list"}, {"urls", empty.string()}}).second, "no URL to re-crawl");
  EXPECT_EQ(r.go({{"run", "../elsewhere/nothing-here"}}).second, "no such crawl: ../elsewhere/nothing-here");
  // Its own job still runs.
  core::fs::write_atomic(r.run / "job.json", core::json::dumps({{"pid", ::getpid()}, {"started", core::time::now()}}));
  // The file carries this test's own pid, so the job looks alive. The refusal is thrown before the
  // try block that removes job.json on failure, so the running job keeps its file.
  EXPECT_EQ(r.go({}).second, "This crawl is running now: refetch its URLs once it has ended.");
  EXPECT_TRUE(fs::exists(r.run / "job.json"));
  fs::remove(r.run / "job.json");
  // Another crawl of the site runs.
  job_folder("site-20240202-0202", {{"host", "www.site.test"}});
  EXPECT_EQ(r.go({}).second,
            "A crawl of site.test is running now: Vekra never crawls one site twice at once. Refetch once it ends.");
  EXPECT_EQ(r.states(), before);
}

TEST(Refetch, AFailedCrawlerKeepsTheHeldUrlsForALaterResume) {
  Refetch r("refetch-failed");
  EnvVar crawler("VEKRA_STANDIN_VEKRA_CRAWL", R"([["print", "disk full"], ["exit", 3]])");
  auto [out, msg] = r.go({});
  EXPECT_EQ(msg, "vekra_crawl stopped with exit code 3: disk full");
  EXPECT_FALSE(has(out, "RESULT"));
  // Holding and queueing were committed before the crawler started, and its exit code throws past
  // the release step. So f1 and f2 stay queued and q1 and q2 stay held, while the catch block
  // still removes job.json.
  EXPECT_EQ(r.states(), "f1:queued f2:queued n1:fetched q1:held q2:held s1:fetched s2:fetched s3:fetched ");
  EXPECT_FALSE(fs::exists(r.run / "job.json"));
}

}  // namespace
