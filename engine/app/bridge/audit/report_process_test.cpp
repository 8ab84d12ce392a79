// The report word run as the shell runs it: the test build of the engine
// with stand-ins for the report module and the workbook, over the client
// audit fixture; python3's zipfile and csv read the pack.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/bridge/base/base.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;

// A file with its folders made.
void put(const fs::path& p, const std::string& text) {
  // The parents are made first so that a test can write deep into an empty tree; folders that
  // already exist are accepted.
  fs::create_directories(p.parent_path());
  core::fs::write_atomic(p, text);
}
using core::Json;

// One test's private folders and the environment that points the engine at them. `env` stays open
// to change: a test edits an entry and the next `engine` call picks it up, while runs already
// finished are unaffected.
struct World {
  fs::path root, runs, data, downloads, checks;
  std::map<std::string, std::string> env;

  // `runs` and `downloads` are made here because tests use them straight away; `data` is only a
  // path until a test puts a file in it, and `checks` comes into being with its first file.
  explicit World(const std::string& name) : root(vekra_test::fresh_dir(name)) {
    runs = root / "runs";
    data = root / "data";
    downloads = root / "Downloads";
    checks = root / "checks";
    fs::create_directories(runs);
    fs::create_directories(downloads);
    put(checks / "library.json", R"({"aliases": {}, "categories": [], "checks": {}})");
    // The raw string is split around the constant, so the file holds a one-item list with that id
    // in quotes.
    put(checks / "retired.json", std::string(R"({"ids": [")") + vekra_test::RETIRED_CHECK + "\"]}");
    // `TZ` matters to the zip test: entry times carry no zone, so the hour expected there holds
    // only with the engine running in UTC.
    env = {{"VEKRA_RUNS", runs.string()},
           {"VEKRA_DATA", data.string()},
           {"VEKRA_DOWNLOADS", downloads.string()},
           {"VEKRA_CHECKS_DIR", checks.string()},
           {"VEKRA_NO_BOTVIEW", "1"},
           {"TZ", "UTC"},
           // The report stand-in writes a PDF into its --out folder (argument
           // 4: the crawl, the settings option and its JSON, --out, the folder).
           {"VEKRA_STANDIN_VEKRA_REPORT",
            R"([["write", 4, "SEO audit.pdf", "%PDF-1.4 stand-in"],
                ["say", "{\"path\": \"{4}/SEO audit.pdf\", \"name\": \"SEO audit.pdf\", \"pages\": 1}"]])"},
           {"VEKRA_STANDIN_VEKRA_XLSX", R"([["write", 2, "2 Workbook - shop.test.xlsx", "PK stand-in"],
                                            ["print", "{\"file\": \"x\"}"]])"}};
  }
  core::process::Result engine(const std::vector<std::string>& args, const std::string& input = "") const {
    core::process::Options o;
    o.argv = {VEKRA_STANDIN_BIN};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    for (const auto& [k, v] : env) o.env[k] = v;
    o.stdin_data = input;
    o.timeout = 120;
    return core::process::run(o);
  }
  // A python3 script's standard output (the zip or csv reading).
  std::string python(const std::string& script, const std::vector<std::string>& args) const {
    // No entry of `env` is passed here: the scripts get what they need as arguments, from
    // `sys.argv[1]` on.
    core::process::Options o;
    o.argv = {"python3", "-c", script};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.timeout = 120;
    const auto r = core::process::run(o);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a string. A failed script is recorded and its partial output still
    // goes to the caller.
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }
};

// Entry names, then "deflate utf8 mtime" of each entry, as python reads them.
const char* LIST_ZIP = R"(
import sys, zipfile, time, os
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(i.filename, i.compress_type == zipfile.ZIP_DEFLATED, bool(i.flag_bits & 0x800), sep='\t')
)";

// The cells at place `k` (from 0) of tab-separated lines: for "a.csv, True, False" split by tabs,
// k = 1 gives "True".
std::vector<std::string> column(const std::string& out, size_t k) {
  std::vector<std::string> col;
  for (const auto& line : core::text::splitlines(out)) {
    auto cells = core::text::split(line, "\t");
    // A short line gives "" and is not skipped, so entry i of one column and entry i of another
    // come from the same line.
    col.push_back(cells.size() > k ? cells[k] : "");
  }
  return col;
}

TEST(ReportPack, TheZipHoldsTheChosenPartsUnderThePackName) {
  World w("pack");
  const std::string run = "shop.test-20260305-180000";
  vekra_test::audit_crawl(w.runs / run);
  // A fixed time to look for inside the zip. Zip entries store seconds in steps of two, and this
  // one ends on second 20, so it comes back exactly.
  fs::last_write_time(w.runs / run / "tickets" / "IN-001_page.md",
                      fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
  put(w.data / "crawl-settings.json", R"({"properties": {"www.shop.test": {"code": "ACME"}}})");
  // With ".zip" and " (2)" taken, the pack gets " (3)".
  const std::string day = core::text::strip(w.python("import time; print(time.strftime('%Y-%m-%d'))", {}));
  const std::string name = "ACME shop.test SEO audit " + day;
  // Both files hold the word "taken" and are no zips; their names alone must push the pack on to
  // the next number.
  put(w.downloads / (name + ".zip"), "taken");
  put(w.downloads / (name + " (2).zip"), "taken");

  // The body names only `urls`, yet the report, workbook, tickets and imports are expected below
  // as well: parts left out of the request are still packed.
  const auto r = w.engine({"report", "pack", run}, R"({"parts": {"urls": true}, "agency": "Us"})");
  ASSERT_EQ(r.code, 0) << r.err;
  const Json answer = core::json::parse(r.out);
  const fs::path zip = w.downloads / (name + " (3).zip");
  EXPECT_EQ(answer["path"], zip.string());
  EXPECT_EQ(answer["name"], name + " (3).zip");
  // Four .md files go into the Tickets folder but three are counted: notes.md is packed without
  // being a ticket.
  EXPECT_EQ(answer["tickets"], 3);
  EXPECT_EQ(answer["size"], static_cast<long long>(fs::file_size(zip)));

  const std::string listed = w.python(LIST_ZIP, {zip.string()});
  // Compared as a whole and in order, so an extra, missing or moved entry fails. The two documents
  // and the README come before the folders, and characters such as ":" and "<" in a check's title
  // must have become "-" in its file name.
  const std::vector<std::string> want = {
      name + "/1 Report - shop.test.pdf",
      name + "/2 Workbook - shop.test.xlsx",
      name + "/README.txt",
      name + "/Flagged URLs/IN-001 Pages- blocked - noindex.csv",
      name + "/Flagged URLs/ON-002 Title- too long-.csv",
      name + "/Flagged URLs/SE-003 HSTS -missing- caf\xC3\xA9.csv",
      name + "/Flagged URLs/XX-404.csv",
      name + "/Jira and Linear import/jira-1.csv",
      name + "/Jira and Linear import/linear.csv",
      name + "/Tickets/IN-001_page.md",
      name + "/Tickets/IN-001_page.urls.txt",
      name + "/Tickets/ON-002_page.md",
      name + "/Tickets/ON-002_page.urls.txt",
      name + "/Tickets/SE-003_x.md",
      name + "/Tickets/SE-003_x.urls.txt",
      name + "/Tickets/notes.md",
  };
  EXPECT_EQ(column(listed, 0), want);
  for (const auto& deflated : column(listed, 1)) EXPECT_EQ(deflated, "True");
  // The one name outside ASCII carries the UTF-8 flag.
  const auto names = column(listed, 0), flags = column(listed, 2);
  // Bit 0x800 of an entry's flags says its name is UTF-8; plain ASCII names are expected without
  // it.
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(flags[i], names[i].find("caf\xC3\xA9") != std::string::npos ? "True" : "False") << names[i];

  // A copied ticket file keeps its time; the retired ticket's rows are gone
  // from the tracker file, and the flagged files read back as CSV.
  const std::string checks = w.python(R"(
import sys, zipfile, csv, io, os, time
z = zipfile.ZipFile(sys.argv[1])
n = sys.argv[2]
print(z.getinfo(n + '/Tickets/IN-001_page.md').date_time)
print(z.read(n + '/Jira and Linear import/jira-1.csv').decode())
rows = list(csv.reader(io.StringIO(z.read(n + '/Flagged URLs/IN-001 Pages- blocked - noindex.csv').decode(), newline='')))
print(rows)
)",
                                      {zip.string(), name});
  const auto lines = core::text::splitlines(checks);
  ASSERT_GE(lines.size(), 3u) << checks;
  EXPECT_EQ(lines[0], "(2023, 11, 14, 22, 13, 20)");  // 1700000000 in UTC
  // The search covers all the script printed, so the retired id may appear neither in the tracker
  // file nor among the flagged rows.
  EXPECT_EQ(checks.find("OLD-001"), std::string::npos) << checks;
  EXPECT_NE(checks.find("HSTS,SE-003,vekra,Low"), std::string::npos) << checks;
  // The first evidence cell holds double quotes and a line break, the two things that break a CSV
  // written without proper quoting. Python prints the rows as a list, which is why the break shows
  // as a backslash and an n.
  EXPECT_NE(checks.find("[['URL', 'Evidence', 'Type', 'Check'], ['https://shop.test/a', 'said \"no\"\\nthen yes', "
                        "'Review', 'IN-001'], ['https://shop.test/b', 'noindex, follow', 'Must Fix', 'IN-001']]"),
            std::string::npos)
      << checks;

  const std::string readme =
      w.python("import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())",
               {zip.string(), name + "/README.txt"});
  EXPECT_EQ(core::text::splitlines(readme)[0], "SEO audit of shop.test (ACME), from the crawl of March 5, 2026.");
  EXPECT_NE(readme.find("Tickets: 3 tickets (2 Must Fix, 1 Review)"), std::string::npos) << readme;
  // The four files are the four entries under "Flagged URLs" in the list above.
  EXPECT_NE(readme.find("one CSV file per check (4 files)."), std::string::npos) << readme;

  // Nothing of the pack stays behind but the zip; the pack is on the ledger.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(w.downloads)) left.push_back(e.path().filename().string());
  // The two taken names plus the new pack; a working file left in Downloads would make four.
  EXPECT_EQ(left.size(), 3u);
  const Json ledger = core::json::parse(core::fs::read_file(w.runs / run / "files.json"));
  EXPECT_EQ(ledger.back()["kind"], "pack");
}

// Each case must end with code 1, nothing on standard output and exactly its message on standard
// error. The last part turns to a request that is accepted, with as little in it as possible.
TEST(ReportPack, RefusalsComeBeforeAnythingIsMade) {
  World w("pack-refusals");
  // Made without a start URL or a start time, which the site name in the last part depends on.
  vekra_test::audit_crawl(w.runs / "c1", {.start = std::nullopt, .started_at = std::nullopt});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body, message;
  };
  // An empty folder with a valid run name: it gets past the name check and must fail for its lack
  // of tickets.
  fs::create_directories(w.runs / "bare");
  // The tickets of an earlier run are there, but this run's tickets step did not finish.
  vekra_test::audit_crawl(w.runs / "unticketed", {});
  // The fixture's tickets stay on disk; this one setting must be enough to have them refused.
  core::sqlite::open_rw((w.runs / "unticketed" / "crawl.sqlite").string())
      .run("INSERT OR REPLACE INTO settings VALUES('failed_step', 'tickets')");
  // In "detail alone", 0, "", and null must count as off just like false, and `detail` by itself
  // is no part. For "x/..", `crawl_of` keeps only "..", which is refused as a name, while the
  // message repeats the run as it was typed.
  const Case cases[] = {
      {"no tickets", {"report", "pack", "bare"}, "", "This crawl has no tickets yet: Run the Checks writes them"},
      {"a tickets step that did not finish",
       {"report", "pack", "unticketed"},
       "",
       "The tickets step did not finish (it failed or was ended), so the crawl has no tickets: `vekra resume "
       "unticketed` (or Run the Checks in the window) runs the checks again"},
      {"detail alone",
       {"report", "pack", "c1"},
       R"({"parts": {"pdf": false, "xlsx": false, "tickets": 0, "imports": "", "urls": null, "detail": true}})",
       "Choose one part at least"},
      {"a run name that climbs", {"report", "pack", ".."}, "", "no crawl named .. in runs/"},
      {"make with a climbing name", {"report", "make", "x/.."}, "", "no crawl named x/.. in runs/"},
      {"a missing logo", {"report", "get", "/nowhere.png"}, "", "that file was not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = w.engine(c.args, c.body);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(core::text::strip(r.err), c.message);
  }
  // Looked at once after the loop, so it covers all the refusals together.
  EXPECT_TRUE(fs::is_empty(w.downloads));

  // Only the flagged URLs: no bot view, no report, no workbook; no start URL
  // names the site "site".
  w.env["VEKRA_NO_BOTVIEW"] = "";
  w.env["VEKRA_STANDIN_VEKRA_BOTVIEW"] = R"([["exit", 3]])";
  w.env["VEKRA_STANDIN_VEKRA_REPORT"] = R"([["err", "the report must not run"], ["exit", 1]])";
  const auto r = w.engine({"report", "pack", "c1"},
                          R"({"parts": {"pdf": false, "xlsx": false, "tickets": false, "imports": false, "urls": 1}})");
  ASSERT_EQ(r.code, 0) << r.err;
  const Json answer = core::json::parse(r.out);
  EXPECT_EQ(answer["name"].get<std::string>().rfind("site SEO audit ", 0), 0u) << answer;
  const std::string listed = w.python(LIST_ZIP, {answer["path"].get<std::string>()});
  const auto names = column(listed, 0);
  // The README and the four flagged files. An ASSERT, since the next line reads the first name.
  ASSERT_EQ(names.size(), 5u) << listed;
  EXPECT_NE(names[0].find("/README.txt"), std::string::npos);
}

// A pack's first bot view asks the live site for about a minute: at a
// terminal the pack says so on standard error and counts the requests as
// the bot view makes them; a program reading standard error (the desktop)
// is told nothing there; the answer on standard output is the one JSON
// value either way.
TEST(ReportPack, TheBotViewTellsItsRequestsToATerminal) {
  World w("pack-botview");
  vekra_test::audit_crawl(w.runs / "c1");
  Json plan = Json::array();
  for (int k = 1; k <= 12; ++k)
    plan.push_back(
        Json::array({"print", "@BOT\t" + std::to_string(k) + "\t12\thttps://shop.test/\tvisitor\t200\tFull page\t10"}));
  plan.push_back(Json::array({"print", "{\"requests\": 12}"}));
  // `World` sets this to "1"; the empty value lets the bot view run again.
  w.env["VEKRA_NO_BOTVIEW"] = "";
  w.env["VEKRA_STANDIN_VEKRA_BOTVIEW"] = core::json::dumps(plan);
  const std::string body =
      R"({"parts": {"pdf": true, "xlsx": false, "tickets": false, "imports": false, "urls": false}})";
  const auto r = w.engine({"report", "pack", "c1"}, body);
  ASSERT_EQ(r.code, 0) << r.err;
  // `engine` captures standard error, so here it is no terminal and must stay empty.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("@BOT"), std::string::npos) << r.out;
  EXPECT_EQ(core::text::splitlines(r.out).size(), 1u) << r.out;
  const Json answer = core::json::parse(r.out);
  EXPECT_TRUE(fs::is_regular_file(answer["path"].get<std::string>())) << answer;

  // The checks above have run by now, so a machine without tmux skips only the terminal half.
  if (!core::process::which("tmux")) GTEST_SKIP() << "no tmux";
  // The same pack typed at a terminal: a script sets the world's
  // environment (each value quoted for the shell) and feeds the settings.
  const auto quoted = [](const std::string& v) {
    // Within single quotes the shell expands nothing, so the JSON values pass unchanged. A single
    // quote closes the string, is added escaped and opens it again: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : v) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string script;
  for (const auto& [k, v] : w.env) script += "export " + k + "=" + quoted(v) + "\n";
  put(w.root / "body.json", body);
  // Only standard error is left on the terminal, and that is where the progress must show.
  // PACK-DONE is printed even when the pack fails, so the wait ends then too and the answer file
  // decides.
  script += quoted(VEKRA_STANDIN_BIN) + " report pack c1 < " + quoted((w.root / "body.json").string()) + " > " +
            quoted((w.root / "answer.json").string()) + "\necho PACK-DONE\n";
  put(w.root / "pack.sh", script);
  // The process id keeps test runs going on side by side out of each other's sessions.
  const vekra_test::Tmux tmux("pack-progress-" + std::to_string(::getpid()));
  ASSERT_TRUE(tmux.start("bash " + quoted((w.root / "pack.sh").string())));
  ASSERT_TRUE(tmux.wait_for("PACK-DONE", 12000)) << tmux.screen();
  // One snapshot serves all the checks, so positions found in it can be compared as an order of
  // appearance.
  const std::string screen = tmux.screen();
  const auto at = [&](const std::string& text) { return screen.find(text); };
  ASSERT_NE(at("Fetching the site as AI crawlers for the bot view"), std::string::npos) << screen;
  EXPECT_LT(at("Fetching the site as AI crawlers for the bot view"), at("Bot view: 10 of 12 requests")) << screen;
  EXPECT_LT(at("Bot view: 10 of 12 requests"), at("Bot view: 12 of 12 requests")) << screen;
  // The count moves from 10 straight to 12: progress is told in steps and at the end, not for
  // every request.
  EXPECT_EQ(screen.find("Bot view: 11 of 12"), std::string::npos) << screen;
  const Json told = core::json::parse(core::fs::read_text(w.root / "answer.json"));
  EXPECT_TRUE(fs::is_regular_file(told["path"].get<std::string>())) << told;
}

// One pack made by the real engine: the report printed by Debian's chromium
// (confined: the document loads nothing) and the real workbook.
TEST(ReportPack, ARealPackReadsBackWithPdfinfoAndOpenpyxl) {
  World w("pack-real");
  const std::string run = "shop.test-20260305-180000";
  vekra_test::audit_crawl(w.runs / run);
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "report", "pack", run};
  for (const auto& [k, v] : w.env)
    if (k.rfind("VEKRA_STANDIN_", 0) != 0) o.env[k] = v;
  // Host names resolve to nothing and the proxy is a port on this machine, so the report must
  // print without fetching anything from outside.
  o.env["VEKRA_TEST_BROWSER"] =
      core::json::dumps(Json{{"host_resolver_rules", "MAP * ~NOTFOUND"}, {"proxy_server", "127.0.0.1:9"}});
  // A temporary folder of the test's own, so that the loop at the end sees only what this run
  // left.
  o.env["TMPDIR"] = (w.root / "tmp").string();
  fs::create_directories(w.root / "tmp");
  o.stdin_data = R"({"parts": {"urls": true}, "agency": "Us", "paper": "A4"})";
  o.timeout = 300;
  o.new_group = true;
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string zip = core::json::parse(r.out)["path"].get<std::string>();
  const auto out = w.root / "unpacked";
  // `extract` makes the target folder and keeps each entry's own folder below it, hence the joined
  // paths. Neither tool's exit code is checked: a failure prints nothing to standard output and
  // the searches below miss their text.
  const std::string read = w.python(R"(
import sys, zipfile, subprocess
z = zipfile.ZipFile(sys.argv[1])
names = [i.filename for i in z.infolist()]
pdf = [n for n in names if n.endswith('.pdf')][0]
xlsx = [n for n in names if n.endswith('.xlsx')][0]
z.extract(pdf, sys.argv[2]); z.extract(xlsx, sys.argv[2])
print(subprocess.run(['pdfinfo', sys.argv[2] + '/' + pdf], capture_output=True, text=True).stdout)
print(subprocess.run(['/usr/bin/python3', '-c', 'import sys, openpyxl; print("sheets:", openpyxl.load_workbook(sys.argv[1]).sheetnames)', sys.argv[2] + '/' + xlsx], capture_output=True, text=True).stdout)
)",
                                    {zip, out.string()});
  EXPECT_NE(read.find("Pages:"), std::string::npos) << read;
  // The opening quote after the bracket asks for at least one sheet; an empty list would print as
  // [].
  EXPECT_NE(read.find("sheets: ['"), std::string::npos) << read;
  for (const auto& e : fs::directory_iterator(w.root / "tmp"))
    EXPECT_NE(e.path().filename().string().rfind("vekra-pack-", 0), 0u) << "the pack's temporary folder stays";
}

TEST(ReportMake, ThePdfGoesToTheFolderAndIsFiledAsPdf) {
  World w("make");
  const std::string run = "shop.test-20260305-180000";
  vekra_test::audit_crawl(w.runs / run, {.start = "https://shop.test/"});
  // Without --out the report module writes into the Downloads folder.
  w.env["VEKRA_STANDIN_VEKRA_REPORT"] =
      R"([["write", 0, "report.pdf", "%PDF-1.4"], ["say", "{\"path\": \"{0}/report.pdf\", \"name\": \"report.pdf\", \"pages\": 2}"]])";
  const auto out = w.root / "OUT";
  fs::create_directories(out);
  // `to` names the folder the finished PDF must end up in.
  const auto r = w.engine({"report", "make", run}, R"({"to": ")" + out.string() + R"("})");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(out / "report.pdf"));
  EXPECT_FALSE(fs::exists(w.runs / run / "report.pdf"));
  const auto files = w.engine({"files", "get", "shop.test"});
  ASSERT_EQ(files.code, 0) << files.err;
  const Json listed = core::json::parse(files.out)["files"];
  // Asked for by site, not by run; the one PDF must be listed once, in its new place.
  ASSERT_EQ(listed.size(), 1u) << files.out;
  EXPECT_EQ(listed[0]["kind"], "pdf") << files.out;
}

}  // namespace
