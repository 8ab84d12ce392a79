// The HTTP client that fetch makes for itself when the caller gives none.
#pragma once

#include <memory>

#include "vekra_robots/vekra_robots.h"

namespace vekra_robots {

// A client over core::http: GET with redirects followed (at most MAX_HOPS),
// certificate checks on, `timeout` seconds of network time-out, the body cut
// at MAX_BYTES. Every failure of the request becomes RequestFailed.
std::unique_ptr<Client> make_http_client(double timeout);

}  // namespace vekra_robots
