// The group over the fixture crawl through the check runner: the expected
// findings of all thirteen rules with 1 and 8 page-pass threads, the crawl
// without any source, a failed query-page report, and rows of the wrong form
// that cost only the rules reading them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "checks/services/services.h"
#include "checks/services/testdata/site.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

namespace {

using core::Json;
using services_test::Sources;
using services_test::TopicModel;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // Each old value is saved before the change, so the destructor can also bring back "not set". A
  // variable given as nullopt is unset, which a caller uses to keep a value from the outer shell
  // out of the test. List a name once: a second entry would save the first entry's new value as
  // the old one.
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
  }
  // getenv and setenv work on the whole process, so the object has to live until the last run that
  // depends on it has returned.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  // Names and values are kept as own strings, because the pointer getenv returns may no longer
  // hold the old text after setenv. nullopt means the variable was not set, which is not the same
  // as set to an empty text.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/services/testdata"; }

// The name picks the directory, so two sites compared in one test need two names.
std::filesystem::path site(const std::string& name, const Sources& o = {}) {
  auto dir = vekra_test::fresh_dir(name);
  services_test::build_site(dir, o);
  return dir;
}

// Does not build the site, so one directory can be run several times with different thread counts.
Json run(const std::filesystem::path& dir, int threads) {
  return vekra_test::run_group(vekra_test::only_group("services"), "services", dir, threads);
}

TEST(ServicesFixture, ExpectedFindingsWithTheModelStandIn) {
  TopicModel model;
  // model stands before env because env needs its address. Destruction goes the other way round:
  // the variables are put back first, then the model goes.
  ScopedEnv env({{"VEKRA_READER", "local"}, {"VEKRA_TEST_READER_BASE", model.base()}, {"VEKRA_EMBED_MODEL", std::nullopt}});
  const auto dir = site("services-fixture");
  // Both runs read the one directory built above, so a difference between them comes from the
  // thread count or from the run itself, not from the crawl.
  vekra_test::expect_findings_file(testdata() / "fixture_expected.json", [&](int threads) { return run(dir, threads); });
  // One run of the site-level judgement per check run: the key pages were
  // sent once for each of the two runs (1 and 8 threads).
  if (!vekra_test::rebaseline()) {
    // Two runs give 2; one request for each thread would give 1 + 8 = 9.
    EXPECT_EQ(model.page_requests(), 2u);
  }
}

TEST(ServicesFixture, WithoutSourcesEveryRuleSaysWhatItLacks) {
  ScopedEnv env({{"VEKRA_READER", "off"}});
  const auto dir = site("services-bare", Sources{.gsc = false, .dataforseo = false, .feed = false, .entities = false});
  const Json got = run(dir, 1);
  // Together with the thirteen keys of needs below, this stops a rule that is missing from the
  // results from passing unseen.
  ASSERT_EQ(got.size(), 13u);
  const std::string no_gsc = "not connected: no gsc data was joined to this crawl";
  const std::string no_ai = "embeddings (AI review was not run on this crawl)";
  // Looked up with at(), which throws for an id that is not listed, so a new rule fails here until
  // its text is added.
  const std::map<std::string, std::string> needs = {
      {"CO-009", no_gsc},
      {"CO-024", no_gsc},
      {"CO-032", no_gsc},
      {"TE-013", no_gsc},
      {"TE-002B", no_ai},
      {"TE-015", no_ai},
      {"TE-023", no_ai},
      {"DU-010", "not connected: no dataforseo data was joined to this crawl"},
      {"TE-001", "not connected: no dataforseo data was joined to this crawl"},
      {"TE-005B", "not connected: no dataforseo data was joined to this crawl"},
      {"TE-014B", "not connected: no dataforseo data was joined to this crawl"},
      {"TE-007B", "your product feed (not added: the app has no place to enter its address yet)"},
      {"TE-011C",
       "a Google Cloud API key with the Natural Language API (not connected: Settings, Connections, More connections)"},
  };
  for (const auto& r : got) {
    SCOPED_TRACE(r["id"].get<std::string>());
    EXPECT_EQ(r["judged"], 0);
    // A rule that lacks its source counts as one not checkable result, not one for each page, and
    // judges nothing.
    EXPECT_EQ(r["not_checkable"], 1);
    EXPECT_TRUE(r["findings"].empty());
    EXPECT_EQ(r["needs"], needs.at(r["id"].get<std::string>()));
  }
}

TEST(ServicesFixture, FailedQueryPageReport) {
  ScopedEnv env({{"VEKRA_READER", "off"}});
  // Added in brackets after the reason, so the message also says which period was asked for.
  const std::string status = "Search Console: 2026-11-01 to 2026-11-28";
  struct Case {
    // The failed reports are a comma-separated list whose names must match exactly. In
    // "page-device, query-page" the second name starts with a blank, so it does not count as
    // query-page and the rules run. A file name turns "refused the query" into "not in the
    // imported file".
    const char* name;
    std::string failed, file;
    std::optional<std::string> why;  // none: the rules run
  } cases[] = {
      {"refused", "page-device,query-page", "", "Search Console queries by page (Search Console refused the query) (" + status + ")"},
      {"imported", "page-device,query-page", "export.zip",
       "Search Console queries by page (not in the imported file) (" + status + ")"},
      {"blank before the name", "page-device, query-page", "", std::nullopt},
      {"another report", "appearance", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = site(std::string("services-failed-") + c.name, Sources{.gsc_failed = c.failed, .gsc_file = c.file});
    const Json got = run(dir, 1);
    // The four rules that need Search Console data, the same four that share no_gsc in the test
    // above.
    for (const char* id : {"CO-009", "CO-024", "CO-032", "TE-013"}) {
      const Json& r = vekra_test::result_of(got, id);
      if (c.why) {
        EXPECT_EQ(r["needs"], *c.why) << id;
        EXPECT_EQ(r["not_checkable"], 1) << id;
        EXPECT_EQ(r["judged"], 0) << id;
      } else {
        // It is enough here that the rule ran; its findings are compared with the expected file in
        // the first test.
        EXPECT_GT(r["judged"].get<int64_t>(), 0) << id;
      }
    }
  }
}

TEST(ServicesFixture, RowsOfTheWrongFormCostOnlyTheirRules) {
  TopicModel model;
  ScopedEnv env({{"VEKRA_READER", "local"}, {"VEKRA_TEST_READER_BASE", model.base()}, {"VEKRA_EMBED_MODEL", std::nullopt}});
  const Json clean = run(site("services-clean"), 1);
  // An assert, because the count of 2 further down is a running total that starts from this 1.
  ASSERT_EQ(model.page_requests(), 1u);
  const Json got = run(site("services-odd", Sources{.text_impressions = true, .odd_feed_record = true}), 1);
  // The site-level run is made once although one of its blocks failed.
  EXPECT_EQ(model.page_requests(), 2u);
  // The key of the row is the query, a bar and the page. The number is stored as the text '27',
  // and this one row stops four rules, each of which puts its own name for the data in front of
  // the same message.
  const std::string row = "the Search Console row \"garden tools|" + services_test::at("tools/") +
                          "\" holds the text '27' in \"impressions\" where a number belongs";
  const std::map<std::string, std::string> broken = {
      {"CO-009", "Search Console question queries (not checkable: " + row + ")"},
      {"CO-024", "Search Console queries by page (not checkable: " + row + ")"},
      {"CO-032", "Search Console queries (not checkable: " + row + ")"},
      {"TE-013", "Search Console top query per key page (not checkable: " + row + ")"},
      {"TE-007B", "your product feed (not checkable: the feed record \"" + services_test::at("tools/") +
                      "\" is a list, not an object)"},
  };
  // The loop below reads both results at the same index, so they must be equally long and in the
  // same rule order.
  ASSERT_EQ(got.size(), clean.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const std::string id = got[i]["id"];
    SCOPED_TRACE(id);
    auto it = broken.find(id);
    if (it == broken.end()) {
      // The whole result is compared as text, so a rule that does not read the odd rows must keep
      // its counts, needs and findings exactly.
      EXPECT_EQ(core::json::dumps(got[i]), core::json::dumps(clean[i]));
      continue;
    }
    EXPECT_EQ(got[i]["needs"], it->second);
    EXPECT_EQ(got[i]["not_checkable"], 1);
    EXPECT_EQ(got[i]["judged"], 0);
    EXPECT_TRUE(got[i]["findings"].empty());
  }
}

}  // namespace
