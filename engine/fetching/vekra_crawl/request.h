// Request headers for the crawled site, and the platform record that the
// site's answers feed. Secret headers (the site's own access headers, its
// cookie and login, the allowlist header) go only to the site's origins
// (scheme, host and port, the rule of core::http::keeps_secrets): the start
// URL's, and those its own redirects lead to on the site. Never to another
// port, another host (the www twin included unless the start URL redirects
// there), nor over http from an https site.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "vekra_crawl/crawl_state.h"

namespace vekra_crawl {

// Whether `url` (normalised, or as given when it does not normalise) may get
// the secret headers: one of req.origins keeps secrets on the way to it.
bool on_origin(const Req& req, std::string_view url);
// After `from` redirected to `to`: when `from` is on the site's origins and
// `to` on the site, not from https to http, `to`'s origin joins them. The
// crawl calls it for the redirects of its start URL only.
void follow_origin(Req& req, std::string_view from, std::string_view to);

// A new header list: "User-Agent" = req.ua, then `extra` in order, then,
// only when `url` is given and on_origin holds for it, every secret header.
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
