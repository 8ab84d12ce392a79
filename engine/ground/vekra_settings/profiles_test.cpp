#include <gtest/gtest.h>

#include "core/errors.h"
#include "vekra_platforms/vekra_platforms.h"
#include "vekra_settings/vekra_settings.h"

using core::Json;
namespace vs = vekra_settings;

TEST(Profiles, ApplyRecordsAReceiptAndRemoveTakesExactlyThatAway) {
  Json s = vs::empty();
  s["properties"]["shop.test"] = {{"exclude", {"/mine"}}, {"rps", 2.0}};
  const auto shopify = vekra_platforms::profile("shopify");
  ASSERT_TRUE(shopify);

  Json preview = s;
  Json dry = vs::apply_profile(preview, "shop.test", "shopify", false, true);
  EXPECT_EQ(preview, s);  // a dry run changes nothing
  Json got = vs::apply_profile(s, "shop.test", "shopify");
  EXPECT_EQ(got, dry);
  EXPECT_EQ(got["exclude"].size(), shopify->exclude.size());
  EXPECT_EQ(got["rps"], 1.0);
  const Json& e = s["properties"]["shop.test"];
  EXPECT_EQ(e["rps"], 1.0);
  EXPECT_EQ(e["exclude"][0], "/mine");
  EXPECT_EQ(e["platform"]["name"], "shopify");
  EXPECT_EQ(e["platform"]["rps"], Json::array({2.0, 1.0}));
  EXPECT_EQ(e["platform"]["applied"].get<std::string>().size(), 10u);
  EXPECT_TRUE(vs::validate(s).empty()) << vs::validate(s)[0];

  // The user adds a pattern and changes the rate by hand: Remove keeps both.
  s["properties"]["shop.test"]["exclude"].push_back("/later");
  s["properties"]["shop.test"]["rps"] = 0.5;
  Json taken = vs::remove_profile(s, "shop.test");
  EXPECT_EQ(taken["exclude"].size(), shopify->exclude.size());
  EXPECT_TRUE(taken["rps"].is_null());
  EXPECT_EQ(s["properties"]["shop.test"], Json({{"exclude", {"/mine", "/later"}}, {"rps", 0.5}}));
  EXPECT_EQ(vs::remove_profile(s, "shop.test"), Json({{"exclude", Json::array()}, {"sitemap_fallbacks", Json::array()}, {"rps", nullptr}}));
}

TEST(Profiles, ReapplyAndRemoveLeaveNoTrace) {
  Json s = vs::empty();
  vs::apply_profile(s, "blog.test", "wordpress");
  vs::apply_profile(s, "blog.test", "woocommerce");  // replaces the recorded profile
  EXPECT_EQ(s["properties"]["blog.test"]["platform"]["name"], "woocommerce");
  vs::remove_profile(s, "blog.test");
  EXPECT_FALSE(s["properties"].contains("blog.test"));
}

TEST(Profiles, UnknownNamesAndUpdates) {
  Json s = vs::empty();
  try {
    vs::apply_profile(s, "a.test", "joomla");
    FAIL();
  } catch (const core::Error& e) {
    EXPECT_STREQ(e.what(), "'joomla' is not a platform profile (shopify, wordpress, woocommerce)");
  }
  // A receipt of an older revision: the update adds what is missing and
  // records the new version; a current one adds nothing.
  vs::apply_profile(s, "a.test", "wordpress");
  s["properties"]["a.test"].erase("sitemap_fallbacks");
  // Taken after the erase, which moves the members that follow it.
  Json& r = s["properties"]["a.test"]["platform"];
  r["version"] = 0;
  r["sitemap_fallbacks"] = Json::array();
  Json up = vs::profile_update(s, "a.test");
  EXPECT_EQ(up["sitemap_fallbacks"], Json({"/wp-sitemap.xml"}));
  EXPECT_EQ(s["properties"]["a.test"]["platform"]["version"], vekra_platforms::profile("wordpress")->version);
  EXPECT_TRUE(vs::profile_update(s, "a.test")["sitemap_fallbacks"].empty());
}
