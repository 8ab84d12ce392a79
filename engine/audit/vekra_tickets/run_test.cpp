// Tickets runs over fixture crawls: the expected tickets folder of a small
// site, runs in sequence on one crawl, a failing run, the file counts, the
// files read back by Python and the process as the engine starts it.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "checks/base/schema.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/out_capture.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/tables.h"
#include "vekra_library/vekra_library.h"
#include "vekra_templates/vekra_templates.h"
#include "vekra_tickets/vekra_tickets.h"

namespace fs = std::filesystem;
namespace vt = vekra_tickets;
using core::Json;

namespace {

// The folder is in the source tree, so a rebaseline run writes the expected files to the place
// where later runs read them. It also holds read_back.py, the script of the Python test.
const fs::path TESTDATA = vekra_test::source_dir() / "engine/audit/vekra_tickets/testdata";

// The check library of these tests: one guess, one retired check, one entry
// without its advice texts.
void use_library() {
  // init at the end switches this process to the new folder, so both files must be written before
  // it. ME-002 and XX-009 are flagged by small_site but have no entry here, and they still get
  // tickets.
  auto dir = vekra_test::fresh_dir("checks");
  core::fs::write_atomic(dir / "library.json", R"({"aliases": {}, "categories": [], "checks": {
      "IN-001": {"title": "Page is not indexable", "means": "Search engines leave it out.", "fix": "Remove the noindex."},
      "IN-001B": {"title": "Noindex in a header"},
      "GU-001": {"title": "A guess", "guess": true, "means": "m", "fix": "f"}}})");
  core::fs::write_atomic(dir / "retired.json", R"({"ids": ["OLD-001"]})");
  vekra_library::init(dir);
}

// One fixture crawl. The folder is the one that holds crawl.sqlite and gets the tickets folder.
// The base ends in a slash, so callers append paths without a leading one.
struct Site {
  fs::path folder;
  std::string base = "https://www.site.test/";
};

// Builds a whole HTML document around the given body content. An empty class leaves the attribute
// out altogether, so such a page offers no class word to name its template and ends up grouped by
// skeleton or address.
std::string page(const std::string& body_class, const std::string& inner) {
  return "<html><head><title>t</title></head><body" + (body_class.empty() ? "" : " class=\"" + body_class + "\"") +
         ">" + inner + "</body></html>";
}

// Three templates: two posts, a category page and two plain pages with one
// skeleton; findings of five checks (one a guess, one retired, one without a
// definition on a page the crawl never fetched), Clarity and GA4 rows.
Site small_site(const std::string& name) {
  // The crawl sits one level below the fresh directory, which leaves room beside it for a sibling
  // such as the "old" copy of the fingerprint test.
  Site s{vekra_test::fresh_dir(name) / "crawl"};
  vekra_test::CrawlFixture f(s.folder, s.base);
  f.setting("started_at", "1712318400.5");
  const std::string plain = "<header><nav></nav></header><main><div><p>x</p></div></main><footer></footer>";
  f.page({.url = s.base, .body = page("", plain)});
  f.page({.url = s.base + "about", .body = page("", plain)});
  // The class lists of the two posts differ, "post single-post" and "single-post", yet both pages
  // must land in the template single-post.
  f.page({.url = s.base + "blog/first", .body = page("post single-post", "<article><p>a</p></article>")});
  f.page({.url = s.base + "blog/second", .body = page("single-post", "<article><p>b</p></article>")});
  f.page({.url = s.base + "shoes/", .body = page("category archive", "<section><ul><li>x</li></ul></section>")});
  f.finish();
  // The fixture has to be finished first: from here on the test writes to the same database
  // through its own connection. The check schema brings the findings and checks_run tables that
  // the rows below need.
  auto db = core::sqlite::open_rw((s.folder / "crawl.sqlite").string());
  db.exec(std::string(checks::base::SCHEMA));
  db.exec("CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT, fetched_at REAL)");
  // Adds the definition of a check as a check run would store it, with needs left NULL. XX-009
  // gets none, so its ticket has to fall back on the check id for a title and on an empty source.
  auto def = [&](const char* id, const char* title, const char* accept, const char* source) {
    db.run("INSERT INTO checks_run(check_id, title, acceptance, source, needs) VALUES(?,?,?,?,NULL)", id, title,
           accept, source);
  };
  def("IN-001", "Page is not indexable", "No noindex on pages meant for search.", "Google Search Central");
  def("IN-001B", "Noindex sent in a header", "", "Google Search Central");
  def("ME-002", "Description \xE2\x80\x94 missing", "Every page has a description.", "");
  def("GU-001", "A guess", "", "x");
  def("OLD-001", "Retired", "", "x");
  auto flag = [&](const char* id, const std::string& url, const std::string& ev, const char* sev) {
    db.run("INSERT INTO findings VALUES(?,?,?,?)", id, url, ev, sev);
  };
  flag("IN-001", s.base + "blog/second", "meta robots noindex", "fail");
  // This group mixes severities: "fail" on blog/second and "review" here. The ticket
  // IN-001|single-post takes the worse one, fail, and counts both URLs. The comma and the quotes
  // make the evidence a value that CSV must quote.
  flag("IN-001", s.base + "blog/first", "meta robots noindex, \"quoted\"", "review");
  flag("IN-001", s.base + "about", "meta robots noindex", "fail");
  flag("IN-001B", s.base + "blog/first", "X-Robots-Tag: noindex", "review");
  // Neither this finding nor the next may lead to a ticket, one being a guess and the other
  // retired. The nine finding rows therefore give five tickets, not seven.
  flag("GU-001", s.base + "about", "guessed", "fail");
  flag("OLD-001", s.base + "about", "old", "fail");
  // Two rows for one page. The ticket's urls value counts the rows and is 2, while its visits
  // value counts the page once and stays at 20 instead of 40.
  flag("ME-002", s.base + "shoes/", "no meta description", "advisory");
  flag("ME-002", s.base + "shoes/", "no meta description (second row)", "advisory");
  // The address was never crawled, so it has no template of its own and the ticket goes to the
  // group not-fetched.
  flag("XX-009", s.base + "gone", "caf\xC3\xA9 evidence", "optional");
  auto src = [&](const char* source, const char* kind, const std::string& key, const char* data) {
    db.run("INSERT INTO source_rows VALUES(?,?,?,?,1)", source, kind, key, data);
  };
  src("clarity", "page", s.base + "shoes/", R"({"sessions": 20, "friction": 12})");
  src("clarity", "page", s.base + "blog/first", R"({"sessions": 5})");
  // The text is not JSON. Were rows of kind "device" parsed too, the failure would leave Clarity
  // empty and the 20 visits expected for shoes/ would be missing.
  src("clarity", "device", s.base + "shoes/", R"(not read)");
  // The finding is on "gone", while these rows say "gone/" and "gone?x=1". Both must be matched to
  // it, across a trailing slash and a query, and their sessions added although one is a string:
  // "3" and 2.0 give 5.
  src("ga4", "landing_organic", s.base + "gone/", R"({"sessions": "3", "keyEvents": 1})");
  src("ga4", "landing_organic", s.base + "gone?x=1", R"({"sessions": 2.0})");
  return s;
}

// Clarity rows are read only when a run is given this value, so the visits expected in the tests
// depend on options() setting it.
vt::Clarity clarity() {
  return {[](std::string_view u) { return core::text::strip(u); }, 30};
}

vt::Options options(double now = 1712400000.0) {
  vt::Options o;
  o.clarity = clarity();
  o.now = [now] { return now; };
  return o;
}

// Runs the tickets inside this process and returns what they printed. The capture is a local
// object, so it is also destroyed when run throws, which the failing tests count on.
std::string run_captured(const fs::path& folder, const vt::Options& o) {
  vekra_test::OutCapture out;
  vt::run(folder.string(), o);
  return out.text();
}

class Tickets : public ::testing::Test {
 protected:
  // Local time is pinned to UTC so that a date formatted during a run does not depend on the
  // machine. tzset makes the C library take up the changed variable at once. The check library is
  // process-wide state and is therefore set again for each test.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    use_library();
  }
  // Drops the zone and loads the default library again, so that tests outside this fixture do not
  // see the four checks of use_library.
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
    vekra_library::init();
  }
};

// A directory iterator has no defined order, so the names are sorted to make two listings
// comparable. The order is by bytes: "KEEP.MD" comes before "notes.txt".
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The rows of a table as one text per row.
std::vector<std::string> rows(const fs::path& folder, const std::string& sql) {
  // Opens a connection of its own for each call and gives it up on return, so a test sees what is
  // committed in the file and holds no reader open during the next run.
  auto db = core::sqlite::open_ro((folder / "crawl.sqlite").string());
  std::vector<std::string> out;
  for (const auto& r : db.query(sql)) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      if (i) line += "|";
      // Numbers keep their stored type in the text: an INT 2 becomes "2" and a REAL 100 becomes
      // "100.0". A row of "open", 2 and 100.0 reads "open|2|100.0". A "|" inside a value is not
      // escaped, so a ticket key looks like two columns in the expected rows.
      if (auto* s = std::get_if<std::string>(&r[i])) line += *s;
      else if (auto* n = std::get_if<int64_t>(&r[i])) line += std::to_string(*n);
      else if (auto* d = std::get_if<double>(&r[i])) line += core::json::float_repr(*d);
      else line += "NULL";
    }
    out.push_back(line);
  }
  return out;
}

// Compares a whole run with the stored folder byte by byte, then checks the tables and selected
// JSON values separately. Those later checks hold fixed values, so a rebaseline cannot change them
// along with the files.
TEST_F(Tickets, SmallSiteGivesTheExpectedFolderTablesAndLines) {
  Site s = small_site("small");
  auto data = vekra_test::fresh_dir("data");
  core::fs::write_atomic(data / "crawl-settings.json", R"({"properties": {"site.test": {"code": "SITE"}}})");
  vt::Options o = options();
  o.data = data.string();
  // Files of an earlier run's kinds go; others stay.
  fs::create_directories(s.folder / "tickets");
  // The first four names end like files a run writes and must be gone afterwards. KEEP.MD stays
  // because the ending is compared with its letter case.
  for (const char* n : {"old.urls.txt", "old.md", "old.csv", "old.json", "notes.txt", "report.pdf", "KEEP.MD"})
    core::fs::write_atomic(s.folder / "tickets" / n, "x");
  const std::string printed = run_captured(s.folder, o);

  const fs::path want = TESTDATA / "small_site";
  std::vector<std::string> made;
  // Only the three files that should survive are left out. An old.* file that was not removed
  // would stay in the list and break the comparison of names.
  for (const auto& n : names_in(s.folder / "tickets"))
    if (n != "notes.txt" && n != "report.pdf" && n != "KEEP.MD") made.push_back(n);
  // In rebaseline mode the output of this run becomes the expectation, so the file comparisons
  // below pass by construction. The folder is removed first so that files a run no longer writes
  // do not linger in it.
  if (vekra_test::rebaseline()) {
    fs::remove_all(want);
    fs::create_directories(want);
    for (const auto& n : made) fs::copy_file(s.folder / "tickets" / n, want / n);
    core::fs::write_atomic(want / "printed.txt", printed);
  }
  // With no expected folder the list stays empty and the comparison reports a plain failure;
  // iterating a missing directory would throw instead. printed.txt holds the captured output and
  // is not a file of the tickets folder.
  std::vector<std::string> expected;
  if (fs::exists(want))
    for (const auto& n : names_in(want))
      if (n != "printed.txt") expected.push_back(n);
  EXPECT_EQ(made, expected);
  for (const auto& n : made) {
    // A file without a counterpart is skipped here, since the comparison of the name lists has
    // already reported it.
    if (fs::exists(want / n)) {
      EXPECT_EQ(core::fs::read_file(s.folder / "tickets" / n), core::fs::read_file(want / n)) << n;
    }
  }
  EXPECT_EQ(printed, core::fs::read_file(want / "printed.txt"));
  for (const char* n : {"notes.txt", "report.pdf", "KEEP.MD"}) EXPECT_TRUE(fs::exists(s.folder / "tickets" / n)) << n;
  EXPECT_FALSE(fs::exists(s.folder / "tickets.part"));

  // Read in the order of insertion: the two templates of two pages come before the one of a single
  // page. The not-fetched group is no template and has no row, and url_templates holds only the
  // five crawled pages.
  EXPECT_EQ(rows(s.folder, "SELECT name, pages, example FROM templates ORDER BY rowid"),
            (std::vector<std::string>{"/*|2|" + s.base, "single-post|2|" + s.base + "blog/first",
                                      "category|1|" + s.base + "shoes/"}));
  EXPECT_EQ(rows(s.folder, "SELECT count(*) FROM url_templates")[0], "5");
  EXPECT_EQ(rows(s.folder, "SELECT key, check_id, severity, urls, state, first_seen, last_seen FROM tickets ORDER BY key"),
            (std::vector<std::string>{
                "IN-001B|single-post|IN-001B|review|1|open|1712400000.0|1712400000.0",
                "IN-001|/*|IN-001|fail|1|open|1712400000.0|1712400000.0",
                "IN-001|single-post|IN-001|fail|2|open|1712400000.0|1712400000.0",
                "ME-002|category|ME-002|advisory|2|open|1712400000.0|1712400000.0",
                "XX-009|not-fetched|XX-009|optional|1|open|1712400000.0|1712400000.0"}));

  // What the tracker sending and the exports rely on.
  Json tickets = core::json::parse(core::fs::read_file(s.folder / "tickets/tickets.json"));
  ASSERT_EQ(tickets.size(), 5u);
  EXPECT_EQ(tickets[0]["key"], "IN-001B|single-post");  // a capital letter sorts before "|"
  for (const auto& t : tickets) EXPECT_FALSE(t.contains("url_list"));
  const Json& me = tickets[3];
  EXPECT_EQ(me["kind"], "Review");
  EXPECT_EQ(me["priority"], "Low");  // 20 sessions on the one page, counted once: no raise
  EXPECT_EQ(me["visits"], 20);
  EXPECT_EQ(me["raised"], false);
  const Json& xx = tickets[4];
  // The severity is "optional", and the signal lifts the priority.
  EXPECT_EQ(xx["priority"], "Medium");  // one GA4 key event raises it
  EXPECT_EQ(xx["raised_by"], Json::array({"ga4"}));
  EXPECT_EQ(xx["sessions"], 5);
  EXPECT_EQ(xx["source"], "");
  EXPECT_EQ(xx["summary"], "[SITE] [XX-009] XX-009 on not-fetched (1 URL)");
}

// The runs are stamped 100, 200, 300 and 400, so a value in first_seen or last_seen tells which
// run wrote it. The tickets table is the memory between runs: it decides what is kept, closed or
// reopened.
TEST_F(Tickets, RunsInSequenceKeepFirstSeenCloseReopenAndFollowSeverity) {
  Site s = small_site("sequence");
  const std::string db_path = (s.folder / "crawl.sqlite").string();
  {
    // The table is made ahead of the first run and holds rows that a run must not touch: two
    // alerts, whose keys have no "|", and a ticket closed earlier. The inner block closes this
    // connection before the run opens its own.
    auto db = core::sqlite::open_rw(db_path);
    db.exec(
        "CREATE TABLE tickets(key TEXT PRIMARY KEY, check_id TEXT, template TEXT, severity TEXT, urls INT, state TEXT, "
        "first_seen REAL, last_seen REAL);"
        "INSERT INTO tickets VALUES('ALERT-1', '', '', 'fail', 1, 'open', 1, 1);"
        "INSERT INTO tickets VALUES('alert-2', '', '', 'fail', 1, 'open', 1, 1);"
        "INSERT INTO tickets VALUES('XX-001|gone', 'XX-001', 'gone', 'fail', 3, 'closed', 1, 2);");
  }
  run_captured(s.folder, options(100.0));
  const std::string first_json = core::fs::read_file(s.folder / "tickets/tickets.json");
  const auto first_templates = rows(s.folder, "SELECT * FROM templates ORDER BY name");
  const auto first_urls = rows(s.folder, "SELECT * FROM url_templates ORDER BY url");
  const std::string first_tpl_file = core::fs::read_file(s.folder / "tickets/templates.json");
  run_captured(s.folder, options(200.0));
  // The same groups again: first_seen kept, last_seen moved, all open.
  EXPECT_EQ(rows(s.folder, "SELECT count(*) FROM tickets WHERE first_seen=100 AND last_seen=200 AND state='open'")[0],
            "5");
  // The clock moved from 100 to 200, so equal bytes also show that the time of the run does not
  // enter this file.
  EXPECT_EQ(core::fs::read_file(s.folder / "tickets/tickets.json"), first_json);
  EXPECT_EQ(rows(s.folder, "SELECT * FROM templates ORDER BY name"), first_templates);
  EXPECT_EQ(rows(s.folder, "SELECT * FROM url_templates ORDER BY url"), first_urls);
  EXPECT_EQ(core::fs::read_file(s.folder / "tickets/templates.json"), first_tpl_file);

  // The header finding goes, the description finding turns into a failure.
  {
    auto db = core::sqlite::open_rw(db_path);
    // The first statement removes the only finding behind IN-001B|single-post, so that ticket has
    // to close. The second changes a severity, which is not part of the key: the same ticket must
    // be updated and no second one opened.
    db.exec("DELETE FROM findings WHERE check_id='IN-001B'; UPDATE findings SET severity='fail' WHERE check_id='ME-002'");
  }
  run_captured(s.folder, options(300.0));
  // A closed ticket keeps the count and the time of the last run that saw it, which is 200 and not
  // 300.
  EXPECT_EQ(rows(s.folder, "SELECT state, urls, last_seen FROM tickets WHERE key='IN-001B|single-post'"),
            std::vector<std::string>{"closed|1|200.0"});
  EXPECT_FALSE(fs::exists(s.folder / "tickets/IN-001B_single-post.md"));
  EXPECT_EQ(rows(s.folder, "SELECT severity FROM tickets WHERE key='ME-002|category'"), std::vector<std::string>{"fail"});
  Json t = core::json::parse(core::fs::read_file(s.folder / "tickets/tickets.json"));
  // With the IN-001B ticket gone, two IN-001 tickets come first and this one moves from index 3 to
  // index 2. Its kind follows the severity, from Review to Fix.
  EXPECT_EQ(t[2]["key"], "ME-002|category");
  EXPECT_EQ(t[2]["kind"], "Fix");

  // Back again: reopened with its new count, first_seen of the first run.
  {
    auto db = core::sqlite::open_rw(db_path);
    // Both addresses belong to the template single-post, so they bring back the old key with two
    // URLs instead of one.
    db.exec("INSERT INTO findings VALUES('IN-001B', 'https://www.site.test/blog/first', 'a', 'review');"
            "INSERT INTO findings VALUES('IN-001B', 'https://www.site.test/blog/second', 'b', 'review');");
  }
  run_captured(s.folder, options(400.0));
  EXPECT_EQ(rows(s.folder, "SELECT state, urls, first_seen, last_seen FROM tickets WHERE key='IN-001B|single-post'"),
            std::vector<std::string>{"open|2|100.0|400.0"});
  // Alert rows, in either letter case, and closed rows are left alone.
  EXPECT_EQ(rows(s.folder, "SELECT key, state, last_seen FROM tickets WHERE key NOT LIKE '%|%' OR key LIKE 'XX-001%' "
                           "ORDER BY key"),
            (std::vector<std::string>{"ALERT-1|open|1.0", "XX-001|gone|closed|2.0", "alert-2|open|1.0"}));
}

// The failure comes from the database here, so the files must not have been replaced by the time
// the table refuses the write.
TEST_F(Tickets, AFailedRunLeavesThePreviousFilesAndTables) {
  Site s = small_site("failing");
  run_captured(s.folder, options(100.0));
  const auto before = names_in(s.folder / "tickets");
  const std::string json = core::fs::read_file(s.folder / "tickets/tickets.json");
  const std::string db_path = (s.folder / "crawl.sqlite").string();
  {
    // The ticket table refuses every write of the next run (its tickets are
    // seen at 200), as a read-only database would; a new page changes the
    // templates the run would write.
    auto db = core::sqlite::open_rw(db_path);
    // Takes the real table definition and adds a constraint before its last closing bracket. Rows
    // stamped 100 satisfy last_seen < 200 and can be copied over, while the next run, stamped 200,
    // violates it.
    std::string refusing(vekra_crawldb::TICKETS);
    refusing.insert(refusing.rfind(')'), ", CHECK (last_seen < 200)");
    // The table is rebuilt under its own name: rename, create, copy, drop. Deleting the IN-001B
    // finding gives the coming run a ticket to close and files to leave out, so a half-done run
    // would be visible.
    db.exec("ALTER TABLE tickets RENAME TO tickets_before;" + refusing +
            "; INSERT INTO tickets SELECT * FROM tickets_before; DROP TABLE tickets_before;"
            "DELETE FROM findings WHERE check_id='IN-001B';");
  }
  EXPECT_THROW(run_captured(s.folder, options(200.0)), core::sqlite::Error);
  EXPECT_EQ(names_in(s.folder / "tickets"), before);
  EXPECT_EQ(core::fs::read_file(s.folder / "tickets/tickets.json"), json);
  EXPECT_FALSE(fs::exists(s.folder / "tickets.part"));
  // All five are still open, including the IN-001B ticket that the failed run would have closed.
  EXPECT_EQ(rows(s.folder, "SELECT count(*) FROM tickets WHERE last_seen=100 AND state='open'")[0], "5");
  EXPECT_EQ(rows(s.folder, "SELECT count(*) FROM url_templates")[0], "5");
}

// A disk that fills while the run writes its files: the ticket table
// keeps the tickets of the run before (none on a first run) and the folder
// its files, so what the views count and the files agree; a first run
// leaves no tickets folder at all, not an empty one.
TEST_F(Tickets, AFullDiskAtTheFilesLeavesTheTablesAsTheFolder) {
  auto full = options(200.0);
  // The hook stands in for the failing write: it throws the error a full disk gives, and the run
  // must pass it on to its caller.
  full.before_files = [] { throw std::system_error(ENOSPC, std::generic_category(), "cannot write tickets.json"); };
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "a first run" : "after a run");
    Site s = small_site(first ? "full-first" : "full-again");
    if (!first) run_captured(s.folder, options(100.0));
    const std::string count = "SELECT count(*) FROM tickets WHERE state='open'";
    // small_site creates no tickets table and no tickets folder, so before a first run neither can
    // be read and the expected values are given directly.
    const std::string open_before = first ? "0" : rows(s.folder, count)[0];
    const auto before = first ? std::vector<std::string>{} : names_in(s.folder / "tickets");
    {
      auto db = core::sqlite::open_rw((s.folder / "crawl.sqlite").string());
      // After a complete run this leaves a ticket to be closed, so a change to the table that
      // outlived the error would alter the number of open tickets.
      db.exec("DELETE FROM findings WHERE check_id='IN-001B'");
    }
    EXPECT_THROW(run_captured(s.folder, full), std::system_error);
    EXPECT_EQ(fs::exists(s.folder / "tickets"), !first);
    if (!first) {
      EXPECT_EQ(names_in(s.folder / "tickets"), before);
    }
    EXPECT_FALSE(fs::exists(s.folder / "tickets.part"));
    // The query needs the table to exist, so a failed first run must leave it in place but empty,
    // rather than leave no table.
    EXPECT_EQ(rows(s.folder, count)[0], open_before);
    EXPECT_EQ(rows(s.folder, "SELECT count(*) FROM tickets WHERE last_seen=200")[0], "0");
  }
}

// A crawl of one page flagged by n checks: n tickets.
fs::path flagged_by(size_t n, const std::string& name) {
  // All findings are on one page and thus in one template, so the number of tickets equals the
  // number of checks.
  fs::path folder = vekra_test::fresh_dir(name) / "crawl";
  vekra_test::CrawlFixture f(folder, "https://s.test/");
  f.page({.url = "https://s.test/", .body = page("home", "<main></main>")});
  f.finish();
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  db.exec(std::string(checks::base::SCHEMA));
  // The inserts, up to 502 of them, share one transaction instead of committing one by one. The
  // commit has to come before the return for the rows to be kept.
  core::sqlite::Transaction tx(db);
  for (size_t i = 0; i < n; ++i) {
    char id[32];
    // The number is padded to three digits, so the order of the ids as text is their numeric
    // order, up to 999.
    std::snprintf(id, sizeof id, "CK-%03zu", i);
    // The evidence holds a real line feed, a comma and quotes, so it reaches the CSV files as a
    // cell that needs quoting. Severities rotate with the index: for n = 3 they are fail, review
    // and optional.
    db.run("INSERT INTO findings VALUES(?, 'https://s.test/', 'line one\nline two, \"q\"', ?)", id,
           i % 3 == 0 ? "fail" : i % 3 == 1 ? "review" : "optional");
    db.run("INSERT INTO checks_run(check_id, title, acceptance, source) VALUES(?, ?, '', 'src')", id,
           std::string("Check ") + id);
  }
  tx.commit();
  return folder;
}

// Counts records by their CRLF ends. The line break inside the evidence is a bare LF and does not
// count, so a file with a header and three tickets gives 4, however many lines the cells span.
size_t crlf_rows(const fs::path& file) {
  std::string t = core::fs::read_file(file);
  size_t n = 0;
  for (size_t p = t.find("\r\n"); p != std::string::npos; p = t.find("\r\n", p + 2)) ++n;
  return n;
}

TEST_F(Tickets, JiraFilesByTwoHundredFiftyAndTheReadableMark) {
  // The counts lie on both sides of two limits. 79 tickets are still readable and 80 are not; 250
  // fit in one Jira file and 251 need a second. With no tickets there is no Jira file at all.
  struct Case {
    size_t tickets, jira_files;
    bool readable;
  } cases[] = {{0, 0, true}, {79, 1, true}, {80, 1, false}, {250, 1, false}, {251, 2, false}};
  for (const auto& c : cases) {
    fs::path folder = flagged_by(c.tickets, "count" + std::to_string(c.tickets));
    const std::string printed = run_captured(folder, options());
    Json t8 = core::json::parse(core::fs::read_file(folder / "tickets/t8.json"));
    EXPECT_EQ(t8["tickets"], c.tickets);
    EXPECT_EQ(t8["jira_files"], c.jira_files);
    EXPECT_EQ(t8["readable_under_80"], c.readable);
    EXPECT_EQ(t8["every_finding_in_one_ticket"], true);
    EXPECT_EQ(t8["html_pages"], 1);
    EXPECT_EQ(t8["grouping"], "skeleton");
    EXPECT_EQ(t8["tickets_with_zero_urls"], Json::array());
    EXPECT_EQ(crlf_rows(folder / "tickets/linear.csv"), c.tickets + 1);
    for (size_t k = 1; k <= c.jira_files; ++k) {
      // The header is the added 1. For 251 tickets the first file has min(250, 251) + 1 = 251 rows
      // and the second min(250, 1) + 1 = 2. The subtraction cannot go below zero, since k stops at
      // the number of files.
      size_t want = std::min<size_t>(250, c.tickets - 250 * (k - 1)) + 1;
      EXPECT_EQ(crlf_rows(folder / ("tickets/jira-" + std::to_string(k) + ".csv")), want) << c.tickets << " " << k;
    }
    EXPECT_FALSE(fs::exists(folder / ("tickets/jira-" + std::to_string(c.jira_files + 1) + ".csv")));
    // The printed record, the templates line, one line per ticket.
    const size_t record_lines = core::text::split(core::fs::read_file(folder / "tickets/t8.json"), "\n").size();
    // The last 1 is the empty piece that split returns after the final line break.
    EXPECT_EQ(core::text::split(printed, "\n").size(), record_lines + 1 + c.tickets + 1) << c.tickets;
    if (c.tickets == 0) {
      // A run without findings still writes its files: an empty list, a Linear file with only its
      // header, and zero counts under all three kinds instead of missing keys.
      EXPECT_EQ(core::fs::read_file(folder / "tickets/tickets.json"), "[]");
      EXPECT_EQ(core::fs::read_file(folder / "tickets/linear.csv"), "Title,Description,Priority,Labels\r\n");
      EXPECT_EQ(t8["by_kind"], Json::parse(R"({"Fix": 0, "Review": 0, "Optional": 0})"));
      EXPECT_EQ(t8["max_cell_chars"], 0);
    }
  }
}

TEST_F(Tickets, FortyOneSkeletonsGroupPagesByAddressWithHashedFileNames) {
  fs::path folder = vekra_test::fresh_dir("address") / "crawl";
  vekra_test::CrawlFixture f(folder, "https://s.test/");
  // Pages whose bodies spell the bits of 1 to 41 in sections and asides: 41 skeletons.
  for (int i = 1; i <= 41; ++i) {
    std::string inner;
    // Six bits are enough for numbers up to 63, so the 41 bodies all differ. The lowest bit comes
    // first: 5 is section, aside, section, then three asides.
    for (int k = 0; k < 6; ++k) inner += ((i >> k) & 1) ? "<section></section><hr>" : "<aside></aside><hr>";
    f.page({.url = "https://s.test/p/" + std::to_string(i), .body = page("", "<div>" + inner + "</div>")});
  }
  f.page({.url = "https://s.test/post", .body = page("single-post", "<article></article>")});
  f.finish();
  {
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    db.exec(std::string(checks::base::SCHEMA));
    // Pages 3 and 7 have different skeletons, so one ticket for both shows that the address
    // decided. The post keeps the template of its body class and gets a ticket of its own.
    db.exec("INSERT INTO findings VALUES('CK-1', 'https://s.test/p/3', 'e', 'fail');"
            "INSERT INTO findings VALUES('CK-1', 'https://s.test/p/7', 'e', 'fail');"
            "INSERT INTO findings VALUES('CK-1', 'https://s.test/post', 'e', 'fail');");
  }
  run_captured(folder, options());
  Json t8 = core::json::parse(core::fs::read_file(folder / "tickets/t8.json"));
  EXPECT_EQ(t8["grouping"], "address");
  EXPECT_EQ(rows(folder, "SELECT count(*) FROM url_templates WHERE template LIKE 't-%'")[0], "0");
  // Grouping by address changes the name of the template only; the skeleton hash is still stored,
  // eight characters long.
  EXPECT_EQ(rows(folder, "SELECT template, length(skeleton_hash) FROM url_templates WHERE url='https://s.test/post'"),
            std::vector<std::string>{"single-post|8"});
  Json tickets = core::json::parse(core::fs::read_file(folder / "tickets/tickets.json"));
  ASSERT_EQ(tickets.size(), 2u);
  // The address template sorts first because "/" comes before "s" in the keys.
  const std::string tmpl = tickets[0]["template"];
  EXPECT_EQ(tmpl.front(), '/');
  const std::string base = vekra_templates::ticket_base(tickets[0]["key"].get<std::string>());
  // The key holds characters that cannot be used in a file name, so the name comes from
  // ticket_base, the function that derives it from the key. Only its readable beginning is
  // compared here.
  EXPECT_EQ(base.rfind("CK-1_p-", 0), 0u) << base;
  EXPECT_EQ(core::fs::read_file(folder / "tickets" / (base + ".urls.txt")), "https://s.test/p/3\nhttps://s.test/p/7\n");
  EXPECT_TRUE(fs::exists(folder / "tickets" / (base + ".md")));
  EXPECT_EQ(tickets[1]["key"], "CK-1|single-post");
}

// A site whose pages share no skeleton (a stylesheet alike, each body its
// own): one ticket a check, named by the pages' address, and no file the
// run writes, nor the tables, names a group by a skeleton's hash.
TEST_F(Tickets, PagesWithoutASharedTemplateGiveOneTicketACheckNamedByAddress) {
  fs::path folder = vekra_test::fresh_dir("unshared") / "crawl";
  vekra_test::CrawlFixture f(folder, "https://s.test/");
  const char* const paths[] = {"/", "/ch01.html", "/ch02.html", "/ch03.html"};
  const char* const bodies[] = {"<div><p></p></div>", "<section><h1></h1></section>", "<ul><li></li></ul><hr>",
                                "<table><tr><td></td></tr></table>"};
  for (size_t i = 0; i < std::size(paths); ++i)
    f.page({.url = std::string("https://s.test") + paths[i], .body = page("", bodies[i])});
  f.finish();
  {
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    db.exec(std::string(checks::base::SCHEMA));
    for (const char* check : {"CK-1", "CK-2"}) {
      db.run("INSERT INTO checks_run(check_id, title, acceptance, source) VALUES(?, ?, '', 'src')", check,
             std::string("Check ") + check);
      for (const char* path : paths)
        db.run("INSERT INTO findings VALUES(?, ?, 'e', 'fail')", check, std::string("https://s.test") + path);
    }
  }
  const std::string printed = run_captured(folder, options());
  // The hashes themselves are still stored, in a column of their own. Asserting four distinct ones
  // makes sure that the search at the end looks for something real.
  const std::vector<std::string> hashes = rows(folder, "SELECT DISTINCT skeleton_hash FROM url_templates");
  ASSERT_EQ(hashes.size(), 4u);
  Json tickets = core::json::parse(core::fs::read_file(folder / "tickets/tickets.json"));
  ASSERT_EQ(tickets.size(), 2u);
  for (const auto& t : tickets) {
    EXPECT_EQ(t["urls"], 4);
    EXPECT_EQ(t["template"], "/*");
  }
  EXPECT_EQ(tickets[0]["summary"], "[CK-1] Check CK-1 on /* (4 URLs)");
  // Gathers the printed lines, the ticket files and the naming columns into one text. The column
  // skeleton_hash is left out on purpose, as it does hold the hashes searched for.
  std::string everything = printed;
  for (const auto& e : fs::directory_iterator(folder / "tickets")) everything += core::fs::read_file(e.path());
  for (const auto& q : {"SELECT group_concat(template) FROM url_templates", "SELECT group_concat(name) FROM templates",
                        "SELECT group_concat(key) FROM tickets"})
    everything += rows(folder, q)[0];
  for (const auto& h : hashes) EXPECT_EQ(everything.find(h), std::string::npos) << h;
}

TEST_F(Tickets, SiteIsTheStartHostInLowerCaseWithoutPort) {
  fs::path folder = vekra_test::fresh_dir("host") / "crawl";
  vekra_test::CrawlFixture f(folder, "https://WWW.Shop.Test:8443/");
  f.page({.url = "https://www.shop.test:8443/", .body = page("home", "<main></main>")});
  f.finish();
  {
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    db.exec(std::string(checks::base::SCHEMA));
    // With a start time that is no number the run must still succeed, and the description then
    // speaks of "an earlier date" instead of giving one.
    db.exec("INSERT INTO findings VALUES('CK-1', 'https://www.shop.test:8443/', 'e', 'fail');"
            "UPDATE settings SET value='not a moment' WHERE key='started_at'");
  }
  auto data = vekra_test::fresh_dir("hostdata");
  core::fs::write_atomic(data / "crawl-settings.json", R"({"properties": {"shop.test": {"code": "SHOP"}}})");
  vt::Options o = options();
  o.data = data.string();
  run_captured(folder, o);
  Json t = core::json::parse(core::fs::read_file(folder / "tickets/tickets.json"));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0]["code"], "SHOP");
  const std::string d = t[0]["description"];
  EXPECT_NE(d.find(" on the next crawl of www.shop.test; "), std::string::npos) << d;
  EXPECT_NE(d.find("crawl of an earlier date."), std::string::npos) << d;
}

// Reads the files with a second, independent parser, so a quoting mistake shared by the writer and
// the reader of this program would show.
TEST_F(Tickets, FilesReadBackWithPythonsJsonAndCsv) {
  fs::path folder = flagged_by(3, "python");
  auto data = vekra_test::fresh_dir("pydata");
  core::fs::write_atomic(data / "crawl-settings.json", R"({"properties": {"s.test": {"code": "ST"}}})");
  vt::Options o = options();
  o.data = data.string();
  run_captured(folder, o);
  core::process::Options po;
  po.argv = {"python3", (TESTDATA / "read_back.py").string(), (folder / "tickets").string()};
  auto r = core::process::run(po);
  ASSERT_EQ(r.code, 0) << r.err;
  // The JSON keys come back in the order they were written. Jira gets one label per column, hence
  // the repeated "Labels" header, while Linear gets them joined in one cell. The evidence keeps
  // its line feed and quotes through the CSV.
  EXPECT_EQ(r.out,
            "tickets 3 ['key', 'code', 'check', 'template', 'kind', 'priority', 'summary', 'description', 'urls', "
            "'source', 'visits', 'cited', 'sessions', 'key_events', 'raised', 'raised_by']\n"
            "jira ['Summary', 'Description', 'Issue Type', 'Priority', 'Labels', 'Labels', 'Labels', 'Labels', "
            "'Labels'] 3 ['seo', 'vekra', 'CK-000', 'fix', 'ST']\n"
            "evidence '- https://s.test/: line one\\nline two, \"q\"'\n"
            "linear ['Title', 'Description', 'Priority', 'Labels'] 'SEO, Vekra, CK-000, Fix, ST' '**The rule:** "
            "Check CK-000'\n");
}

// A finding's evidence with a terminal's escape sequences (a robots.txt
// line that sets the window title, backspaces, a C1 CSI) and a check title
// with a bidirectional override reach no ticket file raw: the Markdown,
// the URL list, the Jira and Linear files show each control as the symbol
// of its code (or U+FFFD), and keep the text's line breaks.
TEST_F(Tickets, NoControlOfASiteReachesTheTicketFiles) {
  fs::path folder = vekra_test::fresh_dir("controls") / "crawl";
  vekra_test::CrawlFixture f(folder, "https://s.test/");
  f.page({.url = "https://s.test/", .body = page("home", "<main></main>")});
  f.finish();
  {
    auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
    db.exec(std::string(checks::base::SCHEMA));
    db.run("INSERT INTO findings VALUES('RB-001', 'https://s.test/', ?, 'fail')",
           std::string("Disallow: /\x1b]0;owned\x07\nb\b\b\xC2\x9B" "2J\x7f"));
    db.run("INSERT INTO checks_run(check_id, title, acceptance, source) VALUES('RB-001', ?, '', 'src')",
           std::string("Robots \xE2\x80\xAEtxt.exe"));
  }
  run_captured(folder, options());
  size_t seen = 0;
  for (const auto& e : fs::directory_iterator(folder / "tickets")) {
    const std::string name = e.path().filename().string();
    // Only the kinds of files that are read as plain text are checked; the JSON files are passed
    // over.
    if (!name.ends_with(".md") && !name.ends_with(".csv") && !name.ends_with(".txt")) continue;
    SCOPED_TRACE(name);
    ++seen;
    const std::string text = core::fs::read_file(e.path());
    // Goes through the text by code point, not by byte, because a C1 control takes two bytes in
    // UTF-8 and its second byte alone proves nothing. decode_one reports the length to advance by.
    for (size_t i = 0; i < text.size();) {
      size_t len = 1;
      const char32_t cp = core::text::decode_one(text, i, len);
      // Tab, CR and LF are allowed, since the text's own line breaks and the CRLF row ends need
      // them. The second range covers DEL and the C1 controls.
      EXPECT_FALSE((cp < 0x20 && cp != '\t' && cp != '\r' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F) ||
                   core::text::bidi_control(cp))
          << "U+" << std::hex << static_cast<unsigned>(cp) << " at " << std::dec << i << " of " << text;
      i += len;
    }
    if (name.ends_with(".md")) {
      // The symbols sit at 0x2400 plus the code: ESC, 0x1B, becomes U+241B and BEL, 0x07, becomes
      // U+2407.
      EXPECT_NE(text.find("Disallow: /\u241B]0;owned\u2407"), std::string::npos) << text;
    }
  }
  // Guards against a loop that found no files and therefore checked nothing.
  EXPECT_GE(seen, 4u);  // the ticket's Markdown and URL list, a Jira file, linear.csv
}

// Covers what the tests that call run directly cannot: the arguments, the exit code and the real
// standard output.
TEST_F(Tickets, TheEngineRunsTheProcess) {
  Site s = small_site("process");
  core::process::Options po;
  po.argv = {vekra_test::engine_bin(), "vekra_tickets", s.folder.string()};
  po.env["TZ"] = "UTC";
  // The library set by use_library exists only in this process, so the child is pointed to the
  // same folder through its environment. With another library the number of tickets could differ.
  po.env["VEKRA_CHECKS_DIR"] = vekra_library::checks_dir().string();
  auto r = core::process::run(po);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\n \"tickets\": 5,\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\ntemplates: {'/*': 2, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  Optional     1  [XX-009] XX-009 on not-fetched (1 URL)\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(s.folder / "tickets/t8.json"));

  // Without a folder the process must fail.
  po.argv = {vekra_test::engine_bin(), "vekra_tickets"};
  r = core::process::run(po);
  EXPECT_NE(r.code, 0);
  // A folder that does not exist must fail as well, and must not be created with an empty set of
  // tickets in it.
  po.argv = {vekra_test::engine_bin(), "vekra_tickets", (s.folder / "missing").string()};
  r = core::process::run(po);
  EXPECT_NE(r.code, 0);
  EXPECT_FALSE(fs::exists(s.folder / "missing/tickets/tickets.json"));
}

// Pages of every kind a fingerprint tells apart: one skeleton twice, class
// words, paged listings by class and by address, a prefixed element name
// (the parse that builds the whole tree), an empty body, one that parses to
// no document, a page whose body was not stored and a page of another type.
Site fingerprint_site(const std::string& name) {
  Site s{vekra_test::fresh_dir(name) / "crawl"};
  vekra_test::CrawlFixture f(s.folder, s.base);
  f.setting("started_at", "1712318400.5");
  const std::string plain = "<header><nav></nav></header><main><div><p>x</p></div></main><footer></footer>";
  f.page({.url = s.base, .body = page("", plain)});
  f.page({.url = s.base + "about", .body = page("", plain)});
  f.page({.url = s.base + "blog/first", .body = page("post single-post", "<article><p>a</p></article>")});
  // The body class says only "blog"; the address ending in page/2 makes it a paged listing, stored
  // as blog-paged. The news page below is the opposite case, paged by its class alone.
  f.page({.url = s.base + "blog/page/2", .body = page("blog", "<section><ul><li>x</li></ul></section>")});
  f.page({.url = s.base + "news", .body = page("paged", "<section><ol><li>y</li></ol></section>")});
  f.page({.url = s.base + "shoes/", .body = page("category archive", "<section><ul><li>x</li></ul></section>")});
  f.page({.url = s.base + "office", .body = page("", "<div><o:p>z</o:p><table><tr><td>1</td></tr></table></div>")});
  // These three pages have no skeleton for different reasons. The empty body and the body not
  // stored ("lost", blanked further down) both become no-body, while the lone comment has bytes
  // but no document and becomes unparsed.
  f.page({.url = s.base + "empty", .body = ""});
  f.page({.url = s.base + "comment", .body = "<!---->"});
  f.page({.url = s.base + "lost", .body = page("", plain)});
  // Not an HTML page, so it gets no fingerprint: eleven pages are crawled and ten are
  // fingerprinted.
  f.page({.url = s.base + "feed.xml", .ctype = "application/rss+xml", .body = "<rss></rss>"});
  f.finish();
  auto db = core::sqlite::open_rw((s.folder / "crawl.sqlite").string());
  db.run("UPDATE responses SET body_hash='' WHERE url=?", s.base + "lost");
  return s;
}

// Every file of the tickets folder, by name, with its bytes.
std::map<std::string, std::string> ticket_files(const fs::path& folder) {
  // A map makes one comparison cover both the set of names and the bytes, whatever order the
  // directory is listed in.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder / "tickets"))
    out[e.path().filename().string()] = core::fs::read_file(e.path());
  return out;
}

// The check run stores each page's fingerprint; the tickets read them
// instead of parsing the pages again, and give the same files and tables
// as the tickets of the same crawl without them (a crawl checked by an
// earlier version), where every page is parsed.
TEST_F(Tickets, StoredFingerprintsGiveTheSameTicketsAsParsingThePages) {
  Site s = fingerprint_site("fingerprints");
  core::process::Options po;
  po.argv = {vekra_test::engine_bin(), "vekra_checks", s.folder.string()};
  po.timeout = 300;
  auto checked = core::process::run(po);
  ASSERT_EQ(checked.code, 0) << checked.out << checked.err;
  // Leaves out the templates named by a hash, whose names would be opaque in a test. What stays is
  // named by a body class or by the lack of a parsed body.
  EXPECT_EQ(rows(s.folder, "SELECT url, template FROM page_fingerprints WHERE template NOT LIKE 't-%' ORDER BY url"),
            (std::vector<std::string>{s.base + "blog/first|single-post", s.base + "blog/page/2|blog-paged",
                                      s.base + "comment|unparsed", s.base + "empty|no-body", s.base + "lost|no-body",
                                      s.base + "shoes/|category"}));
  // The page is missing from the list above, so its name begins with "t-"; here it must also carry
  // the ending for paged listings.
  EXPECT_EQ(rows(s.folder, "SELECT template LIKE '%-paged', length(skeleton_hash) FROM page_fingerprints WHERE url='" +
                               s.base + "news'"),
            std::vector<std::string>{"1|8"});
  EXPECT_EQ(rows(s.folder, "SELECT count(*) FROM page_fingerprints")[0], "10");

  const fs::path old = s.folder.parent_path() / "old";
  // The copy is taken before any tickets run, so both crawls start without a tickets table and
  // differ only in the table dropped next.
  fs::copy(s.folder, old, fs::copy_options::recursive);
  core::sqlite::open_rw((old / "crawl.sqlite").string()).exec("DROP TABLE page_fingerprints");
  const std::string printed = run_captured(s.folder, options());
  EXPECT_EQ(printed, run_captured(old, options()));
  EXPECT_EQ(ticket_files(s.folder), ticket_files(old));
  // Two folders that are both nearly empty would also be equal, so a minimum of files is required.
  ASSERT_GT(ticket_files(s.folder).size(), 5u);
  for (const char* sql : {"SELECT * FROM templates ORDER BY name", "SELECT * FROM url_templates ORDER BY url",
                          "SELECT * FROM tickets ORDER BY key"})
    EXPECT_EQ(rows(s.folder, sql), rows(old, sql)) << sql;

  // What is stored is what the tickets read; a page without a stored
  // fingerprint is parsed.
  {
    auto db = core::sqlite::open_rw((s.folder / "crawl.sqlite").string());
    // No parse of this page would give the name "stored", so finding it in url_templates proves
    // that the stored row was read. For shoes/ the row is removed, and the class found by parsing
    // must come back.
    db.run("UPDATE page_fingerprints SET template='stored' WHERE url=?", s.base + "about");
    db.run("DELETE FROM page_fingerprints WHERE url=?", s.base + "shoes/");
  }
  run_captured(s.folder, options());
  EXPECT_EQ(rows(s.folder, "SELECT template FROM url_templates WHERE url='" + s.base + "about'"),
            std::vector<std::string>{"stored"});
  EXPECT_EQ(rows(s.folder, "SELECT template FROM url_templates WHERE url='" + s.base + "shoes/'"),
            std::vector<std::string>{"category"});
}

TEST_F(Tickets, RecheckRewritesTheTicketsAndKeepsFirstSeen) {
  // A crawl in the crawls folder, checked again by the engine twice.
  const fs::path runs = std::getenv("VEKRA_RUNS");
  const std::string name = "www.site.test-20240405-1200";
  // Clears what a run of this test that stopped at an ASSERT may have left, because the removal at
  // the end is not reached then and the rename below needs the name to be free.
  fs::remove_all(runs / name);
  fs::create_directories(runs);
  fs::rename(small_site("recheck").folder, runs / name);
  auto recheck = [&] {
    core::process::Options po;
    po.argv = {vekra_test::engine_bin(), "recheck", name};
    po.env["VEKRA_NO_CHAT"] = "1";
    return core::process::run(po);
  };
  auto r = recheck();
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("STEP 2/2 grouping flags into tickets, one per check and page group\n  {\n   \"tickets\": "),
            std::string::npos)
      << r.out;
  // The engine runs the checks again here, so the tickets need not be the five of the fixture
  // findings. The test asks only that there are some and that the second pass keeps them with
  // their first_seen.
  const auto first = rows(runs / name, "SELECT key, first_seen FROM tickets ORDER BY key");
  ASSERT_FALSE(first.empty());
  const auto stamp = rows(runs / name, "SELECT max(last_seen) FROM tickets")[0];
  r = recheck();
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(rows(runs / name, "SELECT key, first_seen FROM tickets ORDER BY key"), first);
  // The engine uses the real clock, not the fixed one of options(), so the second pass must leave
  // a later stamp.
  EXPECT_NE(rows(runs / name, "SELECT max(last_seen) FROM tickets")[0], stamp);
  Json t = core::json::parse(core::fs::read_file(runs / name / "tickets/tickets.json"));
  // The table keeps closed tickets and the file does not, so equal sizes mean that the second pass
  // closed none.
  EXPECT_EQ(t.size(), first.size());
  fs::remove_all(runs / name);
}

}  // namespace

namespace {

// A finished crawl of many pages whose page templates the check run stored,
// with a finding on a 404 page that holds HTML (its template is parsed from
// its body, through the crawl's own readers) and a database file whose page
// cache is a few pages: any write of the run spills to the file at once and
// takes the database's exclusive lock.
Site spilling_site(const std::string& name) {
  Site s{vekra_test::fresh_dir(name) / "crawl"};
  {
    // The block ends the fixture's life before the bodies are stored and the database is opened
    // for writing.
    vekra_test::CrawlFixture f(s.folder, s.base);
    f.setting("started_at", "1712318400.5");
    for (int i = 0; i < 400; ++i)
      f.page({.url = s.base + "products/a-long-product-address-that-fills-the-pages-of-the-table-" + std::to_string(i),
              .body = page("product", "<article><p>x</p></article>")});
    f.page({.url = s.base + "gone", .status = 404, .body = page("", "<main><p>not here</p></main>")});
    f.finish();
  }
  vekra_test::store_bodies(s.folder);
  auto db = core::sqlite::open_rw((s.folder / "crawl.sqlite").string());
  db.exec(std::string(checks::base::SCHEMA));
  db.exec(std::string(vekra_crawldb::PAGE_FINGERPRINTS));
  core::sqlite::Transaction tx(db);
  // Stores fingerprints for the 400 products only. The 404 page has none, so its template must
  // come from its body, which brings the crawl's own readers into the run.
  for (int i = 0; i < 400; ++i)
    db.run("INSERT INTO page_fingerprints VALUES(?,?,?)",
           s.base + "products/a-long-product-address-that-fills-the-pages-of-the-table-" + std::to_string(i), "product",
           "abcd1234");
  db.run("INSERT INTO checks_run(check_id, title, acceptance, source, needs) VALUES(?,?,?,?,NULL)", "IN-001",
         "Page is not indexable", "", "Google Search Central");
  db.run("INSERT INTO findings VALUES(?,?,?,?)", "IN-001", s.base + "gone", "404", "fail");
  // Flags every second product, 200 in all, which is the URL count expected of the product ticket.
  for (int i = 0; i < 400; i += 2)
    db.run("INSERT INTO findings VALUES(?,?,?,?)", "IN-001",
           s.base + "products/a-long-product-address-that-fills-the-pages-of-the-table-" + std::to_string(i), "noindex",
           "fail");
  tx.commit();
  // Unlike cache_size, which lasts as long as a connection, this setting is kept in the database
  // file, so the engine started as another process also begins with a cache of ten pages.
  db.exec("PRAGMA default_cache_size=10");
  return s;
}

}  // namespace

// The run's own connections never wait on each other: its writes, spilled
// to the file under the exclusive lock, come after everything it reads
// through the crawl's readers.
TEST_F(Tickets, AWriteThatSpillsPastTheCacheWaitsOnNoReaderOfTheSameProcess) {
  Site s = spilling_site("spilling");
  // rows opens a new connection, so this confirms that the small cache comes from the file.
  // Without it nothing would spill and the test would prove little.
  ASSERT_EQ(rows(s.folder, "PRAGMA cache_size")[0], "10");
  core::process::Options po;
  po.argv = {vekra_test::engine_bin(), "vekra_tickets", s.folder.string()};
  po.env["TZ"] = "UTC";
  po.env["VEKRA_CHECKS_DIR"] = vekra_library::checks_dir().string();
  po.timeout = 300;
  auto r = core::process::run(po);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("{\n \"tickets\": 2,\n", 0), 0u) << r.out;
  // The 404 page has a ticket but no row here: 401 pages were crawled and 400 are listed.
  EXPECT_EQ(rows(s.folder, "SELECT count(*) FROM url_templates")[0], "400");
  // The name of the 404 page's template is taken from its key instead of being written out.
  // "IN-001|" has seven characters, so substr from 8 gives the template, and the order by urls
  // puts the ticket with one URL first.
  EXPECT_EQ(rows(s.folder, "SELECT template, urls FROM tickets WHERE key LIKE 'IN-001|%' ORDER BY urls"),
            (std::vector<std::string>{rows(s.folder, "SELECT substr(key, 8) FROM tickets ORDER BY urls")[0] + "|1",
                                      "product|200"}));
}
