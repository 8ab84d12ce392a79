// The scheduled run in this process over seams: a stand-in engine program
// that plays a crawl (its lines and exit), scripted slots and memory, pulls
// that are set or not, and a notice log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/schedule/schedule.h"
#include "app/bridge/schedule/schedule_test_support.h"
#include "app/bridge/schedule/timing.h"
#include "app/bridge/state/catalogue.h"
#include "app/bridge/views/views.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/time.h"
#include "tests/support/test_env.h"
#include "vekra_paths/vekra_paths.h"

namespace {

using namespace bridge::schedule;
using core::Json;
namespace fs = std::filesystem;
using namespace sched_test;

TEST(ScheduledFinish, TheOutputFileGivesTheFirstResultAndTheLastPlainLine) {
  struct Case {
    const char* name;
    std::string text;
    Json result;
    std::string last;
    bool bad;
  } cases[] = {
      {"two result lines",
       "STEP 1/2 x\nRESULT {\"run\":\"a\"}\nRESULT {\"run\":\"b\"}\n",
       {{"run", "a"}},
       "RESULT {\"run\":\"b\"}",
       false},
      {"an empty object", "RESULT {}\n", Json::object(), "RESULT {}", false},
      {"null", "RESULT null\n", nullptr, "RESULT null", false},
      {"an indented one is no result", "  RESULT {\"run\":\"a\"}\n", nullptr, "RESULT {\"run\":\"a\"}", false},
      {"tagged lines only", "@URL\t1\n@URL\t2\n\n", nullptr, "", false},
      {"a long last line", "first\n" + std::string(400, 'z') + "\n  \n", nullptr, std::string(400, 'z'), false},
      {"CR line ends",
       "one\rtwo\r\nRESULT {\"run\":\"r\",\"urls\":3}\r@x\r",
       {{"run", "r"}, {"urls", 3}},
       "RESULT {\"run\":\"r\",\"urls\":3}",
       false},
      {"other breaks",
       "a\x0b"
       "b\x0c"
       "c\xe2\x80\xa8"
       "d\xc2\x85"
       "e",
       nullptr, "e", false},
      {"bad JSON", "RESULT {bad\nlater\n", nullptr, "later", true},
  };
  const fs::path dir = vekra_test::fresh_dir("sched-outcome");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::fs::write_atomic(dir / "x.out", c.text);
    Outcome o = read_outcome(dir / "x.out");
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.last_plain, c.last);
    EXPECT_EQ(o.bad, c.bad);
  }
  Outcome none = read_outcome(dir / "missing.out");
  EXPECT_TRUE(none.result.is_null());
  EXPECT_EQ(none.last_plain, "");
}

TEST(ScheduledFinish, IdsNameTheirOwnOutputFile) {
  EXPECT_EQ(out_name("a/b:c"), "scheduled-abc.out");
  EXPECT_TRUE(valid_id("s1767628800000beef"));
  for (const char* bad : {"", "a/b:c", "abc def", "é"}) EXPECT_FALSE(valid_id(bad)) << bad;
  EXPECT_FALSE(valid_id(std::string(65, 'a')));
}

// A data folder, a stand-in engine and a run over them.
struct RunFixture {
  Zone tz{"America/Chicago"};
  fs::path root = vekra_test::fresh_dir("sched-run");
  fs::path data = root / "data";
  fs::path runs = root / "runs";
  fs::path log = root / "notices.log";
  // Noon in Chicago on a fixed day: a pass that runs for a while must not
  // cross the schedules' 06:00, which would make them due once more.
  double clock = 1780506000;
  Json slots = {{"running", Json::array()}, {"at_once", 2},
                {"free_mb", 8000},          {"need", {{"on", 900}, {"off", 300}}},
                {"reserve_mb", 1000},       {"critical", false}};
  bool memory = true;
  int passes = 0;
  Run r;

  // The stand-in engine: "crawl URL ..." prints what the URL's last path
  // part names (ok: a result line; slow: one a second later; gated: one once
  // DATA/go exists; else a plain failure line) and exits.
  RunFixture() {
    fs::create_directories(data);
    fs::create_directories(runs);
    const fs::path engine = root / "engine";
    write_tool(
        engine,
        "#!/bin/sh\n"
        // As the real crawl does, a held crawl names its run and writes its
        // job record under the data folder's crawl-start lock, so a starter
        // that waits on that lock after the run's name sees the record.
        "case \"$2\" in */held) exec 9>\"$VEKRA_DATA/.crawl-start.lock\"; flock 9 ;; esac\n"
        "echo \"@RUN r-$$\"\n"
        "case \"$2\" in\n"
        "  */ok) echo '@URL\t1'; echo \"RESULT {\\\"run\\\": \\\"r-$$\\\", \\\"urls\\\": 7}\";"
        " echo \"$VEKRA_STARTED_BY\" > \"$VEKRA_DATA/by\" ;;\n"
        "  */slow) /bin/sleep 1; echo 'RESULT {\"run\": \"slow\", \"urls\": 1}' ;;\n"
        "  */held) touch \"$VEKRA_DATA/started-$$\"; i=0;"
        " while [ ! -e \"$VEKRA_DATA/open\" ] && [ $i -lt 60000 ]; do /bin/sleep 0.01; i=$((i+1)); done;"
        " mkdir -p \"$VEKRA_RUNS/jobs\"; echo scheduler > \"$VEKRA_RUNS/jobs/$$\";"
        " ls \"$VEKRA_RUNS/jobs\" | wc -l >> \"$VEKRA_DATA/peaks\"; echo \"@RUN r-$$\"; flock -u 9; exec 9>&-; i=0;"
        " while [ ! -e \"$VEKRA_DATA/go\" ] && [ $i -lt 60000 ]; do /bin/sleep 0.01; i=$((i+1)); done;"
        " rm -f \"$VEKRA_RUNS/jobs/$$\"; echo 'RESULT {\"run\": \"held\", \"urls\": 1}' ;;\n"
        "  */gated) i=0; while [ ! -e \"$VEKRA_DATA/go\" ] && [ $i -lt 60000 ]; do /bin/sleep 0.01; i=$((i+1)); done;"
        " echo 'RESULT {\"run\": \"gated\", \"urls\": 1}' ;;\n"
        "  *) echo 'STEP 1/3 crawling'; echo 'cannot reach the site: connection refused'; echo '@x'; exit 1 ;;\n"
        "esac\n");
    r.data = data.string();
    r.runs = runs.string();
    r.program = engine.string();
    r.home = root.string();
    r.poll = 0;
    r.notices.log = log.string();
    r.slots = [this] { return slots; };
    r.memory_ok = [this](const Json&, bool) { return memory; };
    r.same_site = [](const std::string&) { return Json(nullptr); };
    r.crawls = [] { return std::vector<Json>{}; };
    r.replaced = [] { return false; };
    r.now = [this] { return clock; };
    r.sleep = [this](double) {
      ++passes;
      clock += 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the crawls are real processes
    };
  }
  void put(const Json& list) { write_list(schedules_path(r.data), list); }
  Json stored() { return read_list(schedules_path(r.data)); }
  std::vector<Json> notices() {
    std::vector<Json> out;
    if (auto t = core::fs::try_read(log))
      for (const auto& l : core::text::split(*t, "\n"))
        if (!l.empty()) out.push_back(core::json::parse(l));
    return out;
  }
  static Json crawl(const std::string& id, const std::string& url, double next = 0) {
    return {{"id", id},         {"host", bridge_host(url)}, {"url", url},
            {"every", "daily"}, {"time", "06:00"},          {"next", next}};
  }
  static std::string bridge_host(const std::string& url) {
    const size_t s = url.find("://") + 3;
    return url.substr(s, url.find('/', s) - s);
  }
};

TEST(ScheduledRun, ADueCrawlRunsDetachedAndItsOutcomeIsStored) {
  RunFixture f;
  f.put(Json::array({RunFixture::crawl("one", "http://a.test/ok"), RunFixture::crawl("two", "http://A.test/slow"),
                     RunFixture::crawl("bad", "http://b.test/closed")}));
  ASSERT_TRUE(scheduled(f.r));
  const Json list = f.stored();
  const Json& one = list[0];
  EXPECT_EQ(one["last"]["ok"], true);
  EXPECT_EQ(one["last"]["urls"], 7);
  EXPECT_EQ(one["last"]["run"].get<std::string>().rfind("r-", 0), 0u);
  EXPECT_EQ(one["last"]["compared_with"], nullptr);
  EXPECT_EQ(one["next"], next_time(one, core::time::local(f.clock))) << "the rule's next time";
  EXPECT_EQ(core::fs::read_file(f.data / "by"), "scheduler\n");
  EXPECT_FALSE(one.contains("waiting"));
  // The same site, in other case: it waited until the first had ended.
  EXPECT_EQ(list[1]["last"]["ok"], true);
  EXPECT_EQ(list[1]["waited"], 0);
  // A site that refuses: the last plain line is the error.
  EXPECT_EQ(list[2]["last"], (Json{{"at", list[2]["last"]["at"]},
                                   {"seconds", list[2]["last"]["seconds"]},
                                   {"ok", false},
                                   {"error", "cannot reach the site: connection refused"}}));
  for (const auto& id : {"one", "two", "bad"}) EXPECT_FALSE(fs::exists(f.data / out_name(id))) << id;

  std::vector<std::string> titles;
  for (const auto& n : f.notices()) titles.push_back(n["title"]);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Scheduled crawl of a.test started"), 1);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Scheduled crawl of a.test finished"), 1);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Scheduled crawl of A.test waits"), 1) << "one notice a wait";
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Scheduled crawl of b.test failed"), 1);
  for (const auto& n : f.notices())
    if (n["title"] == "Scheduled crawl of a.test finished") {
      EXPECT_EQ(n["text"],
                "First scheduled crawl of this property: the next one is compared with it. Open Vekra to see them.");
    }
}

TEST(ScheduledRun, AMalformedRecordStopsNothing) {
  RunFixture f;
  f.put(Json::array({Json{{"host", "x.test"}, {"every", "daily"}},  // no id
                     Json{{"id", "nourl"}, {"every", "daily"}, {"time", "06:00"}},
                     Json{{"id", "gsc"},
                          {"kind", "gsc"},
                          {"host", "g.test"},
                          {"url", "http://g.test/"},
                          {"every", "daily"},
                          {"time", "06:00"}},
                     RunFixture::crawl("good", "http://c.test/ok")}));
  ASSERT_TRUE(scheduled(f.r));
  const Json list = f.stored();
  EXPECT_FALSE(list[0].contains("last"));
  EXPECT_EQ(list[1]["last"]["ok"], false);
  EXPECT_EQ(list[1]["last"]["error"], "the schedule has no start URL or site: put it again in Vekra");
  EXPECT_GT(list[1]["next"].get<double>(), f.clock - 100) << "it moves on rather than running every pass";
  EXPECT_EQ(list[2]["last"]["ok"], false);
  EXPECT_EQ(list[2]["last"]["error"], "the Search Console archive is not in this build yet");
  EXPECT_EQ(list[3]["last"]["ok"], true);
}

TEST(ScheduledRun, WaitsForSlotsAndMemoryAreMarkedAndToldOnce) {
  RunFixture f;
  f.slots["running"] = Json::array({{{"by", "window"}}, {{"by", "window"}}});
  f.put(Json::array({RunFixture::crawl("s", "http://a.test/ok")}));
  int turns = 0;
  f.r.sleep = [&](double) {
    f.clock += 61;
    if (++turns == 2) {  // a slot frees; memory is short now
      f.slots["running"] = Json::array();
      f.slots["free_mb"] = 12288;
      f.memory = false;
    }
    if (turns == 4) f.memory = true;
  };
  ASSERT_TRUE(scheduled(f.r));
  int waits = 0;
  for (const auto& n : f.notices())
    if (n["title"] == "Scheduled crawl of a.test waits") {
      ++waits;
      EXPECT_EQ(n["text"], "2 crawls run now (Crawls at Once: 2). It starts when one ends.");
    }
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(f.stored()[0]["last"]["ok"], true);
  EXPECT_FALSE(f.stored()[0].contains("waiting"));
}

// What is due is told by the run's own clock alone: a crawl that is still
// running when that clock passes its next time (here two days of passes;
// in earnest a long crawl or a computer that slept) runs once, and the next
// time set when it ends lies ahead of that clock, so the run ends.
TEST(ScheduledRun, ACrawlThatOutlivesItsNextTimeRunsOnce) {
  RunFixture f;
  f.put(Json::array({RunFixture::crawl("g", "http://a.test/gated")}));
  const double t0 = f.clock;
  auto started = [&] {
    int n = 0;
    for (const auto& x : f.notices()) n += x["title"] == "Scheduled crawl of a.test started";
    return n;
  };
  f.r.sleep = [&](double) {
    f.clock += 3600;
    if (f.clock > t0 + 2 * 86400 && !fs::exists(f.data / "go")) core::fs::write_atomic(f.data / "go", "");
    // A second start would follow at once, and again after each end.
    if (started() > 1) throw std::runtime_error("the crawl was started again");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the crawl is a real process
  };
  bool ran = false;
  ASSERT_NO_THROW(ran = scheduled(f.r));
  ASSERT_TRUE(ran);
  EXPECT_EQ(started(), 1);
  const Json sc = f.stored()[0];
  EXPECT_EQ(sc["last"]["ok"], true);
  EXPECT_GT(sc["next"].get<double>(), f.clock);
  EXPECT_LE(sc["next"].get<double>(), f.clock + 86400);
}

// Crawls at Once holds between scheduled starts and the agent server's
// confirms sent at the same moment: each counts the running crawls and
// makes its job record under the data folder's crawl-slots lock, so with
// the limit 2 no more than 2 run, and a scheduled crawl left without a slot
// waits and runs once one ends.
TEST(ScheduledRun, StartsAtOnceBesideOtherStartersKeepCrawlsAtOnce) {
  RunFixture f;
  const fs::path jobs = f.runs / "jobs";
  fs::create_directories(jobs);
  auto records = [&] {
    long n = 0;
    for (const auto& e : fs::directory_iterator(jobs)) n += e.is_regular_file();
    return n;
  };
  f.r.slots = [&] {
    Json s = f.slots;
    s["running"] = Json::array();
    for (const auto& e : fs::directory_iterator(jobs))
      s["running"].push_back({{"by", core::text::strip(core::fs::read_text(e.path()))}});
    return s;
  };
  f.put(Json::array({RunFixture::crawl("a", "http://a.test/held"), RunFixture::crawl("b", "http://b.test/held")}));
  auto wait_for = [](const std::function<bool()>& ok) {
    for (int i = 0; i < 60000 && !ok(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ok();
  };
  std::thread run([&] { EXPECT_TRUE(scheduled(f.r)); });
  // The first scheduled crawl has begun and has not written its record yet.
  ASSERT_TRUE(wait_for([&] {
    for (const auto& e : fs::directory_iterator(f.data))
      if (e.path().filename().string().starts_with("started-")) return true;
    return false;
  }));
  // Two confirms as the agent server makes them, at this moment.
  std::atomic<int> agents_done{0};
  std::vector<std::thread> agents;
  for (int i = 0; i < 2; ++i)
    agents.emplace_back([&, i] {
      vekra_paths::DataLock lock(f.r.data, "crawl-slots");
      std::lock_guard held(lock);
      if (records() < 2) {
        core::fs::write_atomic(jobs / ("agent-" + std::to_string(i)), "agent\n");
        std::ofstream(f.data / "peaks", std::ios::app) << records() << "\n";
      }
      ++agents_done;
    });
  // The crawl goes on once the confirms have passed, or are held by a
  // starter that holds the lock.
  ASSERT_TRUE(wait_for([&] {
    return agents_done == 2 || !core::fs::FileLock::try_acquire(vekra_paths::DataLock(f.r.data, "crawl-slots").path());
  }));
  core::fs::write_atomic(f.data / "open", "");
  for (auto& t : agents) t.join();
  ASSERT_TRUE(wait_for([&] { return records() == 2; }));
  const std::string peaks_before_go = core::fs::read_text(f.data / "peaks");
  core::fs::write_atomic(f.data / "go", "");
  run.join();
  EXPECT_EQ(core::text::split(core::text::strip(peaks_before_go), "\n").size(), 2u) << peaks_before_go;
  for (const auto& n : core::text::split(core::text::strip(core::fs::read_text(f.data / "peaks")), "\n"))
    EXPECT_LE(core::text::parse_int(n).value_or(99), 2) << core::fs::read_text(f.data / "peaks");
  for (const auto& sc : f.stored()) EXPECT_EQ(sc["last"]["ok"], true) << sc;
}

TEST(ScheduledRun, ACrawlThatCannotStartIsAFailedOutcome) {
  RunFixture f;
  f.r.program = (f.root / "no-such-engine").string();
  f.put(Json::array({RunFixture::crawl("x", "http://a.test/ok"), RunFixture::crawl("y", "http://b.test/ok")}));
  ASSERT_TRUE(scheduled(f.r));
  for (const auto& sc : f.stored()) {
    SCOPED_TRACE(sc["id"].get<std::string>());
    EXPECT_EQ(sc["last"]["ok"], false);
    EXPECT_NE(sc["last"]["error"].get<std::string>().find("no-such-engine"), std::string::npos);
    EXPECT_EQ(sc["next"], next_time(sc, core::time::local(f.clock))) << "tried again at its next time";
  }
  int failed = 0;
  for (const auto& n : f.notices()) failed += n["title"].get<std::string>().find(" failed") != std::string::npos;
  EXPECT_EQ(failed, 2);
}

TEST(ScheduledRun, ASecondRunLeavesEverythingAlone) {
  RunFixture f;
  f.put(Json::array({RunFixture::crawl("one", "http://a.test/ok")}));
  const auto before = fs::last_write_time(schedules_path(f.r.data));
  auto held = core::fs::FileLock::try_acquire(f.data / "scheduler.lock");
  ASSERT_TRUE(held);
  EXPECT_FALSE(scheduled(f.r));
  EXPECT_EQ(fs::last_write_time(schedules_path(f.r.data)), before);
  EXPECT_FALSE(f.stored()[0].contains("last"));
}

TEST(ScheduledRun, PullsRecordTheirOutcomeAndTellIt) {
  RunFixture f;
  f.r.pulls.cwv = [](const std::string&) {
    return Json{{"snapshots", Json::array({{{"rows", Json::array({{{"kind", "origin"},
                                                                   {"form", "PHONE"},
                                                                   {"metrics",
                                                                    {{"largest_contentful_paint", 2500},
                                                                     {"interaction_to_next_paint", 200},
                                                                     {"cumulative_layout_shift", 0.05}}}}})}}})}};
  };
  f.r.pulls.ga4 = [](const std::string&) -> Json {
    throw core::ExitRequest("connect Google in Settings, Connections");
  };
  f.put(Json::array({{{"id", "c"}, {"kind", "cwv"}, {"host", "c.test"}, {"url", "http://c.test/"}, {"every", "daily"}},
                     {{"id", "g"}, {"kind", "ga4"}, {"host", "g.test"}, {"url", "http://g.test/"}, {"every", "daily"}},
                     {{"id", "off"}, {"kind", "ga4"}, {"on", false}, {"host", "o.test"}, {"every", "daily"}}}));
  ASSERT_TRUE(scheduled(f.r));
  const Json list = f.stored();
  EXPECT_EQ(list[0]["last"]["cwv"]["largest_contentful_paint"], 2500);
  EXPECT_EQ(list[1]["last"]["ok"], false);
  EXPECT_EQ(list[1]["last"]["error"], "connect Google in Settings, Connections");
  EXPECT_FALSE(list[2].contains("last"));
  const auto n = f.notices();
  ASSERT_EQ(n.size(), 1u) << "a failed pull tells nothing";
  EXPECT_EQ(n[0]["text"], "LCP 2.5 s, INP 200 ms, CLS 0.05 , phone, 28 days of Chrome users.");
}

// A Core Web Vitals pull in a data folder whose crawls folder is missing:
// the schedule's last error says in a sentence what is missing.
TEST(ScheduledRun, APullWithoutTheCrawlsFolderSaysItIsMissing) {
  RunFixture f;
  const fs::path gone = f.root / "no-runs";
  const std::string old_runs = bridge::ctx().RUNS;
  bridge::ctx().RUNS = gone.string();
  bridge::views::Env env;
  env.data = f.data.string();
  env.runs = gone.string();
  env.crawls = [] { return bridge::crawls(); };
  f.r.pulls.cwv = [env](const std::string& host) { return bridge::views::cwv(env, "check", host); };
  f.put(
      Json::array({{{"id", "c"}, {"kind", "cwv"}, {"host", "c.test"}, {"url", "http://c.test/"}, {"every", "daily"}}}));
  const bool ran = scheduled(f.r);
  bridge::ctx().RUNS = old_runs;
  ASSERT_TRUE(ran);
  const Json last = f.stored()[0]["last"];
  EXPECT_EQ(last["ok"], false);
  EXPECT_EQ(last["error"], "the crawls folder " + gone.string() +
                               " does not exist: create it, or choose the crawls folder again in Settings");
}

TEST(ScheduledRun, ACrawlDueWithinFifteenMinutesIsWarnedOnce) {
  RunFixture f;
  f.put(Json::array({RunFixture::crawl("soon", "http://a.test/ok", f.clock + 900),
                     RunFixture::crawl("later", "http://b.test/ok", f.clock + 901)}));
  ASSERT_TRUE(scheduled(f.r));
  ASSERT_TRUE(scheduled(f.r));
  const auto n = f.notices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0]["text"], "To postpone or skip it, open Vekra: Home, or Vekra's menu bar.");
  EXPECT_EQ(f.stored()[0]["warned"], f.clock + 900);
  EXPECT_FALSE(f.stored()[1].contains("warned"));
}

}  // namespace
