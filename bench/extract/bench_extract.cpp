// Time per page of parse_html plus extraction, over generated pages that look
// like real ones: a small page, a typical 100 KB page, a 2 MB page, a page
// with very many links and a deeply nested one.
#include <benchmark/benchmark.h>

#include <string>

#include "vekra_crawl/charset.h"
#include "vekra_crawl/extract.h"
#include "vekra_crawl/html.h"

namespace {

// Its path is the one head() names as canonical, so each generated page points to itself.
const char* kUrl = "https://shop.test/category/shoes/blue-running-shoe";

// Ends after the closing head tag; callers add the body tag, and footer() closes body and html.
std::string head() {
  return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<title>Blue Running Shoe | Example Shop</title>"
         "<meta name=\"description\" content=\"A light running shoe in blue.\">"
         "<meta name=\"robots\" content=\"index, follow\">"
         "<link rel=\"canonical\" href=\"/category/shoes/blue-running-shoe\">"
         "<link rel=\"alternate\" hreflang=\"de\" href=\"/de/schuhe/blau\">"
         "<link rel=\"stylesheet\" href=\"/css/site.css?v=12\">"
         "<link rel=\"preload\" as=\"image\" href=\"/img/hero.jpg\" "
         "imagesrcset=\"/img/hero-640.jpg 640w, /img/hero-1280.jpg 1280w\">"
         "<script src=\"/js/vendor.js\" defer></script><script>window.dataLayer=[];"
         "function gtag(){dataLayer.push(arguments)}</script>"
         "<style>body{margin:0;font-family:sans-serif}.nav a{color:#333}</style></head>";
}

// Yields one anchor more than asked, because of the logo: 40 gives 41.
std::string header_nav(int links) {
  std::string s = "<header class=\"site-header\"><a class=\"logo\" href=\"/\">Shop</a>"
                  "<nav class=\"main-nav\" role=\"navigation\"><ul>";
  for (int i = 0; i < links; ++i) {
    s += "<li class=\"nav-item\"><a href=\"/category/c" + std::to_string(i) + "/\">Category " +
         std::to_string(i) + "</a></li>";
  }
  return s + "</ul></nav></header>";
}

// The number goes into the paths, the alt text and the price, so cards differ from each other.
// Each has one anchor, a source with two image candidates, and two character entities to decode.
std::string product_card(int i) {
  std::string n = std::to_string(i);
  return "<div class=\"product-card col-md-4\" data-id=\"" + n +
         "\"><a href=\"/product/item-" + n + "\" class=\"card-link\"><picture>"
         "<source srcset=\"/img/p" + n + ".webp 1x, /img/p" + n + "@2x.webp 2x\" type=\"image/webp\">"
         "<img src=\"/img/p" + n + ".jpg\" alt=\"Product " + n + "\" loading=\"lazy\"></picture>"
         "<h3 class=\"card-title\">Product number " + n + "</h3></a>"
         "<p class=\"card-text\">A sturdy product with a long description that tells the buyer "
         "what it is made of, how it feels &amp; why it lasts, in a few plain sentences.</p>"
         "<span class=\"price\">&euro; " + n + ".99</span></div>\n";
}

// Must come last in a page, as it closes body and html. Adds 30 anchors.
std::string footer() {
  std::string s = "<footer class=\"site-footer\"><div class=\"footer-links\">";
  for (int i = 0; i < 30; ++i) {
    s += "<a href=\"/info/page-" + std::to_string(i) + "\">Info " + std::to_string(i) + "</a> ";
  }
  return s + "</div><p>&copy; Example Shop</p></footer><script src=\"/js/app.js\"></script>"
             "</body></html>";
}

// A shop-like page of about `bytes` bytes.
std::string page(size_t bytes) {
  std::string s = head() + "<body>" + header_nav(40) +
                  "<main><h1>Blue Running Shoe</h1><aside class=\"filters\"><form>"
                  "<a href=\"?size=41\">41</a><a href=\"?size=42\">42</a></form></aside>"
                  "<section class=\"row\">";
  // Built before the cards so that its length counts towards the target. Cards are added until
  // both parts together reach the size, so the page overshoots by less than one card; a target
  // smaller than the frame gives a page without cards.
  std::string tail = "</section></main>" + footer();
  for (int i = 0; s.size() + tail.size() < bytes; ++i) s += product_card(i);
  return s + tail;
}

// With 5000 links the page holds 5071 anchors: the list, 41 in the header and 30 in the footer.
std::string many_links(int links) {
  std::string s = head() + "<body>" + header_nav(40) + "<main><ul class=\"sitemap\">";
  for (int i = 0; i < links; ++i) {
    s += "<li><a href=\"/p/" + std::to_string(i) + "\">Page " + std::to_string(i) + "</a></li>";
  }
  return s + "</ul></main>" + footer();
}

// The paragraph sits below all the open divs, so its link is found only by going the full depth.
// As many closing tags follow, which keeps the markup balanced.
std::string deep(int depth) {
  std::string s = head() + "<body>" + header_nav(20) + "<main>";
  for (int i = 0; i < depth; ++i) s += "<div class=\"wrap\">";
  s += "<p>Deep text with <a href=\"/deep\">a link</a>.</p>";
  for (int i = 0; i < depth; ++i) s += "</div>";
  return s + "</main>" + footer();
}

// Hands over the raw body, so every round pays for parsing as well as extraction. The link count
// is overwritten each round, and the last one is reported.
void run(benchmark::State& state, const std::string& body) {
  size_t links = 0;
  for (auto _ : state) {
    vekra_crawl::PageFacts f = vekra_crawl::extract(kUrl, body, "text/html", "text/html");
    links = f.links.size();
    // Keeps the compiler from dropping work whose result is otherwise hardly used.
    benchmark::DoNotOptimize(f);
  }
  // Total bytes over all rounds, from which the library works out the throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["page_KB"] = static_cast<double>(body.size()) / 1024.0;
  state.counters["links"] = static_cast<double>(links);
}

// Finds the encoding and parses, without extracting. Run on the same 100 KB page as
// BM_Typical100KB, so the gap between the two times shows roughly what extraction costs.
void parse_only(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    auto doc = vekra_crawl::parse_html(body, vekra_crawl::html_encoding(body, "text/html"));
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// The library may call a benchmark function several times while it settles the number of rounds.
// The static body is built on the first call only, and before the timed loop starts.
void BM_Small(benchmark::State& s) { static const std::string b = page(12 * 1024); run(s, b); }
void BM_Typical100KB(benchmark::State& s) { static const std::string b = page(100 * 1024); run(s, b); }
void BM_Large2MB(benchmark::State& s) { static const std::string b = page(2 * 1024 * 1024); run(s, b); }
void BM_ManyLinks(benchmark::State& s) { static const std::string b = many_links(5000); run(s, b); }
void BM_DeepNesting(benchmark::State& s) { static const std::string b = deep(20000); run(s, b); }
void BM_ParseOnly100KB(benchmark::State& s) { static const std::string b = page(100 * 1024); parse_only(s, b); }
void BM_Cp1252Typical100KB(benchmark::State& s) {
  static const std::string b = [] {
    std::string p = page(100 * 1024);
    // Looks at every 997th byte, about 103 places in 100 KB, and changes only those holding a
    // space. One byte replaces one byte, so the size stays equal to the typical page's.
    for (size_t i = 0; i < p.size(); i += 997) {
      if (p[i] == ' ') p[i] = '\xE9';  // not UTF-8: decoded from cp1252
    }
    return p;
  }();
  run(s, b);
}

}  // namespace

BENCHMARK(BM_Small)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Typical100KB)->Unit(benchmark::kMicrosecond);
// Milliseconds here because the page is about twenty times the typical one; the unit changes only
// how the time is shown.
BENCHMARK(BM_Large2MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyLinks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepNesting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseOnly100KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cp1252Typical100KB)->Unit(benchmark::kMicrosecond);

// Supplies main(), which also reads the library's own flags, such as --benchmark_filter to run a
// few of these.
BENCHMARK_MAIN();
