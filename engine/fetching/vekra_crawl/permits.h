// Permits for tasks of one core::Loop: at most n holders at a time.
// acquire() waits without blocking the loop thread; release() hands the
// permit straight to the first waiter, resumed on the loop's next step.
// Permit releases on every exit of the task that holds it.
// Gate: tasks wait while it is shut; open() lets every waiter on.
// Thread-safety: the loop's thread only.
#pragma once

#include <algorithm>
#include <coroutine>
#include <deque>
#include <utility>
#include <vector>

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

class Gate {
 public:
  explicit Gate(core::Loop& loop) : loop_(loop) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() {
    for (Wait* w : waiters_) w->g = nullptr;
  }
  // `co_await gate.wait()`: goes on at once while the gate is open. A wait
  // whose task is destroyed before the gate opens takes itself off.
  struct Wait {
    Gate* g;
    std::coroutine_handle<> h{};
    bool await_ready() const noexcept { return !g || g->open_; }
    void await_suspend(std::coroutine_handle<> handle) {
      h = handle;
      g->waiters_.push_back(this);
    }
    void await_resume() noexcept {}
    Wait(Gate* gate) : g(gate) {}
    Wait(const Wait&) = delete;
    ~Wait() {
      if (g && h) g->waiters_.erase(std::remove(g->waiters_.begin(), g->waiters_.end(), this), g->waiters_.end());
    }
  };
  Wait wait() { return Wait(this); }
  bool is_open() const { return open_; }
  void shut() { open_ = false; }
  // Opens the gate; its waiters go on at the loop's next step, in order.
  void open() {
    open_ = true;
    std::vector<Wait*> go;
    go.swap(waiters_);
    for (Wait* w : go) {
      auto h = w->h;
      w->g = nullptr;  // no longer queued
      loop_.soon([h] { h.resume(); });
    }
  }

 private:
  core::Loop& loop_;
  bool open_ = true;
  std::vector<Wait*> waiters_;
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
