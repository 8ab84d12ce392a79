// Small pieces the after-steps share for their own requests to a site (the
// probes, the sitemap walk, the external check): the test seam that adjusts
// every request, the blocking sleep, and the media type of a Content-Type.
// The requests themselves go through site_get and tls_verify (site.h) and
// keep the shared pace with polite (fetch.h). Pure; thread-safe.
#pragma once

#include <functional>
#include <string>

#include "core/http.h"

namespace vekra_crawl {

// Adjusts a request before it is sent (tests point names at loopback).
using Prepare = std::function<void(core::http::Request&)>;

// Blocks the calling thread for s seconds (nothing for s <= 0).
void sleep_seconds(double s);

using core::http::media_type;

}  // namespace vekra_crawl
