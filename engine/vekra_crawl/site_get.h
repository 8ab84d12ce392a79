// The after-steps' own requests to a site, outside the crawl's page client:
// synchronous GETs on the calling thread (the crawl waits for them, as its
// probes and sitemap reading require), each after the site's shared pace.
//
//   polite    blocks until the site clock allows the next request, then
//             books it (the page fetcher stamps the same clock).
//   site_get  one GET with the crawl's request identity and TLS choice:
//             HTTP/1.1, certificates verified, no cookies, redirects followed
//             hop by hop or not at all. The site's secret headers never
//             follow a redirect to another host or from https to http. The
//             body is cut at `max_body` decoded bytes (a cut is no failure).
//             A start-site https request refused with 403, 429 or 503 is
//             asked once more without ALPN; when that is answered the whole
//             process switches (Tls.alpn false) and tls.on_switch is told.
//   Prepare   a hook that adjusts every request (tests point the farm's
//             names at loopback and trust its CA).
//
// Thread-safety: the crawl's thread only (Process is not locked; the site
// clock has its own lock).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/http.h"
#include "vekra_crawl/process.h"

namespace vekra_crawl {

using Prepare = std::function<void(core::http::Request&)>;
using SleepFn = std::function<void(double)>;

// The blocking sleep of the calling thread.
void sleep_seconds(double s);

void polite(SiteClock& clock, double rps, const SleepFn& sleep = {});

struct SiteAnswer {
  int status = 0;
  std::string url;  // the final address
  core::http::Headers headers;
  std::string body;
  bool is_redirect = false;  // 301, 302, 303, 307 or 308 with a Location
};

struct SiteGet {
  Headers headers;
  double timeout = 20;
  bool follow_redirects = false;
  std::size_t max_body = std::size_t{50} << 20;
  int max_redirects = 10;
};

// Throws core::Error with core::http's kinds on any transport failure.
SiteAnswer site_get(Process& p, const std::string& url, const SiteGet& g, const Prepare& prepare = {});

// The media type of a Content-Type value: cut at its first ";", trimmed,
// lower-cased when `lower`.
std::string media_type(const std::string& content_type, bool lower = true);

// A core::http request with the crawl's connection settings (ALPN as the
// process's TLS state says, HTTP/1.1, certificates verified) and the site's
// secret header names marked as secrets.
core::http::Request site_request(const Process& p, const std::string& url, const Headers& headers, double timeout);

}  // namespace vekra_crawl
