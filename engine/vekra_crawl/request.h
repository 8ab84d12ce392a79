// Request headers for the crawled site, and the platform record that the
// site's answers feed. Secret headers (the site's own access headers and
// the allowlist header) go only to the start site: hdrs adds them only for a
// URL on REQ's host.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "vekra_crawl/crawl_state.h"

namespace vekra_crawl {

// A new header list: "User-Agent" = req.ua, then `extra` in order, then,
// only when `url` is given, req.host is set and the URL (normalised, or as
// given when it does not normalise) is on that site, every secret header.
Headers hdrs(const Req& req, const std::optional<std::string>& url = std::nullopt, const Headers& extra = {});

// Merges the allowlist header of VEKRA_ALLOW_SECRET and the site-access
// headers into req.secret, so they are sent to the start site only.
void add_secrets(Req& req, const core::Json& site_headers,
                 const std::optional<std::pair<std::string, std::string>>& allow_secret);

// Records the platforms of a detection (a JSON array of {key, name,
// markers, ...}) not seen before and calls platform.on_found with them; a
// failure inside on_found passes to the caller (the platforms stay recorded).
void platform_seen(Platform& platform, const core::Json& records);

// Adds "platform" and "platform_text" to a refusal diagnosis when a platform
// of PLATFORM_ACCESS was seen (the first in that table's order).
core::Json& platform_advice(const Platform& platform, core::Json& diagnosis);

}  // namespace vekra_crawl
