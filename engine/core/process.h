// Child processes: started from an argv list (never through a shell), with a
// working folder, an environment overlay, chosen standard streams, extra file
// descriptors at chosen numbers and, for jobs, a process group of their own.
//
//   run(opts)      start, feed stdin, drain stdout/stderr, wait; the time
//                  limit kills the whole tree and reports timed_out.
//   Child          a running child read line by line as its output arrives
//                  (LF, CR or CRLF end a line; text decoded as UTF-8 with
//                  U+FFFD for bad bytes; over-long lines cut, not buffered).
//
// Exit codes: the child's exit status, or -signo when a signal ended it.
// A program that cannot be started throws core::Error with kind
// "FileNotFoundError" (missing program or working folder), "PermissionError"
// or "OSError", naming the program.
//
// The child always gets default signal dispositions, an empty signal mask,
// and no descriptors but 0, 1, 2 and the extra_fds: every descriptor this
// module opens is close-on-exec, and the child closes the rest before exec.
// Writing to a child whose stdin has closed never raises SIGPIPE here.
//
// Thread-safety: free functions are safe from any thread. A Child's
// read_line is for one reader thread; wait, wait_for, poll, silent_for and the
// signal calls are safe from any thread at the same time (a watchdog thread
// may wait while the reader waits; both see the same exit code).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace core::process {

// An owned file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { int f = fd_; fd_ = -1; return f; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A close-on-exec pipe: bytes written to `write` come out of `read`.
struct Pipe {
  Fd read;
  Fd write;
};
Pipe make_pipe();

// Where a standard stream of the child goes.
enum class Stream {
  Pipe,     // a pipe to us (stdin: fed with stdin_data)
  Inherit,  // our own stream
  Null,     // /dev/null
  File,     // stdout only: the file stdout_path (created; appended to or emptied)
};

struct Options {
  std::vector<std::string> argv;  // argv[0]: a path, or a name searched in PATH
  std::string cwd;                // empty: our working folder
  // Environment: set (value) or unset (nullopt) these over our environment,
  // or over an empty one when env_replace is set. A PATH given here is also
  // the one the program name is searched in.
  std::map<std::string, std::optional<std::string>> env;
  bool env_replace = false;

  // stdin: stdin_data, when given, is fed through a pipe while the output
  // drains; otherwise stdin_from is Null or Inherit.
  std::optional<std::string> stdin_data;
  Stream stdin_from = Stream::Null;
  Stream stdout_to = Stream::Pipe;
  std::string stdout_path;     // Stream::File: the file (mode 0644 when created)
  bool stdout_append = false;  // Stream::File: append instead of emptying it
  bool merge_stderr = false;  // stderr goes wherever stdout goes
  Stream stderr_to = Stream::Pipe;

  double timeout = 0;      // run(): seconds until the tree is killed; 0: none
  bool new_group = false;  // the child leads a new process group (jobs)
  // The child leads a new session (and so its own group), apart from our
  // terminal: a process that must outlive us.
  bool new_session = false;

  // Extra descriptors for the child: target number in the child -> our fd.
  // Our fd is not consumed; close it after the start when done with it.
  std::map<int, int> extra_fds;

  size_t max_line = 1 << 20;  // Child: bytes kept of one line; the rest dropped
};

struct Result {
  int code = 0;  // exit status, or -signo
  std::string out, err;
  bool timed_out = false;
};

// Starts the program, feeds stdin_data, collects piped output and waits for
// the end. Output is kept as bytes, undecoded. With a timeout, the process
// tree (the group when new_group, else the child and its descendants) is
// killed when the limit passes; then code is -SIGKILL and timed_out is set.
Result run(const Options& opts);

// The executable that `name` runs: a name with a "/" as it stands, else the
// first match in `path` (our PATH when not given). nullopt when none.
std::optional<std::string> which(const std::string& name,
                                 const std::optional<std::string>& path = std::nullopt);

// Signals; a process that has already gone is no failure.
void send_signal(pid_t pid, int sig);
void signal_group(pid_t pgid, int sig);
// Sends sig to the process, its process group when it leads one, and every
// descendant found in /proc (so a tree without a group of its own ends too).
void kill_tree(pid_t pid, int sig = SIGKILL);
// Sends sig to every process of ours whose environment holds the entry
// name=value, wherever it now runs: helpers that left their parent's tree
// and group for a session of their own still carry the environment they
// were started with. Returns how many were signalled. Linux only (0 elsewhere).
int kill_marked(std::string_view name, std::string_view value, int sig = SIGKILL);

// The exit code of a waitpid status: the status, or -signo.
int exit_code(int wait_status);

// Replaces the running process by the program (argv[0] a path, or a name
// searched in PATH), with our environment, working folder and standard
// streams, every signal back to its default and none blocked. Returns only
// by throwing core::Error, as a start does, when the program cannot run.
[[noreturn]] void exec_in_place(const std::vector<std::string>& argv);

class Child {
 public:
  // Starts the program; opts.timeout does not apply to a Child. With
  // stderr_to Pipe (and merge_stderr unset) the child's stderr is a second
  // pipe that the caller takes with take_stderr and reads on its own.
  explicit Child(const Options& opts);
  // A child still running is killed (its group when it leads one) and
  // reaped, unless it was released.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  pid_t pgid() const { return pgid_; }
  // Our end of the child's stderr pipe (once; empty afterwards or without one).
  Fd take_stderr() { return std::move(err_); }
  // Our end of the stdout pipe, for output that is no lines (one long JSON
  // answer) read by the caller as it comes; read_line then sees the end.
  Fd take_stdout() { return std::move(out_); }

  enum class Read { Line, Timeout, Eof };
  // The next output line without its line end, decoded. timeout in seconds;
  // negative: wait as long as it takes. Without a stdout pipe: Eof at once.
  Read read_line(std::string& line, double timeout = -1);
  // Blocking form: the next line, nullopt at the end of output.
  std::optional<std::string> next_line();
  // Seconds since the start or since output last arrived.
  double silent_for() const;

  // The exit code once the child has exited (reaping it), else nullopt.
  std::optional<int> poll();
  int wait();
  std::optional<int> wait_for(double seconds);

  // Signals to the child itself (nothing once it has been reaped).
  void send_signal(int sig);
  void terminate() { send_signal(SIGTERM); }
  void kill() { send_signal(SIGKILL); }
  // Kills the child's tree (see kill_tree).
  void kill_tree(int sig = SIGKILL);
  // Lets the child outlive this handle: the destructor neither kills nor
  // waits for it (a detached crawl). poll still works until then.
  void release() { released_ = true; }

 private:
  bool reap_locked(bool block);  // holds mu_
  std::string capped(std::string_view raw) const;  // at most max_line_ bytes, decoded
  void stop_feeder();

  pid_t pid_ = -1;
  pid_t pgid_ = -1;
  bool new_group_ = false;
  bool released_ = false;
  Fd pidfd_;
  Fd out_;
  Fd err_;
  size_t max_line_;

  std::string buf_;       // bytes read; those from start_ on not yet returned
  size_t start_ = 0;      // where the next line begins in buf_
  size_t scan_ = 0;       // bytes of buf_ already searched for a line end
  std::string kept_;      // the decoded head of an over-long line
  bool skip_lf_ = false;  // a CR ended the last line; drop a following LF
  bool dropping_ = false; // inside an over-long line, dropping bytes
  bool eof_ = false;

  std::atomic<long long> last_output_ns_{0};

  std::mutex mu_;
  std::condition_variable cv_;
  bool reaped_ = false;
  bool reaping_ = false;  // a thread sits in a blocking wait
  int code_ = 0;

  Fd feed_stop_;  // written to end the stdin feeder early
  Fd feed_stop_read_;
  std::thread feeder_;
};

}  // namespace core::process
