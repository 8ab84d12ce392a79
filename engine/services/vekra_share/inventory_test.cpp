// What this computer holds: a crawl folder's files, crawl rows, a site's
// crawls and data files, the properties file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/time.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_share/vekra_share.h"

namespace {

namespace fs = std::filesystem;
using namespace vekra_share;

// Creates the parent folders, so a test can name a deep path directly. The default text is one
// byte, which makes expected sizes easy to count.
void put(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  core::fs::write_atomic(p, text);
}

std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(root).generic_string());
  return out;
}

// A crawl folder as a crawl and the tools around it leave it.
fs::path inventory_folder(const fs::path& base) {
  const fs::path run = base / "run";
  // Mixes names to keep with each kind to drop: temporary and database side files, hidden names,
  // and job.json and files.json. Several are repeated inside A to show which rules hold below the
  // root.
  for (const char* f : {"crawl.sqlite",
                        "crawl.sqlite-wal",
                        "crawl.sqlite-shm",
                        "crawl.sqlite-journal",
                        "x.tmp",
                        "y.sync.tmp",
                        "z.part",
                        ".hidden",
                        "job.json",
                        "files.json",
                        "bodies.zst",
                        "bodies.index",
                        "dict.zst",
                        "B",
                        "a",
                        "A/f",
                        "A/job.json",
                        "A/bodies.zst",
                        ".dot/inner",
                        "sub/.deep/inner"})
    put(run / f);
  // Lies beside the run, not in it, so t could appear in a listing only if the walk followed
  // link-to-folder.
  put(base / "outside/t");
  fs::create_symlink(run / "a", run / "link-to-file");
  fs::create_symlink(base / "outside", run / "link-to-folder");
  return run;
}

TEST(ShareInventory, FilesOf) {
  const fs::path base = vekra_test::fresh_dir("share-files");
  const fs::path run = inventory_folder(base);
  // Capital B sorts before a because bytes are compared, and the root's files come before those of
  // A. The folder sub holds only a hidden folder, so it adds nothing.
  EXPECT_EQ(relative(files_of(run), run),
            (std::vector<std::string>{"B", "a", "bodies.index", "bodies.zst", "crawl.sqlite", "dict.zst",
                                      "A/bodies.zst", "A/f"}));
  // Three of the eight files go: bodies.index, bodies.zst and dict.zst in the root. A/bodies.zst
  // stays because that rule holds in the root only.
  EXPECT_EQ(relative(files_of(run, false), run),
            (std::vector<std::string>{"B", "a", "crawl.sqlite", "A/bodies.zst", "A/f"}));
  // A root that is itself a link is listed through it.
  fs::create_symlink(run, base / "root-link");
  EXPECT_EQ(files_of(base / "root-link", false).size(), 5u);
  // A root that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(files_of(base / "missing").empty());
  EXPECT_EQ(size({}), 0u);
  EXPECT_EQ(size({run / "B", run / "gone"}), 1u) << "a file gone before it is sized counts 0";
}

TEST(ShareInventory, CrawlRowsAndRunsOfAHost) {
  const fs::path base = vekra_test::fresh_dir("share-rows");
  const fs::path runs = base / "runs";
  // crawl_row and runs_of_host find their crawls through these folders, so they must be set before
  // either is called.
  set_folders({runs, base / "data"});
  // Builds a run folder with a crawl database. Without a started value no started_at is set, and
  // the row then falls back to 0.
  auto crawl = [&](const std::string& name, const std::string& start, std::optional<std::string> started) {
    fs::create_directories(runs / name);
    vekra_test::CrawlFixture f(runs / name, start);
    if (started) f.setting("started_at", *started);
    f.finish();
  };
  // The www and the capital letter check that a start address is reduced to the host site.test.
  // The .5 has an exact double value, so the row can be compared with EXPECT_EQ.
  crawl("site.test-1", "https://www.Site.test/", "1766900000.5");
  crawl("site.test-2", "https://site.test/a", "soon");  // no number: counts 0
  crawl("other-1", "https://other.test/", std::nullopt);
  // This and .dot have a matching start address, so only their names can keep them out of the
  // list.
  crawl("_hidden", "https://site.test/", std::nullopt);
  crawl(".dot", "https://site.test/", std::nullopt);
  crawl("with space", "https://site.test/", std::nullopt);
  put(runs / "site.test-1" / "ledger.json", "{}");
  put(runs / "site.test-1" / "bodies.zst", "12345");
  // The process id is this test's own and the start lies one second back, so the job counts as
  // alive while the test runs.
  put(runs / "site.test-2" / "job.json",
      "{\"pid\": " + std::to_string(getpid()) + ", \"started\": " + std::to_string(core::time::now() - 1) + "}");
  fs::create_directories(runs / "empty-folder");

  // "with space" is listed here, yet crawl_row refuses the same name further down: the two apply
  // different name rules.
  EXPECT_EQ(runs_of_host("site.test"), (std::vector<std::string>{"site.test-1", "site.test-2", "with space"}));
  EXPECT_EQ(runs_of_host("other.test"), (std::vector<std::string>{"other-1"}));

  const auto row = crawl_row("site.test-1");
  EXPECT_EQ(row["host"], "site.test");
  EXPECT_EQ(row["start"], "https://www.Site.test/");
  EXPECT_EQ(row["started_at"], 1766900000.5);
  // The five bytes of "12345" in bodies.zst, the only file here that counts as a body.
  EXPECT_EQ(row["bodies_bytes"], 5);
  EXPECT_EQ(row["files"], 3);  // crawl.sqlite, ledger.json, bodies.zst
  EXPECT_EQ(row["busy"], "");
  std::vector<std::string> keys;
  for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
  // The order of the keys is part of what is checked, not just their presence.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"run", "host", "start", "started_at", "bytes", "bodies_bytes", "files", "busy"}));
  // This crawl has no ledger.json either, so the result also shows that running wins over not
  // finished.
  EXPECT_EQ(crawl_row("site.test-2")["busy"], "Running Now");
  EXPECT_EQ(crawl_row("site.test-2")["started_at"], 0.0);
  EXPECT_EQ(crawl_row("other-1")["busy"], "Not Finished");
  EXPECT_EQ(crawl_row("other-1")["started_at"], 0.0);
  // .dot and "with space" do hold a database and fail by name alone; empty-folder has a good name
  // but no database.
  for (const char* missing : {"", ".dot", "with space", "empty-folder", "nowhere", "a/b"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(core::json::dumps(crawl_row(missing)),
              core::json::dumps(core::Json{{"run", missing}, {"missing", true}, {"busy", "Not on This Computer"}}));
  }
  EXPECT_EQ(crawl_row(std::string(161, 'a'))["missing"], true);
  // With no runs folder at all the answer is an empty list.
  set_folders({base / "nowhere", base / "data"});
  EXPECT_TRUE(runs_of_host("site.test").empty());
}

TEST(ShareInventory, DataFilesAndProjects) {
  const fs::path base = vekra_test::fresh_dir("share-data");
  const fs::path data = base / "data";
  set_folders({base / "runs", data});
  // b.json is expected before a/c.json, since files come before subfolders whatever their names.
  put(data / "gsc/h.test/b.json");
  put(data / "gsc/h.test/a/c.json");
  put(data / "gsc/h.test.json", "12");
  put(data / "plans/h.test.json");
  // A hidden file alone gives no entry, so market is absent from the expected list.
  put(data / "market/h.test/.x");
  put(base / "elsewhere.json", "linked");
  fs::create_directories(data / "cwv");
  // A host's own file may be a link: it is listed under its place in cwv, not under its target.
  fs::create_symlink(base / "elsewhere.json", data / "cwv/h.test.json");
  put(data / "gsc/other.test.json");
  std::vector<std::string> got;
  for (const auto& d : data_files("h.test")) got.push_back(d.area + " " + d.member);
  // The areas appear in the order plans, cwv, gsc, which is not alphabetical: it follows AREAS.
  EXPECT_EQ(got, (std::vector<std::string>{"plans data/plans/h.test.json", "cwv data/cwv/h.test.json",
                                           "gsc data/gsc/h.test.json", "gsc data/gsc/h.test/b.json",
                                           "gsc data/gsc/h.test/a/c.json"}));

  // No settings file was put in this data folder, so these are the values that loading gives
  // without one.
  EXPECT_EQ(core::json::dumps(crawl_settings()),
            "{\"version\": 1, \"exclude\": [], \"defaults\": {}, \"properties\": {}}");

  struct Case {
    const char* name;
    std::optional<std::string> text;
    const char* json;
  } cases[] = {
      {"missing", std::nullopt, "{}"},
      {"a list", "[1, 2]", "{}"},
      {"cut off", "{\"folders\": [", "{}"},
      {"not UTF-8", "{\"a\": \"\xff\"}", "{}"},
      {"an object", "{\"folders\": [], \"competitors\": {}}", "{\"folders\": [], \"competitors\": {}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the case before, so the missing case really has none. Removing a file
    // that is not there is no error.
    fs::remove(base / "runs/_projects.json");
    if (c.text) put(base / "runs/_projects.json", *c.text);
    EXPECT_EQ(core::json::dumps(projects()), c.json);
  }
}

}  // namespace
