// Replay of recorded answers with no network at all: the pulls run in a
// process of their own inside a new network namespace (unshare -n), the
// rows they store equal a checked-in dump (times masked), and the
// stand-ins, which the endpoints still name, are asked nothing.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/fs.h"
#include "core/regex.h"
#include "vekra_sources/sources_test_support.h"

namespace {

using namespace sources_test;

// Runs the recorded pulls in a forked child and compares what they stored with checked-in dumps.
// Each test builds its crawl before the fork, and the child opens crawl.sqlite itself, runs the
// sources one after another into it and reports through its exit code. The parent waits for the
// child to end, then reads the same file through dump, so the disk is all that carries rows
// between the two processes.
fs::path testdata() { return vekra_test::source_dir() / "engine/services/vekra_sources/testdata"; }

std::string dump(const fs::path& run) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::string out;
  auto text = [](const core::sqlite::Value& v) {
    if (v.is_null()) return std::string("NULL");
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    return std::string("?");
  };
  // Rowid order keeps the dump the same from run to run. The time itself differs between runs, so
  // only its absence is shown, as "(no time)".
  for (auto& r : db.query("SELECT source, kind, key, data, fetched_at IS NULL FROM source_rows ORDER BY rowid"))
    out += text(r[0]) + " " + text(r[1]) + " " + text(r[2]) + " " + text(r[3]) +
           (text(r[4]) == "1" ? " (no time)" : "") + "\n";
  for (auto& r : db.query("SELECT url, source FROM source_pages ORDER BY rowid"))
    out += "page " + text(r[0]) + " " + text(r[1]) + "\n";
  for (auto& r : db.query("SELECT url, status, redirect_to, purpose FROM probes ORDER BY rowid"))
    out += "probe " + text(r[0]) + " " + text(r[1]) + " '" + text(r[2]) + "' " + text(r[3]) + "\n";
  for (auto& r : db.query("SELECT key, value FROM settings WHERE key LIKE 'source_%' OR key LIKE 'gsc_%' ORDER BY key"))
    out += "setting " + text(r[0]) + " = " + text(r[1]) + "\n";
  // The periods asked for move with today's date, so a day such as 2024-03-08 in a key, a URL or a
  // setting becomes DAY.
  static const core::regex::Regex day("\\d{4}-\\d{2}-\\d{2}");
  return day.sub(out, "DAY");
}

TEST(Replay, RowsEqualTheDumpAndNothingIsAsked) {
  World w;
  auto run = fixture_crawl("replay");
  const std::string folder = (testdata() / "replay").string();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Exit code 77 tells the parent that the system gave no namespace, which skips the test; 1
    // means a pull threw.
    if (::unshare(CLONE_NEWNET) != 0) _exit(77);
    try {
      run_source(w, run, Source::gsc, {}, {.recorded = folder});
      run_source(w, run, Source::ga4, {.property = "1"}, {.recorded = folder});
      run_source(w, run, Source::bing, {}, {.recorded = folder});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      _exit(1);
    }
    // _exit ends the child at once, so it neither returns into the test runner nor runs the
    // destructors of the World it shares with the parent.
    _exit(0);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "no network namespace here";
  ASSERT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(w.fakes.server().requests().size(), 0u);
  const fs::path expected = testdata() / "replay_expected.txt";
  std::string got = dump(run);
  // On a rebaseline the dump is written before it is read back, so the comparison below then holds
  // by itself.
  if (vekra_test::rebaseline()) core::fs::write_atomic(expected, got);
  EXPECT_EQ(got, core::fs::read_text(expected));
}

}  // namespace

namespace {

// A crawl of one key page whose text holds a sentence to search for.
fs::path paid_crawl(const std::string& name) {
  fs::path run = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(run, "https://site.test/");
  f.page({.url = "https://site.test/long",
          .body = "<html><head><title>Long</title></head><body><h1>Widgets</h1><p>Hello. Our widgets are made by "
                  "hand in a small shop by people who care a lot.</p></body></html>"});
  f.finish();
  return run;
}

TEST(Replay, PaidSourcesStoreTheDumpAndLeaveTheLedger) {
  World w;
  auto run = paid_crawl("replay-paid");
  const std::string folder = (testdata() / "paid_replay").string();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNET) != 0) _exit(77);
    try {
      // The dataforseo pull is given a cost limit of 1.0 although its answers are recorded; the
      // check on the costs file below shows that the replay charges nothing to it.
      run_source(w, run, Source::dataforseo, {.max_cost = 1.0}, {.recorded = folder});
      run_source(w, run, Source::feed, {}, {.recorded = folder});
      run_source(w, run, Source::entities, {}, {.recorded = folder});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "no network namespace here";
  ASSERT_EQ(WEXITSTATUS(st), 0);
  EXPECT_FALSE(fs::exists(w.data / "dataforseo-costs.json")) << "a replay keeps no costs";
  const fs::path expected = testdata() / "paid_replay_expected.txt";
  std::string got = dump(run);
  if (vekra_test::rebaseline()) core::fs::write_atomic(expected, got);
  EXPECT_EQ(got, core::fs::read_text(expected));
}

}  // namespace
