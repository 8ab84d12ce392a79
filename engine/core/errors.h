// The engine's failure forms, caught once at a command's edge (run_guarded).
//
//   ExitRequest   a deliberate stop: its message alone on stderr, exit 1
//                 (no message: nothing printed, exit 1, or the code given).
//   UsageError    a command line that does not parse: message, exit 2.
//   Error         a failure with a kind name (e.g. "ReadTimeout") that the
//                 user may see; any other exception is an unhandled failure.
// An unhandled failure prints a failure report whose last line is
// "<Kind>: <message>", the line the interface shows. An Error whose message
// is a sentence for the user (told()) prints that sentence alone, as an
// ExitRequest does, while its catchers still see its kind.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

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

// The kind name of an exception for reports: Error's kind, else a fixed name
// per standard exception family ("RuntimeError", "ValueError", ...).
std::string kind_of(const std::exception& e);

// Runs fn and turns every failure into its exit status and stderr form.
// `context` names the command in the failure report ("crawl", "vekra_crawl").
int run_guarded(const std::string& context, const std::function<int()>& fn);

// Process-wide set-up every program's main calls first: SIGPIPE ignored.
void init_process();

}  // namespace core
