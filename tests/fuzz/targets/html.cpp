// A crawled page: the crawler's fact extraction over HTML bytes, the charset
// taken from the bytes as the crawler does, and the style sheet reader.
#include "fuzz.h"
#include "vekra_crawl/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view body = fuzz::bytes(data, size);
  fuzz::guarded([&] { vekra_crawl::extract("https://example.com/a/b.html", body, "text/html", "text/html"); });
  fuzz::guarded([&] {
    vekra_crawl::extract("https://example.com/", body, "application/xhtml+xml",
                         "application/xhtml+xml; charset=windows-1252");
  });
  fuzz::guarded([&] { vekra_crawl::css_refs("https://example.com/s/site.css", body); });
  fuzz::guarded([&] { vekra_crawl::srcset_urls(body); });
  return 0;
}
