// The crawl command as a user starts it, against the loopback farm's site.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/bridge/orchestration/farm_crawl_test_support.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/base64.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"

namespace {

using core::Json;
using namespace orch_test;
namespace farm = vekra_test::farm;

// Finds the one crawl folder of the test, skipping names that begin with an underscore. Another
// count is recorded as a failure without ending the test, so the caller gets the first folder or,
// with none, an empty path.
fs::path only_folder() {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS))
    if (e.is_directory() && e.path().filename().string()[0] != '_') v.push_back(e.path());
  EXPECT_EQ(v.size(), 1u);
  return v.empty() ? fs::path() : v[0];
}

// The record of the job's result line.
Json result_of(const std::string& out) {
  // The leading line break ties the match to the start of a line, so a caller whose text may begin
  // with RESULT has to put one in front. The 8 added below is the length of that marker, line
  // break and blank included.
  const auto at = out.find("\nRESULT ");
  if (at == std::string::npos) return nullptr;
  const auto from = at + 8;
  return core::json::try_parse(out.substr(from, out.find('\n', from) - from));
}

// Starts a crawl job of a site of 60 pages at one URL a second and waits
// for its first stored response.
std::unique_ptr<core::process::Child> slow_crawl(const farm::Farm& site) {
  // The job gets its own process group so that a test can signal the engine and its crawler
  // together without hitting the test program.
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", site.https_url("site.test"), "--rps", "1"};
  o.env = job_env(site);
  o.new_group = true;
  o.stdout_to = core::process::Stream::Pipe;
  o.merge_stderr = true;
  auto job = std::make_unique<core::process::Child>(o);
  std::string line;
  bool fetching = false;
  // The lines read here are consumed: what a test collects afterwards holds only the later output,
  // so it cannot look there for the @RUN line.
  while (!fetching && job->read_line(line, 30) == core::process::Child::Read::Line)
    fetching = line.rfind("@URL", 0) == 0 || line.rfind("STEP 1/", 0) == 0;
  EXPECT_TRUE(fetching);
  // The crawl first probes the site at its pace, so wait for its first
  // stored response rather than for a fixed time.
  for (int i = 0; i < 300; ++i) {
    // With 300 rounds and a pause of 100 ms, the wait lasts about 30 seconds at the least before
    // the loop gives up. Giving up is not reported here, and the job is returned either way.
    bool stored = false;
    for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS)) {
      if (!e.is_directory() || !fs::exists(e.path() / "crawl.sqlite")) continue;
      // The file can exist before its tables do, or be busy while the crawler writes, so an error
      // only means "not yet" and the next round tries again.
      try {
        auto db = core::sqlite::open_ro((e.path() / "crawl.sqlite").string());
        stored = db.scalar<long>("SELECT count(*) FROM responses").value_or(0) >= 1;
      } catch (const std::exception&) {
      }
    }
    if (stored) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return job;
}

// Starts the real engine as a child process, so the command line, the crawler and the later stages
// are covered together, and then compares the printed lines with what the crawl folder holds.
TEST(CrawlFarm, ASmallSiteToItsResult) {
  Folders f("farm-crawl");
  farm::Farm site(vekra_test::fresh_dir("farm-crawl-site"));
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", site.https_url("site.test"), "--max", "20"};
  o.env = job_env(site);
  o.timeout = 120;
  o.new_group = true;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  fs::path run = only_folder();
  // rfind with position 0 tests a prefix: the @RUN line must be the very first output, ahead of
  // any step.
  EXPECT_EQ(r.out.rfind("@RUN " + run.filename().string() + "\n", 0), 0u) << r.out;
  // No --rps is given, so the 3 URL/s is the default pace, and the total of 3 steps follows from
  // rendering being off.
  EXPECT_NE(r.out.find("STEP 1/3 crawling " + site.https_url("site.test") + " at 3 URL/s, up to 20 URLs\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nRESULT {\"run\": \"" + run.filename().string() + "\""), std::string::npos) << r.out;
  // The result line gives the crawl's end state, not "running".
  const Json rec = result_of(r.out);
  EXPECT_EQ(rec.value("state", ""), "done") << r.out;
  // Only a stopped job has steps in its record; the stop test further down expects them there.
  EXPECT_FALSE(rec.contains("steps"));
  // The job file marks a crawl as running, so it has to be gone once the job has ended.
  EXPECT_FALSE(fs::exists(run / "job.json"));
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  EXPECT_GE(db.scalar<long>("SELECT count(*) FROM responses WHERE status=200").value_or(0), 3);
  // The stored arguments leave out the crawl command itself and keep the order typed, as a resumed
  // job reads its options from them.
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='job_args'"),
            "[\"" + site.https_url("site.test") + "\", \"--max\", \"20\"]");
  // The checks stage ran the check runner over the finished crawl.
  EXPECT_GT(db.scalar<long>("SELECT count(*) FROM checks_run").value_or(0), 0) << r.out;
  EXPECT_TRUE(fs::exists(run / "checks_summary.json")) << r.out;
  Json history = core::json::load_file((fs::path(bridge::ctx().DATA) / "memory.json").string());
  EXPECT_EQ(history["crawls"].size(), 1u);
}

// The crawl's log-file stage: the analysis of a log whose Googlebot lines
// come from an address on a test list and from one that is not.
TEST(CrawlFarm, TheLogFileStageCountsGooglebotFromItsPublishedAddresses) {
  Folders f("farm-crawl-log");
  farm::Farm site(vekra_test::fresh_dir("farm-crawl-log-site"));
  const fs::path lists = vekra_test::fresh_dir("farm-crawl-log-lists");
  // The /19 range spans the values 64 to 95 in the third place of the address. The first two log
  // lines have 66 there and count as verified; the third line names the same bot from elsewhere
  // and must not.
  core::fs::write_atomic(lists / "google-googlebot.json",
                         R"({"creationTime": "2025-01-01", "prefixes": [{"ipv4Prefix": "66.249.64.0/19"}]})");
  const fs::path log = vekra_test::fresh_dir("farm-crawl-log-file") / "access.log";
  const std::string ua = "\"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)\"\n";
  core::fs::write_atomic(log, "66.249.66.1 - - [01/Jan/2025:12:00:00 +0000] \"GET / HTTP/1.1\" 200 5 \"-\" " + ua +
                                  "66.249.66.1 - - [01/Jan/2025:12:00:09 +0000] \"GET / HTTP/1.1\" 200 5 \"-\" " + ua +
                                  "203.0.113.9 - - [01/Jan/2025:12:01:00 +0000] \"GET / HTTP/1.1\" 200 5 \"-\" " + ua);
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", site.https_url("site.test"), "--max", "5", "--log", log.string()};
  o.env = job_env(site);
  // Points the engine at the list written above, so the outcome does not depend on the currently
  // published ranges.
  o.env["VEKRA_RANGES_DIR"] = lists.string();
  o.timeout = 120;
  o.new_group = true;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const fs::path run = only_folder();
  // A missing file becomes the text null, which parses to a value that is no object. The assertion
  // below then fails with the job's output instead of a parse error.
  const Json doc = core::json::parse(core::fs::try_read(run / "logs.json").value_or("null"));
  ASSERT_TRUE(doc.is_object()) << r.out;
  EXPECT_EQ(doc["bots"][0]["name"], "Googlebot");
  EXPECT_EQ(doc["bots"][0]["verified"], 2);
  EXPECT_EQ(doc["bots"][0]["not_verified"], 1);
  // The first number for the URL is 2 although three lines name the bot, so it leaves out the
  // unverified one.
  EXPECT_EQ(doc["per_url"][site.https_url("site.test")]["Googlebot"][0], 2) << doc["per_url"].dump();
  EXPECT_NE(r.out.find("requests naming the 10 bots"), std::string::npos) << r.out;
}

// Covers both sides of the same-site guard: the second start is turned away while the first runs,
// and the first still ends in an orderly way when it is stopped.
TEST(CrawlFarm, ASecondCrawlOfTheSiteIsRefusedAndSigtermStopsTheFirst) {
  Folders f("farm-stop");
  farm::FarmOptions fo;
  fo.site_files = farm::generated_site("site.test", 60);
  farm::Farm site(vekra_test::fresh_dir("farm-stop-site"), fo);
  auto started = slow_crawl(site);
  core::process::Child& first = *started;
  std::string line;

  core::process::Options o;
  o.env = job_env(site);
  o.new_group = true;
  core::process::Options second = o;
  second.argv = {vekra_test::engine_bin(), "crawl", "https://www.site.test:" +
                                                        site.https_url("site.test").substr(
                                                            site.https_url("site.test").rfind(':') + 1)};
  second.stdout_to = core::process::Stream::Pipe;
  // The streams stay apart because the refusal is expected on the error stream.
  second.merge_stderr = false;
  second.timeout = 60;
  auto refused = core::process::run(second);
  // A refusal gives exit code 1, while a bad option, tested below, gives 2.
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("is running now: Vekra never crawls one site twice at once."), std::string::npos)
      << refused.err;

  // The signal goes to the whole group, so the engine and its crawler both receive it, as with a
  // stop from a terminal.
  core::process::signal_group(first.pid(), SIGTERM);
  // The output is read to its end before the wait: a child blocked on a full pipe would never
  // exit.
  std::string rest;
  while (first.read_line(line, 60) == core::process::Child::Read::Line) rest += line + "\n";
  EXPECT_EQ(first.wait(), 0) << rest;
  fs::path run = only_folder();
  EXPECT_FALSE(fs::exists(run / "job.json"));
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  EXPECT_GE(db.scalar<long>("SELECT count(*) FROM responses").value_or(0), 1);
  // A prefix test again, since more text may follow "by the user". The value_or keeps a missing
  // setting from matching.
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").value_or("").rfind("by the user", 0),
            0u);
  // The line break is added because the result line could be the first thing left to read.
  const Json rec = result_of("\n" + rest);
  EXPECT_EQ(rec.value("state", ""), "stopped") << rest;
  EXPECT_TRUE(rec.contains("steps")) << rest;
}

// A stop sent to the engine alone (kill PID, not its group) reaches its
// crawler too: the crawl ends at once, stopped by the user, instead of
// fetching on to the end of the site.
TEST(CrawlFarm, AStopSentToTheEngineAloneStopsItsCrawler) {
  Folders f("farm-stop-alone");
  farm::FarmOptions fo;
  fo.site_files = farm::generated_site("site.test", 60);
  farm::Farm site(vekra_test::fresh_dir("farm-stop-alone-site"), fo);
  auto job = slow_crawl(site);
  // Only the engine gets this signal. Its crawler has to learn of it from the engine, which hands
  // it a stop condition that reads the job's own stop counter.
  ASSERT_EQ(::kill(job->pid(), SIGTERM), 0);
  std::string line, rest;
  while (job->read_line(line, 60) == core::process::Child::Read::Line) rest += line + "\n";
  EXPECT_EQ(job->wait(), 0) << rest;
  fs::path run = only_folder();
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").value_or("").rfind("by the user", 0),
            0u);
  // The site has 60 pages, so fewer than 30 responses shows the crawl ended early, and the queued
  // URLs below show that work was left over.
  EXPECT_LT(db.scalar<long>("SELECT count(*) FROM responses").value_or(0), 30) << rest;
  EXPECT_GT(db.scalar<long>("SELECT count(*) FROM urls WHERE state='queued'").value_or(0), 0) << rest;
  EXPECT_EQ(result_of("\n" + rest).value("state", ""), "stopped") << rest;
}

// VEKRA_RUNS given relatively means the folder below the working folder the
// command was started in, for the job and for the crawler it starts (which
// runs in another working folder); Ctrl-C to the job's group is the user's
// stop: the crawl is saved and resumable.
TEST(CrawlFarm, ARelativeCrawlsFolderHoldsTheWholeCrawlAndCtrlCSavesIt) {
  Folders f("farm-relative");
  farm::FarmOptions fo;
  fo.site_files = farm::generated_site("site.test", 60);
  farm::Farm site(vekra_test::fresh_dir("farm-relative-site"), fo);
  const fs::path cwd = vekra_test::fresh_dir("farm-relative-cwd");
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", site.https_url("site.test"), "--rps", "2"};
  o.env = job_env(site);
  // Replaces the folder from job_env with a relative one. The crawl then lies outside the folder
  // known to this test program, which is why the search below uses cwd and not only_folder.
  o.env["VEKRA_RUNS"] = "my-runs";
  o.cwd = cwd.string();
  o.new_group = true;
  o.stdout_to = core::process::Stream::Pipe;
  o.merge_stderr = true;
  core::process::Child job(o);
  fs::path db_path;
  // Waits for at least two stored responses, for about 60 seconds at the least. Setting db_path is
  // what ends the loop.
  for (int i = 0; i < 600 && db_path.empty(); ++i) {
    std::error_code ec;
    // The folder does not exist until the job makes it. With the error code the iterator is then
    // simply empty, where the other form would throw.
    for (const auto& e : fs::directory_iterator(cwd / "my-runs", ec)) {
      if (!e.is_directory() || !fs::exists(e.path() / "crawl.sqlite")) continue;
      try {
        auto db = core::sqlite::open_ro((e.path() / "crawl.sqlite").string());
        if (db.scalar<long>("SELECT count(*) FROM responses").value_or(0) >= 2) db_path = e.path() / "crawl.sqlite";
      } catch (const std::exception&) {
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(db_path.empty()) << "no crawl database below the relative crawls folder";
  // A terminal sends Ctrl-C to the whole foreground group, so the crawler gets SIGINT directly as
  // well as through the engine.
  core::process::signal_group(job.pid(), SIGINT);
  std::string line, rest;
  while (job.read_line(line, 60) == core::process::Child::Read::Line) rest += line + "\n";
  EXPECT_EQ(job.wait(), 0) << rest;
  const fs::path run = db_path.parent_path();
  EXPECT_TRUE(fs::exists(run / "crawl.log")) << rest;
  // The page export is written for a stopped crawl too, so the user has something to read without
  // resuming.
  EXPECT_TRUE(fs::exists(run / "pages.csv")) << rest;
  auto db = core::sqlite::open_ro(db_path.string());
  EXPECT_EQ(db.scalar<std::string>("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='stopped'").value_or("").rfind("by the user", 0),
            0u);
  // A URL that was being fetched at the stop must not keep that state; together with the queued
  // ones checked next, this is what makes the crawl resumable.
  EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM urls WHERE state='fetching'"), 0);
  EXPECT_GT(db.scalar<long>("SELECT count(*) FROM urls WHERE state='queued'").value_or(0), 0);
}

// Bad options are refused before a run folder is made.
TEST(CrawlFarm, BadOptionsLeaveNoRunFolder) {
  Folders f("farm-bad-options");
  // The farm runs without nginx here, so the plain server_url is used in place of the https one.
  farm::Farm site(vekra_test::fresh_dir("farm-bad-options-site"), [] {
    farm::FarmOptions fo;
    fo.nginx = false;
    return fo;
  }());
  const std::string url = site.server_url("site.test");
  // Each pair breaks another rule: a pace that is no finite number, two limits below 0 and a URL
  // file that cannot be read.
  const std::vector<std::vector<std::string>> cases = {
      {"--rps", "nan"}, {"--max", "-5"}, {"--max-depth", "-3"}, {"--seeds", "/no/such/seeds.txt"}};
  for (const auto& extra : cases) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "crawl", url};
    o.argv.insert(o.argv.end(), extra.begin(), extra.end());
    o.env = job_env(site);
    o.timeout = 60;
    auto r = core::process::run(o);
    EXPECT_EQ(r.code, 2) << extra[0] << ": " << r.out << r.err;
    // The pace is printed with the first step, so its absence shows that the job never got as far
    // as crawling.
    EXPECT_EQ(r.out.find("URL/s"), std::string::npos) << r.out;
    // Counted anew after each case, so a folder left behind is reported with the option that
    // caused it.
    size_t folders = 0;
    for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS))
      if (e.is_directory() && e.path().filename().string()[0] != '_') ++folders;
    EXPECT_EQ(folders, 0u) << extra[0];
  }
}

}  // namespace

// A login written in the start URL is the site's Basic login: sent to the
// site, and nowhere in what the job prints or leaves in its crawl folder.
TEST(CrawlFarm, ALoginInTheStartUrlIsSentToTheSiteButNeverKeptOrShown) {
  Folders f("farm-login");
  farm::Farm site(vekra_test::fresh_dir("farm-login-site"));
  auto& s = site.server();
  s.on("/", farm::handlers::status(200, "<html><head><title>Home</title></head><body><a href=\"/a\">a</a></body></html>"));
  s.on("/a", farm::handlers::status(200, "<html><head><title>A</title></head><body>a</body></html>"));
  s.on("/robots.txt", farm::handlers::status(404, ""));
  const std::string password = "Pw7xQs3cret";
  const std::string plain = site.server_url("site.test", "/");
  const std::string start = "http://robin:" + password + "@" + plain.substr(7);
  // The Authorization header carries the login in this form. It can be turned back into the
  // password, so it must stay out of output and files just as the plain text must.
  const std::string basic = core::base64::encode("robin:" + password);
  FarmCrawl c = crawl_farm(site, start, "20", 120);
  ASSERT_EQ(c.result.code, 0) << c.result.out << c.result.err;
  ASSERT_FALSE(c.run.empty());
  for (const std::string& shown : {c.result.out, c.result.err}) {
    EXPECT_EQ(shown.find(password), std::string::npos) << shown;
    EXPECT_EQ(shown.find(basic), std::string::npos) << shown;
  }
  EXPECT_NE(c.result.out.find("STEP 1/3 crawling " + plain + " at "), std::string::npos) << c.result.out;
  // Reads each file below the crawl folder as raw bytes, the database included, so a copy in a
  // table that no query here asks for is found too.
  for (const auto& e : fs::recursive_directory_iterator(c.run)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = core::fs::try_read(e.path()).value_or("");
    EXPECT_EQ(bytes.find(password), std::string::npos) << e.path();
    EXPECT_EQ(bytes.find(basic), std::string::npos) << e.path();
  }
  auto db = core::sqlite::open_ro((c.run / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='start'"), plain);
  // The arguments are stored with the password masked and the user name kept, so the login is
  // still recognisable as one in the stored options.
  const auto args = db.scalar<std::string>("SELECT value FROM settings WHERE key='job_args'").value_or("");
  EXPECT_NE(args.find("robin:[masked]@"), std::string::npos) << args;
  for (const char* path : {"/", "/a"}) {
    const auto got = s.requests(path);
    ASSERT_FALSE(got.empty()) << path;
    // Holds for each recorded request, so the login has to travel with links found on the way and
    // not just with the start page.
    for (const auto& req : got) EXPECT_EQ(req.headers.get("authorization").value_or(""), "Basic " + basic) << path;
  }
  // The crawl's own robots.txt request has it; the extra requests after
  // the crawl read the site's stored access settings only.
  int robots_with_login = 0;
  for (const auto& req : s.requests("/robots.txt"))
    if (req.headers.get("authorization").value_or("") == "Basic " + basic) ++robots_with_login;
  EXPECT_GE(robots_with_login, 1);
}
