#include "core/http_multi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <coroutine>
#include <cstdlib>
#include <mutex>
#include <set>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/http_detail.h"
#include "core/text.h"
#include "core/time.h"

namespace core::http {

using namespace detail;

namespace {

// Awaits the end of one transfer on the loop; undoes it when the waiting
// task is destroyed first.
struct Await {
  Loop& loop;
  CURL* easy;
  int code = 0;
  bool pending = false;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    loop.add_transfer(easy, [this, h](int rc) {
      pending = false;
      code = rc;
      h.resume();
    });
    pending = true;
  }
  int await_resume() const noexcept { return code; }
  Await(Loop& l, CURL* e) : loop(l), easy(e) {}
  Await(const Await&) = delete;
  ~Await() {
    if (pending) loop.remove_transfer(easy);
  }
};

std::size_t content_length(const std::vector<Header>& headers, bool& known) {
  known = false;
  for (const Header& h : headers) {
    if (!text::ascii_iequals(h.name, "content-length")) continue;
    char* end = nullptr;
    unsigned long long n = std::strtoull(h.value.c_str(), &end, 10);
    if (end == h.value.c_str()) return 0;
    known = true;
    return static_cast<std::size_t>(n);
  }
  return 0;
}

int port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

// An address's text form, as libcurl writes it ("127.0.0.2", "::1").
std::string ip_of(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  return text;
}

// One end of a connection: address and port.
struct End {
  std::string ip;
  int port = 0;
  bool operator==(const End&) const = default;
};

// The two ends of a connected socket, or nothing.
std::optional<std::pair<End, End>> ends_of(int fd) {
  sockaddr_storage a{}, b{};
  socklen_t la = sizeof a, lb = sizeof b;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0)
    return std::nullopt;
  return std::pair{End{ip_of(a), port_of(a)}, End{ip_of(b), port_of(b)}};
}

// The kernel's smoothed or least round trip of a connected socket
// (seconds; 0: unknown).
double round_trip(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  double rtt = static_cast<double>(info.tcpi_rtt);
  if (len >= offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt && info.tcpi_min_rtt > 0)
    rtt = std::min(rtt, static_cast<double>(info.tcpi_min_rtt));
  return rtt / 1e6;
}

// The sockets of the connections the clients' transfers opened, for the
// whole process (a connection stays in the loop's cache after its client is
// gone, and another client's transfer may reuse it). Each entry is its
// socket's own: found by both of its ends (two connections to different
// addresses may share both port numbers), then by its serial number.
struct Socket {
  int fd = -1;
  long id = 0;         // serial number, never reused
  bool named = false;  // its ends are known
  End local, peer;
  bool http1 = false;     // it carried an HTTP/1.x answer
  bool answered = false;  // it carried an answer's head
  int busy = 0;           // transfers on it now
  // The transfers that went out on it so far. libcurl may hand an HTTP/1.x
  // connection to the next transfer in the same round in which the one
  // before ended, before the loop hears of that end: only the end of the
  // last transfer to go out on it (its turn the socket's) may read its
  // socket or its close.
  long turn = 0;
  const Client* owner = nullptr;
  std::string key;  // keep_key of the requests it carries; empty once shut
  std::string origin;  // keep_key of the requests it carried, kept once it is shut
  bool single = false; // made for one request alone
  double last_end = 0;           // loop time its last transfer ended
  double keep_for = kReuseIdle;  // seconds it may sit idle and be reused
  // The numbers of the answers it gave after its first (Response::answer),
  // not settled yet.
  std::vector<long> given;
  // Read as libcurl closed it under a transfer: bytes were waiting past
  // that transfer's answer, and its round trip then (seconds; 0: unknown).
  bool bytes_left = false;
  double rtt = 0;
  // Held open after an answer that closed it (plain HTTP): a reset by the
  // server then means it left our request unread, and answered another.
  bool closed_by_answer = false;
  bool reset = false;  // the peer reset it
  // It carried its last request (MAX_ANSWERS): none goes out on it again,
  // and its answers settle once a late answer's time passed quietly.
  bool retired = false;
  // Held open while the end of its last request is not heard yet.
  bool end_unheard = false;
};
std::mutex sockets_lock;
std::vector<Socket>& sockets() {
  static std::vector<Socket> s;
  return s;
}
long last_socket_id = 0;
long last_answer = 0;
// Connections libcurl closed while a transfer was on them: the end of that
// transfer tells whether the close came from bytes past its answer's end.
// Connections libcurl closed idle while answers they gave are not settled
// and a late answer may still come: their sockets stay open, read by
// watch_later and look_over until that time passes or they show something
// (the lock held).
std::vector<Socket>& held_open() {
  static std::vector<Socket> s;
  return s;
}
std::vector<Socket>& closed_under_transfer() {
  static std::vector<Socket> s;
  return s;
}

// What became of a connection's given answers, for its client to hear
// (Client::deliver), the lock held while it is written and taken.
struct Finding {
  const Client* owner = nullptr;
  std::string key;
  std::vector<long> answers;
  bool out_of_step = false;
};
std::vector<Finding>& findings() {
  static std::vector<Finding> f;
  return f;
}
// By client, the keys whose servers sent answers nobody asked for (the
// lock held): from the moment that is seen, no kept connection of theirs
// carries another request, and an answer that comes on one is asked again.
std::set<std::pair<const Client*, std::string>>& out_of_step_keys() {
  static std::set<std::pair<const Client*, std::string>> k;
  return k;
}
bool out_of_step_key(const Client* owner, const std::string& key) {
  return out_of_step_keys().contains({owner, key});
}

// Fills in the ends of an entry that has none yet (the lock held).
bool name(Socket& s) {
  if (s.named) return true;
  auto e = ends_of(s.fd);
  if (!e) return false;
  s.local = e->first;
  s.peer = e->second;
  s.named = true;
  return true;
}
// By keep_key, the longest an answer took to begin after its request went
// out (seconds), for the wait on a kept connection (the lock held): an
// origin whose pages take long to begin is given as long on a kept one.
std::map<std::string, double>& slowest_answers() {
  static std::map<std::string, double> m;
  return m;
}
// By keep_key, the longest a kept connection sat idle and still carried
// the next request's answer, and, once a request died on a connection
// that had sat idle longer (a relay on the way drops idle connections
// without a word), the longest idle after which its connections are
// reused (the lock held).
struct IdleSeen {
  double survived = 0;
  std::optional<double> reuse_within;
};
std::map<std::string, IdleSeen>& idle_seen() {
  static std::map<std::string, IdleSeen> m;
  return m;
}
// The keys of the origins that answered on some connection (the lock
// held): their TLS session is in the cache for new connections to resume.
std::set<std::string>& answered_keys() {
  static std::set<std::string> k;
  return k;
}

// The entry of the connection with these two ends (the lock held).
Socket* socket_of(const End& local, const End& peer) {
  for (Socket& s : sockets())
    if (name(s) && s.local == local && s.peer == peer) return &s;
  return nullptr;
}
Socket* socket_by_id(long id) {
  if (id == 0) return nullptr;
  for (Socket& s : sockets())
    if (s.id == id) return &s;
  return nullptr;
}
// The entry of a connection closed idle whose socket is held open for a
// late answer (the lock held).
Socket* held_by_id(long id) {
  if (id == 0) return nullptr;
  for (Socket& s : held_open())
    if (s.id == id) return &s;
  return nullptr;
}
Socket* kept_or_held(long id) {
  Socket* s = socket_by_id(id);
  return s ? s : held_by_id(id);
}

// What waits on an idle connection's socket: nothing, bytes (of an answer
// nobody asked for, or the start of one), or its end (the peer closed it,
// or it is no socket).
// A notice is bytes that say the server is closing the connection and
// answer no request: a TLS alert (its close_notify), or an HTTP answer of
// its own that says so (a 408, or an answer with "Connection: close" that
// came after the connection sat idle past the time a late answer takes).
enum class Waiting { kNothing, kBytes, kNotice, kEnd };

// Whether these bytes, read off an idle connection, are whole TLS records
// none of which can carry an answer: alerts (TLS 1.2 and older keep their
// type), or TLS 1.3 records (which all look like application data) too
// short for any status line: 16 bytes of tag and at most 8 of content.
bool tls_notice(std::string_view b) {
  if (b.size() < 5 || (b[0] != 0x15 && b[0] != 0x17) || b[1] != 0x03) return false;
  while (!b.empty()) {
    if (b.size() < 5 || b[1] != 0x03) return false;
    const std::size_t len = (static_cast<unsigned char>(b[3]) << 8) | static_cast<unsigned char>(b[4]);
    if (b.size() < 5 + len) return false;
    if (b[0] != 0x15 && !(b[0] == 0x17 && len <= 24)) return false;
    b.remove_prefix(5 + len);
  }
  return true;
}

// Whether these bytes are one whole HTTP answer of the server's own that
// closes the connection: a 408, or (`late_past`: the connection idle past
// the time a late answer takes) any answer with "Connection: close".
bool http_notice(std::string_view b, bool late_past) {
  if (!b.starts_with("HTTP/1.")) return false;
  const std::size_t end = b.find("\r\n\r\n");
  if (end == std::string_view::npos) return false;
  HeadState head;
  for (std::size_t at = 0; at <= end + 2 && !head.headers_done;) {
    const std::size_t eol = b.find("\r\n", at);
    read_head_line(head, b.substr(at, eol - at));
    at = eol + 2;
  }
  if (!head.headers_done) return false;
  bool known = false;
  const std::size_t body = content_length(head.headers, known);
  // Nothing but that answer waits.
  if (b.size() != end + 4 + (known ? body : 0)) return false;
  if (head.status == 408) return true;
  if (!late_past) return false;
  for (const Header& h : head.headers)
    if (text::ascii_iequals(h.name, "connection") && text::lower(h.value).find("close") != std::string::npos)
      return true;
  return false;
}

// What waits on a connection's socket, read without taking it. `late_past`:
// the connection sat idle past the time a late answer takes.
// `reset` is set when the peer reset the connection (told once).
Waiting waiting(int fd, bool late_past = false, bool* reset = nullptr) {
  if (fd < 0) return Waiting::kEnd;
  char bytes[4096];
  const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && errno == ECONNRESET && reset) *reset = true;
  if (n > 0) {
    const std::string_view b(bytes, static_cast<std::size_t>(n));
    return tls_notice(b) || http_notice(b, late_past) ? Waiting::kNotice : Waiting::kBytes;
  }
  if (n == 0) return Waiting::kEnd;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Waiting::kNothing : Waiting::kEnd;
}

// How long after its last answer a late answer may still come on a
// connection of `key`: as long as its server took at most to begin an
// answer, and half as long again (the lock held).
double late_window(const std::string& key) {
  const auto slowest = slowest_answers().find(key);
  return 1.5 * (slowest == slowest_answers().end() ? 0.0 : slowest->second) + 0.05;
}
// What waits on an idle connection (the lock held).
Waiting waiting(Socket& s) {
  return waiting(s.fd, s.busy == 0 && time::monotonic() - s.last_end > std::min(late_window(s.origin), 5.0), &s.reset);
}

// The connection's given answers are settled: they stand, or (out of step)
// they are not to be trusted, and the connection is shut so that libcurl
// drops it at its next look (the lock held).
// Only the answers of the connection the slip was seen on are in doubt:
// the origin's other kept connections carry no more requests (its
// requests go one to a new connection each from now on), and their
// answers are settled by what each of them shows, as any connection's.
void settle(Socket& s, bool out_of_step) {
  if (!s.given.empty() || out_of_step)
    findings().push_back({s.owner, s.origin, std::move(s.given), out_of_step});
  s.given.clear();
  if (!out_of_step) return;
  if (s.fd >= 0) ::shutdown(s.fd, SHUT_RDWR);
  s.key.clear();
  out_of_step_keys().insert({s.owner, s.origin});
}

curl_socket_t open_socket(void* self, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  std::lock_guard g(sockets_lock);
  std::erase_if(sockets(), [fd](const Socket& s) { return s.fd == fd; });
  Socket s;
  s.fd = fd;
  s.id = ++last_socket_id;
  s.owner = static_cast<const Client*>(self);
  sockets().push_back(std::move(s));
  return fd;
}

int close_socket(void*, curl_socket_t fd) {
  bool held = false;
  {
    std::lock_guard g(sockets_lock);
    for (Socket& s : sockets()) {
      if (s.fd != fd) continue;
      if (s.busy > 0) {
        // Closed under a transfer: libcurl found bytes past its answer's
        // end, or the answer or its failure ends the connection. The end
        // of that transfer tells (after_request), from what the socket
        // holds now and its round trip.
        // Its socket stays open until then.
        s.bytes_left = waiting(fd, false, &s.reset) == Waiting::kBytes;
        s.rtt = round_trip(fd);
        auto& under = closed_under_transfer();
        under.push_back(std::move(s));
        held = true;
        // A transfer that was dropped before its end never asks for its
        // entry: the oldest go, their answers standing.
        while (under.size() > 64) {
          settle(under.front(), false);
          ::close(under.front().fd);
          under.erase(under.begin());
        }
      } else if (const Waiting w = waiting(s); w == Waiting::kNothing && (!s.given.empty() || s.end_unheard) &&
                                               time::monotonic() - s.last_end < std::min(late_window(s.origin), 5.0)) {
        // Its answers' late answer may still come: the socket stays open
        // until it shows, or its time passes (settle_held).
        s.key.clear();
        held_open().push_back(std::move(s));
        held = true;
      } else {
        // Bytes left unread on a connection closed idle were sent by
        // nobody's request.
        settle(s, w == Waiting::kBytes);
      }
    }
    std::erase_if(sockets(), [fd](const Socket& s) { return s.fd == fd; });
  }
  return held ? 0 : ::close(fd);
}

// Whether a late answer's time passed on this idle connection: one that
// shows nothing by then is in step, and its answers so far stand (the
// lock held). Read as a run of requests ends (look_over).
bool quiet_past(const Socket& s) {
  return s.busy == 0 && time::monotonic() - s.last_end >= std::min(late_window(s.origin), 5.0);
}

// Settles the held sockets of `owner` (all of them with `now`) that showed
// something or whose time passed, and closes them; whether any is left.
bool settle_held(const Client* owner, bool now) {
  auto& held = held_open();
  for (auto it = held.begin(); it != held.end();) {
    if (it->owner != owner) {
      ++it;
      continue;
    }
    // The end of its last request judges it first (after_request).
    if (it->end_unheard && !now) {
      ++it;
      continue;
    }
    const Waiting w = waiting(*it);
    if (w == Waiting::kNothing && !it->reset && !now &&
        time::monotonic() - it->last_end < std::min(late_window(it->origin), 5.0)) {
      ++it;
      continue;
    }
    settle(*it, w == Waiting::kBytes || (it->closed_by_answer && it->reset));
    ::close(it->fd);
    it = held.erase(it);
  }
  return std::any_of(held.begin(), held.end(), [owner](const Socket& s) { return s.owner == owner; });
}

// The most requests a kept HTTP/1.x connection carries: what one slip can
// put in doubt (the answers its connection gave after its first) is
// bounded by them. After its last answer the connection carries no other
// request: the next one goes on a new connection (a resumed handshake,
// about two round trips in a hundred requests), and its answers stand
// once it showed nothing for a late answer's time, read in the background
// (watch_later), never waited on by a request.
constexpr long MAX_ANSWERS = 100;

// The longest a request waits for another to make its origin's new
// connection (a server that keeps its first answer back long) before it
// makes one beside it.
constexpr double OPENING_WAIT = 5;

// The last look before a request goes out on its connection.
struct Prereq {
  CURL* handle = nullptr;
  std::string key;  // keep_key of the request
  // The client's count of its key's requests that went for a free
  // connection and are not on one yet: this one is counted off there once
  // it is on a connection (or has ended).
  int* pending = nullptr;
  long socket = 0;       // serial number of its connection's entry
  bool on_it = false;    // counted busy on its connection's entry
  long turn = 0;         // its turn on its connection (Socket::turn)
  bool refused = false;  // a kept connection had bytes waiting, or sat idle too long
  // Its answer was its connection's first, and bytes came past its end:
  // it stands for a page, but an answer used at once is asked again.
  bool first_slipped = false;
  Transfer* transfer = nullptr;  // the hop's, for its wait on a kept connection
  double idle = 0;               // how long its kept connection had sat idle
  bool single = false;           // its origin's requests go one to a new connection each
};

// A kept HTTP/1.x connection with bytes waiting (an answer nobody asked for)
// would hand them to this request as its answer: the request is stopped
// before it is sent, which closes that connection, and asked again on a
// new one; the connection is out of step, so the answers it gave are not
// to be trusted. One its server closed is stopped the same way, its
// answers standing. So is one idle past the time its server keeps it (its
// Keep-Alive timeout, else kReuseIdle), or past the idle its origin's
// connections were seen to survive once one died idle, which may be gone
// without a word. A request that goes alone on a kept connection
// gets a wait for its answer to begin (Transfer::reuse_wait).
int before_request(void* ud, char* peer_ip, char* local_ip, int peer_port, int local_port) {
  auto& p = *static_cast<Prereq*>(ud);
  if (p.pending) {
    --*p.pending;
    p.pending = nullptr;
  }
  p.socket = 0;
  long made = 0;
  curl_easy_getinfo(p.handle, CURLINFO_NUM_CONNECTS, &made);
  std::lock_guard g(sockets_lock);
  Socket* s = socket_of({local_ip ? local_ip : "", local_port}, {peer_ip ? peer_ip : "", peer_port});
  if (!s) return CURL_PREREQFUNC_OK;
  p.socket = s->id;
  p.idle = 0;
  // A connection made for one request alone carries no other (the server
  // closes it, or libcurl as it prunes its idle connections: a server
  // that closes first leaves no port of ours waiting).
  // Nor does one that carried its last request (MAX_ANSWERS; libcurl may
  // hand it on before the end of that request's transfer is heard).
  const bool last_carried = s->retired || (s->http1 && s->turn >= MAX_ANSWERS);
  if (made == 0 && last_carried && s->busy > 0) {
    // Its last request ended (libcurl hands on only a connection done with
    // its answer), though the loop has not heard yet: the close that the
    // refusal brings is an idle one, its socket held for that end to judge
    // and number the answer (after_request) and for a late answer.
    s->busy = 0;
    s->end_unheard = true;
    s->last_end = time::monotonic();
  }
  if (made == 0 && (s->single || p.single || last_carried || out_of_step_key(s->owner, p.key))) {
    s->key.clear();
    p.refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  if (made == 0 && s->http1) {
    if (const Waiting w = waiting(*s); w != Waiting::kNothing) {
      settle(*s, w == Waiting::kBytes);
      s->key.clear();
      p.refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    // A transfer counted on it whose end the loop has not heard yet ended
    // just now: libcurl hands on only a connection done with its answer.
    p.idle = s->busy > 0 ? 0.0 : time::monotonic() - s->last_end;
    const auto seen = idle_seen().find(p.key);
    const double within = seen == idle_seen().end() ? s->keep_for : seen->second.reuse_within.value_or(s->keep_for);
    if (p.idle > std::min(s->keep_for, within)) {
      s->key.clear();
      p.refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
  }
  // HTTP/1.x carries one request at a time: whoever is still counted on it
  // has ended, though the loop may not have heard of it yet.
  if (made == 0 && s->http1) s->busy = 0;
  if (p.transfer) {
    p.transfer->reuse_wait = 0;
    if (made == 0 && s->busy == 0) {
      const auto slowest = slowest_answers().find(p.key);
      p.transfer->reuse_wait =
          std::max(kReuseAnswerWait, 4 * (slowest == slowest_answers().end() ? 0.0 : slowest->second));
    }
  }
  ++s->busy;
  p.turn = ++s->turn;
  s->key = p.key;
  s->origin = p.key;
  s->single = s->single || p.single;
  p.on_it = true;
  return CURL_PREREQFUNC_OK;
}

// The answer's head came: what it says of its connection holds from now
// on, before the loop hears of the transfer's end (libcurl may hand the
// connection to the next transfer first, whose look before it goes out
// must know it for HTTP/1.x).
void head_came(const Prereq& p, const Transfer& t) {
  std::lock_guard g(sockets_lock);
  Socket* s = socket_by_id(p.socket);
  if (!s || s->turn != p.turn) return;
  s->http1 = t.http1;
  s->answered = true;
}

// What the end of an answer says of it.
enum class Step {
  kStands,     // it is the answer to its request, as far as can be told now
  kOutOfStep,  // its kept connection turned out of step under it: ask again
};

// Whether an answer's first byte came sooner after its request went out
// than its connection's round trip allows (half of it: the kernel's
// estimate moves): it was on its way before the request was. Only round
// trips of 10 ms or more are judged (on loopback and near links a busy
// machine's own delays weigh more).
bool sooner_than_round_trip(CURL* h, double rtt) {
  curl_off_t sent = 0, first = 0;
  curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &sent);
  curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &first);
  return rtt >= 0.01 && static_cast<double>(first - sent) / 1e6 < 0.5 * rtt;
}

// After the transfer: what its connection carried decides how it is looked
// at next time, and whether the answer can be trusted. An answer that ends
// exactly on a kept HTTP/1.x connection leaves nothing behind on a
// connection in step: bytes past its end (read by libcurl already, which
// then closed the connection, or waiting on the socket), or a first byte
// sooner than the round trip, put the connection out of step. The first
// answer of a connection cannot be another request's; a later one is given
// a number (`answer`), so that what its connection shows later can still
// take it back.
Step after_request(Prereq& p, const Transfer& t, bool reused, bool ok, int rc, long& answer) {
  answer = 0;
  std::lock_guard g(sockets_lock);
  if (t.headers_done) {
    answered_keys().insert(p.key);
    curl_off_t sent = 0, began = 0;
    curl_easy_getinfo(t.handle, CURLINFO_PRETRANSFER_TIME_T, &sent);
    curl_easy_getinfo(t.handle, CURLINFO_STARTTRANSFER_TIME_T, &began);
    double& slowest = slowest_answers()[p.key];
    slowest = std::max(slowest, static_cast<double>(began - sent) / 1e6);
  }
  // A kept connection that carried the next answer after its idle, or that
  // died under a request after it: the idle its origin's connections
  // survive.
  if (reused && p.socket != 0) {
    IdleSeen& seen = idle_seen()[p.key];
    const bool died = died_on_reuse(t.handle, t, rc);
    if (t.answer_began && !died) {
      seen.survived = std::max(seen.survived, p.idle);
    } else if (died && p.idle > seen.survived) {
      // Somewhere between the idle seen to survive and the one that died:
      // half the one that died, never below what survived, so a connection
      // that died during a long first wait (the crawl's start probes) does
      // not leave every later connection to carry one request; each death
      // after halves it again.
      const double within = std::max(seen.survived, p.idle / 2);
      seen.reuse_within = std::min(seen.reuse_within.value_or(within), within);
    }
  }
  Socket* s = socket_by_id(p.socket);
  std::optional<Socket> closed;
  if (!s && p.socket != 0) {
    auto& under = closed_under_transfer();
    const auto it = std::find_if(under.begin(), under.end(), [&](const Socket& x) { return x.id == p.socket; });
    if (it != under.end() && it->turn == p.turn) {
      closed = std::move(*it);
      under.erase(it);
      s = &*closed;
    } else if (it != under.end()) {
      s = &*it;  // closed under a later transfer, whose end tells why
    } else {
      // Closed idle after its last request (MAX_ANSWERS) before this, that
      // request's, end was heard: held open, it is judged as if kept.
      if (Socket* h = held_by_id(p.socket); h && h->turn == p.turn) {
        h->end_unheard = false;
        s = h;
      }
    }
  }
  // The last transfer to go out on the connection, or an earlier one whose
  // end the loop hears only now, its connection carrying the next request
  // (HTTP/1.x: that request's look before it went out found nothing
  // waiting behind this answer). Only the last reads the socket.
  const bool latest = s && s->turn == p.turn;
  if (s && p.on_it && s->busy > 0 && (latest || !s->http1)) --s->busy;
  p.on_it = false;
  if (!s) return Step::kStands;
  if (latest) {
    s->last_end = time::monotonic();
    if (t.headers_done) {
      s->http1 = t.http1;
      s->answered = true;
      s->keep_for = keep_alive_timeout(t.headers).value_or(kReuseIdle);
    }
  }
  if (closed) {
    // libcurl closed the connection under an answer that ended exactly and
    // kept it: it found bytes past that answer's end. An answer that closes
    // its connection is judged as any other: by the bytes waiting past it
    // and by how soon it began.
    const bool plain = s->origin.starts_with("http://");
    const bool excess = ok && t.http1 && !t.truncated &&
                        (!t.closes || s->bytes_left || t.leftover || (reused && plain && s->reset) ||
                         (reused && sooner_than_round_trip(p.handle, s->rtt)));
    // An answer that closed its plain-HTTP connection, itself no first
    // answer: had the server left our request unread, and sent another
    // answer, it resets the connection. Its socket is read for that until a
    // late answer's time passed, the answer handed on meanwhile. (Over TLS
    // libcurl's own close_notify may draw a reset from a sound server.)
    if (!excess && ok && reused && plain && t.http1 && t.closes && !t.truncated && s->fd >= 0) {
      s->closed_by_answer = true;
      answer = ++last_answer;
      s->given.push_back(answer);
      held_open().push_back(std::move(*s));
      return Step::kStands;
    }
    settle(*s, excess);
    if (s->fd >= 0) ::close(s->fd);
    p.first_slipped = excess && !reused;
    return excess && reused ? Step::kOutOfStep : Step::kStands;
  }
  if (!ok || !t.http1 || t.truncated) return Step::kStands;
  // Bytes past a chunked answer's last chunk in the read of that chunk
  // (libcurl dropped them), bytes waiting past the answer, or an answer
  // that began sooner than the round trip allows.
  const Waiting w = latest ? waiting(s->fd) : Waiting::kNothing;
  if (t.leftover || w == Waiting::kBytes || (reused && sooner_than_round_trip(p.handle, round_trip(s->fd)))) {
    settle(*s, true);
    p.first_slipped = !reused;
    return reused ? Step::kOutOfStep : Step::kStands;
  }
  if (t.closes) {
    settle(*s, false);
    return Step::kStands;
  }
  // The server closed it after an answer that ended exactly: the answers
  // stand.
  if (w == Waiting::kEnd) {
    settle(*s, false);
    return Step::kStands;
  }
  if (reused) {
    answer = ++last_answer;
    s->given.push_back(answer);
  }
  // Its last answer: no request takes it from now on (before_request).
  if (latest && s->http1 && s->turn >= MAX_ANSWERS) {
    s->retired = true;
    s->key.clear();
  }
  return Step::kStands;
}

// The failure of a request whose body was handed on as it came (Request::
// on_data) when its answer turned out not to be trusted.
Error out_of_step_error(const std::string& url) {
  return Error(kind::kProtocolError, "the answer of " + url +
                                         " came on a kept connection that turned out of step (bytes past an "
                                         "answer's end that no request asked for), so it is not taken");
}

// The set-up of a handle for a client's transfer: the connection cache and
// TLS sessions (`share`), the age past which a kept connection is not
// reused, the sockets' record and the look before each request goes out.
void attach(CURL* h, const Client* client, CURLSH* share, double keep_idle, Prereq& pre) {
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(std::ceil(keep_idle)));
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, const_cast<Client*>(client));
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, nullptr);
  pre.handle = h;
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, before_request);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &pre);
}

// Whether a transfer ended with an answer (its head whole, no failure).
bool answered(const Transfer& t, int rc) { return rc == CURLE_OK && !t.failure && !t.thrown && t.headers_done; }

// Runs one hop of a client's transfer on the loop now (Loop::perform),
// asking again on a new connection when the kept one it was given had
// bytes waiting or sat idle too long (before_request), or turned out of
// step under the answer (after_request). (A hop that died on its kept
// connection is asked again by run_request.)
int perform_now(Loop& loop, CURL* h, Transfer& t, Prereq& pre, long& connections, long& answer) {
  int refusals = 0;
  bool first_again = false;  // a first answer with bytes past its end was asked again
  for (;;) {
    pre.first_slipped = false;
    pre.on_it = false;
    pre.socket = 0;
    pre.transfer = &t;
    const int rc = loop.perform(h);
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    connections += connects;
    const Step step = after_request(pre, t, connects == 0, answered(t, rc), rc, answer);
    // Its caller uses the answer at once (a robots.txt's rules): a first
    // answer with bytes past its end may be one the server sent before it
    // was asked, and is asked again once on a new connection.
    const bool slipped_first = pre.first_slipped && !first_again;
    first_again = first_again || slipped_first;
    if (!pre.refused && step != Step::kOutOfStep && !slipped_first) return rc;
    // A body handed on as it came cannot be taken back: the caller hears
    // that this answer is not to be trusted, and may ask again.
    char* here = nullptr;
    if ((step == Step::kOutOfStep || slipped_first) && t.req->on_data &&
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &here) == CURLE_OK)
      throw out_of_step_error(here ? here : t.req->url);
    // A connection stopped before the request went out is closed now: the
    // request may take another kept one (each refusal closes one), and
    // after a few, or once an answer was taken back, goes on a new one.
    const bool fresh = step == Step::kOutOfStep || slipped_first || ++refusals > 3;
    pre.refused = false;
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    const bool head_request = t.head_request;
    t.reset();
    t.head_request = head_request;
  }
}

}  // namespace

Client::Client(Loop& loop, double keep_idle) : loop_(loop), keep_idle_(keep_idle) {}

Client::Running::Running(Client& c) : c_(c) { ++c_.running_; }
Client::Running::~Running() {
  if (--c_.running_ == 0) c_.idle_later();
}

void* Client::share_for(bool alpn) {
  if (alpn) return tls_sessions();
  if (!no_alpn_pool_) {
    CURLSH* sh = curl_share_init();
    if (!sh) throw std::runtime_error("libcurl could not make a connection pool");
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    no_alpn_pool_ = sh;
  }
  return no_alpn_pool_;
}

bool Client::free_connection(const std::string& key, bool wants_h2) const {
  // Free HTTP/1.x connections that no request going for one holds yet.
  const auto held = pending_.find(key);
  int idle = held == pending_.end() ? 0 : -held->second;
  std::lock_guard g(sockets_lock);
  for (const Socket& s : sockets()) {
    if (s.key != key || !s.named) continue;
    // An HTTP/2 connection carries more requests at once (for a request
    // that asks for HTTP/2); an HTTP/1.x one carries one.
    if (s.answered && !s.http1) {
      if (wants_h2) return true;
    } else if (s.busy == 0) {
      ++idle;
    }
  }
  return idle > 0;
}

namespace {

// The hops of Client::request: each a transfer of the client's, run at once
// on its loop.
struct ClientCarrier : Carrier {
  Loop& loop;
  Client& client;
  void* share;
  double keep_idle;
  long& connections;
  Prereq pre;

  ClientCarrier(Loop& l, Client& c, void* sh, double idle, long& n, std::string key)
      : loop(l), client(c), share(sh), keep_idle(idle), connections(n) {
    pre.key = std::move(key);
  }
  Easy take(const std::string&) override {
    Easy easy(curl_easy_init());
    if (!easy) throw std::runtime_error("libcurl could not make a transfer handle");
    return easy;
  }
  void set_up(CURL* h) override {
    attach(h, &client, static_cast<CURLSH*>(share), keep_idle, pre);
    pre.single = single;
  }
  int perform(CURL* h, Transfer& t) override {
    t.on_head = [this](Transfer& x) { head_came(pre, x); };
    long answer = 0;
    const int rc = perform_now(loop, h, t, pre, connections, answer);
    if (answer) given.push_back({answer, pre.socket});
    return rc;
  }
  // The loop's cache keeps an HTTP/1.x connection unless its answer's head
  // closed it; before_request looks at it again before the next request.
  bool keeps(const Transfer& t, curl_socket_t*) override { return !t.http1 || !t.closes; }
  bool single = false;  // the origin's requests go one to a new connection each
  // The hops answered on kept HTTP/1.x connections after their first: the
  // answer's number and its connection's entry.
  std::vector<std::pair<long, long>> given;
};

// The longest Client::request waits for the connection of an answer it got
// on a kept one to show whether it is in step.
constexpr double SETTLE_MAX = 5;

// Waits until the connections that gave the hops of a request their
// answers on kept connections show whether they are in step (bytes nobody
// asked for, or their end), for as long as the server took at most to
// begin an answer after the request went out, and half as long again (a
// connection one answer late has this request's own answer still to come);
// then tells whether those answers are in doubt (their origin sent answers
// nobody asked for).
bool answers_in_doubt(const Client* client, const std::string& key, const std::vector<std::pair<long, long>>& given) {
  double until = time::monotonic();
  {
    std::lock_guard g(sockets_lock);
    const auto slowest = slowest_answers().find(key);
    const double took = slowest == slowest_answers().end() ? 0 : slowest->second;
    for (const auto& [answer, id] : given)
      if (const Socket* s = kept_or_held(id)) until = std::max(until, s->last_end + 1.5 * took + 0.05);
  }
  until = std::min(until, time::monotonic() + SETTLE_MAX);
  for (;;) {
    std::vector<pollfd> open;
    {
      std::lock_guard g(sockets_lock);
      if (out_of_step_key(client, key)) return true;
      for (const auto& [answer, id] : given) {
        // Kept, or closed and held open for a late answer (a connection that
        // carried its last request).
        Socket* s = kept_or_held(id);
        // Gone (its close settled it), settled, or carrying another request.
        if (!s || s->busy > 0 || std::find(s->given.begin(), s->given.end(), answer) == s->given.end()) continue;
        if (const Waiting w = waiting(*s); w != Waiting::kNothing) settle(*s, w == Waiting::kBytes);
        else open.push_back({s->fd, POLLIN, 0});
      }
      if (out_of_step_key(client, key)) return true;
    }
    const double left = until - time::monotonic();
    if (open.empty() || left <= 0) return false;
    ::poll(open.data(), open.size(), static_cast<int>(std::ceil(std::min(left, 0.05) * 1000)));
  }
}

}  // namespace

Response Client::request(const Request& req) {
  Running running(*this);
  const std::string key = keep_key(req.url, req);
  // The answer is handed on only once its kept connection showed it is in
  // step: the caller uses it at once (a crawl's robots.txt rules, the URLs
  // of its sitemaps, its probes' results). One in doubt is asked again on
  // a new connection, which then gives the answer.
  for (int round = 0;; ++round) {
    ClientCarrier carrier(loop_, *this, share_for(req.alpn), keep_idle_, connections_, key);
    carrier.single = one_a_connection(req);
    Response r;
    if (carrier.single && !req.headers.has("connection")) {
      Request closing = req;
      closing.headers.add("Connection", "close");
      r = run_request(closing, carrier, "core::http::Client");
    } else {
      r = run_request(req, carrier, "core::http::Client");
    }
    // An answer kept for later is settled as the pages' are (on_settled).
    const bool later = req.settle_later && carrier.given.size() == 1;
    const bool again = round == 0 && !later && !carrier.given.empty() && answers_in_doubt(this, key, carrier.given);
    deliver();
    watch_later();
    if (later) r.answer = carrier.given.front().first;
    if (!again) return r;
    // The caller has seen that body as it came: it hears the answer is not
    // to be trusted, and may ask again.
    if (req.on_data) throw out_of_step_error(r.url);
  }
}

bool Client::one_a_connection(const Request& req) const { return one_a_connection_.contains(keep_key(req.url, req)); }

std::set<std::string> Client::one_a_connection_origins() const {
  std::set<std::string> origins;
  for (const std::string& key : one_a_connection_) origins.insert(key.substr(0, key.find(' ')));
  return origins;
}

void Client::deliver() {
  std::vector<Finding> mine;
  {
    std::lock_guard g(sockets_lock);
    auto& all = findings();
    for (auto it = all.begin(); it != all.end();) {
      if (it->owner == this) {
        mine.push_back(std::move(*it));
        it = all.erase(it);
      } else if (!it->owner) {
        it = all.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Finding& f : mine) {
    if (f.out_of_step) one_a_connection_.insert(f.key);
    if (on_settled_ && !f.answers.empty()) on_settled_(f.answers, f.out_of_step);
  }
}

// Looks over the idle connections that gave answers not settled yet, every
// WATCH_EVERY seconds while there are any: bytes on one while no request
// is out put it out of step; one its server closed settles them as
// standing.
namespace {
constexpr double WATCH_EVERY = 0.02;
// The longest look_over waits for the last answers of its connections.
constexpr double LOOK_OVER_MAX = 5;
}  // namespace

void Client::watch_later() {
  if (watch_timer_) return;
  watch_timer_ = loop_.at(loop_.now() + WATCH_EVERY, [this] {
    watch_timer_ = 0;
    bool more = false;
    {
      std::lock_guard g(sockets_lock);
      for (Socket& s : sockets()) {
        if (s.owner != this || s.given.empty()) continue;
        if (s.busy > 0) {
          more = true;
          continue;
        }
        // A connection that carried its last request and showed nothing
        // for a late answer's time is in step: its answers stand.
        if (const Waiting w = waiting(s); w != Waiting::kNothing || (s.retired && quiet_past(s)))
          settle(s, w == Waiting::kBytes);
        else more = true;
      }
      if (settle_held(this, false)) more = true;
    }
    deliver();
    if (more) watch_later();
  });
}

Task<void> Client::look_over() {
  // A connection one answer late has the last request's own answer still
  // to come: it is waited for as long as its server took at most to begin
  // an answer, and a half more (LOOK_OVER_MAX at most).
  double until = time::monotonic();
  {
    std::lock_guard g(sockets_lock);
    for (auto* list : {&sockets(), &held_open()})
      for (const Socket& s : *list)
        if (s.owner == this && !s.given.empty()) until = std::max(until, s.last_end + late_window(s.origin));
  }
  until = std::min(until, time::monotonic() + LOOK_OVER_MAX);
  for (;;) {
    bool left = false;
    {
      std::lock_guard g(sockets_lock);
      for (Socket& s : sockets()) {
        if (s.owner != this || s.busy > 0 || !s.named) continue;
        const Waiting w = waiting(s);
        if (w != Waiting::kNothing || quiet_past(s)) settle(s, w == Waiting::kBytes);
        else left = left || !s.given.empty();
      }
      if (settle_held(this, false)) left = true;
    }
    deliver();
    if (!left || time::monotonic() >= until) {
      {
        std::lock_guard g(sockets_lock);
        settle_held(this, true);
      }
      deliver();
      co_return;
    }
    co_await loop_.sleep(0.01);
  }
}

Client::~Client() {
  on_settled_ = nullptr;
  if (idle_timer_) loop_.cancel(idle_timer_);
  if (watch_timer_) loop_.cancel(watch_timer_);
  close_idle();
  std::lock_guard g(sockets_lock);
  for (Socket& s : sockets())
    if (s.owner == this) s.owner = nullptr;
  for (Socket& s : closed_under_transfer())
    if (s.owner == this) s.owner = nullptr;
  std::erase_if(findings(), [this](const Finding& f) { return f.owner == this; });
  std::erase_if(out_of_step_keys(), [this](const auto& k) { return k.first == this; });
}

void Client::close_idle() {
  {
    std::lock_guard g(sockets_lock);
    for (Socket& s : sockets()) {
      if (s.owner != this || s.busy > 0 || !s.named) continue;
      // Still the connection it was (both its ends), never another socket
      // that took the number.
      if (ends_of(s.fd) != std::optional(std::pair{s.local, s.peer})) continue;
      // Bytes nobody asked for, unread as it is closed.
      settle(s, waiting(s) == Waiting::kBytes);
      ::shutdown(s.fd, SHUT_RDWR);
      s.key.clear();
    }
    settle_held(this, true);
  }
  deliver();
  if (no_alpn_pool_ && curl_share_cleanup(static_cast<CURLSH*>(no_alpn_pool_)) == CURLSHE_OK) no_alpn_pool_ = nullptr;
}

// Closes the idle connections once no transfer has run for keep_idle_
// seconds (libcurl drops a connection unused that long only when it looks
// for one).
void Client::idle_later() {
  if (idle_timer_) loop_.cancel(idle_timer_);
  idle_timer_ = loop_.at(loop_.now() + keep_idle_, [this] {
    idle_timer_ = 0;
    if (running_ == 0) close_idle();
  });
}

Task<Response> Client::fetch(Request req, Planner plan) {
  init();
  check_request(req, "core::http::Client");
  if (req.follow_redirects)
    throw std::invalid_argument("core::http::Client does not follow redirects: set follow_redirects to false");

  Easy easy(curl_easy_init());
  if (!easy) throw std::runtime_error("libcurl could not make a transfer handle");
  CURL* h = easy.get();
  List resolve = make_list(req.resolve);
  List connect_to = make_list(req.connect_to);
  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = '\0';
  Transfer t;
  t.req = &req;
  t.handle = h;
  t.follow = false;
  set_common(h, req, t, errbuf, resolve.get(), connect_to.get());
  Prereq pre;
  pre.key = keep_key(req.url, req);
  // A request that may share an HTTP/2 connection waits for one being made
  // to its origin to tell whether it can (its TLS handshake's ALPN). Over
  // plain HTTP no connection is ever shared, yet libcurl would learn that
  // only from the first answer's head, and an origin whose connections each
  // carry one answer would never get past that wait: its requests would go
  // one at a time.
  const bool one_each = one_a_connection_.contains(pre.key);
  const bool may_share = req.http2 && req.alpn && !one_each && text::ascii_iequals_at(req.url, 0, "https://");
  curl_easy_setopt(h, CURLOPT_PIPEWAIT, may_share ? 1L : 0L);
  attach(h, this, static_cast<CURLSH*>(share_for(req.alpn)), keep_idle_, pre);
  t.on_head = [&plan](Transfer& x) {
    if (!plan) return;
    BodyPlan p = plan(x.status, Headers(x.headers));
    x.keep = p.keep;
    if (p.max_body) x.cap = p.max_body;
    x.sink = std::move(p.sink);
    bool known = false;
    std::size_t declared = content_length(x.headers, known);
    if (known && x.cap && declared > x.cap) x.failure = kind::kTooLarge;
  };

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  set_method(h, req.method, req.body);
  // A server that sent answers nobody asked for on a kept connection gets
  // one request a connection: each on a new one, never reused, and asked
  // with "Connection: close", so that the server ends it (a connection its
  // server closed leaves no port of ours waiting). An idle one is closed
  // when a request would take it (before_request).
  const bool single = one_each;
  if (single && !req.headers.has("connection")) req.headers.add("Connection", "close");
  List hdr = header_list(req.headers, req.method);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdr.get());

  // Counted out however the fetch ends; the last one out starts the idle
  // clock.
  Running running(*this);

  // The first connection to an origin is made alone: a request that finds
  // no connection of its origin free waits while another request to it is
  // making one, until that request's answer head came (or OPENING_WAIT
  // passed). By then the TLS session of that connection is in the cache
  // (a TLS 1.3 ticket comes before the first answer), so the connections
  // after it resume it rather than each make a full handshake. Once the
  // origin has answered, new connections are made side by side, each
  // resuming the session the cache holds then: a server that keeps no
  // connection is asked as many at a time as the workers ask.
  const bool wants_h2 = req.http2 && req.alpn;
  struct Opening {
    Client& c;
    std::string key;
    bool mine = false;
    void release() {
      if (mine) c.opening_.erase(key);
      mine = false;
    }
    ~Opening() { release(); }
  } opening{*this, pre.key};
  t.on_head = [&opening, &pre, planned = std::move(t.on_head)](Transfer& x) {
    head_came(pre, x);
    opening.release();
    if (planned) planned(x);
  };
  auto needs_new = [&] { return req.fresh_connect || single || !free_connection(pre.key, wants_h2); };
  auto first_opening = [&] {
    std::lock_guard g(sockets_lock);
    return !answered_keys().contains(pre.key);
  };
  for (const double until = loop_.now() + OPENING_WAIT;
       opening_.contains(pre.key) && needs_new() && first_opening() && loop_.now() < until;)
    co_await loop_.sleep(0.005);
  // A request that goes for a free connection holds it until it is on one
  // (libcurl hands connections out as the transfers run), so the next
  // request does not count on the same one.
  struct Pending {
    Prereq& pre;
    ~Pending() {
      if (pre.pending) --*pre.pending;
      pre.pending = nullptr;
    }
  } pending{pre};
  if (needs_new()) {
    opening.mine = opening_.insert(pre.key).second;
  } else {
    pre.pending = &pending_[pre.key];
    ++*pre.pending;
  }

  // An answer is handed on at once. One whose kept connection turned out of
  // step under it (bytes past its end, a first byte sooner than the round
  // trip) is asked again on a new connection; a later answer on a kept
  // connection gets its number (Response::answer), for what that
  // connection shows later (on_settled).
  // A request is also asked again on a new connection when the kept one
  // had bytes waiting or sat idle too long (before_request), or died under
  // it before its answer began (died_on_reuse: once, and not counted as
  // the URL's failure).
  int rc = 0;
  long answer = 0;
  int refusals = 0;
  bool died = false;
  t.head_request = req.method == "HEAD";
  t.idempotent = req.method == "GET" || req.method == "HEAD";
  pre.single = single;
  for (bool fresh = req.fresh_connect;;) {
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L);
    t.reset();
    errbuf[0] = '\0';
    pre.on_it = false;
    pre.socket = 0;
    pre.transfer = &t;
    {
      Await done(loop_, h);
      rc = co_await done;
    }
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    connections_ += connects;
    const Step step = after_request(pre, t, connects == 0, answered(t, rc), rc, answer);
    if (pre.refused) {
      // Stopped before it went out, that connection closed: another kept
      // one may carry it, a new one after a few refusals.
      pre.refused = false;
      fresh = fresh || ++refusals > 3;
      continue;
    }
    if (!died && died_on_reuse(h, t, rc)) {
      died = true;
      fresh = true;
      continue;
    }
    if (step != Step::kOutOfStep) break;
    fresh = true;
  }
  deliver();
  watch_later();
  if (t.thrown || t.failure || (rc != CURLE_OK && !(t.truncated && rc == CURLE_WRITE_ERROR)))
    fail(t, rc, req.url, errbuf);
  check_head_ended(t, req.url);

  long status = 0, version = 0;
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  Response r;
  r.status = static_cast<int>(status);
  r.url = effective ? effective : req.url;
  r.http_version = version_name(version);
  r.headers = Headers(std::move(t.headers));
  r.body = std::move(t.body);
  r.truncated = t.truncated;
  r.answer = answer;
  co_return r;
}

}  // namespace core::http
