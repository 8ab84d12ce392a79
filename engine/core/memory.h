// Memory that runs out. A program whose work cannot go on in part (a check
// run that would store findings judged on pages it could not read) sets its
// sentence once at start with on_out_of_memory: from then on a failed
// allocation (operator new, libxml2, out_of_memory) writes the sentence on
// stderr and ends the process at once with exit status 1, so no code goes on
// with a half-built structure, no failure is taken for a page's own fault,
// and what the program had not committed stays uncommitted. The sentence
// says what ran out and what to do next.
//
// Thread-safety: on_out_of_memory is called once, before other threads
// start; the others may be called from any thread.
#pragma once

#include <string>

namespace core {

void on_out_of_memory(std::string sentence);
// A failed allocation outside operator new: ends the process as above once a
// sentence is set, else throws std::bad_alloc.
[[noreturn]] void out_of_memory();
// The same for code that cannot throw (a C library's allocator): ends the
// process, with the program's sentence or a general one.
[[noreturn]] void out_of_memory_exit() noexcept;

}  // namespace core
