// The run log: every engine process keeps one masked log, "crawl.log" in the
// run folder of the job it works on. It holds a header line (when, which
// command, who started it, version, runtime, system, masked command line),
// every printed line (standard output filtered by `shown`, standard error
// prefixed "stderr: "), the notes the program adds and how the run ended.
// Lines printed before the run folder is known wait in memory (at most 5000
// through `line`). Past CAP bytes the file moves to "crawl.log.1".
//
// `mask` hides secrets in any text (headers, schemes, URL passwords, query
// and key-value secrets, known token shapes) behind "[masked]".
//
// Thread-safety: mask and shown are pure. A RunLog may be used from any
// thread: one mutex guards its file and waiting lines, and nothing done
// under it prints. start() is called once per process before work begins;
// current() and the module attach() read the current log without a lock.
// SIGINT and fatal signals still end an attached log with "=== interrupted"
// or "=== crashed:" (written with async-signal-safe calls only).
#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vekra_paths/vekra_paths.h"

namespace vekra_runlog {

inline constexpr std::string_view NAME = "crawl.log";
inline constexpr std::string_view MASK = "[masked]";
inline constexpr long long DEFAULT_CAP = 4194304;
inline constexpr size_t MAX_WAITING = 5000;
inline constexpr size_t HEADER_ARGS_MAX = 600;  // code points

// The module's load-time state: reads CAP from VEKRA_RUNLOG_CAP and compiles
// the masking rules. Throws core::Error naming a value that is no whole
// number; the command entry then goes on without a run log.
void init();
// The cap in bytes (DEFAULT_CAP until init reads the environment).
long long CAP();
// VEKRA_RUNLOG_CAP's rule: unset or empty gives DEFAULT_CAP; otherwise a
// decimal whole number (sign and surrounding white space allowed).
long long read_cap(const std::optional<std::string>& value);

// ---- Masking and shown lines -------------------------------------------------

std::string mask(std::string_view text);
std::string mask(long long number);

// The text a standard-output line is logged as, or nothing for a line the
// log leaves out ("@URL" lines shortened, progress tags skipped).
std::optional<std::string> shown(std::string_view line);

// ---- The header's command line -------------------------------------------------

// argv joined with blanks, quoting (shell-style) only the arguments that
// need it, so plain arguments read exactly as written.
std::string join_args(const std::vector<std::string>& argv);
// Splits a command line like a shell; tolerant of a cut or masked header:
// an unclosed quote or a trailing backslash simply ends the last argument.
std::vector<std::string> split_args(std::string_view line);
// The arguments of the first crawl header in a log's text: the first line
// that begins "=== " and contains " crawl started by ", split after its
// last " · ". Nothing when there is no such line.
std::optional<std::vector<std::string>> crawl_args(std::string_view log_text);
// "Linux 6.1.0", "macOS 14.2", "Windows 10.0.19045".
std::string system_text(vekra_paths::Os os, const std::string& name, const std::string& release);

// ---- Endings ---------------------------------------------------------------------

// The user interrupted the run (the interrupt key or signal).
struct Interrupted : std::exception {
  const char* what() const noexcept override { return "interrupted"; }
};

// ---- The run log -------------------------------------------------------------------

class RunLog {
 public:
  RunLog(std::string cmd, std::vector<std::string> argv, std::string version = "", long long cap = CAP());
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  std::string header() const;
  void attach(const std::string& run);
  void line(std::string_view line, bool err = false);
  void note(std::string_view text);
  // Notes how the process is ending: "=== stopped: " for an exit request
  // with a status other than 0, "=== interrupted", or "=== crashed:" with
  // the failure report.
  void failed(const std::exception& e);
  void failed(std::exception_ptr e);
  void flush();

  // The log file's path once attached, else empty.
  std::string path() const;

 private:
  void put_locked(const std::string& text);  // holds mu_
  bool open_append(const std::string& path);

  std::string cmd_;
  std::vector<std::string> argv_;
  std::string ver_;
  long long cap_;
  std::string at_;

  mutable std::mutex mu_;
  std::string path_;
  int fd_ = -1;
  std::deque<std::string> wait_;
  long long size_ = 0;
};

// Stands in for a standard stream: text goes on to `real` (when given)
// unchanged, and every completed line reaches the log's `line`.
class _Tee {
 public:
  _Tee(RunLog* log, std::FILE* real, bool err) : log_(log), real_(real), err_(err) {}
  // The count of bytes taken.
  size_t write(std::string_view text);
  void flush();

 private:
  RunLog* log_;
  std::FILE* real_;
  bool err_;
  std::mutex mu_;  // guards part_ only
  std::string part_;
};

// Process-wide: start() makes the current run log, tees core::out's lines
// into it and installs the signal endings. Further calls return the same log.
RunLog& start(const std::string& cmd, const std::vector<std::string>& argv, const std::string& version = "");
void attach(const std::string& run);
RunLog* current();
// Standard error through the log's tee: written to stderr, logged by line.
void write_stderr(std::string_view text);

// The last n lines of a text file, reading at most `limit` bytes from its
// end; empty for a file that cannot be read.
std::vector<std::string> tail(const std::string& path, size_t n = 500, size_t limit = 2097152);

}  // namespace vekra_runlog
