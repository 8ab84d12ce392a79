// The import process run as a user runs it: vekra-engine vekra_import, and
// the engine's import word over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/csv.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/farm/engine.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, so the lone \xE9 of the unreadable exports below reaches
// the file unchanged. The stream is a temporary that closes at the end of its statement, so the
// file is complete before the returned path goes to a child process.
std::string write(const fs::path& dir, const std::string& name, std::string_view bytes) {
  fs::path p = dir / name;
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

// Starts the engine binary with the given words and hands back its exit code, stdout and stderr,
// which is what the Command tests compare. The farm test goes through vekra_test::farm::engine
// instead, because its import needs the farm's environment.
core::process::Result run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  for (const auto& [k, v] : env) o.env[k] = v;
  o.timeout = 120;
  return core::process::run(o);
}

// Text without lines gives an empty string, since back() on an empty vector is undefined.
std::string last_line(const std::string& text) {
  auto lines = core::text::splitlines(text);
  return lines.empty() ? "" : lines.back();
}

// The export itself is well formed, so each refusal comes from the arguments. Every case must exit
// with 2, name the bad argument on stderr and leave no out folder behind.
TEST(Command, UsageErrors) {
  const auto dir = vekra_test::fresh_dir("usage");
  const std::string file = write(dir, "pages.csv", "URL,Status Code\nhttps://site.test/,200\n");
  // Only the path is made here, never the folder, so its existence after a run would mean the
  // engine wrote before it had checked its arguments.
  const std::string out = (dir / "out").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  };
  // The pace cases cover both ends of the range and "nan", which compares false with every bound
  // and so passes a check that only asks whether the number is too small or too large.
  const std::vector<Case> cases = {
      {"a tool word outside the list", {"vekra_import", "nosuch", file, out}, "invalid choice: 'nosuch'"},
      {"no export", {"vekra_import", "csv"}, "the following arguments are required"},
      {"no out folder", {"vekra_import", "csv", file}, "error: the out folder is needed"},
      {"a pace of 0 never ends", {"vekra_import", "csv", file, out, "--grade", "--rps", "0"}, "argument --rps"},
      {"a negative pace is no pace", {"vekra_import", "csv", file, out, "--rps", "-1"}, "argument --rps"},
      {"not a number", {"vekra_import", "csv", file, out, "--rps", "nan"}, "argument --rps"},
      {"past the own-site rate", {"vekra_import", "csv", file, out, "--rps", "51"}, "argument --rps"},
      {"a site the crawl cannot hold", {"vekra_import", "csv", file, out, "--site", "ftp://x"}, "argument --site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.args);
    // Code 2 stands for a wrong command line; an import that starts and then fails ends with 1, as
    // the later tests expect.
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(Command, PreviewPrintsOneLineForEachShape) {
  const auto dir = vekra_test::fresh_dir("preview-cmd");
  // One export and the way to recognise its preview: shape_key must be present, and want_at_key is
  // its value. An object there lists only the members to compare, any other value is compared
  // whole.
  struct Case {
    const char* file;
    std::string text;
    std::vector<std::string> more;
    std::string shape_key;  // a key only that shape has
    Json want_at_key;
  };
  // plain.csv has no header: its first cell begins with a web address, so its single line counts
  // as data and "rows" is 1. mapped.csv says so through "_header": false, and its columns then go
  // by position as "Column 1" and "Column 2".
  const std::vector<Case> cases = {
      {"internal_all.csv",
       "Address,Status Code,Indexability,Title 1\nhttps://a.test/,200,x,T\n",
       {},
       "reader",
       "screamingfrog"},
      {"urlresource.csv", "Url,HttpStatus,UrlType\nhttps://a.test/,200,0\n", {}, "reader", "sitebulb"},
      {"plain.csv", "https://a.test/,200\n", {}, "rows", 1},
      {"ahrefs.csv", "PR,URL,HTTP status code,Is indexable page\n1,https://a.test/,200,yes\n", {}, "preset", "ahrefs"},
      {"moz.csv",
       "URL,Referring URL,Status Code,Page Authority,Crawl Depth\nhttps://a.test/,,200,1,0\n",
       {},
       "preset",
       "moz"},
      {"mapped.csv",
       "https://a.test/,200\n",
       {"--map", R"({"_header": false})"},
       "match",
       Json{{"url", "Column 1"}, {"status", "Column 2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // No out folder is given: with --preview the command must do without the one that UsageErrors
    // shows to be needed otherwise.
    std::vector<std::string> args = {"vekra_import", "csv", write(dir, c.file, c.text), "--preview"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The whole output is parsed as one JSON document next, so a second line would already break
    // the contract with a caller that reads one line.
    ASSERT_EQ(core::text::splitlines(r.out).size(), 1u) << r.out;
    const Json doc = core::json::parse(r.out);
    ASSERT_TRUE(doc.contains(c.shape_key)) << r.out;
    // Further members in the answer are allowed, so a preset may map more columns than the case
    // names.
    if (c.want_at_key.is_object()) {
      for (auto it = c.want_at_key.begin(); it != c.want_at_key.end(); ++it) EXPECT_EQ(doc[c.shape_key][it.key()], *it);
    } else {
      EXPECT_EQ(doc[c.shape_key], c.want_at_key);
    }
    // Both searches must stop at the same place, which means the first key's colon is followed by
    // a blank. With {"a": 1} both give 3; with {"a":1} the first finds nothing and the second
    // gives 3.
    EXPECT_EQ(r.out.find("\": "), r.out.find("\":")) << "the compact form keeps its blanks";
  }
}

// Checks which start address is stored: one derived from the rows, or the one given with --site.
// An export with no row on the given site must fail and leave no database.
TEST(Command, TheSiteOfTheRows) {
  const auto dir = vekra_test::fresh_dir("site-cmd");
  const std::string header = "URL,Status Code,Content Type\n";
  struct Case {
    const char* name;
    std::string rows;
    std::vector<std::string> more;
    int code;
    std::string start_or_error;
  };
  // The derived start keeps only scheme, lower-case host and a port that is not the default: 443
  // goes, 8443 stays, and login, path and query are dropped. A path given with --site is kept, so
  // /shop survives. The script on cdn.test comes before the pages but must not decide the site.
  const std::vector<Case> cases = {
      {"an empty first row and a CDN asset on top",
       ",200,text/html\nhttps://cdn.test/app.js,200,text/javascript\nhttps://Site.test:443/a,200,text/html\n"
       "https://site.test/b,200,text/html\n",
       {},
       0,
       "https://site.test/"},
      {"a first row with a login, a port, a path and a query",
       "https://u:p@SITE.test:8443/a?b=1,200,text/html\n",
       {},
       0,
       "https://site.test:8443/"},
      {"a site given with a path",
       "https://site.test/a,200,text/html\n",
       {"--site", "HTTPS://Site.TEST:443/shop"},
       0,
       "https://site.test/shop"},
      {"every row on another host than the site given",
       "https://other.test/a,200,text/html\nhttps://other.test/b,200,text/html\n",
       {"--site", "https://site.test/"},
       1,
       "no row of the export lies on https://site.test/: its addresses are on other.test (2); give the site with "
       "--site"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own out folder, so a database left by an earlier case cannot satisfy or
    // spoil a later check. The number goes up only when the export is written below, which pairs
    // out0 with e0.csv.
    const std::string out = (dir / ("out" + std::to_string(n))).string();
    std::vector<std::string> args = {"vekra_import",
                                     "csv",
                                     write(dir, "e" + std::to_string(n++) + ".csv", header + c.rows),
                                     out,
                                     "--map",
                                     R"({"_header": true})",
                                     "--export-date",
                                     "2026-01-02"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const auto r = run(args);
    ASSERT_EQ(r.code, c.code) << r.out << r.err;
    if (c.code != 0) {
      // The whole of stderr is compared, including the count of rows for the other host: two rows
      // on other.test give "(2)".
      EXPECT_EQ(core::text::strip(r.err), c.start_or_error);
      EXPECT_FALSE(fs::exists(fs::path(out) / "crawl.sqlite"));
      continue;
    }
    auto db = core::sqlite::open_ro((fs::path(out) / "crawl.sqlite").string());
    // scalar answers an optional, so the expected text is wrapped in Opt and a missing setting
    // shows up as an unequal value.
    EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='start'"), Opt(c.start_or_error));
    EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='export_date'"),
              Opt("2026-01-02 (given by the user; the export carries no date)"));
    EXPECT_TRUE(last_line(r.out).starts_with("seconds ")) << r.out;
    // sitemap_only belongs in ledger.json but must stay out of the printed summary, so both places
    // are checked.
    EXPECT_EQ(r.out.find("sitemap_only"), std::string::npos);
    const Json ledger = core::json::parse(core::fs::read_file(fs::path(out) / "ledger.json"));
    EXPECT_TRUE(ledger.contains("sitemap_only"));
  }
}

// An export that cannot be read ends the import with one sentence that
// names the file and what is wrong, never with a failure report.
TEST(Command, AnExportThatCannotBeReadIsOneSentence) {
  const auto dir = vekra_test::fresh_dir("unreadable-cmd");
  // The last two members have defaults, so most cases give four values. A case fills starts when
  // the sentence is about a file other than the export.
  struct Case {
    const char* name;
    const char* tool;
    std::string file;
    std::string says;  // after "cannot import FILE"
    std::vector<std::string> more = {};  // further options
    std::string starts = {};             // how the sentence starts, where it names another file
  };
  // \xE9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence, so the line end
  // or quote after it makes the text invalid. The siteone case with "results": 5 stops at the
  // parenthesis, leaving the reader's own reason free.
  const std::vector<Case> cases = {
      {"not UTF-8", "sitebulb", write(dir, "latin.csv", "URL,Title\nhttps://site.test/,caf\xE9\n"),
       ": latin.csv is not UTF-8 text: export it again as CSV (UTF-8)"},
      {"no URL column", "sitebulb",
       write(dir, "nourl.csv", "Address,Title\nhttps://site.test/,a\nhttps://site.test/b,b\n"),
       ": it has no 'Url' column, so it is not the sitebulb export Vekra reads"},
      {"JSON not UTF-8", "siteone", write(dir, "latin.json", "{\"results\": [\"caf\xE9\"]}"),
       ": latin.json is not UTF-8 text"},
      {"no results list", "siteone", write(dir, "odd.json", R"({"results": 5})"), " as a siteone export ("},
      {"a folder", "sitebulb", (dir / "folder").string(), ""},
      // The export is there; the inlinks file named beside it is not.
      {"no inlinks file",
       "screamingfrog",
       write(dir, "internal_all.csv", "Address,Status Code\nhttps://site.test/,200\n"),
       "",
       {"--inlinks", (dir / "nonexistent.csv").string()},
       "cannot read the inlinks export " + (dir / "nonexistent.csv").string() + " (no such file): check the path"},
  };
  // The list above holds only the path of this folder; it has to exist before the loop, or the
  // case would test a missing file instead of a folder.
  fs::create_directories(dir / "folder");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / ("out" + std::to_string(n++));
    std::vector<std::string> argv = {"vekra_import", c.tool, c.file, out.string()};
    argv.insert(argv.end(), c.more.begin(), c.more.end());
    const auto r = run(argv);
    EXPECT_EQ(r.code, 1) << r.out;
    const std::string err = core::text::strip(r.err);
    EXPECT_EQ(core::text::splitlines(err).size(), 1u) << err;
    // The expected start is built in one of three ways: starts as given, "cannot read the export
    // FILE" when says is empty, or "cannot import FILE" followed by says.
    EXPECT_TRUE(err.starts_with(
        !c.starts.empty() ? c.starts
                          : "cannot " + std::string(c.says.empty() ? "read the export " : "import ") + c.file + c.says))
        << err;
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
    EXPECT_EQ(err.find("failure in"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(out / "crawl.sqlite"));
  }
}

// The whole way: a farm crawl of the sample site, its pages as an Internal:All
// export, and the engine's import word (which grades by default) over it.
TEST(CommandFarm, AnImportedCrawlTheRestOfTheEngineReads) {
  using vekra_test::farm::Farm;
  vekra_test::farm::FarmOptions fo;
  const fs::path sample = vekra_test::source_dir() / "tests" / "sites" / "sample";
  // The files are keyed by their path relative to the sample folder, the form in which the farm
  // takes the site's files.
  for (const auto& e : fs::recursive_directory_iterator(sample))
    if (e.is_regular_file()) fo.site_files[fs::relative(e.path(), sample).string()] = core::fs::read_file(e.path());
  Farm farm(vekra_test::fresh_dir("e2e-farm"), fo);
  const fs::path crawled = vekra_test::crawl_farm_site(farm, farm.https_url("site.test", "/"), "e2e-crawl");
  ASSERT_FALSE(crawled.empty());

  // The crawl's pages as the outside crawler exports them.
  std::string csv = "Address,Content Type,Status Code,Indexability,Title 1,Meta Description 1,H1-1,Crawl Depth\n";
  size_t pages = 0;
  {
    auto db = core::sqlite::open_ro((crawled / "crawl.sqlite").string());
    // The join keeps only addresses with a stored response and takes the depth from urls. Each row
    // becomes one export line, so pages is also the row count expected of the import at the end.
    auto s = db.prepare(
        "SELECT r.url, r.content_type, r.status, r.title, r.description, r.h1, u.depth FROM responses r JOIN urls u "
        "ON u.url=r.url");
    while (s.step()) {
      // The order must follow the eight titles of the header line above. Indexability is not
      // queried, so every row carries the same word.
      std::vector<std::string> cells = {s.text(0), s.text(1), s.text(2), "Indexable",
                                        s.text(3), s.text(4), s.text(5), s.text(6)};
      csv += core::csv::row(cells);
      ++pages;
    }
  }
  // Guards the comparisons below: a crawl that stopped at the start page would let them pass while
  // proving little.
  ASSERT_GT(pages, 3u);
  const auto dir = vekra_test::fresh_dir("e2e");
  const std::string file = write(dir, "internal_all.csv", csv);
  const fs::path runs = vekra_test::fresh_dir("e2e-runs");
  vekra_test::farm::EngineRun er;
  // The runs and data folders are fresh, so nothing from another test is seen. The same options
  // serve the "sites" call later, which must look in the same runs folder.
  er.env = {{"VEKRA_RUNS", runs.string()},
            {"VEKRA_DATA", vekra_test::fresh_dir("e2e-data").string()},
            {"VEKRA_SECRETS_FILE", "1"},
            {"VEKRA_NO_CHAT", "1"},
            {"VEKRA_DISK_STOP_BYTES", "0"}};
  er.timeout = 300;
  const auto r = vekra_test::farm::engine(farm, {"import", "screamingfrog", file}, er);
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"verdicts\": ["), std::string::npos) << r.out;

  fs::path run;
  // The import word gets no out folder and names its run itself, so the test finds it by the
  // middle part of the folder name.
  for (const auto& e : fs::directory_iterator(runs))
    if (e.is_directory() && e.path().filename().string().find("-import-screamingfrog-") != std::string::npos)
      run = e.path();
  ASSERT_FALSE(run.empty()) << r.out;
  // No grading option was passed, so this file, the rows in checks_run and the grade setting
  // together show that grading is the default here.
  EXPECT_TRUE(fs::exists(run / "grade.json"));
  {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='mode'"), Opt("import"));
    EXPECT_GT(db.scalar<int64_t>("SELECT count(*) FROM checks_run").value_or(0), 0);
    EXPECT_TRUE(db.scalar<std::string>("SELECT value FROM settings WHERE key='grade'").has_value());
  }
  const auto sites = vekra_test::farm::engine(farm, {"sites"}, er);
  ASSERT_EQ(sites.code, 0) << sites.out;
  EXPECT_NE(sites.out.find(run.filename().string()), std::string::npos) << sites.out;

  // Python's csv module reads pages.csv as a second, independent reader. newline='' leaves line
  // ends inside quoted cells to that module, and the script prints the rows without the header
  // after checking for 11 columns.
  core::process::Options o;
  o.argv = {"python3", "-c",
            "import csv, sys\nrows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
            "assert rows[0][0] == 'url' and len(rows[0]) == 11, rows[0]\nprint(len(rows) - 1)",
            (run / "pages.csv").string()};
  const auto py = core::process::run(o);
  ASSERT_EQ(py.code, 0) << py.err;
  // A row lost, doubled or split at a line end inside a cell would make the two counts differ.
  EXPECT_EQ(core::text::strip(py.out), std::to_string(pages));
}

}  // namespace
}  // namespace vekra_import
