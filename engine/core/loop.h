// The engine's single-threaded event loop: cooperative tasks (core::Task),
// timers, and libcurl transfers on one multi handle, all run by the one
// thread that drives the loop.
//
// The model:
//   - One thread owns a Loop and drives it with run(task), run_until(pred)
//     or step(). Everything the loop calls (timer callbacks, transfer
//     completions, task bodies) runs on that thread, one at a time, so code
//     between two co_await points is never interleaved with other tasks: no
//     locks are needed for state that only tasks touch.
//   - A task gives way only at co_await: sleep/sleep_until/yield here, a
//     transfer (core::http::Client::fetch), or another task. Nothing run by
//     the loop may block (no sleeping, no blocking I/O): that would stall
//     every task, including the transfers in flight.
//   - spawn(task) starts a task detached; its exception is kept and thrown
//     by the next run/run_until/step (the loop's driver sees it). all(tasks)
//     starts several and finishes when every one has finished, throwing the
//     first error only after all have ended.
//   - Transfers: add_transfer hands libcurl an easy handle; the loop polls
//     the multi handle (curl_multi_poll) for as long as the next timer
//     allows and calls `done` with the transfer's CURLcode once it ends. The
//     multi handle multiplexes HTTP/2 streams over shared connections
//     (CURLPIPE_MULTIPLEX) and keeps one connection cache for every
//     transfer it runs.
//   - perform(easy) runs one transfer to its end at once, blocking the
//     loop's thread, for code on that thread that cannot wait as a task
//     (a crawl's single requests between its passes): the other transfers
//     move meanwhile, and those that end are finished at the next step.
//   - post(fn) is the one call other threads (and signal-watching code) may
//     make: it queues fn for the loop thread and wakes the poll.
// Destroying the loop destroys every spawned task that has not finished
// (their waits are undone, no callback runs) and then the multi handle.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/task.h"

namespace core {

class Loop {
 public:
  using TimerId = std::uint64_t;
  using CurlEasy = void;  // libcurl's CURL

  Loop();
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Monotonic seconds (core::time::monotonic).
  double now() const;

  // Calls fn on the loop thread once `when` (monotonic seconds) has come.
  TimerId at(double when, std::function<void()> fn);
  // Undoes a timer that has not fired; unknown ids are ignored.
  void cancel(TimerId id);
  // Runs fn on the loop thread at the next step (loop thread only).
  void soon(std::function<void()> fn);
  // Thread-safe: runs fn on the loop thread at its next step, waking it.
  void post(std::function<void()> fn);

  // Awaitables: `co_await loop.sleep(0.5)`.
  struct Sleep {
    Loop& loop;
    double when;
    TimerId id = 0;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}
    Sleep(Loop& l, double w) : loop(l), when(w) {}
    Sleep(const Sleep&) = delete;
    ~Sleep();
  };
  Sleep sleep(double seconds) { return Sleep(*this, now() + seconds); }
  Sleep sleep_until(double when) { return Sleep(*this, when); }
  // Lets every other ready task run before this one goes on.
  struct Yield {
    Loop& loop;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      loop.soon([h] { h.resume(); });
    }
    void await_resume() const noexcept {}
  };
  Yield yield() { return Yield{*this}; }

  void spawn(Task<void> task);
  Task<void> all(std::vector<Task<void>> tasks);
  // Destroys every spawned task now, finished or not, as the destructor
  // would, and drops the callbacks queued to run (they may resume those
  // tasks). For an owner whose tasks use state that is destroyed before
  // the loop: it calls this first. The loop is not run again after it.
  void drop_tasks();

  // Runs the loop until `task` has finished; returns its value or throws
  // its error. Throws std::logic_error when nothing is left that could
  // finish it (no timer, transfer or ready callback).
  template <class T>
  T run(Task<T> task) {
    task.start();
    while (!task.done()) {
      if (!has_work()) throw std::logic_error("core::Loop::run: the task waits for something that never comes");
      step(kMaxWait);
    }
    return task.result();
  }
  // Runs until done() holds (checked after every step).
  void run_until(const std::function<bool()>& done);
  // One round: ready callbacks, due timers, then waits for transfer
  // activity, a post or the next timer (at most max_wait seconds) and
  // finishes the transfers that ended. Rethrows a spawned task's error.
  void step(double max_wait);
  // Whether anything is pending: timers, transfers, ready callbacks.
  bool has_work() const;

  // libcurl transfers. `done` gets the CURLcode; the easy handle has been
  // taken off the multi handle by then and belongs to the caller again.
  void add_transfer(CurlEasy* easy, std::function<void(int)> done);
  // Takes a transfer off before it ended; `done` is not called.
  void remove_transfer(CurlEasy* easy);
  // Runs the transfer of `easy` to its end now, on the loop's thread and
  // blocking it (no task, timer or callback runs meanwhile), and returns its
  // CURLcode; the handle belongs to the caller again by then. Other
  // transfers move on; the ends of those that end are kept for the next
  // step.
  int perform(CurlEasy* easy);
  std::size_t transfers() const { return transfers_.size(); }

 private:
  static constexpr double kMaxWait = 1.0;
  static constexpr double kPerformWait = 0.1;  // perform()'s longest wait between two looks
  void run_ready();
  void run_timers();
  void reap();
  // Takes the transfers that ended off the multi handle into ended_, but
  // `mine` (when given): its code goes to *code, and true is returned.
  bool collect(CurlEasy* mine, int* code);
  Task<void> guard(Task<void> task, std::uint64_t id);

  void* multi_ = nullptr;  // CURLM
  std::map<std::pair<double, TimerId>, std::function<void()>> timers_;
  std::unordered_map<TimerId, double> timer_when_;
  TimerId next_timer_ = 1;
  std::vector<std::function<void()>> ready_;
  std::mutex posted_lock_;
  std::vector<std::function<void()>> posted_;
  std::unordered_map<CurlEasy*, std::function<void(int)>> transfers_;
  // Transfers that ended, not finished yet (their `done` not called).
  struct Ended {
    CurlEasy* easy;
    std::function<void(int)> done;
    int code;
  };
  std::vector<Ended> ended_;
  std::unordered_map<std::uint64_t, Task<void>> spawned_;
  std::vector<std::uint64_t> finished_;
  std::uint64_t next_spawn_ = 1;
  std::exception_ptr error_;
};

}  // namespace core
