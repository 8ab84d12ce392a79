// Access logs: the bytes written to a file and read as the log reader reads
// any input (plain, gzip or zip told by the first bytes; every line format).
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz.h"
#include "vekra_logformats/vekra_logformats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vekra_fuzz_logs_" + std::to_string(getpid()) + ".log");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  vekra_logformats::Limits limits;
  limits.member = limits.json_array = std::size_t{64} << 20;
  limits.line = std::size_t{1} << 20;
  fuzz::guarded([&] {
    vekra_logformats::Stats stats;
    long n = 0;
    vekra_logformats::records(
        file, stats, [&](vekra_logformats::Record&&) { return ++n < 100000; }, limits);
    vekra_logformats::said(stats);
  });
  return 0;
}
