// Task<T>: a C++20 coroutine that a caller awaits (`co_await task`) and
// that runs on a core::Loop (see core/loop.h).
//
//   - Lazy: nothing runs until the task is awaited or spawned on a loop.
//   - One awaiter: a task is awaited once, then it is spent.
//   - co_return's value, or the exception that escaped the body, comes out
//     of `co_await` in the awaiting coroutine, as a plain call would.
//   - Move-only; destroying a task that has not finished destroys its frame
//     (and so every await it is suspended in, which undoes its timer or
//     transfer).
// Two rules for writing tasks (both are lifetime faults otherwise):
//   - A coroutine lambda keeps its captures in the lambda object: name the
//     lambda and keep it alive while the task runs; never call a temporary.
//   - Never `co_await Awaiter{...}` with a braced temporary that owns
//     something: g++ 12 destroys such a temporary twice. Name it first.
// Thread-safety: a task belongs to the thread of the loop that runs it.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace core {

template <class T = void>
class Task;

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct Final {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      std::coroutine_handle<> c = h.promise().continuation;
      return c ? c : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  Final final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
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
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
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
  explicit Task(Handle h) noexcept : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  bool valid() const noexcept { return static_cast<bool>(h_); }
  bool done() const noexcept { return h_ && h_.done(); }

  // Awaiting starts the task and resumes the awaiter when it ends.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
    h_.promise().continuation = awaiter;
    return h_;
  }
  T await_resume() { return h_.promise().take(); }

  // For the loop's driver: start without an awaiter, and read the outcome
  // once done() holds.
  void start() {
    if (h_ && !h_.done()) h_.resume();
  }
  T result() { return h_.promise().take(); }

 private:
  Handle h_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

}  // namespace core
