// A site login saved with `siteaccess put` reaches the site in a crawl that
// a user starts afterwards.
#include <gtest/gtest.h>

#include "app/bridge/orchestration/farm_crawl_test_support.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/farm/farm.h"

namespace {

using core::Json;
using namespace orch_test;
namespace farm = vekra_test::farm;

TEST(SiteAccessFarm, ACrawlSendsTheSavedHeader) {
  Folders f("site-access-farm");
  const fs::path dir = vekra_test::fresh_dir("site-access-farm-site");
  const fs::path log = dir / "x-a.log";
  farm::FarmOptions opts;
  opts.http_directives = "log_format xa '$request_uri [$http_x_a]';\n";
  opts.site_directives = "access_log " + log.string() + " xa;\n";
  farm::Farm site(dir / "farm", opts);
  core::process::Options o;
  // The farm's site is on a port of its own, which is part of the site.
  o.argv = {vekra_test::engine_bin(), "siteaccess", "put", site.https_url("site.test")};
  o.env = job_env(site);
  o.stdin_data = R"({"headers":"X-A: 1"})";
  o.timeout = 60;
  auto put = core::process::run(o);
  ASSERT_EQ(put.code, 0) << put.err;
  EXPECT_EQ(core::json::parse(put.out)["headers"], Json::array({"X-A"}));
  auto crawl = crawl_farm(site, site.https_url("site.test"), "3", 180);
  ASSERT_EQ(crawl.result.code, 0) << crawl.result.out << crawl.result.err;
  const std::string seen = core::fs::try_read(log).value_or("");
  EXPECT_NE(seen.find("/ [1]"), std::string::npos) << seen;
}

}  // namespace
