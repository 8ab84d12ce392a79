// robots.txt: the parser over the text, then the matcher asked about a few
// addresses and crawler names taken from the text itself.
#include "fuzz.h"
#include "vekra_robots/vekra_robots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  fuzz::guarded([&] {
    vekra_robots::Robots r(text);
    // Paths and agents from the text's own lines, so rules and questions meet.
    std::size_t at = 0;
    for (int i = 0; i < 16 && at < text.size(); ++i) {
      std::size_t nl = text.find('\n', at);
      std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
      at = nl == std::string_view::npos ? text.size() : nl + 1;
      std::size_t colon = line.find(':');
      std::string_view value = colon == std::string_view::npos ? line : line.substr(colon + 1);
      fuzz::guarded([&] { r.allowed("https://example.com" + std::string(value), "vekrabot"); });
      fuzz::guarded([&] { r.allowed_path(value, value); });
      fuzz::guarded([&] { r.allowed_path("/", value); });
    }
    vekra_robots::sitemap_values(text);
  });
  return 0;
}
