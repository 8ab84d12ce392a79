// The renderer's shared forms: the `rendered` table (SCHEMA and the columns
// added to older tables), the tracker hosts whose requests a rendered or
// browser-fetched page never makes, and the render time limits.
//
// Thread-safety: the constants are immutable and the functions pure, except
// ensure_table, which writes through the caller's connection. The renderer
// itself (run.h) lives on one event loop.
#pragma once

#include <array>
#include <string_view>

#include "core/sqlite.h"

namespace vekra_render {

// The rendered table, as the crawl database module defines it.
extern const std::string_view SCHEMA;

// Creates the table when it is missing and adds each missing later column.
void ensure_table(core::sqlite::Db& db);

// Google Analytics, Google Tag Manager, Microsoft Clarity, Facebook's script
// domain, Facebook, DoubleClick, Hotjar, then a sub-domain of the Facebook
// script domain and one of DoubleClick (matched by their parents already;
// kept in the list all the same).
inline constexpr std::array<std::string_view, 9> TRACKER_HOSTS = {
    "google-analytics.com", "googletagmanager.com", "clarity.ms",           "facebook.net",           "facebook.com",
    "doubleclick.net",      "hotjar.com",           "connect.facebook.net", "stats.g.doubleclick.net"};

// Whether a host name (lower case, no port) is a tracker: it equals an
// entry of TRACKER_HOSTS or ends with "." and an entry. A label boundary,
// so a site such as example-hotjar.com is not taken for Hotjar.
bool is_tracker_host(std::string_view host);
// The same for a URL's host; false for a text that is no URL.
bool is_tracker_url(std::string_view url);

// Default time limits of rendering one page (Limits carries the ones in use).
inline constexpr double SETTLE_MS = 5000;  // watching the document for quiet after loading
inline constexpr int IDLE_S = 5;           // waiting for network idle after the load event
inline constexpr int PAGE_S = 360;         // loading, settling and reading one page
inline constexpr int AUDIT_S = 90;         // the in-page audit
inline constexpr int CLOSE_S = 10;         // closing a page
inline constexpr int NEW_S = 30;           // opening a new page

}  // namespace vekra_render

// Exported with the module: it includes this header itself, so it comes last.
#include "vekra_render/renderer.h"
