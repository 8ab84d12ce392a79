// Fakes and helpers for the shell core's tests: an event recorder, a fake
// windowing layer, a synchronous call and the fake engine's location.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/shell.h"
#include "tests/support/test_env.h"

namespace shell_test {

struct Event {
  std::string name;
  core::Json payload;
};

// Events can come from pool threads while the test reads, so each access to the list takes the
// mutex and the readers hand out copies.
class Recorder : public shell::EventSink {
 public:
  void emit(const std::string& event, const core::Json& payload) override {
    std::lock_guard lk(mu_);
    events_.push_back({event, payload});
    cv_.notify_all();
  }
  std::vector<Event> events() {
    std::lock_guard lk(mu_);
    return events_;
  }
  // The job-end of this job (waits up to 20 s; null payload when none came).
  core::Json end_of(uint64_t id) {
    std::unique_lock lk(mu_);
    core::Json found;
    // The condition is tested before the first wait, so a job that ended before this call is found
    // at once; later events wake it through `emit`.
    cv_.wait_for(lk, std::chrono::seconds(20), [&] {
      for (const auto& e : events_)
        if (e.name == "job-end" && e.payload["id"] == id) return found = e.payload, true;
      return false;
    });
    return found;
  }
  // Lines come back in the order they were emitted. The call does not wait, so call `end_of` first
  // when the job's full output is needed.
  std::vector<std::string> lines_of(uint64_t id) {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.name == "job-line" && e.payload["id"] == id) out.push_back(e.payload["line"].get<std::string>());
    return out;
  }
  size_t count(const std::string& name) {
    std::lock_guard lk(mu_);
    size_t n = 0;
    for (const auto& e : events_) n += e.name == name;
    return n;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Records each acting call as text in `calls`, while the questions are answered from fields the
// test sets beforehand. `note` locks for its writers, but tests read `calls` directly, so read it
// when no command is running.
class FakePlatform : public shell::Platform {
 public:
  std::vector<std::string> calls;
  bool pet = false;
  std::optional<shell::Monitor> pet_mon, main_mon;
  std::optional<double> scale;
  std::optional<shell::Frame> frame;
  std::optional<std::string> create_error;
  std::atomic<int> exits{0};
  // Stays at -1 until `exit` is called, so a real code of 0 can be told from no exit at all.
  std::atomic<int> exit_code{-1};

  void show_main() override { note("show_main"); }
  void hide_main() override { note("hide_main"); }
  bool pet_exists() override { return pet; }
  std::optional<std::string> pet_create() override {
    note("pet_create");
    // The attempt is noted before it fails, and `pet` stays false, so the next command tries to
    // create the window again.
    if (create_error) return create_error;
    pet = true;
    return std::nullopt;
  }
  void pet_close() override { note("pet_close"), pet = false; }
  void pet_show() override { note("pet_show"); }
  void pet_move(int x, int y) override { note("pet_move " + std::to_string(x) + " " + std::to_string(y)); }
  void pet_resize(int w, int h) override { note("pet_resize " + std::to_string(w) + " " + std::to_string(h)); }
  std::optional<shell::Monitor> pet_monitor() override { return pet_mon; }
  std::optional<shell::Monitor> main_monitor() override { return main_mon; }
  std::optional<double> pet_scale() override { return scale; }
  std::optional<shell::Frame> pet_frame() override { return frame; }
  void exit(int code) override {
    // The code is stored before the count goes up, so a thread that sees the new count also sees
    // its code. The process itself goes on.
    exit_code = code;
    ++exits;
    note("exit " + std::to_string(code));
  }

 private:
  void note(std::string s) {
    std::lock_guard lk(mu_);
    calls.push_back(std::move(s));
  }
  std::mutex mu_;
};

// Turns the reply into a return value by blocking on it, for direct and pooled commands alike.
// There is no time limit: a command that never replies hangs the test.
inline shell::Outcome call(shell::Shell& s, const std::string& name, const core::Json& args,
                           const std::string& window = "main") {
  std::promise<shell::Outcome> p;
  auto f = p.get_future();
  s.call(window, name, args, [&p](shell::Outcome o) { p.set_value(std::move(o)); });
  return f.get();
}

// The fake engine as the engine program of an installed shell with a data folder.
inline shell::Location fake_location(const std::filesystem::path& data) {
  shell::Location loc;
  // The macro holds the path of the fake engine program and must be defined by the build; its
  // folder serves as the engine folder.
  loc.engine_dir = std::filesystem::path(SHELL_FAKE_ENGINE).parent_path().string();
  loc.engine_program = SHELL_FAKE_ENGINE;
  loc.data_dir = data.string();
  return loc;
}

inline std::string write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  auto p = dir / name;
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // path is returned. No execute permission is set, so the script has to be run through an
  // interpreter.
  std::ofstream(p) << body;
  return p.string();
}

}  // namespace shell_test
