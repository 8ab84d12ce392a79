// The check runner run as a process, with the test groups registered.
#include <gtest/gtest.h>

#include <csignal>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// A data folder: a library that marks T-AI1 as resting on a local model, a
// definitions file and a tier list.
fs::path data_dir() {
  // Built on the first call and then shared by the tests of this process, so a test must not
  // change anything in it. A test that needs a variant copies a file out first, as ExportAndUsage
  // does with checks.json.
  static fs::path dir = [] {
    auto d = vekra_test::fresh_dir("checkdata");
    core::fs::write_atomic(d / "library.json", R"({"aliases": {}, "categories": [], "checks": {
      "T-001": {"category": "Content", "title": "Page has no title", "rule": "Fail: no title element."},
      "T-AI1": {"category": "AI Search", "title": "Read by the model", "rule": "Review: model reading.", "guess": true}}})");
    core::fs::write_atomic(d / "checks.json", R"({"checks": {
      "T-002": {"id": "T-002", "title": "Missing meta description", "accept": "Review: none.", "refA": "https://ref/desc"}}})");
    // The quoted group holds a comma, so a reader that split on each comma would store a cut name.
    // FullRunPrintsProgressAndStoresResults expects "Titles, meta" back in full.
    core::fs::write_atomic(d / "tiers.csv", "id,tier,group\nT-001,basic,Titles\nT-002,basic,\"Titles, meta\"\n");
    return d;
  }();
  return dir;
}

// Runs the test runner to its end with the given arguments and returns its exit code and output.
// Arguments go in as separate argv entries, so paths need no quoting.
core::process::Result run_runner(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {}) {
  core::process::Options o;
  o.argv = {VEKRA_CHECKS_TESTRUNNER};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = std::move(env);
  // Must follow the move above, which replaces the whole map. Set here, the shared data folder
  // also wins over a value the caller passed under the same name.
  o.env["VEKRA_CHECKS_DIR"] = data_dir().string();
  o.timeout = 120;
  return core::process::run(o);
}

// Gives each caller its own copy of a synthetic crawl, because the runner writes its results into
// the crawl folder. The source crawl is built once per page count: the tests that ask for 120
// pages share one build, and it must stay untouched.
fs::path crawl_copy(const std::string& name, size_t pages) {
  static std::map<size_t, fs::path> built;
  if (!built.count(pages)) {
    auto d = vekra_test::fresh_dir("crawl" + std::to_string(pages));
    vekra_test::synthetic_crawl(d, pages);
    built[pages] = d;
  }
  auto dst = vekra_test::fresh_dir(name);
  fs::copy(built[pages], dst, fs::copy_options::recursive);
  return dst;
}

using vekra_test::stored_check_output;

}  // namespace

TEST(RunnerProcess, FullRunPrintsProgressAndStoresResults) {
  auto run = crawl_copy("full", 120);
  auto r = run_runner({run.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = core::text::splitlines(r.out);
  // An assertion that stops the test, since the lines below are indexed from both ends. With fewer
  // than three lines, lines.size() - 3 would wrap round to a huge unsigned index.
  ASSERT_GE(lines.size(), 5u);
  // rfind with position 0 is a starts-with test. The expected text stops right after "at": because
  // the value that follows is not fixed.
  EXPECT_EQ(lines[0].rfind("@CHK\t{\"st\":\"prep\",\"prep\":[0,2],\"order\":[\"page_signals\",\"reading\"],\"at\":", 0), 0u)
      << lines[0];
  // Joins two data files: T-001 gets its category, Content, from library.json and its group,
  // Titles, from tiers.csv.
  EXPECT_NE(lines[0].find("\"tree\":{\"Content\":{\"Titles\":1}}"), std::string::npos) << lines[0];
  bool saw_done = false;
  for (const auto& l : lines) saw_done = saw_done || l.rfind("@CHK\t{\"st\":\"done\"", 0) == 0;
  EXPECT_TRUE(saw_done);
  // Every check recorded, and the figures of the crawl's result, which
  // leave out the guess of T-AI1 (its check and its flag).
  EXPECT_EQ(lines[lines.size() - 3],
            "5 checks recorded, 6 flags; as the crawl's result counts them (aliases under their check, no guesses, "
            "none awaiting input): 4 checks ran, 5 flags")
      << r.out;
  EXPECT_EQ(lines.back(), "IDs used by more than one row in the list: []");
  // T-002 is left out because its refA in checks.json serves as its source, which the query on
  // checks_run below confirms.
  EXPECT_EQ(lines[lines.size() - 2], "checks without a source: ['T-001', 'T-003', 'T-AI1']");

  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM findings WHERE check_id='X-999'"), 0);
  EXPECT_EQ(db.scalar<std::string>("SELECT title FROM checks_run WHERE check_id='T-001'"), "Page has no title");
  EXPECT_EQ(db.scalar<std::string>("SELECT grp FROM checks_run WHERE check_id='T-002'"), "Titles, meta");
  EXPECT_EQ(db.scalar<std::string>("SELECT source FROM checks_run WHERE check_id='T-002'"), "https://ref/desc");
  EXPECT_EQ(db.scalar<std::string>("SELECT severity FROM findings WHERE check_id='T-002' LIMIT 1"), "review");
  EXPECT_EQ(db.scalar<std::string>("SELECT title FROM checks_run WHERE check_id='D12'"),
            "Soft-404 pagination (D12, proposed check)");
  auto progress = core::json::parse(core::fs::read_text(run / "checks_progress.json"));
  EXPECT_EQ(progress["st"], "done");
  EXPECT_TRUE(progress.contains("tree"));
  auto summary = core::json::parse(core::fs::read_text(run / "checks_summary.json"));
  ASSERT_EQ(summary.size(), 5u);
  EXPECT_EQ(summary[0]["check"], "T-001");
  EXPECT_EQ(summary[4]["guess"], true);
}

// The result must not depend on how the work is split. Each run gets its own copy of the same 300
// pages, so the second cannot read or overwrite what the first stored.
TEST(RunnerProcess, OneAndEightThreadsStoreTheSame) {
  auto a = crawl_copy("t1", 300), b = crawl_copy("t8", 300);
  ASSERT_EQ(run_runner({a.string()}, {{"VEKRA_CHECK_THREADS", "1"}}).code, 0);
  ASSERT_EQ(run_runner({b.string()}, {{"VEKRA_CHECK_THREADS", "8"}}).code, 0);
  EXPECT_EQ(stored_check_output(a), stored_check_output(b));
}

// A full run comes first, so that the review has stored results to keep. The second run then
// covers only the AI check and is stopped midway, and the database must show the stop without
// losing the rest.
TEST(RunnerProcess, AiReviewStoppedBySigterm) {
  auto run = crawl_copy("ai", 120);
  ASSERT_EQ(run_runner({run.string()}).code, 0);
  const auto fingerprints = *core::sqlite::open_ro((run / "crawl.sqlite").string())
                                 .scalar<int64_t>("SELECT count(*) FROM page_fingerprints");
  EXPECT_GT(fingerprints, 100);
  core::process::Options o;
  o.argv = {VEKRA_CHECKS_TESTRUNNER, run.string(), "--only-ai"};
  // The environment is set by hand because run_runner returns only after the process has ended,
  // while this test has to signal a live one.
  o.env = {{"VEKRA_CHECKS_DIR", data_dir().string()}, {"VEKRA_TEST_WAIT_STOP", "1"}};
  o.stderr_to = core::process::Stream::Inherit;
  core::process::Child child(o);
  std::string line;
  bool waiting = false;
  // The loop also ends on a timeout or at the end of the output. In both cases waiting stays false
  // and the assertion after the loop fails.
  while (child.read_line(line, 60) == core::process::Child::Read::Line) {
    EXPECT_NE(line.rfind("@CHK", 0), 0u) << "no progress lines in AI review";
    if (line == "@WAIT") {
      waiting = true;
      // Sent only once @WAIT has been read, so the signal cannot arrive before the runner has
      // reached its waiting point.
      child.terminate();
      break;
    }
  }
  ASSERT_TRUE(waiting);
  // Reads the remaining output to its end before waiting for the exit. The text is kept because
  // the closing count is checked at the end of the test.
  std::string rest;
  while (auto l = child.next_line()) rest += *l + "\n";
  // A stop on request counts as a normal end, hence exit code 0.
  EXPECT_EQ(child.wait(), 0) << rest;
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  auto ai = core::json::parse(*db.scalar<std::string>("SELECT value FROM settings WHERE key='ai_review'"));
  EXPECT_EQ(ai["state"], "stopped");
  // Only the AI check was replaced; the others stay, first in the summary,
  // and so do the pages' fingerprints of the whole run.
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM checks_run"), 5);
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM page_fingerprints"), fingerprints);
  auto summary = core::json::parse(core::fs::read_text(run / "checks_summary.json"));
  ASSERT_EQ(summary.size(), 5u);
  EXPECT_EQ(summary[4]["check"], "T-AI1");
  EXPECT_NE(rest.find("5 checks recorded"), std::string::npos) << rest;
}

TEST(RunnerProcess, ExportAndUsage) {
  auto dir = vekra_test::fresh_dir("export");
  auto out = dir / "defs.json";
  // Same contents under another name: the list called checks.json is refused with code 1, while
  // list.json is accepted and named in the export's "from" field.
  fs::copy_file(data_dir() / "checks.json", dir / "list.json");
  // The shipped definitions file names the workbook as the export's source.
  auto shipped = run_runner({"--export-definitions", out.string(), "--list", (data_dir() / "checks.json").string()});
  EXPECT_EQ(shipped.code, 1);
  EXPECT_NE(shipped.err.find("definitions.xlsx"), std::string::npos) << shipped.err;
  // The empty entry between the two commas is dropped, as the message "with title, accept" shows,
  // and the extra positional argument does not disturb the export.
  auto r = run_runner({"--export-definitions", out.string(), "--list", (dir / "list.json").string(),
                       "--fields", "title,,accept", "ignored-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1 of 5 implemented checks written to " + out.string() + " with title, accept\n");
  auto doc = core::json::parse(core::fs::read_text(out));
  EXPECT_EQ(doc["from"], "list.json, sheet v13-5");
  // Compared as text, so the key order counts too. The id and severity are written although
  // --fields did not ask for them, and refA stays out.
  EXPECT_EQ(core::json::dumps(doc["checks"]["T-002"]),
            R"({"id": "T-002", "title": "Missing meta description", "accept": "Review: none.", "severity": "review"})");

  // Wrong usage ends with code 2, whereas a well-formed call on a folder without a crawl ends with
  // code 1.
  auto none = run_runner({});
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("give a crawl folder, or --export-definitions FILE"), std::string::npos);
  EXPECT_EQ(run_runner({"x", "--tier", "gold"}).code, 2);
  EXPECT_EQ(run_runner({"--bogus"}).code, 2);
  auto missing = run_runner({vekra_test::fresh_dir("nocrawl").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("no crawl database"), std::string::npos) << missing.err;
}

TEST(RunnerProcess, ACrawlWithoutCrawlTablesIsRefusedAndUnreadableBodiesAreSaid) {
  // An empty crawl.sqlite (or any database without the crawl's tables):
  // refused in one sentence, and nothing is written into it.
  auto empty = vekra_test::fresh_dir("no-crawl");
  // SQLite opens a zero-byte file as a valid empty database, so opening it does not fail and the
  // missing tables have to be noticed separately.
  core::fs::write_atomic(empty / "crawl.sqlite", "");
  auto r = run_runner({empty.string()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("no crawl tables"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("checks ran"), std::string::npos) << r.out;
  // Creating even one table would give the file a header page, so a size of 0 proves that nothing
  // was written.
  EXPECT_EQ(fs::file_size(empty / "crawl.sqlite"), 0u);

  // A finished crawl whose body index is gone: the run goes on, and says
  // once that the bodies could not be read.
  auto run = crawl_copy("lost-bodies", 120);
  {
    // The inner block closes this writable connection before the runner opens the same database.
    auto db = core::sqlite::open_rw((run / "crawl.sqlite").string(), false);
    db.exec("DROP TABLE bodies_raw");
  }
  core::fs::write_atomic(run / "bodies.zst", "not a body store");
  // Several threads, so that a message repeated by each worker would show up in the count below.
  r = run_runner({run.string()}, {{"VEKRA_CHECK_THREADS", "4"}});
  ASSERT_EQ(r.code, 0) << r.err;
  size_t said = 0;
  for (const auto& l : core::text::splitlines(r.err))
    if (l.find("page bodies") != std::string::npos && l.find("could not be read") != std::string::npos) ++said;
  EXPECT_EQ(said, 1u) << r.err;
}
