/*
 * Checks the folder store leaves behind by reading it back: settings, URLs, answers and links
 * through SQLite, the ledger as JSON, and pages.csv through a separate CSV parser. sample_import
 * supplies one mixed import that the tests share and adapt, with page filling in the usual values
 * of a row. The remaining cases cover the fallback to the file's date, the refusal when no row
 * lies on the site, and an earlier database whose journal is still lying about. The expected
 * counts all hang on the rows of sample_import, so a row added there changes numbers in more than
 * one test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {
namespace {

namespace fs = std::filesystem;

// Leaves the other columns at the defaults of PageRow, so a test sets only what it is about.
PageRow page(std::string url, long long status = 200, std::string ctype = "text/html") {
  PageRow p;
  p.url = std::move(url);
  p.status = status;
  p.ctype = std::move(ctype);
  return p;
}

ImportResult sample_import() {
  ImportResult r;
  r.rows = {page("https://Site.test/"),
            page("https://www.site.test/a"),
            page("https://site.test:443/#top"),  // the start again
            page("https://other.test/x"),
            page("https://other.test/y"),
            page("https://cdn.test/z.css", 200, "text/css"),
            page("/relative"),
            page("ftp://site.test/f"),
            page("https://site.test/gone", 0),
            page("https://site.test/img.png", 200, ""),
            page("https://site.test/moved", 301)};
  r.rows[0].title = "Home, \"quoted\"\nnext line";
  r.rows[0].depth = 2;
  // Set through back(), so /moved has to stay the last row. The target is relative in order to
  // show that it is resolved against the page.
  r.rows.back().redirect_to = "/to";
  // One link leaves the site, one has a source that is no address, and the first and last give the
  // same pair once /a is resolved. All four must be stored.
  r.links = {{"https://site.test/", "/a", "A", ""},
             {"https://site.test/a", "https://other.test/x", "x", "nofollow"},
             {"not a url", "/b", "", ""},
             {"https://site.test/", "https://site.test/a", "again", ""}};
  // There are no options, so the user agent and the crawl limits are reported missing. Of the page
  // fields only title and H1 are claimed.
  r.meta = {{"tool", "Tool"}, {"export", "Pages"}, {"export_date", "2026-01-01"}, {"fields", {"title", "H1"}}};
  return r;
}

TEST(Store, ACrawlFolderTheChecksRead) {
  const auto dir = vekra_test::fresh_dir("store");
  const fs::path out = dir / "out";
  const std::string src = (dir / "export.csv").string();
  std::ofstream(src) << "x";
  // The half second is there to show up in started_at, which proves that the fraction is not lost.
  const Json ledger = store(sample_import(), out.string(), "https://site.test/", src, 1767629400.5);

  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  auto setting = [&](const char* k) { return db.scalar<std::string>("SELECT value FROM settings WHERE key=?", k); };
  EXPECT_EQ(setting("start"), Opt("https://site.test/"));
  EXPECT_EQ(setting("mode"), Opt("import"));
  EXPECT_EQ(setting("rps"), Opt("imported"));
  EXPECT_EQ(setting("render"), Opt("no"));
  EXPECT_EQ(setting("user_agent"), Opt("imported: not in the export"));
  EXPECT_EQ(setting("started_at"), Opt("1767629400.5"));
  EXPECT_EQ(setting("source_fields"), Opt(R"(["title", "H1"])"));
  EXPECT_EQ(setting("source_file"), Opt(src));
  // The counts follow from sample_import: 5 kept, 1 duplicate and 5 foreign make 11. H1 is not
  // listed as missing because the fields name it, and the inlinks count is not because there are
  // links. The relative address is the one under "?".
  const Json q = core::json::parse(*setting("import_quality"));
  EXPECT_EQ(q, (Json{{"rows", 11},
                     {"kept", 5},
                     {"duplicates", 1},
                     {"other_sites", 5},
                     {"no_status", 1},
                     {"not_in_file",
                      {"user agent", "robots.txt handling", "rendering", "crawl limits", "meta description",
                       "canonical", "meta robots"}},
                     {"other_hosts", {{"other.test", 2}, {"cdn.test", 1}, {"?", 1}, {"site.test", 1}}}}))
      << q.dump();
  // ftp://site.test/f has the site's host but no web scheme: another site's row.

  EXPECT_EQ(db.scalar<std::string>("SELECT state FROM urls WHERE url='https://site.test/gone'"), Opt("failed"));
  // The row without a status is kept as a URL with its reason, but has no response.
  EXPECT_EQ(db.scalar<std::string>("SELECT reason FROM urls WHERE url='https://site.test/gone'"),
            Opt("no status in the export"));
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM responses WHERE url='https://site.test/gone'"),
            std::optional<int64_t>(0));
  // The empty content type makes it a resource, although its status is 200.
  EXPECT_EQ(db.scalar<std::string>("SELECT kind FROM urls WHERE url='https://site.test/img.png'"), Opt("resource"));
  EXPECT_EQ(db.scalar<std::string>("SELECT redirect_to FROM responses WHERE url='https://site.test/moved'"),
            Opt("https://site.test/to"));
  // An empty string and not NULL: the page has no redirect.
  EXPECT_EQ(db.scalar<std::string>("SELECT redirect_to FROM responses WHERE url='https://site.test/'"), Opt(""));
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM links"), std::optional<int64_t>(4));
  // The link from "not a url" keeps its place with a NULL source.
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM links WHERE src IS NULL"), std::optional<int64_t>(1));
  EXPECT_EQ(db.scalar<std::string>("SELECT dst FROM links WHERE anchor='A'"), Opt("https://site.test/a"));
  EXPECT_FALSE(db.table_exists("bodies_raw"));

  EXPECT_EQ(ledger["urls"], 5);
  // Two of five: the image has no html type, /moved answers 301 and /gone has no status.
  EXPECT_EQ(ledger["html_200"], 2);
  EXPECT_EQ(ledger["links"], 4);
  EXPECT_EQ(ledger["export_date"], "2026-01-01");
  // 1767629400 is 16:10 UTC, which is 10:10 in CST, six hours behind.
  EXPECT_EQ(ledger["imported_on"], "Monday, January 5, 2026, 10:10 AM CST");
  EXPECT_EQ(core::json::parse(core::fs::read_file(out / "ledger.json")), ledger);
  EXPECT_EQ(fs::file_size(out / "bodies.zst"), 0u);
  EXPECT_EQ(fs::file_size(out / "bodies.index"), 0u);
  EXPECT_FALSE(fs::exists(out / "dict.zst"));

  // pages.csv, read back by Python's csv module.
  const std::string csv = core::fs::read_file(out / "pages.csv");
  EXPECT_TRUE(
      csv.starts_with("url,status,content_type,size,redirect_to,title,description,canonical,robots,h1,inlinks\r\n"));
  // Another parser reads the file, so quoting is tested against something other than the code that
  // wrote it. The title with quotes and a line break is the hard case; newline='' keeps Python
  // from altering that break.
  core::process::Options o;
  o.argv = {"python3", "-c",
            "import csv, json, sys\nrows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
            "print(json.dumps(rows))",
            (out / "pages.csv").string()};
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  const Json rows = core::json::parse(r.out);
  ASSERT_EQ(rows.size(), 5u);  // the header and the four answers, in URL order
  EXPECT_EQ(rows[1], (Json{"https://site.test/", "200", "text/html", "0", "", "Home, \"quoted\"\nnext line", "", "", "",
                           "", "0"}));
  EXPECT_EQ(rows[2][0], "https://site.test/img.png");
  EXPECT_EQ(rows[4], (Json{"https://www.site.test/a", "200", "text/html", "0", "", "", "", "", "", "", "0"}));
  EXPECT_EQ(rows[3][0], "https://site.test/moved");
}

TEST(Store, ExportDateFromTheFileAndTheRowsOfNoSite) {
  const auto dir = vekra_test::fresh_dir("store-date");
  const std::string src = (dir / "export.csv").string();
  std::ofstream(src) << "x";
  fs::last_write_time(src, fs::file_time_type::clock::now());  // a moment that when() renders
  ImportResult r = sample_import();
  // A null date sends store to the modification time of src, so that file must exist here.
  r.meta["export_date"] = nullptr;
  const Json ledger = store(r, (dir / "out").string(), "https://site.test/", src, 1767629400);
  EXPECT_TRUE(ledger["export_date"].get<std::string>().ends_with(" (file date; the export carries no date)"));

  // No row on the site: refused, naming the site and the hosts found, with nothing written.
  ImportResult away;
  // cdn.test is met first but has one row against two, so the message below has to name b.test
  // before it.
  away.rows = {page("https://cdn.test/a.js", 200, "text/javascript"), page("https://b.test/"),
               page("https://b.test/c")};
  away.meta = {{"tool", "T"}, {"export", "E"}, {"export_date", "d"}};
  try {
    store(away, (dir / "none").string(), "https://site.test/", src, 1);
    // Without this the test would pass silently if store returned normally.
    ADD_FAILURE() << "an import of no row went on";
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(
        *e.message,
        "no row of the export lies on https://site.test/: its addresses are on b.test (2), cdn.test (1); give the "
        "site with --site");
  }
  // Holds because the refusal is thrown before the folder is created.
  EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(Store, AStaleJournalIsNeverPlayedIntoTheNewDatabase) {
  const auto dir = vekra_test::fresh_dir("store-stale");
  const fs::path out = dir / "out";
  const std::string src = (dir / "export.csv").string();
  std::ofstream(src) << "x";
  // An earlier crawl whose writer died mid-transaction: its hot journal stays beside it.
  fs::create_directories(out);
  {
    auto old = core::sqlite::open_rw((out / "crawl.sqlite").string(), true);
    old.exec("CREATE TABLE big(x); INSERT INTO big VALUES(randomblob(100000)); INSERT INTO big SELECT x FROM big;");
    old.exec("BEGIN; UPDATE big SET x=randomblob(100000);");
    // Copied while the transaction is open, since the rollback that follows does away with the
    // journal. It is put back only after the connection is closed, which leaves the folder as a
    // dead writer would.
    fs::copy_file(out / "crawl.sqlite-journal", dir / "hot-journal");
    old.exec("ROLLBACK");
  }
  fs::copy_file(dir / "hot-journal", out / "crawl.sqlite-journal");
  std::ofstream(out / "crawl.sqlite-wal") << "not a log";
  // A file the import knows nothing about; it has to survive, as store replaces its own files and
  // does not clear the folder.
  std::ofstream(out / "notes.txt") << "kept";

  store(sample_import(), out.string(), "https://site.test/", src, 1);
  EXPECT_FALSE(fs::exists(out / "crawl.sqlite-journal"));
  EXPECT_FALSE(fs::exists(out / "crawl.sqlite-wal"));
  EXPECT_TRUE(fs::exists(out / "notes.txt"));
  // Opened for writing, so that a journal still lying there could be played back and would show up
  // in the checks below.
  auto db = core::sqlite::open_rw((out / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<std::string>("PRAGMA integrity_check"), Opt("ok"));
  EXPECT_FALSE(db.table_exists("big"));
  EXPECT_EQ(db.scalar<int64_t>("SELECT count(*) FROM urls"), std::optional<int64_t>(5));
}

}  // namespace
}  // namespace vekra_import
