// `vekra-engine vekra_report` as the engine's report command runs it: a
// farm crawl of the sample site and fixture crawls packed by the crawl
// pack, printed by Debian's chromium (pdfinfo and pdftotext read the PDF
// back) or written as HTML without a browser.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs.h"
#include "core/html.h"
#include "core/json.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "tests/farm/farm.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"
#include "vekra_browser/test_browser.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// Runs the engine binary as a child process on a crawl folder and judges what it leaves behind:
// the exit code, the last line of stderr, the JSON line on stdout, the written file and any
// process still alive. Fixture crawls with hostile texts check escaping and failures, while crawls
// of a locally served site check figures against the crawl database. A run gets its own temporary
// folder through TMPDIR, and that path is later the mark by which leftover processes are found.
// Dates are read before a run starts and again when the file name is compared. Tests that print a
// PDF ask for a browser first.
const std::string EVIL = "<script>alert(1)</script> &amp; \"dq\" 'sq'";

// A folder on no search path: no browser is found there.
fs::path empty_path() {
  // Made on the first call and shared by the later ones, so it has to stay empty: a program put
  // here would be found by the runs that must have no browser.
  static const fs::path p = vekra_test::fresh_dir("no-programs");
  return p;
}

// What one run left: `tmp` is the TMPDIR it was given, the needle for processes_naming, and `line`
// is its JSON result, which stays null when the run fails or prints nothing.
struct Outcome {
  core::process::Result r;
  fs::path tmp;
  Json line;
};

// The module as the engine starts it. `browser`: the test browser, confined
// to nothing (the document loads nothing); otherwise no browser on PATH.
Outcome report(const std::vector<std::string>& args, bool browser) {
  Outcome run;
  run.tmp = vekra_test::fresh_dir("report-tmp");
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_report"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env["TMPDIR"] = run.tmp.string();
  // Cleared first, so that a setting in the environment of the tests themselves cannot hand a
  // browser to a run that must have none; the browser branch sets it again.
  o.env["VEKRA_TEST_BROWSER"] = std::nullopt;
  if (browser) {
    // Chromium's resolver rule makes each host lookup fail and the proxy is an address on this
    // machine, so a document that did ask for something could not fetch it from the network.
    o.env["VEKRA_TEST_BROWSER"] =
        core::json::dumps(Json{{"host_resolver_rules", "MAP * ~NOTFOUND"}, {"proxy_server", "127.0.0.1:9"}});
  } else {
    o.env["PATH"] = empty_path().string();
  }
  o.timeout = 240;
  o.new_group = true;
  run.r = core::process::run(o);
  // Only a run that succeeded has a result to parse. The last line is taken, so anything printed
  // before it does not matter here.
  if (run.r.code == 0) {
    auto lines = core::text::splitlines(core::text::strip(run.r.out));
    if (!lines.empty()) run.line = core::json::try_parse(lines.back());
  }
  return run;
}

// The names come in the object's own order, so comparing them with a list also pins the order in
// which the command writes them.
std::vector<std::string> keys(const Json& o) {
  std::vector<std::string> k;
  for (const auto& [name, v] : o.items()) k.push_back(name);
  return k;
}

// Processes whose command line or environment names `needle` (the run's
// temporary folder, where every browser profile and its helpers live).
int processes_naming(const std::string& needle) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    // In /proc the entries named by digits alone are the processes; names such as "meminfo" are
    // passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* part : {"cmdline", "environ"}) {
      // A process can end between the listing and the read, and another user's environment cannot
      // be read; such an entry gives no text and is not counted.
      auto text = core::fs::try_read(e.path() / part);
      if (text && text->find(needle) != std::string::npos) {
        ++n;
        // One match is enough: a process that names the folder in both places still counts once.
        break;
      }
    }
  }
  return n;
}

std::string tool(const std::vector<std::string>& argv) {
  core::process::Options o;
  o.argv = argv;
  o.timeout = 60;
  auto r = core::process::run(o);
  // A failure is recorded with the tool's own error text, but the output is still returned, so the
  // caller goes on with whatever was printed.
  EXPECT_EQ(r.code, 0) << argv[0] << ": " << r.err;
  return r.out;
}
std::string pdfinfo(const fs::path& pdf) { return tool({"pdfinfo", pdf.string()}); }
// The PDF's text with its lines joined by blanks, runs of blanks as one.
std::string pdftext(const fs::path& pdf) {
  // The last argument "-" sends the text to standard output instead of a file. UTF-8 is needed
  // because the footer holds a middle dot.
  std::string t = tool({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
  return core::text::join(core::text::split(t), " ");
}
// The colon is part of the match, so "Pages" does not pick up the "Page size" line: from "Pages:
// 7" it gives "7". A field that is not there gives an empty text.
std::string info_field(const std::string& info, const std::string& field) {
  for (const auto& l : core::text::splitlines(info))
    if (l.starts_with(field + ":")) return core::text::strip(l.substr(field.size() + 1));
  return "";
}

// Today's Central-time date, read around the run so a run across midnight
// still matches one of them.
struct Day {
  // Read when the object is made, so a Day has to be declared before the run it is compared with;
  // named() reads the second date when it is called.
  std::string before = core::time::chicago_stamp(core::time::now(), "%Y-%m-%d");
  bool named(const std::string& name, const std::string& host, const std::string& ext) const {
    const std::string after = core::time::chicago_stamp(core::time::now(), "%Y-%m-%d");
    return name == "SEO audit " + host + " " + before + ext || name == "SEO audit " + host + " " + after + ext;
  }
};

// A crawl on a port whose texts hold markup, references and quotes: check
// titles and rules, evidence, a page group, and the crawl date.
fs::path hostile_crawl() {
  const fs::path dir = vekra_test::fresh_dir("hostile");
  // The port is there on purpose: its colon has to stay in the report's texts and go from the file
  // name.
  const std::string S = "https://shop.test:8443/";
  vekra_test::CrawlFixture f(dir, S);
  f.setting("mode", "full");
  // 2026-03-06 02:00 UTC, which is still the evening of March 5 in Central time.
  f.setting("started_at", "1772762400");
  f.page({.url = S, .body = "<html><head><title>Home</title></head><body><h1>Home</h1></body></html>"});
  f.page({.url = S + "a", .body = "<html><head><title>A</title></head><body><h1>A</h1></body></html>"});
  f.page({.url = S + "b", .body = "<html><head><title>B</title></head><body><h1>B</h1></body></html>"});
  f.page({.url = S + "gone", .status = 404, .body = "<html><body>no</body></html>"});
  // The text goes into an SQL literal, where a single quote is written twice: splitting at the
  // quotes and joining with two turns 'sq' into ''sq''. The empty piece after the last quote has
  // to survive the split, or the literal would not close properly.
  f.exec("UPDATE responses SET render_need='partial', render_why='" + core::text::join(core::text::split(EVIL, "'"), "''") +
         "' WHERE url LIKE 'https://shop.test:8443/%'");
  // Two checks are flagged, which is the 2 the tests expect under "issues"; the findings counts of
  // 2 and 1 match the rows added below. Only this first check carries a rule text.
  f.check_run({.check_id = "ZZ-901", .judged = 3, .findings = 2, .state = "found", .grp = "indexation",
               .title = EVIL, .acceptance = "Rule: " + EVIL});
  f.check_run({.check_id = "ZZ-902", .judged = 3, .findings = 1, .state = "found", .grp = "security",
               .title = "Second " + EVIL});
  f.finding("ZZ-901", S, EVIL, "fail");
  f.finding("ZZ-901", S + "a", EVIL, "fail");
  f.finding("ZZ-902", S + "gone", EVIL);
  // The group's name is hostile as well. Its count of 2 stands for the home page and /a, which are
  // assigned to it below.
  f.page_template(EVIL, 2, S);
  f.page_template("Other group", 1, S + "gone");
  f.url_template(S, EVIL);
  f.url_template(S + "a", EVIL);
  f.url_template(S + "b", "Other group");
  f.url_template(S + "gone", "Other group");
  f.side_file("ledger.json", R"({"start": "https://shop.test:8443/", "user_agent": "VekraBot", "mode": "full"})");
  f.finish();
  return dir;
}

// The prefixes tell the fields apart, so a text that lands in the wrong place fails its
// comparison. It is built from EVIL when the program starts and so has to stay below it in this
// file.
const Json HOSTILE_SPEC = {{"agency", EVIL}, {"client", "Client " + EVIL}, {"notes", "Notes " + EVIL}, {"by", "By " + EVIL}};

TEST(ReportCommand, TheHtmlDocumentEscapesEveryTextAndNeedsNoBrowser) {
  const fs::path run = hostile_crawl();
  // Neither "made" nor "here" exists yet, so the command has to create both levels.
  const fs::path out = vekra_test::fresh_dir("html-out") / "made" / "here";
  Day day;
  auto x = report({run.string(), "--spec", core::json::dumps(HOSTILE_SPEC), "--out", out.string(), "--html"}, false);
  ASSERT_EQ(x.r.code, 0) << x.r.err;
  // There is no "pages" here: that key belongs to the printed form.
  EXPECT_EQ(keys(x.line), (std::vector<std::string>{"path", "name", "issues"}));
  // Issues are flagged checks, not findings: three findings of two checks give 2.
  EXPECT_EQ(x.line["issues"], 2);
  // The port's colon, like a slash, becomes a hyphen in the file name.
  EXPECT_TRUE(day.named(x.line["name"].get<std::string>(), "shop.test-8443", ".html")) << x.line;
  const fs::path file = x.line["path"].get<std::string>();
  EXPECT_EQ(file.parent_path(), out);
  ASSERT_TRUE(fs::exists(file));

  const std::string html = core::fs::read_file(file);
  // Searched in the raw file, so it also rules out a script element of the report's own.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  auto doc = core::html::Document::html(html);
  EXPECT_TRUE(doc.xpath("//script").empty());
  // XPath's string() takes the first node that matches and gives an empty text when none does, so
  // a missing element shows as a failed comparison.
  auto text_of = [&](const std::string& xp) { return doc.xpath_strings("string(" + xp + ")").at(0); };
  // Equality after parsing shows that the text was escaped exactly once: unescaped, its "&amp;"
  // would read back as "&", and escaped twice as "&amp;amp;".
  EXPECT_EQ(text_of("//div[@class='brand']"), EVIL);
  // The label and the value are neighbours in the markup with no blank between them, so their
  // joined text runs together.
  EXPECT_EQ(text_of("//div[@class='meta']/div[1]"), "Prepared for" + std::string("Client ") + EVIL);
  EXPECT_EQ(text_of("//div[@class='meta']/div[2]"), "Prepared byBy " + EVIL);
  EXPECT_EQ(text_of("//div[@class='note']"), "Notes " + EVIL);
  // The first flag must be ZZ-901: its title is EVIL alone, while that of ZZ-902 begins with
  // "Second". The second rule line of the same flag then holds the acceptance text.
  EXPECT_EQ(text_of("(//div[contains(@class,'flag')])[1]//span[1]"), EVIL);
  EXPECT_EQ(text_of("(//div[contains(@class,'flag')])[1]/div[@class='rule'][2]"), "Rule: " + EVIL);
  EXPECT_NE(text_of("//section[h2='Rendering and AI Visibility']//table"), "");
  // The reason stored in render_why reaches this table, the one place here where a text comes from
  // the responses themselves.
  EXPECT_NE(text_of("//section[h2='Rendering and AI Visibility']//table").find(EVIL), std::string::npos);
  EXPECT_EQ(text_of("//title"), "SEO audit of shop.test:8443");
  // Every page of this crawl answered, the 404 too.
  EXPECT_EQ(text_of("//tr[td='URLs with a response']/td[2]"), "4");
  EXPECT_EQ(processes_naming(x.tmp.string()), 0);

  // A second report of the site on the same day replaces the first.
  auto again = report({run.string(), "--spec", R"({"client": "Second"})", "--out", out.string(), "--html"}, false);
  ASSERT_EQ(again.r.code, 0) << again.r.err;
  // Past midnight the second run gets another date and so another file; the replacement can only
  // be checked when both paths are the same.
  if (again.line["path"] == x.line["path"]) {
    // A count of one also shows that writing left no temporary file beside the report.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    EXPECT_NE(core::fs::read_file(file).find("<b>Prepared for</b>Second</div>"), std::string::npos);
  }
}

TEST(ReportCommand, ThePrintedReportShowsTheSameTextsOnLetterPages) {
  VEKRA_NEED_BROWSER();
  const fs::path run = hostile_crawl();
  const fs::path out = vekra_test::fresh_dir("pdf-out");
  Json spec = HOSTILE_SPEC;
  spec["paper"] = "a4";  // not exactly "A4": Letter
  auto x = report({run.string(), "--spec", core::json::dumps(spec), "--out", out.string()}, true);
  ASSERT_EQ(x.r.code, 0) << x.r.err;
  EXPECT_EQ(keys(x.line), (std::vector<std::string>{"path", "name", "pages", "issues"}));
  const fs::path pdf = x.line["path"].get<std::string>();
  ASSERT_TRUE(fs::exists(pdf));
  const std::string info = pdfinfo(pdf);
  // The command counts page objects in the PDF's bytes; pdfinfo reads the page count its own way,
  // so the two check each other.
  EXPECT_EQ(info_field(info, "Pages"), std::to_string(x.line["pages"].get<int>()));
  // Letter is 8.5 by 11 inches, at 72 points to the inch 612 by 792.
  EXPECT_TRUE(info_field(info, "Page size").starts_with("612 x 792 pts")) << info;
  const std::string text = pdftext(pdf);
  for (const std::string& t : {EVIL, "Client " + EVIL, "Notes " + EVIL, "Rule: " + EVIL, std::string("Technical SEO Audit"),
                               std::string("shop.test:8443")})
    EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  // The footer of every page: the agency, the host and the page numbers.
  const std::string footer = EVIL + " \u00b7 SEO audit of shop.test:8443 \u00b7 Automated analysis by Vekra SEO Platform";
  EXPECT_NE(text.find(footer), std::string::npos) << text;
  const std::string pages = std::to_string(x.line["pages"].get<int>());
  // The footer sets blanks around the slash and the extraction may add more, so all of them are
  // removed: "1 / 7" is searched as "1/7", and the last page as "7/7".
  const std::string tight = core::text::join(core::text::split(text), "");
  EXPECT_NE(tight.find("1/" + pages), std::string::npos) << text;
  EXPECT_NE(tight.find(pages + "/" + pages), std::string::npos) << text;
  EXPECT_EQ(processes_naming(x.tmp.string()), 0);
}

TEST(ReportCommand, WithoutABrowserThePdfStopsWithTheLaunchMessage) {
  const fs::path run = hostile_crawl();
  const fs::path out = vekra_test::fresh_dir("no-browser-out");
  auto x = report({run.string(), "--out", out.string()}, false);
  EXPECT_EQ(x.r.code, 1);
  // Nothing on stdout: a caller that waits for the JSON line must not get one for a file that was
  // not made.
  EXPECT_EQ(x.r.out, "");
  auto lines = core::text::splitlines(core::text::strip(x.r.err));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("Google Chrome or Chromium could not be started on this computer (is it "
                                       "installed?), so the PDF could not be made: "))
      << x.r.err;
  // The browser's own reason is part of this line, and this bound keeps it from growing without
  // limit.
  EXPECT_LE(lines.back().size(), 400u);
  EXPECT_TRUE(fs::is_empty(out));
}

TEST(ReportCommand, ABrowserThatNeverAnswersEndsTheProcessWithTheLaunchMessage) {
  const fs::path run = hostile_crawl();
  const fs::path bin = vekra_test::fresh_dir("hung-browser") / "chromium";
  // With exec the shell becomes the sleep itself, so one process stands for the browser. It stays
  // alive without ever answering.
  core::fs::write_atomic(bin, "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(bin, fs::perms::owner_all);
  const fs::path out = vekra_test::fresh_dir("hung-out");
  Outcome x;
  x.tmp = vekra_test::fresh_dir("report-tmp");
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_report", run.string(), "--out", out.string()};
  o.env["TMPDIR"] = x.tmp.string();
  // report() cannot pass these settings, so this test starts the engine itself. The 2 comes back
  // in the message as "within 2 s".
  o.env["VEKRA_TEST_BROWSER"] = core::json::dumps(Json{{"program", bin.string()}, {"start_timeout", 2}});
  o.timeout = 60;
  x.r = core::process::run(o);
  EXPECT_EQ(x.r.code, 1) << x.r.out << x.r.err;
  auto lines = core::text::splitlines(core::text::strip(x.r.err));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Google Chrome or Chromium could not be started on this computer (is it installed?), so the "
                          "PDF could not be made: the browser " + bin.string() + " did not start: it did not answer "
                          "within 2 s");
  EXPECT_TRUE(fs::is_empty(out));
  // The sleep inherits TMPDIR, so if it had been left running its environment would still name the
  // folder.
  EXPECT_EQ(processes_naming(x.tmp.string()), 0);
}

TEST(ReportCommand, CommandLinesThatDoNotFitAndSettingsThatDoNotRead) {
  const fs::path run = hostile_crawl();
  // `last` is only the beginning of the last line on stderr, so a path or a parser's detail may
  // follow it. Command lines that do not fit end with 2, settings and crawls that do not read with
  // 1.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string last;
  };
  const Case cases[] = {
      {{}, 2, "vekra_report: error: the following arguments are required: run"},
      {{run.string(), "--paper", "A4"}, 2, "vekra_report: error: unrecognized arguments: --paper"},
      {{run.string(), "--out"}, 2, "vekra_report: error: argument --out: expected one argument"},
      {{run.string(), "extra"}, 2, "vekra_report: error: unrecognized arguments: extra"},
      {{run.string(), "--spec", "{paper", "--html"}, 1, "ValueError: --spec is not JSON"},
      {{run.string(), "--spec", "[1]", "--html"}, 1, "ValueError: --spec is not a JSON object: [1]"},
      {{run.string(), "--spec", R"({"top": "many"})", "--html"}, 1,
       "ValueError: the report setting top is not a whole number: \"many\""},
      {{(run / "missing").string(), "--html"}, 1, "FileNotFoundError: no crawl database in "},
  };
  for (const auto& c : cases) {
    auto x = report(c.args, false);
    EXPECT_EQ(x.r.code, c.code) << x.r.err;
    auto lines = core::text::splitlines(core::text::strip(x.r.err));
    ASSERT_FALSE(lines.empty()) << c.last;
    EXPECT_TRUE(lines.back().starts_with(c.last)) << lines.back();
    EXPECT_EQ(x.r.out, "");
  }
  // An empty --spec counts as no settings.
  auto x = report({run.string(), "--spec", "", "--html", "--out", vekra_test::fresh_dir("empty-spec").string()}, false);
  EXPECT_EQ(x.r.code, 0) << x.r.err;
}

// The files of tests/sites/sample, as the farm serves them.
std::map<std::string, std::string> sample_site() {
  std::map<std::string, std::string> files;
  const fs::path root = vekra_test::source_dir() / "tests" / "sites" / "sample";
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = core::fs::read_file(e.path());
  return files;
}

TEST(ReportCommand, AFarmCrawlOfTheSampleSitePrintsOnA4) {
  VEKRA_NEED_BROWSER();
  vekra_test::farm::FarmOptions fo;
  fo.site_files = sample_site();
  vekra_test::farm::Farm farm(vekra_test::fresh_dir("farm"), fo);
  const fs::path run = vekra_test::crawl_farm_site(farm, farm.https_url("site.test"), "sample");
  ASSERT_FALSE(run.empty());
  int flagged = 0;
  {
    // The block closes the database again before the report opens the same crawl.
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    // The join drops findings whose check has no row in checks_run, and a check with many findings
    // counts once.
    flagged = static_cast<int>(db.scalar<int64_t>("SELECT COUNT(DISTINCT f.check_id) FROM findings f JOIN checks_run c "
                                                  "ON c.check_id = f.check_id")
                                   .value_or(0));
  }
  const fs::path out = vekra_test::fresh_dir("farm-out");
  Day day;
  auto x = report({run.string(), "--spec", R"({"paper":"A4"})", "--out", out.string()}, true);
  ASSERT_EQ(x.r.code, 0) << x.r.err;
  EXPECT_EQ(keys(x.line), (std::vector<std::string>{"path", "name", "pages", "issues"}));
  // The farm's site has a port: "site.test:PORT" in the report, a hyphen in the file name.
  const std::string host = core::text::strip(farm.https_url("site.test").substr(8), "/");
  std::string file_host = host;
  file_host[file_host.find(':')] = '-';
  EXPECT_TRUE(day.named(x.line["name"].get<std::string>(), file_host, ".pdf")) << x.line;
  // Without this, a crawl that flagged nothing would let the next comparison pass as 0 equal to 0.
  EXPECT_GT(flagged, 0);
  EXPECT_EQ(x.line["issues"].get<int>(), flagged);
  const fs::path pdf = x.line["path"].get<std::string>();
  const std::string info = pdfinfo(pdf);
  EXPECT_EQ(info_field(info, "Pages"), std::to_string(x.line["pages"].get<int>()));
  // The cover, then Summary, Rendering, the flags, All flags and how the crawl was made, each from a new page.
  EXPECT_GE(x.line["pages"].get<int>(), 6);
  // A4 is 210 mm wide, which is 210 / 25.4 * 72, or about 595.28 points.
  EXPECT_TRUE(info_field(info, "Page size").starts_with("595.")) << info;
  EXPECT_TRUE(info_field(info, "Page size").ends_with("(A4)")) << info;
  const std::string text = pdftext(pdf);
  for (const std::string& t : {host, std::string("Technical SEO Audit"), std::string("How this crawl was made"),
                               "SEO audit of " + host + " \u00b7 Automated analysis by Vekra SEO Platform: suggestions "
                               "to review before applying"})
    EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  EXPECT_EQ(processes_naming(x.tmp.string()), 0);

  // The same command with --html writes the document without a browser.
  auto h = report({run.string(), "--spec", R"({"paper":"A4"})", "--out", out.string(), "--html"}, false);
  ASSERT_EQ(h.r.code, 0) << h.r.err;
  EXPECT_EQ(keys(h.line), (std::vector<std::string>{"path", "name", "issues"}));
  // Both forms take their name from the same host and date, so only the extension differs.
  EXPECT_EQ(fs::path(h.line["path"].get<std::string>()).replace_extension(".pdf"), pdf);
}

// The Summary's figures are the crawl database's, each under its own
// words: the URLs, the HTML answers and the HTML pages that answered 200
// (the figure the rendering section reads), the checks that judged pages
// (the category column adds up to them, each row holding its flagged
// checks), and identifiers kept on one line.
TEST(ReportCommand, TheSummaryOfTheSampleSiteAgreesWithItsDatabase) {
  vekra_test::farm::FarmOptions fo;
  fo.site_files = sample_site();
  vekra_test::farm::Farm farm(vekra_test::fresh_dir("farm-figures"), fo);
  const fs::path run = vekra_test::crawl_farm_site(farm, farm.https_url("site.test"), "sample-figures");
  ASSERT_FALSE(run.empty());
  int64_t urls = 0, html = 0, html200 = 0, judging = 0, flagged = 0;
  {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    // A figure that cannot be read becomes -1 rather than 0, so it cannot pass for a real count of
    // nothing.
    urls = db.scalar<int64_t>("SELECT count(*) FROM responses").value_or(-1);
    html = db.scalar<int64_t>("SELECT count(*) FROM responses WHERE content_type LIKE 'text/html%'").value_or(-1);
    html200 = db.scalar<int64_t>("SELECT count(*) FROM responses WHERE status=200 AND content_type LIKE 'text/html%'")
                  .value_or(-1);
    // A check that could not run or did not apply still counts as judging when it has findings.
    judging = db.scalar<int64_t>(
                    "SELECT count(*) FROM checks_run WHERE state NOT IN ('cant', 'na') OR check_id IN "
                    "(SELECT check_id FROM findings)")
                  .value_or(-1);
    flagged = db.scalar<int64_t>(
                    "SELECT count(DISTINCT f.check_id) FROM findings f JOIN checks_run c ON "
                    "c.check_id = f.check_id")
                  .value_or(-1);
  }
  ASSERT_GT(html, html200);  // the sample site answers some HTML pages with 404
  auto h = report({run.string(), "--html", "--out", vekra_test::fresh_dir("farm-figures-out").string()}, false);
  ASSERT_EQ(h.r.code, 0) << h.r.err;
  const std::string doc = core::fs::read_text(h.line["path"].get<std::string>());
  const auto has = [&](const std::string& part) { return doc.find(part) != std::string::npos; };
  const auto fmt = [](int64_t n) { return core::text::group_thousands(n); };
  // Each number is searched together with the words around it, so a right figure under the wrong
  // label fails.
  EXPECT_TRUE(has(" and reached " + fmt(urls) + " URLs, " + fmt(html) + " of them HTML, " + fmt(html200) +
                  " of those HTML pages that answered 200. " + fmt(judging) + " checks judged its pages; "))
      << doc;
  EXPECT_TRUE(has("<b>" + fmt(html200) + "</b><span>HTML pages (200)</span>"));
  EXPECT_TRUE(has(" of the " + fmt(html200) + " HTML pages that answered 200, "));
  EXPECT_TRUE(has("Checks that judged pages</td><td>" + fmt(judging) + "</td>"));

  const size_t from = doc.find("<h3>Flags by category</h3>");
  ASSERT_NE(from, std::string::npos);
  // Cut at the first table end after the heading, so rows of later tables cannot add to the sums.
  const std::string table = doc.substr(from, doc.find("</table>", from) - from);
  // The three number cells are the category's checks, then its flags to fix and its flags to
  // review.
  static const core::regex::Regex row(
      "<tr><td>[^<]*</td><td class=\"n\">(\\d+)</td><td class=\"n\">(\\d+)</td><td class=\"n\">(\\d+)</td>");
  int64_t checks = 0, fix_review = 0, rows = 0;
  for (const auto& m : row.findall_groups(table)) {
    const int64_t k = std::stoll(m[0]), fx = std::stoll(m[1]), rv = std::stoll(m[2]);
    // A flagged check is one of its category's checks and sits in one of the two columns: 5 checks
    // can hold 2 and 1, but not 4 and 2.
    EXPECT_GE(k, fx + rv) << m[0] << " " << m[1] << " " << m[2];
    checks += k, fix_review += fx + rv, ++rows;
  }
  EXPECT_GT(rows, 1);
  EXPECT_EQ(checks, judging);
  // Checks folded into one of the same problem are counted once, with it.
  EXPECT_LE(fix_review, flagged);
  EXPECT_GT(fix_review, 0);
  // A row must not open with a cell whose class is "mono" alone; that is how the test sees that
  // identifiers are kept on one line.
  EXPECT_EQ(doc.find("<tr><td class=\"mono\">"), std::string::npos);
}

}  // namespace
