// The `vekra` command-line tool run as a user runs it, over the stand-in
// engine: the real words (sites, location, crawl, crawl-data) over stand-in
// children, the crawler scripted to write its lines, silences and signals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "app/bridge/orchestration/test_support.h"
#include "core/csv.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/crawl_folders.h"
#include "tests/support/tmux.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace {

using namespace orch_test;

using Env = std::map<std::string, std::optional<std::string>>;

// A crawler that makes a small crawl database with its start page,
// reports its counters and finishes the crawl.
const char* CRAWLER = R"([
  ["sql", 1, "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT); INSERT OR REPLACE INTO settings VALUES('start', 'https://site.test/'); CREATE TABLE IF NOT EXISTS responses(url TEXT, status INT, content_type TEXT); INSERT INTO responses VALUES('https://site.test/', 200, 'text/html');"],
  ["print", "@Q\t0\t5\t5\t0\t0\t0\t0\t0\t0"],
  ["print", "@URL\t200\ttext/html\t12\t100\t0\thttps://site.test/\tHome\t\t"],
  ["print", "@Q\t50\t10\t60\t0\t0\t0\t0\t0\t0"],
  ["print", "@Q\t51\t9\t60\t0\t0\t0\t0\t0\t0"],
  ["write", 1, "ledger.json", "{}"]])";

Env base_env() {
  return {{"VEKRA_RUNS", bridge::ctx().RUNS}, {"VEKRA_DATA", bridge::ctx().DATA},
          {"VEKRA_SECRETS_FILE", "1"},        {"VEKRA_NO_CHAT", "1"},
          {"VEKRA_DISK_STOP_BYTES", "0"},     {"VEKRA_STANDIN_VEKRA_CRAWL", CRAWLER}};
}

core::process::Result vekra(const std::vector<std::string>& args, Env env = {}, const std::string& input = "") {
  core::process::Options o;
  o.argv = {VEKRA_STANDIN_BIN, "vekra_cli"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = base_env();
  for (auto& [k, v] : env) o.env[k] = v;
  o.stdin_data = input;
  o.timeout = 120;
  o.new_group = true;
  return core::process::run(o);
}

std::vector<fs::path> crawl_folders() {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS))
    if (e.is_directory() && e.path().filename().string()[0] != '_') v.push_back(e.path());
  return v;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliTool, ExitStatuses) {
  Folders f("cli-exits");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // a part of standard error
    std::string out;  // a part of standard output
  } cases[] = {
      {{}, 2, "the following arguments are required: <command>", ""},
      {{"--help"}, 0, "", "Exit codes: 0 done"},
      {{"crawl", "https://site.test/", "--rps", "nan"}, 2, "argument --rps: not a finite number: 'nan'", ""},
      {{"crawl", "HTTPS://site.test/"}, 2, "vekra: the start URL must begin with http:// or https://", ""},
      {{"crawl", "https:// site.test/"}, 2, "vekra: the start URL must begin with http:// or https://", ""},
      {{"crawl", "http://127.0.0.1:99999/"},
       2,
       "vekra: the start URL http://127.0.0.1:99999/ names the port 99999, which is no port: a port is a number "
       "from 1 to 65535\n",
       ""},

      {{"crawl", "https://site.test/", "--baseline", "nothing.test"},
       1,
       "vekra: no crawl or site named nothing.test on this machine; `vekra sites` lists them",
       ""},
      {{"check", "a", "--baseline", "b"}, 1, "vekra: no crawl or site named a on this machine", ""},
      {{"sites"}, 0, "", "No crawls on this machine yet: vekra crawl https://example.com/"},
      {{"sites", "--json"}, 0, "", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::text::join(c.args, " "));
    const auto r = vekra(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
    EXPECT_TRUE(has(r.out, c.out)) << r.out;
    if (c.code == 2) {
      EXPECT_EQ(r.out, "");
      // A refusal is the sentence alone: none of the engine's own lines.
      EXPECT_FALSE(has(r.err, "@RUN") || has(r.err, "@NOCMP")) << r.err;
    }
  }
  EXPECT_TRUE(crawl_folders().empty());  // no refused crawl started a job
}

TEST(CliTool, CrawlWithProgressAndSummary) {
  Folders f("cli-crawl");
  struct Case {
    std::vector<std::string> args;
    std::string job_args;
    std::string fifty;  // the progress line at 50 fetched (the cap holds the total)
  } cases[] = {
      {{"crawl", "https://site.test/"},
       R"(["https://site.test/", "--rps", "3", "--max", "0"])",
       "\nCrawling: 50 of 60 URLs fetched (83%), 60 found, 10 in queue, "},
      {{"crawl", "https://site.test/", "--rps", "2", "--max", "20"},
       R"(["https://site.test/", "--rps", "2.0", "--max", "20"])",
       "\nCrawling: 50 of 50 URLs fetched (100%), 60 found, 10 in queue, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job_args);
    const auto before = crawl_folders().size();
    const auto r = vekra(c.args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const auto runs = crawl_folders();
    ASSERT_EQ(runs.size(), before + 1);
    fs::path run;
    for (const auto& p : runs)
      if (has(r.out, "(" + p.filename().string() + ")")) run = p;
    ASSERT_FALSE(run.empty()) << r.out;
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='job_args'"), c.job_args);
    EXPECT_EQ(r.out.rfind("Done in ", 0), 0u) << r.out;
    EXPECT_TRUE(has(r.out, "\nSee it: vekra pages " + run.filename().string() + "   or open it in the Vekra app\n"));
    // Off a terminal the progress prints at every 50 fetched only.
    EXPECT_TRUE(has(r.err, "Step 1 of 3: crawling https://site.test/ at ")) << r.err;
    EXPECT_TRUE(has(r.err, "\nCrawling: 0 of 5 URLs fetched (0%), 5 found, 5 in queue, ")) << r.err;
    EXPECT_TRUE(has(r.err, c.fifty)) << r.err;
    EXPECT_FALSE(has(r.err, "Crawling: 51 of")) << r.err;
    EXPECT_FALSE(has(r.err, "https://site.test/\n")) << r.err;  // URL lines only in verbose mode
  }
  const auto v = vekra({"crawl", "https://site.test/", "-v", "--json"});
  ASSERT_EQ(v.code, 0) << v.err;
  EXPECT_TRUE(has(v.err, "  200      12 ms  https://site.test/\n")) << v.err;
  EXPECT_TRUE(core::json::parse(v.out).contains("run")) << v.out;
}

// A crawl the job refuses before it begins ends with the job's sentence
// alone, not the job's lines around it.
TEST(CliTool, AFailedCrawlIsItsSentence) {
  Folders f("cli-fail");
  const auto r = vekra({"crawl", "https://site.test/"}, {{"VEKRA_DISK_STOP_BYTES", "900000000000000000"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("vekra: Only ")) << r.err;
  EXPECT_TRUE(has(r.err, " GB free on the disk: a crawl starts with at least ")) << r.err;
  EXPECT_TRUE(has(r.err, " GB. Free some space first")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.out, "");
}

// Two stored crawls of a site and the gate between them.
TEST(CliTool, CheckGate) {
  Folders f("cli-gate");
  // The check summary and the checks_run rows of the same checks, as the
  // check runner stores them.
  const auto summary = [](const std::string& run, const std::string& json) {
    core::fs::write_atomic(fs::path(bridge::ctx().RUNS) / run / "checks_summary.json", json);
    vekra_test::CrawlFolder c(bridge::ctx().RUNS, run);
    c.exec(std::string(vekra_crawldb::CHECKS_RUN));
    for (const auto& rec : core::json::parse(json))
      c.db().run("INSERT INTO checks_run(check_id, title, pages_judged, findings) VALUES(?,?,?,?)",
                 rec["check"].get<std::string>(), rec["title"].get<std::string>(), rec["pages_judged"].get<int64_t>(),
                 rec["findings"].get<int64_t>());
    c.close();
  };
  vekra_test::preset(bridge::ctx().RUNS, "site-old", vekra_test::Preset::Done, "site.test", 1.7e9);
  vekra_test::preset(bridge::ctx().RUNS, "site-new", vekra_test::Preset::Done, "site.test", 1.8e9);
  vekra_test::preset(bridge::ctx().RUNS, "site-down", vekra_test::Preset::Done, "down.test", 1.8e9);
  vekra_test::preset(bridge::ctx().RUNS, "site-none", vekra_test::Preset::Done, "none.test", 1.8e9);
  // The baseline and the new crawl fetched ten HTML pages each, the crawl of
  // the site that was down three: too few to compare.
  vekra_test::CrawlFolder(bridge::ctx().RUNS, "site-old").pages("https://site.test/more/", 7, 1.7e9);
  vekra_test::CrawlFolder(bridge::ctx().RUNS, "site-new").pages("https://site.test/more/", 7, 1.8e9);
  summary("site-old",
          R"([{"check": "IN-001", "findings": 0, "severity": "fail", "title": "Broken links", "pages_judged": 100},
                          {"check": "IN-002", "findings": 4, "severity": "fail", "title": "Thin", "pages_judged": 100}])");
  summary("site-new",
          R"([{"check": "IN-001", "findings": 7, "severity": "fail", "title": "Broken links", "pages_judged": 100},
                          {"check": "IN-002", "findings": 0, "severity": "fail", "title": "Thin", "pages_judged": 90}])");
  summary("site-down",
          R"([{"check": "IN-001", "findings": 0, "severity": "fail", "title": "Broken links", "pages_judged": 3}])");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  } cases[] = {
      // A crawl named twice would be compared with itself: refused; a site
      // named twice compares its newest crawl with the one before.
      {{"check", "site-new", "--baseline", "site-new"}, 4, ""},
      {{"check", "site.test", "--baseline", "site.test"},
       3,
       "SEO gate: site-new against site-old: FAILED\n"
       "  new    IN-001        7 URLs  Broken links\n"
       "  fixed  IN-002   Thin\n"},
      {{"check", "https://www.Site.test/page", "--baseline", "site-old"},
       3,
       "SEO gate: site-new against site-old: FAILED\n"
       "  new    IN-001        7 URLs  Broken links\n"
       "  fixed  IN-002   Thin\n"},
      {{"check", "site-down", "--baseline", "site-old"},
       3,
       "SEO gate: site-down against site-old: FAILED\n"
       "  thin   the crawl fetched 3 HTML pages that answered 200, under 80% of the baseline's 10: too little was "
       "read to compare\n"},
      {{"check", "site-none", "--baseline", "site-old"}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::text::join(c.args, " "));
    const auto r = vekra(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_TRUE(has(vekra({"check", "site-none", "--baseline", "site-old"}).err, "vekra: site-none has no checks yet\n"));
  const auto j = vekra({"check", "site-new", "--baseline", "site-old", "--json"});
  EXPECT_EQ(j.code, 3);
  const core::Json report = core::json::parse(j.out);
  EXPECT_EQ(report["new"][0]["urls"], 7);
  EXPECT_EQ(report["passed"], false);
}

// The sites listing: a block per site, newest crawl first, with the grade
// column's texts; as JSON with every character outside ASCII escaped.
TEST(CliTool, SitesListing) {
  Folders f("cli-sites");
  vekra_test::preset(bridge::ctx().RUNS, "site-old", vekra_test::Preset::Done, "site.test", 1.7e9);
  vekra_test::preset(bridge::ctx().RUNS, "site-imp", vekra_test::Preset::Import, "site.test", 1.8e9);
  vekra_test::preset(bridge::ctx().RUNS, "one-crawl", vekra_test::Preset::Done, "one.test", 1.6e9);
  const auto r = vekra({"sites"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("\nsite.test, 2 crawls\nCrawl     Kind    Fetched", 0), 0u) << r.out;
  EXPECT_TRUE(has(r.out, "\none.test, 1 crawl\n")) << r.out;
  EXPECT_LT(r.out.find("site-imp"), r.out.find("site-old"));
  EXPECT_TRUE(has(r.out, "not graded")) << r.out;
  EXPECT_TRUE(has(r.out, "ledger, completeness ")) << r.out;
  const auto j = vekra({"sites", "--json"});
  ASSERT_EQ(j.code, 0);
  EXPECT_EQ(core::json::parse(j.out).size(), 2u);
  for (unsigned char ch : j.out) EXPECT_LT(ch, 0x80);
}

// A crawl gated against the site's earlier crawl: the baseline is resolved
// before the crawl starts (so it names the crawl from before), the summary
// goes to standard error and the gate's report to standard output, and a
// check that now fails ends the tool with 3.
TEST(CliTool, CrawlWithABaseline) {
  Folders f("cli-baseline");
  vekra_test::preset(bridge::ctx().RUNS, "site-old", vekra_test::Preset::Done, "site.test", 1.7e9);
  core::fs::write_atomic(
      fs::path(bridge::ctx().RUNS) / "site-old" / "checks_summary.json",
      R"([{"check": "IN-001", "findings": 0, "severity": "fail", "title": "Broken links", "pages_judged": 3}])");
  {
    vekra_test::CrawlFolder c(bridge::ctx().RUNS, "site-old");
    c.exec(std::string(vekra_crawldb::CHECKS_RUN) +
           "; INSERT INTO checks_run(check_id, title, pages_judged, findings) "
           "VALUES('IN-001', 'Broken links', 3, 0)");
    c.close();
  }
  // The stand-in check runner stores what the real one does: the summary
  // and its checks' rows.
  const Env checks = {
      {"VEKRA_STANDIN_VEKRA_CHECKS",
       R"JSON([["write", 0, "checks_summary.json", "[{\"check\": \"IN-001\", \"findings\": 2, \"severity\": \"fail\", \"title\": \"Broken links\", \"pages_judged\": 3}]"],
           ["sql", 0, "CREATE TABLE IF NOT EXISTS checks_run(check_id TEXT, title TEXT, acceptance TEXT, source TEXT, needs TEXT, pages_judged INTEGER, pages_not_checkable INTEGER, findings INTEGER, ran_at REAL); INSERT INTO checks_run(check_id, title, pages_judged, findings) VALUES('IN-001', 'Broken links', 3, 2)"]])JSON"}};
  const auto r = vekra({"crawl", "https://site.test/", "--baseline", "site.test", "--json"}, checks);
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_TRUE(has(r.err, "\nDone in ")) << r.err;
  const core::Json report = core::json::parse(r.out);
  EXPECT_EQ(report["baseline"], "site-old");
  EXPECT_EQ(report["new"][0]["check"], "IN-001");
  EXPECT_EQ(report["passed"], false);
}

// A crawl of many pages and its views: the table with its footer, CSV cut
// short by a reader that stops, an export python3 reads back.
TEST(CliTool, ViewsOfACrawl) {
  Folders f("cli-views");
  {
    vekra_test::CrawlFolder c(bridge::ctx().RUNS, "site-20250101-0000");
    c.set("start", "https://site.test/").set("started_at", "1700000000.0");
    c.pages("https://site.test/", 3000);
    c.response("https://site.test/gone", 404).response("https://site.test/moved", 301);
    c.exec("UPDATE responses SET title='Title, \"quoted\"' WHERE url='https://site.test/p1'");
    c.ledger({{"mode", "full"}});
  }
  const auto t = vekra({"pages", "site.test", "--status", "4xx"});
  ASSERT_EQ(t.code, 0) << t.err;
  EXPECT_TRUE(has(t.out, "https://site.test/gone")) << t.out;
  EXPECT_TRUE(has(t.out, "\n1 shown of 1 matching, out of 3,002 URLs with a response in ")) << t.out;
  const auto all = vekra({"pages", "site.test"});
  EXPECT_TRUE(has(all.out, "\n50 shown of 3,002 URLs with a response in ")) << all.out;
  EXPECT_TRUE(has(all.out, "; add --limit 0 for all, or --format csv\n"));

  const fs::path err = vekra_test::fresh_dir("cli-pipe") / "err.txt";
  core::process::Options o;
  o.argv = {"bash", "-c",
            std::string("'") + VEKRA_STANDIN_BIN + "' vekra_cli pages site.test --format csv 2>'" + err.string() +
                "' | head -1; echo \"status ${PIPESTATUS[0]}\""};
  o.env = base_env();
  o.timeout = 120;
  const auto piped = core::process::run(o);
  const auto lines = core::text::splitlines(piped.out);
  ASSERT_EQ(lines.size(), 2u) << piped.out;
  EXPECT_EQ(lines[0].rfind("url,status,content_type,size,inlinks,title,", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "status 0");
  EXPECT_EQ(core::fs::read_text(err), "");

  const fs::path csv = vekra_test::fresh_dir("cli-export") / "f.csv";
  const auto x = vekra({"export", "site.test", "pages", "--out", csv.string(), "--status", "200"});
  ASSERT_EQ(x.code, 0) << x.err;
  EXPECT_EQ(x.out, "");
  EXPECT_TRUE(has(x.err, "Wrote 3,000 pages of ")) << x.err;
  core::process::Options py;
  py.argv = {"python3", "-c",
             "import csv, sys\n"
             "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
             "print(len(rows), [r['title'] for r in rows if r['url'].endswith('/p1')][0])\n",
             csv.string()};
  const auto back = core::process::run(py);
  EXPECT_EQ(back.out, "3000 Title, \"quoted\"\n") << back.err;
}

// The first pages as CSV or JSON are the first rows of the whole list, byte
// for byte, though read from the pages shown alone: on a crawl with every
// figure a page record joins (link score, Clarity, backlinks, search rows,
// sitemap, groups, link counts and security headers), and on crawls whose
// links or headers the whole pass reads its other ways.
TEST(CliTool, TheFirstPagesAreTheWholeListsFirstRows) {
  Folders f("cli-first-pages");
  const std::string first_link = "(SELECT min(rowid) FROM links)";
  struct Case {
    const char* name;
    std::string sql;
  } cases[] = {
      {"every figure", ""},
      {"links stored before they had a position", "ALTER TABLE links DROP COLUMN pos"},
      // The home page's first link again at the end: its links lie apart.
      {"a page's links apart",
       "INSERT INTO links(src, dst, anchor, rel) SELECT src, dst, anchor, rel FROM links "
       "WHERE rowid = " +
           first_link},
      {"links with no target or no source",
       "INSERT INTO links(src, dst, anchor, rel) VALUES('https://shop.test/', NULL, 'a', ''), "
       "(NULL, 'https://shop.test/', 'a', ''), (NULL, 'https://shop.test/about', 'a', 'nofollow')"},
      // One page's headers no list of pairs: no page has its link figures.
      {"headers that do not read",
       "UPDATE headers SET headers = '{\"a\": 1}' WHERE rowid = (SELECT max(rowid) "
       "FROM headers)"},
      {"headers with escapes and nulls",
       "UPDATE headers SET headers = '[[\"X-Frame-Options\", \"\\u0044ENY\"], [\"Referrer-Policy\", null]]' "
       "WHERE rowid = (SELECT min(rowid) FROM headers)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = std::string("first-") + std::to_string(&c - cases);
    vekra_test::whole_crawl(fs::path(bridge::ctx().RUNS) / run);
    if (!c.sql.empty())
      core::sqlite::open_rw((fs::path(bridge::ctx().RUNS) / run / "crawl.sqlite").string()).exec(c.sql);
    for (const char* format : {"csv", "json"})
      for (const char* limit : {"1", "4", "11", "600"}) {
        SCOPED_TRACE(std::string(format) + " --limit " + limit);
        const auto shown = vekra({"pages", run, "--format", format, "--limit", limit});
        // A search every row matches reads the whole list.
        const auto whole = vekra({"pages", run, "--format", format, "--limit", limit, "--search", "shop.test"});
        ASSERT_EQ(shown.code, 0) << shown.err;
        ASSERT_EQ(whole.code, 0) << whole.err;
        EXPECT_EQ(shown.out, whole.out);
        if (std::string(format) == "json") {
          const core::Json rows = core::json::parse(shown.out);
          EXPECT_EQ(rows.size(), std::min<size_t>(std::stoul(limit), 11));
          EXPECT_TRUE(rows[0].contains("inlinks") && rows[0].contains("depth")) << rows[0].dump();
        }
      }
  }
}

// The export file of an import reaches the engine as an absolute path made
// against the folder the tool runs in (the engine runs in its own folder).
TEST(CliTool, ImportPassesAbsolutePaths) {
  Folders f("cli-import");
  const fs::path here = vekra_test::fresh_dir("cli-import-here");
  core::process::Options o;
  o.argv = {VEKRA_STANDIN_BIN, "vekra_cli", "import", "sitebulb", "./exports/../crawl.csv", "--no-grade"};
  o.env = base_env();
  o.cwd = here.string();
  o.timeout = 60;
  const auto r = core::process::run(o);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vekra: no such file: " + (here / "crawl.csv").string() + "\n");
}

TEST(CliTool, McpBecomesTheAgentServer) {
  Folders f("cli-mcp");
  const auto r = vekra({"mcp"}, {{"VEKRA_STANDIN_VEKRA_MCP", R"([["stdin"], ["args"]])"}}, "hello\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "stdin: hello\nargs:\n");
}

// Ctrl+C typed at a terminal, under tmux: one press stops the crawl cleanly
// (it is saved, checked and summed up), a second aborts the job.
TEST(CliTool, CtrlCUnderTmux) {
  if (!core::process::which("tmux")) GTEST_SKIP() << "no tmux";
  Folders f("cli-tmux");
  const fs::path dir = vekra_test::fresh_dir("cli-tmux-files");
  const std::string socket = "vekra-cli-test-" + std::to_string(::getpid());
  const vekra_test::Tmux tmux(socket);
  // The crawler reports, then waits for the test's go-ahead file; it keeps
  // running through the stop request, as the real crawler ends its batch.
  const std::string go = (dir / "go").string();
  const std::string crawler = R"([["trap"],
    ["sql", 1, "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT); INSERT OR REPLACE INTO settings VALUES('start', 'https://site.test/'); CREATE TABLE IF NOT EXISTS responses(url TEXT, status INT, content_type TEXT);"],
    ["print", "@Q\t3\t7\t10\t0\t0\t0\t0\t0\t0"],
    ["until", ")" + go + R"(", 60],
    ["write", 1, "ledger.json", "{}"]])";
  std::string env;
  for (const auto& [k, v] : base_env())
    if (v && k != "VEKRA_STANDIN_VEKRA_CRAWL") env += k + "='" + *v + "' ";
  core::fs::write_atomic(dir / "crawler.json", crawler);
  const auto screen = [&] { return tmux.screen(); };
  const auto wait_for = [&](const std::string& text) { return tmux.wait_for(text, 6000); };
  struct Case {
    int presses;
    std::string expect;
    int code;
  } cases[] = {{1, "stopped by you: ", 130}, {2, "vekra: Aborted: the crawl ", 130}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.presses);
    fs::remove(go);
    const std::string status = (dir / ("status" + std::to_string(c.presses))).string();
    const std::string cmd = env + "VEKRA_STANDIN_VEKRA_CRAWL=\"$(cat '" + (dir / "crawler.json").string() + "')\" '" +
                            VEKRA_STANDIN_BIN + "' vekra_cli crawl https://site.test/; echo $? > '" + status + "'";
    tmux.run({"kill-session", "-t", "t"});
    ASSERT_TRUE(tmux.start(cmd));
    ASSERT_TRUE(wait_for("Crawling: 3 of 10 URLs fetched")) << screen();
    tmux.keys("C-c");
    ASSERT_TRUE(wait_for(
        "Stopping: the current batch finishes and the crawl is saved, then the checks run. Ctrl+C again to abort."))
        << screen();
    if (c.presses == 2) tmux.keys("C-c");
    else core::fs::write_atomic(go, "");
    for (int i = 0; i < 6000 && !fs::exists(status); ++i) ::usleep(10'000);
    ASSERT_TRUE(fs::exists(status)) << screen();
    EXPECT_TRUE(has(screen(), c.expect)) << screen();
    EXPECT_EQ(core::text::strip(core::fs::read_text(status)), std::to_string(c.code));
    core::fs::write_atomic(go, "");
  }
}

}  // namespace
