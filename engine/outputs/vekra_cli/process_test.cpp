// The `vekra` tool run over the real engine on crawl folders made here: a
// damaged crawl database told in one sentence naming its file by every view
// and marked by sites, and the folders the tool uses when the person sets
// none (the user's data folder, nothing made by a read).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/regex.h"
#include "core/text.h"
#include "tests/support/crawl_folders.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/tables.h"

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

core::process::Result vekra(const std::vector<std::string>& args, const Env& env) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_cli"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = {{"VEKRA_RUNS", std::nullopt},
           {"VEKRA_DATA", std::nullopt},
           {"XDG_DATA_HOME", std::nullopt},
           {"VEKRA_SECRETS_FILE", "1"},
           {"VEKRA_NO_CHAT", "1"}};
  for (const auto& [k, v] : env) o.env[k] = v;
  o.timeout = 120;
  return core::process::run(o);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every view of a crawl whose database was cut short, overwritten with other
// bytes or emptied ends with one sentence naming the file, never with the
// driver's exception name; sites lists the crawl as damaged with the same
// sentence.
TEST(CliProcess, ADamagedCrawlDatabaseIsOneSentenceNamingItsFile) {
  const fs::path root = vekra_test::fresh_dir("cli-damaged");
  const fs::path runs = root / "runs", data = root / "data";
  for (const auto& d : vekra_test::db_damages()) {
    vekra_test::preset(runs, d.name, vekra_test::Preset::Done, "shop.test", 1700000000);
    vekra_test::CrawlFolder(runs, d.name).pages("https://shop.test/more/", 400).close();
    d.harm(runs / d.name / "crawl.sqlite");
  }
  const Env env = {{"VEKRA_RUNS", runs.string()}, {"VEKRA_DATA", data.string()}};
  for (const auto& d : vekra_test::db_damages()) {
    const std::string sentence = "vekra: The crawl database " + (runs / d.name / "crawl.sqlite").string() +
                                 " is damaged (" + d.why +
                                 "): crawl the site again, or put back a copy of its crawl folder.\n";
    for (const std::vector<std::string>& view : {std::vector<std::string>{"pages", d.name},
                                                 {"findings", d.name},
                                                 {"tickets", d.name},
                                                 {"export", d.name, "pages", "--format", "csv"}}) {
      SCOPED_TRACE(std::string(d.name) + " " + view[0]);
      const auto r = vekra(view, env);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, sentence);
      EXPECT_EQ(r.out, "");
    }
    SCOPED_TRACE(std::string(d.name) + " sites");
    const auto sites = vekra({"sites"}, env);
    EXPECT_EQ(sites.code, 0) << sites.err;
    // The words of SQLite's own check may differ from those of a read.
    EXPECT_TRUE(has(sites.out, "\nThe crawl database " + (runs / d.name / "crawl.sqlite").string() + " is damaged ("))
        << sites.out;
    EXPECT_TRUE(has(sites.out, "damaged: its database cannot be read")) << sites.out;
    EXPECT_FALSE(has(sites.out, "not run")) << sites.out;
  }
}

// An export the import cannot read ends `vekra import` with the import's
// one sentence naming the file, once, as the tool's other refusals read,
// and exit 1: not the job's relayed lines, nor the module's and the job's
// own words around it. Nothing is kept of it in the crawls folder.
TEST(CliProcess, AnExportThatCannotBeReadIsOneSentence) {
  const fs::path root = vekra_test::fresh_dir("cli-import-unreadable");
  const fs::path runs = root / "runs", data = root / "data";
  fs::create_directories(runs);
  struct Case {
    const char* name;
    const char* tool;
    const char* file;
    std::string content;
    std::string says;  // after "cannot import FILE"
  } cases[] = {
      {"not UTF-8", "sitebulb", "latin.csv", "URL,Title\nhttps://site.test/,caf\xE9\n",
       ": latin.csv is not UTF-8 text: export it again as CSV (UTF-8)"},
      {"no URL column", "sitebulb", "nourl.csv", "Address,Title\nhttps://site.test/,a\nhttps://site.test/b,b\n",
       ": it has no 'Url' column, so it is not the sitebulb export Vekra reads"},
      {"JSON not UTF-8", "siteone", "latin.json", "{\"results\": [\"caf\xE9\"]}", ": latin.json is not UTF-8 text"},
  };
  const Env env = {{"VEKRA_RUNS", runs.string()}, {"VEKRA_DATA", data.string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root / c.file;
    core::fs::write_atomic(file, c.content);
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"import", c.tool, file.string(), "--no-grade"};
      if (json) args.push_back("--json");
      const auto r = vekra(args, env);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_EQ(r.out, "");
      // The step the job was at, then the sentence alone.
      const auto lines = core::text::splitlines(r.err);
      ASSERT_EQ(lines.size(), 2u) << r.err;
      EXPECT_TRUE(lines[0].starts_with("Step 1 of ")) << r.err;
      EXPECT_TRUE(lines[1].starts_with("vekra: cannot import " + file.string() + c.says)) << r.err;
      EXPECT_EQ(r.err.find("stopped"), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(fs::is_empty(runs));
}

// An export path that is no regular file is named by what it is there,
// never "no such file" for a device, a pipe or a folder, and a --site that
// is no address is a usage error (exit 2) said before anything is read.
TEST(CliProcess, AnImportOfNoFileIsNamedByWhatIsThere) {
  const fs::path root = vekra_test::fresh_dir("cli-import-nofile");
  const fs::path runs = root / "runs", data = root / "data";
  fs::create_directories(runs);
  const fs::path fifo = root / "export.fifo", folder = root / "exports", missing = root / "missing.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(folder);
  const std::string device = ": it is not a regular file (a device, a pipe or a socket): name the export file itself";
  struct Case {
    const char* name;
    std::string path;
    std::string said;
  } cases[] = {
      {"a device", "/dev/zero", "cannot import /dev/zero" + device},
      {"a FIFO", fifo.string(), "cannot import " + fifo.string() + device},
      {"a folder", folder.string(),
       "cannot import " + folder.string() +
           ": it is a folder, not a file: name the export "
           "file in it"},
      {"nothing", missing.string(), "no such file: " + missing.string()},
  };
  const Env env = {{"VEKRA_RUNS", runs.string()}, {"VEKRA_DATA", data.string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = vekra({"import", "sitebulb", c.path, "--no-grade"}, env);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "vekra: " + c.said + "\n");
    EXPECT_EQ(r.out, "");
  }
  const fs::path csv = root / "urls.csv";
  core::fs::write_atomic(csv, "Url,Title\nhttps://site.test/,a\n");
  const auto r = vekra({"import", "sitebulb", csv.string(), "--site", "javascript:alert(1)"}, env);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_TRUE(
      r.err.ends_with("error: argument --site: not an http or https address with a host: "
                      "'javascript:alert(1)'\n"))
      << r.err;
  EXPECT_FALSE(has(r.err, "STEP") || has(r.err, "vekra_import")) << r.err;
  EXPECT_TRUE(fs::is_empty(runs));
}

// A crawl whose standard error is closed or full still ends as its crawl
// does (here a start URL that refuses: exit 5), and leaves no file of its
// own half written.
TEST(CliProcess, ACrawlWithNoPlaceForItsMessagesEndsAsItsCrawl) {
  const fs::path root = vekra_test::fresh_dir("cli-no-stderr");
  for (const char* how : {"2>&-", "2>/dev/full"}) {
    SCOPED_TRACE(how);
    const fs::path runs = root / (std::string("runs") + (how[2] == '&' ? "-closed" : "-full"));
    core::process::Options o;
    o.argv = {"/bin/sh", "-c", std::string("exec \"$0\" vekra_cli crawl http://127.0.0.1:9/ ") + how,
              vekra_test::engine_bin()};
    o.env = {{"VEKRA_RUNS", runs.string()},
             {"VEKRA_DATA", (root / "data").string()},
             {"VEKRA_SECRETS_FILE", "1"},
             {"VEKRA_NO_CHAT", "1"}};
    o.timeout = 120;
    const auto r = core::process::run(o);
    EXPECT_EQ(r.code, 5) << r.out << r.err;
    std::error_code ec;
    for (const auto& f : fs::recursive_directory_iterator(runs, ec))
      EXPECT_FALSE(f.path().string().ends_with(".tmp")) << f.path();
  }
}

// The checks of a crawl in each of their states: never begun (the crawl
// ended before them), begun and ended on the way (their process killed: the
// mark of the step that began stays, and a read rolls back what they had
// not committed, so no check of theirs is stored), and finished. findings
// and tickets tell the first two apart, the second with both ways on, and
// sites marks each; none of them calls such a crawl damaged or bids
// crawling it again, and the finished crawl's views read.
TEST(CliProcess, TheChecksNeverBegunEndedOnTheWayOrFinished) {
  const fs::path root = vekra_test::fresh_dir("cli-checks-states");
  const fs::path runs = root / "runs", data = root / "data";
  struct Case {
    const char* run;
    const char* host;
    const char* failed_step;  // the mark of the step that began, or none
    int stored;               // the checks' tables: 0 none, 1 made and empty, 2 with a check's result
    std::string refusal;      // what findings and tickets say, before ", then list its VIEW again"; "" reads
                              // (a crawl's name is left out: it holds the start's time in the local zone)
    const char* flag;         // the Flags column of sites
  } cases[] = {
      {"unchecked", "a.test", nullptr, 0,
       "vekra: The checks did not run on Vekra crawl of NAME (it ended before them): run them with Run the Checks on "
       "the crawl in Vekra",
       "not run"},
      {"killed", "b.test", "checks", 1,
       "vekra: The checks did not finish (they failed or were ended), so the crawl's flags and tickets are not all "
       "there: `vekra resume killed` (or Run the Checks in the window) runs the checks again",
       "not finished"},
      {"checked", "c.test", nullptr, 2, "", "0"},
      // A run of the checks killed after an earlier one finished: the
      // rollback puts the earlier run's results back, its mark stays.
      {"rerun", "d.test", "checks", 2, "", "0 (not finished)"},
  };
  for (const auto& c : cases) {
    vekra_test::preset(runs, c.run, vekra_test::Preset::Done, c.host, 1700000000);
    vekra_test::CrawlFolder f(runs, c.run);
    if (c.failed_step) f.set("failed_step", c.failed_step);
    if (c.stored > 0) f.exec(std::string(vekra_crawldb::CHECKS_SCHEMA));
    if (c.stored > 1) {
      f.exec(std::string(vekra_crawldb::TICKETS_SCHEMA));
      f.exec("INSERT INTO checks_run(check_id, title, pages_judged, findings) VALUES('AA-001', 'A check', 3, 0)");
    }
    f.close();
  }
  const Env env = {{"VEKRA_RUNS", runs.string()}, {"VEKRA_DATA", data.string()}};
  for (const auto& c : cases)
    for (const std::string view : {"findings", "tickets"}) {
      SCOPED_TRACE(std::string(c.run) + " " + view);
      const auto r = vekra({view, c.run}, env);
      const bool held = c.failed_step && c.stored > 1;
      if (held && view == "tickets") {
        // The tickets stored are not those of the flags held.
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "vekra: The checks did not finish (they failed or were ended), so the crawl's flags and "
                         "tickets are not all there: `vekra resume rerun` (or Run the Checks in the window) runs the "
                         "checks again, then list its tickets again\n");
        continue;
      }
      if (c.refusal.empty()) {
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(has(r.out, "0 shown of 0 " + view)) << r.out;
        // Findings listed though the checks did not finish say so, and what
        // they are, in every format.
        const std::string note =
            held ? "vekra: The checks did not finish (they failed or were ended), so the findings shown are those the "
                   "crawl's database holds, an earlier run's or a part, not all of its flags: `vekra resume rerun` (or "
                   "Run the Checks in the window) runs the checks again.\n"
                 : "";
        EXPECT_EQ(r.err, note);
        if (view == "findings") {
          const auto csv = vekra({view, c.run, "--format", "csv"}, env);
          EXPECT_EQ(csv.code, 0) << csv.err;
          EXPECT_EQ(csv.err, note);
        }
        continue;
      }
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      const auto named = [](const std::string& said) {
        static const core::regex::Regex crawl_name("crawl of [A-Z][a-z]+ [0-9]+ at [0-9:]+ [AP]M ");
        return crawl_name.sub(said, "crawl of NAME ");
      };
      EXPECT_EQ(named(r.err), c.refusal + ", then list its " + view + " again\n");
    }
  const auto sites = vekra({"sites"}, env);
  EXPECT_EQ(sites.code, 0) << sites.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.run) + " sites");
    const auto row = sites.out.find("\n" + std::string(c.run) + " ");
    ASSERT_NE(row, std::string::npos) << sites.out;
    const std::string line = sites.out.substr(row + 1, sites.out.find('\n', row + 1) - row - 1);
    EXPECT_TRUE(has(line, std::string("  ") + c.flag + "  ")) << line;
  }
  EXPECT_TRUE(has(sites.out,
                  "\nFlags \"not finished\": the checks did not finish on killed; `vekra resume killed` "
                  "(or Run the Checks in the window) runs the checks again.\n"))
      << sites.out;
  EXPECT_TRUE(has(sites.out,
                  "\nFlags \"not finished\": the checks did not finish on rerun; `vekra resume rerun` "
                  "(or Run the Checks in the window) runs the checks again.\n"))
      << sites.out;
  EXPECT_TRUE(has(sites.out, "\nFlags \"not run\": the checks did not run on that crawl")) << sites.out;
  for (const char* harmful : {"damaged", "crawl the site again", "put back a copy"})
    EXPECT_FALSE(has(sites.out, harmful)) << sites.out;
}

// With neither VEKRA_RUNS nor VEKRA_DATA the crawls are the desktop's, in
// the user's data folder: a read finds none there and makes nothing, not
// even beside the program. Without HOME, or with a crawls folder that is a
// file, a sentence says what to set.
TEST(CliProcess, TheFoldersOfAPersonsCommand) {
  const fs::path home = vekra_test::fresh_dir("cli-home");
  const fs::path beside = fs::path(vekra_test::engine_bin()).parent_path().parent_path() / "runs";
  const bool was_beside = fs::exists(beside);
  for (const char* read : {"sites", "pages"}) {
    SCOPED_TRACE(read);
    const auto r = vekra(read == std::string("sites") ? std::vector<std::string>{"sites"}
                                                      : std::vector<std::string>{"pages", "shop.test"},
                         {{"HOME", home.string()}});
    if (read == std::string("sites")) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, "No crawls on this machine yet: vekra crawl https://example.com/\n");
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, "vekra: no crawl or site named shop.test on this machine; `vekra sites` lists them\n");
    }
    EXPECT_TRUE(fs::is_empty(home)) << "a read makes no folder";
    EXPECT_EQ(fs::exists(beside), was_beside) << "nothing beside the program";
  }

  // The desktop's crawls are the tool's.
  const fs::path crawls = home / ".local" / "share" / "Vekra" / "runs";
  vekra_test::preset(crawls, "shop.test-1", vekra_test::Preset::Done, "shop.test", 1700000000);
  const auto listed = vekra({"sites", "--json"}, {{"HOME", home.string()}});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_TRUE(has(listed.out, "\"shop.test-1\"")) << listed.out;

  struct Case {
    const char* name;
    Env env;
    std::string err;
  } cases[] = {
      {"no HOME",
       {{"HOME", std::nullopt}},
       "vekra: HOME or VEKRA_RUNS must be set: the crawls go to the crawls folder in ~/.local/share/Vekra, or to the "
       "folder VEKRA_RUNS names\n"},
      {"VEKRA_RUNS a file",
       {{"VEKRA_RUNS", (home / ".local" / "share" / "Vekra" / "runs" / "shop.test-1" / "crawl.sqlite").string()}},
       "vekra: the crawls folder " +
           (home / ".local" / "share" / "Vekra" / "runs" / "shop.test-1" / "crawl.sqlite").string() +
           " (VEKRA_RUNS) is a file, not a folder: set VEKRA_RUNS to a folder\n"},
  };
  for (const auto& c : cases)
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"sites"}, {"crawl", "http://127.0.0.1:9/"}}) {
      SCOPED_TRACE(std::string(c.name) + " " + command[0]);
      const auto r = vekra(command, c.env);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    }
  EXPECT_EQ(fs::exists(beside), was_beside);
}

}  // namespace
