// TCP relays on 127.0.0.1 in front of another loopback port.
//
// SilentRelay goes silent on idle connections, as NAT gateways and firewalls do: once no
// byte has moved either way on a connection for `idle`, it forwards
// nothing more on it in either direction, and sends neither FIN nor RST
// (bytes that come are read and dropped). It counts what it saw. Made and
// destroyed on any thread; the counters may be read from any thread.
#pragma once

#include <chrono>
#include <memory>

namespace vekra_test::farm {

class SilentRelay {
 public:
  SilentRelay(int target_port, std::chrono::milliseconds idle);
  ~SilentRelay();
  SilentRelay(const SilentRelay&) = delete;
  SilentRelay& operator=(const SilentRelay&) = delete;

  int port() const;
  // Connections accepted so far.
  int connections() const;
  // Connections that went silent so far.
  int silenced() const;
  // Writes of a client on a silent connection, dropped (each a request
  // lost, for an HTTP client).
  int swallowed() const;
  // The most connections open through it at once.
  int most_open() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// DelayRelay holds every byte `each_way` before it passes it on, in both
// directions: a link with a round trip of twice that (the client's own
// TCP round trip, to the relay, stays that of loopback). A side that ends
// its connection ends the other once what it sent has passed.
class DelayRelay {
 public:
  DelayRelay(int target_port, std::chrono::milliseconds each_way);
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vekra_test::farm
