// The cost ledger and estimate, and the sources command line: its parser
// (prefixes, repeats, refusals), the quoted status line and the estimate
// and crawl runs through the engine program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "vekra_sources/sources_test_support.h"

namespace {

using namespace sources_test;

// One planned run and what it should cost. The counts and the cap go into dfs_estimate(); calls,
// total, rounded and kinds are what must come out, with kinds in row order, since the estimate
// keeps the order of its list of kinds and leaves out kinds with no calls.
struct EstimateCase {
  const char* name;
  int64_t pages, prompts;
  double cap;
  int64_t searches;
  int64_t calls;
  double total, rounded;
  std::vector<std::string> kinds;
};

// The call counts follow from the plan. By default three kinds ask once per page and two ask once:
// 3 x 20 + 2 = 62. Ten prompts add 2 x 10 and 25 searches add 3 x 25, which gives 157.
TEST(Estimate, ListPricesGiveTheWorkedFigures) {
  // A fresh folder has no ledger, so each kind falls back to its list price.
  const fs::path data = vekra_test::fresh_dir("estimate-empty");
  const std::vector<std::string> five = {"index-google", "index-bing", "copies", "brand", "business"};
  const EstimateCase cases[] = {
      {"defaults", 20, 0, 1.0, 0, 62, 0.81, 1.0, five},
      {"no pages", 0, 0, 1.0, 0, 2, 0.01, 0.5, {"brand", "business"}},
      {"everything",
       20,
       10,
       5.0,
       25,
       157,
       1.48,
       1.5,
       {"index-google", "index-bing", "copies", "brand", "business", "ai-chatgpt", "ai-perplexity", "ai-overview"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json e = vekra_sources::dfs_estimate(data.string(), c.pages, c.prompts, c.cap, c.searches);
    EXPECT_EQ(e["calls"], c.calls);
    EXPECT_DOUBLE_EQ(e["total"].get<double>(), c.total);
    // Below 5 the total goes up to the next half: 0.81 becomes 1.0 and 1.48 becomes 1.5. The
    // smallest answer is one step, so 0.01 becomes 0.5.
    EXPECT_DOUBLE_EQ(e["rounded"].get<double>(), c.rounded);
    std::vector<std::string> kinds;
    for (const auto& r : e["rows"]) kinds.push_back(r["kind"]);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(e["unknown"], Json::array());
    EXPECT_DOUBLE_EQ(e["cap"].get<double>(), c.cap);
  }
  // The default arguments must give the same plan as the first case; the sentence quotes the
  // rounded figure, not the total.
  Json d = vekra_sources::dfs_estimate(data.string());
  EXPECT_EQ(d["said"], "up to about $1.00, rounded up to be safe; never more than your cap of $1.00");
  EXPECT_EQ(d["rows"][2]["source"],
            "DataForSEO's price list, read November 5, 2026: Live search, 20 results, quoted: 2 \u00d7 5 \u00d7 "
            "$0.002 at most");
  Json all = vekra_sources::dfs_estimate(data.string(), 20, 10, 5.0, 25);
  // Row 7 is the last of the eight kinds: 25 searches asked 3 times each.
  EXPECT_EQ(all["rows"][7]["calls"], 75);
  EXPECT_EQ(all["rows"][7]["label"], "Google searches with the AI Overview, 3 per tracked search");
  // Estimating only reads the ledger and must not create it.
  EXPECT_FALSE(fs::exists(vekra_sources::dfs_costs_file(data.string())));
}

// With 0 pages only "brand" and "business" are left. "business" has no ledger entry and costs its
// list price of 0.0054, so each brand cost below is the wanted total less that amount. 4.99 rounds
// by halves to 5.0, a total of 5.0 stays there, and 0 is lifted to one step of 0.5.
TEST(Estimate, RoundsUpInHalvesBelowFiveAndWholesFromFive) {
  // Totals of exactly 5.0, 4.99 and 0 by way of ledger prices.
  struct Case {
    const char* name;
    double brand_cost;
    double rounded;
  } cases[] = {{"five", 5.0 - 0.0054, 5.0}, {"just under five", 4.99 - 0.0054, 5.0}, {"nothing", -0.0054, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = vekra_test::fresh_dir("estimate-round");
    // Written by hand instead of through dfs_costs_keep(), which would round the cost to 6 places.
    // The negative price in the last case is a means to reach a total of 0.
    core::fs::write_atomic(data / "dataforseo-costs.json",
                           "{\"brand\": [" + core::json::float_repr(c.brand_cost) + "]}");
    Json e = vekra_sources::dfs_estimate(data.string(), 0);
    EXPECT_DOUBLE_EQ(e["rounded"].get<double>(), c.rounded);
    EXPECT_EQ(e["rows"][0]["source"], "your last 1 call");
  }
}

// The steps share one folder and build on each other: later checks count on the costs kept by
// earlier ones, so their order matters.
TEST(Ledger, KeepsTwentyRoundedCostsAndPricesTheMedian) {
  const fs::path data = vekra_test::fresh_dir("ledger");
  const std::string file = vekra_sources::dfs_costs_file(data.string());
  EXPECT_EQ(file, (data / "dataforseo-costs.json").string());
  vekra_sources::dfs_costs_keep(data.string(), {});
  EXPECT_FALSE(fs::exists(file)) << "an empty run writes nothing";

  vekra_sources::dfs_costs_keep(data.string(), {{"copies", {0.004, 0.002, 0.006, 0.02}}});
  Json e = vekra_sources::dfs_estimate(data.string());
  // Sorted, the four costs are 0.002, 0.004, 0.006 and 0.02; index 4 / 2 = 2 picks 0.006, and 20
  // pages make 0.12.
  EXPECT_DOUBLE_EQ(e["rows"][2]["unit"].get<double>(), 0.006);
  EXPECT_EQ(e["rows"][2]["source"], "your last 4 calls");
  EXPECT_DOUBLE_EQ(e["rows"][2]["cost"].get<double>(), 0.12);
  // The list price of 0.02 made the copies cost 0.40, so the total goes from 0.81 to 0.81 - 0.40 +
  // 0.12 = 0.53.
  EXPECT_DOUBLE_EQ(e["total"].get<double>(), 0.53);
  EXPECT_DOUBLE_EQ(e["rounded"].get<double>(), 1.0);

  // 18 kept and 5 added leave the 20 latest; a new cost is kept to 6 places.
  std::vector<double> eighteen(18, 0.5);
  vekra_sources::dfs_costs_keep(data.string(), {{"brand", eighteen}});
  vekra_sources::dfs_costs_keep(data.string(), {{"brand", {0.1, 0.2, 0.3, 0.4, 0.0012345678}}});
  Json ledger = core::json::parse(core::fs::read_text(file));
  ASSERT_EQ(ledger["brand"].size(), 20u);
  // Of 23 costs the first 3 go: indexes 0 to 14 still hold 0.5 and 15 to 19 hold the five new
  // ones, the last rounded to 0.001235.
  EXPECT_DOUBLE_EQ(ledger["brand"][14].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(ledger["brand"][19].get<double>(), 0.001235);
  const std::string text = core::fs::read_text(file);
  // "copies" was kept before "brand" and stays in front, so kinds are written in the order they
  // were added, not by alphabet.
  EXPECT_EQ(text.substr(0, 30), "{\"copies\": [0.004, 0.002, 0.00");
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("0.001235]"), std::string::npos) << text;
  // Two costs: the higher one prices the kind.
  vekra_sources::dfs_costs_keep(data.string(), {{"business", {0.01, 0.03}}});
  EXPECT_DOUBLE_EQ(vekra_sources::dfs_estimate(data.string())["rows"][4]["unit"].get<double>(), 0.03);

  // A ledger that is no JSON counts as empty and is replaced.
  core::fs::write_atomic(file, "{not json");
  vekra_sources::dfs_costs_keep(data.string(), {{"ai-chatgpt", {0.05}}});
  EXPECT_EQ(core::fs::read_text(file), "{\"ai-chatgpt\": [0.05]}");
}

// A command line and whether it parses. check is called only when ok is true; refused cases leave
// it empty, and calling an empty std::function would throw.
struct ParseCase {
  const char* name;
  std::vector<std::string> words;
  bool ok;
  std::function<void(const vekra_sources::PullOptions&)> check;
};

// The words go through parse_options() alone, which opens no file, so "run" needs no crawl folder
// behind it. A refusal may come from the prefix step ("--max") or from the parser ("--days x");
// both must be a UsageError, the type the engine ends on with code 2.
TEST(CommandLine, ParsesPrefixesRepeatsAndRefusals) {
  const ParseCase cases[] = {
      {"a unique prefix", {"run", "dataforseo", "--max-co", "2.5"}, true,
       [](const auto& o) { EXPECT_DOUBLE_EQ(o.max_cost, 2.5); }},
      {"an ambiguous prefix", {"run", "dataforseo", "--max", "2"}, false, {}},
      {"an exact name wins over a longer one", {"estimate", "--prompts", "p.txt", "--prompts-c=4"}, true,
       [](const auto& o) {
         // Both names begin with "--prompts": the exact one takes its value from the next word,
         // and "--prompts-c" is short for only "--prompts-count".
         EXPECT_EQ(o.prompts, "p.txt");
         EXPECT_EQ(o.prompts_count, 4);
       }},
      {"a value after =", {"run", "gsc", "--days=7"}, true, [](const auto& o) { EXPECT_EQ(o.days, 7); }},
      {"a value that is no whole number", {"run", "gsc", "--days", "x"}, false, {}},
      {"a third word", {"run", "gsc", "third"}, false, {}},
      {"no word", {}, false, {}},
      {"an unknown option", {"run", "gsc", "--colour", "red"}, false, {}},
      {"an option without its value", {"run", "gsc", "--property"}, false, {}},
      {"options before the words, exports collected", {"--ai-export", "a.csv", "run", "--ai-exp=b.csv", "bing"}, true,
       [](const auto& o) {
         ASSERT_TRUE(o.ai_export);
         EXPECT_EQ(*o.ai_export, (std::vector<std::string>{"a.csv", "b.csv"}));
       }},
      {"defaults", {"run", "feed"}, true,
       [](const auto& o) {
         // property and feed default to an empty text while the options checked next are unset, a
         // difference the sources can see.
         EXPECT_EQ(o.property, "");
         EXPECT_EQ(o.feed, "");
         EXPECT_FALSE(o.ai_export);
         EXPECT_FALSE(o.brand || o.prompts || o.searches || o.client || o.responses || o.site);
         EXPECT_DOUBLE_EQ(o.max_cost, 1.0);
         EXPECT_EQ(o.pages, 20);
         EXPECT_EQ(o.ai_runs, 3);
         EXPECT_DOUBLE_EQ(o.budget, 900);
         EXPECT_EQ(o.location, 2840);
       }},
      {"a negative cap", {"run", "dataforseo", "--max-cost", "-1"}, true,
       [](const auto& o) { EXPECT_DOUBLE_EQ(o.max_cost, -1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first;
    std::optional<std::string> second;
    if (!c.ok) {
      EXPECT_THROW(vekra_sources::parse_options(c.words, first, second), core::UsageError);
      continue;
    }
    auto o = vekra_sources::parse_options(c.words, first, second);
    c.check(o);
  }
}

// Matching uses the part before "=", so "--max=1" is as ambiguous as "--max". The candidates must
// appear in table order.
TEST(CommandLine, TheAmbiguousPrefixNamesItsCandidates) {
  std::string first;
  std::optional<std::string> second;
  try {
    vekra_sources::parse_options({"run", "x", "--max=1"}, first, second);
    FAIL();
  } catch (const core::UsageError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "vekra_sources: error: ambiguous option: --max could match --max-cost, --max-prompts, --max-searches"),
              std::string::npos)
        << e.what();
  }
}

// Runs the built engine as a child process, so exit codes, printed text and the error stream are
// tested as a caller sees them. env holds the variables a test sets for that one run.
core::process::Result engine(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_sources"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  for (const auto& [k, v] : env) o.env[k] = v;
  o.timeout = 120;
  return core::process::run(o);
}

TEST(CommandLine, TheEngineEstimatesAndRunsOneSource) {
  const fs::path data = vekra_test::fresh_dir("cmd-data");
  // The second word has no meaning for an estimate and must not be refused.
  auto r = engine({"estimate", "ignored"}, {{"VEKRA_DATA", data.string()}});
  ASSERT_EQ(r.code, 0) << r.err;
  Json e = core::json::parse(r.out);
  EXPECT_EQ(e["calls"], 62);
  // Pins the order of the members as well as their values.
  EXPECT_EQ(r.out.rfind("{\"calls\": 62, \"rows\": [{\"kind\": \"index-google\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"total\": 0.81, \"rounded\": 1.0, \"unknown\": [], \"cap\": 1.0"), std::string::npos);
  // The multiplication sign leaves the engine as an escape, so the printed JSON stays plain ASCII.
  EXPECT_NE(r.out.find("5 \\u00d7 $0.002"), std::string::npos);

  r = engine({"-h"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("CO-047: the tracked searches, the app's tracked.json or one a line"), std::string::npos);
  EXPECT_NE(r.out.find("\npositional arguments:\n"), std::string::npos) << r.out;
  // Code 2 stands for words that do not parse; the folder and source refusals further down end
  // with 1.
  r = engine({"estimate", "--max", "2"});
  EXPECT_EQ(r.code, 2);
  r = engine({"estimate", "--days", "x"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("argument --days: invalid int value: 'x'"), std::string::npos) << r.err;

  // A folder without a crawl database is refused and gets none.
  const fs::path empty = vekra_test::fresh_dir("cmd-empty");
  r = engine({empty.string(), "bing"}, {{"VEKRA_DATA", data.string()}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no crawl database in"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(empty / "crawl.sqlite"));

  // A crawl run: the statuses of every source already recorded, quoted.
  auto run = fixture_crawl("cmd-run");
  {
    // The inner block closes this connection before the engine opens the same file.
    auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
    // The value holds both kinds of quote, a line break and a control byte, so the status line has
    // to escape instead of merely choosing the other quote.
    db.run("INSERT OR REPLACE INTO settings VALUES('source_gsc', ?)", std::string("it's \"fine\"\n\x01"));
  }
  // This run has no Google connection, so ga4 records a status only. The gsc status stored above
  // must come out beside it, untouched.
  r = engine({run.string(), "ga4", "--property", "1"},
             {{"VEKRA_DATA", data.string()}, {"VEKRA_SECRETS_FILE", "1"}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{'source_gsc': 'it\\'s \"fine\"\\n\\x01', 'source_ga4': \"not connected: connect Google in Settings, "
            "Connections, and choose the site's GA4 property\"}\n");
  r = engine({run.string(), "nosuch"}, {{"VEKRA_DATA", data.string()}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no source named 'nosuch'"), std::string::npos) << r.err;
}

// Single quotes are the rule. Double quotes are used when the text has a single quote and no
// double one; with both present, single quotes stay and the inner one is escaped.
TEST(StatusLine, QuotesAsReprDoes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"it's", "\"it's\""}, {"a\"b", "'a\"b'"}, {"it's \"x\"", "'it\\'s \"x\"'"}, {"a\nb", "'a\\nb'"},
      {"\x01", "'\\x01'"},  {"back\\slash", "'back\\\\slash'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(core::text::literal(c.in), c.out);
  }
}

}  // namespace
