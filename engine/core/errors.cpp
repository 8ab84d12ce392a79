#include "core/errors.h"

#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

namespace core {

std::string kind_of(const std::exception& e) {
  if (auto* x = dynamic_cast<const Error*>(&e)) return x->kind();
  if (dynamic_cast<const UsageError*>(&e)) return "UsageError";
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  if (dynamic_cast<const std::system_error*>(&e)) return "OSError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "IndexError";
  if (dynamic_cast<const std::logic_error*>(&e)) return "LogicError";
  return "RuntimeError";
}

int run_guarded(const std::string& context, const std::function<int()>& fn) {
  try {
    return fn();
  } catch (const ExitRequest& e) {
    // An end with status 0 and a message (a module's help) is an answer:
    // it goes to standard output; any other message is a failure's.
    if (e.message && !e.message->empty()) std::fprintf(e.code == 0 ? stdout : stderr, "%s\n", e.message->c_str());
    std::fflush(stdout);
    return e.code;
  } catch (const UsageError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  } catch (const Error& e) {
    std::fflush(stdout);
    if (e.told()) std::fprintf(stderr, "%s\n", e.what());
    else std::fprintf(stderr, "failure in %s\n%s: %s\n", context.c_str(), e.kind().c_str(), e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "failure in %s\n%s: %s\n", context.c_str(), kind_of(e).c_str(), e.what());
    return 1;
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "failure in %s\nRuntimeError: unknown failure\n", context.c_str());
    return 1;
  }
}

void init_process() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace core
