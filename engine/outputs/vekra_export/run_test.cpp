// Export runs over crawl folders built by code, every CSV read back by
// python3's csv module.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/fs.h"
#include "core/process.h"
#include "core/time.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_export/vekra_export.h"
#include "vekra_pack/vekra_pack.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;

// Each test builds a small crawl folder, runs export_run on it for one tool id, and checks the
// returned Json against the files that landed in the output folder. The names, row counts and
// exact text of those files are the contract held here, along with the cases that must end in a
// Stop. The clock is injected through the services and fixed, so the date in each expected file
// name is known beforehand. Row counts are confirmed by a second CSV reader, and the last test
// compares two ways of feeding the pack to the same export.
const double NOW = core::time::parse_iso("2025-03-05T18:00:00+00:00").value();
// Must stay the date NOW falls on: the expected file names are built from it while the export
// takes its time from NOW.
const std::string DAY = "March 5, 2025";

// What export_run takes from outside: how to open a crawl's pack, here streamed from the run
// folder, and what time it is.
Services services() {
  return {[](const std::string& run) { return vekra_pack::Stream::open(run); }, [] { return NOW; }};
}

// A crawl of site.test with two pages (one titled like a formula), one
// finding, and a tickets folder of n tickets; rendered unless told.
fs::path crawl(const std::string& name, int n_tickets, bool rendered = true,
               const std::string& start = "https://www.site.test/") {
  const fs::path run = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(run, start);
  // The line break and two spaces inside the title are deliberate: Looker's file must show "Home
  // page", the other table files must not.
  f.page(
      {.url = "https://www.site.test/", .body = "<html><head><title>Home\n  page</title></head><body>x</body></html>"});
  // A leading "=" with quotes inside tests two things at once: the apostrophe put before
  // formula-like text, and the doubling of quotes in a CSV cell.
  f.page({.url = "https://www.site.test/f",
          .body = "<html><head><title>=HYPERLINK(\"http://e\")</title></head><body>y</body></html>"});
  // One rendered page of the two is enough for the result to say rendering is true; without it the
  // export adds a read-me file and a note.
  if (rendered) f.rendered("https://www.site.test/", "<html><body>x</body></html>");
  // Recording that the check ran is what keeps the "checks not run" read-me away from crawls made
  // here.
  f.check_run({.check_id = "c-1", .judged = 2, .findings = 1, .state = "ran"});
  // The evidence starts with "-", which a spreadsheet may also take for a formula. The severity
  // "fail" comes out as "Fix" in the exported tables.
  f.finding("c-1", "https://www.site.test/f", "-1 evidence", "fail");
  f.ticket({.check_id = "c-1", .template_name = "blog", .severity = "fail"});
  f.finish();
  fs::create_directories(run / "tickets");
  Json list = Json::array();
  // Even tickets are Fix and odd ones Review, so 3 tickets give two of the first and one of the
  // second. Each summary holds a double space and a line break, to show that "Ticket  1\nsecond"
  // is flattened to "Ticket 1 second" in a to-do list.
  for (int i = 0; i < n_tickets; ++i)
    list.push_back(Json{{"key", "c-" + std::to_string(i) + "|blog"},
                        {"check", "c-" + std::to_string(i)},
                        {"kind", i % 2 ? "Review" : "Fix"},
                        {"summary", "Ticket  " + std::to_string(i) + "\nsecond"},
                        {"description", "*The rule:* r"},
                        {"urls", 1},
                        {"template", "blog"},
                        {"source", ""}});
  core::fs::write_atomic(run / "tickets" / "tickets.json", core::json::dumps(list));
  return run;
}

// name -> data rows of every CSV file of the folder, as python3 csv reads
// them (the byte-order mark skipped).
Json python_rows(const fs::path& dir) {
  // The count is of parsed records less the header, so a quoted cell with a line break in it
  // counts as part of one row, and a file with only a header gives 0.
  core::process::Options o;
  o.argv = {"python3", "-c",
            "import csv,glob,json,os,sys\n"
            "out={}\n"
            "for p in sorted(glob.glob(os.path.join(sys.argv[1],'*.csv'))):\n"
            "  with open(p,newline='',encoding='utf-8-sig') as f: out[os.path.basename(p)]=len(list(csv.reader(f)))-1\n"
            "print(json.dumps(out))\n",
            dir.string()};
  o.timeout = 60;
  const auto r = core::process::run(o);
  // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function that
  // returns a value. The message carries Python's own error output.
  EXPECT_EQ(r.code, 0) << r.err;
  return core::json::parse(r.out);
}

// Goes from the result to the folder: each CSV the result lists must be there with the row count
// it claims. The .md and .txt files are passed over, as Python counts CSV files only.
void expect_rows_match_python(const Json& result, const fs::path& out) {
  const Json py = python_rows(out);
  for (const auto& f : result["files"])
    if (f["name"].get<std::string>().ends_with(".csv")) {
      EXPECT_EQ(py.at(f["name"].get<std::string>()), f["rows"]) << f["name"];
    }
}

// The run folder "/nowhere" is not made here, yet the expected message is about the tool, so the
// tool id has to be judged before the crawl is opened.
TEST(ExportRun, RefusesUnknownAndImportlessToolsBeforeMakingTheFolder) {
  const fs::path out = vekra_test::fresh_dir("export-refuse") / "out";
  struct Case {
    const char* id;
    std::string want;
  } cases[] = {
      {"nope",
       "no export for nope; known: jira, linear, asana, clickup, monday, azure, notion, airtable, smartsheet, "
       "basecamp, trello, github, csv, sheets, excel, looker"},
      {"github",
       "GitHub Issues has no CSV import of its own: GitHub has no CSV import: issues are made one by one or "
       "through its API, like Send to Jira"},
      {"trello", std::string("Trello has no CSV import of its own: ") + tool("trello")->instead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Caught by hand instead of with EXPECT_THROW, since the wording of the stop is compared too.
    try {
      export_run("/nowhere", c.id, out.string(), services());
      FAIL() << "no stop";
    } catch (const Stop& e) {
      EXPECT_EQ(e.what(), c.want);
    }
    EXPECT_FALSE(fs::exists(out));
  }
}

// Sorted as plain text, jira-10 would come right after jira-1; the export must count it as part
// 10.
TEST(ExportRun, CopiedTicketFilesInNaturalOrder) {
  const fs::path run = crawl("export-jira", 1);
  // Only the tenth file has a second data row, which makes it recognisable by its count: nine
  // files of 1 row and one of 2 give the total of 11.
  for (int i = 1; i <= 10; ++i)
    core::fs::write_atomic(run / "tickets" / ("jira-" + std::to_string(i) + ".csv"),
                           "Summary,Labels\nt" + std::to_string(i) + ",seo\n" + (i == 10 ? "u,seo\n" : ""));
  const fs::path out = vekra_test::fresh_dir("export-jira-out");
  const Json r = export_run(run.string(), "jira", out.string(), services());
  ASSERT_EQ(r["files"].size(), 10u);
  EXPECT_EQ(r["files"][9]["name"], "site.test - Vekra tickets for Jira part 10 - " + DAY + ".csv");
  EXPECT_EQ(r["files"][9]["rows"], 2);
  // Index 1 must hold the text of jira-2.csv unchanged, which proves both the order and that the
  // ticket file is copied as it is.
  EXPECT_EQ(core::fs::read_file(out / r["files"][1]["name"].get<std::string>()), "Summary,Labels\nt2,seo\n");
  EXPECT_EQ(r["rows"], 11);
  EXPECT_TRUE(r["rendering"].get<bool>());
  EXPECT_EQ(r["note"], "");
  expect_rows_match_python(r, out);

  // One file: no part number. None: a stop, and an empty folder.
  const fs::path lin = vekra_test::fresh_dir("export-linear-out");
  core::fs::write_atomic(run / "tickets" / "linear.csv", "Title,Labels\nx,\"SEO, c-1\"\n");
  EXPECT_EQ(export_run(run.string(), "linear", lin.string(), services())["files"][0]["name"],
            "site.test - Vekra tickets for Linear - " + DAY + ".csv");
  // The ten Jira files are still in the tickets folder, so the stop below also shows that one
  // tool's files do not serve another.
  fs::remove(run / "tickets" / "linear.csv");
  const fs::path none = vekra_test::fresh_dir("export-linear-none") / "new";
  EXPECT_THROW(export_run(run.string(), "linear", none.string(), services()), Stop);
  // Unlike a refused tool id, missing ticket files are noticed only after the output folder has
  // been made, so it stays behind empty.
  EXPECT_TRUE(fs::is_directory(none));
  EXPECT_TRUE(fs::is_empty(none));
}

// 2500 tickets for Azure make files of 1000, 1000 and 500 rows, while exactly 1000 fill one file,
// with no empty second one. Notion takes all 2500 in a single file.
TEST(ExportRun, TaskFilesSplitAtTheToolsLimit) {
  struct Case {
    const char* id;
    int tickets;
    std::vector<long long> parts;
  } cases[] = {{"azure", 2500, {1000, 1000, 500}}, {"azure", 1000, {1000}}, {"notion", 2500, {2500}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.tickets));
    const fs::path run = crawl("export-tasks", c.tickets);
    const fs::path out = vekra_test::fresh_dir("export-tasks-out");
    const Json r = export_run(run.string(), c.id, out.string(), services());
    // Fatal on purpose: the loop below indexes the files by the expected parts.
    ASSERT_EQ(r["files"].size(), c.parts.size());
    for (size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(r["files"][i]["rows"], c.parts[i]);
      // Part numbers start at 1 and appear only when there is more than one file.
      const std::string part = c.parts.size() > 1 ? " part " + std::to_string(i + 1) : "";
      EXPECT_EQ(r["files"][i]["name"],
                "site.test - Vekra tickets for " + tool(c.id)->name + part + " - " + DAY + ".csv");
    }
    expect_rows_match_python(r, out);
  }
  // The crawl data still records one ticket here, but tickets.json is an empty list, and that
  // alone must stop a task export.
  const fs::path empty = crawl("export-no-tickets", 0);
  EXPECT_THROW(export_run(empty.string(), "asana", vekra_test::fresh_dir("x").string(), services()), Stop);
}

TEST(ExportRun, TableFilesPerTool) {
  const fs::path run = crawl("export-tables", 1);
  for (const char* id : {"csv", "sheets", "excel", "looker"}) {
    SCOPED_TRACE(id);
    const fs::path out = vekra_test::fresh_dir(std::string("export-tables-") + id);
    const Json r = export_run(run.string(), id, out.string(), services());
    // Three and no more: this crawl is rendered and checked, so no read-me follows the tables.
    ASSERT_EQ(r["files"].size(), 3u);
    const std::string name = tool(id)->name;
    EXPECT_EQ(r["files"][0]["name"], "site.test - URLs for " + name + " - " + DAY + ".csv");
    EXPECT_EQ(r["files"][1]["name"], "site.test - flags for " + name + " - " + DAY + ".csv");
    EXPECT_EQ(r["files"][2]["name"], "site.test - tickets for " + name + " - " + DAY + ".csv");
    EXPECT_EQ(r["files"][0]["rows"], 2);
    EXPECT_EQ(r["files"][1]["rows"], 1);
    const std::string pages = core::fs::read_file(out / r["files"][0]["name"].get<std::string>());
    const std::string flags = core::fs::read_file(out / r["files"][1]["name"].get<std::string>());
    const std::string tickets = core::fs::read_file(out / r["files"][2]["name"].get<std::string>());
    // Only Excel's files begin with the UTF-8 byte-order mark, and then all three of them do.
    const bool bom = std::string(id) == "excel";
    for (const auto* text : {&pages, &flags, &tickets}) EXPECT_EQ(text->starts_with("\xEF\xBB\xBF"), bom);
    const std::string head = bom ? "\xEF\xBB\xBF" : "";
    EXPECT_TRUE(pages.starts_with(head + "url,status,content_type,size,inlinks,title,")) << pages;
    EXPECT_TRUE(flags.starts_with(head + "check_id,type,url,evidence,severity\r\n")) << flags;
    // The comma after Fix rules out severity, the last column, so the match has to come from an
    // earlier one such as type.
    EXPECT_NE(flags.find(",Fix,"), std::string::npos);
    EXPECT_TRUE(tickets.starts_with(head + "state,severity,check_id,template,urls,summary,key")) << tickets;
    EXPECT_NE(tickets.find("open,Fix,"), std::string::npos);
    // A formula-like crawled text runs as text in every file for a
    // spreadsheet; Looker Studio reads cells as values, so its file keeps
    // the text as crawled.
    const bool guarded = std::string(id) != "looker";
    // Compared with the flag instead of just expected, so the apostrophe must be present for the
    // spreadsheet tools and absent for Looker.
    EXPECT_EQ(pages.find("'=HYPERLINK(") != std::string::npos, guarded);
    EXPECT_EQ(flags.find("'-1 evidence") != std::string::npos, guarded);
    if (!guarded) {
      // Unguarded text still follows CSV quoting: the cell is wrapped in quotes and each quote
      // inside it is doubled.
      EXPECT_NE(pages.find("\"=HYPERLINK(\"\"http://e\"\")\""), std::string::npos);
    }
    // Looker gets one line per cell.
    EXPECT_EQ(pages.find("Home page") != std::string::npos, std::string(id) == "looker");
    expect_rows_match_python(r, out);
  }
}

// Covers the read-me file and note in their combinations: neither rendered nor checked, rendered
// but unchecked, and both done.
TEST(ExportRun, TablesOfACrawlWithoutFindings) {
  const fs::path run = vekra_test::fresh_dir("export-bare");
  {
    vekra_test::CrawlFixture f(run, "https://site.test/");
    f.page({.url = "https://site.test/", .body = "<html><head><title>t</title></head></html>"});
    f.finish();
  }
  const fs::path out = vekra_test::fresh_dir("export-bare-out");
  const Json r = export_run(run.string(), "csv", out.string(), services());
  // With no findings the header ends at evidence; the severity column seen in the other table test
  // is not there.
  EXPECT_EQ(core::fs::read_file(out / r["files"][1]["name"].get<std::string>()), "check_id,type,url,evidence\r\n");
  EXPECT_EQ(r["files"][1]["rows"], 0);
  // Fetched without rendering: the read-me file comes last, with no rows.
  ASSERT_EQ(r["files"].size(), 4u);
  EXPECT_EQ(r["files"][3]["name"], "site.test - read me, crawled without rendering - " + DAY + ".txt");
  EXPECT_EQ(r["files"][3]["rows"], 0);
  EXPECT_FALSE(r["rendering"].get<bool>());
  EXPECT_TRUE(r["note"].get<std::string>().starts_with("Crawled without JavaScript rendering"));
  // The single page is the only row: the flags are empty and the read-me counts as 0.
  EXPECT_EQ(r["rows"], 1);
  // Its checks never ran (no findings table): the empty flags file is not a
  // clean site, and the read-me and the note say so.
  const std::string readme = core::fs::read_file(out / r["files"][3]["name"].get<std::string>());
  EXPECT_NE(readme.find(std::string(CHECKS_NOTE)), std::string::npos) << readme;
  EXPECT_NE(r["note"].get<std::string>().find(std::string(CHECKS_NOTE)), std::string::npos);
  // Rendered, unchecked: a read-me of that line alone; checked: none.
  const fs::path shown = vekra_test::fresh_dir("export-bare-rendered");
  {
    vekra_test::CrawlFixture f(shown, "https://site.test/");
    f.page({.url = "https://site.test/", .body = "<html><head><title>t</title></head></html>"});
    f.rendered("https://site.test/", "<html><body>x</body></html>");
    f.finish();
  }
  const fs::path again = vekra_test::fresh_dir("export-bare-rendered-out");
  const Json rendered = export_run(shown.string(), "csv", again.string(), services());
  ASSERT_EQ(rendered["files"].size(), 4u);
  // The read-me's name tells its reason, so it differs from the one for a crawl without rendering.
  EXPECT_EQ(rendered["files"][3]["name"], "site.test - read me, checks not run - " + DAY + ".txt");
  EXPECT_TRUE(core::fs::read_file(again / rendered["files"][3]["name"].get<std::string>())
                  .starts_with(std::string(CHECKS_NOTE) + "\n"));
  // This reuses the previous output folder, so the count is taken from the result and not from
  // what lies in the folder.
  const Json checked = export_run(crawl("export-checked", 1).string(), "csv", again.string(), services());
  EXPECT_EQ(checked["files"].size(), 3u);
  EXPECT_EQ(checked["note"].get<std::string>().find("checks did not run"), std::string::npos);
}

TEST(ExportRun, TodoListAndRepeatedRun) {
  const fs::path run = crawl("export-todo", 3);
  const fs::path out = vekra_test::fresh_dir("export-todo-out");
  const Json r = export_run(run.string(), "basecamp", out.string(), services());
  ASSERT_EQ(r["files"].size(), 1u);
  EXPECT_EQ(r["files"][0]["name"], "site.test - Vekra tickets for Basecamp - " + DAY + ".md");
  EXPECT_EQ(r["files"][0]["rows"], 3);
  EXPECT_EQ(core::fs::read_file(out / r["files"][0]["name"].get<std::string>()),
            "# Must Fix\n\n- Ticket 0 second\n- Ticket 2 second\n\n# Review\n\n- Ticket 1 second\n\n");
  // Equal results need equal file names, which the fixed clock provides. The second run must
  // replace the file, leaving one entry in the folder.
  EXPECT_EQ(export_run(run.string(), "basecamp", out.string(), services()), r);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST(ExportRun, PortInTheSiteNameBecomesAnUnderscore) {
  const fs::path run = crawl("export-port", 1, true, "http://127.0.0.1:8080/");
  const Json r = export_run(run.string(), "notion", vekra_test::fresh_dir("export-port-out").string(), services());
  EXPECT_EQ(r["files"][0]["name"], "127.0.0.1_8080 - Vekra tickets for Notion - " + DAY + ".csv");
}

// Every file of a folder by name.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = core::fs::read_file(e.path());
  return out;
}

// The export's files and result, or the failure it ended with.
struct Outcome {
  std::map<std::string, std::string> files;
  Json result;
  // Empty when the export ended normally; otherwise result stays null.
  std::string stop;
};
Outcome outcome(const fs::path& run, const std::string& id, const Packer& pack, const std::string& where) {
  const fs::path out = vekra_test::fresh_dir(where);
  Outcome o;
  try {
    o.result = export_run(run.string(), id, out.string(), {pack, [] { return NOW; }});
    // The two exports being compared write to different folders, so their paths would differ even
    // when all else is equal.
    for (auto& f : o.result["files"]) f.erase("path");
  } catch (const std::exception& e) {  // a Stop, or a tickets file the tickets step did not write
    o.stop = e.what();
  }
  // Read after the catch, so files left behind by a failed export are compared as well.
  o.files = files_of(out);
  return o;
}

// A pack read record by record writes the files a pack built whole writes,
// byte for byte, for every kind of export and crawls that hold what a pack
// can: templates, tickets and tracker files, search, analytics and AI rows,
// a retired check, formula-like crawled text, no rendering, no pages.
TEST(ExportRun, AStreamedPackWritesTheFilesOfTheWholeDocument) {
  // The crawl is made by a function so that each one is built only when its turn comes; it then
  // serves all seven tools and both packs.
  struct Fixture {
    const char* name;
    std::function<fs::path()> make;
  } fixtures[] = {
      {"whole crawl",
       [] {
         const fs::path run = vekra_test::fresh_dir("export-same-whole");
         vekra_test::whole_crawl(run);
         return run;
       }},
      {"older check columns, no side files",
       [] {
         const fs::path run = vekra_test::fresh_dir("export-same-old");
         vekra_test::whole_crawl(run, {.old_check_columns = true, .side_files = false});
         return run;
       }},
      {"retired check and tracker files",
       [] {
         const fs::path run = vekra_test::fresh_dir("export-same-audit");
         vekra_test::audit_crawl(run);
         return run;
       }},
      {"formula titles, not rendered", [] { return crawl("export-same-formula", 3, false); }},
      {"no pages",
       [] {
         const fs::path run = vekra_test::fresh_dir("export-same-empty");
         vekra_test::CrawlFixture f(run, "https://empty.test/");
         f.finish();
         return run;
       }},
  };
  const Packer streamed = [](const std::string& run) { return vekra_pack::Stream::open(run); };
  // The reference side: the whole document is built in memory first and then handed over through
  // the same Stream type, so export_run itself does not differ.
  const Packer whole = [](const std::string& run) { return vekra_pack::Stream::of(vekra_pack::pack_document(run)); };
  for (const auto& fx : fixtures) {
    const fs::path run = fx.make();
    for (const char* id : {"csv", "sheets", "excel", "looker", "notion", "basecamp", "jira"}) {
      SCOPED_TRACE(std::string(fx.name) + ": " + id);
      const Outcome a = outcome(run, id, streamed, "export-same-a");
      const Outcome b = outcome(run, id, whole, "export-same-b");
      // A stop is a valid outcome, for example when a crawl has no ticket files for Jira, provided
      // both sides stop with the same text.
      EXPECT_EQ(a.stop, b.stop);
      EXPECT_EQ(a.result, b.result);
      // Equal counts, plus each name of one side found on the other, mean the two folders hold the
      // same set of files.
      ASSERT_EQ(a.files.size(), b.files.size());
      for (const auto& [name, bytes] : b.files) {
        ASSERT_TRUE(a.files.count(name)) << name;
        EXPECT_EQ(a.files.at(name), bytes) << name;
      }
      // Two exports that fail alike would pass the comparisons above. A table export must
      // therefore also list as many files as its folder holds, at least the three tables.
      if (tool(id)->tables) {
        EXPECT_EQ(a.files.size(), a.result["files"].size());
        EXPECT_GE(a.files.size(), 3u);
      }
    }
  }
}

}  // namespace
}  // namespace vekra_export
