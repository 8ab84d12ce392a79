// Loopback port helpers for the farm's servers. Thread-safe.
#pragma once

#include <chrono>
#include <string>

namespace vekra_test::farm {

// A port on 127.0.0.1 free at the moment of asking (bound to port 0, read,
// closed). Another process may still take it: starters retry on a clash.
int free_port();

// Whether something accepts connections on 127.0.0.1:port.
bool accepts(int port);

// A listening socket on 127.0.0.1 with an ephemeral port; the port is
// written to `port`.
int listen_loopback(int& port);

}  // namespace vekra_test::farm
