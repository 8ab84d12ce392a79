// A child process started in the background whose output goes to a log
// file: read the log so far, or wait for lines that begin with a prefix.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/text.h"

namespace vekra_test {

struct Background {
  pid_t pid;
  std::filesystem::path log;
  std::string text() const {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // True once `n` lines of the log begin with `prefix`; false after `seconds`.
  bool wait_lines(const std::string& prefix, int n, int seconds = 60) const {
    for (int i = 0; i < seconds * 20; ++i) {
      int seen = 0;
      for (const auto& l : core::text::splitlines(text()))
        if (l.rfind(prefix, 0) == 0) ++seen;
      if (seen >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

}  // namespace vekra_test
