/*
 * Checks how crawl options are built along two paths: from the command line already parsed to
 * JSON, and from what a finished or stopped crawl left on disk. The second path is tested in
 * steps, first the shell splitting, then the lenient parse and its exact error text, then the
 * choice between database and run log. The last test builds up one run folder as it goes, so its
 * steps depend on their order.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/sqlite.h"

namespace {

using core::Json;
using namespace orch_test;

// The null members and the absent ones must both end as defaults, and the extra "cmd" member must
// do no harm.
TEST(CrawlOptions, FromTheParsedCommandLine) {
  Json o = {{"cmd", "crawl"}, {"url", "https://e.com/"}, {"rps", 2.5}, {"own_site", true}, {"max_depth", 3},
            {"sections", nullptr}, {"exclude", Json::array({"/a", "/b"})}, {"log", nullptr}, {"order", "depth"}};
  auto a = bridge::CrawlOptions::from_json(o);
  EXPECT_EQ(a.url, "https://e.com/");
  EXPECT_DOUBLE_EQ(a.rps, 2.5);
  EXPECT_TRUE(a.own_site);
  EXPECT_EQ(a.max_depth, 3);
  EXPECT_FALSE(a.sections);
  EXPECT_FALSE(a.log);
  EXPECT_FALSE(a.sitemap_fallback);
  EXPECT_EQ(a.exclude, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(a.render, "off");
  EXPECT_EQ(a.agent, "vekrabot");
}

// Covers single quotes, escaped quotes within double quotes and an escaped space. An unclosed
// quote and a trailing backslash refuse the whole line instead of giving the words found so far.
TEST(StoredOptions, ShellSplitting) {
  EXPECT_EQ(bridge::shell_split("crawl 'a b' \"c \\\"d\\\"\" e\\ f"),
            (std::vector<std::string>{"crawl", "a b", "c \"d\"", "e f"}));
  EXPECT_EQ(bridge::shell_split("crawl 'unclosed"), std::nullopt);
  EXPECT_EQ(bridge::shell_split("crawl x\\"), std::nullopt);
}

TEST(StoredOptions, LenientParse) {
  using V = std::vector<std::string>;
  // --rps is not among the stored options and is skipped. Its 3 is then a bare word, but the URL
  // is already set, so it has no effect.
  auto a = bridge::parse_stored_args(V{"https://e.com/", "--render", "all", "--chrome", "--rps", "3"});
  EXPECT_EQ(a.url, "https://e.com/");
  EXPECT_EQ(a.render, "all");
  EXPECT_TRUE(a.chrome);
  EXPECT_FALSE(a.lighthouse);
  // The word after an undeclared option is the first bare word.
  EXPECT_EQ(bridge::parse_stored_args(V{"--rps", "3", "https://e.com/"}).url, "3");
  // Mixes name prefixes with both ways of giving a value, after an equals sign and as the next
  // word.
  auto b = bridge::parse_stored_args(V{"u", "--light", "--dataforseo=2.5", "--log", "/x.log", "--skip-g", "a,b"});
  EXPECT_TRUE(b.lighthouse);
  EXPECT_DOUBLE_EQ(b.dataforseo, 2.5);
  EXPECT_EQ(b.log, "/x.log");
  EXPECT_EQ(b.skip_groups, "a,b");
  // Errors give every default, the URL included.
  for (V bad : {V{"u", "--s"}, V{"u", "--dataforseo", "lots"}, V{"u", "--render"}, V{"u", "--chrome=yes"},
                V{"u", "--log", "--chrome"}}) {
    // The "u" is read before the error in every case, so an empty URL shows that the partial
    // result was thrown away.
    auto d = bridge::parse_stored_args(bad);
    EXPECT_EQ(d.url, "") << bad[1];
    EXPECT_EQ(d.render, "off") << bad[1];
    EXPECT_FALSE(d.chrome) << bad[1];
  }
}

// A refused stored command line says what it got wrong under the crawl's
// usage line, on stderr, word for word.
TEST(StoredOptions, RefusalsNameTheProblemUnderTheUsageLine) {
  using V = std::vector<std::string>;
  // --own-site is accepted by the parser but has no place in this text; adding it to the usage
  // table would break the comparison.
  const std::string usage =
      "usage: crawl url [--render RENDER] [--lighthouse] [--dataforseo DATAFORSEO] [--ai-review] [--log LOG] "
      "[--skip-groups SKIP_GROUPS] [--sync-jira] [--chrome]\n";
  struct Case {
    V args;
    const char* problem;  // "" when the line parses
  } cases[] = {
      {V{"u", "--s"}, "ambiguous option: --s"},
      {V{"u", "--dataforseo", "lots"}, "argument --dataforseo: invalid float value: 'lots'"},
      {V{"u", "--dataforseo=x"}, "argument --dataforseo: invalid float value: 'x'"},
      {V{"u", "--render"}, "argument --render: expected one argument"},
      {V{"u", "--log", "--chrome"}, "argument --log: expected one argument"},
      {V{"u", "--chrome=yes"}, "argument --chrome: ignored explicit argument 'yes'"},
      {V{"u", "--own=1"}, "argument --own-site: ignored explicit argument '1'"},
      {V{"u", "--own-site", "--rps", "40", "--max", "9"}, ""},
      {V{"u", "--render="}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::ostringstream err;
    // Standard error is redirected only around the call and put back before the checks. Left
    // redirected, the stream would point to a buffer that is destroyed at the end of the round.
    std::streambuf* was = std::cerr.rdbuf(err.rdbuf());
    const bridge::CrawlOptions got = bridge::parse_stored_args(c.args);
    std::cerr.rdbuf(was);
    // A line that parses must print nothing at all, even when it holds unknown options.
    EXPECT_EQ(err.str(), *c.problem ? usage + "crawl: error: " + c.problem + "\n" : "");
    EXPECT_EQ(got.url, *c.problem ? "" : "u");
  }
  EXPECT_TRUE(bridge::parse_stored_args(V{"u", "--own"}).own_site);
  // An empty value after "=" is a value, so it replaces the default "off" instead of being refused
  // as missing.
  EXPECT_EQ(bridge::parse_stored_args(V{"u", "--render="}).render, "");
  // Both prefixes name flags, which take no value, so "x" is a second bare word and does not
  // replace "u".
  EXPECT_EQ(bridge::parse_stored_args(V{"u", "--sync", "--ai", "x"}).url, "u");
  EXPECT_TRUE(bridge::parse_stored_args(V{"u", "--sync", "--ai", "x"}).sync_jira);
  EXPECT_TRUE(bridge::parse_stored_args(V{"u", "--sync", "--ai", "x"}).ai_review);
}

// Stores the text as the run's job_args setting, creating the database and table when needed. A
// second call replaces the earlier value; without a value the table is made but no row is written.
void job_args(const fs::path& run, const std::optional<std::string>& value) {
  auto db = core::sqlite::open_rw((run / "crawl.sqlite").string(), true);
  db.exec("CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT)");
  if (value) db.run("INSERT OR REPLACE INTO settings VALUES('job_args', ?)", *value);
}

TEST(StoredOptions, FromTheDatabaseElseTheRunLogsCrawlHeader) {
  Folders f("stored");
  fs::path run = vekra_test::fresh_dir("stored-run");
  // The folder has neither database nor log yet, which must give defaults and no exception.
  auto none = bridge::crawl_opts(run.string());
  EXPECT_EQ(none.url, "");
  EXPECT_EQ(none.render, "off");
  EXPECT_DOUBLE_EQ(none.dataforseo, 0);

  // The resume header comes first and must be skipped; of the two crawl headers the earlier one
  // counts, so later.com must not appear. The quotes around g3 are removed by the shell splitting.
  const std::string log =
      "=== 2024-01-01 resume started by window \xC2\xB7 0.1 \xC2\xB7 x \xC2\xB7 resume site-1\n"
      "=== 2024-01-01 crawl started by window \xC2\xB7 0.1 \xC2\xB7 Linux \xC2\xB7 crawl https://e.com/ --render 'g3' "
      "--sync-jira\n"
      "=== 2024-01-02 crawl started by window \xC2\xB7 0.1 \xC2\xB7 Linux \xC2\xB7 crawl https://later.com/\n";
  core::fs::write_atomic(run / "crawl.log", log);
  auto from_log = bridge::crawl_opts(run.string());
  EXPECT_EQ(from_log.url, "https://e.com/");
  EXPECT_EQ(from_log.render, "g3");
  EXPECT_TRUE(from_log.sync_jira);

  job_args(run, "[]");  // an empty list counts as nothing stored
  EXPECT_EQ(bridge::crawl_opts(run.string()).url, "https://e.com/");
  // The log is still in place, so getting db.com shows that a filled list in the database wins.
  job_args(run, R"(["https://db.com/", "--ai-review"])");
  auto from_db = bridge::crawl_opts(run.string());
  EXPECT_EQ(from_db.url, "https://db.com/");
  EXPECT_TRUE(from_db.ai_review);
  EXPECT_TRUE(from_db.check_switches.empty());

  // Now both sources are damaged: the setting is no JSON, so the log is tried, and its unclosed
  // quote leaves no words either.
  job_args(run, "not json");
  core::fs::write_atomic(run / "crawl.log", "=== x crawl started by window \xC2\xB7 crawl https://e.com/ 'cut\n");
  EXPECT_EQ(bridge::crawl_opts(run.string()).url, "");
}

}  // namespace
