// The module's command line run as a user runs it: vekra-engine
// vekra_market, with a temporary data folder, the secrets file and the
// DataForSEO stand-in on loopback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "market_test_support.h"
#include "tests/fakes/paid.h"
#include "vekra_secrets/vekra_secrets.h"

namespace {

using core::Json;
namespace fs = std::filesystem;

struct Env {
  vekra_test::fakes::DataForSeo dfs;
  market_test::World w;

  std::map<std::string, std::string> vars() const {
    return {{"VEKRA_DATA", w.data.string()},
            {"VEKRA_RUNS", vekra_test::fresh_dir("market-runs").string()},
            {"VEKRA_SECRETS_FILE", "1"},
            {"VEKRA_DFS_ENDPOINT", dfs.env().at("VEKRA_DFS_ENDPOINT")},
            {"VEKRA_NO_CHAT", "1"}};
  }

  // The stand-in's login in the secrets file of the data folder.
  void connect() {
    const char* before = std::getenv("VEKRA_DATA");
    // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
    const std::string saved = before ? before : "";
    ::setenv("VEKRA_SECRETS_FILE", "1", 1);
    ::setenv("VEKRA_DATA", w.data.string().c_str(), 1);
    // The secret is stored from the test process itself, so its own environment has to point at
    // the data folder during this call. The ASSERT also requires connect to return void.
    ASSERT_TRUE(vekra_secrets::secret_set("vekra-dataforseo", dfs.login(), "Vekra DataForSEO"));
    ::setenv("VEKRA_DATA", saved.c_str(), 1);
  }

  core::process::Result run(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& more = {}) const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_market"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    for (const auto& [k, v] : vars()) o.env[k] = v;
    // Applied after vars(), so a test can add a variable or replace a default.
    for (const auto& [k, v] : more) o.env[k] = v;
    o.timeout = 120;
    o.new_group = true;
    return core::process::run(o);
  }
};

// The trailing newline is cut before the split so that the last element is the last printed line,
// which the tests parse as the JSON summary.
std::vector<std::string> lines_of(const std::string& out) { return core::text::split(core::text::rstrip(out), "\n"); }

TEST(MarketCommand, EstimateAndItsUsageErrors) {
  Env e;
  auto r = e.run({"estimate", "example.com"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Json est = Json::parse(r.out);
  // The total is kept exact while the sentence for the user quotes the rounded figure, so both are
  // pinned.
  EXPECT_EQ(est["total"].get<double>(), 0.74);
  EXPECT_EQ(est["rounded"].get<double>(), 1.0);
  EXPECT_EQ(est["said"], "up to about $1.00, rounded up to be safe; never more than your cap of $2.00");
  // The blank entry between the commas must not count: example.com, a.com and b.com make the three
  // calls expected.
  r = e.run({"estimate", "example.com", "--comps", "a.com, ,b.com", "--discover", "0", "--searches", "0"});
  EXPECT_EQ(Json::parse(r.out)["rows"][0]["calls"], 3);
  // Only the first list spells out its type, which gives the others theirs. "nan" is included
  // because common number parsers accept it, and a cap that compares false with everything would
  // limit nothing.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"estimate"},
                                              {"estimate", "x", "--discover", "two"},
                                              {"estimate", "x", "--max-cost", "lots"},
                                              {"run", "x", "--max-cost", "nan"},
                                              {"guess", "x"}}) {
    r = e.run(bad);
    EXPECT_EQ(r.code, 2) << core::text::join(bad, " ");
  }
}

TEST(MarketCommand, RunFromRecordedAnswersThenLatest) {
  Env e;
  market_test::World& w = e.w;
  // The recorded costs add up to 2 x 0.072 + 0.006 + 2 x 0.024 = 0.198, which the closing progress
  // line shows as $0.20.
  w.answer("ranked-example-com", market_test::ranked_answer({{"shoes", 100, 4, 1.0}}), 0.072);
  w.answer("ranked-a-com", market_test::ranked_answer({{"boots", 90, 2, 1.0}}), 0.072);
  w.answer("serp-red-shoes", Json::array({Json{{"items", Json::array()}}}), 0.006);
  w.answer("backlinks-example-com", Json::array({Json{{"backlinks", 5}}}), 0.024);
  w.answer("backlinks-a-com", Json::array({Json{{"backlinks", 6}}}), 0.024);
  const fs::path searches = vekra_test::fresh_dir("market-searches") / "f";
  // The file holds two searches, a blank line and some padding; the progress line must still count
  // 2.
  core::fs::write_atomic(searches, "red shoes\n\n  shoes  \n");
  // Recorded answers need no login and lift VEKRA_NO_PAID.
  auto r = e.run({"run", "example.com", "--comps", "a.com", "--discover", "0", "--searches-file", searches.string(),
                  "--responses", w.recorded()},
                 {{"VEKRA_NO_PAID", "1"}});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = lines_of(r.out);
  // Must hold before the lines are indexed, as the summary is read from the fifth.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "@MARKET\tReading the searches of 2 domains");
  EXPECT_EQ(lines[1], "@MARKET\tChecking 2 searches on Google, with their AI Overviews");
  EXPECT_EQ(lines[3], "@MARKET\tDone: $0.20 spent");
  const Json sum = Json::parse(lines[4]);
  EXPECT_EQ(sum["host"], "example.com");
  EXPECT_EQ(sum["competitors"], Json::array({"a.com"}));
  // "boots" is in the recorded answer for a.com but not in the one for example.com, which leaves
  // one gap.
  EXPECT_EQ(sum["gaps"], 1);
  // latest.json is one JSON document that another reader takes whole.
  core::process::Options py;
  py.argv = {"python3", "-c", "import json,sys; d=json.load(open(sys.argv[1])); print(d['host'])",
             (w.market("example.com") / "latest.json").string()};
  py.timeout = 60;
  const auto p = core::process::run(py);
  EXPECT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(core::text::strip(p.out), "example.com");
  r = e.run({"run", "example.com", "--comps", "a.com", "--discover", "0", "--responses", w.recorded()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The second study adds a line to the history and keeps the first, and "latest" below must
  // report the same two.
  EXPECT_EQ(lines_of(core::fs::read_text(w.market("example.com") / "history.jsonl")).size(), 2u);

  r = e.run({"latest", "example.com"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Json l = Json::parse(r.out);
  EXPECT_EQ(l["host"], "example.com");
  EXPECT_EQ(l["market"]["name"], "United States");
  EXPECT_EQ(l["markets"].size(), 15u);
  EXPECT_EQ(l["latest"]["host"], "example.com");
  EXPECT_EQ(l["history"].size(), 2u);
  // Recorded answers were enough for both studies, and no login was ever stored in this folder.
  EXPECT_EQ(l["connected"], false);
}

TEST(MarketCommand, LiveStudiesNeedPaidCallsOnAndALogin) {
  Env e;
  // Neither paid calls nor a login is available here, so the message expected also shows that the
  // paid switch is checked first.
  auto r = e.run({"run", "example.com", "--discover", "0"}, {{"VEKRA_NO_PAID", "1"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("paid calls are off (VEKRA_NO_PAID): tests never call DataForSEO"), std::string::npos);
  r = e.run({"run", "example.com", "--discover", "0"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("DataForSEO is not connected"), std::string::npos);
  // A refused study must leave no result behind that "latest" could pick up.
  EXPECT_FALSE(fs::exists(e.w.market("example.com") / "latest.json"));
  e.connect();
  // Ten domains against the slow stand-in with a cap of $0.50.
  const std::string ranked = "dataforseo_labs/google/ranked_keywords/live";
  // Ten domains at $0.072 would cost $0.72. Six fit under the cap at $0.432, while a seventh would
  // bring it to $0.504.
  e.dfs.cost(ranked, 0.072);
  // The delay gives requests time to overlap; a cap that counted only finished charges could then
  // be overrun.
  e.dfs.delay(ranked, std::chrono::milliseconds(100));
  r = e.run({"run", "example.com", "--comps", "a1.com,a2.com,a3.com,a4.com,a5.com,a6.com,a7.com,a8.com,a9.com",
             "--discover", "0", "--max-cost", "0.5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_LE(e.dfs.charged(), 0.5);
  const Json sum = Json::parse(lines_of(r.out).back());
  EXPECT_LE(sum["spent"].get<double>(), 0.5);
  int refused = 0;
  // Each match adds 1. Reaching the cap is not a failure of the command: it exits with 0 and lists
  // the domains it left out as errors.
  for (const auto& line : sum["errors"])
    refused += line.get<std::string>().find(": not asked, Vekra stopped at your cap ($0.50)") != std::string::npos;
  EXPECT_GT(refused, 0);
  const Json l = Json::parse(e.run({"latest", "example.com"}).out);
  EXPECT_EQ(l["connected"], true);
}

}  // namespace
