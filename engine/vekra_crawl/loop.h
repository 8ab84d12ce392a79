// The crawl's one event loop: cooperative tasks (C++20 coroutines) on one
// thread, timers on the monotonic clock, and a wake-up that other threads
// and signal handlers may use.
//
//   Task<T>      a lazy coroutine; `co_await task` runs it and gives its
//                value or rethrows its failure.
//   EventLoop    runs tasks to completion: run(task) drives the loop until
//                that task has finished. post(fn) hands work to the loop
//                from any thread; wake() is async-signal-safe and only makes
//                the loop look at its watchers (on_wake) again.
//   sleep(s)     gives way for s seconds.
//   Semaphore    permits for tasks: acquire() waits without blocking the
//                thread; release() hands the permit to the next waiter.
//   when_all     starts every task of a list, then waits until all have
//                finished; the first failure is rethrown once every task has
//                ended (so no task outlives the state it uses).
//   offload(fn)  runs a blocking call on a helper thread and resumes the
//                awaiting task on the loop with its result; the loop thread
//                itself never blocks on it.
//
// Rule for code that runs on the loop: never block the loop thread (no
// sleeps, no waits for other threads); wait only by co_await. Between two
// co_await points a task runs without interruption by other tasks, which is
// what keeps database writes of one task from interleaving with another's.
//
// Thread-safety: everything but post(), wake() and offload's helper threads
// belongs to the loop's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace vekra_crawl {

template <class T = void>
class Task;

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation = std::noop_coroutine();
  std::exception_ptr error;
  std::suspend_always initial_suspend() noexcept { return {}; }
  struct Final {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      return h.promise().continuation;
    }
    void await_resume() noexcept {}
  };
  Final final_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object();
  void return_void() {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  bool done() const { return !h_ || h_.done(); }

  auto operator co_await() noexcept {
    struct Awaiter {
      Handle h;
      bool await_ready() noexcept { return !h || h.done(); }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        h.promise().continuation = caller;
        return h;
      }
      T await_resume() { return h.promise().take(); }
    };
    return Awaiter{h_};
  }

  Handle handle() const { return h_; }

 private:
  Handle h_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// A coroutine that starts at once and frees itself when it ends.
struct Detached {
  struct promise_type {
    Detached get_return_object() { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
};
}  // namespace detail

class EventLoop;

template <class R>
struct OffloadState {
  std::function<R()> fn;
  std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>> value;
  std::exception_ptr error;
};

template <class R>
struct OffloadAwaiter {
  EventLoop* loop;
  std::shared_ptr<OffloadState<R>> state;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The loop whose run() is active on this thread, or nullptr.
  static EventLoop* current();

  // Queues a suspended task to be resumed on the next turn (loop thread).
  void schedule(std::coroutine_handle<> h) { ready_.push_back(h); }
  // Hands fn to the loop (any thread); it runs on the loop's thread.
  void post(std::function<void()> fn);
  // Makes the loop run on_wake soon; safe in a signal handler.
  void wake() noexcept;
  // Called on the loop's thread after each wake().
  std::function<void()> on_wake;

  // Resumes h at the monotonic time `when` (seconds, core::time::monotonic).
  void at(double when, std::coroutine_handle<> h);

  // Drives the loop until `task` has finished; gives its value or failure.
  template <class T>
  T run(Task<T> task) {
    EventLoop* before = current_;
    current_ = this;
    struct Restore {
      EventLoop* before;
      ~Restore() { EventLoop::current_ = before; }
    } restore{before};
    ready_.push_back(task.handle());
    turn_until([&] { return task.done(); });
    return task.handle().promise().take();
  }

  // Awaitable: gives way for `seconds` (0 or less: until the next turn).
  auto sleep(double seconds) {
    struct Awaiter {
      EventLoop* loop;
      double seconds;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> h) { loop->at(loop->clock() + seconds, h); }
      void await_resume() const noexcept {}
    };
    return Awaiter{this, seconds};
  }

  // Runs fn() on a helper thread; the awaiting task resumes on the loop.
  // (The job is held in shared state, never in a temporary of the co_await
  // expression, so no compiler has to carry it across the suspension.)
  template <class R>
  Task<R> offload(std::function<R()> fn) {
    auto state = std::make_shared<OffloadState<R>>();
    state->fn = std::move(fn);
    OffloadAwaiter<R> awaiter{this, state};
    co_await awaiter;
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*state->value);
  }

  // Monotonic seconds, the loop's clock.
  double clock() const;

  // Helper threads that offload may use at once (default 4).
  void set_helpers(int n) { helpers_max_ = n < 1 ? 1 : n; }

 private:
  template <class R>
  friend struct OffloadAwaiter;
  void turn_until(const std::function<bool()>& done);
  void submit(std::function<void()> job);
  void drain_posts();

  static thread_local EventLoop* current_;
  std::deque<std::coroutine_handle<>> ready_;
  std::multimap<double, std::coroutine_handle<>> timers_;
  int epfd_ = -1;
  int evfd_ = -1;
  std::mutex post_lock_;
  std::vector<std::function<void()>> posts_;

  // The helper threads of offload.
  std::mutex job_lock_;
  std::condition_variable job_cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> helpers_;
  int helpers_max_ = 4;
  int idle_ = 0;
  bool stopping_ = false;
};

template <class R>
void OffloadAwaiter<R>::await_suspend(std::coroutine_handle<> h) {
  EventLoop* l = loop;
  std::shared_ptr<OffloadState<R>> s = state;
  l->submit([l, s, h] {
    try {
      if constexpr (std::is_void_v<R>) s->fn();
      else s->value.emplace(s->fn());
    } catch (...) {
      s->error = std::current_exception();
    }
    l->post([l, h] { l->schedule(h); });
  });
}

// Permits for tasks of one loop.
class Semaphore {
 public:
  explicit Semaphore(int permits) : count_(permits) {}
  auto acquire() {
    struct Awaiter {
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
    return Awaiter{this};
  }
  // The permit goes straight to the first waiter, resumed on the next turn.
  void release();
  int available() const { return count_; }

 private:
  int count_;
  std::deque<std::coroutine_handle<>> waiters_;
};

// Holds a permit until it goes out of scope (every exit of a task).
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

// Starts every task, waits for all; rethrows the first failure at the end.
Task<void> when_all(std::vector<Task<void>> tasks);

}  // namespace vekra_crawl
