// Spreading one deferred value's own work over threads after the page pass.
//
// A value resolved after the pass that reads many pages again (their bodies
// parsed anew) may hand that work to spread(), which runs it on the threads
// the runner lets the calling thread use, each helper thread in a Lane of
// its own over the crawl, so it reads bodies and tables as a lane does. The
// runner grants threads with SpreadThreads on a thread it resolves values
// on; anywhere else spread() runs the work on the calling thread, in order.
#pragma once

#include <cstddef>
#include <functional>

namespace checks::base {

class Crawl;

// Runs fn(i) for every i < n: on the calling thread alone, in order, unless
// the runner granted it more threads, then on up to that many threads at
// once (the calling thread one of them). Its helpers come only from what
// the threads granted at that moment leave free: with several lanes
// granted N each, lanes and helpers together stay at N (or at the number of
// lanes, if more). Calls with different i run at once
// and must touch different state; each helper thread reads the crawl in a
// Lane of its own. After a failure no further index is begun; once every
// call has ended, the failure of the lowest index is rethrown, so the error
// is the one the calls in order would have met first.
void spread(Crawl& c, size_t n, const std::function<void(size_t)>& fn);

// While it lives, spread() on this thread may use up to `threads` threads
// (the calling thread counted).
class SpreadThreads {
 public:
  explicit SpreadThreads(int threads);
  ~SpreadThreads();
  SpreadThreads(const SpreadThreads&) = delete;
  SpreadThreads& operator=(const SpreadThreads&) = delete;

 private:
  int prev_;
};

}  // namespace checks::base
