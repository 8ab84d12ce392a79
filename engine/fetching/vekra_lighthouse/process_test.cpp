// The Lighthouse process over fixture crawls: the import of saved reports,
// the skips, the measuring run through a fake tool where the process looks
// for the real one (reports, failures, runtime errors, a hang), the tool's
// environment, the command on each platform, and the page sample.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_lighthouse/vekra_lighthouse.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_templates/vekra_templates.h"

using core::Json;
namespace fs = std::filesystem;
namespace lh = vekra_lighthouse;

namespace {

// Drives lh::main over small finished crawl folders and checks what it leaves behind: rows in the
// lighthouse table, values in settings, printed lines and leftover files. The end-to-end tests
// build Options and a Config that replaces the sample, the tool lookup or the browser, run main,
// then read crawl.sqlite back over a new read-only connection. Where a tool must run, a shell
// script takes its place, and its log folder carries the child's environment, temporary folders
// and process number back to the test. The command choice, argument list, failure reason and
// sampling rules are called directly, with lambdas answering for the computer and the crawl.
fs::path crawl_folder(const std::string& name, const std::string& start = "https://user:pw@s.test:8443/a?q=1") {
  auto dir = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(dir, start);
  f.finish();
  return dir;
}

// One line of the lighthouse table in the column order of the SELECT in rows. The report itself is
// reduced to whether it is NULL, which is what separates a measured page from a failed one.
struct Row {
  std::string url, family, state, final_url, version;
  int64_t ms;
  bool report;
};

// The order by address is part of the contract: tests index the result by position, so their
// expected lists must be sorted by address too, not by the order in which pages ran.
std::vector<Row> rows(const fs::path& run) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  std::vector<Row> out;
  auto s = db.prepare("SELECT url, family, state, final_url, version, ms, report IS NOT NULL FROM lighthouse ORDER BY url");
  while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.int64(5), s.int64(6) != 0});
  return out;
}

// A missing key comes back as "(none)", so a test can tell a setting that was never written from
// one written as an empty string.
std::string setting(const fs::path& run, const std::string& key) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", key).value_or("(none)");
}

// A small report with one category and one audit. Both addresses are the same here; a test that
// needs them to differ edits the parsed JSON afterwards.
std::string report_json(const std::string& url) {
  return core::json::dumps(Json{{"lighthouseVersion", "12.8.2"},
                                {"requestedUrl", url},
                                {"finalUrl", url},
                                {"configSettings", {{"formFactor", "mobile"}}},
                                {"categories", {{"performance", {{"score", 0.4}}}}},
                                {"audits", {{"speed-index", {{"score", 0.2}, {"numericValue", 6000}}}}}});
}

// A folder that holds a tools folder with the fake launcher, and its log.
struct FakeTool {
  fs::path dir;
  fs::path tools() const { return dir / "tools"; }
  fs::path log() const { return dir / "log"; }
  // The sample is captured by value, so the returned Config stays valid after the argument is
  // gone. The lambda ignores the folder, the per-family limit and the cap: a test gets exactly the
  // pages it passed, and none by default.
  lh::Config config(const lh::Sample& sample = {}) const {
    lh::Config c;
    c.tools = tools();
    c.chrome = "/bin/sh";  // any program that exists: the fake tool starts none
    c.sample = [sample](const std::string&, long, long) { return sample; };
    return c;
  }
};

// The fake tool answers by the address's last path segment, as the real
// one would for pages that load, fail or hang; it records its environment
// and arguments in the log folder.
FakeTool fake_tool(const std::string& name) {
  // Both folders must exist before the script is written and run, because the script opens its log
  // files by redirection and a shell does not create missing folders.
  FakeTool t{vekra_test::fresh_dir(name)};
  fs::create_directories(t.tools() / "node_modules" / ".bin");
  fs::create_directories(t.log());
  // The log path is spliced between two raw strings, so the script needs no variable from the
  // engine to find it. The script relies on the address being the first argument and finds the
  // report path by its --output-path= prefix. The env and args files are overwritten by each run,
  // while dirs gains one line per run.
  const std::string script = R"(#!/bin/sh
log=)" + t.log().string() + R"(
url=$1
for a in "$@"; do case $a in --output-path=*) out=${a#--output-path=};; esac; done
env > "$log/env"
printf '%s\n' "$@" > "$log/args"
echo "${out%/r.json}" >> "$log/dirs"
case ${url##*/} in
  report) cp "$log/report.json" "$out";;
  fail-report) cp "$log/report.json" "$out"; exit 3;;
  stderr) echo "Launching" >&2; printf '  Error: Chrome could not load the page  \n\n' >&2; echo out; exit 1;;
  stdout) printf 'first\nsecond line\n'; exit 1;;
  blank) printf '  \n\n' >&2; exit 1;;
  nothing) exit 1;;
  runtime) cp "$log/runtime.json" "$out";;
  runtime-bare) echo '{"runtimeError": {"code": "X"}, "audits": {}}' > "$out";;
  hang) sleep 60 & echo $! > "$log/child"; wait;;
esac
)";
  // This is the path lighthouse_cmd tries first on platforms other than Windows, and it accepts it
  // only once it has found node as well.
  core::fs::write_atomic(t.tools() / "node_modules" / ".bin" / "lighthouse", script);
  // A newly written file has no execute permission to rely on, and without it the script could not
  // be started as a program.
  fs::permissions(t.tools() / "node_modules" / ".bin" / "lighthouse", fs::perms::owner_all);
  core::fs::write_atomic(t.log() / "report.json", report_json("https://s.test/report"));
  // The message has 250 characters on purpose: the expected state keeps 200 of them, so the row
  // shows that the length is cut.
  core::fs::write_atomic(t.log() / "runtime.json",
                         core::json::dumps(Json{{"runtimeError", {{"code", "ERRORED_DOCUMENT_REQUEST"},
                                                                  {"message", std::string(250, 'm')}}},
                                                {"audits", Json::object()}}));
  return t;
}

// Only the run folder is set; each test changes just the options it is about and leaves the others
// at their defaults.
lh::Options opts(const fs::path& run) {
  lh::Options o;
  o.run = run.string();
  return o;
}

TEST(LighthouseImport, SavedReportsBecomeRowsWithTheirAccount) {
  auto run = crawl_folder("lh_import");
  auto saved = vekra_test::fresh_dir("lh_import_saved");
  // The report sits inside a lighthouseResult object here and at the top level in b.json, so both
  // shapes have to be accepted.
  core::fs::write_atomic(saved / "a.json", core::json::dumps(Json{{"lighthouseResult", core::json::parse(report_json("https://s.test/1"))}}));
  Json bare = core::json::parse(report_json("https://s.test/x"));
  bare["requestedUrl"] = "";
  bare["finalUrl"] = "https://s.test/2";
  core::fs::write_atomic(saved / "b.json", core::json::dumps(bare));
  core::fs::write_atomic(saved / "c.json", R"({"audits": {}})");  // no address: passed over
  Json later = core::json::parse(report_json("https://s.test/1"));
  later["lighthouseVersion"] = "12.9.0";
  core::fs::write_atomic(saved / "d.json", core::json::dumps(later));  // same address, later name wins
  // The extension is matched with its case. The content is not JSON, so reading this file would
  // make the import throw.
  core::fs::write_atomic(saved / "e.JSON", "not read");
  lh::Options o = opts(run);
  o.reports = saved.string();
  o.urls = "/no/such/list";  // an import reads no address list
  vekra_test::OutCapture out;
  lh::main(o, lh::Config{});  // no tool and no browser needed
  // Three counts reports, not rows: a, b and d are read, c has no address and e.JSON is not picked
  // up. Since a and d share an address, two rows remain.
  EXPECT_EQ(out.text(), "3 saved Lighthouse reports read from " + saved.string() + "\n");
  EXPECT_EQ(setting(run, "lighthouse"), "imported 3 reports");
  auto got = rows(run);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].url, "https://s.test/1");
  EXPECT_EQ(got[0].version, "12.9.0");
  EXPECT_EQ(got[0].family, "imported");
  EXPECT_EQ(got[1].url, "https://s.test/2");
  EXPECT_EQ(got[1].state, "ok");
  // An import measures nothing, so the duration is zero rather than a value taken from the report.
  EXPECT_EQ(got[1].ms, 0);
  EXPECT_TRUE(got[1].report);

  // A damaged file stops the import with nothing of it committed; a file
  // nested past the cap is refused before it is parsed.
  auto run2 = crawl_folder("lh_import_bad");
  // The first text is valid JSON but not an object; the second is 5000 arrays deep. As z.json
  // comes last by name, the good reports before it have already had their turn, so an empty table
  // shows that they were not kept either.
  for (const std::string& text : {std::string("[1]"), std::string(5000, '[') + std::string(5000, ']')}) {
    core::fs::write_atomic(saved / "z.json", text);
    o.run = run2.string();
    EXPECT_ANY_THROW(lh::main(o, lh::Config{}));
    EXPECT_TRUE(rows(run2).empty());
    EXPECT_EQ(setting(run2, "lighthouse"), "(none)");
  }
}

TEST(LighthouseProcess, SkipsWithoutToolOrBrowser) {
  auto run = crawl_folder("lh_skip");
  auto empty_tools = vekra_test::fresh_dir("lh_skip_tools");
  lh::Config c;
  c.tools = empty_tools;
  bool sampled = false;
  // The flag records that the sample was asked for. It is expected to be true after the first run,
  // so sampling takes place even when the missing tool then causes a skip.
  c.sample = [&](const std::string&, long, long) {
    sampled = true;
    return lh::Sample{{"https://s.test/", "start address"}};
  };
  // Overriding the lookup makes the result independent of what is installed on the computer
  // running the test.
  c.find_tool = [] { return std::optional<lh::Command>(); };
  c.chrome = "/bin/sh";
  lh::Options o = opts(run);
  o.crux_key = "k";  // no field-data step after a skip
  {
    vekra_test::OutCapture out;
    lh::main(o, c);
    EXPECT_EQ(out.text(),
              "@LIGHTHOUSE skipped: Lighthouse is not installed on this computer (it needs Node.js; npm install in "
              "tools/)\n");
  }
  EXPECT_TRUE(sampled);
  EXPECT_EQ(setting(run, "lighthouse"),
            "skipped: Lighthouse is not installed on this computer (it needs Node.js; npm install in tools/)");
  EXPECT_EQ(setting(run, "crux"), "(none)");
  // Now the tool is found but the browser path names a file that does not exist, so the second
  // skip reason is reached.
  c.find_tool = [] { return std::optional<lh::Command>(lh::Command{"/bin/true"}); };
  c.chrome = (empty_tools / "no-browser").string();
  {
    vekra_test::OutCapture out;
    lh::main(o, c);
    EXPECT_EQ(out.text(), "@LIGHTHOUSE skipped: neither Google Chrome nor Chromium is installed on this computer\n");
  }
}

TEST(LighthouseRun, OutcomesOfTheToolBecomeRowsAndPageLines) {
  auto t = fake_tool("lh_outcomes");
  auto run = crawl_folder("lh_outcomes_run");
  const std::string B = "https://s.test/";
  auto list = t.dir / "urls.txt";
  // The list mixes in blank lines, surrounding spaces and a repeated address. Nine entries remain
  // after trimming, and the repeat of report is kept: nine runs, but eight rows, because both runs
  // of that address end in one row.
  core::fs::write_atomic(list, "\n  " + B + "report  \n" + B + "fail-report\n" + B + "stderr\n\n" + B + "stdout\n" + B +
                                   "blank\n" + B + "nothing\n" + B + "runtime\n" + B + "runtime-bare\n" + B + "report\n");
  lh::Options o = opts(run);
  o.urls = list.string();
  ::setenv("VEKRA_CRUX_KEY", "secret-key", 1);
  ::setenv("VEKRA_SITE_ACCESS", "{\"user\": \"u\"}", 1);
  ::setenv("CHROME_PATH", "/elsewhere", 1);
  vekra_test::OutCapture out;
  lh::main(o, t.config());
  ::unsetenv("VEKRA_CRUX_KEY");
  ::unsetenv("VEKRA_SITE_ACCESS");
  // The browser path is meant for the child's environment alone; a setenv in the engine itself
  // would show up here.
  EXPECT_STREQ(std::getenv("CHROME_PATH"), "/elsewhere");  // our own environment unchanged
  ::unsetenv("CHROME_PATH");
  EXPECT_EQ(setting(run, "lighthouse"), "9 pages, up to 1 per page family");
  const std::string text = out.text();
  EXPECT_EQ(text.substr(0, text.find('\n')), "Lighthouse on 9 pages");
  struct Want {
    std::string path, state;
    bool report;
  };
  // Sorted by address to match rows. fail-report is ok although the script exits with 3, because
  // run_one looks for the report file and not at the exit code. For stderr the word on standard
  // output is ignored, since any error output takes precedence. blank writes only white space to
  // standard error, which counts as no reason at all.
  const std::vector<Want> want = {
      {"blank", "error: no report", false},
      {"fail-report", "ok", true},
      {"nothing", "error: no report", false},
      {"report", "ok", true},
      {"runtime", "error: " + std::string(200, 'm'), false},
      {"runtime-bare", "error: runtime error", false},
      {"stderr", "error: Error: Chrome could not load the page", false},
      {"stdout", "error: second line", false},
  };
  auto got = rows(run);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].url, B + want[i].path);
    EXPECT_EQ(got[i].state, want[i].state) << want[i].path;
    EXPECT_EQ(got[i].report, want[i].report) << want[i].path;
    EXPECT_EQ(got[i].family, "list");
    EXPECT_GE(got[i].ms, 0);
  }
  EXPECT_EQ(got[3].version, "12.8.2");
  EXPECT_EQ(got[3].final_url, "https://s.test/report");
  // The printed line gives the bare reason, while the row's state for the same page carries the
  // prefix "error: ".
  EXPECT_NE(text.find("  " + B + "stdout list: second line in "), std::string::npos) << text;
  EXPECT_NE(text.find("  " + B + "report list: ok in "), std::string::npos) << text;
  // The tool's environment: the browser named, no secret of the engine.
  const std::string env = core::fs::read_file(t.log() / "env");
  EXPECT_NE(env.find("CHROME_PATH=/bin/sh\n"), std::string::npos);
  // Searches for the value rather than the variable's name, so the key is caught under whatever
  // name it might be passed on.
  EXPECT_EQ(env.find("secret-key"), std::string::npos);
  EXPECT_EQ(env.find("VEKRA_SITE_ACCESS"), std::string::npos);
  // Its temporary folder (where its browser puts the profile and socket) is
  // the run's own short folder, whatever TMPDIR the engine has.
  const std::string lines = "\n" + env;
  // The newline put before the text lets the first variable match too, and keeps a name that
  // merely ends in TMPDIR from matching. The pattern is 8 characters long, hence the offset of 8
  // when the value is cut out.
  const auto tmp_at = lines.find("\nTMPDIR=");
  ASSERT_NE(tmp_at, std::string::npos) << env;
  const std::string tmp = lines.substr(tmp_at + 8, lines.find('\n', tmp_at + 1) - tmp_at - 8);
  EXPECT_EQ(fs::path(tmp).filename().string().rfind("vekra-lh-", 0), 0u) << tmp;
  // "/vekra-lh-" and the six characters filled in by mkdtemp make 16, so the base folder may have
  // up to 40. At most 56 of a socket address's 107 bytes are then used up.
  EXPECT_LE(tmp.size(), 40u + 16u) << tmp;
  // No temporary folder of any run is left.
  std::ifstream dirs(t.log() / "dirs");
  std::string d;
  int n = 0;
  while (std::getline(dirs, d)) {
    ++n;
    EXPECT_EQ(fs::path(d).filename().string().rfind("vekra-lh-", 0), 0u);
    EXPECT_FALSE(fs::exists(d)) << d;
  }
  // One folder per run, the repeated address included: a folder shared between runs would let a
  // report from an earlier page be taken for a later one.
  EXPECT_EQ(n, 9);
}

TEST(LighthouseRun, TheReasonIsTheToolsErrorNotAFrameOfItsStack) {
  // Standard output counts only when standard error is empty. In the first case both "at" lines
  // are dropped after trimming, which leaves the line above them. A text made of nothing but such
  // a line falls back to its last line instead of losing the reason, and 300 characters are cut to
  // 200.
  const struct {
    std::string out, err, want;
  } cases[] = {
      // As the tool ends when its browser never opens its debugging port.
      {"",
       "Runtime error encountered: waiting for dynamic debugging port in chrome-err.log\n"
       "Error: waiting for dynamic debugging port in chrome-err.log\n"
       "    at checkReady (file:///x/node_modules/chrome-launcher/dist/chrome-launcher.js:359:47)\n"
       "    at poll (file:///x/node_modules/chrome-launcher/dist/chrome-launcher.js:363:17)\n",
       "Error: waiting for dynamic debugging port in chrome-err.log"},
      {"", "Error: Chrome could not load the page\n", "Error: Chrome could not load the page"},
      {"first line\nsecond line\n", "", "second line"},
      {"", "   at only (a frame)\n", "at only (a frame)"},
      {"", " \n\n", "no report"},
      {"", std::string(300, 'm'), std::string(200, 'm')},
  };
  for (const auto& c : cases) EXPECT_EQ(lh::no_report_reason(c.out, c.err), c.want) << c.err;
}

TEST(LighthouseRun, AHangIsKilledWithItsChildren) {
  auto t = fake_tool("lh_hang");
  auto run = crawl_folder("lh_hang_run");
  lh::Options o = opts(run);
  // run_one gives the process four times this value, so the test waits about four seconds and not
  // one.
  o.timeout = 1;
  vekra_test::OutCapture out;
  lh::main(o, t.config({{"https://s.test/hang", "t-1"}}));
  auto got = rows(run);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].state, "error: timed out");
  // This is the limit, 1 * 4 * 1000, and not a measured time, so it can be compared exactly.
  EXPECT_EQ(got[0].ms, 4000);
  EXPECT_EQ(got[0].family, "t-1");
  EXPECT_NE(out.text().find("  https://s.test/hang t-1: timed out in 4000 ms\n"), std::string::npos);
  // Gone: no such process, or one that only waits to be reaped.
  const std::string child = core::text::strip(core::fs::read_file(t.log() / "child"));
  // In /proc the state letter follows the program name in parentheses, so ") Z " marks a process
  // that has ended but has not been collected by its parent. The message dereferences stat only
  // when the check fails, and then it holds a value.
  auto stat = core::fs::try_read("/proc/" + child + "/stat");
  EXPECT_TRUE(!stat || stat->find(") Z ") != std::string::npos) << *stat;
  const std::string dir = core::text::strip(core::fs::read_file(t.log() / "dirs"));
  // A time-out leaves run_one by an exception, so the folder's removal depends on the destructor
  // of TempFolder.
  EXPECT_FALSE(fs::exists(dir));
}

TEST(LighthouseRun, ArgumentsAndTheCommandOnEachPlatform) {
  // The address stays one untouched argument, with "&", "|" and "%" as they are, because no shell
  // reads it. The load limit is given in milliseconds: 45 becomes 45000.
  EXPECT_EQ(lh::tool_args("https://s.test/?a&b|%20", "/t/r.json", 45, false),
            (std::vector<std::string>{"https://s.test/?a&b|%20", "--output=json", "--output-path=/t/r.json", "--quiet",
                                      "--chrome-flags=--headless=new --no-first-run --no-default-browser-check",
                                      "--max-wait-for-load=45000"}));
  EXPECT_EQ(lh::tool_args("u", "r", 10, true)[4],
            "--chrome-flags=--headless=new --no-first-run --no-default-browser-check --no-sandbox");
  using Os = vekra_paths::Os;
  // Answers a lookup on the program path: node gets the first value and every other name the
  // second, which is enough as lighthouse_cmd asks for just these two.
  auto finder = [](std::optional<std::string> node, std::optional<std::string> global) {
    return [=](const std::string& name) -> std::optional<std::string> { return name == "node" ? node : global; };
  };
  // The files that exist, as a platform's paths.
  auto files = [](std::vector<std::string> there) {
    return [there](const std::string& p) { return std::find(there.begin(), there.end(), p) != there.end(); };
  };
  const std::string launcher = "/e/tools/node_modules/.bin/lighthouse";
  // The launcher in the tools folder wins over a global one, but only with node present: the next
  // case has the same file and no node, and falls through to the global program.
  EXPECT_EQ(lh::lighthouse_cmd(Os::Linux, "/e/tools", finder("/usr/bin/node", "/g/lighthouse"), files({launcher})),
            (lh::Command{launcher}));
  EXPECT_EQ(lh::lighthouse_cmd(Os::Linux, "/e/tools", finder(std::nullopt, "/g/lighthouse"), files({launcher})),
            (lh::Command{"/g/lighthouse"}));
  EXPECT_EQ(lh::lighthouse_cmd(Os::Linux, "/e/tools", finder("/usr/bin/node", std::nullopt), files({})), std::nullopt);
  EXPECT_EQ(lh::lighthouse_cmd(Os::Linux, "/e/tools", finder(std::nullopt, std::nullopt), files({launcher})),
            std::nullopt);
  // Windows: node runs the package's script; a .cmd shim is never run.
  const std::string script = "C:\\e\\tools\\node_modules\\lighthouse\\cli\\index.js";
  const auto node = finder("C:\\node\\node.exe", std::nullopt);
  // The command has two parts here, node and the script, so the page address follows as an
  // argument of the script.
  EXPECT_EQ(lh::lighthouse_cmd(Os::Windows, "C:\\e\\tools", node, files({script})),
            (lh::Command{"C:\\node\\node.exe", script}));
  const std::string shim = "C:\\npm\\lighthouse.CMD", global = "C:\\npm\\node_modules\\lighthouse\\cli\\index.js";
  // The upper-case extension checks that it is compared without regard to case. The folder of the
  // shim, C:\npm, is what the package path is built from.
  EXPECT_EQ(lh::lighthouse_cmd(Os::Windows, "C:\\e\\tools", finder("C:\\node\\node.exe", shim), files({global})),
            (lh::Command{"C:\\node\\node.exe", global}));
  // Without the package beside the shim there is no command at all, even though node and the shim
  // were both found.
  EXPECT_EQ(lh::lighthouse_cmd(Os::Windows, "C:\\e\\tools", finder("C:\\node\\node.exe", shim), files({})),
            std::nullopt);
  // A real executable needs neither node nor a package folder, so it is returned as found.
  EXPECT_EQ(lh::lighthouse_cmd(Os::Windows, "C:\\e\\tools", finder(std::nullopt, "C:\\bin\\lighthouse.exe"),
                               files({})),
            (lh::Command{"C:\\bin\\lighthouse.exe"}));
}

TEST(LighthouseArgs, DefaultsOptionsAndUsageErrors) {
  lh::Options o = lh::parse_args({"RUN"}, nullptr);
  EXPECT_EQ(o.per_family, 1);
  EXPECT_EQ(o.cap, 25);
  EXPECT_EQ(o.timeout, 45);
  EXPECT_EQ(o.crux_key, "");
  // The second argument of parse_args is the key used when --crux-key is not given; the option,
  // tested next, overrides it.
  EXPECT_EQ(lh::parse_args({"RUN"}, "k").crux_key, "k");
  // Options may come before and after the folder, and a value may follow as its own argument or
  // after "=".
  o = lh::parse_args({"--max", "3", "--per-family=2", "RUN", "--crux-key", "x", "--crux-responses", "D"}, "k");
  EXPECT_EQ(o.cap, 3);
  EXPECT_EQ(o.per_family, 2);
  EXPECT_EQ(o.crux_key, "x");
  EXPECT_EQ(o.crux_saved, "D");
  // In order: no folder, a value that is not a number, an unknown option, an option without its
  // value, and two folders.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {}, {"RUN", "--max", "x"}, {"RUN", "--nope"}, {"RUN", "--timeout"}, {"A", "B"}})
    EXPECT_THROW(lh::parse_args(bad, nullptr), core::UsageError);
}

// Three page families besides the start address: with the defaults the
// start address and the best-linked page of each family.
TEST(LighthouseSample, StartThenTheBestLinkedPageOfEachFamily) {
  auto dir = vekra_test::fresh_dir("lh_sample");
  const std::string S = "https://s.test/";
  {
    vekra_test::CrawlFixture f(dir, S);
    // The body's class is all that differs between the pages, so it alone decides which family
    // template_of_doc gives them.
    auto page = [&](const std::string& path, const std::string& cls) {
      f.page({.url = S + path, .body = "<html><head><title>t</title></head><body class=\"" + cls + "\"><p>x</p></body></html>"});
    };
    page("", "home");
    page("p1", "single");
    page("p2", "single");
    page("c1", "category");
    page("c2", "category");
    page("t1", "tag");
    // Repeated links from one page count separately: t1 has 3, p2 has 2, c1 has 1. The link from
    // p1 gives c2 one as well, and p1 has none. The tie between c1 and c2 is settled by address.
    for (const char* to : {"p2", "p2", "c1", "t1", "t1", "t1"}) f.link(S + "c2", S + to);
    f.link(S + "p1", S + "c2");
    f.finish();
  }
  vekra_crawldb::Crawl c(dir);
  auto fam = [](std::string_view u, const core::html::Document* d) { return vekra_templates::template_of_doc(u, d).name; };
  // The process's own sample is the same over the folder's read object.
  EXPECT_EQ(lh::crawl_sample(dir.string(), 1, 25), lh::sample_of(c, 1, 25, fam));
  EXPECT_EQ(lh::sample_of(c, 1, 25, fam), (lh::Sample{{S, "start address"}, {S + "t1", "tag"}, {S + "p2", "single"},
                                                      {S + "c1", "category"}}));
  // The cap includes the start address, so 3 leaves room for two more pages and 1 for none.
  EXPECT_EQ(lh::sample_of(c, 1, 3, fam).size(), 3u);
  EXPECT_EQ(lh::sample_of(c, 1, 1, fam), (lh::Sample{{S, "start address"}}));
  // The start address is not counted against any family, so it remains even when no page per
  // family is allowed.
  EXPECT_EQ(lh::sample_of(c, 0, 25, fam), (lh::Sample{{S, "start address"}}));
  EXPECT_EQ(lh::sample_of(c, 2, 25, fam), (lh::Sample{{S, "start address"}, {S + "t1", "tag"}, {S + "p2", "single"},
                                                      {S + "c1", "category"}, {S + "c2", "category"},
                                                      {S + "p1", "single"}}));
}

TEST(LighthouseSample, FamiliesAreComputedOnlyUntilTheCap) {
  int asked = 0;
  // The candidates sort to c (5 links), then a, b, d and s by address. The start address is among
  // them and must not be listed twice.
  auto s = lh::sample_from(
      "s", {"b", "a", "s", "c", "d"}, [](const std::string& u) { return u == "c" ? 5 : 0; },
      [&](const std::string& u) {
        ++asked;
        return u == "a" ? std::string("x") : std::string("y");
      },
      1, 3);
  EXPECT_EQ(s, (lh::Sample{{"s", "start address"}, {"c", "y"}, {"a", "x"}}));
  // c and a fill the sample to three, and the cap is checked before the next family is asked for,
  // so b and d cost no call.
  EXPECT_EQ(asked, 2);
}

}  // namespace
