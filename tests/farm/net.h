// Loopback port helpers for the farm's servers. Thread-safe.
#pragma once

#include <chrono>
#include <string>

namespace vekra_test::farm {

// A port on 127.0.0.1 free at the moment of asking (bound to port 0, read,
// closed). Another process may still take it: starters retry on a clash.
int free_port();

// A port on 127.0.0.1 that refuses every connection for as long as this
// lives: a socket bound to it that never listens, so no other process can
// take the port and answer in its place (as one may after free_port).
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Whether something accepts connections on 127.0.0.1:port.
bool accepts(int port);

// Whether process `pid` itself holds a socket listening on 127.0.0.1:port
// (Linux: /proc/net/tcp and /proc/PID/fd). A starter that picked a free
// port asks this rather than `accepts`: under load another process can take
// the port before its own server binds it, and then something else answers.
bool listens(int pid, int port);

// A listening socket on 127.0.0.1 with an ephemeral port; the port is
// written to `port`.
int listen_loopback(int& port);

// Whether a connection of this machine to `port` holds bytes its reader has
// not read yet (the receive queues of /proc/net/tcp): a server's bytes sent
// are not yet arrived on a busy machine, so a test waits for this.
bool unread_bytes_from(int port);

// For a process inside a network namespace of its own (unshare(CLONE_NEWNET)):
// brings its loopback interface up (all of 127.0.0.0/8 then reaches it).
bool loopback_up();
// Narrows the namespace's local port range for outgoing connections to
// first..last (net.ipv4.ip_local_port_range).
bool narrow_local_ports(int first, int last);

}  // namespace vekra_test::farm
