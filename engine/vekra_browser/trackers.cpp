/*
 * Matches hosts against the tracker list by their ending; a URL is judged by its hostname alone.
 */
#include "core/url.h"
#include "vekra_browser/vekra_browser.h"

namespace vekra_browser {

bool is_tracker_host(std::string_view host) {
  for (const std::string& t : TRACKER_HOSTS())
    if (host.ends_with(t)) return true;
  return false;
}

bool is_tracker_url(std::string_view url) { return is_tracker_host(core::url::hostname(url)); }

}  // namespace vekra_browser
