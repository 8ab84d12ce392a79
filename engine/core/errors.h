// The engine's failure forms, caught once at a command's edge (run_guarded).
//
//   ExitRequest   a deliberate stop: its message alone on stderr, exit 1
//                 (no message: nothing printed, exit 1, or the code given).
//   UsageError    a command line that does not parse: message, exit 2.
//   Error         a failure with a kind name (e.g. "ReadTimeout") that the
//                 user may see; any other exception is an unhandled failure.
// An unhandled failure prints a failure report whose last line is
// "<Kind>: <message>", the line the interface shows; one that is a disk
// fault prints its sentence alone (disk_sentence). An Error whose message
// is a sentence for the user (told()) prints that sentence alone, as an
// ExitRequest does, while its catchers still see its kind.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core {

struct ExitRequest : std::exception {
  explicit ExitRequest(std::optional<std::string> msg = std::nullopt, int code = 1)
      : message(std::move(msg)), code(code) {}
  const char* what() const noexcept override { return message ? message->c_str() : "exit"; }
  std::optional<std::string> message;
  int code;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Error : public std::runtime_error {
 public:
  Error(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const noexcept { return kind_; }
  // The message is a whole sentence saying what to do, shown as it stands.
  bool told() const noexcept { return told_; }

 protected:
  void set_told() noexcept { told_ = true; }

 private:
  std::string kind_;
  bool told_ = false;
};

// An Error whose message is a sentence for the user (told() holds).
class ToldError : public Error {
 public:
  ToldError(std::string kind, const std::string& sentence) : Error(std::move(kind), sentence) { set_told(); }
};

// The kind name of an exception for reports: Error's kind, else a fixed name
// per standard exception family ("RuntimeError", "ValueError", ...).
std::string kind_of(const std::exception& e);

// A failure of the disk that the user mends, not the program: the drive is
// full (ENOSPC, EDQUOT, SQLite's "database or disk is full") or what is
// written is read-only (EROFS, SQLite's "attempt to write a readonly
// database"). Read from the error's code (std::system_error, SQLite's
// result code), through nested exceptions, and else from the text of the
// failure, which is all there is of a child process's failure.
enum class DiskFault { None, Full, ReadOnly };
DiskFault disk_fault(const std::exception& e);
DiskFault disk_fault_of_errno(int err);
DiskFault disk_fault_of_text(std::string_view text);
// The one sentence for a disk fault; `then` ends it with what to do once
// it is mended (", or save the file somewhere else"):
//   "The drive is full: free some room on it" THEN "."
//   "The drive or folder is read-only: make it writable" THEN "."
std::string disk_sentence(DiskFault f, std::string_view then = ", then try again");

// Runs fn and turns every failure into its exit status and stderr form.
// `context` names the command in the failure report ("crawl", "vekra_crawl").
int run_guarded(const std::string& context, const std::function<int()>& fn);

// Process-wide set-up every program's main calls first: SIGPIPE ignored.
void init_process();

}  // namespace core
