// The run log: header, waiting lines, the file with its cap and rotation,
// endings, and the process-wide current log with its signal endings.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <system_error>
#include <unistd.h>

#include "core/errors.h"
#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_runlog/vekra_runlog.h"

namespace vekra_runlog {
namespace {

#if defined(__clang__)
constexpr const char* RUNTIME = "Clang " __clang_version__;
#elif defined(__GNUC__)
constexpr const char* RUNTIME = "GCC " __VERSION__;
#else
constexpr const char* RUNTIME = "C++";
#endif

// What the signal handler may touch: the current log's descriptor and
// whether a record is being written (so an ending starts on a line of its own).
std::atomic<int> g_sig_fd{-1};
std::atomic<bool> g_mid_record{false};
RunLog* g_cur = nullptr;

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string who_started() {
  auto& h = vekra_paths::host();
  if (auto by = vekra_paths::env_value(h, "VEKRA_STARTED_BY")) return *by;
  if (h.getenv("VEKRA_ONLINE") == "1") return "Vekra Online";
  return "window";
}

std::string this_system() {
  struct utsname u {};
  if (uname(&u) != 0) return "unknown";
  return system_text(vekra_paths::OS, u.sysname, u.release);
}

// The failure report of an exception: its nested causes, then its kind and message.
void report_chain(const std::exception& e, std::string& out) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    report_chain(inner, out);
    out += "\nwhich led to:\n";
  } catch (...) {
    out += "an unknown failure\nwhich led to:\n";
  }
  out += core::kind_of(e) + ": " + e.what();
}

}  // namespace

RunLog::RunLog(std::string cmd, std::vector<std::string> argv, std::string version, long long cap)
    : cmd_(std::move(cmd)),
      argv_(std::move(argv)),
      ver_(version.empty() ? "unknown" : std::move(version)),
      cap_(cap),
      at_(core::time::iso_local(core::time::now())) {}

RunLog::~RunLog() {
  if (g_cur == this) g_sig_fd = -1;
  if (fd_ >= 0) ::close(fd_);
}

std::string RunLog::header() const {
  std::string cmdline = core::text::cut(mask(join_args(argv_)), HEADER_ARGS_MAX);
  return "=== " + at_ + " " + cmd_ + " started by " + who_started() + " \xC2\xB7 Vekra " + ver_ + " \xC2\xB7 " +
         RUNTIME + " \xC2\xB7 " + this_system() + " \xC2\xB7 " + cmdline;
}

std::string RunLog::path() const {
  std::lock_guard<std::mutex> lock(mu_);
  return path_;
}

bool RunLog::open_append(const std::string& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  fd_ = fd;
  if (g_cur == this) g_sig_fd = fd;
  return true;
}

void RunLog::attach(const std::string& run) {
  if (run.empty()) return;
  const std::string p = vekra_paths::join(vekra_paths::OS, run, std::string(NAME));
  std::lock_guard<std::mutex> lock(mu_);
  if (p == path_) return;
  std::error_code ec;
  std::filesystem::create_directories(run, ec);
  if (ec) return;
  const int old = fd_;
  if (!open_append(p)) return;
  path_ = p;
  struct stat st {};
  size_ = ::fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  if (old >= 0)
    ::close(old);
  else
    wait_.push_front(header());
  for (const auto& w : wait_) put_locked(w);
  wait_.clear();
}

void RunLog::put_locked(const std::string& text) {
  if (fd_ < 0 && path_.empty()) return;
  const long long b = static_cast<long long>(text.size()) + 1;
  if (size_ + b > cap_ && !path_.empty()) {
    [&] {
      if (g_cur == this) g_sig_fd = -1;
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      std::error_code ec;
      std::filesystem::rename(path_, path_ + ".1", ec);
      if (ec) return;
      if (!open_append(path_)) return;
      size_ = 0;
      const std::string notice = "=== " + core::time::iso_local(core::time::now()) + " the log went past " +
                                 std::to_string(cap_ / 1048576) + " MB: the lines before are in " +
                                 std::string(NAME) + ".1\n";
      write_all(fd_, notice.data(), notice.size());
    }();
  }
  if (fd_ < 0) return;  // dropped; the next record tries the rotation again
  const std::string rec = text + "\n";
  const bool current = g_cur == this;
  if (current) g_mid_record = true;
  const bool ok = write_all(fd_, rec.data(), rec.size());
  if (current) g_mid_record = false;
  if (ok) size_ += b;
}

void RunLog::line(std::string_view ln, bool err) {
  while (!ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
  std::optional<std::string> text = err ? std::optional<std::string>(std::string(ln)) : shown(ln);
  if (!text) return;
  const bool blank = core::text::strip(*text).empty();
  if (blank && !err) return;
  if (err && !blank) *text = "stderr: " + *text;
  std::string masked = mask(*text);
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ >= 0 || !path_.empty()) {
    put_locked(masked);
  } else {
    wait_.push_back(std::move(masked));
    while (wait_.size() > MAX_WAITING) wait_.pop_front();
  }
}

void RunLog::note(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  std::string masked = mask(text);
  if (fd_ >= 0 || !path_.empty())
    put_locked(masked);
  else
    wait_.push_back(std::move(masked));
}

void RunLog::failed(const std::exception& e) {
  if (auto* x = dynamic_cast<const core::ExitRequest*>(&e)) {
    if (x->message && !x->message->empty())
      note("=== stopped: " + *x->message);
    else if (x->code != 0)
      note("=== stopped: " + std::to_string(x->code));
    return;
  }
  if (dynamic_cast<const Interrupted*>(&e)) {
    note("=== interrupted");
    return;
  }
  std::string report = "failure in " + cmd_ + "\n";
  report_chain(e, report);
  note("=== crashed:\n" + core::text::rstrip(report));
}

void RunLog::failed(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    failed(x);
  } catch (...) {
    note("=== crashed:\nfailure in " + cmd_ + "\nRuntimeError: unknown failure");
  }
}

void RunLog::flush() {
  std::fflush(stdout);
  std::fflush(stderr);
}

// ---- The process-wide run log ---------------------------------------------------

namespace {

std::unique_ptr<RunLog> g_log;
std::unique_ptr<_Tee> g_out_tee, g_err_tee;

constexpr int FATAL[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "a fatal signal";
  }
}

void put_s(int fd, const char* s) { write_all(fd, s, std::strlen(s)); }

// Only async-signal-safe calls: write, backtrace_symbols_fd (after a first
// backtrace at start), signal and raise.
void on_signal(int sig) {
  const int saved = errno;
  const int fd = g_sig_fd.exchange(-1);
  if (fd >= 0) {
    if (g_mid_record) put_s(fd, "\n");
    if (sig == SIGINT) {
      put_s(fd, "=== interrupted\n");
    } else {
      put_s(fd, "=== crashed:\nfatal signal, innermost call first:\n");
      void* frames[64];
      int n = backtrace(frames, 64);
      backtrace_symbols_fd(frames, n, fd);
      put_s(fd, "FatalSignal: ");
      put_s(fd, signal_name(sig));
      put_s(fd, "\n");
    }
  }
  errno = saved;
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_signal_endings() {
  // The first backtrace loads what it needs, so the handler's does not.
  void* warm[4];
  backtrace(warm, 4);
  static char alt[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt;
  ss.ss_size = sizeof alt;
  // A stack overflow can still be reported on the spare stack.
  if (sigaltstack(&ss, nullptr) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot set the signal stack");
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  if (sigaction(SIGINT, &sa, nullptr) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot install the interrupt handler");
  for (int s : FATAL)
    if (sigaction(s, &sa, nullptr) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot install a fatal-signal handler");
}

}  // namespace

RunLog& start(const std::string& cmd, const std::vector<std::string>& argv, const std::string& version) {
  if (g_log) return *g_log;
  g_log = std::make_unique<RunLog>(cmd, argv, version);
  g_cur = g_log.get();
  // core::out has written each line to standard output already.
  g_out_tee = std::make_unique<_Tee>(g_cur, nullptr, false);
  g_err_tee = std::make_unique<_Tee>(g_cur, stderr, true);
  core::out::set_tee([](std::string_view ln) { g_out_tee->write(std::string(ln) + "\n"); });
  try {
    install_signal_endings();
  } catch (const std::system_error& e) {
    // The log goes on; only an interrupt or a crash would end it unmarked.
    core::out::info(std::string("the run log cannot mark an interrupt or a crash: ") + e.what());
  }
  return *g_log;
}

void attach(const std::string& run) {
  if (g_log) g_log->attach(run);
}

RunLog* current() { return g_log.get(); }

void write_stderr(std::string_view text) {
  if (g_err_tee)
    g_err_tee->write(text);
  else
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::vector<std::string> tail(const std::string& path, size_t n, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    off_t size = st.st_size;
    off_t from = size > static_cast<off_t>(limit) ? size - static_cast<off_t>(limit) : 0;
    ok = ::lseek(fd, from, SEEK_SET) == from;
    char buf[65536];
    while (ok && bytes.size() < limit) {
      ssize_t r = ::read(fd, buf, std::min(sizeof buf, limit - bytes.size()));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) ok = false;
      if (r <= 0) break;
      bytes.append(buf, static_cast<size_t>(r));
    }
  }
  ::close(fd);
  if (!ok) return {};
  auto lines = core::text::splitlines(core::text::valid_utf8(bytes));
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

}  // namespace vekra_runlog
