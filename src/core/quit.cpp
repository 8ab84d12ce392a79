/*
 * Settles close requests and ends the program, asking about running jobs or stopping them first. A
 * close request that no flag and no self-test mode decides counts the jobs, then either exits or
 * sends the question; quit_now or cancel follows from the answer. The first quit_now hands over to
 * one thread that stops the jobs, waits for the table to empty and exits. Callers, that thread and
 * the question timers share the atomics in state_.
 */
#include "src/core/quit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace shell {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<core::Json> background_list(std::string_view running_out, const std::vector<pid_t>& own) {
  std::vector<core::Json> out;
  core::Json arr = core::json::try_parse(running_out);
  if (!arr.is_array()) return out;
  for (auto& e : arr) {
    if (!e.is_object() || !e.contains("pgid")) continue;
    const auto& p = e["pgid"];
    if (!p.is_number_integer()) continue;
    long long v = p.get<long long>();
    // The range is checked before the cast: 4294967316 cut to 32 bits would become 20 and could
    // match an own process.
    if (v <= 0 || v > 0x7fffffff) continue;
    if (std::find(own.begin(), own.end(), static_cast<pid_t>(v)) != own.end()) continue;
    out.push_back(e);
  }
  return out;
}

Quit::Quit(QuitDeps deps, Platform& platform, EventSink& sink, Clock& clock)
    : deps_(std::move(deps)), platform_(platform), sink_(sink), clock_(clock) {}

Quit::~Quit() { join(); }

void Quit::join() {
  if (quitter_.joinable()) quitter_.join();
}

std::vector<core::Json> Quit::background() {
  std::string out = deps_.running ? deps_.running() : std::string();
  return background_list(out, deps_.own_pids());
}

bool Quit::close_request() {
  if (state_->quitting) return false;
  if (state_->exit_allowed) return true;
  if (deps_.selftest) return true;
  request();
  return false;
}

void Quit::request() {
  size_t n = deps_.count();
  auto bg = background();
  if (n == 0 && bg.empty()) {
    state_->exit_allowed = true;
    platform_.exit(0);
    return;
  }
  if (state_->question.exchange(true)) return;  // a question is outstanding
  platform_.show_main();
  core::Json ask = core::Json::object();
  ask["jobs"] = n;
  ask["background"] = core::Json(bg);
  sink_.emit("vekra-quit-ask", ask);
  // The question lapses after 30 seconds: the next close request asks again.
  unsigned gen = ++state_->question_gen;
  // The timer holds its own share of the state, so it may outlive this object, but the clock is
  // borrowed and must last. If question 1 is cancelled and question 2 asked within 30 seconds,
  // timer 1 finds generation 2 and leaves the newer question standing.
  std::thread([st = state_, &clock = clock_, gen] {
    clock.sleep(30s);
    if (st->question_gen == gen) st->question = false;
  }).detach();
}

void Quit::cancel() { state_->question = false; }

void Quit::close_now() { state_->close_now = true; }

void Quit::quit_now(bool background) {
  state_->question = false;
  // Later calls stop here; assigning to quitter_ while it still holds a joinable thread would
  // terminate the process.
  if (state_->quitting.exchange(true)) return;
  platform_.show_main();
  sink_.emit("vekra-quitting", 0);
  quitter_ = std::thread([this, background] { quitting_thread(background); });
}

void Quit::quitting_thread(bool background) {
  const auto& data = deps_.data_folder;
  std::vector<pid_t> own = deps_.own_pids();
  std::vector<pid_t> others;
  std::vector<core::Json> jobs;
  if (background) jobs = this->background();
  // Filled in the order of jobs, so others[i] and jobs[i] below are the same job.
  for (const auto& e : jobs) others.push_back(static_cast<pid_t>(e["pgid"].get<long long>()));

  auto mark = [&](pid_t p) { return fs::path(*data) / ("quitting-" + std::to_string(p)); };
  // Each mark is written before its process hears the stop, so the engine
  // sees it when it decides how to leave.
  for (pid_t p : own)
    if (data) std::ofstream(mark(p), std::ios::binary).close();
  deps_.stop_own(own);
  for (size_t i = 0; i < others.size(); ++i) {
    if (data) std::ofstream(mark(others[i]), std::ios::binary).close();
    deps_.stop_background(jobs[i]);
  }

  auto start = clock_.now();
  for (;;) {
    bool empty = deps_.count() == 0;
    // Cut to whole seconds: rounds at 0, 500, 1000 and 1500 ms report 0, 0, 1 and 1.
    long long secs = std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - start).count();
    if (empty || state_->close_now || secs >= 3600) break;
    sink_.emit("vekra-quitting", secs);
    clock_.sleep(500ms);
  }
  if (data) {
    std::error_code ec;
    for (pid_t p : own) fs::remove(mark(p), ec);
    for (pid_t p : others) fs::remove(mark(p), ec);
  }
  state_->exit_allowed = true;
  platform_.exit(0);
}

}  // namespace shell
