/*
 * Sorts exceptions into kind names and disk faults, and turns whatever a command throws into an
 * exit status with its text. These meet in run_guarded, which handles the deliberate endings
 * first, then a disk fault's sentence, and last the report with a kind name. A disk fault is
 * sought in the error's code, then in its text, then in the exception nested in it.
 */
#include "core/errors.h"

#include "core/sqlite.h"

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

namespace core {

// Order matters: std::invalid_argument and std::out_of_range derive from std::logic_error, so they
// are tested before it. A plain std::runtime_error matches no test and falls through to the last
// line.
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

DiskFault disk_fault_of_errno(int err) {
  if (err == ENOSPC || err == EDQUOT) return DiskFault::Full;
  if (err == EROFS) return DiskFault::ReadOnly;
  return DiskFault::None;
}

DiskFault disk_fault_of_text(std::string_view text) {
  // The system's words, SQLite's, and this program's own sentence (a child
  // that told its disk fault already).
  for (std::string_view full :
       {"No space left on device", "database or disk is full", "Disk quota exceeded", "The drive is full: "})
    if (text.find(full) != std::string_view::npos) return DiskFault::Full;
  for (std::string_view ro :
       {"Read-only file system", "attempt to write a readonly database", "The drive or folder is read-only: "})
    if (text.find(ro) != std::string_view::npos) return DiskFault::ReadOnly;
  return DiskFault::None;
}

DiskFault disk_fault(const std::exception& e) {
  DiskFault f = DiskFault::None;
  if (auto* s = dynamic_cast<const std::system_error*>(&e)) {
    // Numbers of another category are not errno values, so such errors are left to the text search
    // below.
    if (s->code().category() == std::generic_category() || s->code().category() == std::system_category())
      f = disk_fault_of_errno(s->code().value());
  } else if (auto* q = dynamic_cast<const sqlite::Error*>(&e)) {
    // The low byte is the primary result code, and extended codes add detail above it: 1032 & 0xff
    // = 8, which is SQLITE_READONLY.
    if ((q->code() & 0xff) == SQLITE_FULL) f = DiskFault::Full;
    else if ((q->code() & 0xff) == SQLITE_READONLY) f = DiskFault::ReadOnly;
  }
  if (f == DiskFault::None) f = disk_fault_of_text(e.what());
  if (f != DiskFault::None) return f;
  try {
    // Does nothing when no exception is nested, and the result is then None; otherwise the
    // recursion returns the outermost fault it finds.
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    return disk_fault(inner);
  } catch (...) {
  }
  return DiskFault::None;
}

std::string disk_sentence(DiskFault f, std::string_view then) {
  if (f == DiskFault::ReadOnly) return "The drive or folder is read-only: make it writable" + std::string(then) + ".";
  return "The drive is full: free some room on it" + std::string(then) + ".";
}

// The handlers go from derived to base: UsageError and Error are also std::exceptions, so the
// general handler would take them if it came first.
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
    // Flushed before the message is written, so that output the command already made comes ahead
    // of it where both streams share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  } catch (const Error& e) {
    std::fflush(stdout);
    if (e.told()) std::fprintf(stderr, "%s\n", e.what());
    else if (const DiskFault f = disk_fault(e); f != DiskFault::None)
      std::fprintf(stderr, "%s\n", disk_sentence(f).c_str());
    else std::fprintf(stderr, "failure in %s\n%s: %s\n", context.c_str(), e.kind().c_str(), e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    if (const DiskFault f = disk_fault(e); f != DiskFault::None) std::fprintf(stderr, "%s\n", disk_sentence(f).c_str());
    else std::fprintf(stderr, "failure in %s\n%s: %s\n", context.c_str(), kind_of(e).c_str(), e.what());
    return 1;
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "failure in %s\nRuntimeError: unknown failure\n", context.c_str());
    return 1;
  }
}

// With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the process.
void init_process() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace core
