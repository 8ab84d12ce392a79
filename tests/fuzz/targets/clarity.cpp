// The analytics data-export answer: the JSON as the client reads it, then
// read into per-page records, as a flat table and as a document table.
#include "core/json.h"
#include "fuzz.h"
#include "vekra_clarity/vekra_clarity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  core::Json answer;
  try {
    answer = core::json::parse(fuzz::bytes(data, size));
  } catch (const std::exception&) {
    return 0;
  }
  fuzz::guarded([&] { vekra_clarity::parse(answer); });
  fuzz::guarded([&] { vekra_clarity::parse_flat(answer); });
  fuzz::guarded([&] { vekra_clarity::table_of(answer); });
  return 0;
}
