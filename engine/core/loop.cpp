#include "core/loop.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/http.h"
#include "core/time.h"

namespace core {

namespace {
CURLM* M(void* p) { return static_cast<CURLM*>(p); }
}  // namespace

Loop::Loop() {
  http::init();
  multi_ = curl_multi_init();
  if (!multi_) throw std::runtime_error("libcurl could not make a multi handle");
  curl_multi_setopt(M(multi_), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
}

Loop::~Loop() {
  // Task frames first: their waits undo timers and transfers on this loop.
  spawned_.clear();
  for (auto& [easy, done] : transfers_) curl_multi_remove_handle(M(multi_), easy);
  transfers_.clear();
  curl_multi_cleanup(M(multi_));
}

double Loop::now() const { return time::monotonic(); }

Loop::TimerId Loop::at(double when, std::function<void()> fn) {
  TimerId id = next_timer_++;
  timers_.emplace(std::make_pair(when, id), std::move(fn));
  timer_when_.emplace(id, when);
  return id;
}

void Loop::cancel(TimerId id) {
  auto it = timer_when_.find(id);
  if (it == timer_when_.end()) return;
  timers_.erase({it->second, id});
  timer_when_.erase(it);
}

void Loop::soon(std::function<void()> fn) { ready_.push_back(std::move(fn)); }

void Loop::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(posted_lock_);
    posted_.push_back(std::move(fn));
  }
  curl_multi_wakeup(M(multi_));
}

bool Loop::Sleep::await_ready() const noexcept { return when <= loop.now(); }

void Loop::Sleep::await_suspend(std::coroutine_handle<> h) {
  id = loop.at(when, [this, h] {
    id = 0;
    h.resume();
  });
}

Loop::Sleep::~Sleep() {
  if (id) loop.cancel(id);
}

Task<void> Loop::guard(Task<void> task, std::uint64_t id) {
  try {
    co_await task;
  } catch (...) {
    if (!error_) error_ = std::current_exception();
  }
  finished_.push_back(id);
}

void Loop::spawn(Task<void> task) {
  std::uint64_t id = next_spawn_++;
  auto [it, ok] = spawned_.emplace(id, guard(std::move(task), id));
  it->second.start();
}

void Loop::drop_tasks() {
  spawned_.clear();
  finished_.clear();
  ready_.clear();
  ended_.clear();
  std::lock_guard<std::mutex> g(posted_lock_);
  posted_.clear();
}

namespace {
struct AllState {
  std::size_t left = 0;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
};

Task<void> one_of_all(Loop& loop, Task<void> task, std::shared_ptr<AllState> st) {
  try {
    co_await task;
  } catch (...) {
    if (!st->error) st->error = std::current_exception();
  }
  if (--st->left == 0 && st->waiter) {
    std::coroutine_handle<> w = std::exchange(st->waiter, {});
    loop.soon([w] { w.resume(); });
  }
}

// A plain pointer: g++ 12 destroys a braced temporary in a co_await
// expression twice, so awaiters built in place hold nothing that owns.
struct AllAwaiter {
  AllState* st;
  bool await_ready() const noexcept { return st->left == 0; }
  void await_suspend(std::coroutine_handle<> h) noexcept { st->waiter = h; }
  void await_resume() const noexcept {}
};
}  // namespace

Task<void> Loop::all(std::vector<Task<void>> tasks) {
  auto st = std::make_shared<AllState>();
  st->left = tasks.size();
  for (Task<void>& t : tasks) spawn(one_of_all(*this, std::move(t), st));
  co_await AllAwaiter{st.get()};
  if (st->error) std::rethrow_exception(st->error);
}

void Loop::run_ready() {
  {
    std::lock_guard<std::mutex> g(posted_lock_);
    for (auto& fn : posted_) ready_.push_back(std::move(fn));
    posted_.clear();
  }
  std::vector<std::function<void()>> batch;
  batch.swap(ready_);
  for (auto& fn : batch) fn();
}

void Loop::run_timers() {
  double t = now();
  // Only timers due now; those they add wait for the next round.
  std::vector<TimerId> due;
  for (auto it = timers_.begin(); it != timers_.end() && it->first.first <= t; ++it) due.push_back(it->first.second);
  for (TimerId id : due) {
    auto w = timer_when_.find(id);
    if (w == timer_when_.end()) continue;  // cancelled by an earlier one
    auto node = timers_.extract({w->second, id});
    timer_when_.erase(w);
    node.mapped()();
  }
}

void Loop::reap() {
  while (!finished_.empty()) {
    std::vector<std::uint64_t> ids;
    ids.swap(finished_);
    for (std::uint64_t id : ids) spawned_.erase(id);
  }
}

bool Loop::has_work() const {
  if (!timers_.empty() || !transfers_.empty() || !ready_.empty() || !ended_.empty()) return true;
  std::lock_guard<std::mutex> g(const_cast<std::mutex&>(posted_lock_));
  return !posted_.empty();
}

void Loop::step(double max_wait) {
  // Wait first (not at all when something is ready), then run what came:
  // the driver tests its condition right after the callbacks ran.
  double wait = std::max(0.0, max_wait);
  if (!ready_.empty() || !ended_.empty()) wait = 0;
  if (!timers_.empty()) wait = std::min(wait, std::max(0.0, timers_.begin()->first.first - now()));
  {
    std::lock_guard<std::mutex> g(posted_lock_);
    if (!posted_.empty()) wait = 0;
  }
  int ms = static_cast<int>(std::ceil(wait * 1000));
  curl_multi_poll(M(multi_), nullptr, 0, ms, nullptr);
  int running = 0;
  curl_multi_perform(M(multi_), &running);
  // Collect the ended transfers first: their callbacks may start new ones.
  collect(nullptr, nullptr);
  // One at a time: a callback may take off a transfer that ended too (its
  // task destroyed), which removes it from ended_.
  while (!ended_.empty()) {
    Ended e = std::move(ended_.front());
    ended_.erase(ended_.begin());
    e.done(e.code);
  }
  run_ready();
  run_timers();
  reap();
  if (error_) std::rethrow_exception(std::exchange(error_, {}));
}

void Loop::run_until(const std::function<bool()>& done) {
  while (!done()) {
    if (!has_work() && spawned_.empty())
      throw std::logic_error("core::Loop::run_until: nothing is left to run");
    step(kMaxWait);
  }
}

void Loop::add_transfer(CurlEasy* easy, std::function<void(int)> done) {
  CURLMcode rc = curl_multi_add_handle(M(multi_), easy);
  if (rc != CURLM_OK) throw std::runtime_error(std::string("libcurl could not start a transfer: ") + curl_multi_strerror(rc));
  transfers_[easy] = std::move(done);
}

bool Loop::collect(CurlEasy* mine, int* code) {
  bool found = false;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(M(multi_), &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const int rc = static_cast<int>(msg->data.result);
    curl_multi_remove_handle(M(multi_), easy);
    if (mine && easy == mine) {
      *code = rc;
      found = true;
      continue;
    }
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) continue;
    ended_.push_back({easy, std::move(it->second), rc});
    transfers_.erase(it);
  }
  return found;
}

int Loop::perform(CurlEasy* easy) {
  CURLMcode rc = curl_multi_add_handle(M(multi_), easy);
  if (rc != CURLM_OK) throw std::runtime_error(std::string("libcurl could not start a transfer: ") + curl_multi_strerror(rc));
  int code = 0;
  for (;;) {
    int running = 0;
    curl_multi_perform(M(multi_), &running);
    if (collect(easy, &code)) return code;
    // A tenth of a second at most: libcurl's own time-outs and progress
    // callbacks (the request's cancel, the wait for an answer on a kept
    // connection that may have died) are looked at that often.
    curl_multi_poll(M(multi_), nullptr, 0, static_cast<int>(kPerformWait * 1000), nullptr);
  }
}

void Loop::remove_transfer(CurlEasy* easy) {
  std::erase_if(ended_, [easy](const Ended& e) { return e.easy == easy; });
  auto it = transfers_.find(easy);
  if (it == transfers_.end()) return;
  transfers_.erase(it);
  curl_multi_remove_handle(M(multi_), easy);
}

}  // namespace core
