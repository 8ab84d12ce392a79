// Time for the shell's waits: the real clock, or a fake one that tests move.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace shell {

class Clock {
 public:
  using ms = std::chrono::milliseconds;
  virtual ~Clock() = default;
  virtual ms now() = 0;  // milliseconds on a steady clock
  virtual void sleep(ms d) = 0;
};

class RealClock : public Clock {
 public:
  ms now() override;
  void sleep(ms d) override;
};

// Time stands until advance(); sleepers wake when it reaches their end.
class FakeClock : public Clock {
 public:
  ms now() override;
  void sleep(ms d) override;
  void advance(ms d);
  // Blocks until n sleeps in all have begun (and are still under way or done).
  void wait_sleeps(long n);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  ms t_{0};
  long sleeps_ = 0;
};

}  // namespace shell
