// XLSX imports: a workbook's bytes read into sheets, with a small cap.
#include "core/xlsx.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::guarded([&] { core::xlsx::read(fuzz::bytes(data, size), "fuzz.xlsx", std::size_t{64} << 20); });
  return 0;
}
