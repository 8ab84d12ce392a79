// A clock for the bot view's tests: time moves only when a test or a sleep
// moves it, and every sleep is recorded.
#pragma once

#include <vector>

#include "vekra_botview/vekra_botview.h"

namespace vekra_botview_test {

class FakeClock : public vekra_botview::Clock {
 public:
  explicit FakeClock(double start = 1000) : t_(start) {}
  double monotonic() override { return t_; }
  void sleep(double seconds) override {
    sleeps.push_back(seconds);
    t_ += seconds;
  }
  void advance(double seconds) { t_ += seconds; }
  std::vector<double> sleeps;

 private:
  double t_;
};

}  // namespace vekra_botview_test
