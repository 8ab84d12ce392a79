// The engine's module words as a user types them: each answers --help, and
// each that reads a crawl takes the crawl by its run name as well as by its
// folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

core::process::Result engine(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  if (!cwd.empty()) o.cwd = cwd.string();
  o.stdin_data = "";
  o.timeout = 120;
  o.new_group = true;
  return core::process::run(o);
}

// Every module word of the engine.
const char* const MODULE_WORDS[] = {
    "vekra_alerts",      "vekra_ask",      "vekra_backlinks",  "vekra_botview", "vekra_checks",
    "vekra_clarity",     "vekra_cli",      "vekra_cloudflare", "vekra_connect", "vekra_crawl",
    "vekra_dataimport",  "vekra_diagnose", "vekra_export",     "vekra_fetch",   "vekra_import",
    "vekra_lighthouse",  "vekra_link",     "vekra_markdown",   "vekra_local",   "vekra_logformats",
    "vekra_logs",        "vekra_market",   "vekra_mcp",        "vekra_pack",    "vekra_prompts",
    "vekra_ranges",      "vekra_render",   "vekra_report",     "vekra_robots",  "vekra_send",
    "vekra_online_sync", "vekra_share",    "vekra_sheet",      "vekra_sources", "vekra_tickets",
    "vekra_xlsx",        "vekra_zuvurar",
};

}  // namespace

TEST(ModuleWords, EachAnswersHelp) {
  for (const char* word : MODULE_WORDS)
    for (const char* help : {"-h", "--help"}) {
      SCOPED_TRACE(std::string(word) + " " + help);
      const auto r = engine({word, help});
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("usage"), std::string::npos) << r.out << r.err;
    }
}

// A crawl named by its run name, from a working folder that holds no folder
// of that name, gives what its folder gives.
TEST(ModuleWords, ACrawlIsNamedByItsRunNameOrItsFolder) {
  const fs::path runs = std::getenv("VEKRA_RUNS");
  const std::string name = "module-words-crawl";
  {
    vekra_test::CrawlFixture f(runs / name, "https://words.test/");
    vekra_test::FixturePage home;
    home.url = "https://words.test/";
    home.body = "<html><head><title>Home</title></head><body><h1>Home</h1></body></html>";
    home.title = "Home";
    f.page(home);
    f.finish();
  }
  const fs::path elsewhere = vekra_test::fresh_dir("module-words-cwd");
  const fs::path out = vekra_test::fresh_dir("module-words-out");
  struct Case {
    std::vector<std::string> by_name;
    std::vector<std::string> by_folder;
  };
  const std::string folder = (runs / name).string();
  const Case cases[] = {
      {{"vekra_diagnose", name}, {"vekra_diagnose", folder}},
      {{"vekra_xlsx", name, "--out", (out / "a").string(), "--name", "w.xlsx"},
       {"vekra_xlsx", folder, "--out", (out / "b").string(), "--name", "w.xlsx"}},
      {{"vekra_markdown", name, (out / "md-a").string()}, {"vekra_markdown", folder, (out / "md-b").string()}},
      {{"vekra_dataimport", "apply", name}, {"vekra_dataimport", "apply", folder}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.by_name[0]);
    const auto a = engine(c.by_name, elsewhere);
    const auto b = engine(c.by_folder, elsewhere);
    EXPECT_EQ(a.code, 0) << a.out << a.err;
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.err.find("unable to open database file"), std::string::npos) << a.err;
    EXPECT_EQ(a.err.find("no crawl database"), std::string::npos) << a.err;
  }
  EXPECT_TRUE(fs::exists(out / "a" / "w.xlsx"));
  // A name that is no crawl is said as the user wrote it.
  const auto none = engine({"vekra_diagnose", "no-such-crawl"}, elsewhere);
  EXPECT_NE(none.code, 0);
  EXPECT_NE((none.out + none.err).find("no-such-crawl"), std::string::npos) << none.out << none.err;
}
