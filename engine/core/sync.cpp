/*
 * Builds the waits on one handshake: a coroutine shares a slot with whoever will wake it and
 * suspends through a Park, and the waker queues a loop step that resumes it. For events, task
 * groups and deadlines a wake is only a hint, so they loop and test their condition again. In the
 * semaphore the wake itself carries the permit, so its waiter tests nothing. Signals come in from
 * outside the loop's thread, through a pipe and a reader thread that posts to the loop.
 */
#include "core/sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace core {

// The second check matters because the slot can be disarmed between queueing and running. Two
// wakes queued for one park resume it once: the first clears the flag.
void wake(Loop& loop, const SlotPtr& slot) {
  if (!slot || !slot->armed) return;
  loop.soon([slot] {
    if (!slot->armed) return;
    slot->armed = false;
    slot->h.resume();
  });
}

Park::~Park() {
  if (slot_) slot_->armed = false;
  // The timer's callback uses this Park, so it must not outlive it.
  if (timer_) loop_.cancel(timer_);
}

void Park::await_suspend(std::coroutine_handle<> h) {
  slot_->h = h;
  slot_->armed = true;
  if (until_ >= 0) {
    SlotPtr s = slot_;
    timer_ = loop_.at(until_, [this, s] {
      // Zeroed before resuming, so await_resume() doesn't cancel a timer that has already fired.
      // The resumed coroutine may destroy this Park, so nothing touches it afterwards.
      timer_ = 0;
      if (!s->armed) return;
      s->armed = false;
      s->h.resume();
    });
  }
}

void Park::await_resume() noexcept {
  slot_->armed = false;
  if (timer_) {
    loop_.cancel(timer_);
    timer_ = 0;
  }
}

void Event::set() {
  set_ = true;
  for (auto& w : waiters_) wake(loop_, w);
  waiters_.clear();
}

Task<void> Event::wait() {
  // If clear() runs between set() and the queued resume, the waiter parks again, with a new slot
  // because set() dropped the old one.
  while (!set_) {
    auto slot = std::make_shared<Slot>();
    waiters_.push_back(slot);
    Park p(loop_, slot);
    co_await p;
  }
}

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& o) noexcept {
  if (this != &o) {
    release();
    s_ = std::exchange(o.s_, nullptr);
  }
  return *this;
}

void Semaphore::Permit::release() {
  // Emptying s_ first makes a second release() do nothing, so a permit is returned once.
  if (Semaphore* s = std::exchange(s_, nullptr)) s->give_back();
}

// A permit handed over never shows in free_. With one permit and a waiter queued, free_ stays 0
// from release until the waiter runs, so a newcomer in between has to queue.
void Semaphore::give_back() {
  while (!queue_.empty()) {
    SlotPtr next = std::move(queue_.front());
    queue_.pop_front();
    if (!next->armed) continue;  // its coroutine is gone
    // The permit goes to `next`; should it be gone by the time it would run,
    // the permit passes on.
    loop_.soon([this, next] {
      if (!next->armed) {
        give_back();
        return;
      }
      next->armed = false;
      next->h.resume();
    });
    return;
  }
  ++free_;
}

Task<Semaphore::Permit> Semaphore::acquire() {
  if (free_ > 0 && queue_.empty()) {
    --free_;
    co_return Permit(this);
  }
  auto slot = std::make_shared<Slot>();
  queue_.push_back(slot);
  Park p(loop_, slot);
  co_await p;
  // No decrement here: give_back() passed the permit on without counting it as free.
  co_return Permit(this);
}

namespace {
// Starts every task, each waking `slot` when it ends.
std::vector<std::unique_ptr<Started<void>>> start_all(Loop& loop, std::vector<Task<void>>& tasks, const SlotPtr& slot) {
  std::vector<std::unique_ptr<Started<void>>> run;
  run.reserve(tasks.size());
  for (auto& t : tasks) {
    run.push_back(std::make_unique<Started<void>>(loop, std::move(t)));
    // A task that ended before this line wakes nobody, so callers must check done() before
    // parking.
    run.back()->notify(slot);
  }
  return run;
}
}  // namespace

Task<std::size_t> first_of(Loop& loop, std::vector<Task<void>> tasks) {
  if (tasks.empty()) throw std::logic_error("core::first_of: no tasks");
  auto slot = std::make_shared<Slot>();
  auto run = start_all(loop, tasks, slot);
  for (;;) {
    // If several have ended by this pass, the lowest index wins.
    for (std::size_t i = 0; i < run.size(); ++i)
      if (run[i]->done()) {
        run[i]->take();
        co_return i;  // the others are destroyed with `run`
      }
    Park p(loop, slot);
    co_await p;
  }
}

Task<void> gather(Loop& loop, std::vector<Task<void>> tasks) {
  auto slot = std::make_shared<Slot>();
  auto run = start_all(loop, tasks, slot);
  for (;;) {
    bool all = true;
    for (auto& r : run) all = all && r->done();
    if (all) break;
    Park p(loop, slot);
    co_await p;
  }
  // An empty list gets here without parking.
  for (auto& r : run) r->take();
}

void Deadline::move_to(double when) {
  when_ = when;
  // The woken run() loops and parks again with the new time as its limit.
  if (parked_) wake(loop_, parked_);
}

Task<void> Deadline::run(Task<void> step) {
  Started<void> s(loop_, std::move(step));
  auto slot = std::make_shared<Slot>();
  s.notify(slot);
  // Completion is tested before the time, so a step that has ended by this check succeeds even if
  // the deadline has passed.
  while (!s.done()) {
    if (loop_.now() >= when_) throw Error("TimeoutError", "");  // `s` goes, and with it the step
    parked_ = slot;
    Park p(loop_, slot, when_);
    co_await p;
    parked_.reset();
  }
  s.take();
}

#ifdef _WIN32

struct SignalWatch::Impl {};
SignalWatch::SignalWatch(Loop&, int, std::function<void()>, bool) {}
SignalWatch::~SignalWatch() = default;

#else

namespace {
// One pipe per watched signal number; the handler writes one byte to it.
std::atomic<int> g_signal_fd[65];

void on_signal(int sig) {
  int fd = sig > 0 && sig < 65 ? g_signal_fd[sig].load() : -1;
  if (fd >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
  }
}
}  // namespace

struct SignalWatch::Impl {
  int sig = 0;
  int fds[2] = {-1, -1};
  struct sigaction old {};
  std::thread reader;
};

SignalWatch::SignalWatch(Loop& loop, int sig, std::function<void()> fn, bool system_signals)
    : impl_(std::make_unique<Impl>()) {
  if (!system_signals) return;
  if (sig <= 0 || sig >= 65 || ::pipe2(impl_->fds, O_CLOEXEC) != 0) return;
  impl_->sig = sig;
  // Stored before the handler is installed, so the first delivery finds the pipe.
  g_signal_fd[sig].store(impl_->fds[1]);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, &impl_->old);
  int rfd = impl_->fds[0];
  // The blocking read needs its own thread, which holds a reference to the loop, so the loop must
  // outlive the watch.
  impl_->reader = std::thread([&loop, rfd, fn = std::move(fn)] {
    char b;
    for (;;) {
      ssize_t n = ::read(rfd, &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || b == 0) return;  // 0: the watch ends
      loop.post(fn);
    }
  });
  active_ = true;
}

SignalWatch::~SignalWatch() {
  if (!active_) return;
  ::sigaction(impl_->sig, &impl_->old, nullptr);
  g_signal_fd[impl_->sig].store(-1);
  // The pipe keeps order, so deliveries already written are posted before this byte ends the
  // reader. The descriptors are closed only after the join.
  char end = 0;
  [[maybe_unused]] ssize_t n = ::write(impl_->fds[1], &end, 1);
  if (impl_->reader.joinable()) impl_->reader.join();
  ::close(impl_->fds[0]);
  ::close(impl_->fds[1]);
}

#endif

}  // namespace core
