// The crawler's fixed constants and limits, and its built-in address
// patterns compiled once (on first use, immutable, shareable by threads).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vekra_access/vekra_access.h"
#include "vekra_crawl/pattern.h"
#include "vekra_settings/vekra_settings.h"

namespace vekra_crawl {

// The crawler's identity lives with the access module, which names it in
// its user-agent table and allowlist kit (the information page is the
// build setting VEKRA_BOT_PAGE).
inline constexpr std::string_view VERSION = vekra_access::CRAWLER_VERSION;
inline constexpr std::string_view BOT_PAGE = vekra_access::BOT_PAGE;
inline const std::string& UA = vekra_access::CRAWLER_UA;

inline constexpr std::string_view ACCEPT_HTML = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr std::string_view ACCEPT_XML = "application/xml,text/xml;q=0.9,*/*;q=0.8";
inline constexpr std::array<std::string_view, 2> HTML_TYPES = {"text/html", "application/xhtml+xml"};

// Pattern texts; all are searched anywhere in an address, ignoring case.
inline constexpr std::string_view RESOURCE_EXT_TEXT =
    R"(\.(png|jpe?g|gif|webp|svg|ico|css|js|mjs|pdf|woff2?|ttf|otf|mp4|webm|mp3|zip|xml|json|txt)(\?|$))";
inline constexpr std::string_view IMG_RX_TEXT =
    R"(\.(png|jpe?g|jfif|jpe|gif|webp|avif|svg|ico|bmp|tiff?|heic)(\?|$)|/[-~]/media/[^?#]*?(\.(ashx|aspx|axd)|/[^./?#]+)(\?|$))";
inline constexpr std::string_view JS_RX_TEXT = R"(\.m?js(\?|$))";
inline constexpr std::string_view PDF_RX_TEXT = R"(\.pdf(\?|$))";
inline constexpr std::string_view CSS_RX_TEXT = R"(\.css(\?|$))";
inline constexpr std::string_view OFF_FILES_RX_TEXT = R"(\.(css|m?js|woff2?|ttf|otf|eot)(\?|$))";
inline constexpr std::string_view HREFLANG_TEXT = R"(<link\b[^>]*>)";
inline constexpr std::string_view POS_TOKEN_TEXT = "[a-z0-9]+";
inline constexpr int LANG_MAX = 10;
inline constexpr int LANG_PAGES = 20;

inline constexpr std::array<std::string_view, 8> SITE_ENDED = {
    "rate_limited", "refused", "unreachable", "unavailable", "auth", "not_found", "server_error", "tls"};

struct Probe {
  std::string_view path;    // empty: the start URL itself
  std::string_view accept;  // empty: no extra header
  std::string_view purpose;
};
inline constexpr std::array<Probe, 4> PROBES = {{
    {"/llms.txt", "", "llms.txt"},
    {"/.well-known/ard.json", "", "agent manifest"},
    {"/.well-known/ai-catalog.json", "", "agent manifest"},
    {"", "text/markdown", "markdown version"},
}};

inline constexpr long long MAX_SITEMAP = 52'428'801;  // 50 MiB and one byte
inline constexpr long long DISK_STOP_DEFAULT = 3'000'000'000;
inline constexpr int ZST_LEVEL_DEFAULT = 9;

inline constexpr std::array<std::string_view, 12> MENU_TOKENS = {
    "nav", "navbar", "navigation", "menu", "menubar", "megamenu",
    "topbar", "breadcrumb", "breadcrumbs", "masthead", "sitenav", "mainnav"};
inline constexpr std::array<std::string_view, 3> FOOTER_TOKENS = {"footer", "colophon", "sitefooter"};
inline constexpr std::array<std::string_view, 11> FILTER_TOKENS = {
    "filter", "filters", "facet", "facets", "faceted", "refine",
    "refinement", "refinements", "sorting", "sortby", "layered"};

// Platform key -> the advice shown when that platform refuses the crawler.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 1> PLATFORM_ACCESS = {{
    {"shopify",
     "The site runs on Shopify. In its Shopify admin, Online Store \xE2\x80\xBA Preferences \xE2\x80\xBA "
     "Crawler access, create a signature for this domain, then paste its three headers "
     "(Signature-Input, Signature, Signature-Agent) in New Crawl \xE2\x80\xBA Authentication and Headers."},
}};

// Limits of the crawl run.
inline constexpr int BATCH = 16;
inline constexpr int WORKERS = 4;
inline constexpr int WORKERS_CHROME = 1;
inline constexpr size_t ANCHOR_MAX = 200;
inline constexpr size_t OFFSITE_MAX = 50'000;
inline constexpr double PAGE_TIMEOUT = 25.0;
// The most redirects one chain may take: a redirect is followed through the
// queue, one hop a fetch, and the hops of a chain are counted wherever they
// are queued; a chain that would go further is not followed.
inline constexpr long REDIRECT_CHAIN_MAX = 10;
// The longest one request of the crawl may take in all, connection
// included, however steadily its bytes trickle in: a page, a robots.txt and
// a sitemap (up to 50 MiB).
inline constexpr double PAGE_DEADLINE = 120.0;
inline constexpr double ROBOTS_DEADLINE = 60.0;
inline constexpr double SITEMAP_DEADLINE = 300.0;
inline constexpr double SITE_GET_TIMEOUT = 20.0;
inline constexpr double SITEMAP_TIMEOUT = 30.0;
// The most the whole sitemap reading of a crawl takes; the crawl goes on
// with the sitemaps read by then.
inline constexpr double SITEMAP_BUDGET = 1800.0;
// The least bytes a second an answer must keep: one whose speed stays below
// it for a whole window on end (SITEMAP_TIMEOUT seconds for a sitemap,
// low_speed_window() for a page or a resource; LowSpeed) is given up as
// stalled, and not asked again.
inline constexpr double LOW_SPEED = 1024.0;
// After this many children of a sitemap index (or sitemaps robots.txt
// declares) in a row stall, the rest of that list is left unread: stalling
// sitemaps cost the crawl a few idle times, whatever their number.
inline constexpr int SITEMAP_STALLS_IN_A_ROW = 3;
inline constexpr double EXTERNAL_TIMEOUT = 15.0;
// The longest wait a site's Retry-After gets; a site asking for more stops
// the crawl.
inline constexpr double RETRY_AFTER_WAIT_MAX = 60.0;
// The least a time-out shrunk by the test time scale lasts.
inline constexpr double SCALED_LIMIT_FLOOR = 2.0;
inline constexpr size_t PROBE_BODY_MAX = 262'144;
inline constexpr size_t LANG_BODY_MAX = 8'192;
// The pace bounds have one home, the crawl settings.
using vekra_settings::MAX_RPS;
using vekra_settings::OWN_SITE_RPS;
using vekra_settings::RPS_FLOOR;

// The link positions and resource kinds the options accept.
inline constexpr std::array<std::string_view, 3> POSITIONS = {"menu", "footer", "filters"};
inline constexpr std::array<std::string_view, 4> SKIP_KINDS = {"images", "css", "js", "pdf"};

using KindTable = std::vector<std::pair<std::string, Pattern>>;

// The compiled built-in patterns.
struct Patterns {
  Pattern resource_ext;
  Pattern img_rx;
  KindTable file_kind;  // images, js, pdf: exactly the stored table
  // file_kind plus css: the table that `wanted` and the skip control use, so
  // that skipping css takes effect.
  KindTable skip_kind;
  KindTable off_kind;  // files, images
  Pattern hreflang;
  Pattern pos_token;
};
const Patterns& patterns();

// Whether an address names a file by its extension: the answer of
// patterns().resource_ext.search(address). Addresses of printable ASCII
// (every normalized one) are read without the regular expression, which
// cost most of the time a page's links took to sort; others (where Unicode
// case folding or the end-of-text rule before a line break may differ) go
// through it.
bool names_file(std::string_view address);

inline bool site_ended(std::string_view code) {
  for (auto c : SITE_ENDED)
    if (c == code) return true;
  return false;
}

}  // namespace vekra_crawl
