// The browser module: Chromium driven over the DevTools protocol through
// --remote-debugging-pipe, with no debugging port. Browser starts and ends
// the program (find_browser, launch_args), Connection carries commands,
// replies and events, Tab is one page with its navigation answers, rendered
// DOM and blocked requests. TRACKER_HOSTS names the tracking and advertising
// hosts whose requests the browser fetches abort.
//
// Thread-safety: see each header; the constants are immutable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vekra_browser/browser.h"
#include "vekra_browser/devtools.h"
#include "vekra_browser/tab.h"

namespace vekra_browser {

// Google Analytics, Google Tag Manager, Microsoft Clarity, Facebook's script
// domain, Facebook, DoubleClick, Hotjar, then a sub-domain of the Facebook
// script domain and one of DoubleClick.
inline const std::vector<std::string>& TRACKER_HOSTS() {
  static const std::vector<std::string> hosts = {
      "google-analytics.com", "googletagmanager.com", "clarity.ms",       "facebook.net",           "facebook.com",
      "doubleclick.net",      "hotjar.com",           "connect.facebook.net", "stats.g.doubleclick.net"};
  return hosts;
}

// Whether a host name (lower case, no port) ends with an entry of
// TRACKER_HOSTS: a plain test of the text's end, no label boundary.
bool is_tracker_host(std::string_view host);
// The same for a URL's host.
bool is_tracker_url(std::string_view url);

}  // namespace vekra_browser
