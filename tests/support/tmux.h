// A private tmux server for tests that type at a terminal (a progress line,
// Ctrl+C). Each test names its own socket, so tests running side by side never
// share a server; the server goes with the object.
#pragma once

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "core/process.h"

namespace vekra_test {

class Tmux {
 public:
  explicit Tmux(std::string socket) : socket_(std::move(socket)) {}
  ~Tmux() { run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // One tmux command against this server.
  core::process::Result run(const std::vector<std::string>& args) const {
    core::process::Options o;
    o.argv = {"tmux", "-L", socket_};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.timeout = 30;
    return core::process::run(o);
  }

  // A detached 200 × 50 session named "t" running a shell command; the pane
  // stays open afterwards (sleep) so its last screen can still be read.
  bool start(const std::string& command) const {
    return run({"new-session", "-d", "-s", "t", "-x", "200", "-y", "50", "bash", "-c", command + "; sleep 600"}).code ==
           0;
  }

  std::string screen() const { return run({"capture-pane", "-p", "-J", "-t", "t"}).out; }
  void keys(const std::string& keys) const { run({"send-keys", "-t", "t", keys}); }

  // Whether the pane shows the text within `looks` looks, 10 ms apart.
  bool wait_for(const std::string& text, int looks) const {
    for (int i = 0; i < looks; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      ::usleep(10'000);
    }
    return screen().find(text) != std::string::npos;
  }

 private:
  std::string socket_;
};

}  // namespace vekra_test
