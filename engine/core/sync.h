// Waiting on the event loop (core/loop.h): an event, a lock, a counting
// semaphore, a started task that can be waited for with a limit, the first
// of several tasks, all of several tasks, a deadline over a step, and a
// signal handed to the loop.
//
// Cancellation is the loop's own: destroying a task's frame undoes its
// waits. Every waiter here is safe against that: a coroutine destroyed while
// parked is never resumed, a lock or permit handed to a waiter that went
// away passes to the next one, and guards give back what they hold when the
// frame holding them is destroyed.
//
// Thread-safety: everything belongs to the loop's thread, except the signal
// watch, whose handler only posts onto the loop.
#pragma once

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/loop.h"
#include "core/task.h"

namespace core {

// A parked coroutine. `armed` is cleared when it is resumed or destroyed,
// so a wake that comes late does nothing.
struct Slot {
  std::coroutine_handle<> h;
  bool armed = false;
};
using SlotPtr = std::shared_ptr<Slot>;

// Resumes the slot's coroutine at the loop's next step, if it still waits.
void wake(Loop& loop, const SlotPtr& slot);

// Suspends until woken through `slot` or until `until` (monotonic seconds;
// below 0: no limit). Name it before awaiting: `Park p(loop, s, t); co_await p;`
class Park {
 public:
  Park(Loop& loop, SlotPtr slot, double until = -1) : loop_(loop), slot_(std::move(slot)), until_(until) {}
  Park(const Park&) = delete;
  ~Park();
  bool await_ready() const noexcept { return until_ >= 0 && until_ <= loop_.now(); }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() noexcept;

 private:
  Loop& loop_;
  SlotPtr slot_;
  double until_;
  Loop::TimerId timer_ = 0;
};

// Set once, waited by many; clear() makes it waitable again.
class Event {
 public:
  explicit Event(Loop& loop) : loop_(loop) {}
  void set();
  void clear() { set_ = false; }
  bool is_set() const { return set_; }
  Task<void> wait();

 private:
  Loop& loop_;
  bool set_ = false;
  std::vector<SlotPtr> waiters_;
};

// A counting semaphore; waiters are served in the order they came. A lock
// is a semaphore of one permit.
class Semaphore {
 public:
  Semaphore(Loop& loop, long permits) : loop_(loop), free_(permits) {}
  Semaphore(const Semaphore&) = delete;

  // Gives the permit back when it goes out of scope (also when the frame
  // holding it is destroyed).
  class Permit {
   public:
    Permit() = default;
    explicit Permit(Semaphore* s) : s_(s) {}
    Permit(Permit&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Permit& operator=(Permit&& o) noexcept;
    ~Permit() { release(); }
    void release();

   private:
    Semaphore* s_ = nullptr;
  };

  Task<Permit> acquire();
  long free() const { return free_; }
  std::size_t waiting() const { return queue_.size(); }

 private:
  void give_back();
  Loop& loop_;
  long free_;
  std::deque<SlotPtr> queue_;
};

class Lock {
 public:
  explicit Lock(Loop& loop) : sem_(loop, 1) {}
  using Guard = Semaphore::Permit;
  Task<Guard> lock() { return sem_.acquire(); }
  bool locked() const { return sem_.free() == 0; }

 private:
  Semaphore sem_;
};

// A task started at once and owned here: destroying the Started cancels it.
template <class T>
class Started {
 public:
  Started(Loop& loop, Task<T> task) : st_(std::make_shared<State>(loop)) {
    runner_ = run(std::move(task), st_);
    runner_.start();
  }
  Started(const Started&) = delete;
  bool done() const { return st_->done; }
  // The value, or the error that ended the task (once done()).
  T take() {
    if (st_->error) std::rethrow_exception(st_->error);
    if constexpr (!std::is_void_v<T>) return std::move(*st_->value);
  }
  // Who is woken when the task ends.
  void notify(SlotPtr slot) { st_->waiter = std::move(slot); }
  // Waits until the task has ended or `seconds` have passed (below 0: no
  // limit); true when it has ended. The task runs on either way.
  Task<bool> wait(double seconds = -1) {
    if (st_->done) co_return true;
    auto slot = std::make_shared<Slot>();
    st_->waiter = slot;
    Park p(st_->loop, slot, seconds < 0 ? -1 : st_->loop.now() + seconds);
    co_await p;
    co_return st_->done;
  }

 private:
  struct State {
    explicit State(Loop& l) : loop(l) {}
    Loop& loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    SlotPtr waiter;
  };
  static Task<void> run(Task<T> task, std::shared_ptr<State> st) {
    try {
      if constexpr (std::is_void_v<T>) co_await task;
      else st->value.emplace(co_await task);
    } catch (...) {
      st->error = std::current_exception();
    }
    st->done = true;
    if (st->waiter) wake(st->loop, st->waiter);
  }
  std::shared_ptr<State> st_;
  Task<void> runner_;
};

// Runs the tasks at once and finishes with the index of the first to end;
// the others are cancelled then. The first one's error comes out here.
Task<std::size_t> first_of(Loop& loop, std::vector<Task<void>> tasks);
// Runs the tasks at once and finishes when every one has ended; then the
// first error (in list order) comes out. Cancelling this cancels them all.
Task<void> gather(Loop& loop, std::vector<Task<void>> tasks);

// A deadline over steps: run() ends the step with Error("TimeoutError", "")
// when the deadline passes first, cancelling it. The deadline can be moved
// while a step runs (move_to), nearer or further.
class Deadline {
 public:
  Deadline(Loop& loop, double seconds) : loop_(loop), when_(loop.now() + seconds) {}
  Deadline(const Deadline&) = delete;
  double when() const { return when_; }
  void move_to(double when);
  Task<void> run(Task<void> step);

 private:
  Loop& loop_;
  double when_;
  SlotPtr parked_;
};

// Hands a signal to the loop: while the watch lives, each delivery of `sig`
// posts `fn` onto the loop (the handler itself only writes one byte to a
// pipe). Where the system has no such signals (`system_signals` false: the
// caller's platform rule says Windows) nothing is installed and active() is
// false; the process is then ended from outside.
class SignalWatch {
 public:
  SignalWatch(Loop& loop, int sig, std::function<void()> fn, bool system_signals = true);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  bool active() const { return active_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool active_ = false;
};

}  // namespace core
