// Look-ups over the catalogue: a host's runs, the crawl to compare with,
// the site list; and `vekra-engine sites` over folders in every state.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/bridge/lookups/lookups.h"
#include "app/bridge/state/test_support.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "tests/support/crawl_folders.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::Preset;

Json rec(const char* run, const char* host, const char* kind, const char* state, int urls, double at) {
  return {{"run", run}, {"host", host}, {"kind", kind}, {"state", state}, {"label", std::string("L ") + run},
          {"started_at", at}, {"urls", urls}};
}

std::string run_of(const std::optional<Json>& r) { return r ? (*r)["run"].get<std::string>() : "(none)"; }

TEST(PreviousCrawl, PrefersFullCrawlsThenSamplesThenListCrawls) {
  const std::vector<Json> listed = {
      rec("new-watch", "a.test", "watch", "done", 5, 900), rec("new-sample", "a.test", "sample", "done", 5, 800),
      rec("running", "a.test", "crawl", "running", 5, 700), rec("nothing", "a.test", "crawl", "done", 0, 650),
      rec("old-full", "a.test", "crawl", "interrupted", 9, 600), rec("older-full", "a.test", "crawl", "done", 9, 500),
      rec("b", "b.test", "crawl", "done", 9, 400),
  };
  struct Case {
    std::string host;
    std::optional<std::string> run;
    std::vector<Json> listed;
    std::string want, reason;
  } cases[] = {
      {"a.test", std::nullopt, listed, "old-full", ""},
      {"a.test", "old-full", listed, "older-full", ""},  // never its own predecessor
      {"a.test", std::nullopt, {listed[0], listed[1]}, "new-sample", ""},
      {"a.test", std::nullopt, {listed[0]}, "new-watch", ""},
      {"a.test", std::nullopt, {listed[2], listed[3]}, "(none)", "other"},  // running, or fetched nothing
      {"a.test", std::nullopt, {rec("i", "a.test", "import", "done", 5, 1)}, "(none)", "other"},
      {"a.test", std::nullopt, {rec("x", "a.test", "crawl", "blocked", 5, 1)}, "(none)", "other"},
      {"a.test", "new-watch", {listed[0]}, "(none)", ""},  // only itself: a first crawl
      {"c.test", std::nullopt, listed, "(none)", ""},
      {"www.b.test", std::nullopt, listed, "(none)", ""},  // hosts compare exactly
      {"a.test", std::nullopt, {}, "(none)", ""},          // an empty list counts as given
  };
  for (const auto& c : cases) {
    auto [r, why] = bridge::previous_crawl(c.host, c.run, c.listed);
    EXPECT_EQ(run_of(r), c.want) << c.host << " " << c.run.value_or("-");
    EXPECT_EQ(why, c.reason) << c.host << " " << c.run.value_or("-");
  }
}

TEST(Sites, GroupsByHostNewestHostFirst) {
  const std::vector<Json> listed = {rec("b2", "b.test", "crawl", "done", 1, 5000), rec("a2", "a.test", "crawl", "done", 1, 4000),
                                    rec("c1", "c.test", "crawl", "done", 1, 4000), rec("b1", "b.test", "crawl", "done", 1, 3000),
                                    rec("a1", "a.test", "crawl", "done", 1, 1000)};
  Json s = bridge::sites(listed);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0]["host"], "b.test");
  EXPECT_EQ(s[1]["host"], "a.test");  // equal newest times keep their first appearance
  EXPECT_EQ(s[2]["host"], "c.test");
  EXPECT_EQ(s[0]["crawls"][0]["run"], "b2");
  EXPECT_EQ(s[0]["crawls"][1]["run"], "b1");
  EXPECT_EQ(s[1]["crawls"][1]["run"], "a1");
  EXPECT_EQ(bridge::sites(std::vector<Json>{}), Json::array());
}

TEST(RunsOf, AHostsFoldersAndLabelsNewestFirst) {
  state_test::Runs r;
  vekra_test::preset(r.dir, "a.test-1", Preset::Done, "a.test", 1000);
  vekra_test::preset(r.dir, "a.test-3", Preset::Stopped, "a.test", 3000);
  vekra_test::preset(r.dir, "a.test-2", Preset::Empty, "a.test", 2000);
  vekra_test::preset(r.dir, "b.test-1", Preset::Done, "b.test", 4000);
  auto got = bridge::runs_of("a.test");
  EXPECT_EQ(got.folders, (std::vector<std::string>{(r.dir / "a.test-3").string(), (r.dir / "a.test-2").string(),
                                                   (r.dir / "a.test-1").string()}));
  ASSERT_EQ(got.labels.size(), 3u);
  EXPECT_EQ(got.labels[0], "Vekra crawl of December 31 at 6:50 PM");
  try {
    bridge::runs_of("www.a.test");
    ADD_FAILURE() << "no exit request";
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(e.message, "no crawls of www.a.test in runs/");
  }
  auto [prev, why] = bridge::previous_crawl("a.test", "a.test-3");
  EXPECT_EQ(run_of(prev), "a.test-1");  // the empty crawl fetched nothing
  EXPECT_EQ(why, "");
}

// The crawls folder of the golden site list: one folder in each state.
fs::path golden_runs() {
  auto runs = vekra_test::fresh_dir("golden-runs");
  const double day = 86400, t0 = 1717000000;  // late May 2024
  vekra_test::preset(runs, "done.test-20240529-1126", Preset::Done, "done.test", t0);
  vekra_test::preset(runs, "done.test-20240530-1126", Preset::Stopped, "done.test", t0 + day);
  vekra_test::preset(runs, "running.test-20240601-1126", Preset::Running, "running.test", t0 + 3 * day);
  vekra_test::preset(runs, "saving.test-20240602-1126", Preset::Saving, "saving.test", t0 + 4 * day);
  vekra_test::preset(runs, "blocked.test-20240531-1126", Preset::Blocked, "blocked.test", t0 + 2 * day);
  vekra_test::preset(runs, "limit.test-20240528-1126", Preset::Limit, "limit.test", t0 - day);
  vekra_test::preset(runs, "empty.test-20240527-1126", Preset::Empty, "empty.test", t0 - 2 * day);
  vekra_test::preset(runs, "import.test-20240526-1126", Preset::Import, "import.test", t0 - 3 * day);
  vekra_test::preset(runs, "unreadable.test-20240525-1126", Preset::Unreadable, "unreadable.test", t0 - 4 * day);
  // Its ledger is damaged: listed as unreadable, with its database's file
  // time and the start address from the older crawl's ledger.
  vekra_test::preset(runs, "limit.test-20240524-1126", Preset::DamagedLedger, "limit.test", t0 - 5 * day);
  vekra_test::preset(runs, "limit.test-20240501-1126", Preset::Done, "limit.test", t0 - 28 * day);
  fs::create_directories(runs / "_icons");
  return runs;
}

TEST(SitesWord, PrintsTheGoldenSiteList) {
  auto runs = golden_runs();
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "sites"};
  o.env["VEKRA_RUNS"] = runs.string();
  o.timeout = 60;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "crawl limit.test-20240524-1126 listed as not readable: ledger.json holds no JSON object\n");

  // A damaged crawl's sentence names its file: the crawls folder of this run reads as <runs>.
  std::string out = r.out;
  for (size_t at; (at = out.find(runs.string())) != std::string::npos;) out.replace(at, runs.string().size(), "<runs>");
  Json got = core::json::parse(out);
  // The list is printed in the answer form, then compared as JSON; a
  // deliberate change of the records is rebaselined with VEKRA_REBASELINE=1.
  const fs::path golden = vekra_test::source_dir() / "engine/app/bridge/lookups/testdata/sites.golden.json";
  if (vekra_test::rebaseline()) core::fs::write_atomic(golden, core::json::dumps_indent(got, 1) + "\n");
  Json want = core::json::load_file(golden.string());
  EXPECT_EQ(got, want) << core::json::dumps_indent(got, 1);
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one line
}

}  // namespace
