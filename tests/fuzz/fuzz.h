// Shared helpers of the fuzz targets. Each target defines
// LLVMFuzzerTestOneInput and calls the function the product calls on the
// bytes it reads from outside. A reader that refuses bad input with its
// documented exception is working; a crash, a sanitizer report, a hang or a
// broken invariant (check) is a find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace fuzz {

inline std::string_view bytes(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first line feed: (first line, rest).
inline std::pair<std::string_view, std::string_view> first_line(std::string_view s) {
  std::size_t nl = s.find('\n');
  if (nl == std::string_view::npos) return {s, {}};
  return {s.substr(0, nl), s.substr(nl + 1)};
}

// A broken invariant: says what and aborts, so the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fwrite(detail.data(), 1, detail.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}
inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// This process's own empty folder under the temporary folder, named after
// the target, made on the first call and removed when the process ends (a
// fuzzing run starts many processes one after another).
inline const std::filesystem::path& own_folder(const char* target) {
  static const std::filesystem::path dir = [target] {
    namespace fs = std::filesystem;
    fs::path d = fs::temp_directory_path() / ("vekra-fuzz-" + std::string(target) + "-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(d, ec);
    fs::create_directories(d);
    return d;
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  (void)removed_at_exit;
  return dir;
}

// Runs fn; a refusal by exception is an answer, but running out of memory is
// a find (the reader let the input grow it past the caps).
template <class Fn>
void guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::bad_alloc&) {
    fail("out of memory");
  } catch (const std::exception&) {
  }
}

}  // namespace fuzz
