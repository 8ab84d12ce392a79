#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "checks/history/history.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

using namespace checks::history;
using checks::base::Crawl;
namespace fs = std::filesystem;

namespace {

// A crawls folder with three crawls of one site: "old" (started at 100),
// "mid" (200, with external links checked) and "new" (300).
class History : public ::testing::Test {
 protected:
  void SetUp() override {
    runs = vekra_test::fresh_dir("runs");
    make("old", "100");
    make("mid", "200", {{"external", "yes"}});
    make("new", "300");
  }
  void TearDown() override { bind_catalogue({}); }

  void make(const std::string& name, const std::string& started,
            std::vector<std::pair<std::string, std::string>> extra = {}) {
    vekra_test::CrawlFixture f(runs / name, "https://site.test/");
    f.setting("started_at", started);
    for (auto& [k, v] : extra) f.setting(k, v);
    f.page({.url = "https://site.test/", .body = "<html><body>x</body></html>"});
    f.finish();
  }
  void changes(const std::string& name, const std::string& text) {
    std::ofstream(runs / name / "changes.json") << text;
  }
  // The run name previous() gives for the crawl in that folder ("" for none).
  std::string previous_of(const std::string& name) {
    Crawl c(runs / name);
    auto e = previous(c);
    return e ? e->run : "";
  }

  fs::path runs;
};

}  // namespace

TEST_F(History, ComparedWithInChangesFile) {
  changes("new", R"({"compared_with": "mid", "changed": {}, "new": []})");
  Crawl c(runs / "new");
  auto e = previous(c);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->run, "mid");
  EXPECT_EQ(fs::path(e->folder), runs / "mid");
  EXPECT_EQ(e->started_at, 200);
  EXPECT_EQ(e->settings.at("external"), "yes");
  EXPECT_EQ(e->settings.at("start"), "https://site.test/");
}

TEST_F(History, ChangesFileThatNamesNoUsableCrawl) {
  // Each of these falls through to the catalogue, which is not bound here.
  fs::create_directories(runs / "empty");
  const char* files[] = {
      R"({"compared_with": "gone"})",      R"({"compared_with": "empty"})",
      R"({"compared_with": "../runs/old"})", R"({"compared_with": "."})",
      R"({"compared_with": ""})",          R"({"compared_with": "new"})",
      R"({"compared_with": 7})",           R"(["old"])",
      R"({"compared_with": "old")",        "",
  };
  for (const char* f : files) {
    changes("new", f);
    EXPECT_EQ(previous_of("new"), "") << f;
  }
  fs::remove(runs / "new" / "changes.json");
  EXPECT_EQ(previous_of("new"), "");
}

TEST_F(History, ChangesFileNamingADamagedCrawl) {
  fs::create_directories(runs / "bad");
  std::ofstream(runs / "bad" / "crawl.sqlite") << "not a database";
  changes("new", R"({"compared_with": "bad"})");
  bind_catalogue([&](const Asking&) { return std::optional<std::string>((runs / "old").string()); });
  EXPECT_EQ(previous_of("new"), "old");
}

TEST_F(History, CatalogueChoice) {
  std::vector<Asking> asked;
  std::optional<std::string> answer;
  bind_catalogue([&](const Asking& a) {
    asked.push_back(a);
    return answer;
  });

  answer = (runs / "old").string();
  Crawl c(runs / "mid");
  auto e = previous(c);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->run, "old");
  EXPECT_EQ(e->started_at, 100);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].run, "mid");
  EXPECT_EQ(asked[0].start, "https://site.test/");
  EXPECT_EQ(asked[0].started_at, 200);

  // A crawl that started later, or the crawl itself, is never the earlier one.
  answer = (runs / "new").string();
  EXPECT_EQ(previous_of("mid"), "");
  answer = (runs / "mid").string();
  EXPECT_EQ(previous_of("mid"), "");
  // Nothing chosen, or a folder without a crawl.
  answer = std::nullopt;
  EXPECT_EQ(previous_of("mid"), "");
  answer = (runs / "gone").string();
  EXPECT_EQ(previous_of("mid"), "");

  // The changes file goes first; the catalogue is not asked then.
  asked.clear();
  answer = (runs / "old").string();
  changes("new", R"({"compared_with": "mid"})");
  EXPECT_EQ(previous_of("new"), "mid");
  EXPECT_TRUE(asked.empty());
}

TEST_F(History, NoneWithoutChangesFileOrBinding) {
  EXPECT_EQ(previous_of("new"), "");
  EXPECT_EQ(previous_of("old"), "");
}
