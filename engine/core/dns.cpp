#include "core/dns.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>

#include <mutex>

#include <fmt/format.h>

namespace core::dns {
namespace {

// How often a waiting look-up looks at its sockets: c-ares is driven from
// the loop's thread without a socket watch of the loop's own.
constexpr double POLL = 0.01;

struct Result {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<std::string> addresses;
};

void on_answer(void* arg, int status, int /*timeouts*/, ares_addrinfo* res) {
  auto* r = static_cast<Result*>(arg);
  r->done = true;
  r->status = status;
  if (status == ARES_SUCCESS && res) {
    for (ares_addrinfo_node* n = res->nodes; n; n = n->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* a = nullptr;
      if (n->ai_family == AF_INET) a = &reinterpret_cast<sockaddr_in*>(n->ai_addr)->sin_addr;
      else if (n->ai_family == AF_INET6) a = &reinterpret_cast<sockaddr_in6*>(n->ai_addr)->sin6_addr;
      if (a && inet_ntop(n->ai_family, a, text, sizeof text)) r->addresses.emplace_back(text);
    }
  }
  if (res) ares_freeaddrinfo(res);
}

// The channel is destroyed before the result it writes to (its destruction
// calls a waiting answer with ARES_EDESTRUCTION).
struct Channel {
  ares_channel ch = nullptr;
  ~Channel() {
    if (ch) ares_destroy(ch);
  }
};

// One round of the channel's sockets, without waiting: what is readable or
// writable is read or written, and the tries whose time is up are retried.
void drive(ares_channel ch) {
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
  if (n > 0 && poll(fds, n, 0) > 0) {
    for (int i = 0; i < n; ++i) {
      const bool r = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
      const bool w = fds[i].revents & POLLOUT;
      if (r || w) ares_process_fd(ch, r ? fds[i].fd : ARES_SOCKET_BAD, w ? fds[i].fd : ARES_SOCKET_BAD);
    }
  }
  ares_process_fd(ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

std::string seconds_text(double s) { return fmt::format("{:g}", s); }

}  // namespace

Task<Answer> look_up(Loop& loop, std::string host, Options o, std::function<bool()> cancel) {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  Answer out;
  Result result;
  Channel c;
  ares_options ao{};
  ao.timeout = static_cast<int>(o.try_timeout * 1000);
  ao.tries = o.tries;
  if (const int s = ares_init_options(&c.ch, &ao, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES); s != ARES_SUCCESS) {
    c.ch = nullptr;
    out.error = std::string("the name look-up could not start: ") + ares_strerror(s);
    co_return out;
  }
  if (!o.servers.empty()) {
    if (const int s = ares_set_servers_ports_csv(c.ch, o.servers.c_str()); s != ARES_SUCCESS) {
      out.error = "the name servers " + o.servers + " are not usable: " + ares_strerror(s);
      co_return out;
    }
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = ARES_AI_NOSORT;
  ares_getaddrinfo(c.ch, host.c_str(), nullptr, &hints, on_answer, &result);
  const double end = loop.now() + o.limit;
  for (;;) {
    if (!result.done) drive(c.ch);
    if (result.done) break;
    if (cancel && cancel()) {
      out.outcome = Outcome::kCancelled;
      out.error = "the name look-up was given up";
      co_return out;
    }
    if (loop.now() >= end) {
      out.outcome = Outcome::kNoAnswer;
      out.error = "no name server answered within " + seconds_text(o.limit) + " s";
      co_return out;
    }
    auto pause = loop.sleep(POLL);
    co_await pause;
  }
  switch (result.status) {
    case ARES_SUCCESS:
      if (!result.addresses.empty()) {
        out.outcome = Outcome::kFound;
        out.addresses = std::move(result.addresses);
      } else {
        out.outcome = Outcome::kNoSuchName;
        out.error = "the name has no address";
      }
      break;
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME:
      out.outcome = Outcome::kNoSuchName;
      out.error = ares_strerror(result.status);
      break;
    case ARES_ETIMEOUT:
      out.outcome = Outcome::kNoAnswer;
      out.error = "no name server answered within " + seconds_text(o.limit) + " s";
      break;
    default:
      out.outcome = Outcome::kFailed;
      out.error = ares_strerror(result.status);
  }
  co_return out;
}

}  // namespace core::dns
