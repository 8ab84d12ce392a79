// Which site a host belongs to, for the check groups that tell links to the
// crawled site apart from links to other sites.
//
// site_of(host) gives a key that is only compared for equality: two hosts
// are one site when their keys are equal. The key is the host in lower
// case, without a port, without one trailing dot and without one leading
// "www." label, so "WWW.Example.com:8443" and "example.com." are one site,
// while another subdomain ("shop.example.com") is another site, as for the
// crawler's own site test.
//
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace checks::redirects {

std::string site_of(std::string_view host);

}  // namespace checks::redirects
