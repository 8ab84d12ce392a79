// Name look-ups on a core::Loop: a look-up never blocks the loop's thread,
// ends once its answer comes, once `limit` seconds passed without one, or at
// once when its caller gives up, so a name server that never answers holds a
// caller for at most `limit` seconds.
//
// The system's resolver answers (getaddrinfo: the hosts file, the name
// servers and every other source the system is set up with, as for any
// program), on a thread of its own that the waiting task leaves behind when
// it gives up; the thread ends when the resolver does. Options::servers
// names name servers to ask instead, through c-ares (tests: a name server on
// loopback), with try_timeout and tries. Thread-safety: a look-up belongs to
// the thread of its loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/loop.h"
#include "core/task.h"

namespace core::dns {

struct Options {
  double try_timeout = 2.0;  // seconds one try of `servers` waits for an answer
  int tries = 2;             // tries of each of `servers`
  double limit = 5.0;        // the whole look-up ends unanswered after this
  // "address:port,..." asked instead of the system's resolver; empty: the
  // system's.
  std::string servers;
};

enum class Outcome {
  kFound,       // the name has addresses
  kNoSuchName,  // a name server said the name has no address
  kNoAnswer,    // no name server answered in time
  kFailed,      // the look-up could not be asked (no server reachable, refused, ...)
  kCancelled,   // the caller gave up
};

struct Answer {
  Outcome outcome = Outcome::kFailed;
  std::vector<std::string> addresses;  // IPv4 and IPv6 addresses as text, no brackets
  std::string error;                   // why not found; empty when found
};

// Looks `host` up (IPv4 and IPv6); `cancel`, asked while the look-up waits,
// ends it with kCancelled when it holds.
Task<Answer> look_up(Loop& loop, std::string host, Options options, std::function<bool()> cancel = {});

}  // namespace core::dns
