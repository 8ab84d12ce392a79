// Captures what core::out prints while it lives (tests only).
#pragma once

#include <cstdio>
#include <string>

#include "core/out.h"

namespace vekra_test {

// Redirects core::out into a temporary file, which text() reads back from the start.
class OutCapture {
 public:
  OutCapture() : f_(std::tmpfile()) { core::out::set_stream(f_); }
  ~OutCapture() {
    // Detached before the close, so core::out never holds a closed stream.
    core::out::set_stream(nullptr);
    std::fclose(f_);
  }
  OutCapture(const OutCapture&) = delete;
  OutCapture& operator=(const OutCapture&) = delete;
  std::string text() {
    std::fflush(f_);
    // Reading to the end leaves the position there, so later prints append.
    std::rewind(f_);
    std::string t;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, f_)) t.append(buf, n);
    return t;
  }

 private:
  std::FILE* f_;
};

}  // namespace vekra_test
