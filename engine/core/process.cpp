#include "core/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "core/errors.h"
#include "core/text.h"

extern char** environ;

namespace core::process {

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

constexpr size_t kChunk = 64 * 1024;

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string error_kind(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return "FileNotFoundError";
    case EACCES:
    case EPERM:
      return "PermissionError";
    default:
      return "OSError";
  }
}

[[noreturn]] void start_failure(int e, const std::string& what) {
  throw core::Error(error_kind(e), std::string(std::strerror(e)) + ": '" + what + "'");
}

using Clock = std::chrono::steady_clock;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Milliseconds for poll() until the deadline; -1 without one.
int poll_ms(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Round up so a wait never ends just before its deadline.
  return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

std::optional<Clock::time_point> deadline_after(double seconds) {
  if (seconds < 0) return std::nullopt;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
}

void set_nonblocking(int fd) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) throw_errno("fcntl");
}

Fd open_null(int flags) {
  int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) throw_errno("open /dev/null");
  return Fd(fd);
}

std::string default_path() {
  size_t n = ::confstr(_CS_PATH, nullptr, 0);
  if (n == 0) return "/usr/bin:/bin";
  std::string s(n, '\0');
  ::confstr(_CS_PATH, s.data(), n);
  s.resize(n - 1);
  return s;
}

bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The child's environment as "KEY=VALUE" entries, in our order, overlay last.
std::vector<std::string> build_env(const Options& o) {
  std::vector<std::string> env;
  if (!o.env_replace)
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [key, value] : o.env) {
    if (key.empty() || key.find('=') != std::string::npos)
      throw std::invalid_argument("process: bad environment variable name '" + key + "'");
    std::string prefix = key + "=";
    std::erase_if(env, [&](const std::string& s) { return s.starts_with(prefix); });
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

// The PATH the program name is searched in: the child's own.
std::string search_path(const Options& o) {
  if (auto it = o.env.find("PATH"); it != o.env.end()) return it->second.value_or(default_path());
  if (o.env_replace) return default_path();
  const char* p = std::getenv("PATH");
  return p ? p : default_path();
}

// Blocks SIGPIPE in this thread while a pipe to a child is written, so a
// child that closes its stdin gives EPIPE instead of ending us; a SIGPIPE
// raised meanwhile is consumed. Nothing to do when SIGPIPE is ignored.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    struct sigaction sa;
    if (::sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) return;
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    active_ = pthread_sigmask(SIG_BLOCK, &pipe_set, &old_) == 0;
  }
  ~SigpipeGuard() {
    if (!active_) return;
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  bool active_ = false;
  bool was_pending_ = false;
  sigset_t old_;
};

class SpawnAttrs {
 public:
  SpawnAttrs() {
    if (posix_spawnattr_init(&attr) != 0) throw std::runtime_error("posix_spawnattr_init failed");
    if (posix_spawn_file_actions_init(&fa) != 0) {
      posix_spawnattr_destroy(&attr);
      throw std::runtime_error("posix_spawn_file_actions_init failed");
    }
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttrs(const SpawnAttrs&) = delete;
  SpawnAttrs& operator=(const SpawnAttrs&) = delete;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t fa;
};

void check(int rc, const char* what) {
  if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
}

struct Spawned {
  pid_t pid = -1;
  Fd in;   // our end of the child's stdin, when fed
  Fd out;  // our end of the child's stdout, when piped
  Fd err;  // our end of the child's stderr, when piped apart
};

Spawned spawn(const Options& o) {
  if (o.argv.empty() || o.argv[0].empty()) throw std::invalid_argument("process: empty argv");
  const std::string& name = o.argv[0];

  std::string program = name;
  if (name.find('/') == std::string::npos) {
    auto found = which(name, search_path(o));
    if (!found) start_failure(ENOENT, name);
    program = *found;
  }
  if (!o.cwd.empty()) {
    struct stat st;
    if (::stat(o.cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw core::Error("FileNotFoundError",
                        "No such working folder: '" + o.cwd + "' (to start '" + name + "')");
    // The program is found before the change of folder, as the caller sees it.
    if (program.front() != '/') program = std::filesystem::absolute(program).string();
  }

  Spawned s;
  std::vector<std::pair<int, int>> give;  // target in the child, our fd
  std::vector<Fd> keep;                   // child-side ends, closed after the start

  if (o.stdin_data) {
    Pipe p = make_pipe();
    give.emplace_back(0, p.read.get());
    keep.push_back(std::move(p.read));
    s.in = std::move(p.write);
  } else if (o.stdin_from == Stream::Null) {
    keep.push_back(open_null(O_RDONLY));
    give.emplace_back(0, keep.back().get());
  } else if (o.stdin_from == Stream::Pipe) {
    throw std::invalid_argument("process: stdin from a pipe needs stdin_data");
  }

  int out_src = -1;  // what the child's stdout is, for a merged stderr
  if (o.stdout_to == Stream::Pipe) {
    Pipe p = make_pipe();
    out_src = p.write.get();
    keep.push_back(std::move(p.write));
    s.out = std::move(p.read);
  } else if (o.stdout_to == Stream::Null) {
    keep.push_back(open_null(O_WRONLY));
    out_src = keep.back().get();
  } else if (o.stdout_to == Stream::File) {
    const int how = O_WRONLY | O_CREAT | O_CLOEXEC | (o.stdout_append ? O_APPEND : O_TRUNC);
    Fd f(::open(o.stdout_path.c_str(), how, 0644));
    if (!f) {
      const int e = errno;
      throw core::Error(error_kind(e), std::string(std::strerror(e)) + ": '" + o.stdout_path +
                                           "' (the output file of '" + name + "')");
    }
    out_src = f.get();
    keep.push_back(std::move(f));
  } else {
    out_src = STDOUT_FILENO;
  }
  if (o.stdout_to != Stream::Inherit) give.emplace_back(1, out_src);

  if (o.merge_stderr) {
    give.emplace_back(2, out_src);
  } else if (o.stderr_to == Stream::Pipe) {
    Pipe p = make_pipe();
    give.emplace_back(2, p.write.get());
    keep.push_back(std::move(p.write));
    s.err = std::move(p.read);
  } else if (o.stderr_to == Stream::Null) {
    keep.push_back(open_null(O_WRONLY));
    give.emplace_back(2, keep.back().get());
  }

  int max_target = 2;
  for (const auto& [target, fd] : o.extra_fds) {
    if (target < 3) throw std::invalid_argument("process: extra fd targets start at 3");
    if (fd < 0) throw std::invalid_argument("process: bad extra fd");
    give.emplace_back(target, fd);
    max_target = std::max(max_target, target);
  }

  // Every source is first copied above all targets, so one dup2 can never
  // overwrite another's source, and dup2 onto the target always clears
  // close-on-exec (it would not when source and target were equal).
  const int floor = std::max(10, max_target + 1);
  SpawnAttrs sa;
  for (const auto& [target, fd] : give) {
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
    if (high < 0) throw_errno("fcntl F_DUPFD_CLOEXEC");
    keep.emplace_back(high);
    check(posix_spawn_file_actions_adddup2(&sa.fa, high, target), "posix_spawn adddup2");
  }
  // Nothing but 0-2 and the targets stays open in the child, whatever a
  // library may have opened without close-on-exec.
  for (int fd = 3; fd <= max_target; ++fd)
    if (!o.extra_fds.contains(fd)) check(posix_spawn_file_actions_addclose(&sa.fa, fd), "addclose");
  check(posix_spawn_file_actions_addclosefrom_np(&sa.fa, max_target + 1), "addclosefrom");
  if (!o.cwd.empty())
    check(posix_spawn_file_actions_addchdir_np(&sa.fa, o.cwd.c_str()), "posix_spawn addchdir");

  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  // Every signal back to its default, the C library's own internal ones too
  // (sigfillset leaves those out, and they would stay ignored after exec).
  // The set names the kernel's 64 signals (sigaddset refuses the internal ones).
  sigset_t all, none;
  sigemptyset(&all);
  for (size_t i = 0; i < 64 / (8 * sizeof all.__val[0]); ++i) all.__val[i] = ~0UL;
  sigemptyset(&none);
  check(posix_spawnattr_setsigdefault(&sa.attr, &all), "setsigdefault");
  check(posix_spawnattr_setsigmask(&sa.attr, &none), "setsigmask");
  if (o.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (o.new_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    check(posix_spawnattr_setpgroup(&sa.attr, 0), "setpgroup");
  }
  check(posix_spawnattr_setflags(&sa.attr, flags), "setflags");

  std::vector<char*> argv;
  for (const auto& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = build_env(o);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int rc = posix_spawn(&s.pid, program.c_str(), &sa.fa, &sa.attr, argv.data(), envp.data());
  if (rc != 0) start_failure(rc, name);
  return s;
}

// The parent of each live process, from /proc.
std::map<pid_t, std::vector<pid_t>> children_table() {
  std::map<pid_t, std::vector<pid_t>> kids;
  DIR* d = ::opendir("/proc");
  if (!d) return kids;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) continue;
    // "pid (comm) state ppid ...": comm may hold anything, so go by the last ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = stat[close + 2];
    if (state == 'Z' || state == 'X') continue;
    long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
    kids[static_cast<pid_t>(ppid)].push_back(static_cast<pid_t>(pid));
  }
  ::closedir(d);
  return kids;
}

}  // namespace

void exec_in_place(const std::vector<std::string>& args) {
  if (args.empty()) throw core::Error("ValueError", "no program to run");
  const std::string& name = args[0];
  std::string program = name;
  if (name.find('/') == std::string::npos) {
    auto found = which(name);
    if (!found) start_failure(ENOENT, name);
    program = *found;
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Dispositions that an exec keeps (an ignored SIGPIPE) go back to the
  // default, as a started child gets them.
  sigset_t none;
  sigemptyset(&none);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(program.c_str(), argv.data());
  const int e = errno;
  ::signal(SIGPIPE, SIG_IGN);
  start_failure(e, name);
}

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

std::optional<std::string> which(const std::string& name, const std::optional<std::string>& path) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos)
    return is_executable_file(name) ? std::optional(name) : std::nullopt;
  std::string dirs = path ? *path : [] {
    const char* p = std::getenv("PATH");
    return p ? std::string(p) : default_path();
  }();
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    start = colon + 1;
  }
  return std::nullopt;
}

void send_signal(pid_t pid, int sig) {
  if (pid <= 0) throw std::invalid_argument("process: bad pid");
  if (::kill(pid, sig) != 0 && errno != ESRCH) throw_errno("kill");
}

void signal_group(pid_t pgid, int sig) {
  if (pgid <= 1) throw std::invalid_argument("process: bad process group");
  if (::kill(-pgid, sig) != 0 && errno != ESRCH) throw_errno("killpg");
}

void kill_tree(pid_t pid, int sig) {
  if (pid <= 1 || pid == ::getpid()) throw std::invalid_argument("process: bad pid for kill_tree");
  // Stop the tree first so no member forks a new child (or dies and lets
  // its children move to another parent) while the tree is being found.
  std::vector<pid_t> tree{pid};
  std::set<pid_t> seen{pid};
  ::kill(pid, SIGSTOP);
  for (int pass = 0; pass < 8; ++pass) {
    auto kids = children_table();
    bool grew = false;
    for (size_t i = 0; i < tree.size(); ++i) {
      auto it = kids.find(tree[i]);
      if (it == kids.end()) continue;
      for (pid_t k : it->second)
        if (k != ::getpid() && seen.insert(k).second) {
          ::kill(k, SIGSTOP);
          tree.push_back(k);
          grew = true;
        }
    }
    if (!grew) break;
  }
  if (::getpgid(pid) == pid) ::kill(-pid, sig);
  for (pid_t p : tree) ::kill(p, sig);
  if (sig != SIGKILL && sig != SIGSTOP) {
    if (::getpgid(pid) == pid) ::kill(-pid, SIGCONT);
    for (pid_t p : tree) ::kill(p, SIGCONT);
  }
}

int kill_marked(std::string_view name, std::string_view value, int sig) {
  const std::string entry = std::string(name) + "=" + std::string(value);
  int n = 0;
  DIR* d = ::opendir("/proc");
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 1 || *end || pid == ::getpid()) continue;
    // Unreadable for processes of other users; those are never ours.
    std::ifstream f(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
    std::string var;
    while (std::getline(f, var, '\0'))
      if (var == entry) {
        if (::kill(static_cast<pid_t>(pid), sig) == 0) ++n;
        break;
      }
  }
  ::closedir(d);
  return n;
}

int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

Result run(const Options& opts) {
  SigpipeGuard guard;
  Spawned s = spawn(opts);
  Result r;
  std::string_view feed = opts.stdin_data ? std::string_view(*opts.stdin_data) : "";
  size_t fed = 0;
  if (s.in) {
    if (feed.empty()) s.in.reset();
    else set_nonblocking(s.in.get());
  }

  auto deadline = opts.timeout > 0 ? deadline_after(opts.timeout) : std::nullopt;
  std::vector<char> chunk(kChunk);
  auto drain_once = [&](Fd& fd, std::string& into) {
    ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n > 0) into.append(chunk.data(), static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) fd.reset();
  };

  while (s.in || s.out || s.err) {
    pollfd pf[3];
    int n = 0;
    int i_in = -1, i_out = -1, i_err = -1;
    if (s.in) { pf[n] = {s.in.get(), POLLOUT, 0}; i_in = n++; }
    if (s.out) { pf[n] = {s.out.get(), POLLIN, 0}; i_out = n++; }
    if (s.err) { pf[n] = {s.err.get(), POLLIN, 0}; i_err = n++; }
    int rc = ::poll(pf, static_cast<nfds_t>(n), poll_ms(deadline));
    if (rc < 0) {
      if (errno == EINTR) continue;
      throw_errno("poll");
    }
    if (rc == 0) {
      r.timed_out = true;
      kill_tree(s.pid);
      break;
    }
    if (i_in >= 0 && pf[i_in].revents) {
      ssize_t w = ::write(s.in.get(), feed.data() + fed, std::min(feed.size() - fed, kChunk));
      if (w > 0) fed += static_cast<size_t>(w);
      else if (errno != EINTR && errno != EAGAIN) s.in.reset();  // EPIPE: it stopped reading
      if (fed == feed.size()) s.in.reset();
    }
    if (i_out >= 0 && pf[i_out].revents) drain_once(s.out, r.out);
    if (i_err >= 0 && pf[i_err].revents) drain_once(s.err, r.err);
  }
  s.in.reset();

  int status = 0;
  bool reaped = false;
  auto try_reap = [&](int flags) {
    for (;;) {
      pid_t w = ::waitpid(s.pid, &status, flags);
      if (w == s.pid) return reaped = true;
      if (w == 0) return false;
      if (errno == EINTR) continue;
      if (errno == ECHILD) return reaped = true;  // reaped elsewhere (SIGCHLD ignored): code unknown
      throw_errno("waitpid");
    }
  };
  if (deadline && !r.timed_out) {
    // The output has ended (or was never piped) but the limit still holds
    // for the process itself.
    Fd pidfd;
#ifdef SYS_pidfd_open
    long pfd = ::syscall(SYS_pidfd_open, s.pid, 0);
    if (pfd >= 0) pidfd.reset(static_cast<int>(pfd));
#endif
    while (!try_reap(WNOHANG)) {
      int ms = poll_ms(deadline);
      if (ms == 0) {
        r.timed_out = true;
        kill_tree(s.pid);
        break;
      }
      if (pidfd) {
        pollfd pf{pidfd.get(), POLLIN, 0};
        ::poll(&pf, 1, ms);
      } else {
        ::usleep(static_cast<useconds_t>(std::min(ms, 20) * 1000));
      }
    }
  }
  if (!reaped) try_reap(0);
  r.code = exit_code(status);

  if (r.timed_out) {
    // Keep what the killed tree had written; a process that escaped the tree
    // and holds the pipe open must not keep us here, so stop after a grace.
    auto grace = deadline_after(2.0);
    while (s.out || s.err) {
      pollfd pf[2];
      int n = 0;
      Fd* which_fd[2];
      std::string* into[2];
      if (s.out) { pf[n] = {s.out.get(), POLLIN, 0}; which_fd[n] = &s.out; into[n++] = &r.out; }
      if (s.err) { pf[n] = {s.err.get(), POLLIN, 0}; which_fd[n] = &s.err; into[n++] = &r.err; }
      int rc = ::poll(pf, static_cast<nfds_t>(n), poll_ms(grace));
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) break;
      for (int i = 0; i < n; ++i)
        if (pf[i].revents) drain_once(*which_fd[i], *into[i]);
    }
  }
  return r;
}

// ---- Child ----

Child::Child(const Options& opts) : max_line_(std::max<size_t>(opts.max_line, 16)) {
  Spawned s = spawn(opts);
  pid_ = s.pid;
  new_group_ = opts.new_group || opts.new_session;
  pgid_ = new_group_ ? pid_ : ::getpgrp();
  out_ = std::move(s.out);
  err_ = std::move(s.err);
  last_output_ns_ = now_ns();
#ifdef SYS_pidfd_open
  long pfd = ::syscall(SYS_pidfd_open, pid_, 0);
  if (pfd >= 0) pidfd_.reset(static_cast<int>(pfd));
#endif
  if (s.in) {
    // Both ends of the stop pipe stay ours until the feeder is joined, so
    // writing the stop byte can never meet a closed pipe.
    Pipe stop = make_pipe();
    feed_stop_ = std::move(stop.write);
    feed_stop_read_ = std::move(stop.read);
    int in = s.in.release();
    int stop_r = feed_stop_read_.get();
    std::string data = *opts.stdin_data;
    feeder_ = std::thread([in, stop_r, data = std::move(data)] {
      // This thread only writes to the child: SIGPIPE stays blocked here.
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
      Fd in_fd(in);
      set_nonblocking(in);
      size_t fed = 0;
      while (fed < data.size()) {
        pollfd pf[2] = {{in, POLLOUT, 0}, {stop_r, POLLIN, 0}};
        if (::poll(pf, 2, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (pf[1].revents) break;
        ssize_t w = ::write(in, data.data() + fed, std::min(data.size() - fed, kChunk));
        if (w > 0) fed += static_cast<size_t>(w);
        else if (errno != EINTR && errno != EAGAIN) break;
      }
    });
  }
}

Child::~Child() {
  stop_feeder();
  bool running;
  {
    std::lock_guard lk(mu_);
    running = !reaped_ && !reap_locked(false);
  }
  if (running && !released_) {
    if (new_group_) ::kill(-pgid_, SIGKILL);
    else ::kill(pid_, SIGKILL);
    wait();
  }
}

void Child::stop_feeder() {
  if (!feeder_.joinable()) return;
  if (feed_stop_) {
    char c = 0;
    [[maybe_unused]] ssize_t w = ::write(feed_stop_.get(), &c, 1);
  }
  feeder_.join();
  feed_stop_.reset();
  feed_stop_read_.reset();
}

std::string Child::capped(std::string_view raw) const {
  if (raw.size() > max_line_) {
    // Cut at a character boundary: back over at most three continuation bytes.
    size_t cut = max_line_;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(raw[cut]) & 0xC0) == 0x80;
         ++back)
      --cut;
    raw = raw.substr(0, cut);
  }
  return core::text::valid_utf8(raw);
}

Child::Read Child::read_line(std::string& line, double timeout) {
  auto deadline = deadline_after(timeout);
  for (;;) {
    // A CR that ended the previous line may be the first half of CRLF.
    if (skip_lf_ && start_ < buf_.size()) {
      if (buf_[start_] == '\n') ++start_;
      skip_lf_ = false;
    }
    size_t pos = buf_.find_first_of("\r\n", std::max(scan_, start_));
    if (pos != std::string::npos) {
      std::string_view raw(buf_.data() + start_, pos - start_);
      if (dropping_) {
        line = std::move(kept_);
        kept_.clear();
        dropping_ = false;
      } else {
        line = capped(raw);
      }
      if (buf_[pos] == '\r') {
        if (pos + 1 < buf_.size()) pos += buf_[pos + 1] == '\n' ? 1 : 0;
        else skip_lf_ = true;
      }
      start_ = scan_ = pos + 1;
      if (start_ == buf_.size()) {
        buf_.clear();
        start_ = scan_ = 0;
      } else if (start_ > kChunk) {
        buf_.erase(0, start_);
        start_ = scan_ = 0;
      }
      return Read::Line;
    }
    scan_ = buf_.size();
    if (buf_.size() - start_ > max_line_) {
      // An over-long line: keep its head (cut at a character boundary) and
      // drop the rest of it as it arrives.
      if (!dropping_) {
        kept_ = capped(std::string_view(buf_.data() + start_, buf_.size() - start_));
        dropping_ = true;
      }
      buf_.clear();
      start_ = scan_ = 0;
    }
    if (eof_) {
      if (dropping_) {
        line = std::move(kept_);
        kept_.clear();
        dropping_ = false;
        return Read::Line;
      }
      if (start_ < buf_.size()) {
        line = capped(std::string_view(buf_.data() + start_, buf_.size() - start_));
        buf_.clear();
        start_ = scan_ = 0;
        return Read::Line;
      }
      return Read::Eof;
    }
    if (!out_) {
      eof_ = true;
      continue;
    }
    pollfd pf{out_.get(), POLLIN, 0};
    int rc = ::poll(&pf, 1, poll_ms(deadline));
    if (rc < 0) {
      if (errno == EINTR) continue;
      throw_errno("poll");
    }
    if (rc == 0) return Read::Timeout;
    char chunk[kChunk];
    ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
    if (n > 0) {
      buf_.append(chunk, static_cast<size_t>(n));
      last_output_ns_ = now_ns();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      eof_ = true;
      out_.reset();
    }
  }
}

std::optional<std::string> Child::next_line() {
  std::string line;
  if (read_line(line) == Read::Line) return line;
  return std::nullopt;
}

double Child::silent_for() const {
  return static_cast<double>(now_ns() - last_output_ns_.load()) / 1e9;
}

bool Child::reap_locked(bool block) {
  if (reaped_) return true;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
      code_ = exit_code(status);
      break;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    if (errno == ECHILD) {  // reaped elsewhere (SIGCHLD ignored): code unknown
      code_ = 0;
      break;
    }
    throw_errno("waitpid");
  }
  reaped_ = true;  // pidfd_ stays open: another thread may be polling it
  cv_.notify_all();
  return true;
}

std::optional<int> Child::poll() {
  std::lock_guard lk(mu_);
  if (reap_locked(false)) return code_;
  return std::nullopt;
}

int Child::wait() { return *wait_for(-1); }

std::optional<int> Child::wait_for(double seconds) {
  auto deadline = deadline_after(seconds);
  std::unique_lock lk(mu_);
  for (;;) {
    if (reap_locked(false)) return code_;
    if (deadline && Clock::now() >= *deadline) return std::nullopt;
    if (reaping_) {
      // Another thread watches for the exit; it wakes us when the child is
      // reaped or when it stops watching (its own limit passed).
      if (deadline) cv_.wait_until(lk, *deadline);
      else cv_.wait(lk);
      continue;
    }
    reaping_ = true;
    int pfd = pidfd_.get();
    lk.unlock();
    if (pfd >= 0) {
      pollfd pf{pfd, POLLIN, 0};
      ::poll(&pf, 1, poll_ms(deadline));
    } else {
      int ms = poll_ms(deadline);
      ::usleep(static_cast<useconds_t>((ms < 0 || ms > 20 ? 20 : ms) * 1000));
    }
    lk.lock();
    reaping_ = false;
    cv_.notify_all();
  }
}

void Child::send_signal(int sig) {
  std::lock_guard lk(mu_);
  // Once reaped the pid may belong to another process: never signal it.
  if (reap_locked(false)) return;
  ::kill(pid_, sig);
}

void Child::kill_tree(int sig) {
  std::lock_guard lk(mu_);
  if (reaped_) {
    // The child is gone, but members of its own group may still run.
    if (new_group_) ::kill(-pgid_, sig);
    return;
  }
  core::process::kill_tree(pid_, sig);
}

}  // namespace core::process
