// A property deleted after two real crawls of a farm site: both crawl
// folders go to the data folder's trash, none is erased.
#include <gtest/gtest.h>

#include "app/bridge/base/names.h"
#include "app/bridge/orchestration/farm_crawl_test_support.h"
#include "core/json.h"

namespace {

using core::Json;
namespace farm = vekra_test::farm;
namespace fs = std::filesystem;

TEST(DeletionFarm, TwoCrawlsOfASiteGoToTheTrashAsOneProperty) {
  orch_test::Folders f("farm-delete");
  farm::Farm site(vekra_test::fresh_dir("farm-delete-site"));
  for (int i = 0; i < 2; ++i) {
    auto c = orch_test::crawl_farm(site, site.https_url("site.test"), "5", 180);
    ASSERT_EQ(c.result.code, 0) << c.result.out << c.result.err;
  }
  // The farm serves on its own port, which is part of the property's host.
  const std::string host = bridge::host_of(site.https_url("site.test"));
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawldelete", "property", host};
  o.env = orch_test::job_env(site);
  o.timeout = 60;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  Json a = core::json::parse(r.out);
  EXPECT_EQ(a, (Json{{"ok", true}, {"error", ""}, {"host", host}, {"crawls", 2}, {"schedules", 0}}));
  size_t trashed = 0;
  for (const auto& e : fs::directory_iterator(fs::path(bridge::ctx().DATA) / "trash"))
    trashed += fs::exists(e.path() / "crawl.sqlite") && fs::exists(e.path() / "ledger.json");
  EXPECT_EQ(trashed, 2u);
  for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS))
    EXPECT_FALSE(fs::exists(e.path() / "crawl.sqlite")) << e.path();
}

}  // namespace
