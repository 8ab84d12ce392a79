// The paid-call run: the cap and its reservation, the failure lines, live
// and queued asks, and collecting queued tasks.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "local_test_support.h"
#include "tests/fakes/paid.h"

namespace {

namespace vl = vekra_local;
using core::Json;
using local_test::World;

const std::string MAPS = "serp/google/maps";

Json task(const std::string& tag) { return Json{{"tag", tag}, {"keyword", "pizza"}, {"depth", 20}}; }

// A post answer accepting each tag as task "t" + tag.
Json accepted(const std::vector<std::string>& tags) {
  Json out = Json::array();
  for (const auto& t : tags) out.push_back(Json{{"id", "t" + t}, {"status_code", 20100}, {"data", {{"tag", t}}}});
  return out;
}

Json ready(const std::vector<std::string>& ids) {
  Json res = Json::array();
  for (const auto& id : ids) res.push_back(Json{{"id", id}});
  return Json::array({Json{{"result", res}}});
}

Json fetched(const Json& result) { return Json::array({Json{{"result", Json::array({result})}}}); }

TEST(Run, StopsWithoutLoginOrWhenPaidCallsAreOff) {
  World w;
  auto s = w.setup();
  try {
    vl::Run r(2.0, std::nullopt, s);
    FAIL();
  } catch (const core::ExitRequest& e) {
    EXPECT_NE(std::string(e.what()).find("DataForSEO is not connected"), std::string::npos);
  }
  s.paid.no_paid = true;
  (*w.items)["vekra-dataforseo"] = "a:b";
  try {
    vl::Run r(2.0, std::nullopt, s);
    FAIL();
  } catch (const core::ExitRequest& e) {
    EXPECT_NE(std::string(e.what()).find("VEKRA_NO_PAID"), std::string::npos);
  }
  vl::Run replay(2.0, w.recorded(), s);  // recorded answers lift both
  EXPECT_TRUE(replay.replaying());
}

TEST(Run, CapAndFailureLines) {
  World w;
  w.answer("b", Json::array(), 0.10);
  w.answer("none", nullptr, 0.05);
  w.raw("bad", Json{{"status_code", 40000}, {"status_message", "Bad request."}});
  w.raw("busy", Json{{"error", {{"code", 429}, {"message", "slow down"}}}, {"status_message", "x"}});
  w.raw("long", Json{{"status_code", 40000}, {"status_message", std::string(300, 'x')}});
  w.raw("textcost", Json{{"status_code", 20000}, {"cost", "0.25"}});
  {
    // Spent 0.90 and the dearest 0.10 reach the cap of 1.00 without passing
    // it; after the tenth call they would pass it.
    vl::Run r(1.0, w.recorded(), w.setup());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.call("b", MAPS), Json::array()) << i;
    EXPECT_EQ(r.call("b", MAPS), std::nullopt);
    EXPECT_EQ(r.errors(), std::vector<std::string>{"b: not asked, Vekra stopped at your cap ($1.00)"});
    EXPECT_EQ(r.call("none", MAPS, std::nullopt, false), Json::array());  // unpaid: no test; no tasks: empty list
    EXPECT_NEAR(r.spent(), 1.05, 1e-9);
  }
  {
    // The request's own price counts: a first request dearer than the cap
    // is not made.
    vl::Run r(0.5, w.recorded(), w.setup());
    EXPECT_EQ(r.call("b", MAPS, std::nullopt, true, true, 0.6), std::nullopt);
    EXPECT_EQ(r.errors(), std::vector<std::string>{"b: not asked, Vekra stopped at your cap ($0.50)"});
    EXPECT_EQ(r.call("b", MAPS, std::nullopt, true, false, 0.4), Json::array());
  }
  struct Case {
    const char* name;
    bool quiet;
    std::string line;
  } cases[] = {
      {"bad", false, "bad: DataForSEO answered Bad request."},
      {"busy", false, "busy: DataForSEO answered slow down"},
      {"missing", false, "missing: DataForSEO did not answer"},
      {"long", false, ("long: DataForSEO answered " + std::string(300, 'x')).substr(0, 200)},
      {"bad", true, ""},
  };
  for (const auto& c : cases) {
    vl::Run r(2.0, w.recorded(), w.setup());
    EXPECT_EQ(r.call(c.name, MAPS, std::nullopt, true, c.quiet), std::nullopt);
    EXPECT_EQ(r.errors(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(r.spent(), 0.0);
  }
  vl::Run r(2.0, w.recorded(), w.setup());
  r.call("textcost", MAPS);
  EXPECT_DOUBLE_EQ(r.spent(), 0.25);
}

// A stated cost that is neither a number nor a text holding one is no $0:
// it reaches the run's caller as an error, and the run books nothing for it.
TEST(Run, AnUnreadableCostIsAnError) {
  World w;
  const std::pair<const char*, Json> costs[] = {
      {"word", "twenty cents"}, {"empty", ""}, {"list", Json::array({0.2})}, {"flag", true}};
  for (const auto& [name, cost] : costs) {
    SCOPED_TRACE(name);
    w.raw(name, Json{{"status_code", 20000}, {"cost", cost}, {"tasks", Json::array()}});
    vl::Run r(1.0, w.recorded(), w.setup());
    EXPECT_THROW(r.call(name, MAPS, std::nullopt, true, false, 0.5), core::Error);
    EXPECT_EQ(r.spent(), 0.0);
    EXPECT_TRUE(r.errors().empty());
    // What it held for the request in flight is free again.
    w.answer("b", Json::array(), 0.10);
    EXPECT_EQ(r.call("b", MAPS, std::nullopt, true, false, 0.9), Json::array());
  }
  // Null or missing still count as nothing.
  w.raw("null", Json{{"status_code", 20000}, {"cost", nullptr}});
  vl::Run r(1.0, w.recorded(), w.setup());
  EXPECT_EQ(r.call("null", MAPS), Json::array());
  EXPECT_EQ(r.spent(), 0.0);
}

TEST(Ask, QueuedInPostsOfAHundredThenCollected) {
  World w;
  std::vector<Json> tasks;
  std::vector<std::string> tags;
  for (int i = 0; i < 250; ++i) {
    tags.push_back(std::to_string(i));
    tasks.push_back(task(tags.back()));
  }
  w.answer("post-0", accepted(std::vector<std::string>(tags.begin(), tags.begin() + 100)));
  w.answer("post-1", accepted(std::vector<std::string>(tags.begin() + 100, tags.begin() + 200)));
  Json third = accepted(std::vector<std::string>(tags.begin() + 200, tags.end()));
  third[0] = Json{{"status_code", 40501}, {"status_message", "Invalid field."}};
  w.answer("post-2", third);
  w.answer("ready-0", ready({"t1", "t201", "nobody"}));
  w.answer("get-t1", fetched(Json{{"items", Json::array()}}));
  w.answer("get-t201", Json::array({Json{{"result", nullptr}}}));
  vl::Run r(2.0, w.recorded(), w.setup());
  const vl::Asked a = vl::ask(r, MAPS, tasks, "priority");
  EXPECT_EQ(a.answers, (Json{{"1", {{"items", Json::array()}}}, {"201", nullptr}}));
  ASSERT_EQ(a.pending.size(), 247u);  // 250, less the refused task and the two fetched
  EXPECT_EQ(a.pending[0], (Json{{"id", "t0"}, {"tag", "0"}}));
  EXPECT_EQ(r.errors(), std::vector<std::string>{"post: DataForSEO answered 40501 Invalid field."});
  EXPECT_TRUE(w.slept->empty());  // replay: no pause
}

TEST(Ask, EmptyTaskListAsksNothing) {
  World w;
  for (const char* q : {"live", "standard", "priority"}) {
    vl::Run r(2.0, w.recorded(), w.setup());
    const vl::Asked a = vl::ask(r, MAPS, {}, q);
    EXPECT_EQ(a.answers, Json::object());
    EXPECT_EQ(a.pending, Json::array());
    EXPECT_TRUE(r.errors().empty());
  }
}

TEST(Ask, LiveStopsAtTheCap) {
  World w;
  w.answer("live-0", fetched(Json{{"items", Json::array({Json{{"title", "A"}}})}}), 0.6);
  w.answer("live-1", fetched(Json{{"items", Json::array()}}), 0.6);
  w.answer("live-2", fetched(Json{{"items", Json::array()}}), 0.6);
  vl::Run r(1.0, w.recorded(), w.setup());
  const vl::Asked a = vl::ask(r, MAPS, {task("0"), task("1"), task("2")}, "live");
  EXPECT_EQ(a.answers.size(), 1u);
  EXPECT_TRUE(a.answers.contains("0"));
  EXPECT_EQ(r.errors().size(), 2u);
  EXPECT_EQ(a.pending, Json::array());
}

TEST(Collect, FailedFetchKeepsTheTaskPending) {
  World w;
  w.answer("ready-0", ready({"a", "b"}));
  w.answer("get-a", fetched(Json{{"items", Json::array()}}));
  // get-b has no recorded answer: the fetch fails.
  vl::Run r(0, w.recorded(), w.setup());
  const vl::Asked got = vl::collect_ids(r, MAPS, {{"a", "0:0:0"}, {"b", "0:0:1"}}, 5);
  EXPECT_TRUE(got.answers.contains("0:0:0"));
  EXPECT_EQ(got.pending, Json::array({Json{{"id", "b"}, {"tag", "0:0:1"}}}));
  EXPECT_EQ(r.errors(), std::vector<std::string>{"get-b: DataForSEO did not answer"});
}

TEST(Collect, LivePollsEveryFiveSecondsUntilTheWaitIsOver) {
  vekra_test::fakes::DataForSeo dfs;  // answers no GET: nothing is ever ready
  World w;
  (*w.items)["vekra-dataforseo"] = dfs.login();
  auto s = w.setup();
  s.paid.dfs = dfs.env().at("VEKRA_DFS_ENDPOINT") + "/v3/";
  vl::Run r(0, std::nullopt, s);
  const vl::Asked got = vl::collect_ids(r, MAPS, {{"x", "0:0:0"}, {"y", "0:0:1"}}, 5);
  EXPECT_EQ(*w.slept, std::vector<double>{5});  // a poll at once, one more after 5 s
  EXPECT_EQ(got.pending.size(), 2u);
  EXPECT_TRUE(r.errors().empty());  // ready requests are quiet
}

TEST(Ask, TimedOutPostIsSentOnce) {
  vekra_test::fakes::DataForSeo dfs;
  dfs.hold(MAPS + "/task_post");
  World w;
  (*w.items)["vekra-dataforseo"] = dfs.login();
  auto s = w.setup();
  s.paid.dfs = dfs.env().at("VEKRA_DFS_ENDPOINT") + "/v3/";
  s.paid.calls.wait = 0.3;
  vl::Run r(2.0, std::nullopt, s);
  const vl::Asked a = vl::ask(r, MAPS, {task("0:0:0")}, "standard");
  EXPECT_EQ(dfs.tasks(MAPS + "/task_post").size(), 1u);
  EXPECT_EQ(a.pending, Json::array());
  ASSERT_EQ(r.errors().size(), 1u);
  EXPECT_TRUE(r.errors()[0].starts_with("post-0: DataForSEO answered")) << r.errors()[0];
}

}  // namespace
