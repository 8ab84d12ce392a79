#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/support/small_drive.h"
#include "tests/support/test_env.h"
#include "vekra_cli/cli.h"
#include "vekra_cli/job.h"
#include "vekra_cli/vekra_cli.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

using core::Json;
using namespace vekra_cli;

TEST(CliTexts, NumbersAndShares) {
  struct Case {
    Json v;
    const char* want;
  } numbers[] = {{nullptr, ""},          {1000, "1,000"},    {-1234, "-1,234"},   {999, "999"},        {0, "0"},
                 {1234567, "1,234,567"}, {12.0, "12.0"},     {1234.5, "1,234.5"}, {1000.0, "1,000.0"}, {0.25, "0.25"},
                 {1e16, "1e+16"},        {0.00001, "1e-05"}, {true, "True"},      {"1234", "1234"}};
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.v.dump());
    EXPECT_EQ(n(c.v), c.want);
  }
  struct Share {
    Json a, b;
    const char* want;
  } shares[] = {{1, 3, "33%"},   {2, 3, "67%"},        {1, 8, "12%"}, {3, 8, "38%"}, {5, 4, "125%"},     {0, 7, "0%"},
                {-1, 3, "-33%"}, {1000, 1, "100000%"}, {1, 0, "n/a"}, {0, 0, "n/a"}, {1, nullptr, "n/a"}};
  for (const auto& c : shares) {
    SCOPED_TRACE(c.a.dump() + " of " + c.b.dump());
    EXPECT_EQ(share(c.a, c.b), c.want);
  }
}

TEST(CliTable, FittingToTheTerminal) {
  struct Case {
    std::vector<size_t> widths;
    size_t terminal;
    std::vector<size_t> want;
  } cases[] = {
      {{40, 25, 6, 12}, 60, {18, 18, 6, 12}},
      {{25, 25}, 39, {18, 19}},          // the leftmost of equals narrows first
      {{30, 30, 30}, 30, {12, 12, 12}},  // never below 12, even when it does not fit
      {{10, 20}, 160, {10, 20}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit(c.widths, c.terminal), c.want);
}

TEST(CliTable, Lines) {
  const Columns two = {{"url", "Address", false}, {"n", "Count", true}};
  struct Case {
    const char* name;
    Columns cols;
    std::vector<Json> rows;
    size_t terminal;
    std::string want;
  } cases[] = {
      {"no rows", two, {}, 160, "Address  Count\n-------  -----\n"},
      {"right-aligned numbers, trimmed ends, null as empty",
       two,
       {{{"url", "/a"}, {"n", 1234}}, {{"url", "/b"}, {"n", nullptr}}, {{"n", 5}}},
       160,
       "Address  Count\n-------  -----\n/a       1,234\n/b\n             5\n"},
      {"a narrowed column cuts its heading and cells",
       {{"a", "A heading of twenty", false}, {"b", "B", true}},
       {{{"a", "a value that is longer than the room"}, {"b", 1}}},
       15,
       "A heading o…  B\n------------  -\na value tha…  1\n"},
      {"characters, not bytes",
       two,
       {{{"url", "éééééééééé"}, {"n", 1}}},
       160,
       "Address     Count\n----------  -----\néééééééééé      1\n"},
      {"control characters from a crawled title never reach the terminal",
       {{"t", "Title", false}},
       {{{"t", "red\x1b[31m\nline\x7f\xc2\x85!"}}},
       160,
       "Title\n----------------\nred\xEF\xBF\xBD[31m\xEF\xBF\xBDline\xEF\xBF\xBD\xEF\xBF\xBD!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringSink s;
    table(c.cols, c.rows, s, c.terminal);
    EXPECT_EQ(s.text, c.want);
  }
  // One column of 500 characters off a terminal (160 wide): 159 and an ellipsis.
  StringSink s;
  table({{"t", "T", false}}, {{{"t", std::string(500, 'x')}}}, s, 160);
  EXPECT_EQ(s.text, "T\n" + std::string(160, '-') + "\n" + std::string(159, 'x') + "\xE2\x80\xA6\n");
}

// The CSV and JSON forms as python3's csv and json modules read them back:
// a line break inside a cell is read back as the line break it was.
TEST(CliTable, CsvAndJsonReadBack) {
  const Columns cols = {{"url", "Address", false}, {"status", "Status", true}};
  const std::vector<Json> rows = {
      {{"url", "/a,b"}, {"status", 200}, {"title", "He said \"hi\"\nthen left"}, {"size", 1.5}},
      {{"url", "/c"}, {"title", "é"}, {"size", true}, {"depth", 3}},
  };
  const std::string csv = emit_text(rows, cols, "csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "url,status,title,size\r\n");
  EXPECT_EQ(emit_text({}, cols, "csv"), "url,status\r\n");
  EXPECT_EQ(emit_text({}, cols, "json"), "[]\n");
  const auto dir = vekra_test::fresh_dir("csv");
  core::fs::write_atomic(dir / "rows.csv", csv);
  core::fs::write_atomic(dir / "rows.json", emit_text(rows, cols, "json"));
  core::process::Options o;
  o.argv = {"python3", "-c",
            "import csv, json, sys\n"
            "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
            "print(json.dumps(rows))\n"
            "print(json.dumps(json.load(open(sys.argv[2], encoding='utf-8'))))\n",
            (dir / "rows.csv").string(), (dir / "rows.json").string()};
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = core::text::splitlines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(core::json::parse(lines[0]),
            Json::parse(R"([["url","status","title","size"],["/a,b","200","He said \"hi\"\nthen left","1.5"],)"
                        R"(["/c","","é","True"]])"));
  EXPECT_EQ(core::json::parse(lines[1]), Json(rows));
}

TEST(CliJob, ProgressLine) {
  struct Case {
    long long fetched, queued, found, cap;
    double el;
    const char* want;
  } cases[] = {
      {1234, 766, 5000, 0, 100,
       "Crawling: 1,234 of 2,000 URLs fetched (62%), 5,000 found, 766 in queue, 12.3 per second, 00:01:40"},
      {400, 300, 900, 500, 10,
       "Crawling: 400 of 500 URLs fetched (80%), 900 found, 300 in queue, 40.0 per second, 00:00:10"},
      {400, 300, 900, 0, 10,
       "Crawling: 400 of 700 URLs fetched (57%), 900 found, 300 in queue, 40.0 per second, 00:00:10"},
      {0, 0, 0, 0, 0, "Crawling: 0 of 0 URLs fetched (n/a), 0 found, 0 in queue, 0.0 per second, 00:00:00"},
      {90000, 0, 90000, 0, 25 * 3600,
       "Crawling: 90,000 of 90,000 URLs fetched (100%), 90,000 found, 0 in queue, 1.0 per second, 01:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_line(c.fetched, c.queued, c.found, c.cap, c.el), c.want);
  // The most shown before holds the total up when the queue shrinks; the
  // cap still bounds it.
  EXPECT_EQ(progress_line(2, 1, 5, 0, 1, 5),
            "Crawling: 2 of 5 URLs fetched (40%), 5 found, 1 in queue, 2.0 per second, 00:00:01");
  EXPECT_EQ(progress_line(2, 1, 5, 4, 1, 5),
            "Crawling: 2 of 4 URLs fetched (50%), 5 found, 1 in queue, 2.0 per second, 00:00:01");
}

// The job's lines off a terminal: counters every 50 fetched, steps shown,
// a relayed step line only in verbose mode, the last result kept.
TEST(CliJob, LinesOfAJob) {
  JobLines quiet(false, 160, false, 0, true), loud(false, 160, true, 0, true);
  const std::vector<std::string> lines = {"@RUN site-1",
                                          "STEP 1/9 crawling https://site.test/ at 3 URL/s, up to 20 URLs",
                                          "@Q\t49\t1\t50\t0\t0\t0\t0\t0\t0",
                                          "@URL\t200\ttext/html\t15\t100\t0\thttps://site.test/\tT\t\t",
                                          "  STEP 2/9 relayed",
                                          "RESULT {\"run\": 1}",
                                          "RESULT {\"run\": \"site-1\"}"};
  for (const auto& l : lines) {
    quiet.handle(l, 1);
    loud.handle(l, 1);
  }
  EXPECT_TRUE(quiet.crawling);
  EXPECT_EQ(quiet.fetched, 49);
  EXPECT_EQ(quiet.found, 50);
  EXPECT_EQ(quiet.result, Json({{"run", "site-1"}}));
  quiet.handle("STEP 2/9 rendering", 2);
  EXPECT_FALSE(quiet.crawling);
  quiet.handle("STEP 01/9 again", 2);
  EXPECT_FALSE(quiet.crawling);  // 01 is not step 1
  EXPECT_EQ(quiet.last_lines(2), "STEP 2/9 rendering\nSTEP 01/9 again\n");

  EXPECT_EQ(interrupt_action(false, true, false), Interrupt::Stop);
  EXPECT_EQ(interrupt_action(false, true, true), Interrupt::Abort);
  EXPECT_EQ(interrupt_action(false, false, false), Interrupt::Abort);
  EXPECT_EQ(interrupt_action(true, true, false), Interrupt::KillTree);
  EXPECT_EQ(taskkill_argv(42), (std::vector<std::string>{"taskkill", "/T", "/F", "/PID", "42"}));
}

// A job refused by the module the command names ends with the module's one
// sentence; any other end (another module, another exit code, a failure
// report, a job's own last line) is no such refusal and is shown whole.
TEST(CliJob, AModulesRefusalIsItsSentence) {
  const std::string says = "cannot import /x/latin.csv: latin.csv is not UTF-8 text: export it again as CSV (UTF-8)";
  struct Case {
    const char* name;
    std::deque<std::string> tail;
    std::optional<std::string> sentence;
  } cases[] = {
      {"the module's sentence",
       {"@RUN import-1", "STEP 1/3 importing", "  " + says, "vekra_import stopped with exit code 1: " + says},
       says},
      {"another module", {"  " + says, "vekra_crawl stopped with exit code 1: " + says}, std::nullopt},
      {"another exit code", {"  " + says, "vekra_import stopped with exit code 2: " + says}, std::nullopt},
      {"a failure report",
       {"  failure in vekra_import", "  RuntimeError: boom",
        "vekra_import stopped with exit code 1: RuntimeError: boom"},
       std::nullopt},
      {"not the line it relayed", {"  other", "vekra_import stopped with exit code 1: " + says}, std::nullopt},
      {"the job's own line", {"STEP 1/3 importing", "no such file: /x/latin.csv"}, std::nullopt},
      {"nothing relayed", {"vekra_import stopped with exit code 1: " + says}, std::nullopt},
      {"no lines", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(module_refusal(c.tail, "vekra_import"), c.sentence);
  }
}

// Whatever ended a job, the person reads sentences: the crawl's name, what
// stopped, what is kept and the command that goes on; never the job's
// protocol lines, steps, relayed lines or a module's usage line. A module's
// refusal of its arguments is a usage error (exit 2).
TEST(CliJob, AFailedJobEndsInSentences) {
  const std::string kill_note =
      " before the end (most often the computer ran out of memory, or another program ended the process)";
  const std::string resume = "The 80 URLs it fetched are kept: `vekra resume site-1` goes on from there.";
  const std::deque<std::string> noise = {"@RUN site-1", "STEP 1/3 crawling https://site.test/",
                                         "@URL\t200\ttext/html\t15\t100\t0\thttps://site.test/\tT\t\t",
                                         "  {\"host variant robots.txt\": 3}", "STEP 2/3 running the checks"};
  const auto with = [&](std::initializer_list<std::string> last) {
    std::deque<std::string> t = noise;
    t.insert(t.end(), last);
    return t;
  };
  struct Case {
    const char* name;
    JobEnd end;
    std::string text;
    int code;
  } cases[] = {
      {"the checks killed",
       {"crawl", "site-1",
        with({"vekra_checks stopped with exit code -9: it was killed by signal 9 (SIGKILL) before it finished: most "
              "often the computer ran out of memory or another program ended it. The pages are kept: run the checks "
              "again (Run the Checks on the crawl)."}),
        1, 0, 80},
       "the crawl site-1 stopped: the checks were killed by signal 9 (SIGKILL)" + kill_note + ". " + resume,
       1},
      {"the checks killed, as the job tells it to the window",
       {"resume", "site-1",
        with({"The checks (vekra_checks) was killed by signal 9 (SIGKILL) before it finished: most often the "
              "computer ran out of memory or another program ended it. The pages are kept: run the checks again "
              "(Run the Checks on the crawl)."}),
        1, 0, 80},
       "the crawl site-1 stopped: the checks were killed by signal 9 (SIGKILL)" + kill_note + ". " + resume,
       1},
      {"the tickets step killed, as the job tells it to the window",
       {"crawl", "site-1",
        with({"The tickets step (vekra_tickets) was killed by signal 6 (SIGABRT) before it finished: most often the "
              "computer ran out of memory or another program ended it. The pages are kept: run the checks again "
              "(Run the Checks on the crawl)."}),
        1, 0, 80},
       "the crawl site-1 stopped: the tickets step was killed by signal 6 (SIGABRT)" + kill_note + ". " + resume,
       1},
      {"the engine killed, a protocol line last",
       {"crawl", "site-1", with({"@URL\t200\ttext/html\t1\t1\t0\thttps://site.test/a\tT\t\t"}), -9, 0, 80},
       "the crawl site-1 stopped: the engine was killed by signal 9 (SIGKILL)" + kill_note + ". " + resume,
       1},
      {"the engine killed before it named its crawl",
       {"crawl", "", {"STEP 1/3 crawling"}, -9, 0, 0},
       "the crawl stopped: the engine was killed by signal 9 (SIGKILL)" + kill_note +
           ". It had not begun, so nothing of it was kept: run the command again.",
       1},
      {"a module's own last line",
       {"resume", "site-1", with({"  database is locked", "vekra_crawl stopped with exit code 1: database is locked"}),
        1, 0, 80},
       "the crawl site-1 stopped: the crawler stopped: database is locked. " + resume,
       1},
      {"a failure report of the job",
       {"crawl", "site-1", with({"failure in crawl", "ValueError: bad"}), 1, 0, 80},
       "the crawl site-1 stopped: an internal failure (ValueError: bad). " + resume,
       1},
      {"the job's own sentence",
       {"crawl", "site-1", with({"The drive is full."}), 1, 0, 80},
       "the crawl site-1 stopped: The drive is full. " + resume,
       1},
      {"stopped by this run",
       {"crawl", "site-1", with({"vekra_checks stopped with exit code -15"}), -15, 143, 80},
       "the crawl site-1 was stopped before its end. " + resume,
       143},
      {"aborted",
       {"crawl", "site-1", {}, 0, 0, 80, true},
       "Aborted: the crawl site-1 was ended at once. " + resume,
       130},
      {"an import's usage refused by its module",
       {"import",
        "",
        {"STEP 1/3 importing", "  usage: vekra_import [-h] TOOL EXPORT", "  vekra_import: error: argument --site: no",
         "vekra_import stopped with exit code 2: usage: vekra_import [-h] TOOL EXPORT vekra_import: error: argument "
         "--site: not an http or https address with a host: 'javascript:alert(1)'"},
        1,
        0,
        0},
       "argument --site: not an http or https address with a host: 'javascript:alert(1)'",
       2},
      {"an import's own sentence",
       {"import", "", {"STEP 1/3 importing", "no such file: /x/a.csv"}, 1, 0, 0},
       "no such file: /x/a.csv",
       1},
      {"a crawl refused before it began",
       {"crawl", "", {"Only 1.0 GB free on the disk. Free some space first."}, 1},
       "Only 1.0 GB free on the disk. Free some space first.",
       1},
      {"an import aborted", {"import", "", {}, 0, 0, 0, true}, "Aborted: the import was ended at once", 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JobSaid said = job_failure(c.end);
    EXPECT_EQ(said.text, c.text);
    EXPECT_EQ(said.code, c.code);
    for (const char* raw : {"@URL", "STEP ", "host variant", "usage:"})
      EXPECT_EQ(said.text.find(raw), std::string::npos) << raw;
  }
}

// The job's own lines name its crawl.
TEST(CliJob, TheRunLineNamesTheCrawl) {
  for (const char* line : {"@RUN site-2", "@RUN\tsite-2"}) {
    JobLines st(false, 160, false, 0, true);
    st.handle(line, 0);
    EXPECT_EQ(st.run, "site-2") << line;
  }
}

// What a job writes on standard error while it is a terminal: the progress
// line redrawn in place and cut to the terminal's width less one, ended by
// a line break before a line of its own.
TEST(CliJob, ProgressOnATerminal) {
  const auto file = vekra_test::fresh_dir("tty") / "err.txt";
  const int saved = ::dup(2);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 2);
  {
    JobLines st(true, 60, true, 0, true);
    st.handle("@Q\t1234\t766\t5000\t0\t0\t0\t0\t0\t0", 100);
    st.handle("@URL\t404\ttext/html\t7\t1\t0\thttps://site.test/a\x1b[2J\tT\t\t", 100);
    st.handle("@Q\t1235\t765\t5000\t0\t0\t0\t0\t0\t0", 100);
    st.end();
  }
  ::dup2(saved, 2);
  ::close(fd);
  ::close(saved);
  // Each drawing clears what is left of the line it overwrites (ESC [ K).
  const std::string line = "Crawling: 1,234 of 2,000 URLs fetched (62%), 5,000 found, 7";
  EXPECT_EQ(core::fs::read_text(file),
            "\r" + line.substr(0, 59) + "\x1b[K\n  404       7 ms  https://site.test/a\xEF\xBF\xBD[2J\n\r" +
                std::string("Crawling: 1,235 of 2,000 URLs fetched (62%), 5,000 found, 7").substr(0, 59) + "\x1b[K\n");
}

// The total of the progress line never falls: a queue that shrinks (URLs
// set aside unfetched) leaves it where it was, so "1 of 5" is not followed
// by "2 of 3".
TEST(CliJob, TheProgressTotalHolds) {
  const auto file = vekra_test::fresh_dir("tty-total") / "err.txt";
  const int saved = ::dup(2);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 2);
  {
    JobLines st(true, 200, false, 0, true);
    st.handle("@Q\t1\t4\t5\t0\t0\t0\t0\t0\t0", 1);
    st.handle("@Q\t2\t1\t5\t0\t0\t0\t0\t0\t0", 1);
    st.end();
  }
  ::dup2(saved, 2);
  ::close(fd);
  ::close(saved);
  const std::string text = core::fs::read_text(file);
  EXPECT_NE(text.find("Crawling: 1 of 5 URLs"), std::string::npos) << text;
  EXPECT_NE(text.find("Crawling: 2 of 5 URLs"), std::string::npos) << text;
  EXPECT_EQ(text.find(" of 3 URLs"), std::string::npos) << text;
}

// The crawl's notes reach the screen without --verbose, each text once,
// ending a standing progress line; its other indented lines stay unshown.
TEST(CliJob, NotesOfTheCrawlAreShown) {
  const auto file = vekra_test::fresh_dir("tty-notes") / "err.txt";
  const int saved = ::dup(2);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 2);
  const std::string slip =
      "site.test:8080 sent answers nobody asked for on a kept connection: its 3 pages were fetched again, one "
      "connection a request.";
  {
    JobLines st(true, 400, false, 0, true);
    st.handle("@Q\t1\t4\t5\t0\t0\t0\t0\t0\t0", 1);
    st.handle("@NOTE\tconnections\t" + slip, 1);
    st.handle("  fetched 1, queued 4", 1);
    st.handle("@NOTE\tconnections\t" + slip, 1);
    st.handle("@NOTE\tsitemap\tThe XML Sitemap https://site.test/s.xml could not be read: a 404.", 1);
    st.handle("@NOTE\tconnections\t", 1);
    st.end();
  }
  ::dup2(saved, 2);
  ::close(fd);
  ::close(saved);
  EXPECT_EQ(core::fs::read_text(file),
            "\rCrawling: 1 of 5 URLs fetched (20%), 5 found, 4 in queue, 1.0 per second, 00:00:01\x1b[K\n" + slip +
                "\nThe XML Sitemap https://site.test/s.xml could not be read: a 404.\n");
}

TEST(CliSummary, CrawlSummary) {
  const Json r = {{"run", "R"},     {"label", "L"},  {"html200", 1234}, {"urls", 2345},
                  {"findings", 56}, {"checks", 210}, {"open", 12},      {"tickets", 15}};
  EXPECT_EQ(summary(r, 125.4),
            "Done in 125 seconds: L (R), 1,234 HTML pages of 2,345 URLs, 56 findings from 210 checks that ran, 12 open "
            "tickets "
            "of 15\nSee it: vekra pages R   or open it in the Vekra app");
  struct Case {
    double sec;
    const char* head;
  } secs[] = {{0.4, "Done in 0 seconds: "}, {2.5, "Done in 2 seconds: "}, {3.5, "Done in 4 seconds: "}};
  for (const auto& c : secs) EXPECT_EQ(summary(r, c.sec).rfind(c.head, 0), 0u);
  // "by you" only for the user's own Ctrl+C; each other stop in its own words.
  struct Stop {
    StopBy by;
    const char* head;
  } stops[] = {
      {StopBy::You, "Done in 3 seconds, stopped by you: L"},
      {StopBy::Signal, "Done in 3 seconds, stopped by a termination signal (SIGTERM): L"},
      {StopBy::Elsewhere, "Done in 3 seconds, stopped from outside this run (stop_crawl, or Stop in the app): L"}};
  for (const auto& c : stops) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(summary(r, 3, c.by).rfind(c.head, 0), 0u) << summary(r, 3, c.by);
  }
  Json none = r;
  none["findings"] = none["checks"] = none["open"] = none["tickets"] = nullptr;
  none["grade"] = {"pages match", "titles differ"};
  // No figure is left blank: what the crawl has none of is said in words.
  EXPECT_EQ(summary(none, 1),
            "Done in 1 second: L (R), 1,234 HTML pages of 2,345 URLs, the checks did not run, no tickets\n"
            "Grade: pages match; titles differ\nSee it: vekra pages R   or open it in the Vekra app");
  // One of each in the singular; no HTML page that answered 200 in words.
  struct Pages {
    int html200, urls;
    const char* said;
  } pages[] = {{1, 1, "1 HTML page of 1 URL, "},
               {1, 3, "1 HTML page of 3 URLs, "},
               {0, 1, "none of the 1 URL is an HTML page that answered 200, "},
               {0, 4, "none of the 4 URLs are HTML pages that answered 200, "}};
  for (const auto& c : pages) {
    Json few = r;
    few["html200"] = c.html200;
    few["urls"] = c.urls;
    EXPECT_NE(summary(few, 2).find(std::string("L (R), ") + c.said), std::string::npos) << summary(few, 2);
  }
}

TEST(CliGate, Report) {
  const auto e = [](long long f, const char* sev, long long judged) { return CheckEntry{f, sev, "T", judged}; };
  struct Case {
    const char* name;
    CheckSummary c, b;
    const char* fail_on;
    double growth;
    std::vector<std::string> fresh, grew, fixed;
    bool thin, passed;
  } cases[] = {
      {"self against self", {{"A", e(5, "fail", 100)}}, {{"A", e(5, "fail", 100)}}, "fix", 0, {}, {}, {}, false, true},
      {"new fail", {{"A", e(3, "fail", 100)}}, {{"A", e(0, "fail", 100)}}, "fix", 0, {"A"}, {}, {}, false, false},
      {"the baseline judged nothing",
       {{"A", e(3, "fail", 100)}},
       {{"A", e(0, "fail", 0)}, {"B", e(1, "fail", 100)}},
       "fix",
       0,
       {},
       {},
       {},
       false,
       true},
      {"the baseline lacks it",
       {{"A", e(3, "fail", 100)}},
       {{"B", e(0, "fail", 100)}},
       "fix",
       0,
       {},
       {},
       {},
       false,
       true},
      {"review under fix",
       {{"A", e(3, "review", 100)}},
       {{"A", e(0, "review", 100)}},
       "fix",
       0,
       {},
       {},
       {},
       false,
       true},
      {"review under any",
       {{"A", e(3, "review", 100)}},
       {{"A", e(0, "review", 100)}},
       "any",
       0,
       {"A"},
       {},
       {},
       false,
       false},
      {"optional never",
       {{"A", e(3, "optional", 100)}},
       {{"A", e(0, "optional", 100)}},
       "any",
       0,
       {},
       {},
       {},
       false,
       true},
      {"no growth test at 0",
       {{"A", e(500, "fail", 100)}},
       {{"A", e(100, "fail", 100)}},
       "fix",
       0,
       {},
       {},
       {},
       false,
       true},
      {"110 of 100 at 10%",
       {{"A", e(110, "fail", 100)}},
       {{"A", e(100, "fail", 100)}},
       "fix",
       10,
       {},
       {},
       {},
       false,
       true},
      {"111 of 100 at 10%",
       {{"A", e(111, "fail", 100)}},
       {{"A", e(100, "fail", 100)}},
       "fix",
       10,
       {},
       {"A"},
       {},
       false,
       false},
      {"10 to 6 at -50%",
       {{"A", e(6, "fail", 100)}},
       {{"A", e(10, "fail", 100)}},
       "fix",
       -50,
       {},
       {"A"},
       {},
       false,
       false},
      {"fixed on 80 of 100 judged",
       {{"A", e(0, "fail", 80)}},
       {{"A", e(5, "fail", 100)}},
       "fix",
       0,
       {},
       {},
       {"A"},
       false,
       true},
      {"not reported on 79",
       {{"A", e(0, "fail", 79)}, {"B", e(0, "fail", 100)}},
       {{"A", e(5, "fail", 100)}},
       "fix",
       0,
       {},
       {},
       {},
       false,
       true},
      // A site that was down: nothing new, but the crawl judged under 80 % of
      // what the baseline judged.
      {"a thin crawl", {{"A", e(0, "fail", 2)}}, {{"A", e(0, "fail", 100)}}, "fix", 0, {}, {}, {}, true, false},
      {"80 of 100 is not thin",
       {{"A", e(0, "fail", 80)}},
       {{"A", e(0, "fail", 100)}},
       "fix",
       0,
       {},
       {},
       {},
       false,
       true},
      {"sorted by code",
       {{"IN-002", e(1, "fail", 9)}, {"IN-001B", e(1, "fail", 9)}, {"IN-001", e(1, "fail", 9)}},
       {{"IN-002", e(0, "fail", 9)}, {"IN-001B", e(0, "fail", 9)}, {"IN-001", e(0, "fail", 9)}},
       "fix",
       0,
       {"IN-001", "IN-001B", "IN-002"},
       {},
       {},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json r = gate_report("C", "B", c.c, c.b, c.fail_on, c.growth);
    const auto ids = [&](const char* k) {
      std::vector<std::string> v;
      for (const auto& i : r[k]) v.push_back(i["check"].get<std::string>());
      return v;
    };
    EXPECT_EQ(ids("new"), c.fresh);
    EXPECT_EQ(ids("grew"), c.grew);
    EXPECT_EQ(ids("fixed"), c.fixed);
    EXPECT_EQ(r["thin"].is_object(), c.thin);
    EXPECT_EQ(r["passed"], c.passed);
  }
}

TEST(CliGate, TextLines) {
  const std::string title(100, 't');
  CheckSummary c = {{"IN-001", {1234, "fail", "Title of the check", 10}},
                    {"IN-002", {30, "fail", "Title of the check", 10}},
                    {"IN-003", {0, "fail", "", 10}},
                    {"IN-004", {2, "fail", title, 10}}};
  CheckSummary b = {{"IN-001", {0, "fail", "x", 10}},
                    {"IN-002", {12, "fail", "x", 10}},
                    {"IN-003", {4, "fail", "Title of the check", 10}},
                    {"IN-004", {1, "fail", "x", 10}}};
  const Json r = gate_report("C", "B", c, b, "fix", 50);
  EXPECT_EQ(gate_text(r),
            "SEO gate: C against B: FAILED\n"
            "  new    IN-001    1,234 URLs  Title of the check\n"
            "  grew   IN-002   12 -> 30 URLs  Title of the check\n"
            "  grew   IN-004   1 -> 2 URLs  " +
                std::string(80, 't') +
                "\n"
                "  fixed  IN-003   Title of the check\n");
  const Json thin = gate_report("C", "B", {{"A", {0, "fail", "", 2}}}, {{"A", {0, "fail", "", 100}}}, "fix", 0);
  EXPECT_EQ(gate_text(thin),
            "SEO gate: C against B: FAILED\n"
            "  thin   the most pages one check of the crawl judged is 2, under 80% of the baseline's 100: too little "
            "was read to compare\n");
}

// A crawl stopped at its page limit: one check judged every URL it knew,
// the held ones included (7,590), while the crawl fetched 2,499 HTML pages.
// The gate weighs and names the pages fetched.
TEST(CliGate, AThinCrawlIsTheHtmlPagesItFetched) {
  const CheckSummary c = {{"IN-040", {0, "fail", "t", 7590}}};
  const CheckSummary b = {{"IN-040", {0, "fail", "t", 7600}}};
  const Json r = gate_report("C", "B", c, b, "fix", 0, std::pair{2499LL, 7500LL});
  EXPECT_EQ(r["passed"], false);
  EXPECT_EQ(r["thin"], (Json{{"html_pages", 2499}, {"baseline_html_pages", 7500}}));
  EXPECT_EQ(gate_text(r),
            "SEO gate: C against B: FAILED\n"
            "  thin   the crawl fetched 2,499 HTML pages that answered 200, under 80% of the baseline's "
            "7,500: too little was read to compare\n");
  // 80% of the baseline's pages is enough; a check judging few pages does
  // not make a full crawl thin.
  const CheckSummary few = {{"IN-040", {0, "fail", "t", 3}}};
  EXPECT_EQ(gate_report("C", "B", few, b, "fix", 0, std::pair{6000LL, 7500LL})["passed"], true);
}

TEST(CliSites, TheGradeColumn) {
  struct Case {
    const char* name;
    Json rec;
    std::string verdict;
  } cases[] = {
      {"a finished crawl",
       {{"kind", "crawl"}, {"state", "done"}, {"left", 0}, {"completeness", 0.9875}},
       "ledger, completeness 98.75%"},
      {"stopped at its page limit with URLs left",
       {{"kind", "crawl"}, {"state", "limit"}, {"left", 5090}, {"completeness", 1.0}},
       "stopped at its page limit with 5,090 URLs left: completeness not measured"},
      {"stopped by the user with URLs left",
       {{"kind", "crawl"}, {"state", "stopped"}, {"left", 3}, {"completeness", 1.0}},
       "stopped with 3 URLs left: completeness not measured"},
      {"at the limit with nothing left",
       {{"kind", "crawl"}, {"state", "limit"}, {"left", 0}, {"completeness", 1.0}},
       "ledger, completeness 100.00%"},
      {"no ledger yet",
       {{"kind", "crawl"}, {"state", "interrupted"}, {"left", 7}, {"completeness", nullptr}},
       "ledger, completeness n/a"},
      {"graded", {{"kind", "crawl"}, {"grade", {"A", "B"}}, {"state", "limit"}, {"left", 9}}, "A; B"},
      {"an import", {{"kind", "import"}, {"completeness", 1.0}}, "not graded"},
      {"left uncompacted by a full disk",
       {{"kind", "crawl"}, {"state", "done"}, {"left", 0}, {"completeness", 1.0}, {"not_compacted", "the disk filled"}},
       "ledger, completeness 100.00%; not compacted: the disk filled; Resume saves it"},
      {"its tickets step failed",
       {{"kind", "crawl"},
        {"run", "r1"},
        {"state", "failed"},
        {"failed_step", "tickets"},
        {"left", 0},
        {"completeness", 1.0}},
       "The tickets step did not finish (it failed or was ended), so the crawl has no tickets: `vekra resume r1` (or "
       "Run the Checks in the window) runs the checks again"},
      {"its checks were ended",
       {{"kind", "crawl"},
        {"run", "r1"},
        {"state", "failed"},
        {"failed_step", "checks"},
        {"left", 0},
        {"completeness", 1.0}},
       "The checks did not finish (they failed or were ended), so the crawl's flags and tickets are not all there: "
       "`vekra resume r1` (or Run the Checks in the window) runs the checks again"},
  };
  for (const auto& c : cases) EXPECT_EQ(crawl_verdict(c.rec), c.verdict) << c.name;
  // The crawl's own summary says it too.
  const std::string said = summary(Json{{"label", "L"}, {"run", "r1"}, {"not_compacted", "the disk filled"}}, 3);
  EXPECT_NE(said.find("\nSaved whole, not compacted: the disk filled; Resume saves it\n"), std::string::npos) << said;
}

TEST(CliGate, SummaryRecords) {
  const Json records = Json::parse(R"([
    {"check": "A", "findings": null, "severity": "fail", "title": "a"},
    {"check": "R", "findings": 9, "severity": "fail", "title": "retired", "pages_judged": 5},
    {"check": "B", "findings": 1, "title": "b", "pages_judged": 4},
    {"check": "B", "findings": 2, "severity": "review", "title": "b2", "pages_judged": 6}])");
  const auto s = summary_records(records, [](const std::string& id) { return id == "R"; });
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s.at("A").findings, 0);
  EXPECT_EQ(s.at("A").pages_judged, 0);
  EXPECT_EQ(s.at("B").findings, 2);
  EXPECT_EQ(s.at("B").severity, "review");
  EXPECT_EQ(s.at("B").pages_judged, 6);
}

TEST(CliParser, CommandLines) {
  struct Case {
    std::vector<std::string> argv;
    int code;     // -1: parses
    Json fields;  // what the parsed record holds (a subset)
  } cases[] = {
      {{}, 2, nullptr},
      {{"--help"}, 0, nullptr},
      {{"nothing"}, 2, nullptr},
      {{"check", "site.test"}, 2, nullptr},
      {{"crawl", "https://a.test/", "--fail-on", "some"}, 2, nullptr},
      {{"crawl", "https://a.test/", "--rps", "fast"}, 2, nullptr},
      {{"crawl", "https://a.test/", "--rps", "nan"}, 2, nullptr},
      {{"crawl", "https://a.test/", "--rps=inf"}, 2, nullptr},
      {{"check", "a", "--baseline", "b", "--max-growth", "-inf"}, 2, nullptr},
      {{"pages", "x", "--limit", "1.5"}, 2, nullptr},
      {{"pages", "x", "--type", "fix"}, 2, nullptr},
      {{"alerts", "x", "--open"}, 2, nullptr},
      {{"export", "x", "pages", "--format", "table"}, 2, nullptr},
      {{"export", "x", "rows"}, 2, nullptr},
      {{"mcp", "more"}, 2, nullptr},
      {{"crawl", "https://a.test/", "--ma", "3"}, 2, nullptr},  // --max or --max-growth
      {{"crawl", "--rp", "2", "-v", "https://a.test/", "--max", "5"},
       -1,
       {{"cmd", "crawl"},
        {"url", "https://a.test/"},
        {"rps", 2.0},
        {"verbose", true},
        {"max", 5},
        {"baseline", nullptr}}},
      // Values no crawl or gate can use are refused as "nan" is.
      {{"crawl", "https://a.test/", "--rps", "0"}, 2, nullptr},
      {{"crawl", "https://a.test/", "--rps", "-1"}, 2, nullptr},
      {{"resume", "r1", "--rps", "0"}, 2, nullptr},
      {{"crawl", "https://a.test/", "--max", "-1"}, 2, nullptr},
      {{"check", "a", "--baseline", "b", "--max-growth", "-5"}, 2, nullptr},
      // The gate's options without the gate.
      {{"crawl", "https://a.test/", "--max-growth", "10"}, 2, nullptr},
      {{"crawl", "https://a.test/", "--fail-on", "any"}, 2, nullptr},
      {{"crawl", "https://a.test/", "--fail-on", "any", "--baseline", ""}, 2, nullptr},
      {{"crawl", "https://a.test/", "--fail-on", "any", "--max-growth", "10", "--baseline", "a.test"},
       -1,
       {{"fail_on", "any"}, {"max_growth", 10.0}, {"baseline", "a.test"}}},
      // A status that is no pattern, a check the library does not have.
      {{"pages", "x", "--status", "abc"}, 2, nullptr},
      {{"pages", "x", "--status", "999"}, 2, nullptr},
      {{"pages", "x", "--status", "20"}, 2, nullptr},
      {{"export", "x", "pages", "--status", "6xx"}, 2, nullptr},
      {{"pages", "x", "--status", "3XX"}, -1, {{"status", "3XX"}}},
      {{"findings", "x", "--check", "NOPE-1"}, 2, nullptr},
      {{"pages", "x", "--check", "NOPE-1"}, 2, nullptr},
      {{"export", "x", "findings", "--check", "NOPE-1"}, 2, nullptr},
      {{"pages", "x", "--check", "ON-037"}, -1, {{"check", "ON-037"}}},
      // The import's own advice, and a date it can read.
      {{"import", "sitebulb", "f.csv", "--site", "https://a.test/"}, -1, {{"site", "https://a.test/"}}},
      {{"import", "sitebulb", "f.csv", "--export-date", "last tuesday"}, 2, nullptr},
      {{"import", "sitebulb", "f.csv", "--export-date", "2026-02-30"}, 2, nullptr},
      {{"import", "sitebulb", "f.csv", "--export-date", "2026-03-31 14:05"}, -1, {{"export_date", "2026-03-31 14:05"}}},
      {{"resume", "r1", "--rps", "1.5", "--json"}, -1, {{"cmd", "resume"}, {"crawl", "r1"}, {"rps", 1.5}}},
      {{"crawl", "https://a.test/"},
       -1,
       {{"rps", 3}, {"max", 0}, {"max_growth", 0}, {"fail_on", "fix"}, {"json", false}}},
      {{"pages", "x"}, -1, {{"limit", nullptr}, {"format", "table"}, {"what", "pages"}}},
      {{"pages", "x", "--limit=0", "--stat", "4xx"}, -1, {{"limit", 0}, {"status", "4xx"}}},
      {{"import", "sitebulb", "f.csv"}, -1, {{"grade", true}, {"inlinks", nullptr}}},
      {{"import", "sitebulb", "f.csv", "--no-grade"}, -1, {{"grade", false}}},
      {{"check", "a", "--baseline", "b", "--max-growth", "50"}, -1, {{"max_growth", 50.0}}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& w : c.argv) line += w + " ";
    SCOPED_TRACE(line);
    try {
      const Parsed p = parse(c.argv);
      ASSERT_EQ(c.code, -1);
      for (auto it = c.fields.begin(); it != c.fields.end(); ++it) EXPECT_EQ(p.a[it.key()], *it) << it.key();
      EXPECT_FALSE(p.a.contains("type"));
    } catch (const Usage& u) {
      EXPECT_EQ(u.code, c.code) << u.text;
      if (c.code == 2) {
        EXPECT_NE(u.text.find("usage: vekra"), std::string::npos);
      }
    }
  }
}

TEST(CliParser, Help) {
  try {
    parse({"--help"});
    FAIL();
  } catch (const Usage& u) {
    size_t at = 0;
    for (const char* word :
         {"sites", "crawl", "check", "resume", "import", "publish", "pages", "findings", "tickets", "alerts", "export",
          "mcp",
          "Exit codes: 0 done, 1 failed or not found, 2 wrong usage, 3 the SEO gate failed, 4 the gate cannot "
          "compare (a damaged crawl, an empty baseline), 5 the start URL could not be crawled, 130 stopped or aborted "
          "with Ctrl+C, 143 stopped otherwise (SIGTERM, the agent server's stop_crawl)."}) {
      const size_t next = u.text.find(word, at);
      ASSERT_NE(next, std::string::npos) << word;
      at = next;
    }
  }
  try {
    parse({"check", "-h"});
    FAIL();
  } catch (const Usage& u) {
    EXPECT_EQ(u.code, 0);
    EXPECT_NE(u.text.find("--fail-on {fix,any}"), std::string::npos) << u.text;
    EXPECT_NE(u.text.find("fix: issues to fix only (default); any: reviews too"), std::string::npos);
    // The gate's own rule, said where its user looks: a check the baseline
    // judged on no page is never new, and how to gate one.
    EXPECT_NE(u.text.find("a check the baseline judged on no page"), std::string::npos) << u.text;
    EXPECT_NE(u.text.find("To gate such a check, use a baseline that\njudged it"), std::string::npos) << u.text;
    // The one line says what is compared: checks, not URLs.
    EXPECT_NE(u.text.find("exit 3 when a check flags pages on a crawl and flagged none on its baseline"),
              std::string::npos)
        << u.text;
  }
}

// Every command's help ends with an example of its use, and the options a
// user reads about have a help text of their own.
TEST(CliParser, EveryHelpHasAnExampleAndItsOptionsSayWhatTheyDo) {
  const auto help = [](const std::string& word) {
    try {
      parse({word, "--help"});
    } catch (const Usage& u) {
      EXPECT_EQ(u.code, 0);
      return u.text;
    }
    ADD_FAILURE() << word;
    return std::string();
  };
  for (const char* word : {"sites", "crawl", "check", "resume", "import", "publish", "pages", "findings", "tickets",
                           "alerts", "export", "mcp"}) {
    SCOPED_TRACE(word);
    const std::string text = help(word);
    EXPECT_NE(text.find(std::string("\nexample:\n  vekra ") + word), std::string::npos) << text;
  }
  // An option's row: its name, then its help on that line or the next.
  const auto described = [](const std::string& text, const std::string& option) {
    const auto lines = core::text::splitlines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (!l.starts_with("  " + option)) continue;
      if (l.size() > 24 && core::text::strip(l.substr(24)) != "") return true;
      return i + 1 < lines.size() && lines[i + 1].starts_with(std::string(24, ' ')) &&
             !core::text::strip(lines[i + 1]).empty();
    }
    return false;
  };
  const std::pair<const char*, const char*> options[] = {
      {"sites", "--json"},    {"crawl", "--fail-on"}, {"check", "--baseline"}, {"check", "--json"},
      {"export", "--check"},  {"export", "--status"}, {"export", "--html"},    {"export", "--open"},
      {"export", "--search"}, {"import", "--json"},   {"import", "--site"},    {"findings", "--check"},
      {"findings", "--type"}, {"publish", "--json"},  {"resume", "--rps"},     {"pages", "--format"}};
  for (const auto& [word, option] : options) {
    SCOPED_TRACE(std::string(word) + " " + option);
    EXPECT_TRUE(described(help(word), option)) << help(word);
  }
}

// A stand-in engine program: `text`, a shell script, written to DIR/engine
// and made runnable.
std::string stand_in_engine(const std::filesystem::path& dir, const std::string& text) {
  const std::string script = (dir / "engine").string();
  core::fs::write_atomic(script, text);
  ::chmod(script.c_str(), 0755);
  return script;
}

}  // namespace

// The rows of a view come out as the engine's answer arrives: the engine
// (a script here) writes its first page and then waits on the standard
// input it shares with the tool; the test reads that page's row before it
// lets the engine write the rest.
TEST(CliViews, RowsComeOutAsTheAnswerArrives) {
  const auto dir = vekra_test::fresh_dir("cli-stream");
  const std::string script = stand_in_engine(dir, R"(#!/bin/sh
case "$1" in
  sites) printf '[{"crawls": [{"run": "r1", "label": "L", "host": "site.test", "kind": "crawl"}]}]' ;;
  crawl-data) printf '{"pages": [{"url": "https://site.test/a", "status": 200}, '
              read go
              printf '{"url": "https://site.test/b", "status": 404}], "checks": []}' ;;
esac
)");
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    _exit(vekra_cli::main({"pages", "r1", "--format", "csv"}, {script, dir.string()}));
  }
  ::close(in[0]);
  ::close(out[1]);
  const std::string header = "url,status,content_type,size,inlinks,title\r\n", a = "https://site.test/a,200,,,,\r\n";
  std::string got;
  char buf[256];
  // A tool that held the answer whole would print nothing yet: after a
  // minute the engine is let go anyway, and the test fails.
  while (got.size() < header.size() + a.size()) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, header + a);
  ASSERT_EQ(::write(in[1], "go\n", 3), 3);
  ::close(in[1]);
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, header + a + "https://site.test/b,404,,,,\r\n");
}

// Crawled text that a spreadsheet would run as a formula gets the guard in
// every CSV the tool writes: the pages, findings and tickets files of
// `export` and the views' CSV alike; numbers, addresses and JSON stay as
// they are.
TEST(CliViews, CsvCellsThatWouldRunAsFormulasAreGuarded) {
  const auto dir = vekra_test::fresh_dir("cli-guard");
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
case "$1" in
  sites) printf '[{"crawls": [{"run": "r1", "label": "L", "host": "site.test", "kind": "crawl"}]}]' ;;
  crawl-data) cat <<'JSON'
{"pages": [{"url": "https://site.test/a", "status": 200, "title": "=HYPERLINK(\"https://evil.test\",\"x\")"},
           {"url": "https://site.test/b", "status": 404, "title": "@SUM(1)"},
           {"url": "https://site.test/c", "status": 200, "title": "-2 for +1", "size": -5},
           {"url": "https://site.test/d", "status": 200, "title": "plain = text"}],
 "findings": [{"check_id": "AA-001", "url": "https://site.test/a", "severity": "fail", "evidence": "+cmd|' /C calc'!A0"}],
 "tickets": [{"id": "t1", "title": "\tTab title", "severity": "fail", "state": "open"}],
 "checks": []}
JSON
    ;;
esac
)SH");
  const vekra_cli::Engine e{script, dir.string()};
  auto exported = [&](const std::string& table) {
    const std::filesystem::path file = dir / (table + ".csv");
    EXPECT_EQ(vekra_cli::main({"export", "r1", table, "--format", "csv", "--out", file.string()}, e), 0) << table;
    return core::fs::read_file(file);
  };
  const std::string pages = exported("pages");
  EXPECT_NE(pages.find("https://site.test/a,200,,,,\"'=HYPERLINK(\"\"https://evil.test\"\",\"\"x\"\")\"\r\n"),
            std::string::npos)
      << pages;
  EXPECT_NE(pages.find("https://site.test/b,404,,,,'@SUM(1)\r\n"), std::string::npos) << pages;
  EXPECT_NE(pages.find("https://site.test/c,200,,-5,,'-2 for +1\r\n"), std::string::npos) << pages;
  EXPECT_NE(pages.find("https://site.test/d,200,,,,plain = text\r\n"), std::string::npos) << pages;
  EXPECT_NE(exported("findings").find("'+cmd|' /C calc'!A0"), std::string::npos);
  EXPECT_NE(exported("tickets").find("'\tTab title"), std::string::npos);
}

namespace {

// What `vekra ARGS` writes to its standard output and error, run in a child
// whose two streams go to files.
struct Printed {
  int code = -1;
  std::string out, err;
};
Printed run_cli(const std::vector<std::string>& args, const vekra_cli::Engine& e, const std::filesystem::path& dir) {
  const std::string o = (dir / "stdout").string(), r = (dir / "stderr").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fo = ::open(o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = ::open(r.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    _exit(vekra_cli::main(args, e));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, core::fs::read_file(o), core::fs::read_file(r)};
}

}  // namespace

// A site's robots.txt line or title with a terminal's escape sequences,
// backspaces, C1 bytes and bidirectional overrides reaches neither the
// screen nor a written CSV file as such, in any format of any view.
TEST(CliViews, NoControlSequenceOfASiteReachesTheScreenOrAFile) {
  const auto dir = vekra_test::fresh_dir("cli-controls");
  // ESC ] 0 ; ... BEL sets a terminal's title; 0x9B alone is CSI; U+202E
  // turns what follows around.
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
case "$1" in
  sites) printf '[{"crawls": [{"run": "r1", "label": "L\\u001b[2J", "host": "site.test", "kind": "crawl"}]}]' ;;
  crawl-data) cat <<'JSON'
{"pages": [{"url": "https://site.test/a", "status": 200, "title": "T\u202egpj.exe\tx"}],
 "findings": [{"check_id": "RB-001", "url": "https://site.test/robots.txt", "severity": "fail",
               "evidence": "Disallow: /\u001b]0;owned\u0007 b\b\b\u009b2J \u0085 \u007f"}],
 "tickets": [{"id": "t1", "summary": "S\u001b[31m\u2066", "severity": "fail", "state": "open"}],
 "checks": []}
JSON
    ;;
esac
)SH");
  const vekra_cli::Engine e{script, dir.string()};
  const auto clean = [](const std::string& text, bool bidi) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F) return "control byte at " + std::to_string(i);
    }
    if (!core::text::is_utf8(text)) return std::string("a byte outside UTF-8");
    for (size_t i = 0; i < text.size();) {
      size_t len = 1;
      const char32_t cp = core::text::decode_one(text, i, len);
      if (cp >= 0x80 && cp <= 0x9F) return "C1 control at " + std::to_string(i);
      if (bidi && core::text::bidi_control(cp)) return "bidi control at " + std::to_string(i);
      i += len;
    }
    return std::string();
  };
  const std::string R = "\xEF\xBF\xBD";
  for (const std::string view : {"pages", "findings", "tickets"}) {
    for (const std::string format : {"table", "csv", "json"}) {
      SCOPED_TRACE(view + " as " + format);
      const Printed shown = run_cli({view, "r1", "--format", format}, e, dir);
      EXPECT_EQ(shown.code, 0) << shown.err;
      EXPECT_EQ(clean(shown.out, true), "") << shown.out;
      EXPECT_EQ(clean(shown.err, true), "") << shown.err;
      if (format == "table") continue;  // export writes CSV or JSON
      const Printed screen = run_cli({"export", "r1", view, "--format", format}, e, dir);
      EXPECT_EQ(screen.code, 0) << screen.err;
      EXPECT_EQ(clean(screen.out, true), "") << screen.out;
    }
    // A file, CSV or JSON, holds no control and no bidirectional override
    // either: both show them as symbols.
    for (const std::string format : {"csv", "json"}) {
      SCOPED_TRACE(view + " to a " + format + " file");
      const std::filesystem::path file = dir / (view + "." + format);
      const Printed wrote = run_cli({"export", "r1", view, "--format", format, "--out", file.string()}, e, dir);
      EXPECT_EQ(wrote.code, 0) << wrote.err;
      EXPECT_EQ(clean(core::fs::read_file(file), true), "") << core::fs::read_file(file);
      EXPECT_EQ(clean(wrote.err, true), "") << wrote.err;
    }
  }
  // The text around the controls is all still there, each control as the
  // symbol of its code (ESC as U+241B, BEL U+2407, BS U+2408, DEL U+2421)
  // or, for C1, U+FFFD; the tab stays.
  const std::filesystem::path file = dir / "findings.csv";
  EXPECT_NE(core::fs::read_file(file).find("Disallow: /\u241B]0;owned\u2407 b\u2408\u2408" + R + "2J " + R + " \u2421"),
            std::string::npos)
      << core::fs::read_file(file);
  EXPECT_NE(core::fs::read_file(dir / "pages.csv").find("T" + R + "gpj.exe\tx"), std::string::npos);
  // JSON holds the same cleaned text as CSV and the workbooks, not the
  // controls as escapes that a reader would turn back into controls.
  EXPECT_EQ(core::json::parse(core::fs::read_file(dir / "findings.json"))[0]["evidence"],
            "Disallow: /\u241B]0;owned\u2407 b\u2408\u2408" + R + "2J " + R + " \u2421");
  const Printed json = run_cli({"pages", "r1", "--format", "json"}, e, dir);
  EXPECT_EQ(core::json::parse(json.out)[0]["title"], "T" + R + "gpj.exe\tx");
}

// A site's name reads its newest crawl that got past its start page: a
// newer crawl whose start page failed (blocked by its certificate, say)
// neither hides the good one before it nor is read as one whose checks are
// still to run. Named by its run, or resumed, the failed crawl is itself.
TEST(CliViews, ASiteIsItsNewestCrawlThatGotPastItsStart) {
  const auto dir = vekra_test::fresh_dir("cli-past-start");
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
case "$1" in
  sites) printf '[{"host": "site.test", "crawls": [
    {"run": "r3", "label": "L3", "host": "site.test", "kind": "crawl", "state": "blocked", "html200": 0, "urls": 1},
    {"run": "r2", "label": "L2", "host": "site.test", "kind": "crawl", "state": "done", "html200": 5, "urls": 9},
    {"run": "r1", "label": "L1", "host": "site.test", "kind": "crawl", "state": "done", "html200": 4, "urls": 8}]}]' ;;
  crawl-data) printf '{"pages": [{"url": "https://site.test/%s", "status": 200}], "checks": []}' "$2" ;;
esac
)SH");
  const vekra_cli::Engine e{script, dir.string()};
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } cases[] = {
      {{"pages", "site.test", "--format", "csv"},
       0,
       "url,status,content_type,size,inlinks,title\r\nhttps://site.test/r2,200,,,,\r\n",
       ""},
      {{"pages", "https://www.site.test/", "--format", "csv"},
       0,
       "url,status,content_type,size,inlinks,title\r\nhttps://site.test/r2,200,,,,\r\n",
       ""},
      {{"pages", "r3", "--format", "csv"},
       0,
       "url,status,content_type,size,inlinks,title\r\nhttps://site.test/r3,200,,,,\r\n",
       ""},
      {{"findings", "r3"},
       1,
       "",
       "vekra: The checks have nothing to judge on L3: the crawl did not get past its start page (no HTML page "
       "answered 200), so it has no findings; crawl the site again once its start page answers\n"},
      {{"findings", "r2"},
       1,
       "",
       "vekra: The checks did not run on L2 (it ended before them): run them with Run the Checks on the crawl in "
       "Vekra, then list its findings again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::text::join(c.args, " "));
    const Printed p = run_cli(c.args, e, dir);
    EXPECT_EQ(p.code, c.code) << p.err;
    EXPECT_EQ(p.out, c.out);
    EXPECT_EQ(p.err, c.err);
  }
}

// `export --out FILE` puts FILE in place only once it is whole: killed
// after its first rows, or stopped by a full drive, it leaves an earlier
// FILE as it was and no file cut short; the next run clears what the killed
// one left. A cell's line breaks stay line breaks in a quoted CSV field.
TEST(CliViews, ExportOutWritesTheFileWholeOrNotAtAll) {
  const auto dir = vekra_test::fresh_dir("cli-out-whole");
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
case "$1" in
  sites) printf '[{"crawls": [{"run": "r1", "label": "L", "host": "site.test", "kind": "crawl"}]}]' ;;
  crawl-data) printf '{"pages": ['
              i=0
              while [ $i -lt 400 ]; do
                printf '{"url": "https://site.test/p%d", "status": 200, "title": "line one\\nline two\\r\\nthree %0200d"}, ' $i $i
                i=$((i + 1))
              done
              printf '{"url": "https://site.test/last", "status": 200}], "checks": []}' ;;
esac
)SH");
  const vekra_cli::Engine e{script, dir.string()};
  const std::filesystem::path out = dir / "out", file = out / "pages.csv";
  std::filesystem::create_directories(out);
  core::fs::write_atomic(file, "the earlier export");
  const auto names = [&] {
    std::vector<std::string> n;
    for (const auto& x : std::filesystem::directory_iterator(out)) n.push_back(x.path().filename().string());
    return n;
  };
  {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      vekra_cli::export_wrote = [] { ::_exit(9); };
      _exit(vekra_cli::main({"export", "r1", "pages", "--format", "csv", "--out", file.string()}, e));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the export wrote nothing";
  }
  EXPECT_EQ(core::fs::read_file(file), "the earlier export");

  const Printed wrote = run_cli({"export", "r1", "pages", "--format", "csv", "--out", file.string()}, e, dir);
  ASSERT_EQ(wrote.code, 0) << wrote.err;
  EXPECT_EQ(names(), std::vector<std::string>{"pages.csv"});
  const std::string csv = core::fs::read_file(file);
  EXPECT_NE(csv.find("https://site.test/p7,200,,,,\"line one\nline two\r\nthree 0000"), std::string::npos)
      << csv.substr(0, 400);
  EXPECT_EQ(csv.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NE(csv.find("https://site.test/last,200"), std::string::npos);

  // A drive too small for the file: a sentence, the earlier file whole.
  const std::filesystem::path small = dir / "small";
  const int rc = vekra_test::on_small_drive(small, 32 * 1024, [&] {
    core::fs::write_atomic(small / "pages.csv", "the earlier export");
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    if (vekra_cli::main({"export", "r1", "pages", "--format", "csv", "--out", (small / "pages.csv").string()}, e) != 1)
      return 1;
    if (core::fs::read_file(small / "pages.csv") != "the earlier export") return 2;
    return std::distance(std::filesystem::directory_iterator(small), std::filesystem::directory_iterator()) == 1 ? 0
                                                                                                                : 3;
  });
  if (rc == vekra_test::SMALL_DRIVE_UNAVAILABLE) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(rc, 0);
}

// A crawl whose tickets step did not finish lists no tickets as though it
// had none: the tickets view and its export say what happened and the way
// out, and write no file; its sites row says "not made", never "0 of 0".
TEST(CliViews, ACrawlWhoseTicketsStepDidNotFinishSaysSo) {
  const auto dir = vekra_test::fresh_dir("cli-unticketed");
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
case "$1" in
  sites) printf '[{"host": "site.test", "crawls": [{"run": "r1", "label": "Unticketed", "host": "site.test", "kind": "crawl", "findings": 3, "checks": 2, "tickets": 0, "open": 0, "state": "failed", "failed_step": "tickets", "completeness": 1.0}]}]' ;;
  crawl-data) printf '{"pages": [], "findings": [{"check_id": "AA-001", "url": "https://site.test/"}], "tickets": [], "checks": [{"check_id": "AA-001", "pages_judged": 1}]}' ;;
esac
)SH");
  const vekra_cli::Engine e{script, dir.string()};
  const std::string said =
      "vekra: The tickets step did not finish (it failed or was ended), so the crawl has no tickets: `vekra resume "
      "r1` (or Run the Checks in the window) runs the checks again, then list its tickets again\n";
  const Printed listed = run_cli({"tickets", "r1"}, e, dir);
  EXPECT_EQ(listed.code, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err, said);
  const auto file = dir / "tickets.csv";
  const Printed exported = run_cli({"export", "r1", "tickets", "--format", "csv", "--out", file.string()}, e, dir);
  EXPECT_EQ(exported.code, 1);
  EXPECT_EQ(exported.err, said);
  EXPECT_FALSE(std::filesystem::exists(file));
  const Printed sites = run_cli({"sites"}, e, dir);
  EXPECT_EQ(sites.code, 0) << sites.err;
  EXPECT_NE(sites.out.find("not made"), std::string::npos) << sites.out;
  EXPECT_EQ(sites.out.find("0 of 0"), std::string::npos) << sites.out;
  EXPECT_EQ(sites.out.find("completeness"), std::string::npos) << sites.out;
}

namespace {

// What `vekra ARGS` writes to a pipe as its standard output (read to its
// end while it runs), and its exit status and standard error.
Printed run_into_pipe(const std::vector<std::string>& args, const vekra_cli::Engine& e,
                      const std::filesystem::path& dir) {
  int p[2];
  if (::pipe(p) != 0) return {};
  const std::string r = (dir / "stderr").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    ::dup2(p[1], 1);
    ::close(p[1]);
    const int fe = ::open(r.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fe, 2);
    _exit(vekra_cli::main(args, e));
  }
  ::close(p[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) != 0;)
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, got, core::fs::read_file(r)};
}

}  // namespace

// `export --out` to what is no file to replace: a FIFO with a reader, a
// pipe as /dev/stdout, /proc/self/fd/1, /dev/fd/1 or "-", and /dev/null,
// get the rows written through them (the same bytes a file gets), and stay
// what they were; "Wrote" is said only where the rows went. A symbolic link
// to a file has its target written (whole, through a temporary) and stays
// a link; a folder and a crawl folder's own files are refused in a
// sentence, nothing written.
TEST(CliViews, ExportOutThroughPipesDevicesAndLinks) {
  const auto dir = vekra_test::fresh_dir("cli-out-streams");
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
case "$1" in
  sites) printf '[{"crawls": [{"run": "r1", "label": "L", "host": "site.test", "kind": "crawl"}]}]' ;;
  crawl-data) printf '{"pages": [{"url": "https://site.test/a", "status": 200, "title": "A"},
                                 {"url": "https://site.test/b", "status": 404}], "checks": []}' ;;
esac
)SH");
  const vekra_cli::Engine e{script, dir.string()};
  const auto out_args = [](const std::string& to) {
    return std::vector<std::string>{"export", "r1", "pages", "--format", "csv", "--out", to};
  };
  const std::filesystem::path file = dir / "pages.csv";
  const Printed made = run_cli(out_args(file.string()), e, dir);
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string csv = core::fs::read_file(file);
  ASSERT_NE(csv.find("https://site.test/b,404"), std::string::npos) << csv;

  for (const std::string to : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1", "-"}) {
    SCOPED_TRACE(to);
    const Printed piped = run_into_pipe(out_args(to), e, dir);
    EXPECT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out, csv);
    EXPECT_EQ(piped.err, to == "-" ? "" : "Wrote 2 pages of L to " + to + "\n");
  }
  EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
  EXPECT_FALSE(std::filesystem::exists(dir / "-"));
  {
    const Printed null = run_cli(out_args("/dev/null"), e, dir);
    EXPECT_EQ(null.code, 0) << null.err;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  }
  {
    // A FIFO whose reader waits for the rows.
    const std::filesystem::path fifo = dir / "rows.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path got = dir / "read-from-fifo";
    const pid_t reader = ::fork();
    if (reader == 0) {
      const int in = ::open(fifo.c_str(), O_RDONLY);
      std::string all;
      char buf[4096];
      for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
      core::fs::write_atomic(got, all);
      _exit(0);
    }
    const Printed wrote = run_cli(out_args(fifo.string()), e, dir);
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_EQ(wrote.code, 0) << wrote.err;
    EXPECT_EQ(wrote.err, "Wrote 2 pages of L to " + fifo.string() + "\n");
    EXPECT_EQ(core::fs::read_file(got), csv);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  }
  {
    // A link to a file: the target gets the rows, the link stays a link; a
    // link to a name not there yet makes it.
    const std::filesystem::path real = dir / "kept" / "real.csv", link = dir / "link.csv";
    std::filesystem::create_directories(real.parent_path());
    core::fs::write_atomic(real, "the earlier export");
    std::filesystem::create_symlink(real, link);
    const Printed wrote = run_cli(out_args(link.string()), e, dir);
    EXPECT_EQ(wrote.code, 0) << wrote.err;
    EXPECT_EQ(wrote.err, "Wrote 2 pages of L to " + link.string() + "\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(core::fs::read_file(real), csv);
    std::filesystem::create_symlink("kept/new.csv", dir / "ahead.csv");
    EXPECT_EQ(run_cli(out_args((dir / "ahead.csv").string()), e, dir).code, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "ahead.csv"));
    EXPECT_EQ(core::fs::read_file(dir / "kept" / "new.csv"), csv);
  }
  // A crawl folder's files and a folder: a sentence, nothing written.
  const std::filesystem::path crawl = dir / "runs" / "site.test-20260101-1200";
  std::filesystem::create_directories(crawl / "tickets");
  core::fs::write_atomic(crawl / "crawl.sqlite", "the crawl's database");
  std::filesystem::create_symlink(crawl / "crawl.sqlite", dir / "db-link.csv");
  struct Refused {
    std::string to, said;
  } refused[] = {
      {(crawl / "crawl.sqlite").string(), "it is in the crawl folder " + crawl.string()},
      {(crawl / "tickets" / "tickets.json").string(), "it is in the crawl folder " + crawl.string()},
      {(dir / "db-link.csv").string(), "it is in the crawl folder " + crawl.string()},
      {(dir / "kept").string(), "it is a folder"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.to);
    const Printed said = run_cli(out_args(r.to), e, dir);
    EXPECT_EQ(said.code, 1);
    EXPECT_EQ(said.err.rfind("vekra: cannot write " + r.to + ": " + r.said, 0), 0u) << said.err;
  }
  EXPECT_EQ(core::fs::read_file(crawl / "crawl.sqlite"), "the crawl's database");
  EXPECT_FALSE(std::filesystem::exists(crawl / "tickets" / "tickets.json"));
}

// A re-export keeps what is not its own: a user's "NAME.tmp" (the name of
// no temporary this program makes) beside the file, and the mode of the
// earlier file (a report kept private stays private).
TEST(CliViews, ExportOutKeepsTheUsersFilesAndTheFilesMode) {
  const auto dir = vekra_test::fresh_dir("cli-out-keeps");
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
case "$1" in
  sites) printf '[{"crawls": [{"run": "r1", "label": "L", "host": "site.test", "kind": "crawl"}]}]' ;;
  crawl-data) printf '{"pages": [{"url": "https://site.test/a", "status": 200}], "checks": []}' ;;
esac
)SH");
  const vekra_cli::Engine e{script, dir.string()};
  const std::filesystem::path out = dir / "out";
  std::filesystem::create_directories(out);
  for (const std::string name : {"report.csv", "report"}) {
    SCOPED_TRACE(name);
    core::fs::write_atomic(out / name, "the earlier export");
    ASSERT_EQ(::chmod((out / name).c_str(), 0600), 0);
    core::fs::write_atomic(out / (name + ".tmp"), "the user's own");
    const Printed wrote = run_cli({"export", "r1", "pages", "--format", "csv", "--out", (out / name).string()}, e, dir);
    EXPECT_EQ(wrote.code, 0) << wrote.err;
    EXPECT_EQ(core::fs::read_file(out / (name + ".tmp")), "the user's own");
    EXPECT_NE(core::fs::read_file(out / name).find("https://site.test/a"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((out / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// `export --out` never writes over the program's own files (its data
// folder, the crawls folder), never writes rows of one format under a name
// that says the other, and never replaces a file its owner made read-only
// (the replacement would not keep its mode): each is refused in one
// sentence with the file as it was.
TEST(CliViews, ExportOutRefusesTheProgramsFilesAnotherFormatAndReadOnlyFiles) {
  namespace fs = std::filesystem;
  const auto dir = vekra_test::fresh_dir("cli-out-refused");
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
case "$1" in
  sites) printf '[{"crawls": [{"run": "r1", "label": "L", "host": "site.test", "kind": "crawl"}]}]' ;;
  crawl-data) printf '{"pages": [{"url": "https://site.test/a", "status": 200}], "checks": []}' ;;
esac
)SH");
  const fs::path data = dir / "data", runs = dir / "crawls", out = dir / "out";
  for (const auto& d : {data, runs, out}) fs::create_directories(d);
  vekra_cli::Engine e{script, dir.string()};
  e.runs = runs.string();
  e.data = data.string();
  struct Case {
    const char* name;
    fs::path to;
    std::string format;
    int mode;  // of the earlier file, 0: none there
    int code;
    std::string said;  // after "vekra: cannot write TO"
  } cases[] = {
      {"the program's memory", data / "memory.json", "json", 0644, 1,
       ": it is in the program's data folder " + data.string() +
           ", which holds the program's own files; write the export somewhere else"},
      {"a new file in the data folder", data / "new.csv", "csv", 0, 1,
       ": it is in the program's data folder " + data.string() +
           ", which holds the program's own files; write the export somewhere else"},
      {"the crawls folder's own file", runs / "location.json", "json", 0644, 1,
       ": it is in the crawls folder " + runs.string() +
           ", which holds the program's own files; write the export somewhere else"},
      {"CSV under a JSON name", out / "x.json", "csv", 0, 2,
       " as CSV: its name says JSON; add --format json, or name a .csv file"},
      {"JSON under a CSV name", out / "x.CSV", "json", 0644, 2,
       " as JSON: its name says CSV; add --format csv, or name a .json file"},
      {"CSV under a workbook's name", out / "x.xlsx", "csv", 0, 2,
       " as CSV: its name says an Excel workbook (.xlsx), which this export does not write; name a .csv file"},
      {"JSON under a Markdown name", out / "x.md", "json", 0644, 2,
       " as JSON: its name says Markdown (.md), which this export does not write; name a .json file"},
      {"a read-only file", out / "kept.csv", "csv", 0444, 1,
       ": it is read-only (mode 444); make it writable, or name another file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mode) {
      core::fs::write_atomic(c.to, "the earlier file");
      ASSERT_EQ(::chmod(c.to.c_str(), c.mode), 0);
    }
    const Printed p = run_cli({"export", "r1", "pages", "--format", c.format, "--out", c.to.string()}, e, dir);
    EXPECT_EQ(p.code, c.code) << p.err;
    EXPECT_EQ(p.err, "vekra: cannot write " + c.to.string() + c.said + "\n");
    if (c.mode) {
      EXPECT_EQ(core::fs::read_file(c.to), "the earlier file");
      struct stat st {};
      ASSERT_EQ(::stat(c.to.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, static_cast<unsigned>(c.mode));
    } else {
      EXPECT_FALSE(fs::exists(c.to));
    }
  }
  // A name that says its format, or none, is written.
  for (const std::string name : {"pages.csv", "pages", "pages.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run_cli({"export", "r1", "pages", "--format", "csv", "--out", (out / name).string()}, e, dir).code, 0);
  }
  EXPECT_EQ(run_cli({"export", "r1", "pages", "--format", "json", "--out", (out / "p.json").string()}, e, dir).code, 0);
}

// A command run with its standard output closed says so in one sentence on
// standard error and ends with 1, before it asks the engine anything:
// never a failure report of the failed write.
TEST(CliViews, AClosedStandardOutputIsOneSentence) {
  const auto dir = vekra_test::fresh_dir("cli-closed-out");
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
echo "$*" >> "$(dirname "$0")/asked"
printf '[{"host": "site.test", "crawls": [{"run": "r1", "label": "L", "host": "site.test", "kind": "crawl"}]}]'
)SH");
  const vekra_cli::Engine e{script, dir.string()};
  const std::string r = (dir / "stderr").string();
  const std::vector<std::vector<std::string>> commands = {{"sites"}, {"pages", "r1"}, {"--help"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(core::text::join(args, " "));
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fe = ::open(r.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fe, 2);
      ::close(fe);
      ::close(1);
      _exit(vekra_cli::main(args, e));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(core::fs::read_file(r),
              "vekra: standard output is closed, so nothing can be printed: give the command a terminal, a file or a "
              "pipe to write to (or /dev/null)\n");
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(script).parent_path() / "asked"));
}

// A crawl killed before its checks ran has no findings because nothing was
// checked: the views say so and how to run them, never "0 of 0" as for a
// clean crawl; a crawl whose checks ran and flagged nothing is clean.
TEST(CliViews, ACrawlWhoseChecksNeverRanSaysSo) {
  const auto dir = vekra_test::fresh_dir("cli-unchecked");
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
case "$1" in
  sites) printf '[{"host": "site.test", "crawls": [{"run": "r1", "label": "Killed", "host": "site.test", "kind": "crawl", "findings": null},
                 {"run": "r2", "label": "Clean", "host": "site.test", "kind": "crawl", "findings": 0, "tickets": 0, "open": 0}]}]' ;;
  crawl-data) if [ "$2" = r1 ]; then printf '{"pages": [{"url": "https://site.test/", "status": 200}], "findings": [], "tickets": [], "checks": []}'
              else printf '{"pages": [], "findings": [], "tickets": [], "checks": [{"check_id": "AA-001", "pages_judged": 1}]}'; fi ;;
esac
)SH");
  const vekra_cli::Engine e{script, dir.string()};
  for (const std::string view : {"findings", "tickets"}) {
    SCOPED_TRACE(view);
    const Printed killed = run_cli({view, "r1"}, e, dir);
    EXPECT_EQ(killed.code, 1);
    EXPECT_EQ(killed.out, "");
    EXPECT_EQ(killed.err,
              "vekra: The checks did not run on Killed (it ended before them): run them with Run the Checks "
              "on the crawl in Vekra, then list its " +
                  view + " again\n");
    const Printed clean = run_cli({view, "r2"}, e, dir);
    EXPECT_EQ(clean.code, 0) << clean.err;
    EXPECT_NE(clean.out.find("0 shown of 0 " + view + " in Clean"), std::string::npos) << clean.out;
  }
  const Printed sites = run_cli({"sites"}, e, dir);
  EXPECT_EQ(sites.code, 0) << sites.err;
  const auto lines = core::text::splitlines(sites.out);
  ASSERT_GE(lines.size(), 6u) << sites.out;
  EXPECT_NE(lines[4].find("not run"), std::string::npos) << sites.out;
  EXPECT_EQ(lines[5].find("not run"), std::string::npos) << sites.out;
  EXPECT_EQ(lines.back(),
            "Flags \"not run\": the checks did not run on that crawl (it ended before them); run them with Run the "
            "Checks on the crawl in Vekra.");
}

namespace {

// A crawl folder the gate reads: a crawl database with the crawler's
// settings and responses tables (enough rows to span several pages of the
// file), its checks_run rows and the check summary of the same checks: one
// that judged every page and flagged none, and with `flagged` a second
// that flagged 5 of them.
void gate_fixture(const std::filesystem::path& folder, bool flagged = false) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::string summary = R"([{"check": "ON-037", "findings": 0, "severity": "fail", "title": "T", "pages_judged": 300})";
  {
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string(), true);
    db.exec(vekra_crawldb::SETTINGS);
    db.exec(vekra_crawldb::RESPONSES);
    db.exec(vekra_crawldb::CHECKS_RUN);
    db.exec("INSERT INTO settings VALUES ('start', 'https://site.test/')");
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299) "
        "INSERT INTO responses(url, status, content_type, title) "
        "SELECT 'https://site.test/p' || i, 200, 'text/html', printf('%.200c', 'x') FROM n");
    db.exec(
        "INSERT INTO checks_run(check_id, title, pages_judged, findings) VALUES ('ON-037', 'T', 300, 0), "
        "('ON-038', 'U', 300, " +
        std::string(flagged ? "5" : "0") + ")");
  }
  summary += R"(, {"check": "ON-038", "findings": )" + std::string(flagged ? "5" : "0") +
             R"(, "severity": "fail", "title": "U", "pages_judged": 300}])";
  core::fs::write_atomic(folder / "checks_summary.json", summary);
}

}  // namespace

// The gate never passes a crawl or a baseline whose files are damaged: a
// crawl database cut short, overwritten with random bytes or empty, or a
// check summary that is no list of records ends the run with 4 and a
// sentence naming the file; never 0 (a pass read off nothing) and never 3
// (a failure read as new issues). A baseline without an HTML page that
// answered 200 is refused the same way; a crawl named on both sides passes,
// and a site named on both sides means its crawl before the newest.
TEST(CliGate, ADamagedEmptyOrSameCrawlIsNeverJudged) {
  namespace fs = std::filesystem;
  const auto dir = vekra_test::fresh_dir("cli-gate-damage");
  const fs::path runs = dir / "runs", io = dir / "io";
  fs::create_directories(io);
  core::fs::write_atomic(dir / "sites.json", R"([
    {"host": "site.test", "crawls": [
      {"run": "r2", "label": "New", "host": "site.test", "kind": "crawl", "html200": 300, "urls": 300},
      {"run": "r1", "label": "Old", "host": "site.test", "kind": "crawl", "html200": 300, "urls": 300},
      {"run": "r0", "label": "Redirect only", "host": "site.test", "kind": "crawl", "html200": 0, "urls": 1}]},
    {"host": "solo.test", "crawls": [
      {"run": "r9", "label": "Solo", "host": "solo.test", "kind": "crawl", "html200": 3, "urls": 3}]}])");
  const std::string script =
      stand_in_engine(dir, "#!/bin/sh\ncase \"$1\" in\n  sites) cat '" + (dir / "sites.json").string() +
                               "' ;;\n  location) printf '{\"runs\": \"%s\"}' '" + runs.string() + "' ;;\nesac\n");
  const vekra_cli::Engine e{script, dir.string()};
  const auto db = [&](const char* run) { return runs / run / "crawl.sqlite"; };
  const auto sum = [&](const char* run) { return runs / run / "checks_summary.json"; };
  const auto truncate = [](const fs::path& f) {
    const std::string bytes = core::fs::read_file(f);
    ASSERT_GT(bytes.size(), 3 * 4096u);
    core::fs::write_atomic(f, bytes.substr(0, 5000));
  };
  const auto random = [](const fs::path& f) {
    std::string bytes(8192, '\0');
    uint32_t x = 2463534242u;
    for (char& c : bytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    core::fs::write_atomic(f, bytes);
  };
  const auto empty = [](const fs::path& f) { core::fs::write_atomic(f, ""); };
  const auto garbage = [](const fs::path& f) { core::fs::write_atomic(f, "{\"check\": \"ON-0"); };
  const auto not_a_list = [](const fs::path& f) { core::fs::write_atomic(f, "{\"ON-037\": 1}"); };
  // The crawl flags what its baseline did not: a summary cut to none of
  // its records, or to its first, is valid JSON that would pass it.
  const auto flagged_and_cut = [&](size_t keep) {
    gate_fixture(runs / "r2", true);
    const Json records = core::json::parse(core::fs::read_text(sum("r2")));
    Json cut = Json::array();
    for (size_t i = 0; i < keep; ++i) cut.push_back(records[i]);
    core::fs::write_atomic(sum("r2"), core::json::dumps(cut));
  };
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::vector<std::string> args;
    int code;
    std::string says;  // in standard error, or standard output for a pass
  } cases[] = {
      {"whole", [] {}, {"check", "r2", "--baseline", "r1"}, 0, "SEO gate: r2 against r1: passed"},
      {"baseline database cut short",
       [&] { truncate(db("r1")); },
       {"check", "r2", "--baseline", "r1"},
       4,
       db("r1").string()},
      {"baseline database of random bytes",
       [&] { random(db("r1")); },
       {"check", "r2", "--baseline", "r1"},
       4,
       db("r1").string()},
      {"baseline database empty", [&] { empty(db("r1")); }, {"check", "r2", "--baseline", "r1"}, 4, db("r1").string()},
      {"crawl database cut short",
       [&] { truncate(db("r2")); },
       {"check", "r2", "--baseline", "r1"},
       4,
       db("r2").string()},
      {"crawl database of random bytes",
       [&] { random(db("r2")); },
       {"check", "r2", "--baseline", "r1"},
       4,
       db("r2").string()},
      {"crawl database empty", [&] { empty(db("r2")); }, {"check", "r2", "--baseline", "r1"}, 4, db("r2").string()},
      {"baseline summary garbage",
       [&] { garbage(sum("r1")); },
       {"check", "r2", "--baseline", "r1"},
       4,
       sum("r1").string()},
      {"crawl summary not a list",
       [&] { not_a_list(sum("r2")); },
       {"check", "r2", "--baseline", "r1"},
       4,
       sum("r2").string()},
      {"baseline without pages",
       [] {},
       {"check", "r2", "--baseline", "r0"},
       4,
       "vekra: the baseline has no pages: crawl it again (r0 holds no HTML page that answered 200)\n"},
      {"crawl summary without the records of its checks",
       [&] { flagged_and_cut(0); },
       {"check", "r2", "--baseline", "r1"},
       4,
       sum("r2").string()},
      {"crawl summary cut to its first record",
       [&] { flagged_and_cut(1); },
       {"check", "r2", "--baseline", "r1"},
       4,
       sum("r2").string()},
      {"baseline summary cut to its first record",
       [&] {
         core::fs::write_atomic(
             sum("r1"),
             R"([{"check": "ON-037", "findings": 0, "severity": "fail", "title": "T", "pages_judged": 300}])");
       },
       {"check", "r2", "--baseline", "r1"},
       4,
       sum("r1").string()},
      {"a flagged crawl whole",
       [&] { gate_fixture(runs / "r2", true); },
       {"check", "r2", "--baseline", "r1"},
       3,
       "  new    ON-038"},
      {"a crawl named against itself",
       [] {},
       {"check", "r2", "--baseline", "r2"},
       4,
       "vekra: the crawl r2 is its own baseline, and a crawl compared with itself shows nothing"},
      {"a site against its newest crawl",
       [] {},
       {"check", "site.test", "--baseline", "r2"},
       4,
       "vekra: the crawl r2 is its own baseline"},
      {"a site against itself",
       [] {},
       {"check", "site.test", "--baseline", "site.test"},
       0,
       "SEO gate: r2 against r1: passed"},
      {"a site of one crawl against itself",
       [] {},
       {"check", "solo.test", "--baseline", "solo.test"},
       1,
       "r9 is the only crawl of solo.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* run : {"r0", "r1", "r2"}) gate_fixture(runs / run);
    c.spoil();
    const Printed p = run_cli(c.args, e, io);
    EXPECT_EQ(p.code, c.code) << p.out << p.err;
    EXPECT_NE((c.code == 0 || c.code == 3 ? p.out : p.err).find(c.says), std::string::npos) << p.out << p.err;
    if (c.code == 4 && c.says.starts_with("/")) {
      EXPECT_NE(p.err.find(" is damaged ("), std::string::npos) << p.err;
      EXPECT_EQ(p.out, "");
    }
  }
}

// A view that shows only its first rows asks the engine for the start of
// the list and its count, and prints what the whole list would print for
// those rows; a filter still reads the whole list.
TEST(CliViews, TheFirstRowsOfAViewReadTheStartOfItsListAlone) {
  const auto dir = vekra_test::fresh_dir("cli-first-rows");
  const std::string script = stand_in_engine(dir, R"SH(#!/bin/sh
F1='{"check_id": "ON-038", "url": "https://site.test/", "evidence": "one", "severity": "fail"}'
F2='{"check_id": "ON-038", "url": "https://site.test/b", "evidence": "two", "severity": "review"}'
F3='{"check_id": "BB-002", "url": "https://site.test/", "evidence": "three", "severity": "review"}'
P1='{"url": "https://site.test/", "status": 200, "content_type": "text/html", "size": 10, "inlinks": 2, "title": "Home"}'
P2='{"url": "https://site.test/b", "status": 404, "content_type": "text/html", "size": 5, "inlinks": 1, "title": "B"}'
C='[{"check_id": "ON-038", "title": "A", "pages_judged": 2, "not_checkable": 0}, {"check_id": "BB-002", "title": "B", "pages_judged": 2, "not_checkable": 1}]'
T1='{"state": "open", "severity": "fail", "check_id": "ON-038", "template": "Home", "urls": 2, "summary": "Fix A"}'
T2='{"state": "closed", "severity": "review", "check_id": "BB-002", "template": "B", "urls": 1, "summary": "Fix B"}'
[ "$1" = crawl-data ] && echo "$*" >> "$(dirname "$0")/asked"
if [ "$1 $3 $4 $7 $8" = "crawl-data --view findings --check ON-038" ]; then
  printf '{"checks": %s, "findings": [%s], "total": [3], "matched": [2]}' "$C" "$F1"; exit 0
fi
case "$1 $3 $4" in
  "sites  ") printf '[{"host": "site.test", "crawls": [{"run": "r1", "label": "L", "host": "site.test", "kind": "crawl", "findings": 3, "checks": 2}]}]' ;;
  "crawl-data  ") printf '{"pages": [%s, %s], "findings": [%s, %s, %s], "checks": %s, "tickets": [%s, %s]}' "$P1" "$P2" "$F1" "$F2" "$F3" "$C" "$T1" "$T2" ;;
  "crawl-data --view tickets") printf '{"checks": %s, "tickets": [%s, %s]}' "$C" "$T1" "$T2" ;;
  "crawl-data --view findings") printf '{"checks": %s, "findings": [%s], "total": [3]}' "$C" "$F1" ;;
  "crawl-data --view pages") printf '{"pages": [%s], "total": [2]}' "$P1" ;;
  "crawl-data --view checks") printf '{"checks": %s, "findings": [], "findings_per_check": [["ON-038", 2], ["BB-002", 1]], "total": [3]}' "$C" ;;
esac
)SH");
  const vekra_cli::Engine e{script, dir.string()};
  struct Case {
    std::vector<std::string> first, whole;
  } cases[] = {
      {{"findings", "r1", "--limit", "1"}, {"findings", "r1", "--limit", "1", "--search", "site.test"}},
      {{"findings", "r1", "--limit", "1", "--format", "json"},
       {"findings", "r1", "--limit", "1", "--format", "json", "--search", "site.test"}},
      {{"pages", "r1", "--limit", "1"}, {"pages", "r1", "--limit", "1", "--search", "site.test"}},
      {{"pages", "r1", "--limit", "1", "--format", "csv"},
       {"pages", "r1", "--limit", "1", "--format", "csv", "--search", "site.test"}},
      {{"pages", "r1", "--limit", "1", "--format", "json"},
       {"pages", "r1", "--limit", "1", "--format", "json", "--search", "site.test"}},
      {{"findings", "r1", "--check", "ON-038", "--limit", "1"},
       {"findings", "r1", "--check", "ON-038", "--limit", "1", "--search", "site.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(core::text::join(c.first, " "));
    const Printed first = run_cli(c.first, e, dir), whole = run_cli(c.whole, e, dir);
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, whole.out);
  }
  EXPECT_NE(run_cli({"findings", "r1", "--limit", "1"}, e, dir).out.find("1 shown of 3 findings in L"),
            std::string::npos);
  const Printed checks = run_cli({"findings", "r1", "--checks"}, e, dir);
  EXPECT_EQ(checks.code, 0) << checks.err;
  const auto lines = core::text::splitlines(checks.out);
  ASSERT_GE(lines.size(), 4u) << checks.out;
  EXPECT_EQ(core::text::join(core::text::split(lines[2]), " "), "ON-038 2 2 0 A") << checks.out;
  EXPECT_EQ(core::text::join(core::text::split(lines[3]), " "), "BB-002 1 2 1 B") << checks.out;
  EXPECT_NE(run_cli({"findings", "r1", "--check", "ON-038", "--limit", "1"}, e, dir)
                .out.find("1 shown of 2 matching, out of 3 findings in L"),
            std::string::npos);
  // The tickets are read with the checks alone, every ticket of them.
  const Printed tickets = run_cli({"tickets", "r1"}, e, dir);
  EXPECT_EQ(tickets.code, 0) << tickets.err;
  EXPECT_NE(tickets.out.find("Fix A"), std::string::npos) << tickets.out;
  EXPECT_NE(tickets.out.find("Fix B"), std::string::npos) << tickets.out;
  EXPECT_NE(tickets.out.find("2 shown of 2 tickets in L"), std::string::npos) << tickets.out;
  // What the engine was asked: the start of each list, the whole list where a filter narrows it.
  const auto asked = core::text::splitlines(core::fs::read_file(std::filesystem::path(script).parent_path() / "asked"));
  EXPECT_EQ(asked,
            (std::vector<std::string>{
                "crawl-data r1 --view findings --limit 1", "crawl-data r1", "crawl-data r1 --view findings --limit 1",
                "crawl-data r1", "crawl-data r1 --view pages --limit 1", "crawl-data r1",
                "crawl-data r1 --view pages --limit 1", "crawl-data r1", "crawl-data r1 --view pages --limit 1",
                "crawl-data r1", "crawl-data r1 --view findings --limit 1 --check ON-038", "crawl-data r1",
                "crawl-data r1 --view findings --limit 1", "crawl-data r1 --view checks --limit 50",
                "crawl-data r1 --view findings --limit 1 --check ON-038", "crawl-data r1 --view tickets --limit 50"}));
}
