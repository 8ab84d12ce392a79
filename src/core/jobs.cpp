#include "src/core/jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/process.h"
#include "core/text.h"
#include "src/core/words.h"
#include "vekra_paths/vekra_paths.h"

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

Jobs::~Jobs() {
  closing_ = true;
  wait_idle();
}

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
    table_[id] = Entry{child->pid(), std::nullopt, std::nullopt};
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

namespace {

// The run log a crawl job keeps in its folder, as it is written.
constexpr const char* RUN_LOG = "crawl.log";
// How often a followed job's log and group are looked at.
constexpr auto FOLLOW_LOOK = std::chrono::milliseconds(200);

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Reads what the file holds past what was read; false when nothing came.
bool read_more(int fd, LineSplitter& split, const LineSplitter::OnLine& on_line) {
  char buf[65536];
  bool any = false;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      split.feed(std::string_view(buf, static_cast<size_t>(n)), on_line);
      any = true;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return any;
    }
  }
}

}  // namespace

Outcome Jobs::follow_job(const std::string& run_dir, const core::Json& job) {
  pid_t pgid = 0;
  for (const char* key : {"pgid", "pid"}) {
    auto it = job.find(key);
    if (it != job.end() && it->is_number_integer() && it->get<long long>() > 1 && it->get<long long>() <= 0x7fffffff) {
      pgid = static_cast<pid_t>(it->get<long long>());
      break;
    }
  }
  if (pgid == 0) return Outcome::fail("the crawl's job record names no process");
  uint64_t id;
  {
    std::lock_guard lk(mu_);
    for (const auto& [known, e] : table_)
      if (e.pid == pgid) return Outcome::of(known);
    id = ++counter_;
    table_[id] = Entry{pgid, std::nullopt, core::Json{{"pid", pgid}, {"started", job.value("started", 0.0)}}};
    ++readers_;
  }
  std::thread([this, id, run_dir, pgid] { follower(id, run_dir, pgid); }).detach();
  return Outcome::of(id);
}

// The lines of the run log go out as the engine printed them; the log's own
// lines (its "=== " header and ending lines, "stderr: " lines) are kept back:
// the ending says how the job ended and the standard-error lines are its
// error text, as a child's standard error is.
void Jobs::follower(uint64_t id, std::string run_dir, pid_t pgid) {
  const fs::path log = fs::path(run_dir) / RUN_LOG;
  std::optional<core::Json> result;
  std::string ending;
  LineRing errors(20);
  auto on_line = [&](std::string line) {
    if (starts(line, "RESULT ")) {
      result = result_of(std::string_view(line).substr(7));
      return;
    }
    if (starts(line, "=== ")) {
      ending = line;
      return;
    }
    if (starts(line, "stderr: ")) {
      errors.push(line.substr(8));
      return;
    }
    ending.clear();  // the log went on after a note
    core::Json ev = core::Json::object();
    ev["id"] = id;
    ev["line"] = std::move(line);
    sink_.emit("job-line", ev);
  };
  int fd = -1;
  ino_t ino = 0;
  LineSplitter split;
  auto open_log = [&] {
    fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) ino = st.st_ino;
  };
  for (;;) {
    if (closing_) break;
    // Whether a process of the group is left, asked before the log is read:
    // what the last one wrote before it ended is then read below.
    const bool alive = ::kill(-pgid, 0) == 0 || errno == EPERM;
    if (fd < 0) open_log();
    if (fd >= 0) {
      read_more(fd, split, on_line);
      // Past its size limit the log moves aside and a new one begins.
      struct stat st {};
      if (::stat(log.c_str(), &st) == 0 && st.st_ino != ino) {
        read_more(fd, split, on_line);
        split.finish(on_line);
        ::close(fd);
        fd = -1;
        continue;
      }
    }
    if (!alive) break;
    std::this_thread::sleep_for(FOLLOW_LOOK);
  }
  if (fd >= 0) {
    if (!closing_) {
      read_more(fd, split, on_line);
      split.finish(on_line);
    }
    ::close(fd);
  }
  {
    std::lock_guard lk(mu_);
    table_.erase(id);
  }
  if (!closing_) {
    // A job that ran to its end wrote "=== ended" last; one stopped with a
    // sentence wrote it after "=== stopped: "; one killed wrote nothing.
    const bool ok = starts(ending, "=== ended");
    std::string error = errors.joined();
    if (!ok && starts(ending, "=== stopped: ")) error = ending.substr(13);
    std::fprintf(stderr, "job %llu (followed) ended, ok %s\n", static_cast<unsigned long long>(id),
                 ok ? "true" : "false");
    core::Json end = core::Json::object();
    end["id"] = id;
    end["ok"] = ok;
    end["result"] = result ? *result : core::Json(nullptr);
    end["error"] = ok ? core::Json(nullptr) : core::Json(error);
    sink_.emit("job-end", end);
  }
  std::lock_guard lk(mu_);
  if (--readers_ == 0) idle_.notify_all();
}

// A job of this shell's own is its child, held as a zombie until its entry
// is gone; a followed one is not, so its leader must still be the process
// its record names.
bool Jobs::may_signal(const Entry& e) const { return !e.record || vekra_paths::job_process_known(*e.record); }

Outcome Jobs::signal_job(uint64_t id, const std::string& action) {
  if (!is_signal_action(action)) return Outcome::fail("unknown action: " + action);
  std::lock_guard lk(mu_);
  auto it = table_.find(id);
  if (it == table_.end()) return Outcome::fail("this job is not running");
  if (action == "pause" || action == "resume") return Outcome::fail(PAUSE_REFUSED);
  pid_t pgid = it->second.pid;
  if (!may_signal(it->second)) return Outcome::fail("the signal did not reach the job");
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
      if (e.pid == p && may_signal(e)) ::kill(-p, SIGTERM);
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
