// The quit flow: what a request to close a window or end the program does
// while jobs run.
//
//   close_request()   the close- and exit-request rule: refused while
//                     quitting; let through once exit is allowed or in
//                     self-test mode; otherwise refused and the quit request
//                     runs: nothing running ends the program at once, else
//                     vekra-quit-ask is sent (once per 30 seconds)
//   quit_now(bg)      the first call starts the quitting thread: marks each
//                     process it ends with quitting-<pid> in the data folder,
//                     sends the stop request, sends vekra-quitting every half
//                     second until the job table is empty, quit_close_now or
//                     an hour, removes the marks and ends with exit code 0
//   background_list   the engine's running jobs that are not the shell's own
//
// Thread-safety: the flags are atomics; the quitting thread and the
// question timers have threads of their own and share only atomics and the
// dependencies, which must be safe from any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "src/core/clock.h"
#include "src/core/platform.h"

namespace shell {

// The elements of the engine's `running` answer whose pgid is a whole
// number above 0 that is none of `own`, in the engine's order. Anything
// that is not a JSON array gives none.
std::vector<core::Json> background_list(std::string_view running_out, const std::vector<pid_t>& own);

struct QuitDeps {
  std::function<size_t()> count;                           // jobs in the table
  std::function<std::vector<pid_t>()> own_pids;            // their process numbers
  std::function<std::string()> running;                    // stdout of `running`, "" when it fails
  std::function<void(const std::vector<pid_t>&)> stop_own; // stop request to the shell's own jobs
  // stop request to a background job's group: its element of `running`
  std::function<void(const core::Json& job)> stop_background;
  std::optional<std::string> data_folder;                  // where the quitting- marks go
  bool selftest = false;
};

class Quit {
 public:
  Quit(QuitDeps deps, Platform& platform, EventSink& sink, Clock& clock);
  ~Quit();
  Quit(const Quit&) = delete;
  Quit& operator=(const Quit&) = delete;

  // True: let the request proceed.
  bool close_request();
  void quit_now(bool background);
  void cancel();
  void close_now();

  bool quitting() const { return state_->quitting; }
  bool exit_allowed() const { return state_->exit_allowed; }
  bool question_out() const { return state_->question; }

  // Waits for the quitting thread (tests).
  void join();

 private:
  struct State {
    std::atomic<bool> question{false}, quitting{false}, close_now{false}, exit_allowed{false};
    std::atomic<unsigned> question_gen{0};
  };
  void request();
  void quitting_thread(bool background);
  std::vector<core::Json> background();

  QuitDeps deps_;
  Platform& platform_;
  EventSink& sink_;
  Clock& clock_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread quitter_;
};

}  // namespace shell
