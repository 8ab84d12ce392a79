/*
 * Drives coroutines on one thread and lends blocking jobs to helper threads. Each turn empties the
 * ready queue, tests whether the awaited task is done, moves due timers to the ready queue, and
 * sleeps in epoll_wait only when nothing is left to resume. An eventfd ends that sleep when
 * another thread posts work. Semaphore and when_all wake their waiters through the ready queue of
 * the current loop, so such a wake-up must happen on a thread whose loop is running.
 */
#include "vekra_crawl/loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include "core/time.h"

namespace vekra_crawl {

thread_local EventLoop* EventLoop::current_ = nullptr;

EventLoop::EventLoop() {
  epfd_ = ::epoll_create1(EPOLL_CLOEXEC);
  evfd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epfd_ < 0 || evfd_ < 0) throw std::system_error(errno, std::generic_category(), "event loop");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = evfd_;
  ::epoll_ctl(epfd_, EPOLL_CTL_ADD, evfd_, &ev);
}

// Helpers leave only once the job queue is empty, so queued jobs still run here. The descriptors
// are closed after the joins because a finishing job posts its result and writes to evfd_.
EventLoop::~EventLoop() {
  {
    std::lock_guard<std::mutex> g(job_lock_);
    stopping_ = true;
  }
  job_cv_.notify_all();
  for (auto& t : helpers_) t.join();
  if (evfd_ >= 0) ::close(evfd_);
  if (epfd_ >= 0) ::close(epfd_);
}

EventLoop* EventLoop::current() { return current_; }

double EventLoop::clock() const { return core::time::monotonic(); }

void EventLoop::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(post_lock_);
    posts_.push_back(std::move(fn));
  }
  wake();
}

void EventLoop::wake() noexcept {
  const uint64_t one = 1;
  ssize_t r = ::write(evfd_, &one, sizeof one);
  (void)r;
}

void EventLoop::at(double when, std::coroutine_handle<> h) { timers_.emplace(when, h); }

void EventLoop::drain_posts() {
  std::vector<std::function<void()>> posts;
  {
    std::lock_guard<std::mutex> g(post_lock_);
    // Swapping the list out lets the functions run without the lock, so one of them may call
    // post() itself; that work waits for the next wake-up.
    posts.swap(posts_);
  }
  for (auto& fn : posts) fn();
}

void EventLoop::turn_until(const std::function<bool()>& done) {
  while (true) {
    while (!ready_.empty()) {
      auto h = ready_.front();
      ready_.pop_front();
      h.resume();
    }
    if (done()) return;
    const double now = clock();
    for (auto it = timers_.begin(); it != timers_.end() && it->first <= now;) {
      ready_.push_back(it->second);
      it = timers_.erase(it);
    }
    if (!ready_.empty()) continue;
    int timeout_ms = -1;
    if (!timers_.empty()) {
      const double wait = timers_.begin()->first - now;
      // Rounding up avoids a busy loop: a wait of 0.4 ms becomes 1, where truncation would give 0
      // and return at once.
      timeout_ms = wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000.0));
    }
    epoll_event evs[8];
    const int n = ::epoll_wait(epfd_, evs, 8, timeout_ms);
    bool woken = false;
    // An interrupted epoll_wait returns -1, which skips this loop and begins another turn.
    for (int i = 0; i < n; ++i)
      if (evs[i].data.fd == evfd_) {
        uint64_t v;
        while (::read(evfd_, &v, sizeof v) > 0) {
        }
        woken = true;
      }
    if (woken) {
      drain_posts();
      if (on_wake) on_wake();
    }
  }
}

void EventLoop::submit(std::function<void()> job) {
  std::lock_guard<std::mutex> g(job_lock_);
  jobs_.push_back(std::move(job));
  // With the limit reached and no helper idle, the job stays queued until a helper finishes and
  // looks again.
  if (idle_ == 0 && static_cast<int>(helpers_.size()) < helpers_max_) {
    helpers_.emplace_back([this] {
      std::unique_lock<std::mutex> lk(job_lock_);
      while (true) {
        ++idle_;
        job_cv_.wait(lk, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping
        auto j = std::move(jobs_.front());
        jobs_.pop_front();
        lk.unlock();
        j();
        lk.lock();
      }
    });
  } else {
    job_cv_.notify_one();
  }
}

void Semaphore::release() {
  if (!waiters_.empty()) {
    auto h = waiters_.front();
    waiters_.pop_front();
    // count_ stays as it is, so no other task can take the permit before the waiter resumes.
    EventLoop::current()->schedule(h);
  } else {
    ++count_;
  }
}

namespace {

struct AllState {
  size_t left = 0;
  std::exception_ptr first;
  std::coroutine_handle<> waiter;
};

detail::Detached run_member(Task<void> t, AllState* s) {
  try {
    co_await t;
  } catch (...) {
    if (!s->first) s->first = std::current_exception();
  }
  // No waiter is set when every member ends during the starting loop; when_all then sees left == 0
  // and does not suspend.
  if (--s->left == 0 && s->waiter) EventLoop::current()->schedule(s->waiter);
}

}  // namespace

Task<void> when_all(std::vector<Task<void>> tasks) {
  AllState s;
  s.left = tasks.size();
  if (s.left == 0) co_return;
  for (auto& t : tasks) run_member(std::move(t), &s);
  struct Wait {
    AllState* s;
    bool await_ready() const noexcept { return s->left == 0; }
    void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
    void await_resume() const noexcept {}
  };
  co_await Wait{&s};
  if (s.first) std::rethrow_exception(s.first);
}

}  // namespace vekra_crawl
