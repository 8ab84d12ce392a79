// The page-store and report words as the shell runs them: one engine
// process per word, its options on the command line or standard input.
#include <gtest/gtest.h>

#include "app/bridge/base/base.h"
#include "app/bridge/pages/test_crawl.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;

// The crawl is built once for the suite and shared by its tests, which reach it only through
// separate engine processes. A test that changed its pages would affect the others.
struct Words : ::testing::Test {
  static void SetUpTestSuite() {
    // Both pages contain "price", so a search for it has text to find. One link stays on the site
    // and one leaves it, which gives the link reports both kinds.
    vekra_test::bridge_crawl("words", "https://w.test/", [](CrawlFixture& f) {
      f.page({.url = "https://w.test/", .body = "<html><body><h1>Home page here</h1><p>price 5</p></body></html>"});
      f.page({.url = "https://w.test/b", .body = "<html><body><p>price 7</p></body></html>"});
      f.link("https://w.test/", "https://w.test/b");
      f.link("https://w.test/", "https://out.test/");
    });
  }
  static core::process::Result engine(std::vector<std::string> args, std::optional<std::string> input = "") {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    // The child process does not share this process's ctx(), so the folders are handed over in its
    // environment. Downloads go to a test folder of their own.
    o.env["VEKRA_RUNS"] = bridge::ctx().RUNS;
    o.env["VEKRA_DATA"] = bridge::ctx().DATA;
    o.env["VEKRA_DOWNLOADS"] = downloads().string();
    o.stdin_data = std::move(input);
    o.timeout = 60;
    return core::process::run(o);
  }
  static const fs::path& downloads() {
    // Being static, the folder is made on the first call and then shared by all engine runs of
    // this process.
    static const fs::path d = vekra_test::fresh_dir("words-downloads");
    return d;
  }
};

TEST_F(Words, AnswerWithOneJsonLine) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string key;  // a member every answer of the word has
  };
  // The cases run in order, and the put of Heads comes before the get. An "x" fills the action
  // position for words whose handler reads only arg.
  const Case cases[] = {
      {{"source-search", "words", "--spec", R"({"q": "price"})"}, "", "hits"},
      {{"extract", "put", "words"}, R"([{"name": "Heads", "expr": "//h1"}])", "extractors"},
      {{"extract", "get", "words"}, "", "values"},
      {{"linkscore", "x", "words"}, "", "https://w.test/b"},
      {{"graph", "x", "words"}, R"({"limit": 60})", "nodes"},
      {{"sitemap", "x", "words"}, "", "files"},
      {{"compare2", "diff", "words"}, R"({"other": "words"})", "paired"},
      {{"compare2", "settings", "words"}, R"({"other": "words"})", "differences"},
      {{"external", "x", "words"}, R"({"csv": 1})", "file"},
      {{"linkops", "x", "words"}, "", "by"},
      {{"pagefacts", "x", "words"}, "", "pages"},
  };
  for (const auto& c : cases) {
    auto r = engine(c.args, c.input);
    EXPECT_EQ(r.code, 0) << c.args[0] << ": " << r.err;
    // This must hold before the parse below: an answer spread over several lines, or with a
    // progress line before it, stops the test here.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args[0] << ": " << r.out;
    Json a = core::json::parse(r.out);
    EXPECT_TRUE(a.contains(c.key)) << c.args[0] << ": " << r.out;
  }
}

TEST_F(Words, RefusalsEndWithTheirMessage) {
  // The first spec has no q, and the second case sends an empty body, so no other crawl is named.
  // The last name holds a single backslash once C++ has read the literal, and the message must
  // repeat it unescaped.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"source-search", "words", "--spec", "{}"}, "type the text to search for"},
      {{"compare2", "redirects", "words"}, "choose the other crawl"},
      {{"pagefacts", "x", "a/b\\no-crawl"}, "no crawl named a/b\\no-crawl in runs/"},
  };
  for (const auto& [args, msg] : cases) {
    auto r = engine(args);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find(msg), std::string::npos) << args[0] << ": " << r.err;
  }
  auto to = engine({"sitemap", "x", "words"}, R"({"to": "drive"})");
  EXPECT_EQ(to.code, 1);
  // The whole of standard error is compared here, not searched, so an extra line would fail the
  // test.
  EXPECT_EQ(to.err, "no such folder: drive\n");
}

TEST_F(Words, SitemapFilesAreDeliveredToAFolder) {
  // Only the path of `deep` is formed here; the test does not create that folder before the engine
  // runs.
  const auto dest = vekra_test::fresh_dir("sitemap-to") / "deep";
  auto r = engine({"sitemap", "x", "words"}, core::json::dumps(Json{{"to", dest.string()}}));
  ASSERT_EQ(r.code, 0) << r.err;
  const Json a = core::json::parse(r.out);
  EXPECT_EQ(a["to"], dest.string());
  // An empty list would let the loop below pass without checking a single file.
  ASSERT_FALSE(a["files"].empty());
  for (const auto& f : a["files"]) {
    const std::filesystem::path p = f["path"].get<std::string>();
    // The answer must give the paths after delivery, not those in the Downloads folder where the
    // files were first made.
    EXPECT_EQ(p.parent_path(), dest);
    EXPECT_TRUE(std::filesystem::is_regular_file(p)) << p;
  }
}

}  // namespace
