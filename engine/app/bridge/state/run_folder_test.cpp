// Run folder state: the start address from ledgers, hot-journal recovery,
// a live job and a saving job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/state/run_folder.h"
#include "app/bridge/state/test_support.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "tests/support/crawl_folders.h"
#include "tests/support/test_env.h"
#include "vekra_paths/fake_host.h"

namespace {

namespace fs = std::filesystem;
using bridge::Sent;
using core::Json;

// A crawls folder for one test, with folders made from ledger texts.
struct Runs : state_test::Runs {
  fs::path folder(const std::string& name, const std::optional<std::string>& ledger = std::nullopt) {
    fs::create_directories(dir / name);
    if (ledger) core::fs::write_atomic(dir / name / "ledger.json", *ledger);
    return dir / name;
  }
};

TEST(OpenStart, OwnLedgerThenTheNewestReadableLedgerOfTheSameStem) {
  Runs r;
  r.folder("a.test-20240101-0900", R"({"start": "https://a.test/old"})");
  r.folder("a.test-20240301-0900", R"({"start": "https://a.test/newer"})");
  r.folder("a.test-20240401-0900", "{broken");                       // unreadable: passed over
  r.folder("a.test-20240501-0900");                                  // no ledger at all
  r.folder("c.test-20240601-0900", R"({"completeness_score": 3})");  // own ledger without start
  r.folder("c.test-20240101-0900", R"({"start": "https://c.test/"})");
  r.folder("c.test-20240701-0900");
  r.folder("b.test-20240701-0900", R"({"start": "https://b.test/"})");
  r.folder("a.test-20240101-0900-x", R"({"start": "https://a.test/x"})");
  r.folder("a.test-20240101-0901-y", R"({"start": "https://a.test/y"})");

  EXPECT_EQ(bridge::open_start("a.test-20240101-0900"), "https://a.test/old");
  // Its own ledger lacks start: the search ends there.
  EXPECT_EQ(bridge::open_start("c.test-20240601-0900"), "");
  // The newest other ledger reads but names no start: no older one is asked.
  EXPECT_EQ(bridge::open_start("c.test-20240701-0900"), "");
  // No readable ledger: the newest other crawl of stem "a.test" whose ledger reads.
  EXPECT_EQ(bridge::open_start("a.test-20240501-0900"), "https://a.test/newer");
  EXPECT_EQ(bridge::open_start("a.test-20240401-0900"), "https://a.test/newer");
  // A further hyphenated part: the stem keeps the start date, so only the
  // crawls of "a.test-20240101" are asked, newest name first.
  EXPECT_EQ(bridge::open_start("a.test-20240101-0900-z"), "https://a.test/y");
  EXPECT_EQ(bridge::open_start("d.test-20240101-0900"), "");
  EXPECT_EQ(bridge::open_start("nohyphen"), "");
}

// A copy of a database taken in the middle of a transaction: the file with
// half-written pages and its hot journal, as a killed writer leaves them.
fs::path hot_copy(const fs::path& where) {
  auto src = vekra_test::fresh_dir("hot-src") / "crawl.sqlite";
  auto db = core::sqlite::open_rw(src.string(), true);
  db.exec(
      "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);"
      "INSERT INTO settings VALUES('start', 'https://a.test/');"
      "CREATE TABLE big(x BLOB); PRAGMA cache_size=10; BEGIN;");
  for (int i = 0; i < 300; ++i) db.exec("INSERT INTO big VALUES(randomblob(4000))");
  db.exec("UPDATE settings SET value='half-written'");
  fs::create_directories(where);
  fs::copy_file(src, where / "crawl.sqlite");
  fs::copy_file(src.string() + "-journal", where / "crawl.sqlite-journal");
  db.exec("ROLLBACK");
  return where / "crawl.sqlite";
}

TEST(RecoverStore, RollsBackAHotJournalOfADeadWriter) {
  auto f = hot_copy(vekra_test::fresh_dir("hot") / "site-20240101-0900");
  EXPECT_TRUE(bridge::recover_store(f.string()));
  EXPECT_FALSE(fs::exists(f.string() + "-journal"));
  auto ro = core::sqlite::open_ro(f.string());
  EXPECT_EQ(ro.scalar<std::string>("SELECT value FROM settings WHERE key='start'"), "https://a.test/");
  EXPECT_EQ(ro.scalar<int64_t>("SELECT count(*) FROM big"), 0);
  // A read-only open alone reads the same last committed state.
  auto g = hot_copy(vekra_test::fresh_dir("hot-read") / "site-20240101-0900");
  auto read = core::sqlite::open_ro(g.string());
  EXPECT_EQ(read.scalar<std::string>("SELECT value FROM settings WHERE key='start'"), "https://a.test/");
  EXPECT_EQ(read.scalar<int64_t>("SELECT count(*) FROM big"), 0);
}

TEST(RecoverStore, LeavesEverythingElseAlone) {
  auto dir = vekra_test::fresh_dir("cold");
  auto plain = dir / "crawl.sqlite";
  core::sqlite::open_rw(plain.string(), true).exec("CREATE TABLE settings(key TEXT, value TEXT)");
  EXPECT_FALSE(bridge::recover_store(plain.string()));  // no journal

  auto zeroed = hot_copy(vekra_test::fresh_dir("zeroed") / "r");
  auto bytes = core::fs::read_file(zeroed.string() + "-journal");
  std::fill(bytes.begin(), bytes.begin() + 8, '\0');
  core::fs::write_atomic(zeroed.string() + "-journal", bytes);
  EXPECT_FALSE(bridge::recover_store(zeroed.string()));

  core::fs::write_atomic(dir / "short.sqlite-journal", std::string("\xd9\xd5\x05", 3));
  EXPECT_FALSE(bridge::recover_store((dir / "short.sqlite").string()));

  // A writer that still runs keeps its journal.
  auto live = hot_copy(vekra_test::fresh_dir("live") / "r");
  core::fs::write_atomic(live.parent_path() / "job.json",
                         core::json::dumps({{"pid", ::getpid()}, {"pgid", 0}, {"started", core::time::now()}}));
  EXPECT_FALSE(bridge::recover_store(live.string()));
  EXPECT_TRUE(fs::exists(live.string() + "-journal"));

  // A hot journal beside a file that is no database: a database error.
  auto other = vekra_test::fresh_dir("other");
  core::fs::write_atomic(other / "crawl.sqlite", "no database here");
  core::fs::write_atomic(other / "crawl.sqlite-journal",
                         std::string(reinterpret_cast<const char*>(bridge::JOURNAL_MAGIC.data()), 8) + "rest");
  EXPECT_FALSE(bridge::recover_store((other / "crawl.sqlite").string()));
}

// Answers the null signal from tables and records what was asked.
class FakeSignal final : public bridge::NullSignal {
 public:
  std::map<long, Sent> pids, groups;
  std::vector<long> asked_pids, asked_groups;
  Sent process(long pid) override {
    asked_pids.push_back(pid);
    auto it = pids.find(pid);
    return it == pids.end() ? Sent::Failed : it->second;
  }
  Sent group(long pgid) override {
    asked_groups.push_back(pgid);
    auto it = groups.find(pgid);
    return it == groups.end() ? Sent::Failed : it->second;
  }
};

TEST(JobAlive, NullSignalToTheProcessThenItsGroup) {
  vekra_paths::FakeHost h(vekra_paths::Os::Linux);  // no ps, no boot time: never stale
  FakeSignal s;
  s.pids = {{500, Sent::Accepted}, {501, Sent::NoPermission}, {0, Sent::Accepted}, {1, Sent::Accepted},
            {-1, Sent::Accepted}};
  s.groups = {{700, Sent::Accepted}, {701, Sent::NoPermission}, {0, Sent::Accepted}, {1, Sent::Accepted},
              {-1, Sent::Accepted}};
  struct Case {
    const char* job;  // job.json text; nullptr: no file
    bool alive;
  } cases[] = {
      {nullptr, false},
      {"not json", false},
      {"[500]", false},
      {R"({"pgid": 700})", false},                 // no pid
      {R"({"pid": "x5", "pgid": 700})", false},    // a pid that is no number
      {R"({"pid": 500})", true},
      {R"({"pid": " 500 "})", true},               // text holding a number
      {R"({"pid": 500.7})", true},                 // a number cut to its whole part
      {R"({"pid": 501})", true},                   // another user's process
      {R"({"pid": 9, "pgid": 0})", false},
      {R"({"pid": 9})", false},
      {R"({"pid": 9, "pgid": ""})", false},
      {R"({"pid": 9, "pgid": 700})", true},        // the job's group lives on
      {R"({"pid": 9, "pgid": "701"})", true},
      {R"({"pid": 9, "pgid": 702})", false},
      {R"({"pid": 9, "pgid": "g"})", false},
      // 0, 1 and -1 address our own group, init or everyone: never a job.
      {R"({"pid": 0, "pgid": 0})", false},
      {R"({"pid": 1})", false},
      {R"({"pid": -1, "pgid": -1})", false},
      {R"({"pid": 9, "pgid": 1})", false},
  };
  for (const auto& c : cases) {
    auto dir = vekra_test::fresh_dir("job");
    if (c.job) core::fs::write_atomic(dir / "job.json", c.job);
    EXPECT_EQ(bridge::job_alive(dir.string(), h, s), c.alive) << (c.job ? c.job : "(none)");
  }
  for (long id : s.asked_pids) EXPECT_GT(id, 1);
  for (long id : s.asked_groups) EXPECT_GT(id, 1);
}

TEST(JobAlive, AStaleRecordIsDeadAndARealProcessIsAlive) {
  auto dir = vekra_test::fresh_dir("job");
  // This test process, started before the record: alive.
  core::fs::write_atomic(dir / "job.json",
                         core::json::dumps({{"pid", ::getpid()}, {"pgid", ::getpgrp()}, {"started", core::time::now()}}));
  EXPECT_TRUE(bridge::job_alive(dir.string()));
  // The same id, but the record says the job began long before the machine
  // started: another process holds the id now.
  core::fs::write_atomic(dir / "job.json", core::json::dumps({{"pid", ::getpid()}, {"pgid", 0}, {"started", 1000.0}}));
  EXPECT_FALSE(bridge::job_alive(dir.string()));
}

TEST(JobAlive, WindowsAsksTasklist) {
  vekra_paths::FakeHost h(vekra_paths::Os::Windows);
  h.runner = [](const vekra_paths::FakeRun& r) {
    vekra_paths::Ran out;
    if (r.argv[2] == "PID eq 4242") out.out = "vekra-engine.exe              4242 Console    1     52,000 K\r\n";
    else out.out = "INFO: No tasks are running which match the specified criteria.\r\n";
    return out;
  };
  FakeSignal s;
  auto dir = vekra_test::fresh_dir("win");
  core::fs::write_atomic(dir / "job.json", R"({"pid": 4242, "pgid": 0, "started": 1700000000})");
  EXPECT_TRUE(bridge::job_alive(dir.string(), h, s));
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_EQ(h.runs[0].argv, (std::vector<std::string>{"tasklist", "/FI", "PID eq 4242", "/NH"}));
  EXPECT_EQ(h.runs[0].timeout, 0);
  core::fs::write_atomic(dir / "job.json", R"({"pid": 77, "pgid": 0})");
  EXPECT_FALSE(bridge::job_alive(dir.string(), h, s));
  EXPECT_TRUE(s.asked_pids.empty());
}

TEST(JobSaving, OnlyWhileTheJobLives) {
  auto runs = vekra_test::fresh_dir("saving");
  vekra_test::CrawlFolder f(runs, "r");
  EXPECT_FALSE(bridge::job_saving(f.dir.string()));
  f.job();
  EXPECT_FALSE(bridge::job_saving(f.dir.string()));  // alive, not saving
  f.saving();
  EXPECT_TRUE(bridge::job_saving(f.dir.string()));
  // The marker of an interrupted save: the job is gone.
  f.job(999999999, 0);
  EXPECT_FALSE(bridge::job_saving(f.dir.string()));
}

}  // namespace
