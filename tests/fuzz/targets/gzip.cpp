// gzip bodies and files: unpacked under a cap, and streamed.
#include "core/gzip.h"
#include "fuzz.h"

// Hands the same bytes to three unpackers, each under its own guard, so a refusal by one still
// lets the next run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::bytes(data, size);
  fuzz::guarded([&] { core::gzip::gunzip(bytes, std::size_t{64} << 20); });
  fuzz::guarded([&] { core::gzip::gunzip_head(bytes, 4096); });
  fuzz::guarded([&] {
    std::size_t total = 0;
    core::gzip::inflate_stream(bytes, [&](std::string_view piece) {
      total += piece.size();
      // Turns false once the pieces add up to 67108864 bytes.
      return total < (std::size_t{64} << 20);
    });
  });
  return 0;
}
