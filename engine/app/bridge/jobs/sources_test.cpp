// The data-sources phase: which children it starts, with which arguments,
// environment and silence limits, and what a failing one leaves behind.
// The children are recorded, not run: each call answers as the test says.
#include <gtest/gtest.h>

#include "app/bridge/jobs/crawl_jobs.h"
#include "app/bridge/jobs/jobs.h"
#include "core/text.h"
#include "app/bridge/orchestration/test_support.h"
#include "tests/support/crawl_folders.h"
#include "vekra_secrets/vekra_secrets.h"

namespace {

using core::Json;
using namespace orch_test;
using vekra_test::CrawlFolder;

// One recorded child start. The argument list and the options are copied when the call comes in,
// so a test can compare them after the phase has returned.
struct Call {
  std::vector<std::string> argv;
  bridge::EngineOptions opts;
};

// Sets up one crawl folder and swaps two process-wide hooks for the length of a test: the call
// that starts a child and the one that applies imported files. The recorder captures this, so a
// Phase must stay where it was built; a copy would leave the hook writing into the first object.
struct Phase {
  Folders f;
  fs::path run;
  std::vector<Call> calls;
  // What each module's call does, by the source name after the crawl folder
  // ("clarity" for the Clarity module).
  std::map<std::string, std::function<void()>> act;
  // Member initializers run before the constructor body, so this takes the hook as it was before
  // the body replaces it. The destructor puts it back; otherwise later tests would call into a
  // Phase that is gone.
  bridge::EngineCall keep = bridge::engine_call();
  bridge::DataImportApply keep_apply = bridge::data_import_apply();
  explicit Phase(const std::string& name) : f(name) {
    CrawlFolder cf(bridge::ctx().RUNS, "site-20240101-0101");
    cf.set("start", "https://site.test/").close();
    run = cf.dir;
    // The call is recorded before its action runs, so a child whose action throws still counts in
    // calls. An exception from the action reaches the phase as if the child itself had failed.
    bridge::engine_call() = [this](const std::vector<std::string>& argv, const bridge::EngineOptions& o) {
      calls.push_back({argv, o});
      // The two modules order their arguments differently. vekra_sources has the run folder at
      // index 1 and the source word at 2; vekra_clarity has the run folder at 2 and no source
      // word, so it gets a fixed name.
      const std::string name = argv[0] == "vekra_clarity" ? "clarity" : argv.at(2);
      if (auto it = act.find(name); it != act.end()) it->second();
      return std::string();
    };
    // With no import hook the phase prints a note instead of importing, which the first test
    // expects. Tests of the import set their own hook afterwards.
    bridge::data_import_apply() = nullptr;
  }
  ~Phase() {
    bridge::engine_call() = keep;
    bridge::data_import_apply() = keep_apply;
  }
  void connections(const std::string& json) { core::fs::write_atomic(fs::path(bridge::ctx().RUNS) / "_connections.json", json); }
  // Runs the phase and returns all it printed. The default dfs of 0 starts no DataForSEO child,
  // even when its key is stored.
  std::string go(const std::string& host = "site.test", double dfs = 0) {
    Capture out;
    bridge::sources(run.string(), host, dfs);
    return out.text();
  }
  std::string setting(const std::string& key) { return bridge_test::setting(run.string(), key).value_or("<none>"); }
  // Opens its own connection for each write, so an action can also use it in the middle of a
  // phase, as a module writing its status would.
  void set(const std::string& key, const std::string& value) {
    auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
    db.run("INSERT OR REPLACE INTO settings VALUES(?,?)", key, value);
  }
};

void store(const char* item) { vekra_secrets::secret_set(item, "secret-value", "test"); }

// Blanks inside an argument are lost in the joined text, so a test that cares where one argument
// ends must look at argv itself.
std::string joined(const std::vector<std::string>& v) { return core::text::join(v, " "); }

TEST(Sources, EveryConnectedSourceInOrderWithItsLimits) {
  Phase p("sources-all");
  for (const char* item : {"vekra-google-token", "vekra-bing-key", "vekra-clarity-token", "vekra-dataforseo"}) store(item);
  p.connections(R"({"sites": {"site.test": {"gsc": "sc-domain:site.test", "ga4": "properties/12 3", "account": "me@x.test"},
                               "sub.site.test": {"gsc": "other"}}})");
  // The lists lie in the search data archive's folder of the host as the
  // stage is given it: capitals folded, "www." kept.
  fs::create_directories(fs::path(bridge::dfs_prompts_file("www.Site.test")).parent_path());
  // The prompts file has to exist before the phase runs, as --prompts is passed only when there is
  // a list. The small-cap case of the next test has none and expects the argument to be missing.
  core::fs::write_atomic(bridge::dfs_prompts_file("www.site.test"), "a prompt\n");
  const std::string out = p.go("WWW.Site.TEST", 120);
  const std::string r = p.run.string();
  // An assertion that ends the test, because the loop below indexes five calls.
  ASSERT_EQ(p.calls.size(), 5u) << out;
  struct Want {
    std::string argv;
    // Seconds of silence allowed, 1200 for the two Google sources and 600 for Clarity. An empty
    // value means that the phase leaves the option unset.
    std::optional<double> quiet;
    bool account;
  } want[] = {
      {"vekra_sources " + r + " gsc --property sc-domain:site.test", 1200, true},
      {"vekra_sources " + r + " ga4 --property properties/12 3", 1200, true},
      {"vekra_sources " + r + " bing", std::nullopt, false},
      {"vekra_clarity crawl " + r, 600, false},
      {"vekra_sources " + r + " dataforseo --prompts " + bridge::dfs_prompts_file("www.site.test") + " --max-cost 50.0",
       std::nullopt, false},
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(want[i].argv);
    EXPECT_EQ(joined(p.calls[i].argv), want[i].argv);
    EXPECT_EQ(p.calls[i].opts.quiet, want[i].quiet);
    EXPECT_EQ(p.calls[i].opts.env.count("VEKRA_GOOGLE_ACCOUNT") ? p.calls[i].opts.env.at("VEKRA_GOOGLE_ACCOUNT") : "",
              want[i].account ? "me@x.test" : "");
  }
  // A property with a blank stays one argument.
  ASSERT_EQ(p.calls[1].argv.size(), 5u);
  EXPECT_EQ(p.calls[1].argv[4], "properties/12 3");
  // One search over five joined lines checks their order and also that nothing is printed between
  // them.
  EXPECT_NE(out.find("@PHASE\tData Sources\tReading Google Search Console data (me@x.test) for sc-domain:site.test\n"
                     "@PHASE\tData Sources\tReading Google Analytics data (me@x.test) for properties/12 3\n"
                     "@PHASE\tData Sources\tReading Bing Webmaster Tools data\n"
                     "@PHASE\tData Sources\tReading Microsoft Clarity data\n"
                     "@PHASE\tData Sources\tAsking DataForSEO\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  imported files: the data-file import is not part of this build yet"), std::string::npos);
}

TEST(Sources, WhatDecidesTheJobs) {
  // Each case gives the stored keys, the connections file, the host and the DataForSEO cap, and
  // the calls that must follow from them.
  struct Case {
    const char* name;
    std::vector<const char*> items;
    const char* connections;
    const char* host;
    double dfs;
    std::vector<std::string> sources;  // the source word of each call
  } cases[] = {
      {"nothing stored", {}, R"({"sites": {"site.test": {"gsc": "p"}}})", "site.test", 50, {}},
      {"a Google sign-in but no property", {"vekra-google-token"}, R"({"sites": {"site.test": {"account": "a"}}})",
       "site.test", 0, {}},
      {"a property without the sign-in", {"vekra-bing-key"}, R"({"sites": {"site.test": {"gsc": "p"}}})", "site.test",
       0, {"bing"}},
      {"a subdomain is not its parent", {"vekra-google-token"}, R"({"sites": {"site.test": {"gsc": "p"}}})",
       "shop.site.test", 0, {}},
      {"an unreadable connections file", {"vekra-google-token", "vekra-clarity-token"}, "{sites", "site.test", 0,
       {"clarity"}},
      {"no DataForSEO cap", {"vekra-dataforseo"}, "{}", "site.test", 0, {}},
      {"a small cap, no lists", {"vekra-dataforseo"}, "{}", "site.test", 0.5, {"dataforseo --max-cost 0.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a Phase of its own, built before its keys are stored. The expected lists
    // hold only if no key carries over: the third case stores the Bing key and the fourth expects
    // no call.
    Phase p("sources-choose");
    for (const char* item : c.items) store(item);
    p.connections(c.connections);
    p.go(c.host, c.dfs);
    std::vector<std::string> got;
    for (const auto& call : p.calls) {
      // Drops the module name and the run folder. For Clarity index 2 is the run folder, so the
      // next line uses a fixed word instead.
      std::vector<std::string> rest(call.argv.begin() + 2, call.argv.end());
      got.push_back(call.argv[0] == "vekra_clarity" ? "clarity" : joined(rest));
    }
    EXPECT_EQ(got, c.sources);
  }
}

TEST(Sources, AFailingSourceIsSaidAndTheOthersStillRun) {
  Phase p("sources-failing");
  for (const char* item : {"vekra-google-token", "vekra-bing-key"}) store(item);
  p.connections(R"({"sites": {"site.test": {"gsc": "sc", "ga4": "ga"}}})");
  // Search Console goes silent; Analytics writes its own status, then fails;
  // Bing is not in this build.
  p.act["gsc"] = [] { throw bridge::Stalled(1259, "reading pages"); };
  p.act["ga4"] = [&] {
    p.set("source_ga4", "read 3 of 4 reports");
    throw core::ExitRequest("vekra_sources stopped with exit code 1: " + std::string(200, 'e'));
  };
  p.act["bing"] = [] { throw bridge::ModuleMissing("vekra_sources"); };
  const std::string out = p.go();
  EXPECT_EQ(p.calls.size(), 3u);
  // The silence of 1259 seconds is reported in whole minutes, rounded down: 1259 / 60 is 20.98, so
  // 20.
  EXPECT_NE(out.find("  gsc: no answer for 20 minutes (the crawl goes on; its checks say what is missing)\n"),
            std::string::npos)
      << out;
  // The module wrote no status before it went silent, so the phase stores one, with the
  // source_gsc_failed mark beside it.
  EXPECT_EQ(p.setting("source_gsc"),
            "not connected: Google Search Console was not read (no answer for 20 minutes); the next crawl asks again");
  EXPECT_EQ(p.setting("source_gsc_failed"), "all");
  // The module's own status stays; the long reason is printed whole.
  EXPECT_EQ(p.setting("source_ga4"), "read 3 of 4 reports");
  EXPECT_EQ(p.setting("source_ga4_failed"), "<none>");
  EXPECT_NE(out.find("  ga4: vekra_sources stopped with exit code 1: " + std::string(200, 'e') + " (the crawl goes on"),
            std::string::npos);
  EXPECT_NE(out.find("  bing: vekra_sources is not part of this build (the crawl goes on"), std::string::npos) << out;
  // A module that is not in the build leaves only the printed line, and no status in the crawl.
  EXPECT_EQ(p.setting("source_bing"), "<none>");
}

// The stored reason keeps its first 160 characters: of the 170 passed in, the last ten are
// dropped.
TEST(Sources, AReasonIsCutInTheSettingOnly) {
  Phase p("sources-cut");
  bridge::source_not_read(p.run.string(), "ga4", std::string(170, 'r'));
  EXPECT_EQ(p.setting("source_ga4"),
            "not connected: Google Analytics was not read (" + std::string(160, 'r') + "); the next crawl asks again");
  // An earlier "not connected" status is replaced; a status of the module is not.
  bridge::source_not_read(p.run.string(), "ga4", "again");
  EXPECT_EQ(p.setting("source_ga4"), "not connected: Google Analytics was not read (again); the next crawl asks again");
  EXPECT_THROW(bridge::source_not_read(p.run.string(), "bing", "x"), std::invalid_argument);
}

// Of the three sources passed in, only gsc is skipped by the import. Its status says it was read,
// while bing has a "not connected" status and dataforseo has none. Settings left by an older gsc
// file are removed, and those of bing stay.
TEST(Sources, ImportedFilesFillInForWhatWasNotReadLive) {
  Phase p("sources-imports");
  p.set("source_gsc", "read live");
  p.set("source_gsc_file", "gsc.csv");
  p.set("source_gsc_capped", "1");
  p.set("source_bing", "not connected: no key");
  p.set("source_bing_file", "bing.csv");
  std::vector<std::string> skipped;
  bridge::data_import_apply() = [&](const std::string&, const std::vector<std::string>& skip) {
    skipped = skip;
    return Json{{"bing", "imported from bing.csv"}, {"clarity", "removed"}, {"ga4", "imported from a.csv, b.csv"}};
  };
  Capture out;
  bridge::data_imports(p.run.string(), {"gsc", "bing", "dataforseo"});
  EXPECT_EQ(skipped, std::vector<std::string>{"gsc"});
  EXPECT_EQ(p.setting("source_gsc_file"), "<none>");
  EXPECT_EQ(p.setting("source_gsc_capped"), "<none>");
  EXPECT_EQ(p.setting("source_bing_file"), "bing.csv");
  // The lines follow the phase's own order, Analytics before Bing, although the answer names bing
  // first. The "removed" result for clarity prints nothing.
  EXPECT_EQ(out.text(),
            "@PHASE\tData Sources\tGoogle Analytics 4 imported from a.csv, b.csv\n"
            "@PHASE\tData Sources\tBing Webmaster Tools imported from bing.csv\n");
  // A file-system failure of the import is one note, and the job goes on.
  bridge::data_import_apply() = [](const std::string&, const std::vector<std::string>&) -> Json {
    throw std::system_error(ENOSPC, std::generic_category(), "cannot write");
  };
  Capture again;
  bridge::data_imports(p.run.string());
  // rfind with position 0 tests for a prefix. The text after it comes from the system's error
  // message, so it is not compared.
  EXPECT_EQ(again.text().rfind("  imported files: cannot write: ", 0), 0u) << again.text();
}

}  // namespace
