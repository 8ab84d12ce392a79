#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "checks/base/base.h"
#include "checks/base/base_test_support.h"
#include "checks/base/lane.h"

using namespace checks::base;
using base_test::two_pages;

namespace {

// The title of u's document read again on the calling thread.
std::string title_of(Crawl& c, const std::string& u) {
  std::string t;
  if (DocPtr d = c.doc(u)) {
    const auto titles = xpath(*d, "//title");
    if (!titles.empty()) t = text(titles[0]);
  }
  c.drop(*c.id_of(u));
  return t;
}

}  // namespace

// Without threads granted the calls run in order on the calling thread,
// and the first failure ends them.
TEST(Spread, InOrderOnTheCallingThreadUnlessThreadsAreGranted) {
  Crawl c(two_pages("spread_serial"));
  c.prime();
  std::vector<size_t> order;
  std::set<std::thread::id> threads;
  spread(c, 5, [&](size_t i) {
    order.push_back(i);
    threads.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(threads, std::set{std::this_thread::get_id()});
  order.clear();
  EXPECT_THROW(spread(c, 5,
                      [&](size_t i) {
                        order.push_back(i);
                        if (i == 2) throw std::runtime_error("two");
                      }),
               std::runtime_error);
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2}));
  {
    SpreadThreads one(1);
    spread(c, 3, [&](size_t) { threads.insert(std::this_thread::get_id()); });
    EXPECT_EQ(threads.size(), 1u);
  }
}

// With four threads granted: four calls at once (the first four each wait
// for the others, so they can only end on four threads), every index once,
// the helpers reading bodies through lanes of their own, and of several
// failures the lowest index's is the one rethrown.
TEST(Spread, EveryIndexOnceOnTheGrantedThreadsAndTheLowestFailureRethrown) {
  Crawl c(two_pages("spread_threads"));
  c.prime();
  const std::vector<std::string> urls = {"https://s.test/", "https://s.test/a"};
  SpreadThreads four(4);
  std::latch all_four(4);
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::vector<int> calls(200, 0);
  std::vector<std::string> titles(200);
  spread(c, 200, [&](size_t i) {
    if (i < 4) all_four.arrive_and_wait();
    {
      std::lock_guard<std::mutex> lk(mu);
      threads.insert(std::this_thread::get_id());
    }
    ++calls[i];
    titles[i] = title_of(c, urls[i % 2]);
  });
  EXPECT_EQ(threads.size(), 4u);
  for (size_t i = 0; i < 200; ++i) {
    EXPECT_EQ(calls[i], 1) << i;
    EXPECT_EQ(titles[i], i % 2 ? "A" : "Home") << i;
  }
  // The crawl serves the calling thread as before.
  EXPECT_EQ(title_of(c, urls[1]), "A");

  for (int round = 0; round < 20; ++round) {
    try {
      spread(c, 100, [&](size_t i) {
        if (i == 70) throw std::runtime_error("seventy");
        if (i == 10 || i == 11) throw std::runtime_error(i == 10 ? "ten" : "eleven");
      });
      ADD_FAILURE() << "no failure rethrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "ten") << round;
    }
  }
}

// Lanes granted four threads each share those four: a lane's helpers come
// only from what the lanes working at that moment leave free (three lanes
// spreading at once never run more than four calls at once), and a lane
// still spreading when the others end takes the threads they leave: with
// three others holding their grants it spreads alone, and after they have
// ended its next four calls can only end on four threads.
TEST(Spread, LanesShareOneGrantAndTakeTheThreadsEndedLanesLeave) {
  Crawl c(two_pages("spread_lanes"));
  c.prime();
  const std::vector<std::string> urls = {"https://s.test/", "https://s.test/a"};
  std::atomic<int> in_flight{0}, most{0};
  auto counted = [&](size_t i) {
    const int now = ++in_flight;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    EXPECT_EQ(title_of(c, urls[i % 2]), i % 2 ? "A" : "Home");
    --in_flight;
  };
  {
    std::latch granted(3);
    std::vector<std::thread> lanes;
    for (int l = 0; l < 3; ++l)
      lanes.emplace_back([&] {
        Lane lane(c);
        SpreadThreads four(4);
        granted.arrive_and_wait();
        spread(c, 150, counted);
      });
    for (auto& t : lanes) t.join();
  }
  EXPECT_GE(most.load(), 1);
  EXPECT_LE(most.load(), 4);

  std::atomic<bool> leave{false};
  std::latch holding(4);
  std::vector<std::thread> others;
  for (int l = 0; l < 3; ++l)
    others.emplace_back([&] {
      Lane lane(c);
      SpreadThreads four(4);
      holding.arrive_and_wait();
      while (!leave.load()) std::this_thread::yield();
    });
  std::latch four_at_once(4);
  std::mutex mu;
  std::set<std::thread::id> alone, late;
  std::thread lead([&] {
    Lane lane(c);
    SpreadThreads four(4);
    holding.arrive_and_wait();
    spread(c, 120, [&](size_t i) {
      if (i < 10) {
        std::lock_guard<std::mutex> lk(mu);
        alone.insert(std::this_thread::get_id());
      }
      if (i == 10) {
        leave = true;
        for (auto& t : others) t.join();
      }
      if (i >= 11 && i < 15) {
        four_at_once.arrive_and_wait();
        std::lock_guard<std::mutex> lk(mu);
        late.insert(std::this_thread::get_id());
      }
    });
  });
  lead.join();
  EXPECT_EQ(alone.size(), 1u);
  EXPECT_EQ(late.size(), 4u);
}
