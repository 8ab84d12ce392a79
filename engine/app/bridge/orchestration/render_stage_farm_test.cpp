// The crawl job with rendering on, against the farm's plain-HTTP site: its
// rendering stage starts the renderer, which stores rendered rows (skipped
// when no browser is installed).
#include <gtest/gtest.h>

#include "app/bridge/orchestration/test_support.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "vekra_browser/test_browser.h"

namespace {

using core::Json;
using namespace orch_test;
namespace farm = vekra_test::farm;

TEST(RenderStageFarm, ACrawlWithRenderingStoresRenderedPages) {
  VEKRA_NEED_BROWSER();
  Folders f("render-stage");
  farm::Farm site(vekra_test::fresh_dir("render-stage-site"));
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "crawl", site.http_url("site.test"), "--max", "20", "--render", "2"};
  for (const auto& [k, v] : site.child_env()) o.env[k] = v;
  o.env["VEKRA_RUNS"] = bridge::ctx().RUNS;
  o.env["VEKRA_DATA"] = bridge::ctx().DATA;
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.env["VEKRA_NO_CHAT"] = "1";
  o.env["VEKRA_DISK_STOP_BYTES"] = "0";
  const auto lo = vekra_browser::testing::confined(site);
  Json browser = {{"host_resolver_rules", lo.host_resolver_rules}, {"proxy_server", lo.proxy_server}};
  browser["proxy_bypass"] = lo.proxy_bypass;
  // The farm's certificates come from its own test CA, which Chromium's
  // store does not hold; every name here resolves to loopback only.
  browser["extra_args"] = Json::array({"--ignore-certificate-errors"});
  o.env["VEKRA_TEST_BROWSER"] = core::json::dumps(browser);
  o.timeout = 180;
  o.new_group = true;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("STEP 2/4 rendering a sample of 2 HTML pages with Chrome\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n    rendered 2 of 2 HTML pages\n"), std::string::npos) << r.out;
  fs::path run;
  for (const auto& e : fs::directory_iterator(bridge::ctx().RUNS))
    if (e.is_directory() && e.path().filename().string()[0] != '_') run = e.path();
  auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
  EXPECT_EQ(db.scalar<long>("SELECT count(*) FROM rendered WHERE state='rendered' AND wait_mode LIKE 'networkidle+%'"),
            2)
      << db.scalar<std::string>("SELECT group_concat(wait_mode, ' | ') FROM rendered").value_or("");
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='render'"), "sample of 2");
}

}  // namespace
