// A CSS selector a user or a rule writes, run on a page: the first line is
// the selector, the rest the HTML.
#include "core/html.h"
#include "core/html_parse.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto cut = fuzz::first_line(fuzz::bytes(data, size));
  const std::string_view css = cut.first, html = cut.second;
  fuzz::guarded([&] { core::html::css_to_xpath(css); });
  fuzz::guarded([&] {
    core::html::Document doc = core::html::parse_html(html);
    doc.select(css);
  });
  return 0;
}
