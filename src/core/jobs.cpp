#include "src/core/jobs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/process.h"
#include "core/text.h"
#include "src/core/words.h"

namespace shell {

namespace fs = std::filesystem;
namespace proc = core::process;

// ---- LineRing / LineSplitter ----

void LineRing::push(std::string line) {
  if (ring_.size() < keep_) {
    ring_.push_back(std::move(line));
    return;
  }
  ring_[next_] = std::move(line);
  next_ = (next_ + 1) % keep_;
}

std::string LineRing::joined() const {
  std::string out;
  for (size_t i = 0; i < ring_.size(); ++i) {
    if (i) out += '\n';
    out += ring_[(next_ + i) % ring_.size()];
  }
  return out;
}

void LineSplitter::emit_line(std::string_view raw, const OnLine& f) {
  if (raw.size() > max_) raw = raw.substr(0, max_);
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  f(core::text::valid_utf8(raw));
}

void LineSplitter::feed(std::string_view bytes, const OnLine& on_line) {
  size_t start = 0;
  for (size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', start)) {
    if (buf_.empty()) {
      emit_line(bytes.substr(start, i - start), on_line);
    } else {
      if (buf_.size() <= max_) buf_.append(bytes.substr(start, i - start));
      emit_line(buf_, on_line);
      buf_.clear();
    }
    start = i + 1;
  }
  // Keep at most one byte over the limit of an unfinished line: enough to
  // know it was cut, without holding an endless line in memory.
  if (start < bytes.size() && buf_.size() <= max_)
    buf_.append(bytes.substr(start, std::min(bytes.size() - start, max_ + 1 - buf_.size())));
}

void LineSplitter::finish(const OnLine& on_line) {
  if (!buf_.empty()) emit_line(buf_, on_line);
  buf_.clear();
}

// ---- Jobs ----

namespace {

std::optional<core::Json> result_of(std::string_view rest) {
  core::Json v = core::json::try_parse(rest);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Reads a job's standard error to its end into the ring.
std::string collect_errors(proc::Fd fd) {
  LineRing ring(20);
  LineSplitter split;
  auto push = [&](std::string l) { ring.push(std::move(l)); };
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) split.feed(std::string_view(buf, static_cast<size_t>(n)), push);
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  split.finish(push);
  return ring.joined();
}

// Waits until the process has exited, leaving it a zombie so that its number
// cannot be reused yet.
void wait_exited_keep(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

}  // namespace

Jobs::Jobs(Location loc, std::optional<std::string> data_folder, EventSink& sink)
    : loc_(std::move(loc)), data_(std::move(data_folder)), sink_(sink) {}

Jobs::~Jobs() { wait_idle(); }

Outcome Jobs::run_job(const std::string& kind, const std::vector<std::string>& args) {
  if (!is_job_kind(kind)) return Outcome::fail("unknown job: " + kind);
  uint64_t id = ++counter_;
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back(kind);
  words.insert(words.end(), args.begin(), args.end());
  auto o = command_line(loc_, words);
  o.new_group = true;  // pgid = pid: the engine's quitting- and later- marks match
  o.stderr_to = proc::Stream::Pipe;
  std::shared_ptr<proc::Child> child;
  try {
    child = std::make_shared<proc::Child>(o);
  } catch (const std::exception& e) {
    return Outcome::fail(std::string("cannot start the engine: ") + e.what());
  }
  {
    std::lock_guard lk(mu_);
    table_[id] = Entry{child->pid(), std::nullopt};
    ++readers_;
  }
  std::thread([this, id, child] { reader(id, child); }).detach();
  return Outcome::of(id);
}

void Jobs::reader(uint64_t id, std::shared_ptr<void> opaque) {
  auto child = std::static_pointer_cast<proc::Child>(opaque);
  std::string err_text;
  std::thread collector([&err_text, fd = child->take_stderr()]() mutable {
    if (fd) err_text = collect_errors(std::move(fd));
  });

  std::optional<core::Json> result;
  std::string line;
  for (;;) {
    proc::Child::Read r;
    try {
      r = child->read_line(line);
    } catch (const std::exception&) {
      break;  // a failed read ends the output
    }
    if (r != proc::Child::Read::Line) break;
    if (line.size() >= 7 && line.compare(0, 7, "RESULT ") == 0) {
      result = result_of(std::string_view(line).substr(7));
      continue;
    }
    core::Json ev = core::Json::object();
    ev["id"] = id;
    ev["line"] = std::move(line);
    sink_.emit("job-line", ev);
    line.clear();
  }

  wait_exited_keep(child->pid());
  std::optional<std::string> later;
  {
    std::lock_guard lk(mu_);
    auto it = table_.find(id);
    if (it != table_.end()) {
      later = it->second.later_mark;
      table_.erase(it);
    }
  }
  bool ok = false;
  try {
    ok = child->wait() == 0;
  } catch (const std::exception&) {
  }
  collector.join();
  if (later) {
    std::error_code ec;
    fs::remove(*later, ec);
  }
  std::fprintf(stderr, "job %llu ended, ok %s\n", static_cast<unsigned long long>(id), ok ? "true" : "false");
  core::Json end = core::Json::object();
  end["id"] = id;
  end["ok"] = ok;
  end["result"] = result ? *result : core::Json(nullptr);
  end["error"] = ok ? core::Json(nullptr) : core::Json(err_text);
  sink_.emit("job-end", end);
  child.reset();
  std::lock_guard lk(mu_);
  if (--readers_ == 0) idle_.notify_all();
}

Outcome Jobs::signal_job(uint64_t id, const std::string& action) {
  if (!is_signal_action(action)) return Outcome::fail("unknown action: " + action);
  std::lock_guard lk(mu_);
  auto it = table_.find(id);
  if (it == table_.end()) return Outcome::fail("this job is not running");
  if (action == "pause" || action == "resume") return Outcome::fail(PAUSE_REFUSED);
  pid_t pgid = it->second.pid;
  if (action == "later" && data_ && !it->second.later_mark) {
    // The engine reads the mark when the stop arrives: it leaves the crawl
    // resumable and runs no further stage.
    std::string mark = (fs::path(*data_) / ("later-" + std::to_string(pgid))).string();
    std::ofstream(mark, std::ios::binary).close();
    it->second.later_mark = mark;
  }
  int sig = action == "next" ? SIGUSR1 : SIGTERM;
  if (::kill(-pgid, sig) != 0) return Outcome::fail("the signal did not reach the job");
  return Outcome::of(nullptr);
}

void Jobs::stop_for_quit(const std::vector<pid_t>& pids) {
  std::lock_guard lk(mu_);
  for (pid_t p : pids)
    for (const auto& [id, e] : table_)
      if (e.pid == p) ::kill(-p, SIGTERM);
}

size_t Jobs::count() {
  std::lock_guard lk(mu_);
  return table_.size();
}

std::vector<pid_t> Jobs::pids() {
  std::lock_guard lk(mu_);
  std::vector<pid_t> out;
  out.reserve(table_.size());
  for (const auto& [id, e] : table_) out.push_back(e.pid);
  return out;
}

bool Jobs::empty() {
  std::lock_guard lk(mu_);
  return table_.empty();
}

void Jobs::wait_idle() {
  std::unique_lock lk(mu_);
  idle_.wait(lk, [&] { return readers_ == 0; });
}

}  // namespace shell
