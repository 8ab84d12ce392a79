// The property plans: puts, reads, and the adoption of the newest plan kept
// in one of the property's crawl folders.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/bridge/views/test_support.h"
#include "core/fs.h"
#include "core/json.h"

namespace {

namespace fs = std::filesystem;
namespace v = bridge::views;
using core::Json;
using views_test::bare_crawl;
using views_test::stop_of;

struct Plans : views_test::Views {
  Plans() : Views("plans") {}
  Json call(const std::string& action, const std::string& host, const std::string& body = "") {
    return v::plan(env, action, host, body);
  }
  fs::path file(const std::string& key) const { return data() / "plans" / (key + ".json"); }
  // A crawl folder of the start address holding this plan.json text.
  fs::path kept(const std::string& run, const std::string& start, const std::string& plan) {
    const fs::path dir = bare_crawl(runs(), run, start);
    core::fs::write_atomic(dir / "plan.json", plan);
    return dir;
  }
};

TEST(PropertyPlans, PutsReplaceThePlanAndStampIt) {
  Plans p;
  EXPECT_EQ(p.call("get", "shop.test"), Json::parse(R"({"items": []})"));
  EXPECT_FALSE(fs::exists(p.file("shop.test")));
  EXPECT_EQ(p.call("put", "shop.test", ""), (Json{{"saved", p.clock}}));
  p.clock += 1;
  const Json put = p.call("put", "shop.test", R"({"items": [{"title": "Fix"}], "saved": 5, "x": {"y": 1}})");
  EXPECT_EQ(put["saved"], p.clock);
  EXPECT_EQ(p.call("get", "shop.test"), put);
  EXPECT_EQ(core::fs::read_file(p.file("shop.test")).substr(0, 13), "{\n \"items\": [");
  // A stored plan, even an empty one, wins over every crawl's plan.
  p.kept("shop-1", "https://shop.test/", R"({"items": [1], "saved": 9e9})");
  EXPECT_EQ(p.call("get", "shop.test"), put);
  EXPECT_THROW(p.call("put", "shop.test", "[]"), core::Error);
  EXPECT_THROW(p.call("put", "shop.test", "{bad"), core::json::ParseError);
  EXPECT_EQ(p.call("get", "shop.test"), put);
  for (const char* host : {"", "%%", ".", ".."})
    EXPECT_EQ(stop_of([&] { p.call("get", host); }), "no property named") << host;
}

TEST(PropertyPlans, TheNewestCountingCrawlPlanIsAdopted) {
  Plans p;
  p.kept("a", "https://shop.test/", R"({"items": [1], "saved": 100})");
  p.kept("b", "https://www.shop.test/x", R"({"items": [2], "saved": "200"})");
  p.kept("c", "https://shop.test/", R"({"items": [], "saved": 300})");    // counts not
  p.kept("d", "https://other.test/", R"({"items": [4], "saved": 400})");  // another site
  p.kept("_e", "https://shop.test/", R"({"items": [5], "saved": 500})");  // not a crawl
  p.kept(".f", "https://shop.test/", R"({"items": [6], "saved": 600})");
  p.kept("g", "https://shop.test/", "[1, 2]");                              // no object
  p.kept("h", "https://shop.test/", R"({"items": [8], "saved": "soon"})");  // no time
  p.kept("i", "https://shop.test/", "{broken");
  fs::create_directories(p.runs() / "j");
  core::fs::write_atomic(p.runs() / "j" / "plan.json", R"({"items": [10], "saved": 1000})");  // no database
  const Json a = p.call("get", "shop.test");
  EXPECT_EQ(a, Json::parse(R"({"items": [2], "saved": "200"})"));
  EXPECT_EQ(Json::parse(core::fs::read_file(p.file("shop.test"))), a);
  // A cleared plan counts though empty; a www host never matches a crawl.
  Plans q;
  q.kept("a", "https://shop.test/", R"({"items": [1], "saved": 100})");
  q.kept("b", "https://shop.test/", R"({"items": [], "cleared": true, "saved": 150})");
  EXPECT_EQ(q.call("get", "shop.test"), Json::parse(R"({"items": [], "cleared": true, "saved": 150})"));
  EXPECT_EQ(q.call("get", "www.shop.test"), Json::parse(R"({"items": []})"));
}

TEST(PropertyPlans, PortsAndFileTimesDecide) {
  Plans p;
  p.kept("a", "https://shop.test:8443/", R"({"items": ["port"]})");
  p.kept("b", "https://shop.test/", R"({"items": ["default"], "saved": 1})");
  const fs::path older = p.kept("c", "https://shop.test:8443/", R"({"items": ["older"], "saved": 0})");
  fs::last_write_time(older / "plan.json", fs::last_write_time(older / "plan.json") - std::chrono::hours(24));
  EXPECT_EQ(p.call("get", "Shop.Test:8443"), Json::parse(R"({"items": ["port"]})"));
  EXPECT_TRUE(fs::exists(p.file("shop.test_8443")));
}

}  // namespace
