/*
 * Checks how the record of delivered files is kept and read back. The recording tests build a
 * crawl folder under a test runs directory, pass a delivery result to bridge::filed, then parse
 * the folder's files.json and compare it without its times. The listing test skips filed and
 * writes files.json by hand, so it can set the times and damage that bridge::files_of has to cope
 * with. The last test measures bridge::size on a small tree with symbolic links. Real files are
 * made on disk because sizes and the gone flag depend on them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/state/test_support.h"
#include "app/bridge/tools/tools.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// Creates the parent folders first, since an ofstream does not make them. Binary mode keeps the
// byte count equal to the text's length, which the expected sizes rely on. The temporary stream
// closes at the end of the statement, so the file is complete before the next call reads it.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A crawl folder the ledger may write into (it holds a crawl.sqlite).
fs::path crawl(const state_test::Runs& runs, const std::string& name) {
  write(runs.dir / name / "crawl.sqlite", "");
  return runs.dir / name;
}

// Reads the file anew on each call, so a Json taken earlier is a snapshot and must be fetched
// again after another recording.
Json ledger(const fs::path& folder) { return core::json::parse(core::fs::read_file(folder / "files.json")); }

// The stored entries without their time, for comparison.
Json untimed(Json l) {
  // The list is taken by value, so the caller's copy keeps `at` for the later check that the times
  // agree.
  for (auto& e : l) e.erase("at");
  return l;
}

// Feeds one delivery result per case to filed and compares the whole ledger, so an extra or
// missing member fails as well as a wrong one.
TEST(Filed, DeliveryResultsBecomeEntries) {
  state_test::Runs runs;
  const fs::path made = vekra_test::fresh_dir("made");
  write(made / "book.xlsx", "12345");
  // The two files below export hold 2 and 3 bytes, so the folder's expected total is 5, with the
  // nested one counted.
  write(made / "export" / "a.csv", "ab");
  write(made / "export" / "sub" / "b.csv", "abc");
  const std::string book = (made / "book.xlsx").string(), dir = (made / "export").string();
  // An empty `expected` means that no ledger file may appear at all. One case's list is replaced
  // by its position after the table, so a case inserted before it would shift that index.
  struct Case {
    const char* name;
    Json r;
    Json expected;  // entries, without `at`
  } cases[] = {
      {"a local file with its size",
       {{"file", book}},
       Json::array({{{"name", "book.xlsx"},
                     {"where", "here"},
                     {"path", book},
                     {"bytes", 5},
                     {"folder", false},
                     {"kind", "k"},
                     {"label", ""}}})},
      {"path and folder naming one folder give one entry, the folder's total below it",
       {{"path", dir}, {"folder", dir}},
       Json::array({{{"name", "export"},
                     {"where", "here"},
                     {"path", dir},
                     {"bytes", 5},
                     {"folder", true},
                     {"kind", "k"},
                     {"label", ""}}})},
      {"a folder path with a trailing backslash keeps the folder's name",
       {{"folder", dir + "\\"}},
       Json::array({{{"name", "export"},
                     {"where", "here"},
                     {"path", dir + "\\"},
                     {"bytes", 0},
                     {"folder", false},
                     {"kind", "k"},
                     {"label", ""}}})},
      {"gdrive with an empty drive list reads files, with the account; local paths are not recorded; a name "
       "comes from the remote's last slash-separated part",
       {{"to", "gdrive"},
        {"drive", Json::array()},
        {"account", "me@x.test"},
        {"file", book},
        {"files", Json::array({{{"name", "a"}, {"url", "https://d.test/a"}},
                               {{"name", "nothing"}},
                               {{"remote", "Google Drive (me@x.test) \u203a Vekra exports \u203a b"}}})}},
       Json::array({{{"name", "a"},
                     {"where", "gdrive"},
                     {"account", "me@x.test"},
                     {"url", "https://d.test/a"},
                     {"remote", ""},
                     {"kind", "k"},
                     {"label", ""}},
                    {{"name", "Google Drive (me@x.test) \u203a Vekra exports \u203a b"},
                     {"where", "gdrive"},
                     {"account", "me@x.test"},
                     {"url", ""},
                     {"remote", "Google Drive (me@x.test) \u203a Vekra exports \u203a b"},
                     {"kind", "k"},
                     {"label", ""}}})},
      {"files items: a gone path with a url is on Drive, with only a remote on the server",
       {{"to", "sftp://h"},
        {"files", Json::array({{{"path", "/gone/x.csv"}, {"url", "https://d.test/x"}},
                               {{"path", "/gone/y.csv"}, {"remote", "/srv/y.csv"}},
                               {{"path", book}, {"name", "Book"}}})},
        {"sent", Json::array({"/srv/ignored"})}},
       Json::array(
           {{{"name", ""},
             {"where", "gdrive"},
             {"url", "https://d.test/x"},
             {"remote", ""},
             {"kind", "k"},
             {"label", ""}},
            {{"name", "y.csv"}, {"where", "server"}, {"remote", "/srv/y.csv"}, {"kind", "k"}, {"label", ""}},
            {{"name", "Book"}, {"where", "here"}, {"path", book}, {"bytes", 5}, {"kind", "k"}, {"label", ""}}})},
      {"sent counts only when to is server; a repeated key is kept once",
       {{"to", "server"}, {"sent", Json::array({"/srv/Vekra exports/a.csv", "/srv/Vekra exports/a.csv"})}},
       Json::array({{{"name", "a.csv"},
                     {"where", "server"},
                     {"remote", "/srv/Vekra exports/a.csv"},
                     {"kind", "k"},
                     {"label", ""}}})},
  };
  // The backslash case: on this system a backslash is part of the name, so
  // the path names nothing and nothing is recorded from it.
  cases[2].expected = Json::array();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path f = crawl(runs, "site-1");
    // Without this the entries of earlier cases would still be in the ledger and the comparison
    // with one case's list would fail.
    fs::remove(f / "files.json");
    // The result must come back unchanged. The run is given as elsewhere/site-1 while the ledger
    // is looked for in the runs folder's site-1, so the leading part of the path must not matter.
    EXPECT_EQ(bridge::filed({"elsewhere/site-1"}, "k", c.r), c.r);
    if (c.expected.empty()) {
      EXPECT_FALSE(fs::exists(f / "files.json"));
      continue;
    }
    const Json l = ledger(f);
    EXPECT_EQ(untimed(l), c.expected);
    // Entries made by one call share one time, so every entry is held against the first.
    for (const auto& e : l) EXPECT_EQ(e["at"], l[0]["at"]);
  }
}

// Covers the limit, the move of a repeated file, a damaged ledger and results that record nothing,
// in that order on one ledger; each step builds on what the one before left.
TEST(Filed, KeepsOneEntryPerFileAndAtMostThreeHundred) {
  state_test::Runs runs;
  const fs::path f = crawl(runs, "site-2");
  // This makes a folder that exists but holds no crawl.sqlite. It is named in the same call as
  // site-2, so the test also shows that skipping it does not stop the other run from being
  // recorded.
  write(runs.dir / "nodb" / "x", "");
  // The numbers 0 to 300 make 301 different entries, one more than the ledger may hold. Dropping
  // /r/0 leaves /r/1 to /r/300.
  for (int i = 0; i < 301; ++i)
    bridge::filed({"site-2", "nodb"}, "all",
                  Json{{"to", "server"}, {"sent", Json::array({"/r/" + std::to_string(i)})}});
  Json l = ledger(f);
  // A fatal check, because the lines below index into the list.
  ASSERT_EQ(l.size(), bridge::FILES_MAX);
  EXPECT_EQ(l[0]["remote"], "/r/1");  // the first went first
  EXPECT_FALSE(fs::exists(runs.dir / "nodb" / "files.json"));
  // Recording a file again moves it to the end.
  bridge::filed({"site-2"}, "pdf", Json{{"to", "server"}, {"sent", Json::array({"/r/5"})}});
  l = ledger(f);
  EXPECT_EQ(l.size(), bridge::FILES_MAX);
  EXPECT_EQ(l.back()["remote"], "/r/5");
  EXPECT_EQ(l.back()["kind"], "pdf");
  // The size alone would not reveal a duplicate: a second /r/5 could push out the oldest entry and
  // still leave 300. Counting the matches shows that the earlier entry was taken out.
  int fives = 0;
  for (const auto& e : l) fives += e["remote"] == "/r/5";
  EXPECT_EQ(fives, 1);
  // A damaged ledger is replaced by the new entries; the file is written
  // with one space per level and non-ASCII as itself.
  write(f / "files.json", "{broken");
  bridge::filed({"site-2"}, "all", Json{{"to", "server"}, {"sent", Json::array({"/r/caf\u00e9"})}});
  const std::string text = core::fs::read_file(f / "files.json");
  // The list's items sit at one space and their members at two, hence the two spaces before the
  // name. The name itself is the last part of the remote path.
  EXPECT_NE(text.find("\n  \"name\": \"caf\u00e9\""), std::string::npos) << text;
  EXPECT_EQ(ledger(f).size(), 1u);
  // A result with nothing recordable leaves the ledger as it is, and a
  // result that is no record fails nothing.
  bridge::filed({"site-2"}, "all", Json{{"path", "/no/such/file"}});
  bridge::filed({"site-2"}, "all", Json{{"files", Json::array({1, 2})}});
  // Compares the file's text, not the parsed entries, so a rewrite with a different time or layout
  // would show too.
  EXPECT_EQ(core::fs::read_file(f / "files.json"), text);
}

// Each recording adds to the same file, so two that read the same old content would lose one of
// the entries. Eight threads with ten different names each must leave 80, which is well under the
// limit, so a lower count cannot come from trimming.
TEST(Filed, RecordersAtOnceKeepEveryEntry) {
  state_test::Runs runs;
  const fs::path f = crawl(runs, "site-3");
  std::vector<std::thread> recorders;
  for (int t = 0; t < 8; ++t)
    recorders.emplace_back([t] {
      for (int i = 0; i < 10; ++i)
        bridge::filed(
            {"site-3"}, "all",
            Json{{"to", "server"}, {"sent", Json::array({"/r/" + std::to_string(t) + "-" + std::to_string(i)})}});
    });
  // The ledger is read after all threads are joined; a std::thread destroyed while still joinable
  // would also end the program.
  for (auto& r : recorders) r.join();
  EXPECT_EQ(ledger(f).size(), 80u);
}

// The folders here get a files.json and no crawl.sqlite, so listing must work from the ledgers and
// the crawl records passed in.
TEST(FilesOf, ListsASitesFilesNewestFirst) {
  state_test::Runs runs;
  const fs::path made = vekra_test::fresh_dir("made-of");
  write(made / "kept.csv", "x");
  // Leaves `path` out when none is given, which makes an entry that has no local file to look for
  // and so must not be marked gone.
  auto entry = [](const std::string& name, const std::string& where, double at, const std::string& path = "") {
    Json e{{"name", name}, {"where", where}};
    if (!path.empty()) e["path"] = path;
    e["at"] = at;
    return e;
  };
  // Together with a-2 the times are 10, 30, 0 and 20, so the expected order 30, 20, 10, 0 mixes
  // entries from two crawls. The file deleted.csv is never created, which makes its entry gone,
  // and the plain string must be passed over.
  write(runs.dir / "a-1" / "files.json",
        core::json::dumps(Json::array({entry("old", "here", 10, (made / "kept.csv").string()),
                                       entry("gone", "here", 30, (made / "deleted.csv").string()),
                                       entry("drive", "gdrive", 0), Json("not a record")})));
  write(runs.dir / "a-2" / "files.json", core::json::dumps(Json::array({entry("new", "server", 20)})));
  // Broken JSON here and a valid object in a-4 must both add no files and must not stop the
  // listing of the other crawls.
  write(runs.dir / "a-3" / "files.json", "{broken");
  write(runs.dir / "a-4" / "files.json", R"({"valid": "but no list"})");
  // Its time of 50 is the newest of all, so it would come first if the host were not compared.
  write(runs.dir / "b-1" / "files.json", core::json::dumps(Json::array({entry("other", "here", 50)})));
  // The a-5 crawl has no ledger at all, and a-2 has no started_at, which must come out as null.
  const std::vector<Json> crawls = {
      {{"run", "a-1"}, {"host", "www.site.test"}, {"label", ""}, {"started_at", 1.5}},
      {{"run", "a-2"}, {"host", "site.test"}, {"label", "Second"}},
      {{"run", "a-3"}, {"host", "site.test"}, {"label", ""}, {"started_at", 3}},
      {{"run", "a-4"}, {"host", "site.test"}, {"label", ""}, {"started_at", 4}},
      {{"run", "a-5"}, {"host", "site.test"}, {"label", ""}, {"started_at", 5}},
      {{"run", "b-1"}, {"host", "other.test"}, {"label", ""}, {"started_at", 6}},
  };
  const Json a = bridge::files_of("  WWW.Site.Test ", crawls);
  EXPECT_EQ(a["host"], "site.test");
  std::vector<std::string> names;
  for (const auto& e : a["files"]) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"gone", "new", "old", "drive"}));
  EXPECT_EQ(a["files"][0]["gone"], true);
  EXPECT_EQ(a["files"][1]["gone"], false);
  // The label names the crawl when there is one; with an empty label the run's name stands in, as
  // for a-1 below.
  EXPECT_EQ(a["files"][1]["crawl"], "Second");
  EXPECT_EQ(a["files"][1]["started_at"], nullptr);
  EXPECT_EQ(a["files"][2]["gone"], false);
  EXPECT_EQ(a["files"][2]["crawl"], "a-1");
  EXPECT_EQ(a["files"][2]["started_at"], 1.5);
  EXPECT_EQ(a["files"][3]["gone"], false);
  const Json none = bridge::files_of("", crawls);
  EXPECT_EQ(none, (Json{{"host", ""}, {"files", Json::array()}}));
}

TEST(Size, CountsFilesBelowAFolder) {
  const fs::path d = vekra_test::fresh_dir("size");
  write(d / "a", "123");
  write(d / "s" / "b", "4567");
  // The linked folder must not be entered. The total is 3 for a, 4 for b and 3 for alink, which is
  // 10; following this link would count b and alink again and give 17.
  fs::create_directory_symlink(d / "s", d / "link");
  // A link to a file counts with the size of its target, 3 bytes here, both when asked for
  // directly and inside the folder's total.
  fs::create_symlink(d / "a", d / "s" / "alink");
  EXPECT_EQ(bridge::size((d / "a").string()), 3);
  EXPECT_EQ(bridge::size((d / "s" / "alink").string()), 3);
  EXPECT_EQ(bridge::size(d.string()), 3 + 4 + 3);
  EXPECT_EQ(bridge::size((d / "missing").string()), 0);
}

}  // namespace
