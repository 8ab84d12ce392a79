// The registrable domain of a host, and whether a subdomain's page mostly
// links to the main site of its domain. Pure: no request, no file.
#include <algorithm>
#include <map>

#include "app/bridge/base/constants.h"
#include "app/bridge/lookups/site_lookups.h"
#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"

namespace bridge {

using core::Json;

// Keeps the last two labels, or three when the last two form a suffix in SUFFIX2:
// "Shop.Example.com" gives "example.com". A host with a single label, or an empty one, comes back
// as it is.
std::string registrable(std::string_view host) {
  const std::string h = core::text::strip(core::text::lower(host), ".");
  std::vector<std::string> labels;
  size_t from = 0;
  while (true) {
    const auto dot = h.find('.', from);
    labels.push_back(h.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  const size_t n = labels.size();
  if (n < 2) return h;
  const std::string last2 = labels[n - 2] + "." + labels[n - 1];
  // Needing three labels keeps n - 3 in range; a host that is itself such a suffix is returned
  // whole.
  if (n >= 3 && std::find(SUFFIX2.begin(), SUFFIX2.end(), last2) != SUFFIX2.end())
    return labels[n - 3] + "." + last2;
  return last2;
}

Json links_elsewhere(std::string_view body, std::string_view base) {
  const auto parts = core::url::split(base);
  // This runs before the early return below, so a port such as "80a" throws even for a main site.
  if (parts && parts->has_port && !parts->port.empty()) {
    for (char c : parts->port)
      if (c < '0' || c > '9')
        throw core::Error("ValueError", "Port could not be cast to integer value as '" + parts->port + "'");
  }
  const std::string own = core::url::hostname(base);
  const std::string main = registrable(own);
  if (own.empty() || own == main || own == "www." + main) return nullptr;

  // The value stops at '#', so a link's fragment is ignored and a bare "#top" does not match at
  // all. Only quoted values are found.
  static const core::regex::Regex anchor(R"re(<a\b[^>]*?\bhref\s*=\s*["']([^"'#]+))re", core::regex::IGNORECASE);
  static const core::regex::Regex asset(
      R"(\.(png|jpe?g|gif|svg|webp|avif|ico|css|js|pdf|zip|mp4|mp3|woff2?)(\?|$))", core::regex::IGNORECASE);
  std::map<std::string, long long> count;
  for (size_t pos = 0;;) {
    const auto m = anchor.search(body, pos);
    if (!m) break;
    pos = static_cast<size_t>(m->end()) > static_cast<size_t>(m->start()) ? m->end() : m->end() + 1;
    const std::string value = core::text::html_unescape(core::text::strip(m->view(1)));
    auto resolved = core::url::resolve(base, value);
    if (!resolved) continue;
    // Scheme names compare in lower case.
    const auto colon = resolved->find(':');
    if (colon != std::string::npos)
      resolved->replace(0, colon, core::text::ascii_lower(std::string_view(*resolved).substr(0, colon)));
    if (!resolved->starts_with("http://") && !resolved->starts_with("https://")) continue;
    if (asset.search(*resolved)) continue;
    // Relative links were resolved against base, so they count for its own host.
    ++count[core::url::hostname(*resolved)];
  }
  const std::string www = "www." + main;
  // Looking up a host that was never linked yields 0.
  const long long n_www = count[www], n_main = count[main], n_own = count[own];
  const bool www_leads = n_www >= n_main;
  const long long links = www_leads ? n_www : n_main;
  if (links >= 3 && links > n_own) return Json{{"host", www_leads ? www : main}, {"links", links}, {"own", n_own}};
  return nullptr;
}

}  // namespace bridge
