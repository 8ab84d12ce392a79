// The group as a user meets it: `vekra-engine vekra_checks RUN` over the
// fixture crawl with the loopback model stand-in stores the thirteen rules
// as the expected-findings file says (1 and 8 page-pass threads), and a
// `vekra-engine crawl` of a farm site, which has none of the outside data,
// stores all thirteen as not checkable, each naming what it lacks.
#include <gtest/gtest.h>

#include "checks/services/services.h"
#include "checks/services/testdata/site.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// The stored results of the group's rules, in the form of the expected file
// (findings as [url, detail], a finding's own severity left out).
Json stored(const fs::path& run) {
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  Json out = Json::object();
  auto q = db.prepare("SELECT check_id, pages_judged, pages_not_checkable, needs FROM checks_run");
  while (q.step()) {
    const std::string id = q.text(0);
    if (!checks::services::group().owns(id)) continue;
    out[id] = Json{{"judged", q.int64(1)}, {"not_checkable", q.int64(2)}, {"needs", q.text(3)}, {"findings", Json::array()}};
  }
  auto f = db.prepare("SELECT check_id, url, evidence FROM findings ORDER BY rowid");
  while (f.step()) {
    const std::string id = f.text(0);
    if (out.contains(id)) out[id]["findings"].push_back(Json::array({f.text(1), f.text(2)}));
  }
  return out;
}

TEST(ServicesProcess, CheckRunnerStoresTheExpectedFindings) {
  services_test::TopicModel model;
  const Json want = core::json::parse(
      core::fs::read_text(vekra_test::source_dir() / "engine/audit/checks/services/testdata/fixture_expected.json"));
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    const fs::path dir = vekra_test::fresh_dir("services-process");
    services_test::build_site(dir);
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_checks", dir.string()};
    o.env["VEKRA_READER"] = "local";
    o.env["VEKRA_TEST_READER_BASE"] = model.base();
    o.env["VEKRA_CHECK_THREADS"] = threads;
    o.timeout = 300;
    auto r = core::process::run(o);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const Json got = stored(dir);
    ASSERT_EQ(got.size(), 13u);
    for (const auto& rule : want) {
      const std::string id = rule["id"];
      SCOPED_TRACE(id);
      ASSERT_TRUE(got.contains(id));
      Json expected = rule;
      expected.erase("id");
      for (auto& fnd : expected["findings"]) fnd = Json::array({fnd[0], fnd[1]});
      EXPECT_EQ(core::json::dumps(got[id]), core::json::dumps(expected));
    }
  }
}

TEST(ServicesProcess, AFarmCrawlStoresEveryRuleAsNotCheckable) {
  vekra_test::farm::Farm site(vekra_test::fresh_dir("services-farm"));
  const std::string base = site.https_url("site.test", "");
  const fs::path root = site.site_root("site.test");
  core::fs::write_atomic(root / "index.html",
                         "<!doctype html><html lang=\"en\"><head><title>Home</title></head><body><main><h1>Home</h1>"
                         "<p>Welcome to the farm.</p><a href=\"/about.html\">about</a></main></body></html>\n");
  core::fs::write_atomic(root / "about.html",
                         "<!doctype html><html lang=\"en\"><head><title>About</title></head><body><main><h1>About</h1>"
                         "<p>Who we are.</p><a href=\"/\">home</a></main></body></html>\n");
  const fs::path run = vekra_test::crawl_farm_site(site, base + "/", "services", {"--max", "10"});
  ASSERT_FALSE(run.empty());
  const Json got = stored(run);
  ASSERT_EQ(got.size(), 13u);
  for (const auto& [id, r] : got.items()) {
    SCOPED_TRACE(id);
    EXPECT_EQ(r["judged"], 0);
    EXPECT_EQ(r["not_checkable"], 1);
    EXPECT_TRUE(r["findings"].empty());
    EXPECT_FALSE(r["needs"].get<std::string>().empty());
  }
  for (const char* id : {"TE-002B", "TE-015", "TE-023"}) EXPECT_EQ(got[id]["needs"], "embeddings (AI review was not run on this crawl)");
  EXPECT_EQ(got["TE-007B"]["needs"], "your product feed (not added: the app has no place to enter its address yet)");
}

}  // namespace
