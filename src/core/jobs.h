// Jobs: engine processes that run beside the shell and report line by line.
//
//   run_job(kind, args)     checks the kind, takes the next identifier (a
//                           failed start spends one too), starts the engine
//                           as the leader of its own process group, enters it
//                           in the table and starts its two reader threads
//   signal_job(id, action)  stop / later: the engine's stop request (SIGTERM
//                           to the job's group), later first writes the data
//                           folder's later-<pgid> mark; next: SIGUSR1
//   stop_for_quit(pids)     SIGTERM to each listed job's group still in the table
//   follow_job(run, job)    enters a crawl job an earlier shell started (its
//                           window closed or killed while it ran on) as a job
//                           of this shell: its run log is read from the start
//                           and then as it grows, each line sent as job-line,
//                           and job-end is sent once no process of its group
//                           is left. Its signals go to its group while its
//                           leader is still the process the record names.
//
// Each job's output reader sends every line as job-line (bad bytes become
// U+FFFD and the reading goes on), keeps the last RESULT value, and when the
// output ends waits for the process without reaping it (WNOWAIT), removes the
// entry, reaps it and sends job-end. Because the process stays a zombie
// until its entry is gone, and every signal is sent under the table's lock,
// a signal never reaches a process that merely reused the job's number.
// The error collector keeps a ring of the last 20 standard-error lines.
//
// Thread-safety: every member is safe from any thread; the table's lock is
// held only to insert, remove, look up, count or signal, never while
// reading, waiting or sending an event.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "src/core/engine.h"
#include "src/core/platform.h"

namespace shell {

struct Outcome {
  bool ok = true;
  core::Json value;   // when ok
  std::string error;  // when not
  static Outcome of(core::Json v) { return {true, std::move(v), {}}; }
  static Outcome fail(std::string e) { return {false, nullptr, std::move(e)}; }
};

// The text with which pause and resume are refused.
inline constexpr const char* PAUSE_REFUSED = "Pause is not available yet: Stop ends the crawl";

// The standard-error tail of a job: the last `keep` lines, each decoded.
class LineRing {
 public:
  explicit LineRing(size_t keep = 20) : keep_(keep) {}
  void push(std::string line);
  std::string joined() const;  // "\n" between lines, none at the end

 private:
  size_t keep_;
  std::vector<std::string> ring_;
  size_t next_ = 0;
};

// Feeds raw bytes, splits at LF (a CR before it is dropped) and decodes each
// line as UTF-8 with U+FFFD for bad bytes. Lines longer than max are cut.
class LineSplitter {
 public:
  explicit LineSplitter(size_t max = 1 << 20) : max_(max) {}
  using OnLine = std::function<void(std::string)>;
  void feed(std::string_view bytes, const OnLine& on_line);
  void finish(const OnLine& on_line);  // the last line when it had no line end

 private:
  void emit_line(std::string_view raw, const OnLine& f);
  size_t max_;
  std::string buf_;
};

class Jobs {
 public:
  // data_folder: where later- marks go (none: no mark is written).
  Jobs(Location loc, std::optional<std::string> data_folder, EventSink& sink);
  ~Jobs();
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  Outcome run_job(const std::string& kind, const std::vector<std::string>& args);
  Outcome signal_job(uint64_t id, const std::string& action);
  void stop_for_quit(const std::vector<pid_t>& pids);
  // run_dir: the crawl folder; job: its job record (pid, pgid, started), read
  // and checked by the caller. A job already followed gives its identifier.
  Outcome follow_job(const std::string& run_dir, const core::Json& job);

  size_t count();
  std::vector<pid_t> pids();
  bool empty();

  // Blocks until every reader thread has ended (tests, program end).
  void wait_idle();

 private:
  struct Entry {
    pid_t pid;
    std::optional<std::string> later_mark;
    // A followed job: its record, for the check before each signal (it is no
    // child of this shell, so its number is not held as a zombie's).
    std::optional<core::Json> record;
  };
  void reader(uint64_t id, std::shared_ptr<void> child);
  void follower(uint64_t id, std::string run_dir, pid_t pgid);
  bool may_signal(const Entry& e) const;

  Location loc_;
  std::optional<std::string> data_;
  EventSink& sink_;
  std::atomic<uint64_t> counter_{0};
  std::mutex mu_;
  std::map<uint64_t, Entry> table_;
  std::condition_variable idle_;
  size_t readers_ = 0;
  std::atomic<bool> closing_{false};  // followers end at their next look
};

}  // namespace shell
