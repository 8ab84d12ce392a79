/*
 * Runs posted work on threads started on demand and kept for reuse; the queue, the idle count and
 * the stop flag are shared under one mutex.
 */
#include "src/core/pool.h"

namespace shell {

Pool::~Pool() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void Pool::post(std::function<void()> work) {
  std::lock_guard lk(mu_);
  queue_.push_back(std::move(work));
  if (idle_ < queue_.size() && threads_.size() < max_) threads_.emplace_back([this] { worker(); });
  else cv_.notify_one();
}

void Pool::worker() {
  std::unique_lock lk(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping with nothing left
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while the work runs, so posts and other workers can proceed.
    lk.unlock();
    work();
    lk.lock();
  }
}

}  // namespace shell
