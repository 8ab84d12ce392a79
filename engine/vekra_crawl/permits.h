// Permits for tasks of one core::Loop: at most n holders at a time.
// acquire() waits without blocking the loop thread; release() hands the
// permit straight to the first waiter, resumed on the loop's next step.
// Permit releases on every exit of the task that holds it.
// Thread-safety: the loop's thread only.
#pragma once

#include <coroutine>
#include <deque>
#include <utility>

#include "core/loop.h"

namespace vekra_crawl {

class Semaphore {
 public:
  Semaphore(core::Loop& loop, int permits) : loop_(loop), count_(permits) {}
  struct Acquire {
    Semaphore* s;
    bool await_ready() noexcept {
      if (s->count_ > 0) {
        --s->count_;
        return true;
      }
      return false;
    }
    void await_suspend(std::coroutine_handle<> h) { s->waiters_.push_back(h); }
    void await_resume() noexcept {}
  };
  Acquire acquire() { return Acquire{this}; }
  void release() {
    if (waiters_.empty()) {
      ++count_;
      return;
    }
    auto h = waiters_.front();
    waiters_.pop_front();
    loop_.soon([h] { h.resume(); });
  }
  int available() const { return count_; }

 private:
  core::Loop& loop_;
  int count_;
  std::deque<std::coroutine_handle<>> waiters_;
};

class Permit {
 public:
  explicit Permit(Semaphore& s) : s_(&s) {}
  Permit(Permit&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Permit(const Permit&) = delete;
  ~Permit() {
    if (s_) s_->release();
  }

 private:
  Semaphore* s_;
};

}  // namespace vekra_crawl
