// The export module's command line, run as a user runs it.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"
#include "vekra_export/vekra_export.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;

// Starts the real engine binary as a child process with the vekra_export command and judges it by
// exit code, standard output and standard error. The crawl it exports comes either from
// small_crawl(), which writes a minimal one by hand, or from an actual crawl of the sample site.
// Printed JSON is parsed and compared with the files on disk, so the tests cover argument
// handling, the choice of folder and the row counts together.
core::process::Result engine(std::vector<std::string> args,
                             std::map<std::string, std::optional<std::string>> env = {}) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_export"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = std::move(env);
  o.timeout = 120;
  return core::process::run(o);
}

// Builds a crawl of one page and then adds the tickets file by hand, as an export needs tickets to
// write. The name picks the folder, so tests pass different names to keep their crawls apart.
fs::path small_crawl(const std::string& name) {
  const fs::path run = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(run, "https://s\xC3\xA9.test/");
  f.page({.url = "https://s\xC3\xA9.test/", .body = "<html><head><title>t</title></head></html>"});
  f.finish();
  fs::create_directories(run / "tickets");
  // One ticket with no affected addresses; its key is the check and the template joined by a bar.
  core::fs::write_atomic(run / "tickets" / "tickets.json",
                         R"([{"key": "a|x", "check": "a", "summary": "S", "description": "d", "urls": 0,
                              "template": "x", "source": ""}])");
  return run;
}

// Exit code 2 stands for a wrong command line and comes with the usage text; 1 stands for a
// well-formed command that cannot be carried out.
TEST(ExportCommand, ArgvTable) {
  const fs::path run = small_crawl("export-cmd");
  const fs::path out = vekra_test::fresh_dir("export-cmd-\xC3\xBC");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out_has;  // "" with a failure: nothing on standard output
    // An empty text here checks nothing, since find("") succeeds at position 0.
    std::string err_has;
  } cases[] = {
      {"list ignores the rest", {run.string(), "asana", "--out", out.string(), "--list"}, 0, "\"id\": \"jira\"", ""},
      {"unknown option", {"--bogus"}, 2, "", "usage:"},
      {"third positional", {"a", "b", "c"}, 2, "", "usage:"},
      {"out without value", {"--out"}, 2, "", "usage:"},
      {"no dest", {run.string()}, 1, "", "no export for"},
      {"no crawl folder", {"", "asana", "--out", out.string()}, 1, "", ""},
      {"export", {run.string(), "notion", "--out=" + out.string()}, 0, "\\u00fc", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = engine(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // A failed run must leave standard output empty, so whoever reads it as JSON never meets a
    // partial result.
    if (c.code) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    }
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
  // --list wrote nothing; the export did, and its JSON is indented by one
  // space and ASCII only.
  const auto r = engine({run.string(), "notion", "--out", out.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const Json j = core::json::parse(r.out);
  ASSERT_EQ(j["files"].size(), 2u);  // the tickets, and the read-me of a crawl without rendering
  // The read-me is listed as a file but holds no ticket rows, so it counts 0.
  EXPECT_EQ(j["files"][1]["rows"], 0);
  EXPECT_TRUE(fs::exists(j["files"][0]["path"].get<std::string>()));
  EXPECT_TRUE(r.out.starts_with("{\n \"dest\": \"notion\",\n")) << r.out;
  // The byte is read as unsigned on purpose: as a signed char, 0xC3 would be -61 and pass the
  // comparison.
  for (unsigned char ch : r.out) EXPECT_LT(ch, 0x80);
}

// Home and configuration point into one fresh folder and VEKRA_DOWNLOADS into another. Without
// --out the export must land under the first and leave the second empty.
TEST(ExportCommand, DefaultFolderIgnoresTheDownloadsVariable) {
  const fs::path run = small_crawl("export-cmd-dl");
  const fs::path home = vekra_test::fresh_dir("export-cmd-home");
  const fs::path elsewhere = vekra_test::fresh_dir("export-cmd-elsewhere");
  const auto r = engine(
      {run.string(), "notion"},
      {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / "cfg").string()}, {"VEKRA_DOWNLOADS", elsewhere.string()}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  const Json j = core::json::parse(r.out);
  EXPECT_TRUE(j["files"][0]["path"].get<std::string>().starts_with(home.string())) << r.out;
}

// After a crawl of the sample site, the Asana export as a user asks for it:
// every file's rows as python3's csv module reads them.
TEST(ExportCommand, AsanaFilesOfASampleCrawl) {
  // The sample site is loaded into memory, keyed by path relative to its root with forward
  // slashes, and served by the farm for the crawl.
  vekra_test::farm::FarmOptions fo;
  const fs::path sample = vekra_test::source_dir() / "tests/sites/sample";
  for (const auto& e : fs::recursive_directory_iterator(sample))
    if (e.is_regular_file())
      fo.site_files[fs::relative(e.path(), sample).generic_string()] = core::fs::read_file(e.path());
  vekra_test::farm::Farm farm(vekra_test::fresh_dir("export-farm"), fo);
  const fs::path run = vekra_test::crawl_farm_site(farm, farm.https_url("site.test"), "export-sample");
  // Stops here if the crawl gave no folder, because the checks below would then fail for the wrong
  // reason.
  ASSERT_FALSE(run.empty());
  const fs::path out = vekra_test::fresh_dir("export-sample-out");
  const auto r = engine({run.string(), "asana", "--out", out.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const Json j = core::json::parse(r.out);
  ASSERT_FALSE(j["files"].empty());
  long long total = 0;
  for (const auto& f : j["files"]) {
    const std::string path = f["path"];
    EXPECT_EQ(fs::path(path).parent_path(), out);
    core::process::Options o;
    // A second CSV reader checks the reported count. newline='' leaves line breaks inside quoted
    // cells to the csv module, utf-8-sig drops a byte-order mark, and one row is taken off for the
    // header. Files other than CSV must report 0 rows.
    o.argv = {"/usr/bin/python3", "-c",
              "import csv, sys\n"
              "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')))\n"
              "print(len(rows) - 1 if sys.argv[1].endswith('.csv') else 0)",
              path};
    const auto py = core::process::run(o);
    ASSERT_EQ(py.code, 0) << py.err;
    EXPECT_EQ(core::text::strip(py.out), std::to_string(f["rows"].get<long long>())) << path;
    total += f["rows"].get<long long>();
  }
  EXPECT_EQ(j["rows"], total);
  // Without this, an export with no rows at all would pass the sums above as 0 equals 0.
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace vekra_export
