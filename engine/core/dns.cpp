/*
 * Runs each look-up on a detached thread, while the coroutine on the loop checks a shared result
 * every POLL seconds. The thread asks the system's resolver or, when servers are named, c-ares;
 * both paths turn addresses into unique text and status codes into an Outcome. The mutex in Shared
 * guards the hand-over, and the shared pointer keeps it alive for whichever side finishes last.
 * Giving up or running out of time ends only the waiting; the thread goes on until its resolver
 * returns.
 */
#include "core/dns.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace core::dns {
namespace {

// How often a waiting look-up looks whether its answer came.
constexpr double POLL = 0.01;

// Gives "" for a family other than IPv4 or IPv6, or when the conversion fails; add_unique drops
// such an entry.
std::string address_text(const sockaddr* a) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* p = nullptr;
  if (a->sa_family == AF_INET) p = &reinterpret_cast<const sockaddr_in*>(a)->sin_addr;
  else if (a->sa_family == AF_INET6) p = &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
  if (!p || !inet_ntop(a->sa_family, p, text, sizeof text)) return "";
  return text;
}

void add_unique(std::vector<std::string>& out, std::string a) {
  if (!a.empty() && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(std::move(a));
}

// A resolver can succeed and still leave no usable address; that counts as kNoSuchName, so kFound
// comes with at least one address.
Answer found_or_none(std::vector<std::string> addresses) {
  Answer out;
  if (addresses.empty()) {
    out.outcome = Outcome::kNoSuchName;
    out.error = "the name has no address";
  } else {
    out.outcome = Outcome::kFound;
    out.addresses = std::move(addresses);
  }
  return out;
}

// The system's resolver, as every program of this computer asks it (its
// hosts file, name servers and other sources); it blocks its thread.
Answer system_look_up(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  Answer out;
  if (rc == 0) {
    std::vector<std::string> addresses;
    for (addrinfo* n = res; n; n = n->ai_next) add_unique(addresses, address_text(n->ai_addr));
    ::freeaddrinfo(res);
    return found_or_none(std::move(addresses));
  }
  out.error = ::gai_strerror(rc);
  if (rc == EAI_NONAME
#ifdef EAI_NODATA
      || rc == EAI_NODATA
#endif
  )
    out.outcome = Outcome::kNoSuchName;
  else if (rc == EAI_AGAIN)
    out.outcome = Outcome::kNoAnswer;
  else
    out.outcome = Outcome::kFailed;
  return out;
}

struct AresResult {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<std::string> addresses;
};

// c-ares calls this from inside ares_getaddrinfo, ares_process_fd or ares_destroy, so the
// AresResult must live until the channel is destroyed. The list res belongs to this callback,
// which frees it once the addresses are copied out.
void on_answer(void* arg, int status, int /*timeouts*/, ares_addrinfo* res) {
  auto* r = static_cast<AresResult*>(arg);
  r->done = true;
  r->status = status;
  if (status == ARES_SUCCESS && res)
    for (ares_addrinfo_node* n = res->nodes; n; n = n->ai_next) add_unique(r->addresses, address_text(n->ai_addr));
  if (res) ares_freeaddrinfo(res);
}

// The named name servers, asked through c-ares on this thread: each try
// waits try_timeout, so the thread ends after tries of them at most.
Answer servers_look_up(const std::string& host, const Options& o) {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  Answer out;
  ares_channel ch = nullptr;
  ares_options ao{};
  ao.timeout = static_cast<int>(o.try_timeout * 1000);
  ao.tries = o.tries;
  if (const int s = ares_init_options(&ch, &ao, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES); s != ARES_SUCCESS) {
    out.error = std::string("the name look-up could not start: ") + ares_strerror(s);
    return out;
  }
  AresResult result;
  if (const int s = ares_set_servers_ports_csv(ch, o.servers.c_str()); s != ARES_SUCCESS) {
    ares_destroy(ch);
    out.error = "the name servers " + o.servers + " are not usable: " + ares_strerror(s);
    return out;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = ARES_AI_NOSORT;
  ares_getaddrinfo(ch, host.c_str(), nullptr, &hints, on_answer, &result);
  while (!result.done) {
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(ch, socks, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    int n = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short ev = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) ev |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) ev |= POLLOUT;
      if (ev) fds[n++] = {socks[i], ev, 0};
    }
    // With no socket to wait on, leaving while done is false lets ares_destroy supply the status,
    // which the switch below turns into kFailed.
    if (n == 0) break;
    timeval most{1, 0}, wait{};
    const timeval* tv = ares_timeout(ch, &most, &wait);
    // Rounds up, so that poll does not wake just before the deadline and spin: 199600 microseconds
    // left give 199 + 1 = 200 ms.
    const int ms = static_cast<int>(tv->tv_sec * 1000 + tv->tv_usec / 1000) + 1;
    if (::poll(fds, n, ms) > 0) {
      for (int i = 0; i < n; ++i) {
        // An error or hang-up is passed on as readable, so that c-ares reads the socket and learns
        // of the failure.
        const bool r = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
        const bool w = fds[i].revents & POLLOUT;
        if (r || w) ares_process_fd(ch, r ? fds[i].fd : ARES_SOCKET_BAD, w ? fds[i].fd : ARES_SOCKET_BAD);
      }
    }
    // With no socket given, this only handles expired tries. It must run even when poll timed out,
    // or a silent server would never lead to a retry or to ARES_ETIMEOUT.
    ares_process_fd(ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }
  ares_destroy(ch);  // calls an answer still waiting with ARES_EDESTRUCTION
  switch (result.status) {
    case ARES_SUCCESS: return found_or_none(std::move(result.addresses));
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME:
      out.outcome = Outcome::kNoSuchName;
      break;
    case ARES_ETIMEOUT: out.outcome = Outcome::kNoAnswer; break;
    default: out.outcome = Outcome::kFailed;
  }
  out.error = ares_strerror(result.status);
  return out;
}

// What the look-up's thread and its waiting task share: the task may stop
// waiting and go (a time limit, a stop) while the thread still waits for
// the resolver; the last of the two to let go frees it.
struct Shared {
  std::mutex mu;
  bool done = false;
  Answer answer;
};

}  // namespace

Task<Answer> look_up(Loop& loop, std::string host, Options o, std::function<bool()> cancel) {
  auto shared = std::make_shared<Shared>();
  // The thread may outlive the coroutine, so host and o are captured by copy. The look-up runs
  // before the lock is taken, so the loop's thread never waits on the mutex for a resolver.
  std::thread([shared, host, o] {
    Answer a = o.servers.empty() ? system_look_up(host) : servers_look_up(host, o);
    std::lock_guard lk(shared->mu);
    shared->answer = std::move(a);
    shared->done = true;
  }).detach();
  const double end = loop.now() + o.limit;
  for (;;) {
    {
      // The answer is checked first, so one that has come wins over a cancel or limit due at the
      // same look. The inner block releases the lock before the co_await.
      std::lock_guard lk(shared->mu);
      if (shared->done) {
        Answer a = std::move(shared->answer);
        co_return a;
      }
    }
    if (cancel && cancel()) {
      Answer a;
      a.outcome = Outcome::kCancelled;
      a.error = "the name look-up was given up";
      co_return a;
    }
    if (loop.now() >= end) {
      Answer a;
      a.outcome = Outcome::kNoAnswer;
      a.error = "no name server answered within " + fmt::format("{:g}", o.limit) + " s";
      co_return a;
    }
    auto pause = loop.sleep(POLL);
    co_await pause;
  }
}

}  // namespace core::dns
