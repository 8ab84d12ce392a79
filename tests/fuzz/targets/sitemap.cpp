// A fetched sitemap: XML sitemap, sitemap index, feed or list of addresses,
// each maybe gzip, as the crawler's sitemap walk reads it.
#include "fuzz.h"
#include "vekra_crawl/sitemap_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::bytes(data, size);
  fuzz::guarded([&] { vekra_crawl::parse_sitemap(body, "https://example.com/sitemap.xml"); });
  fuzz::guarded([&] { vekra_crawl::html_answer("", body); });
  return 0;
}
