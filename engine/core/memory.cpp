#include "core/memory.h"

#include <unistd.h>

#include <atomic>
#include <new>

namespace core {

namespace {

// The sentence with its line end, made when it is set: writing it needs no
// memory.
std::atomic<const std::string*> oom_sentence{nullptr};

void oom_handler() { out_of_memory_exit(); }

}  // namespace

void on_out_of_memory(std::string sentence) {
  // Kept for the life of the process: a handler may read it at any time.
  static std::string kept;
  kept = std::move(sentence) + "\n";
  oom_sentence.store(&kept);
  std::set_new_handler(oom_handler);
}

void out_of_memory() {
  if (oom_sentence.load()) out_of_memory_exit();
  throw std::bad_alloc();
}

void out_of_memory_exit() noexcept {
  static constexpr char general[] =
      "The program ran out of memory and stopped: close other programs and run it again.\n";
  const std::string* s = oom_sentence.load();
  const char* text = s ? s->data() : general;
  size_t left = s ? s->size() : sizeof general - 1;
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) break;
    text += n;
    left -= static_cast<size_t>(n);
  }
  ::_exit(1);
}

}  // namespace core
