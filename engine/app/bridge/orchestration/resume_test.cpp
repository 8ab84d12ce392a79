// The resume job over small crawl folders, with the stand-in engine playing
// the crawler and the post-crawl modules.
#include <gtest/gtest.h>

#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/orchestration/stored_crawls.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/errors.h"
#include "tests/support/crawl_folders.h"

namespace {

using core::Json;
using namespace orch_test;
using vekra_test::CrawlFolder;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Resume {
  Folders f;
  EnvVar crawler, chat, disk;
  explicit Resume(const std::string& name)
      : f(name),
        crawler("VEKRA_STANDIN_VEKRA_CRAWL", R"([["args"], ["env", "VEKRA_LIVE"]])"),
        chat("VEKRA_NO_CHAT", "1"),
        disk("VEKRA_DISK_STOP_BYTES", "0") {}
  fs::path runs() const { return bridge::ctx().RUNS; }
  // Runs the job; the output, and the message it ended with ("" when none).
  std::pair<std::string, std::string> go(Json opts) {
    // opts is taken by value, so filling it in here does not change the caller's table of cases.
    opts["cmd"] = "resume";
    // A key the case left out is passed as an explicit null, and a key the case did set is kept.
    for (const char* k : {"rps", "agent", "changes"})
      if (!opts.contains(k)) opts[k] = nullptr;
    // Capturing starts before the job so that its first line is caught too; one test checks what
    // the output begins with.
    Capture out;
    std::string msg;
    // A refusal or a failed step arrives as core::ExitRequest and becomes the returned message.
    // Any other exception passes through and fails the test.
    try {
      bridge::job_resume(opts);
    } catch (const core::ExitRequest& e) {
      msg = e.what();
    }
    // The context is shared by the whole process, so the job's record is emptied here, after
    // success and refusal alike, before another job runs.
    bridge::ctx().JOB = Json::object();
    return {out.text(), msg};
  }
};

std::string setting(const fs::path& run, const std::string& key) {
  return bridge_test::setting(run.string(), key).value_or("<none>");
}

// Gives "state|reason" for one URL, for example "queued|" when there is no reason. The coalesce is
// needed because in SQL joining a NULL reason would make the whole text NULL. A URL without a row
// gives "".
std::string state_of(const fs::path& run, const std::string& url) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  return db.scalar<std::string>("SELECT state || '|' || coalesce(reason, '') FROM urls WHERE url=?", url).value_or("");
}

// The six ways a crawl can have ended, each resumed once.
TEST(Resume, EachEndStateDecidesCrawlerAndStages) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    // How many URLs are put in the queue. In these rows the crawler is expected exactly when this
    // is above 0, whatever stage the stop marker names.
    int queued;
    bool crawler;
    const char* step;     // the step line after "resuming the crawl of https://site.test/: "
    bool extra_requests;  // whether the post-crawl stages began before "checks"
    // Whether the data sources line is printed. In these rows it goes with the crawler: a resume
    // that starts at the extra requests or at the checks does not print it.
    bool data_sources;
  } cases[] = {
      {"stopped while crawling",
       {{"stopped", "by the user during crawling"}, {"stopped_stage", "crawling"}},
       2,
       true,
       "STEP 1/3 resuming the crawl of https://site.test/: 2 URLs still to fetch",
       true,
       true},
      {"stopped in a step, queue left",
       {{"stopped", "by the user during Lighthouse"}, {"stopped_stage", "Lighthouse"}},
       1,
       true,
       "STEP 1/3 resuming the crawl of https://site.test/: 1 URLs still to fetch",
       true,
       true},
      {"stopped in the checks, nothing queued",
       {{"stopped", "by the user during checks"}, {"stopped_stage", "checks"}},
       0,
       false,
       "STEP 1/3 resuming the crawl of https://site.test/: every URL is fetched; going on with the checks",
       false,
       false},
      {"stalled, nothing queued",
       {{"stalled", R"([{"step": "Lighthouse", "minutes": 20}, {"step": "extra requests", "minutes": 15}])"}},
       0,
       false,
       "STEP 1/3 resuming the crawl of https://site.test/: every URL is fetched; going on with the extra requests",
       true,
       false},
      {"stalled, queue left",
       {{"stalled", R"([{"step": "Lighthouse"}])"}},
       3,
       true,
       "STEP 1/3 resuming the crawl of https://site.test/: 3 URLs still to fetch",
       true,
       true},
      {"at the limit",
       {{"capped", "stopped at the page limit of 2"}},
       1,
       true,
       "STEP 1/3 resuming the crawl of https://site.test/: 1 URLs still to fetch",
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own fixture, so the same crawl folder name can be used again with fresh
    // settings and a fresh queue.
    Resume r("resume-states");
    CrawlFolder cf(r.runs(), "site-20240101-0101");
    cf.set("start", "https://site.test/").pages("https://site.test/", 2);
    for (const auto& [k, v] : c.settings) cf.set(k, v);
    // With queued at 0 the loop adds nothing, and the two pages stored above are all the crawl
    // has.
    for (int i = 0; i < c.queued; ++i) cf.url("https://site.test/q" + std::to_string(i), "html", "queued");
    cf.close();
    // The run is named with leading folders on purpose: the job must find the crawl under the runs
    // folder by the last part of the path, and report that short name in @RUN and RESULT.
    auto [out, msg] = r.go({{"run", "some/path/site-20240101-0101"}});
    ASSERT_EQ(msg, "") << out;
    // The added newline pins the end of the step line, so extra words after the count or the stage
    // would fail the case.
    EXPECT_TRUE(has(out, std::string(c.step) + "\n")) << out;
    // The 2 after @KEPT is the two pages stored before the resume; the queued URLs are not counted
    // in it.
    EXPECT_TRUE(has(out, "@RUN\tsite-20240101-0101\n@KEPT\t2\n")) << out;
    // Compares presence with the expected flag, so it also fails when the crawler starts in a case
    // that should skip it. No rate or agent is stored here, so the line shows the defaults, 3.0
    // and vekrabot.
    EXPECT_EQ(has(out, "args: https://site.test/ " + cf.dir.string() + " --rps 3.0 --agent vekrabot --resume\n"),
              c.crawler)
        << out;
    if (c.crawler) {
      EXPECT_TRUE(has(out, "  VEKRA_LIVE=1\n")) << out;
    }
    EXPECT_EQ(has(out, "vekra_fetch stand-in"), c.extra_requests) << out;
    EXPECT_EQ(has(out, "data sources: not part of this build yet"), c.data_sources) << out;
    // The checks are step 2 of 3 in all six cases, including those where step 1 fetched nothing.
    EXPECT_TRUE(has(out, "STEP 2/3 running the checks on the stored crawl\n")) << out;
    EXPECT_TRUE(has(out, "\nRESULT {\"run\": \"site-20240101-0101\"")) << out;
    // All five end markers must be gone, whichever of them the case had set; one left behind would
    // describe the earlier ending, not this one.
    for (const char* k : {"stopped", "stopped_stage", "checks_stopped", "stalled", "capped"})
      EXPECT_EQ(setting(cf.dir, k), "<none>") << k;
    EXPECT_NE(setting(cf.dir, "resumed_at"), "<none>");
    EXPECT_FALSE(fs::exists(cf.dir / "job.json"));
  }
}

TEST(Resume, ASampleIsCompletedAndCounted) {
  Resume r("resume-sample");
  CrawlFolder cf(r.runs(), "site-20240101-0101");
  cf.set("start", "https://site.test/").set("mode", "sample").set("sample", "3").set("links_done", "1");
  cf.set("sample_result", "{}").pages("https://site.test/", 1);
  // One transaction around the inserts spares SQLite a commit for each of more than 1,200 rows.
  cf.exec("BEGIN");
  for (int i = 0; i < 1234; ++i)
    cf.url("https://site.test/s" + std::to_string(i), "html", "skipped", nullptr, "sample");
  // Two URLs that are neither queued nor left out by the sample: one held, and one marked as being
  // fetched when the crawl ended. Both have to go back into the queue.
  cf.url("https://site.test/held", "html", "held").url("https://site.test/taken", "html", "fetching");
  cf.exec("COMMIT");
  cf.close();
  auto [out, msg] = r.go({{"run", "site-20240101-0101"}});
  ASSERT_EQ(msg, "") << out;
  // 1,234 left out by the sample, plus the held one and the half-fetched one, make 1,236. The step
  // line groups thousands with a comma.
  EXPECT_TRUE(has(out, ": 1,236 URLs still to fetch\n")) << out;
  EXPECT_EQ(setting(cf.dir, "mode"), "full");
  // Both settings describe the crawl as a sample, so they are dropped once the mode turns to full.
  EXPECT_EQ(setting(cf.dir, "links_done"), "<none>");
  EXPECT_EQ(setting(cf.dir, "sample_result"), "<none>");
  // The trace keeps the old sample size as the text it was stored as, and counts just the 1,234
  // URLs the sample had skipped, without the held and the half-fetched one.
  Json trace = core::json::parse(setting(cf.dir, "sample_completed"));
  EXPECT_EQ(trace["per_group"], "3");
  EXPECT_EQ(trace["queued_again"], 1234);
  // Going back into the queue also clears the reason "sample"; otherwise this would read
  // "queued|sample".
  EXPECT_EQ(state_of(cf.dir, "https://site.test/s7"), "queued|");
  EXPECT_EQ(state_of(cf.dir, "https://site.test/held"), "queued|");
  auto db = core::sqlite::open_ro((cf.dir / "crawl.sqlite").string());
  // The ledger sentence writes the number without a comma, unlike the step line.
  EXPECT_EQ(db.scalar<std::string>("SELECT reason FROM ledger_events WHERE state='queued'"),
            "Resume completes the sample: 1234 URLs it left out are fetched now");
}

// The arguments an own-site crawl was started with, as the crawl job keeps them.
constexpr const char* OWN_SITE_ARGS = R"(["https://site.test/", "--own-site", "--rps", "40"])";

TEST(Resume, RateAgentAndPageLimitReachTheCrawler) {
  // Three values are told apart: the rate asked for or stored, the rate handed to the crawler, and
  // the rate stored afterwards. A request for 10.0 is cut to 3.0, 0.01 is raised to 0.1, and 200.0
  // on an own-site crawl is cut to 50.0. Own-site is read from the stored job arguments, so a
  // stored 40.0 without them goes out as 3.0.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    Json opts;
    const char* args;        // the crawler's options before "--resume"
    // Rewritten in the rows whose options name a rate or an agent. Otherwise the setting stays as
    // it was: with a rate-limited site the crawler gets 0.5 while 2.0 remains stored, and a
    // missing setting stays missing.
    const char* stored_rps;  // the rps setting afterwards
    // Filled in the same rows that rewrite the stored rate. Naming an agent alone is enough, and
    // the row then records the rate in force, 3 per second.
    const char* ledger;      // the speed row ("" for none)
  } cases[] = {
      {"the site limited the rate",
       {{"rps", "2.0"}, {"access", R"({"code": "rate_limited"})"}},
       Json::object(),
       "--rps 0.5 --agent vekrabot",
       "2.0",
       ""},
      {"a rate above the limit",
       {{"rps", "2.0"}},
       {{"rps", 10.0}},
       "--rps 3.0 --agent vekrabot",
       "3.0",
       "3 per second, as vekrabot: Resume With Changes"},
      {"a rate below the floor",
       {},
       {{"rps", 0.01}},
       "--rps 0.1 --agent vekrabot",
       "0.1",
       "0.1 per second, as vekrabot: Resume With Changes"},
      {"a named rate beats the site's limit",
       {{"access", R"({"code": "rate_limited"})"}},
       {{"rps", 2.5}},
       "--rps 2.5 --agent vekrabot",
       "2.5",
       "2.5 per second, as vekrabot: Resume With Changes"},
      {"a stored agent no longer known",
       {{"agent", "oldbot"}},
       Json::object(),
       "--rps 3.0 --agent vekrabot",
       "<none>",
       ""},
      {"a named agent",
       {{"agent", "googlebot"}},
       {{"agent", "gptbot"}},
       "--rps 3.0 --agent gptbot",
       "3.0",
       "3 per second, as gptbot: Resume With Changes"},
      {"a stored page limit",
       {{"max_pages", "500"}},
       Json::object(),
       "--rps 3.0 --max 500 --agent vekrabot",
       "<none>",
       ""},
      {"a page limit of 0 from the changes",
       {{"max_pages", "500"}},
       {{"changes", R"({"max": 0})"}},
       "--rps 3.0 --max 0 --agent vekrabot",
       "<none>",
       ""},
      {"fetch with the browser",
       {{"fetch", "chrome"}},
       Json::object(),
       "--rps 3.0 --agent vekrabot --chrome",
       "<none>",
       ""},
      {"an own-site crawl keeps its pace",
       {{"rps", "40.0"}, {"job_args", OWN_SITE_ARGS}},
       Json::object(),
       "--rps 40.0 --agent vekrabot",
       "40.0",
       ""},
      {"an own-site crawl asked above its bound",
       {{"rps", "40.0"}, {"job_args", OWN_SITE_ARGS}},
       {{"rps", 200.0}},
       "--rps 50.0 --agent vekrabot",
       "50.0",
       "50 per second, as vekrabot: Resume With Changes"},
      {"a fast pace kept by a crawl of another's site",
       {{"rps", "40.0"}},
       Json::object(),
       "--rps 3.0 --agent vekrabot",
       "40.0",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Resume r("resume-rate");
    CrawlFolder cf(r.runs(), "site-20240101-0101");
    // One queued URL is needed for the crawler to start at all, and with it the "args:" line that
    // the case reads.
    cf.set("start", "https://site.test/").set("stopped_stage", "crawling").url("https://site.test/q", "html", "queued");
    for (const auto& [k, v] : c.settings) cf.set(k, v);
    cf.close();
    Json opts = c.opts;
    opts["run"] = "site-20240101-0101";
    auto [out, msg] = r.go(opts);
    ASSERT_EQ(msg, "") << out;
    // Matching from the rate up to "--resume" and the line end means that an unexpected option in
    // between fails the case, not just a missing one.
    EXPECT_TRUE(has(out, std::string(c.args) + " --resume\n")) << out;
    EXPECT_EQ(setting(cf.dir, "rps"), c.stored_rps);
    auto db = core::sqlite::open_ro((cf.dir / "crawl.sqlite").string());
    // No speed row reads as "", which is how the table writes a resume that changed neither rate
    // nor agent.
    EXPECT_EQ(db.scalar<std::string>("SELECT reason FROM ledger_events WHERE state='speed'").value_or(""), c.ledger);
  }
}

// A resume refused for what its command line asks leaves every marker, so
// the next resume still knows where the crawl stopped.
TEST(Resume, RefusalsChangeNothing) {
  // Each row is wrong in one way: an unknown agent, changes that do not parse to an object, or a
  // single value of the wrong type or spelling. The expected text is the whole message, because it
  // has to tell the user which option to correct.
  struct Case {
    const char* name;
    Json opts;
    const char* msg;
  } cases[] = {
      {"unknown agent", {{"agent", "Nobody"}}, "Unknown user agent: Nobody"},
      {"changes that are no object", {{"changes", "[1]"}}, "The changes could not be read."},
      {"changes that are no JSON", {{"changes", "{exclude"}}, "The changes could not be read."},
      {"a fetch mode in capitals", {{"changes", R"({"fetch": "Chrome"})"}}, "Fetch With: http or chrome"},
      {"a depth that is no number",
       {{"changes", R"({"max_depth": "deep"})"}},
       "Resume With Changes: max_depth must be a number, not \"deep\""},
      {"a skip that is no list",
       {{"changes", R"({"skip": "images"})"}},
       "Resume With Changes: skip must be a list of resource kinds"},
      {"a pattern that is no text",
       {{"changes", R"({"exclude": [3]})"}},
       "Exclude: every pattern must be a text, not 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Resume r("resume-refused");
    CrawlFolder cf(r.runs(), "site-20240101-0101");
    cf.set("start", "https://site.test/").set("stopped", "by the user during checks").set("stopped_stage", "checks");
    // The held URL is a probe for early writes. In the sample test above a resume turns such a URL
    // into a queued one, so finding it still held shows that the queue was not touched.
    cf.url("https://site.test/x", "html", "held").close();
    Json opts = c.opts;
    opts["run"] = "site-20240101-0101";
    auto [out, msg] = r.go(opts);
    EXPECT_EQ(msg, c.msg);
    // Empty output means the refusal came before any step line, so nothing announced a resume that
    // did not happen.
    EXPECT_EQ(out, "");
    EXPECT_EQ(setting(cf.dir, "stopped_stage"), "checks");
    EXPECT_EQ(state_of(cf.dir, "https://site.test/x"), "held|");
    // No job file may stay behind, since a crawl that seems to have a running job is itself
    // refused.
    EXPECT_FALSE(fs::exists(cf.dir / "job.json"));
  }
}

// A damaged database is refused before anything opens it for writing: the
// file stays byte for byte as it was, the crawler never starts, and the one
// sentence names the file and what to do.
TEST(Resume, ADamagedDatabaseIsRefusedAndLeftUnchanged) {
  // Each kind of damage brings its own way to harm the file and the words the message must contain
  // for it.
  for (const auto& d : vekra_test::db_damages()) {
    SCOPED_TRACE(d.name);
    Resume r("resume-damaged");
    CrawlFolder cf(r.runs(), "site-20240101-0101");
    cf.set("start", "https://site.test/").set("stopped_stage", "crawling");
    for (int i = 0; i < 200; ++i) cf.url("https://site.test/p" + std::to_string(i), "html", "done");
    // Closed before the damage is done, so that no open connection of the test can write to the
    // file afterwards.
    cf.close();
    const fs::path db = cf.dir / "crawl.sqlite";
    d.harm(db);
    // Read after the damage, so the later comparison is with the damaged bytes. A repair would
    // fail it just as a further loss would.
    const std::string before = core::fs::read_file(db);
    auto [out, msg] = r.go({{"run", "site-20240101-0101"}});
    // rfind with position 0 looks at the start alone, so this demands that the message begins with
    // the sentence and names the full path.
    EXPECT_EQ(msg.rfind("The crawl database " + db.string() + " is damaged (", 0), 0u) << msg;
    EXPECT_NE(msg.find(d.why), std::string::npos) << msg;
    EXPECT_TRUE(msg.ends_with(": crawl the site again, or put back a copy of its crawl folder.")) << msg;
    // The name of the error class is for programmers and must not reach the sentence the user
    // reads.
    EXPECT_EQ(msg.find("DatabaseError"), std::string::npos);
    EXPECT_FALSE(has(out, "args:")) << out;  // the crawler never started
    EXPECT_EQ(core::fs::read_file(db), before);
    // SQLite keeps a rollback journal beside the database while it writes; one left here would be
    // the trace of a write transaction.
    EXPECT_FALSE(fs::exists(cf.dir / "crawl.sqlite-journal"));
  }
}

// Every step of the Crawl menu that writes into a stored crawl (Resume, Run
// the Checks Again, a Re-Fetch, AI review) refuses a damaged one before it
// opens it: the same sentence, no job file, and the database byte for byte
// as it was.
TEST(Resume, EveryWritingStepRefusesADamagedCrawlAndLeavesItUnchanged) {
  // These jobs are called directly and not through Resume::go, which always runs a resume. Each
  // row therefore carries its complete options, with explicit nulls for what is not asked; just
  // the run is added later.
  struct Job {
    const char* name;
    void (*run)(const Json&);
    Json opts;
  } jobs[] = {
      {"resume",
       [](const Json& o) { bridge::job_resume(o); },
       {{"cmd", "resume"}, {"rps", nullptr}, {"agent", nullptr}, {"changes", nullptr}}},
      {"recheck",
       [](const Json& o) { bridge::job_recheck(o); },
       {{"cmd", "recheck"}, {"sources", false}, {"dataforseo", 0}}},
      {"refetch",
       [](const Json& o) { bridge::job_refetch(o); },
       {{"cmd", "refetch"}, {"which", "failed"}, {"urls", nullptr}, {"url", nullptr}, {"rps", nullptr}}},
      {"aireview", [](const Json& o) { bridge::job_aireview(o); }, {{"cmd", "aireview"}}},
  };
  // Every damage is tried with every job, each pair on a newly built folder, so one job cannot
  // profit from what another left.
  for (const auto& d : vekra_test::db_damages()) {
    for (const auto& j : jobs) {
      SCOPED_TRACE(std::string(d.name) + ", " + j.name);
      Resume r("damaged-writers");
      CrawlFolder cf(r.runs(), "site-20240101-0101");
      cf.set("start", "https://site.test/").set("stopped_stage", "checks");
      for (int i = 0; i < 200; ++i)
        cf.url("https://site.test/p" + std::to_string(i), "html", i % 9 ? "done" : "failed");
      cf.close();
      const fs::path db = cf.dir / "crawl.sqlite";
      d.harm(db);
      const std::string before = core::fs::read_file(db);
      Json opts = j.opts;
      opts["run"] = "site-20240101-0101";
      std::string msg;
      {
        // The inner block ends the capture before the expectations run, so their failure messages
        // are not swallowed with the job's output.
        Capture out;
        try {
          j.run(opts);
        } catch (const core::ExitRequest& e) {
          msg = e.what();
        }
      }
      // The same reset that Resume::go does, needed here because the job was called without it;
      // the next pair runs in this same process.
      bridge::ctx().JOB = Json::object();
      EXPECT_EQ(msg.rfind("The crawl database " + db.string() + " is damaged (", 0), 0u) << msg;
      EXPECT_TRUE(msg.ends_with(": crawl the site again, or put back a copy of its crawl folder.")) << msg;
      EXPECT_EQ(core::fs::read_file(db), before);
      EXPECT_FALSE(fs::exists(cf.dir / "crawl.sqlite-journal"));
      EXPECT_FALSE(fs::exists(cf.dir / "job.json"));
    }
  }
}

// The pattern opens a group that it does not close. The message has to quote it and then give the
// library's own explanation in brackets.
TEST(Resume, AnInvalidPatternIsRefusedWithTheLibrarysWords) {
  Resume r("resume-pattern");
  CrawlFolder(r.runs(), "site-20240101-0101")
      .set("start", "https://site.test/")
      .set("stopped_stage", "crawling")
      .close();
  auto [out, msg] = r.go({{"run", "site-20240101-0101"}, {"changes", R"({"include": ["/blog/(x"]})"}});
  EXPECT_EQ(msg.rfind("Include: this pattern is not a valid regular expression: /blog/(x (", 0), 0u) << msg;
  // Just the closing bracket is checked after the prefix, because the words inside come from the
  // regular expression library and can differ between platforms.
  EXPECT_EQ(msg.back(), ')');
  // A bad pattern counts as a refusal like the others, so the marker that says where to go on is
  // still there.
  EXPECT_EQ(setting(r.runs() / "site-20240101-0101", "stopped_stage"), "crawling");
}

TEST(Resume, RunningJobsAndAFullDiskRefuse) {
  {
    // One fixture serves all three refusals: the jobs of the first two folders must still count as
    // running when the third crawl is tried.
    Resume r("resume-running");
    CrawlFolder(r.runs(), "site-20240101-0101").set("start", "https://site.test/").job().close();
    EXPECT_EQ(r.go({{"run", "site-20240101-0101"}}).second, "This crawl is still running.");
    // Also a running job, but one that is saving what it fetched, which changes the advice from
    // "still running" to waiting for the save.
    CrawlFolder(r.runs(), "site-20240102-0101").set("start", "https://site.test/").job().saving().close();
    EXPECT_EQ(r.go({{"run", "site-20240102-0101"}}).second,
              "This crawl is still saving what it fetched. Resume it once it is saved.");
    CrawlFolder(r.runs(), "site-20240103-0101").set("start", "https://www.site.test/").close();
    EXPECT_EQ(r.go({{"run", "site-20240103-0101"}}).second,
              "A crawl of site.test is running now: Vekra never crawls one site twice at once. Resume this one when "
              "it ends.");
  }
  // The limit itself is allowed: 4.0 GB is refused and exactly 4.5 GB goes on. An empty message
  // means the resume ran through.
  struct Case {
    double free_gb;
    const char* msg;
  } cases[] = {
      {4.0,
       "Only 4.0 GB free on the disk: the crawl resumes with at least 4.5 GB free and stops safely below 3 GB. "
       "Free some space first, then Resume: everything it fetched is kept."},
      {4.5, ""},
  };
  for (const auto& c : cases) {
    // The fixture sets the stop size to 0, which would hide the limit under test, so the variable
    // is removed again right after.
    Resume r("resume-disk");
    ::unsetenv("VEKRA_DISK_STOP_BYTES");
    auto keep = bridge::free_space();
    // A gigabyte is 1e9 bytes here, so 4.5 becomes 4,500,000,000. The lambda holds a reference to
    // this round's case and must not stay installed beyond it.
    bridge::free_space() = [&](const std::string&) { return static_cast<unsigned long long>(c.free_gb * 1e9); };
    CrawlFolder(r.runs(), "site-20240101-0101")
        .set("start", "https://site.test/")
        .set("stopped_stage", "checks")
        .close();
    auto [out, msg] = r.go({{"run", "site-20240101-0101"}});
    // Put back as soon as the job is over, before the expectations, so that later tests see the
    // real function.
    bridge::free_space() = keep;
    EXPECT_EQ(msg, c.msg) << c.free_gb;
    // An empty expected message starts with the zero character and counts as false: the accepted
    // resume has cleared the marker, the refused one has kept it.
    EXPECT_EQ(setting(r.runs() / "site-20240101-0101", "stopped_stage"), c.msg[0] ? "checks" : "<none>");
  }
}

TEST(Resume, LeavingWhileCrawlingKeepsTheCrawlStopped) {
  Resume r("resume-quit");
  CrawlFolder cf(r.runs(), "site-20240101-0101");
  cf.set("start", "https://site.test/").set("stopped_stage", "crawling").url("https://site.test/q", "html", "queued");
  cf.close();
  // The shell's quitting marker for this job's process group.
  bridge::lead_group();
  // The file name carries the process group id, so it is built after lead_group(). The file is
  // empty: its presence is the whole signal.
  core::fs::write_atomic(fs::path(bridge::ctx().DATA) / ("quitting-" + std::to_string(::getpgrp())), "");
  auto [out, msg] = r.go({{"run", "site-20240101-0101"}});
  // Removed before the first ASSERT, which leaves the test at once when it fails and would leave
  // the marker in place.
  fs::remove(fs::path(bridge::ctx().DATA) / ("quitting-" + std::to_string(::getpgrp())));
  ASSERT_EQ(msg, "") << out;
  // Quitting is not an error: the message is empty and a RESULT line still follows the stop line
  // directly, with no checks in between.
  EXPECT_TRUE(has(out, "@STOPPED\tquit\nRESULT ")) << out;
  EXPECT_FALSE(has(out, "STEP 2/")) << out;
  // The stage must read "crawling" at the end, so that the next resume starts with the crawler
  // again.
  EXPECT_EQ(setting(cf.dir, "stopped_stage"), "crawling");
}

TEST(Resume, RenderingCountsAFourthStepOnlyFromTheStart) {
  // A fourth step needs both a render amount and a resume from the crawling stage. "0" and "off"
  // both mean no rendering, and "5" does not count when the crawl stopped in the checks.
  struct Case {
    const char* render;
    const char* stage;
    const char* first;
    bool memory_render;  // the render flag the memory governor keeps for the job
  } cases[] = {{"5", "crawling", "STEP 1/4 ", true},
               {"0", "crawling", "STEP 1/3 ", false},
               {"off", "crawling", "STEP 1/3 ", false},
               {"5", "checks", "STEP 1/3 ", false}};
  for (const auto& c : cases) {
    Resume r("resume-render");
    EnvVar render("VEKRA_STANDIN_VEKRA_RENDER", R"([["args"]])");
    CrawlFolder cf(r.runs(), "site-20240101-0101");
    // Nothing is queued in these folders, so the number of steps has to follow from the stored
    // stage and the render option, not from the queue.
    cf.set("start", "https://site.test/").set("stopped_stage", c.stage);
    cf.set("job_args", core::json::dumps(Json::array({"https://site.test/", "--render", c.render})));
    cf.close();
    auto [out, msg] = r.go({{"run", "site-20240101-0101"}});
    ASSERT_EQ(msg, "") << out;
    // The step line must be the very first output; position 0 leaves no room for anything before
    // it.
    EXPECT_EQ(out.rfind(c.first, 0), 0u) << c.render << " " << c.stage << "\n" << out;
    Json history = core::json::load_file((fs::path(bridge::ctx().DATA) / "memory.json").string());
    // ASSERT and not EXPECT, because the next line takes the last entry, which an empty list does
    // not have.
    ASSERT_FALSE(history["crawls"].empty());
    EXPECT_EQ(history["crawls"].back()["render"], c.memory_render) << c.render << " " << c.stage;
  }
}

TEST(Resume, AFailedCrawlerEndsTheJobWithoutItsStages) {
  Resume r("resume-crawler-fails");
  // Built after the fixture, so this script replaces the one set there: it prints a line and ends
  // with code 4.
  EnvVar crawler("VEKRA_STANDIN_VEKRA_CRAWL", R"([["print", "the disk is full"], ["exit", 4]])");
  CrawlFolder cf(r.runs(), "site-20240101-0101");
  cf.set("start", "https://site.test/").set("stopped_stage", "crawling").url("https://site.test/q", "html", "queued");
  cf.close();
  auto [out, msg] = r.go({{"run", "site-20240101-0101"}});
  // The message joins the exit code with the line the crawler printed, so the user sees the cause
  // and not just a number.
  EXPECT_EQ(msg, "vekra_crawl stopped with exit code 4: the disk is full");
  EXPECT_FALSE(has(out, "STEP 2/")) << out;
  EXPECT_FALSE(has(out, "RESULT")) << out;
  // The reset stays; the job file goes.
  EXPECT_EQ(setting(cf.dir, "stopped_stage"), "<none>");
  EXPECT_FALSE(fs::exists(cf.dir / "job.json"));
}

// A crawler ended by a full disk (its dictionary or bodies cut short at the
// finish) ends the job with one sentence that says what to do, not the
// crawler's raw error.
TEST(Resume, ACrawlerEndedByAFullDiskIsOneSentence) {
  Resume r("resume-crawler-disk");
  // Unlike the test before, the printed line carries the system's own "No space left on device".
  // The expected message shows neither the temporary file nor the exit code.
  EnvVar crawler("VEKRA_STANDIN_VEKRA_CRAWL",
                 R"([["print", "OSError: Cannot write /c/dict.zst.12.0.tmp: No space left on device"], ["exit", 1]])");
  CrawlFolder cf(r.runs(), "site-20240101-0101");
  cf.set("start", "https://site.test/").set("stopped_stage", "crawling").url("https://site.test/q", "html", "queued");
  cf.close();
  auto [out, msg] = r.go({{"run", "site-20240101-0101"}});
  EXPECT_EQ(msg, "The drive is full: free some room on it, then Resume the crawl: everything it fetched is kept.");
}

// ---- Changed rules over one queue ---------------------------------------------------------

TEST(ResumeChanges, TheRulesSetTheQueueAside) {
  // Each row applies one set of changes to the same eight queued URLs. Patterns are trimmed and
  // blank ones dropped, so "  " does not count as an include. Include, depth and query rules set
  // pages aside and leave resources alone: with max_depth 2 the page at depth 3 goes, while the
  // style sheet at depth 5 stays.
  struct Case {
    const char* changes;
    std::vector<std::pair<const char*, const char*>> states;  // url tail -> "state|reason"
    // All URLs set aside, including those not listed in states. The include row names one but
    // expects 3: tag/x, deep/page and list?page=2.
    long aside;
    const char* ledger;   // the names part of the ledger reason
    // The stored form differs from the request: -4 becomes 0, 1 becomes true and "" becomes false.
    // In the skip row "pdf" is replaced by "images", "fonts" is not kept, and "zip" stays although
    // the request does not mention it. A null leaves this unchecked.
    const char* options;  // crawl_options afterwards
    const char* before = R"({"exclude": [], "skip": ["zip"], "max_depth": 0})";
  } cases[] = {
      {R"({"exclude": ["/tag/"]})",
       {{"blog/a", "queued|"}, {"tag/x", "skipped|excluded (Resume With Changes)"}},
       1,
       "exclude",
       R"({"exclude": ["/tag/"], "skip": ["zip"], "max_depth": 0})"},
      {R"({"include": ["  ", " /blog/ "]})",
       {{"blog/a", "queued|"}, {"tag/x", "skipped|not included (Resume With Changes)"}, {"img/a.PNG", "queued|"}},
       3,
       "include",
       nullptr},
      {R"({"skip": ["images", "fonts"]})",
       {{"img/a.PNG", "skipped|a resource not crawled (Resume With Changes)"},
        {"img/b.jpg?v=2", "skipped|a resource not crawled (Resume With Changes)"},
        {"doc.pdf", "queued|"}},
       2,
       "skip",
       R"({"exclude": [], "skip": ["images", "zip"], "max_depth": 0})",
       R"({"exclude": [], "skip": ["pdf", "zip"], "max_depth": 0})"},
      {R"({"max_depth": 2})",
       {{"deep/page", "skipped|past the crawl depth limit (Resume With Changes)"}, {"deep/style.css", "queued|"}},
       1,
       "max_depth",
       nullptr},
      {R"({"max_depth": -4})",
       {{"deep/page", "queued|"}},
       0,
       "max_depth",
       R"({"exclude": [], "skip": ["zip"], "max_depth": 0})"},
      {R"({"drop_params": 1, "follow_nofollow": ""})",
       {{"list?page=2", "skipped|query string dropped (Resume With Changes)"}, {"blog/a", "queued|"}},
       1,
       "drop_params, follow_nofollow",
       R"({"exclude": [], "skip": ["zip"], "max_depth": 0, "drop_params": true, "follow_nofollow": false})"},
      // No changes at all: the crawl's own earlier rules still judge the queue.
      {"{}",
       {{"doc.pdf", "skipped|a resource not crawled (Resume With Changes)"}},
       1,
       "",
       nullptr,
       R"({"skip": ["pdf"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changes);
    // No job runs here, so the plain folders are enough; the changes are applied by calling
    // resume_changes directly.
    Folders f("resume-changes");
    CrawlFolder cf(bridge::ctx().RUNS, "site-20240101-0101");
    const std::string b = "https://site.test/";
    cf.set("crawl_options", c.before);
    // Written as SQL because the depth of each URL matters. The last row is already fetched and
    // lies at depth 9, past the limit of 2, to show that rules judge the queue and not finished
    // pages.
    cf.exec(
        "INSERT INTO urls(url, kind, depth, state) VALUES"
        "('" +
        b + "blog/a', 'html', 1, 'queued'), ('" + b +
        "tag/x', 'html', 1, 'queued'),"
        "('" +
        b + "img/a.PNG', 'resource', 2, 'queued'), ('" + b +
        "img/b.jpg?v=2', 'resource', 2, 'queued'),"
        "('" +
        b + "doc.pdf', 'resource', 1, 'queued'), ('" + b +
        "deep/page', 'html', 3, 'queued'),"
        "('" +
        b + "deep/style.css', 'resource', 5, 'queued'), ('" + b +
        "list?page=2', 'html', 1, 'queued'),"
        "('" +
        b + "done', 'html', 9, 'fetched')");
    cf.close();
    Capture out;
    Json ch = bridge::resume_changes(cf.dir.string(), std::string(c.changes));
    // The caller gets the changes back as they were sent, so max_depth is still -4 here although 0
    // is what gets stored.
    EXPECT_EQ(ch, core::json::parse(c.changes));
    for (const auto& [tail, want] : c.states) EXPECT_EQ(state_of(cf.dir, b + tail), want) << tail;
    EXPECT_EQ(state_of(cf.dir, b + "done"), "fetched|");
    auto db = core::sqlite::open_ro((cf.dir / "crawl.sqlite").string());
    // A settings row is written even when nothing was set aside or no rule was named; for "{}" the
    // names part is simply empty.
    EXPECT_EQ(
        db.scalar<std::string>("SELECT reason FROM ledger_events WHERE state='settings'"),
        "Resume With Changes: " + std::string(c.ledger) + "; " + std::to_string(c.aside) + " queued URLs set aside");
    // Counting by the reason's ending catches a URL set aside by mistake that the row's states do
    // not list.
    EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM urls WHERE reason LIKE '%(Resume With Changes)'"), c.aside);
    if (c.options) {
      EXPECT_EQ(setting(cf.dir, "crawl_options"), c.options);
    }
    // With nothing set aside no line is printed, although the ledger row above still exists.
    EXPECT_EQ(out.text(), c.aside ? "  Resume With Changes: " + std::to_string(c.aside) +
                                        " URLs in the queue set aside by the new settings\n"
                                  : "");
  }
}

TEST(ResumeChanges, StoredSettingsAndNoChanges) {
  Folders f("resume-changes-settings");
  CrawlFolder cf(bridge::ctx().RUNS, "site-20240101-0101");
  cf.url("https://site.test/q", "html", "queued").close();
  // No text and an empty text both mean no changes, and no options are stored. That differs from
  // "{}", which is a request and still judges the queue.
  for (std::optional<std::string> none : {std::optional<std::string>(), std::optional<std::string>("")}) {
    EXPECT_EQ(bridge::resume_changes(cf.dir.string(), none), Json::object());
    EXPECT_EQ(setting(cf.dir, "crawl_options"), "<none>");
  }
  // The fetch mode and the page limit go to settings of their own, with 12.7 cut to 12. The
  // unknown key "note" is not kept, so the stored options are an empty object.
  bridge::resume_changes(cf.dir.string(), std::string(R"({"fetch": "chrome", "max": 12.7, "note": 1})"));
  EXPECT_EQ(setting(cf.dir, "fetch"), "chrome");
  EXPECT_EQ(setting(cf.dir, "max_pages"), "12");
  EXPECT_EQ(setting(cf.dir, "crawl_options"), "{}");
  // A negative page limit is stored as 0, replacing the 12 from the call before.
  bridge::resume_changes(cf.dir.string(), std::string(R"({"max": -3})"));
  EXPECT_EQ(setting(cf.dir, "max_pages"), "0");
}

}  // namespace
