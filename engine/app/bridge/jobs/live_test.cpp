// Running jobs, live control records and the image sample, over small
// crawl folders.
#include <gtest/gtest.h>

#include <set>

#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/crawl_folders.h"

namespace {

using core::Json;
using namespace orch_test;
using vekra_test::CrawlFolder;

// ---- Running jobs ----------------------------------------------------------------------------

TEST(Running, EachLiveJobOnceInNameOrder) {
  // Every job here is told apart by its folder name, and the clock, command line and liveness
  // checks that matter are either fixed in job.json or passed in as the two lambdas, so no real
  // process is needed.
  Folders f("running-list");
  const fs::path runs = bridge::ctx().RUNS;
  fs::create_directories(runs / ".hidden");
  fs::create_directories(runs / "_screamingfrog");
  // Neither of these two folders appears in the expected list, although each is given a host: a
  // leading dot or underscore keeps a folder out of the answer.
  job_folder(".hidden", {{"host", "h.test"}});
  job_folder("_screamingfrog", {{"host", "h.test"}});
  // No host in job.json: the crawl's start, else the name without its stamp.
  CrawlFolder(runs, "b-20240101-0101").set("start", "https://WWW.B.test:8443/").job(4242, 4242).close();
  // This job gives only a pid, and the expected row fills in the rest: pgid falls back to 4343,
  // kind to "crawl", and the host to "shop", the name without its stamp.
  job_folder("shop-20240101-0101", {{"pid", 4343}});
  // The word "scheduler" in job.json is enough for scheduled to be true, since the fake ps answers
  // only "x" for 4141.
  job_folder("a-20240101-0101", {{"host", "a.test"}, {"kind", "resume"}, {"by", "scheduler"}, {"pgid", 4141}});
  // The pid 999 never shows up in the list of pids asked for, so a dead job is dropped before its
  // command line is looked up.
  job_folder("dead-20240101-0101", {{"pid", 999}, {"host", "dead.test"}});
  job_folder("c-20240101-0101", {{"host", "c.test"}, {"pid", 4444}, {"kind", "refetch"}});
  fs::create_directories(runs / "nojob-20240101-0101");
  // A folder without job.json and one whose job.json does not parse are both passed over; neither
  // may make the whole list fail.
  fs::create_directories(runs / "broken-20240101-0101");
  core::fs::write_atomic(runs / "broken-20240101-0101" / "job.json", "{not json");
  // A crawl that the crawler holds locked: the start comes from open_start.
  CrawlFolder locked(runs, "d-20240101-0101");
  locked.set("start", "https://locked.test/").job(4545, 4545).close();
  // The two starts differ, so the expected host ledger.test shows that the ledger was read and not
  // the locked database.
  core::fs::write_atomic(runs / "d-20240101-0101" / "ledger.json", R"({"start": "https://ledger.test/"})");
  // The holder lives until the end of the test, so the lock also covers the second call below,
  // made for Windows.
  auto holder = core::sqlite::open_rw((runs / "d-20240101-0101" / "crawl.sqlite").string());
  holder.exec("BEGIN EXCLUSIVE");

  std::vector<long> asked;
  // Stands in for the process list and notes each pid it is asked about. Only 4343 gets a command
  // line with "scheduled" in it, which is what makes the shop job scheduled.
  auto ps = [&](long pid) {
    asked.push_back(pid);
    return pid == 4343 ? std::string("/usr/bin/vekra-engine crawl https://shop.test/ scheduled\n") : std::string("x\n");
  };
  // The check receives the path of the job folder, not a pid, and calls every job alive unless its
  // folder name begins with "dead".
  auto alive = [](const std::string& d) { return fs::path(d).filename().string().rfind("dead", 0) != 0; };
  Json want = core::json::parse(R"([
    {"run": "a-20240101-0101", "host": "a.test", "pgid": 4141, "scheduled": true, "kind": "resume"},
    {"run": "b-20240101-0101", "host": "b.test:8443", "pgid": 4242, "scheduled": false, "kind": "crawl"},
    {"run": "c-20240101-0101", "host": "c.test", "pgid": 4444, "scheduled": false, "kind": "refetch"},
    {"run": "d-20240101-0101", "host": "ledger.test", "pgid": 4545, "scheduled": false, "kind": "crawl"},
    {"run": "shop-20240101-0101", "host": "shop", "pgid": 4343, "scheduled": true, "kind": "crawl"}])");
  EXPECT_EQ(bridge::running(vekra_paths::Os::Linux, ps, alive), want);
  // The pids follow the order of the folder names, not of the numbers: 4343 belongs to shop and
  // comes last. Job a is asked about too, although job.json already settles it.
  EXPECT_EQ(asked, (std::vector<long>{4141, 4242, 4444, 4545, 4343}));

  // Windows asks for no command line: only job.json says "scheduler".
  asked.clear();
  // Index 0 is job a and index 4 is shop, in name order. With no command line to read, shop loses
  // the mark it had in the Linux answer.
  Json win = bridge::running(vekra_paths::Os::Windows, ps, alive);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(win[0]["scheduled"].get<bool>());
  EXPECT_FALSE(win[4]["scheduled"].get<bool>());
}

TEST(Running, NothingRunsInAnEmptyFolderAndAMissingOneFails) {
  Folders f("running-empty");
  EXPECT_EQ(bridge::running(), Json::array());
  // An empty folder is a normal answer, but a folder that cannot be listed must not look like
  // "nothing runs".
  fs::remove_all(bridge::ctx().RUNS);
  EXPECT_THROW(bridge::running(), std::exception);
}

// ---- Live control --------------------------------------------------------------------------------

struct Control {
  // Declared first so that the test folders exist before the constructor body and run use the RUNS
  // path.
  Folders f;
  fs::path run;
  explicit Control(const std::string& name) : f(name) {
    CrawlFolder(bridge::ctx().RUNS, "site-20240101-0101").set("start", "https://site.test/").job().close();
    run = fs::path(bridge::ctx().RUNS) / "site-20240101-0101";
  }
  // A control file that is not there yet reads as empty text, so the first accepted request can be
  // compared like the later ones.
  std::string file() { return core::fs::try_read(run / "control.jsonl").value_or(""); }
};

// The rows share one crawl folder and run in order, so the control file grows from row to row. A
// refused row must leave it as it was, and an accepted one may only add to its end.
TEST(Crawlctl, RequestsAreCheckedThenAppendedAsOneAsciiLine) {
  Control c("crawlctl-table");
  // These sit on both sides of the length limit: 500 characters pass and 501 are refused.
  const std::string p500(500, 'a'), p501(501, 'a');
  struct Case {
    const char* action;
    std::string value;
    const char* error;    // nullptr: accepted
    const char* record;   // the line without its time
  } cases[] = {
      {"exclude", "  /tag/ \n", nullptr, R"({"do": "exclude", "pattern": "/tag/")"},
      {"exclude", "/caf\xc3\xa9/", nullptr, R"({"do": "exclude", "pattern": "/caf\u00e9/")"},
      {"exclude", p500, nullptr, nullptr},
      {"exclude", p501, "a pattern is needed", nullptr},
      {"exclude", "   ", "a pattern is needed", nullptr},
      {"exclude", "(", "not a valid regular expression: ", nullptr},
      {"skip", "css", nullptr, R"({"do": "skip", "kind": "css")"},
      {"skip", "Images", "unknown kind of resource", nullptr},
      {"sample", "images:0", nullptr, R"({"do": "sample", "kind": "images", "per": 0)"},
      {"sample", "images:25", nullptr, R"({"do": "sample", "kind": "images", "per": 25)"},
      {"sample", "images:7", "unknown sample", nullptr},
      {"sample", "images:05", "unknown sample", nullptr},
      {"sample", "images", "unknown sample", nullptr},
      {"sample", "css:5", "unknown sample", nullptr},
      {"pause", "", "unknown action", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.action) + " " + k.value.substr(0, 20));
    const std::string before = c.file();
    // The record is expected in the test's own crawl folder, so only the last part of the given
    // path picks the crawl and "../somewhere/" has no effect.
    Json a = bridge::crawlctl(k.action, "../somewhere/site-20240101-0101", k.value);
    const std::string after = c.file();
    if (k.error) {
      ASSERT_TRUE(a.contains("error")) << a;
      EXPECT_EQ(a.size(), 1u);
      // Compares only the beginning, because the refusal of "(" goes on after the colon with a
      // text that the table does not fix.
      EXPECT_EQ(a["error"].get<std::string>().rfind(k.error, 0), 0u) << a;
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_EQ(a, Json({{"ok", true}}));
    ASSERT_EQ(after.substr(0, before.size()), before);
    const std::string line = after.substr(before.size());
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The unsigned type matters: as a signed char, a byte such as 0xc3 would be negative and would
    // pass the comparison.
    for (unsigned char ch : line) EXPECT_LT(ch, 0x80);
    if (k.record) {
      // The table's records have no closing brace because the time follows as the last key on the
      // same line.
      EXPECT_EQ(line.rfind(std::string(k.record) + ", \"t\": ", 0), 0u) << line;
      Json rec = core::json::parse(line);
      EXPECT_TRUE(rec["t"].is_number_float());
    }
  }
}

TEST(Crawlctl, ACrawlMustExistAndRun) {
  Control c("crawlctl-running");
  EXPECT_EQ(bridge::crawlctl("exclude", "other-20240101-0101", "/x/"), Json({{"error", "no such crawl"}}));
  fs::remove(c.run / "job.json");
  // "pause" is an unknown action, yet the answer is that the crawl is not running: that check
  // comes before the action is looked at.
  EXPECT_EQ(bridge::crawlctl("pause", "site-20240101-0101", ""), Json({{"error", "this crawl is not running"}}));
  EXPECT_EQ(bridge::crawlctl("exclude", "..", "/x/"), Json({{"error", "no such crawl"}}));
  EXPECT_FALSE(fs::exists(c.run / "control.jsonl"));
}

TEST(Crawlctl, RequestsAtOnceLeaveWholeLines) {
  Control c("crawlctl-together");
  std::vector<std::unique_ptr<core::process::Child>> kids;
  const std::string pattern(400, 'z');
  // All sixteen processes are started before the first wait, so their appends can overlap. The
  // number makes each pattern unique, and at 403 characters at most it stays under the limit of
  // 500.
  for (int i = 0; i < 16; ++i) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "crawlctl", "exclude", "site-20240101-0101"};
    o.stdin_data = "/" + std::to_string(i) + pattern;
    o.stdout_to = core::process::Stream::Null;
    kids.push_back(std::make_unique<core::process::Child>(o));
  }
  for (auto& k : kids) EXPECT_EQ(k->wait(), 0);
  auto lines = core::text::split(c.file(), "\n");
  ASSERT_EQ(lines.size(), 17u);  // and the empty text after the last line end
  std::set<std::string> seen;
  for (size_t i = 0; i < 16; ++i) {
    // Two requests mixed into one line would fail to parse here, and a lost or doubled one would
    // leave fewer than sixteen patterns in the set.
    Json rec = core::json::parse(lines[i]);
    seen.insert(rec["pattern"].get<std::string>());
  }
  EXPECT_EQ(seen.size(), 16u);
}

// ---- Image sample ----------------------------------------------------------------------------------

struct Sample {
  Folders f;
  CrawlFolder cf;
  double at = 1000;
  explicit Sample(const std::string& name) : f(name), cf(bridge::ctx().RUNS, "site-20240101-0101") {}
  void page(const std::string& u, std::vector<std::string> refs) {
    // The time is raised before it is used, so the first page gets 1001 and each later page a
    // later time, in the order of the calls.
    cf.url(u, "html", "fetched").response(u, 200, "text/html", at += 1);
    // The addresses go into the SQL text as they are, so a test must not pass one that holds a
    // single quote.
    for (const auto& r : refs) cf.exec("INSERT INTO resources(page, url) VALUES('" + u + "', '" + r + "')");
  }
  Json ask() {
    // Closes the crawl folder before the bridge reads it, so pages have to be added before this
    // call.
    cf.close();
    return bridge::imgsample("site-20240101-0101", {.attempts = 3, .pause = 0.01, .busy_timeout = 0.05, .deadline = 5});
  }
};

std::vector<long> keeps(const Json& a) {
  std::vector<long> v;
  for (const auto& r : a["rows"]) v.push_back(r["keep"].get<long>());
  return v;
}

TEST(Imgsample, TheFiguresFollowTheCrawlersSample) {
  {
    Sample s("imgsample-none");
    // A page that answered 404 counts neither as a page nor as a group, but the seven rows are
    // still there, filled with zeros.
    s.cf.url("https://site.test/x", "html", "fetched").response("https://site.test/x", 404);
    Json a = s.ask();
    EXPECT_EQ(a["groups"], 0);
    EXPECT_EQ(a["pages"], 0);
    EXPECT_EQ(a["rows"].size(), 7u);
    EXPECT_EQ(keeps(a), (std::vector<long>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(a["at"].is_number_float());
  }
  {
    Sample s("imgsample-150");
    // One group of 150 pages with one image each makes keep equal to n in every row, as even the
    // largest step, 100, is below 150.
    for (int i = 0; i < 150; ++i) {
      std::string n = std::to_string(i);
      s.page("https://site.test/blog/post-" + n, {"https://site.test/img/p" + n + ".jpg"});
    }
    Json a = s.ask();
    EXPECT_EQ(a["groups"], 1);
    EXPECT_EQ(a["pages"], 150);
    EXPECT_EQ(keeps(a), (std::vector<long>{1, 3, 5, 10, 25, 50, 100}));
  }
  {
    Sample s("imgsample-mixed");
    // An image on the 3rd page of one group and the 1st of another counts from 1 on.
    s.page("https://site.test/a/1", {"https://site.test/x.png"});
    s.page("https://site.test/a/2", {"https://site.test/y.png"});
    s.page("https://site.test/a/3", {"https://site.test/shared.webp?v=1"});
    s.page("https://site.test/b/1", {"https://site.test/shared.webp?v=1", "https://site.test/style.css",
                                     "https://site.test/app.js"});
    s.cf.url("https://site.test/x.png", "resource", "fetched").url("https://site.test/shared.webp?v=1", "resource", "queued");
    Json a = s.ask();
    EXPECT_EQ(a["groups"], 2);
    // With one page per group, x.png and shared.webp are kept; y.png joins at three pages. The
    // stylesheet and the script are not counted, and the query after .webp does not hide the
    // image.
    Json one = a["rows"][0];
    EXPECT_EQ(one, Json({{"n", 1}, {"keep", 2}, {"got", 1}, {"left", 1}}));
    // Only x.png was fetched. The queued shared.webp counts as left, and so does y.png, which has
    // no row of its own among the addresses.
    EXPECT_EQ(a["rows"][1], Json({{"n", 3}, {"keep", 3}, {"got", 1}, {"left", 2}}));
  }
}

TEST(Imgsample, RefusalsAreAnswers) {
  Folders f("imgsample-refused");
  EXPECT_EQ(bridge::imgsample("nothing-20240101-0101"), Json({{"error", "no such crawl"}}));
  CrawlFolder cf(bridge::ctx().RUNS, "site-20240101-0101");
  // Without this table the query fails on every attempt, which stands for a database that stays
  // unreadable. The caller gets the busy answer and no exception.
  cf.exec("DROP TABLE resources");
  cf.close();
  // The deadline ends the attempts, whatever is left of the forty.
  Json a = bridge::imgsample("site-20240101-0101", {.attempts = 40, .pause = 0.02, .busy_timeout = 0.05, .deadline = 0.3});
  EXPECT_EQ(a, Json({{"error", "the crawl is busy writing: try again in a minute"}}));
}

}  // namespace
