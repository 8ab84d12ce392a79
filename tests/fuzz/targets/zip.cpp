// Zip archives: the names, the directory and every member under a cap.
#include "core/zip.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::bytes(data, size);
  constexpr std::size_t CAP = std::size_t{64} << 20;
  fuzz::guarded([&] { core::zip::names(bytes, "fuzz.zip"); });
  fuzz::guarded([&] {
    core::zip::read(
        bytes, [](const std::string&) { return true; }, CAP, "fuzz.zip");
  });
  fuzz::guarded([&] {
    for (const core::zip::Entry& e : core::zip::directory(bytes, "fuzz.zip"))
      fuzz::guarded([&] { core::zip::read_entry(bytes, e, CAP, "fuzz.zip"); });
  });
  return 0;
}
