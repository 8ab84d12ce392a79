// Custom extraction rules applied to a page. The first byte picks the kind
// (XPath, CSS selector, regular expression) and what is kept (text, markup,
// inner markup, an attribute, the count); the rest of the first line is the
// rule as the user types it, the rest of the input the page.
#include <array>

#include "core/json.h"
#include "fuzz.h"
#include "vekra_extract/vekra_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<const char*, 3> KINDS = {"xpath", "css", "regex"};
  static constexpr std::array<const char*, 5> OUTS = {"text", "html", "inner", "attr", "count"};
  const auto cut = fuzz::first_line(fuzz::bytes(data + 1, size - 1));
  const std::string_view rule = cut.first, page = cut.second;
  core::Json request = {{"kind", KINDS[data[0] % 3]},
                        {"expr", std::string(rule)},
                        {"out", OUTS[(data[0] / 3) % 5]},
                        {"attr", data[0] & 0x80 ? "content" : "href"}};
  vekra_extract::Extraction ex;
  try {
    ex = vekra_extract::extractor(request);
  } catch (const std::exception&) {
    return 0;  // a rule the extractor refuses, with its sentence
  }
  fuzz::guarded([&] { ex.run(std::string(page)); });
  return 0;
}
