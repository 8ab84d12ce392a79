/*
 * Checks how live jobs are picked out of the crawl folders, how the same-site guard chooses among
 * them, and how the crawl limit, the slot report and the memory judgement follow. Folders must
 * come first in a test: it points the runs and data folders at fresh directories and sets up the
 * context through which the helpers then write. job_folder fills in this process's pid unless the
 * test gives one, which makes the job a live one. Free memory is played through an environment
 * variable, so the slot tests do not depend on what the machine has free.
 */
#include <gtest/gtest.h>

#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/sqlite.h"

namespace {

using core::Json;
using namespace orch_test;

// Replaces the whole settings.json, so nothing from an earlier call remains.
void prefs(const Json& p) {
  core::fs::write_atomic(fs::path(bridge::ctx().DATA) / "settings.json", core::json::dumps({{"prefs", p}}));
}

TEST(RunningCrawls, ReadFromTheCrawlFolders) {
  Folders f("jobs");
  job_folder("b-site-20240101-0101", {{"host", "b.example.com"}, {"by", "scheduler"}, {"pgid", 0}});
  job_folder("a-20240101-0101", {});  // no kind, no host: from the database, else the run name
  // This job is live, but its kind is not one that crawl_jobs lists.
  job_folder("c-20240101-0101", {{"kind", "recheck"}, {"host", "c.example.com"}});
  job_folder("d-20240101-0101", {{"host", "d.example.com"}, {"pid", 999999999}});  // ended
  job_folder("_cache", {{"host", "x"}});
  // Named like a run, but no job.json can be read beneath a plain file.
  core::fs::write_atomic(fs::path(bridge::ctx().RUNS) / "e-20240101-0101", "a plain file");
  fs::path b = fs::path(bridge::ctx().RUNS) / "b-site-20240101-0101";
  core::fs::write_atomic(b / "memory.json", R"({"now_mb": 300, "peak_mb": 410, "render": true, "at": 1})");

  Json jobs = bridge::crawl_jobs();
  // Two of the six entries remain, ordered by name although b was made first.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]["run"], "a-20240101-0101");
  EXPECT_EQ(jobs[0]["host"], "a");
  EXPECT_EQ(jobs[0]["by"], "window");
  EXPECT_EQ(jobs[0]["kind"], "crawl");
  EXPECT_EQ(jobs[0]["pgid"], static_cast<long>(::getpid()));  // no pgid: the pid
  EXPECT_EQ(jobs[0]["mem_mb"], nullptr);
  EXPECT_EQ(jobs[0]["render"], nullptr);
  EXPECT_EQ(core::json::dumps(jobs[1]).find(R"("by": "scheduler")") != std::string::npos, true);
  EXPECT_EQ(jobs[1]["mem_mb"], 300);
  EXPECT_EQ(jobs[1]["peak_mb"], 410);

  // With a database, the host comes from the start URL.
  fs::path a = fs::path(bridge::ctx().RUNS) / "a-20240101-0101";
  // The database is added only now, because the checks above need the fallback to the run name.
  auto db = core::sqlite::open_rw((a / "crawl.sqlite").string(), true);
  db.exec("CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT)");
  db.run("INSERT INTO settings VALUES('start', 'https://WWW.Shop.Example:8443/x')");
  EXPECT_EQ(bridge::crawl_jobs()[0]["host"], "shop.example:8443");
}

TEST(RunningCrawls, SameSiteGuard) {
  Folders f("samesite");
  job_folder("example-20240101-0101", {{"host", "example.com"}, {"kind", "resume"}});
  job_folder("example-20240101-0102", {{"host", "www.example.com"}});
  job_folder("blog-20240101-0101", {{"host", "blog.example.com"}});
  job_folder("local-20240101-0101", {{"host", "localhost:8080"}});
  // `own` is the run left out of the search, and `want` is the name of the run found, or null.
  struct Case {
    const char* host;
    const char* own;
    Json want;
  } cases[] = {
      {"WWW.Example.com", "", "example-20240101-0101"},
      {"example.com", "example-20240101-0101", "example-20240101-0102"},
      {"example.com", "/some/runs/example-20240101-0101", "example-20240101-0102"},
      {"example.org", "", nullptr},
      {"localhost", "", nullptr},  // a port makes another site
      {"localhost:8080", "", "local-20240101-0101"},
      {"blog.example.com", "", "blog-20240101-0101"},
  };
  for (const auto& c : cases) {
    Json r = bridge::same_site_running(c.host, c.own);
    EXPECT_EQ(r.is_null() ? Json(nullptr) : r["run"], c.want) << c.host << " " << c.own;
  }
}

TEST(CrawlSlots, CrawlsAtOnce) {
  Folders f("atonce");
  struct Arg {
    Json arg;
    int want;
  } args[] = {{"3", 3}, {"9", 4}, {"0", 1}, {"-2", 1}, {" 2 ", 2}, {"many", 2}, {3, 3}};
  // The stored 4 differs from the default of 2, so "many" giving 2 shows that an unreadable
  // argument does not fall back to the preference.
  prefs({{"vekra-crawls-at-once", "4"}});
  for (const auto& a : args) EXPECT_EQ(bridge::crawls_at_once(a.arg), a.want) << a.arg;
  // Null and the number 0 count as unset, and "3.5" is not a whole number, so all three give the
  // default.
  struct Pref {
    Json value;
    int want;
  } stored[] = {{"3", 3}, {3, 3}, {"3.5", 2}, {nullptr, 2}, {0, 2}, {"1", 1}};
  for (const auto& p : stored) {
    prefs({{"vekra-crawls-at-once", p.value}});
    EXPECT_EQ(bridge::crawls_at_once(""), p.want) << p.value;
  }
  fs::remove(fs::path(bridge::ctx().DATA) / "settings.json");
  EXPECT_EQ(bridge::crawls_at_once(""), 2);
}

TEST(CrawlSlots, ReportAndMemoryJudgement) {
  Folders f("slots");
  for (const char* n : {"a-20240101-0101", "b-20240101-0101", "c-20240101-0101"})
    job_folder(n, {{"host", std::string(n).substr(0, 1) + ".example"}});
  EnvVar fake("VEKRA_FAKE_FREE_MB", "3000");
  // Three jobs run against a limit of 2, so free_slots must be 0 and not -1.
  Json s = bridge::slots("2");
  EXPECT_EQ(s["at_once"], 2);
  EXPECT_EQ(s["running"].size(), 3u);
  EXPECT_EQ(s["free_slots"], 0);
  EXPECT_EQ(s["free_mb"], 3000);
  EXPECT_EQ(s["fake"], true);
  EXPECT_EQ(s["max"], 4);
  EXPECT_EQ(s["default"], 2);
  // The order of the members is part of what is checked, so a new member in slots also needs its
  // place here.
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"at_once", "running", "free_slots", "free_mb", "total_mb", "reserve_mb",
                                            "need", "pressure", "critical", "fake", "max", "default"}));

  // A crawl without rendering leaves 3000 - 600 = 2400, above the reserve of 1638. One with
  // rendering leaves 3000 - 1800 = 1200, which is too little.
  Json r = {{"free_mb", 3000}, {"reserve_mb", 1638}, {"critical", false}, {"need", {{"off", 600}, {"on", 1800}}}};
  EXPECT_TRUE(bridge::memory_ok(r, false));
  EXPECT_FALSE(bridge::memory_ok(r, true));
  r["free_mb"] = 2238;  // exactly the reserve left
  EXPECT_TRUE(bridge::memory_ok(r, false));
  r["critical"] = true;
  EXPECT_FALSE(bridge::memory_ok(r, false));
  // critical is still true here, so this also checks that the missing measurement is looked at
  // first.
  r["free_mb"] = nullptr;  // not measured never holds a crawl back
  EXPECT_TRUE(bridge::memory_ok(r, true));
}

TEST(CrawlSlots, CriticalOnlyWithMeasuredFreeMemory) {
  Folders f("critical");
  EnvVar fake("VEKRA_FAKE_FREE_MB", "100");  // far below half of any reserve
  Json s = bridge::slots("");
  EXPECT_EQ(s["critical"], true);
  // The report goes in just as slots made it, which ties the members slots writes to those
  // memory_ok reads.
  EXPECT_FALSE(bridge::memory_ok(s, false));
}

}  // namespace
