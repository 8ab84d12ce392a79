// The share plan over a small crawls folder, properties file, crawl
// settings and data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/fs.h"
#include "core/time.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_share/vekra_share.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace vekra_share;

// Parent folders are made first, so a nested name such as gsc/site.test/q.json can be given
// directly.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  core::fs::write_atomic(p, text);
}

// Each test starts from a fresh folder with three crawls of two hosts. The job file of site.test-2
// names this test's own process, which is sure to be alive, so that crawl reads as busy for the
// whole test.
class SharePlan : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = vekra_test::fresh_dir("share-plan");
    const fs::path runs = base_ / "runs", data = base_ / "data";
    set_folders({runs, data});
    // The second start address has a www prefix, so the plan must find both crawls under the one
    // host site.test.
    for (auto [name, start] : {std::pair{"site.test-1", "https://site.test/"},
                               {"site.test-2", "https://www.site.test/"},
                               {"other.test-1", "https://other.test/"}}) {
      fs::create_directories(runs / name);
      vekra_test::CrawlFixture f(runs / name, start);
      f.finish();
    }
    put(runs / "site.test-1/ledger.json", "{}");
    put(runs / "other.test-1/ledger.json", "{}");
    // site.test-2 is still being crawled.
    put(runs / "site.test-2/job.json",
        "{\"pid\": " + std::to_string(getpid()) + ", \"started\": " + std::to_string(core::time::now() - 1) + "}");
    // p1 names site.test twice in different spellings, and p2 has neither name nor sites. The
    // competitors of site.test are spread over both maps and both shapes: 2 + 1 + 2 = 5.
    put(runs / "_projects.json",
        R"({"folders": [{"id": "p1", "name": "Shops", "sites": ["WWW.Site.test", "other.test", "site.test"]},
                        {"id": "p2"}],
            "competitors": {"site.test": ["a.test", "b.test"]},
            "competitors2": {"site.test": {"secondary": ["c.test"], "off": ["d.test", "e.test"]},
                             "other.test": ["x.test"]}})");
    put(data / "crawl-settings.json",
        R"({"version": 1, "properties": {"site.test": {"rps": 2, "code": "ST", "color": "#2BB5B5"}}})");
    // The texts are 3, 2 and 1 bytes long. The first two belong to gsc, one as a file and one
    // inside a folder, so gsc is 5, plans is 1 and the total is 6.
    put(data / "gsc/site.test.json", "123");
    put(data / "gsc/site.test/q.json", "45");
    put(data / "plans/site.test.json", "6");
  }
  fs::path base_;
};

// Values come out in row order, so comparing the result checks the order as well as the content.
std::vector<std::string> field(const Json& list, const char* key) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e[key].get<std::string>());
  return out;
}

TEST_F(SharePlan, Choices) {
  // Crawl sizes are asked of crawl_row, so the table holds no fixed size for the fixture's files.
  // No size is read for site.test-2, because a busy crawl adds nothing to the expected bytes.
  const int64_t site1 = crawl_row("site.test-1")["bytes"].get<int64_t>();
  const int64_t other1 = crawl_row("other.test-1")["bytes"].get<int64_t>();
  struct Case {
    const char* name;
    std::vector<std::string> runs, hosts;
    std::string portfolio;
    const char* kind;
    std::vector<std::string> crawls, properties;
    int64_t bytes, data_bytes;
  } cases[] = {
      {"nothing chosen", {}, {}, "", "crawl", {}, {}, 0, 0},
      {"runs only, a repeat and one not here",
       {"site.test-1", "nowhere", "site.test-1"},
       {},
       "",
       "crawl",
       {"site.test-1", "nowhere"},
       {},
       site1,
       0},
      {"an empty host is dropped", {}, {""}, "", "crawl", {}, {}, 0, 0},
      {"a host in another spelling, its running crawl left out of the bytes",
       {},
       {" WWW.SITE.test", "site.test"},
       "",
       "property",
       {"site.test-1", "site.test-2"},
       {"site.test"},
       site1,
       6},
      {"a run given and also the host's",
       {"site.test-2"},
       {"site.test"},
       "",
       "property",
       {"site.test-2", "site.test-1"},
       {"site.test"},
       site1,
       6},
      {"a portfolio after a chosen host",
       {},
       {"other.test"},
       "p1",
       "portfolio",
       {"other.test-1", "site.test-1", "site.test-2"},
       {"other.test", "site.test"},
       site1 + other1,
       6},
      {"a portfolio without sites", {"other.test-1"}, {}, "p2", "portfolio", {"other.test-1"}, {}, other1, 0},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message; the EXPECT checks do not stop the loop, so the later
    // cases still run.
    SCOPED_TRACE(c.name);
    const Json p = plan(c.runs, c.hosts, c.portfolio);
    std::vector<std::string> keys;
    for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
    // The keys are compared as a list, so moving an assignment in plan() fails here even if the
    // values stay right.
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "crawls", "properties", "portfolio", "bytes", "bodies_bytes",
                                              "data_bytes"}));
    EXPECT_EQ(p["kind"], c.kind);
    EXPECT_EQ(field(p["crawls"], "run"), c.crawls);
    EXPECT_EQ(field(p["properties"], "host"), c.properties);
    EXPECT_EQ(p["bytes"], c.bytes);
    EXPECT_EQ(p["data_bytes"], c.data_bytes);
    // The portfolio is null exactly when none was asked for; p2 still gives an object.
    EXPECT_EQ(p["portfolio"].is_null(), c.portfolio.empty());
  }
}

TEST_F(SharePlan, PropertyRowsAndPortfolio) {
  // The chosen host comes before the portfolio's sites, so other.test is row 0 and site.test row
  // 1, although p1 lists site.test first.
  const Json p = plan({}, {"other.test"}, "p1");
  // The summary keeps the stored spellings and the repeat that the property rows drop.
  EXPECT_EQ(core::json::dumps(p["portfolio"]),
            R"({"id": "p1", "name": "Shops", "sites": ["WWW.Site.test", "other.test", "site.test"]})");
  const Json& site = p["properties"][1];
  // Comparing the dumped text fixes the key order too. The stored rps is absent from the settings.
  EXPECT_EQ(core::json::dumps(site),
            R"({"host": "site.test", "crawls": ["site.test-1", "site.test-2"], "settings": {"code": "ST", )"
            R"("color": "#2BB5B5"}, "competitors": 5, "data": {"plans": 1, "gsc": 5}, "data_bytes": 6})");
  const Json& other = p["properties"][0];
  // A host without stored settings or data files gets empty objects, not null or a missing key.
  EXPECT_EQ(other["settings"], Json::object());
  EXPECT_EQ(other["competitors"], 1);
  EXPECT_EQ(other["data"], Json::object());
  // Index 2 is site.test-2: the run of other.test comes first, then the two of site.test.
  EXPECT_EQ(p["crawls"][2]["busy"], "Running Now");
}

TEST_F(SharePlan, UnknownPortfolio) {
  // Tried with and without a host, since a valid host or run must not rescue an unknown portfolio.
  for (const auto& hosts : {std::vector<std::string>{}, std::vector<std::string>{"site.test"}}) {
    try {
      plan({"site.test-1"}, hosts, "nope");
      // Reached only when plan() returned instead of throwing.
      ADD_FAILURE() << "planned";
    } catch (const core::ExitRequest& e) {
      EXPECT_STREQ(e.what(), "There is no such portfolio on this computer.");
    }
  }
}

}  // namespace
