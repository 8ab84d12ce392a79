/*
 * Checks how a caught exception is sorted into Full, ReadOnly or None, how the first two are
 * worded, and what a guarded command prints and returns when one ends it. The first test runs a
 * table of throwing functions and classifies what each throws. The second points descriptor 2 at a
 * temporary file while a guarded function throws, then compares exit code and text as one pair.
 */
#include "core/errors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/sqlite.h"

namespace {

using core::DiskFault;

// A full or read-only disk is told as such whatever form its failure took:
// an errno, SQLite's result code, nested under another failure, or only the
// text a child process printed.
TEST(DiskFault, EveryFormOfAFullOrReadOnlyDiskIsKnown) {
  // The outer message, "cannot save", says nothing of a disk, so Full can come only from the
  // ENOSPC error nested inside it.
  const auto nested = [] {
    try {
      throw std::system_error(ENOSPC, std::generic_category(), "write");
    } catch (...) {
      std::throw_with_nested(core::Error("OSError", "cannot save"));
    }
  };
  const struct {
    const char* name;
    // A function rather than a stored exception: a std::exception member would slice off the errno
    // or result code that the row is about.
    std::function<void()> fail;
    DiskFault want;
  } cases[] = {
      {"ENOSPC", [] { throw std::system_error(ENOSPC, std::generic_category(), "Cannot write /x"); }, DiskFault::Full},
      {"a quota", [] { throw std::system_error(EDQUOT, std::system_category(), "Cannot write /x"); }, DiskFault::Full},
      {"EROFS", [] { throw std::system_error(EROFS, std::generic_category(), "Cannot write /x"); },
       DiskFault::ReadOnly},
      {"SQLite full", [] { throw core::sqlite::Error("OperationalError", "database or disk is full", 13); },
       DiskFault::Full},
      {"SQLite read-only",
       [] { throw core::sqlite::Error("OperationalError", "attempt to write a readonly database", 8); },
       DiskFault::ReadOnly},
      {"nested", nested, DiskFault::Full},
      {"a child's last line",
       [] { throw core::Error("OSError", "Cannot write /c/.incoming-r/bodies.zst: No space left on device"); },
       DiskFault::Full},
      {"a zip writer's",
       [] { throw core::Error("OSError", "cannot write a into b: Write error (No space left on device)"); },
       DiskFault::Full},
      {"a child's own sentence",
       [] { throw core::Error("OSError", "The drive or folder is read-only: make it writable, then try again."); },
       DiskFault::ReadOnly},
      {"another errno", [] { throw std::system_error(ENOENT, std::generic_category(), "Cannot read /x"); },
       DiskFault::None},
      {"another failure", [] { throw std::runtime_error("database is locked"); }, DiskFault::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.fail();
      // Reached only when a row throws nothing; without it such a row would pass unnoticed.
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_EQ(core::disk_fault(e), c.want);
    }
  }
  // The second argument takes the place of ", then try again" and brings its own comma; the full
  // stop is added after it.
  EXPECT_EQ(core::disk_sentence(DiskFault::Full, ", or save the file somewhere else"),
            "The drive is full: free some room on it, or save the file somewhere else.");
  EXPECT_EQ(core::disk_sentence(DiskFault::ReadOnly),
            "The drive or folder is read-only: make it writable, then try again.");
}

// What a command prints when a disk fault ends it: the sentence alone, not
// a failure report.
TEST(DiskFault, ACommandEndedByItPrintsItsSentence) {
  const auto printed = [](const std::function<int()>& fn) {
    // Anything still buffered belongs to the real stderr and must leave before descriptor 2 is
    // redirected.
    std::fflush(stderr);
    const int saved = ::dup(2);
    std::FILE* f = std::tmpfile();
    ::dup2(::fileno(f), 2);
    const int code = core::run_guarded("vekra_xlsx", fn);
    // Flushed before descriptor 2 is restored, or buffered output would miss the file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    // The duplicated descriptor shares its offset with f, which now stands after the printed text.
    std::rewind(f);
    for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
    std::fclose(f);
    return std::make_pair(code, text);
  };
  // The lambdas name int as their result because a body that only throws would deduce void, which
  // std::function<int()> rejects.
  EXPECT_EQ(
      printed([]() -> int { throw std::system_error(ENOSPC, std::generic_category(), "Cannot write /d/a.xlsx"); }),
      std::make_pair(1, std::string("The drive is full: free some room on it, then try again.\n")));
  EXPECT_EQ(printed([]() -> int {
              throw core::sqlite::Error("OperationalError", "attempt to write a readonly database", 8);
            }),
            std::make_pair(1, std::string("The drive or folder is read-only: make it writable, then try again.\n")));
  // The contrast: an error that is no disk fault keeps the full report, headed by the name given
  // to run_guarded, with the same exit code 1.
  EXPECT_EQ(printed([]() -> int { throw core::Error("ValueError", "bad"); }),
            std::make_pair(1, std::string("failure in vekra_xlsx\nValueError: bad\n")));
}

}  // namespace
