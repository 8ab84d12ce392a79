// How a site is named among the data folder's per-site folders: the rules
// that the readers and the writers of each kind of folder share (the local
// business checks and the Local SEO module for DATA/local/KEY; the property
// views, the market study and the share links for plans, analyses and
// market). Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vekra_paths {

// The host of a URL as site folders and host comparisons use it: lower
// case, without port, without one leading "www."; "" when it has none.
std::string site_host(std::string_view url);
// A host, domain or URL as the paid studies (market, local search) name a
// site: trimmed, lower case, one leading http:// or https:// and then one
// "www." removed, cut before the first "/" and then the first ":". Their
// folders are the site_key of this.
std::string bare_host(std::string_view h);
// The folder name of a site's local listings and of its market study: the
// host in its ASCII form (an international name as punycode, "müller.de"
// as "xn--mller-kva.de"; a name that is no valid host as given) with every
// character outside a-z, 0-9, ".", "_" and "-" removed; "" when nothing or
// only dots would remain, which would name no folder of its own.
std::string site_key(std::string_view host);

// The name of a property's stored views (its action plan file "plans/KEY.json"
// and its analyses folder "analyses/KEY"): the host lower-cased, every ":"
// made "_", every character outside a-z, 0-9, ".", "_" and "-" removed, at
// most 253 characters; "" when nothing or only dots would remain.
std::string view_key(std::string_view host);
// The folder name of a property's market study ("market/KEY"): the host
// lower-cased, without a leading scheme ("https://") and one leading "www.",
// cut at the first "/" and the first ":", then kept to the characters and
// the length of view_key, an international name in its ASCII form as
// site_key gives it; "" likewise.
std::string market_key(std::string_view host);

}  // namespace vekra_paths
