// The paid-call runner: the cap with reservations, the charge, the failure
// lines, its construction stops; and the caller's rule that a paid question
// that may have reached the service is never asked twice.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "core/fs.h"
#include "sources_test_support.h"
#include "tests/fakes/paid.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using sources_test::MemorySecrets;
using vekra_sources::PaidRun;
using vekra_sources::PaidSetup;

// A setup over recorded answers: one file per request name.
PaidSetup replay(const fs::path& dir) {
  PaidSetup s;
  s.prefix = "t-";
  // Any non-empty path here makes the PaidRun constructor return before its no_paid and login
  // tests, so the setup carries no secrets; an empty text would count as no recordings.
  s.recorded = dir.string();
  return s;
}

// The file name must be prefix plus request name, as PaidRun::call() builds it: an answer recorded
// as "c0" lands in t-c0.json and is read by call("c0", ...).
void record(const fs::path& dir, const std::string& name, const Json& answer) {
  core::fs::write_atomic(dir / ("t-" + name + ".json"), core::json::dumps(answer));
}

// PaidRun reads the outer status_code and the outer cost alone; the status inside the task is left
// for the caller to judge.
Json ok(double cost, Json result = Json::array()) {
  return Json{{"status_code", 20000},
              {"cost", cost},
              {"tasks", Json::array({Json{{"status_code", 20000}, {"result", std::move(result)}}})}};
}

// Left at Ask's defaults, which the cases below rely on: the request is paid, so the cap applies,
// and not quiet, so failures leave a line.
const PaidRun::Ask kTask{Json::array({Json::object()})};

TEST(PaidRun, TheCapCountsTheDearestAnswerAndTheListPrice) {
  struct Case {
    const char* name;
    double cap;
    std::vector<double> costs;  // what each answer states, asked in order
    double price;               // the list price given with every request
    int asked;                  // requests answered before the first refusal
    const char* refusal;
  } cases[] = {
      // Nothing known of the price: the dearest answer so far stands in.
      {"two of 0.9 fit a cap of 2, a third would not",
       2,
       {0.9, 0.9, 0.9},
       0,
       2,
       "c2: not asked, Vekra stopped at your cap ($2.00)"},
      {"answers that cost nothing never reach a cap of 0", 0, {0, 0, 0}, 0, 3, ""},
      // A list price above the cap asks nothing at all.
      {"a cap of 0 asks nothing priced", 0, {0.01}, 0.01, 0, "c0: not asked, Vekra stopped at your cap ($0.00)"},
      {"the list price counts before any answer",
       0.2,
       {0.072, 0.072, 0.072},
       0.072,
       2,
       "c2: not asked, Vekra stopped at your cap ($0.20)"},
      {"an exact fit is asked", 0.3, {0.1, 0.1, 0.1, 0.1}, 0.1, 3, "c3: not asked, Vekra stopped at your cap ($0.30)"},
      {"a cap that is no number asks nothing",
       std::nan(""),
       {0},
       0,
       0,
       "c0: not asked, Vekra stopped at your cap ($nan)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = vekra_test::fresh_dir("paid-cap");
    // Answers are recorded even for requests that should be refused, so a stop comes from the cap
    // and not from a missing file.
    for (size_t i = 0; i < c.costs.size(); ++i) record(dir, "c" + std::to_string(i), ok(c.costs[i]));
    PaidRun r(c.cap, replay(dir));
    int asked = 0;
    for (size_t i = 0; i < c.costs.size(); ++i) {
      PaidRun::Ask a = kTask;
      a.price = c.price;
      // A refusal gives nullopt, an answered request a list, even an empty one. Stopping at the
      // first refusal keeps the run to one error line.
      if (!r.call("c" + std::to_string(i), "x/live", a)) break;
      ++asked;
    }
    EXPECT_EQ(asked, c.asked);
    // A comparison with NaN is false, so EXPECT_LE would fail here whatever was spent.
    if (!std::isnan(c.cap)) {
      // The slack is for sums such as 0.1 + 0.1 + 0.1, which in doubles comes out just above 0.3.
      EXPECT_LE(r.spent(), c.cap + 1e-12);
    }
    if (*c.refusal) {
      ASSERT_EQ(r.errors().size(), 1u);
      EXPECT_EQ(r.errors()[0], c.refusal);
    } else {
      EXPECT_TRUE(r.errors().empty());
    }
  }
}

TEST(PaidRun, EachFailureIsOneLineAndOnlyAnsweredTasksAreCharged) {
  const auto dir = vekra_test::fresh_dir("paid-lines");
  const std::string long_text(300, 'x');
  // The cost of 5 is not charged: call() reads the cost only after the status code has proved to
  // be 20000.
  record(dir, "top", Json{{"status_code", 40501}, {"status_message", "Invalid Field."}, {"cost", 5}});
  // A null status code is no 20000, and the error's message is taken before any status_message.
  // The line would be 25 + 300 characters long, so it is cut to 200.
  record(dir, "err", Json{{"status_code", nullptr}, {"error", Json{{"code", 504}, {"message", long_text}}}});
  record(dir, "empty", Json::object());
  record(dir, "list", Json::array({1}));
  record(dir, "task", Json{{"status_code", 20000}, {"cost", "0.25"}, {"tasks", Json::array()}});
  // A negative cost counts as 0, so this answer neither lowers the sum nor changes the dearest
  // cost.
  record(dir, "null", Json{{"status_code", 20000}, {"cost", -3}, {"tasks", nullptr}});
  core::fs::write_atomic(dir / "t-broken.json", "{\"status_code\": 2");
  PaidRun r(10, replay(dir));
  EXPECT_FALSE(r.call("top", "p", kTask));
  EXPECT_FALSE(r.call("err", "p", kTask));
  EXPECT_FALSE(r.call("empty", "p", kTask));
  EXPECT_FALSE(r.call("list", "p", kTask));
  EXPECT_FALSE(r.call("missing", "p", kTask));
  EXPECT_FALSE(r.call("broken", "p", kTask));
  // A stated cost in text is charged; a request without tasks gives an
  // empty list, which the caller judges.
  auto tasks = r.call("task", "p", kTask);
  ASSERT_TRUE(tasks);
  EXPECT_EQ(*tasks, Json::array());
  auto none = r.call("null", "p", kTask);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, Json::array());
  EXPECT_DOUBLE_EQ(r.spent(), 0.25);
  EXPECT_DOUBLE_EQ(r.dearest(), 0.25);
  const std::vector<std::string> want = {
      "top: DataForSEO answered Invalid Field.", core::text::cut("err: DataForSEO answered " + long_text, 200),
      "empty: DataForSEO did not answer",        "list: DataForSEO did not answer",
      "missing: DataForSEO did not answer",      "broken: the call failed (ParseError)",
  };
  // The order is that of the calls, and the two answered requests add no line.
  EXPECT_EQ(r.errors(), want);
}

TEST(PaidRun, WithoutRecordingsItNeedsPaidCallsOnAndALogin) {
  MemorySecrets store;
  // A usable login is stored, so the stop can come only from no_paid.
  store.items[std::string(vekra_sources::DFS_ITEM)] = "api@vekra.test:pw";
  PaidSetup off;
  off.no_paid = true;
  off.secrets = store.bind();
  try {
    PaidRun r(1, off);
    ADD_FAILURE() << "paid calls were off";
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(*e.message, vekra_sources::NO_PAID_TEXT);
  }
  PaidSetup none;
  MemorySecrets empty;
  // Blanks alone strip to nothing, which the constructor treats like a missing login.
  empty.items[std::string(vekra_sources::DFS_ITEM)] = "   ";
  none.secrets = empty.bind();
  try {
    PaidRun r(1, none);
    ADD_FAILURE() << "no login was stored";
  } catch (const core::ExitRequest& e) {
    EXPECT_EQ(*e.message, vekra_sources::NOT_CONNECTED_TEXT);
  }
  // Recorded answers lift both stops.
  PaidSetup both = off;
  both.secrets = empty.bind();
  both.recorded = vekra_test::fresh_dir("paid-replay").string();
  EXPECT_NO_THROW(PaidRun(1, both));
}

// The stand-in on loopback with the login it takes.
struct Live {
  vekra_test::fakes::DataForSeo dfs;
  MemorySecrets store;
  PaidSetup setup(double wait = 30) {
    store.items[std::string(vekra_sources::DFS_ITEM)] = dfs.login();
    PaidSetup s;
    s.prefix = "t-";
    s.secrets = store.bind();
    // PaidRun joins this base and the request path as they stand, so the closing slash has to be
    // here.
    s.dfs = dfs.env().at("VEKRA_DFS_ENDPOINT") + "/v3/";
    s.calls.wait = wait;
    s.calls.pause = [](double) {};
    return s;
  }
};

TEST(PaidRun, SlowRequestsInFlightNeverTakeAStudyPastItsCap) {
  Live w;
  const std::string path = "dataforseo_labs/google/ranked_keywords/live";
  w.dfs.cost(path, 0.072);
  // Without the delay a worker could finish before the next one starts, and the test would no
  // longer exercise reservations held by requests in flight.
  w.dfs.delay(path, std::chrono::milliseconds(150));
  PaidRun r(0.5, w.setup());
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i; (i = next++) < 10;) {
        PaidRun::Ask a = kTask;
        // Until the first answer the dearest cost is 0, so without a list price the first requests
        // would reserve nothing.
        a.price = 0.072;
        r.call("ranked-" + std::to_string(i), path, a);
      }
    });
  for (auto& t : workers) t.join();
  EXPECT_LE(w.dfs.charged(), 0.5);
  EXPECT_LE(r.spent(), 0.5);
  EXPECT_EQ(w.dfs.tasks(path).size(), 6u);  // 6 x 0.072 = 0.432; a seventh would pass 0.50
  EXPECT_EQ(r.errors().size(), 4u);
  for (const auto& e : r.errors())
    EXPECT_NE(e.find(": not asked, Vekra stopped at your cap ($0.50)"), std::string::npos);
}

TEST(PaidRun, APaidRequestThatReachedTheServiceIsSentOnce) {
  Live w;
  const std::string path = "serp/google/organic/live/advanced";
  w.dfs.hold(path, 1);
  // The short wait makes the held request time out after it has arrived; the failure line below
  // repeats this figure.
  PaidRun r(5, w.setup(0.3));
  EXPECT_FALSE(r.call("serp-a", path, kTask));
  EXPECT_EQ(w.dfs.tasks(path).size(), 1u);
  ASSERT_EQ(r.errors().size(), 1u);
  EXPECT_EQ(r.errors()[0], "serp-a: DataForSEO answered no whole answer in 0.3 s");
  EXPECT_DOUBLE_EQ(r.spent(), 0);
  // The reservation went with the failure: the next request is asked.
  EXPECT_TRUE(r.call("serp-b", path, kTask));
}

TEST(CallsPaid, RetriesOnlyWhatNeverReachedTheServiceOrWasRefused) {
  struct Case {
    const char* name;
    // Either throws, as a connection fault does, or returns an error answer, as an HTTP refusal
    // does.
    std::function<Json()> fail;  // what the first try does
    bool paid;
    int tries;  // tries made (of 3) when later tries answer
  } cases[] = {
      {"a paid time-out is not asked again",
       []() -> Json { throw vekra_sources::GoogleTimeout("no whole answer in 1 s"); }, true, 1},
      {"a paid read failure is not asked again", []() -> Json { throw core::Error("ReadError", "reset"); }, true, 1},
      {"a paid failure to connect is asked again", []() -> Json { throw core::Error("ConnectError", "refused"); }, true,
       2},
      {"a paid 503 is asked again", [] { return vekra_sources::error_answer(503, "busy"); }, true, 2},
      {"a paid 429 is asked again", [] { return vekra_sources::error_answer(429, "slow down"); }, true, 2},
      {"an unpaid time-out is asked again",
       []() -> Json { throw vekra_sources::GoogleTimeout("no whole answer in 1 s"); }, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = std::make_shared<std::atomic<int>>(0);
    vekra_sources::CallsOptions o;
    o.pause = [](double) {};
    auto fail = c.fail;
    o.http = [n, fail](const std::string&, const std::optional<Json>&, const vekra_sources::Headers&) {
      if ((*n)++ == 0) return fail();
      return Json{{"status_code", 20000}};
    };
    vekra_sources::Calls calls(o);
    // The http function above takes the place of the network, so nothing is sent to this address.
    calls.json("x", "http://127.0.0.1:1/v3/x", Json::array(), {}, c.paid);
    EXPECT_EQ(n->load(), c.tries);
  }
}

}  // namespace
