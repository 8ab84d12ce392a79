// The command line of the benchmarks that build synthetic crawls of given
// sizes: PAGES... [--keep DIR] [--help]. Header only; a folder without its
// own CMakeLists.txt is no benchmark program.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace bench_support {

struct SizesArgs {
  std::vector<size_t> sizes;  // the page counts, in the order given
  std::string keep;           // --keep DIR, "" without it
};

// Reads argv into a (defaults when no size is given). Gives -1 to go on, or
// the exit status: 0 after printing usage for --help, 2 for a bad argument.
inline int parse_sizes(int argc, char** argv, const char* name, const char* usage, std::vector<size_t> defaults,
                       SizesArgs& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (arg == "--keep" && i + 1 < argc) {
      a.keep = argv[++i];
      continue;
    }
    const std::optional<long long> n = core::text::parse_int(arg);
    if (!n || *n <= 0) {
      std::fprintf(stderr, "%s: not a page count or option: %s\n%s", name, arg.c_str(), usage);
      return 2;
    }
    a.sizes.push_back(static_cast<size_t>(*n));
  }
  if (a.sizes.empty()) a.sizes = std::move(defaults);
  return -1;
}

}  // namespace bench_support
