/*
 * Ties a lane's state to its thread through a thread-local pointer, which sends that thread's
 * registrations to the lane's own list.
 */
#include "checks/base/lane.h"

#include "checks/base/crawl_tables.h"

namespace checks::base {

namespace {
thread_local Lane::State* tl_lane = nullptr;
}  // namespace

// A lane over another crawl does not count: c then uses its own list.
Lane::State* lane_of(const Crawl& c) { return tl_lane && tl_lane->crawl == &c ? tl_lane : nullptr; }

Lane::Lane(Crawl& c) : s_(std::make_unique<State>()), prev_(tl_lane) {
  s_->crawl = &c;
  tl_lane = s_.get();
}

// Must run on the constructing thread, innermost lane first, or tl_lane can be left on freed
// state.
Lane::~Lane() { tl_lane = prev_; }

std::vector<std::shared_ptr<Collector>>& pending_of(Crawl& c) {
  if (Lane::State* lane = lane_of(c)) return lane->pending;
  return c.pending;
}

std::vector<std::shared_ptr<Collector>> Lane::take_pending() {
  std::vector<std::shared_ptr<Collector>> out;
  out.swap(s_->pending);
  return out;
}

}  // namespace checks::base
