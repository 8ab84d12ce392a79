#include <gtest/gtest.h>
#include <unistd.h>

#include "app/bridge/base/names.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/process.h"
#include "core/sqlite.h"

namespace {

using core::Json;
using namespace orch_test;

TEST(CrawlJob, FolderNamesHoldOnlyRunNameCharacters) {
  struct Case {
    const char* host;
    const char* want;
  } cases[] = {{"shop.example.com", "shop-20240101-0101"},
               {"localhost:8080", "localhost_8080-20240101-0101"},
               {"[::1]:8080", "1__8080-20240101-0101"},
               {"127.0.0.1:5000", "127-20240101-0101"},
               {"", "site-20240101-0101"}};
  for (const auto& c : cases) {
    std::string name = bridge::run_base(c.host, "20240101-0101");
    EXPECT_EQ(name, c.want) << c.host;
    EXPECT_TRUE(bridge::valid_run_name(name)) << name;
  }
}

TEST(CrawlJob, CrawlerArgumentsAndStepTexts) {
  bridge::CrawlOptions a;
  a.url = "https://e.com/";
  // With no earlier run to compare with, --compare is left out, but --max is passed even at 0,
  // which the step text calls the full site.
  EXPECT_EQ(bridge::crawler_args(a, "/runs/e-1", 3.0, std::nullopt),
            (std::vector<std::string>{"https://e.com/", "/runs/e-1", "--rps", "3.0", "--max", "0", "--agent", "vekrabot"}));
  EXPECT_EQ(bridge::scope_text(a), "full site");
  a.max = 10000;
  EXPECT_EQ(bridge::scope_text(a), "up to 10,000 URLs");
  // The limit of 10000 is still set here: sections take precedence over it in the text, and a
  // sample takes precedence over both. The argument list below still carries all three.
  a.sections = "/blog/,/shop/";
  EXPECT_EQ(bridge::scope_text(a), "only /blog/ and /shop/");
  a.sample = 5;
  EXPECT_EQ(bridge::scope_text(a), "a sample of 5 HTML pages of each page group");
  // An agent other than the default brings --ua with it, even when its text is empty as here.
  a.agent = "custom";
  a.only_list = "/l.txt";
  a.list_title = true;
  a.seeds_title = true;  // without seeds: not passed
  a.exclude = {"/a", "/b"};
  a.sitemap_fallback = std::vector<std::string>{"/s.xml"};
  a.max_depth = -2;
  a.order = "depth";
  EXPECT_EQ(bridge::crawler_args(a, "/r", 50.0, "/runs/prev"),
            (std::vector<std::string>{"https://e.com/", "/r", "--rps", "50.0", "--max", "10000", "--sample", "5",
                                      "--sections", "/blog/,/shop/", "--compare", "/runs/prev", "--agent", "custom",
                                      "--ua", "", "--list", "/l.txt", "--list-title", "--exclude", "/a", "--exclude",
                                      "/b", "--sitemap-fallback", "/s.xml", "--max-depth", "-2", "--order", "depth"}));
  // The text for people drops a zero fraction (3.0 reads "3"), while the crawler's argument keeps
  // it, as "--rps 3.0" above shows.
  EXPECT_EQ(bridge::rate_shown(3.0), "3");
  EXPECT_EQ(bridge::rate_shown(0.1), "0.1");
  EXPECT_EQ(bridge::rate_arg(0.1), "0.1");
}

// The refusal's figures agree with the rule: the free space it names is
// below the need it names, and the need is half as much again as the floor.
TEST(CrawlJob, FreeDiskRefusal) {
  // The need is one and a half times the floor: 3000000000 gives 4500000000, and exactly that much
  // free is enough. One byte less is refused and shown as 4.4, since rounding it to 4.5 would
  // contradict the sentence. The need for a floor of 2500000000 is 3.75 GB, shown as 3.8.
  struct Case {
    unsigned long long free;
    long long floor;
    const char* said;  // "" for no refusal
  } cases[] = {
      {3400000000ULL, 3000000000LL,
       "Only 3.4 GB free on the disk: a crawl starts with at least 4.5 GB free and stops safely below 3 GB. Free "
       "some space first, then start it again."},
      {4499999999ULL, 3000000000LL,
       "Only 4.4 GB free on the disk: a crawl starts with at least 4.5 GB free and stops safely below 3 GB. Free "
       "some space first, then start it again."},
      {4500000000ULL, 3000000000LL, ""},
      {0, 0, ""},  // a floor of 0 turns the test off
      {1, 2500000000LL,
       "Only 0.0 GB free on the disk: a crawl starts with at least 3.8 GB free and stops safely below 2.5 GB. Free "
       "some space first, then start it again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.free) + " of " + std::to_string(c.floor));
    const auto said = bridge::disk_refusal(c.free, c.floor);
    EXPECT_EQ(said.value_or(""), c.said);
  }
}

// ---- The crawl command through the stand-in engine ---------------------------------------

// The stand-in crawler: a small crawl database and the saved-crawl marker.
const char* CRAWLER = R"([["args"], ["env", "VEKRA_LIVE"], ["env", "VEKRA_SITE_ACCESS"],
  ["sql", 1, "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT); INSERT OR REPLACE INTO settings VALUES('start', 'https://site.test/'); CREATE TABLE IF NOT EXISTS responses(url TEXT, status INT, content_type TEXT);"],
  ["sleep", 0.4], ["write", 1, "ledger.json", "{}"]])";

struct Ran {
  core::process::Result r;
  std::string out() const { return r.out; }
};

// Runs the engine's crawl command to its end, for at most 60 seconds. The values in env are laid
// over the defaults last, so a test can replace the crawler script or the disk floor of 0 that
// otherwise keeps the machine's free space out of the result.
Ran crawl(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {}) {
  core::process::Options o;
  o.argv = {VEKRA_STANDIN_BIN, "crawl"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = {{"VEKRA_RUNS", bridge::ctx().RUNS}, {"VEKRA_DATA", bridge::ctx().DATA}, {"VEKRA_SECRETS_FILE", "1"},
           {"VEKRA_NO_CHAT", "1"}, {"VEKRA_MEM_EVERY", "0.05"}, {"VEKRA_DISK_STOP_BYTES", "0"},
           {"VEKRA_STANDIN_VEKRA_CRAWL", CRAWLER}};
  for (auto& [k, v] : env) o.env[k] = v;
  o.timeout = 60;
  o.new_group = true;
  return Ran{core::process::run(o)};
}

// Lists the crawl folders, leaving out names that begin with an underscore. The order of a
// directory listing is unspecified, so callers index the result only after asserting that it holds
// one folder.
std::vector<fs::path> folders() {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS))
    if (e.is_directory() && e.path().filename().string()[0] != '_') v.push_back(e.path());
  return v;
}

TEST(CrawlCommand, RunsTheCrawlerAndTheStagesToTheResult) {
  Folders f("cmd-run");
  Ran r = crawl({"https://www.site.test/", "--max", "20", "--rps", "10", "--exclude", "/x"});
  ASSERT_EQ(r.r.code, 0) << r.r.out << r.r.err;
  auto runs = folders();
  ASSERT_EQ(runs.size(), 1u);
  const std::string run = runs[0].string(), name = runs[0].filename().string();
  EXPECT_EQ(name.rfind("site-", 0), 0u);
  const std::string& out = r.r.out;
  EXPECT_EQ(out.rfind("@RUN " + name + "\n", 0), 0u) << out;
  // The pace asked for was 10, but without --own-site the crawl is held to 3, in this text and in
  // the crawler's arguments below.
  EXPECT_NE(out.find("STEP 1/3 crawling https://www.site.test/ at 3 URL/s, up to 20 URLs\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  args: https://www.site.test/ " + run + " --rps 3.0 --max 20 --agent vekrabot --exclude /x\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  VEKRA_LIVE=1\n  VEKRA_SITE_ACCESS unset\n"), std::string::npos);
  EXPECT_NE(out.find("STEP 2/3 running the checks on the stored crawl\n"), std::string::npos);
  EXPECT_NE(out.find("RESULT {\"run\": \"" + name + "\""), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(runs[0] / "job.json"));
  auto db = core::sqlite::open_ro((runs[0] / "crawl.sqlite").string());
  // The stored arguments are the ones the user gave, so --rps is still 10 here although the
  // crawler was started with 3.0.
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='job_args'"),
            R"(["https://www.site.test/", "--max", "20", "--rps", "10", "--exclude", "/x"])");
  Json history = core::json::load_file((fs::path(bridge::ctx().DATA) / "memory.json").string());
  ASSERT_EQ(history["crawls"].size(), 1u);
  EXPECT_EQ(history["crawls"][0]["run"], name);
  EXPECT_TRUE(fs::exists(runs[0] / "memory.json"));
}

// The pace the crawler is given, and the one note whenever it is not the
// pace asked for: below the floor, above the most for the site.
TEST(CrawlCommand, APaceOutOfBoundsIsChangedOnceAloud) {
  struct Case {
    std::vector<std::string> args;
    const char* step_rate;
    const char* rps_arg;
    const char* note;  // empty: none
  } cases[] = {
      {{"--own-site", "--rps", "40"}, "at 40 URL/s", "--rps 40.0 ", ""},
      {{"--own-site", "--rps", "200"}, "at 50 URL/s", "--rps 50.0 ",
       "  crawling at 50 URL/s, the most for your own site (200 URL/s was asked)\n"},
      {{"--rps", "100"}, "at 3 URL/s", "--rps 3.0 ",
       "  crawling at 3 URL/s, the most for a site not confirmed as yours (100 URL/s was asked; up to 50 on your own "
       "site)\n"},
      {{"--rps", "0.001"}, "at 0.1 URL/s", "--rps 0.1 ",
       "  crawling at 0.1 URL/s, the slowest pace a crawl keeps to (0.001 URL/s was asked)\n"},
      {{"--rps", "1e-9"}, "at 0.1 URL/s", "--rps 0.1 ",
       "  crawling at 0.1 URL/s, the slowest pace a crawl keeps to (1e-09 URL/s was asked)\n"},
      {{"--rps", "2"}, "at 2 URL/s", "--rps 2.0 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1] + (c.args[0] == "--own-site" ? " own site" : ""));
    Folders f("cmd-pace");
    std::vector<std::string> args = {"https://www.site.test/", "--max", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran r = crawl(args);
    ASSERT_EQ(r.r.code, 0) << r.r.out << r.r.err;
    const std::string& out = r.r.out;
    EXPECT_NE(out.find(std::string("STEP 1/3 crawling https://www.site.test/ ") + c.step_rate), std::string::npos) << out;
    // The blank that ends rps_arg closes the number, so "--rps 3.0 " cannot match a longer one
    // such as 3.05.
    EXPECT_NE(out.find(c.rps_arg), std::string::npos) << out;
    // Tests both directions: a changed pace must be announced, and a pace within bounds must bring
    // neither wording of the note.
    EXPECT_EQ(out.find("slowest pace") != std::string::npos || out.find(", the most for") != std::string::npos,
              *c.note != 0)
        << out;
    if (*c.note) {
      const auto at = out.find(c.note);
      ASSERT_NE(at, std::string::npos) << out;
      EXPECT_EQ(out.find(c.note, at + 1), std::string::npos) << out;  // said once
    }
  }
}

TEST(CrawlCommand, RefusalsBeforeAnyFolderExists) {
  Folders f("cmd-refuse");
  // The job names this process, which is alive while the cases run, so site.test counts as being
  // crawled. The folder made here is also the one that every count below expects; a second would
  // mean a refusal came too late.
  job_folder("site-20240101-0101", {{"host", "site.test"}});  // this test process: a live crawl of the site
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"https://site.test/"},
       "A crawl of site.test is running now: Vekra never crawls one site twice at once. Start this one when it "
       "ends, or add it to the queue."},
      {{"HTTPS://other.test/"}, "the start URL must begin with http:// or https://"},
      {{"other.test"}, "the start URL must begin with http:// or https://"},
      {{"https:///other.test"}, "the start URL must begin with http:// or https://"},
      {{"https://other.test/", "--render", "g0"}, "the render setting must be"},
  };
  for (const auto& c : cases) {
    Ran r = crawl(c.args);
    EXPECT_EQ(r.r.code, 1) << c.args[0];
    EXPECT_NE(r.r.err.find(c.err), std::string::npos) << r.r.err;
    EXPECT_EQ(folders().size(), 1u) << c.args[0];
  }
  // From here on the crawls go to other.test, because site.test would be refused for its running
  // job before these checks could show.
  core::fs::write_atomic(fs::path(bridge::ctx().DATA) / "crawl-settings.json", "{not json");
  Ran r = crawl({"https://other.test/"});
  EXPECT_NE(r.r.err.find("crawl-settings.json cannot be read: invalid JSON at line 1, column 3"), std::string::npos)
      << r.r.err;
  // The sentence names the file's full path and both ways out.
  EXPECT_NE(r.r.err.find(". Mend " + (fs::path(bridge::ctx().DATA) / "crawl-settings.json").string() +
                         ", or move it aside to crawl with the defaults"),
            std::string::npos)
      << r.r.err;
  // The broken settings file has to go first, or its refusal could hide the one about disk space.
  fs::remove(fs::path(bridge::ctx().DATA) / "crawl-settings.json");
  // A floor of 900 million GB is beyond any real disk, and half as much again still fits a signed
  // 64-bit integer. The free space differs between machines, so only the wording around the
  // figures is compared.
  r = crawl({"https://other.test/"}, {{"VEKRA_DISK_STOP_BYTES", "900000000000000000"}});
  EXPECT_NE(r.r.err.find(" GB free on the disk: a crawl starts with at least "), std::string::npos) << r.r.err;
  EXPECT_NE(r.r.err.find(" GB. Free some space first"), std::string::npos) << r.r.err;
  EXPECT_EQ(folders().size(), 1u);
}

TEST(CrawlCommand, AStopBeforeTheCrawlerSavedAnything) {
  Folders f("cmd-stop");
  // The script sends signal 15 to its parent, the engine, and saves nothing. The short sleep keeps
  // the crawler alive after the signal, so that its own exit with 1 does not come at the same
  // moment.
  Ran r = crawl({"https://site.test/"},
                {{"VEKRA_STANDIN_VEKRA_CRAWL", R"([["kill-parent", 15], ["sleep", 0.3], ["exit", 1]])"}});
  EXPECT_EQ(r.r.code, 1);
  EXPECT_NE(r.r.out.find("@STOPPED\tstarting\n"), std::string::npos) << r.r.out;
  EXPECT_NE(r.r.err.find("Stopped before any URL was requested"), std::string::npos) << r.r.err;
  auto runs = folders();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(fs::exists(runs[0] / "job.json"));  // the folder stays, the job file goes
}

TEST(CrawlCommand, ACrawlerThatFailsAfterSavingStillGetsItsStages) {
  Folders f("cmd-saved");
  // The marker ledger.json is written before the exit with 4, and that makes the crawl count as
  // saved: the engine goes on and itself ends with 0. The raw string needs its J delimiter because
  // the SQL ends in a parenthesis followed by a quote, which would close a plain one early.
  Ran r = crawl({"https://site.test/", "--render", "all"},
                {{"VEKRA_STANDIN_VEKRA_CRAWL",
                  R"J([["sql", 1, "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT)"], ["write", 1, "ledger.json", "{}"], ["exit", 4]])J"}});
  EXPECT_EQ(r.r.code, 0) << r.r.err;
  // Rendering adds a stage between the crawl and the checks, so the total rises from 3 to 4.
  EXPECT_NE(r.r.out.find("STEP 2/4 rendering every HTML page with Chrome"), std::string::npos) << r.r.out;
  EXPECT_NE(r.r.out.find("RESULT "), std::string::npos);
}

}  // namespace
