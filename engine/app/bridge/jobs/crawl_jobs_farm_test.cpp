// The crawl jobs as a user runs them, with the engine program against the
// loopback farm's site: a capped crawl resumed with changed rules, a
// running crawl listed and steered, and fixed pages fetched again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/bridge/base/names.h"
#include "app/bridge/orchestration/farm_crawl_test_support.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"

namespace {

using core::Json;
using namespace orch_test;
namespace farm = vekra_test::farm;

// Runs one engine command to its end and returns its exit code and output, with the environment
// that job_env builds for the farm. The arguments follow the program path in argv, while `input`
// arrives on standard input. Because the call blocks until the program ends, the steering test
// starts its long crawl as a Child instead and uses this only for the short commands sent beside
// it.
core::process::Result engine(const farm::Farm& f, std::vector<std::string> args, const std::string& input = "") {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = job_env(f);
  o.stdin_data = input;
  o.timeout = 120;
  o.new_group = true;
  return core::process::run(o);
}

// Parses the text between the first "RESULT " and the end of that line, or gives null when there
// is none. For "RESULT {}\n" the mark is at 0 and the newline at 9, so 9 - 0 - 7 = 2 characters
// are taken. Without a closing newline the length is huge and substr stops at the end of the
// output.
Json result_of(const std::string& out) {
  const auto at = out.find("RESULT ");
  if (at == std::string::npos) return nullptr;
  return core::json::try_parse(out.substr(at + 7, out.find('\n', at) - at - 7));
}

// An index page linking `pages` pages, then `tags` pages under /tag/, then
// the listed missing pages.
std::map<std::string, std::string> site(int pages, int tags, const std::vector<std::string>& missing = {}) {
  auto files = farm::generated_site("site.test", pages);
  std::string links;
  for (int i = 1; i <= pages; ++i) links += "<a href=\"/page-" + std::to_string(i) + ".html\">p</a>\n";
  for (int i = 1; i <= tags; ++i) {
    const std::string name = "tag/t" + std::to_string(i) + ".html";
    files[name] = "<!DOCTYPE html><html lang=\"en\"><head><title>Tag " + std::to_string(i) + "</title></head><body>t</body></html>";
    links += "<a href=\"/" + name + "\">t</a>\n";
  }
  // These get a link but no entry in `files`, so the crawl meets them as 404s until a test writes
  // the page into the site root.
  for (const auto& m : missing) links += "<a href=\"/" + m + "\">m</a>\n";
  // Replaces any index the generated site had, so the front page carries exactly the links
  // gathered here, with the tag pages after the ordinary ones.
  files["index.html"] = "<!DOCTYPE html><html lang=\"en\"><head><title>Site</title></head><body>" + links + "</body></html>";
  return files;
}

TEST(CrawlJobsFarm, ACappedCrawlResumedWithChangesSkipsWhatItExcludes) {
  Folders f("farm-resume");
  farm::FarmOptions fo;
  // The index links 24 + 6 = 30 pages, more than the cap of 20 below, so the first crawl has to
  // leave some unread.
  fo.site_files = site(24, 6);
  farm::Farm s(vekra_test::fresh_dir("farm-resume-site"), fo);
  auto first = crawl_farm(s, s.https_url("site.test"), "20", 120);
  ASSERT_EQ(first.result.code, 0) << first.result.out << first.result.err;
  const std::string name = first.run.filename().string();
  {
    auto db = core::sqlite::open_ro((first.run / "crawl.sqlite").string());
    // The resume needs tag pages that still wait; without them the new exclude rule would have
    // nothing to drop and the later counts would prove nothing.
    ASSERT_GT(db.scalar<long>("SELECT count(*) FROM urls WHERE url LIKE '%/tag/%' AND state IN ('held', 'queued')"), 0);
  }
  // A `max` of 0 lifts the cap, so the resumed crawl can empty its queue.
  auto r = engine(s, {"resume", name, "--changes", R"({"exclude":["/tag/"],"max":0})"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("STEP 1/3 resuming the crawl of " + s.https_url("site.test") + ": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("@RUN\t" + name + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("STEP 2/3 running the checks on the stored crawl"), std::string::npos) << r.out;
  EXPECT_EQ(result_of(r.out).value("state", ""), "done") << r.out;
  auto db = core::sqlite::open_ro((first.run / "crawl.sqlite").string());
  // Tag pages fetched before the resume may stay; those not fetched must carry the exclusion as
  // their reason.
  EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM urls WHERE url LIKE '%/tag/%' AND reason <> "
                            "'excluded (Resume With Changes)' AND state <> 'fetched'"),
            0);
  // Keeps the zero above from passing merely because no page was excluded.
  EXPECT_GT(db.scalar<long>("SELECT count(*) FROM urls WHERE reason='excluded (Resume With Changes)'"), 0);
  EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM urls WHERE state IN ('queued', 'held')"), 0);
  // The last ordinary page was read, and the resume left one response for it, not two.
  EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM responses WHERE url LIKE '%/page-24.html'"), 1);
  // No value at all is expected here: finishing the crawl clears the mark that it stopped at its
  // cap.
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='capped'"), std::nullopt);
  EXPECT_FALSE(fs::exists(first.run / "job.json"));
}

TEST(CrawlJobsFarm, ARunningCrawlIsListedAndSteered) {
  Folders f("farm-steer");
  farm::FarmOptions fo;
  // At one request a second, these 80 linked pages keep the crawl busy for over a minute, long
  // enough to list and steer it while it runs.
  fo.site_files = site(60, 20);
  farm::Farm s(vekra_test::fresh_dir("farm-steer-site"), fo);
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", s.https_url("site.test"), "--rps", "1"};
  o.env = job_env(s);
  // The child leads its own process group, so its process number is also the group's number. The
  // pgid check and the group signal below both rely on that.
  o.new_group = true;
  o.stdout_to = core::process::Stream::Pipe;
  o.merge_stderr = true;
  core::process::Child job(o);
  std::string line, name;
  // Reads until the line that names the run; the name starts after the five characters of "@RUN ".
  // If the output ends or stalls first, the name stays empty and the assertion below stops the
  // test.
  while (name.empty() && job.read_line(line, 30) == core::process::Child::Read::Line)
    if (line.rfind("@RUN ", 0) == 0) name = line.substr(5);
  ASSERT_FALSE(name.empty());
  // The job file is written once the run is named; wait for it.
  for (int i = 0; i < 100 && !fs::exists(fs::path(bridge::ctx().RUNS) / name / "crawl.sqlite"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  auto listed = engine(s, {"running"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  Json jobs = core::json::parse(listed.out);
  ASSERT_EQ(jobs.size(), 1u) << listed.out;
  EXPECT_EQ(jobs[0]["run"], name);
  EXPECT_EQ(jobs[0]["host"], bridge::host_of(s.https_url("site.test")));
  EXPECT_EQ(jobs[0]["kind"], "crawl");
  EXPECT_EQ(jobs[0]["pgid"], job.pid());

  // The pattern to exclude travels on standard input, not among the arguments.
  auto ctl = engine(s, {"crawlctl", "exclude", name}, "/tag/");
  ASSERT_EQ(ctl.code, 0) << ctl.err;
  // This answer says only that the command was accepted; the @CTL line awaited below shows that
  // the running crawl took it up.
  EXPECT_EQ(ctl.out, "{\"ok\": true}\n");
  bool applied = false;
  while (!applied && job.read_line(line, 60) == core::process::Child::Read::Line)
    applied = line.rfind("@CTL\texclude\t/tag/\t", 0) == 0;
  EXPECT_TRUE(applied);
  core::process::signal_group(job.pid(), SIGTERM);
  // Empties the pipe until the crawl closes it, since a child blocked on a full pipe could not
  // finish and wait would hang.
  while (job.read_line(line, 60) == core::process::Child::Read::Line) {
  }
  // A crawl stopped by SIGTERM still ends with code 0.
  EXPECT_EQ(job.wait(), 0);
}

TEST(CrawlJobsFarm, FixedPagesAreFetchedAgain) {
  Folders f("farm-refetch");
  farm::FarmOptions fo;
  // Both fix pages are linked but not there, which gives the two 404 responses that the refetch
  // has to pick.
  fo.site_files = site(3, 0, {"fix-1.html", "fix-2.html"});
  farm::Farm s(vekra_test::fresh_dir("farm-refetch-site"), fo);
  auto first = crawl_farm(s, s.https_url("site.test"), "0", 120);
  ASSERT_EQ(first.result.code, 0) << first.result.out << first.result.err;
  {
    auto db = core::sqlite::open_ro((first.run / "crawl.sqlite").string());
    ASSERT_EQ(db.scalar<long>("SELECT count(*) FROM responses WHERE status=404 AND url LIKE '%/fix-%'"), 2);
  }
  for (const char* page : {"fix-1.html", "fix-2.html"})
    core::fs::write_atomic(s.site_root("site.test") / page, "<!DOCTYPE html><html><head><title>Fixed</title></head><body>ok</body></html>");
  auto r = engine(s, {"refetch", first.run.filename().string(), "--which", "4xx"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("STEP 1/3 re-crawling 2 URLs of "), std::string::npos) << r.out;
  // Only the two 4xx pages count as refetched; the index and the three ordinary pages are left
  // out.
  EXPECT_EQ(result_of(r.out).value("refetched", 0), 2) << r.out;
  auto db = core::sqlite::open_ro((first.run / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM responses WHERE status=200 AND url LIKE '%/fix-%'"), 2);
  EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM urls WHERE state='held'"), 0);
  EXPECT_FALSE(fs::exists(first.run / "job.json"));
}

// An own-site crawl keeps the pace it was started at when it is resumed and
// when its pages are fetched again: the crawler is given it and stores it.
TEST(CrawlJobsFarm, AnOwnSiteCrawlResumesAndRefetchesAtItsPace) {
  Folders f("farm-own-pace");
  farm::FarmOptions fo;
  fo.site_files = site(12, 0, {"fix-1.html"});
  farm::Farm s(vekra_test::fresh_dir("farm-own-pace-site"), fo);
  // engine() returns only the process result, not the run folder, so the folder is looked up
  // below.
  auto first = engine(s, {"crawl", s.https_url("site.test"), "--own-site", "--rps", "40", "--max", "4"});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  fs::path run;
  // Skips folders whose name starts with an underscore. A later match would replace an earlier
  // one, so this relies on the test having made a single crawl.
  for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS))
    if (e.is_directory() && e.path().filename().string()[0] != '_') run = e.path();
  ASSERT_FALSE(run.empty());
  // Opens the database anew on each call, so it reads what the latest job stored; a missing
  // setting gives "", which fails the comparison.
  auto rps = [&] {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    return db.scalar<std::string>("SELECT value FROM settings WHERE key='rps'").value_or("");
  };
  ASSERT_EQ(rps(), "40.0");
  // The crawl stopped at its page limit; the same pace takes it to the end.
  auto r = engine(s, {"resume", run.filename().string(), "--changes", R"({"max":0})"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(result_of(r.out).value("state", ""), "done") << r.out;
  // The changes named only `max`, so the pace has to come from the stored crawl.
  EXPECT_EQ(rps(), "40.0");
  {
    // The crawler was set to the pace it stored, so the resumed part ran at it.
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM urls WHERE state IN ('queued', 'held')"), 0);
    // The refetch below needs this 404, which also shows that the resumed crawl got as far as the
    // last link.
    ASSERT_EQ(db.scalar<long>("SELECT count(*) FROM responses WHERE status=404 AND url LIKE '%/fix-1.html'"), 1);
  }
  core::fs::write_atomic(s.site_root("site.test") / "fix-1.html",
                         "<!DOCTYPE html><html><head><title>Fixed</title></head><body>ok</body></html>");
  auto again = engine(s, {"refetch", run.filename().string(), "--which", "4xx"});
  ASSERT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_EQ(result_of(again.out).value("refetched", 0), 1) << again.out;
  EXPECT_EQ(rps(), "40.0");
}

}  // namespace
