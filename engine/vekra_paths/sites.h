// How a site is named among the data folder's per-site folders: the one
// rule that the local business checks (reading DATA/local/KEY/listings.json)
// and the Local SEO module (writing it) share. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vekra_paths {

// The host of a URL as site folders and host comparisons use it: lower
// case, without port, without one leading "www."; "" when it has none.
std::string site_host(std::string_view url);
// The folder name of a site's local listings: the host with every
// character outside a-z, 0-9, ".", "_" and "-" removed; "" when nothing or
// only dots would remain, which would name no folder of its own.
std::string site_key(std::string_view host);

}  // namespace vekra_paths
